// Powers of five, normalised to 128 and 256 bits, for the fixed-width digit
// paths of the shortest-digit conversion. Everything here is computed by the
// compiler from exact integers, so there is no table text to trust.
#pragma once
#include <array>

#include "varn.h"

namespace cvt_tables {

using u128 = unsigned __int128;

// A 256-bit word, least significant 64 bits first.
struct u256 {
  u64 w[4];
};

// Exact unsigned integer for the compile-time computations, 32-bit words,
// least significant first.
template <int N>
struct exact {
  u32 w[N] = {};
  int n = 0;  // words in use; the top one is nonzero

  constexpr void set_one() {
    for (auto& x : w) x = 0;
    w[0] = 1;
    n = 1;
  }
  constexpr void set_pow2(int e) {
    for (auto& x : w) x = 0;
    w[e / 32] = u32{1} << (e % 32);
    n = e / 32 + 1;
  }
  constexpr void mul(u32 c) {
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
      u64 t = u64{w[i]} * c + carry;
      w[i] = static_cast<u32>(t);
      carry = t >> 32;
    }
    if (carry) w[n++] = static_cast<u32>(carry);
  }
  // Floor division; floor(floor(x / a) / b) = floor(x / (a * b)), so the
  // quotients of a power of two by growing powers of five stay exact.
  constexpr void div(u32 c) {
    u64 rem = 0;
    for (int i = n - 1; i >= 0; --i) {
      u64 t = (rem << 32) | w[i];
      w[i] = static_cast<u32>(t / c);
      rem = t % c;
    }
    while (n > 0 && w[n - 1] == 0) --n;
  }
  constexpr int bitlen() const {
    if (n == 0) return 0;
    int b = 32;
    while (!(w[n - 1] >> (b - 1))) --b;
    return (n - 1) * 32 + b;
  }
  constexpr u32 bit_word(int pos) const {  // 32 bits starting at bit pos
    if (pos <= -32 || pos >= n * 32) return 0;
    if (pos < 0) return w[0] << -pos;
    int i = pos / 32, s = pos % 32;
    u64 lo = w[i];
    u64 hi = i + 1 < n ? w[i + 1] : 0;
    return static_cast<u32>(((hi << 32) | lo) >> s);
  }
  constexpr u64 bits64(int pos) const {
    return u64{bit_word(pos)} | (u64{bit_word(pos + 32)} << 32);
  }
  // The `width` bits of the number ending at bit `top` (exclusive), as 64-bit
  // words; bits below bit 0 read as zero.
  template <int W>
  constexpr void window(int top, u64 (&out)[W]) const {
    for (int k = 0; k < W; ++k) out[k] = bits64(top - 64 * W + 64 * k);
  }
};

// 5^i divided by 2^(len - 128) (len = bit length of 5^i), rounded down:
// exact for i <= 55, where 5^i fits in 128 bits.
struct pow5_128 {
  u64 lo, hi;
  i32 len;
};

// 2^(127 + len) / 5^q rounded down (len = bit length of 5^q, 0 for q = 0).
struct inv5_128 {
  u64 lo, hi;
  i32 len;
};

struct entry256 {
  u256 m;
  i32 len;  // bit length of the power of five
};

inline constexpr int kPow5Count = 348;  // 5^0 .. 5^347
inline constexpr int kInv5Count = 296;  // 5^-0 .. 5^-295
inline constexpr int kStep = 56;        // 5^55 is the last power within 128 bits
inline constexpr int kCoarseCount = 91; // 5^(56 * 0) .. 5^(56 * 90)

constexpr std::array<pow5_128, kPow5Count> make_pow5_128() {
  std::array<pow5_128, kPow5Count> t{};
  exact<28> p;
  p.set_one();
  for (int i = 0; i < kPow5Count; ++i) {
    int len = p.bitlen();
    u64 out[2];
    p.window(len, out);
    t[i] = {out[0], out[1], len};
    p.mul(5);
  }
  return t;
}

constexpr std::array<inv5_128, kInv5Count> make_inv5_128() {
  std::array<inv5_128, kInv5Count> t{};
  constexpr int top = 127 + 700 + 64;  // beyond 127 + bit length of 5^295
  exact<(top + 31) / 32 + 1> z;        // floor(2^top / 5^q)
  exact<24> p;                         // 5^q, for its bit length
  z.set_pow2(top);
  p.set_one();
  for (int q = 0; q < kInv5Count; ++q) {
    int len = q == 0 ? 0 : p.bitlen();
    // floor(2^(127 + len) / 5^q) = floor(z / 2^(top - 127 - len))
    int shift = top - 127 - len;
    t[q] = {z.bits64(shift), z.bits64(shift + 64), len};
    z.div(5);
    p.mul(5);
  }
  return t;
}

constexpr std::array<u128, kStep> make_pow5_fine() {
  std::array<u128, kStep> t{};
  u128 p = 1;
  for (int i = 0; i < kStep; ++i, p *= 5) t[i] = p;
  return t;
}

constexpr std::array<entry256, kCoarseCount> make_pow5_coarse() {
  std::array<entry256, kCoarseCount> t{};
  exact<372> p;  // 5^5096, the last one formed, has 11833 bits
  p.set_one();
  for (int a = 0; a < kCoarseCount; ++a) {
    int len = p.bitlen();
    entry256 e{};
    p.window(len, e.m.w);
    e.len = len;
    t[a] = e;
    // times 5^56 = (5^13)^4 * 5^4
    for (int k = 0; k < 4; ++k) p.mul(1220703125u);
    p.mul(625u);
  }
  return t;
}

// floor(2^(255 + len) / 5^k) for k = 56 a (coarse) or k = b (fine).
template <int Count, int Step>
constexpr std::array<entry256, Count> make_inv5_256() {
  std::array<entry256, Count> t{};
  constexpr int maxlen = Step == 1 ? 130 : 11703;
  constexpr int top = 255 + maxlen + 64;
  exact<(top + 31) / 32 + 1> z;  // floor(2^top / 5^k)
  exact<372> p;                  // 5^k
  z.set_pow2(top);
  p.set_one();
  for (int a = 0; a < Count; ++a) {
    int len = a == 0 ? 0 : p.bitlen();
    entry256 e{};
    int shift = top - 255 - len;
    for (int k = 0; k < 4; ++k) e.m.w[k] = z.bits64(shift + 64 * k);
    e.len = len;
    t[a] = e;
    if constexpr (Step == 1) {
      z.div(5);
      p.mul(5);
    } else {
      for (int k = 0; k < 4; ++k) {
        z.div(1220703125u);
        p.mul(1220703125u);
      }
      z.div(625u);
      p.mul(625u);
    }
  }
  return t;
}

inline constexpr auto kPow5 = make_pow5_128();
inline constexpr auto kInv5 = make_inv5_128();
inline constexpr auto kPow5Fine = make_pow5_fine();
inline constexpr auto kPow5Coarse = make_pow5_coarse();
inline constexpr auto kInv5Fine = make_inv5_256<kStep, 1>();
inline constexpr auto kInv5Coarse = make_inv5_256<kCoarseCount, kStep>();

}  // namespace cvt_tables
