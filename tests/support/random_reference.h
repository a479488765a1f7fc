#pragma once
// An independent model of the library's random-number generator for the
// tests: the 128-bit LCG on unsigned __int128, the values each REAL kind is
// to take from a state, built bit by bit, and descriptors for the seed
// arrays and harvests.
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dope_vector.h"
#include "random.h"

namespace rngtest {

using u128 = unsigned __int128;

constexpr u128 words(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  return static_cast<u128>(w0) << 96 | static_cast<u128>(w1) << 64 | static_cast<u128>(w2) << 32 | w3;
}

constexpr u128 kM = 6364136223846793005u;
constexpr u128 kA = words(0x8E8CB503, 0x5B12E8FD, 0x53B8F5F0, 0xFDCCC693);

struct Lcg {
  u128 s;
  u128 next() { return s = s * kM + kA; }
};

// REAL(4): 0x3F000000 with state bits 126..104, less 0.5 when bit 127 is clear.
inline std::uint32_t real4_bits(u128 s) {
  float v = std::bit_cast<float>(0x3F000000u | static_cast<std::uint32_t>(s >> 104 & 0x7FFFFF));
  if (!(s >> 127)) v -= 0.5f;
  return std::bit_cast<std::uint32_t>(v);
}
// REAL(8): 0x3FE00000 with state bits 126..107, then bits 106..75.
inline std::uint64_t real8_bits(u128 s) {
  const std::uint64_t hi = 0x3FE00000u | static_cast<std::uint64_t>(s >> 107 & 0xFFFFF);
  double v = std::bit_cast<double>(hi << 32 | static_cast<std::uint64_t>(s >> 75 & 0xFFFFFFFF));
  if (!(s >> 127)) v -= 0.5;
  return std::bit_cast<std::uint64_t>(v);
}
// REAL(16): the top 113 bits times 2^-113, normalised by hand.
inline u128 real16_bits(u128 s) {
  const u128 m = s >> 15;
  if (m == 0) return 0;
  int top = 112;
  while (!(m >> top)) --top;
  const u128 fraction = (m << (112 - top)) & ((static_cast<u128>(1) << 112) - 1);
  return static_cast<u128>(16383 - 113 + top) << 112 | fraction;
}
// x87: the 64-bit significand is state bits 127..64; the 10 bytes.
struct X87 {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  bool operator==(const X87&) const = default;
};
inline X87 x87_of(u128 s) {
  const std::uint64_t m = static_cast<std::uint64_t>(s >> 64);
  if (m == 0) return {0, 0};
  const int top = 63 - __builtin_clzll(m);
  return {m << (63 - top), static_cast<std::uint16_t>(16383 - 64 + top)};
}
inline X87 x87_bits(const void* p) {
  X87 x;
  std::memcpy(&x.significand, p, 8);
  std::memcpy(&x.sign_exponent, static_cast<const char*>(p) + 8, 2);
  return x;
}
inline u128 quad_bits(const quadruple& q) { return static_cast<u128>(q.hi) << 64 | q.lo; }

// A descriptor of any rank: base, then the extents and byte strides.
struct Descriptor {
  dope_vector dv{};
  Descriptor(void* base, std::initializer_list<i64> extents, std::initializer_list<i64> strides) {
    const int rank = static_cast<int>(extents.size());
    dv.base_addr = reinterpret_cast<i64>(base);
    int d = 1;
    for (i64 e : extents) dv.extent(d++) = e;
    d = 1;
    for (i64 s : strides) dv.stride(rank, d++) = s;
    for (d = 1; d <= rank; ++d) dv.lowbound(rank, d) = 1;
  }
  const dope_vector* get() const { return &dv; }
};

// The shared state through RANDOM_SEED, as compiled code would reach it.
inline void put_state(u128 s) {
  i32 w[4];
  for (int i = 0; i < 4; ++i) w[i] = static_cast<i32>(static_cast<std::uint32_t>(s >> (96 - 32 * i)));
  Descriptor d(w, {4}, {4});
  __f90_random_seed_put(d.get());
}
inline u128 get_state() {
  i32 w[4];
  Descriptor d(w, {4}, {4});
  __f90_random_seed_get(d.get());
  return words(static_cast<std::uint32_t>(w[0]), static_cast<std::uint32_t>(w[1]),
               static_cast<std::uint32_t>(w[2]), static_cast<std::uint32_t>(w[3]));
}

}  // namespace rngtest
