// Binary128 square root, the REAL*16 SQRT entry.
#include <array>
#include <cstring>

#include "quad_arith.h"

using namespace varn::quad;

namespace {

constexpr u64 isqrt64(u64 n) {
  u64 x = n, y = (n + 1) / 2;
  while (y < x) {
    x = y;
    y = (x + n / x) / 2;
  }
  return x;
}

// 1/sqrt(m) * 2^16 at the middle of each of the 384 intervals of width
// 1/128 that cover m in [1, 4).
constexpr std::array<u16, 384> rsqrt_seed = [] {
  std::array<u16, 384> t{};
  for (u64 i = 0; i < t.size(); ++i) t[i] = static_cast<u16>(isqrt64((1ull << 40) / (2 * (i + 128) + 1)));
  return t;
}();

// floor(sqrt(n)) for n = sig * 2^116, sig in [2^112, 2^114), and whether it
// is inexact. A reciprocal square root from the table and three Newton steps
// in 62-bit fixed point give sqrt to about 2^-60; one Newton step on the
// root brings it within a few units of the last place, and the exact
// remainder, needed only modulo 2^128, settles the last units.
inline u128 root_floor(u128 sig, bool* inexact) noexcept {
  const u64 m = static_cast<u64>(sig >> 50);  // m * 2^62
  u64 y = static_cast<u64>(rsqrt_seed[(m >> 55) - 128]) << 46;  // 1/sqrt(m) * 2^62
  for (int i = 0; i < 3; ++i) {
    const u64 y2 = static_cast<u64>((static_cast<u128>(y) * y) >> 62);
    const u64 t = static_cast<u64>((static_cast<u128>(m) * y2) >> 62);
    y = static_cast<u64>((static_cast<u128>(y) * ((3ull << 62) - t) >> 1) >> 62);
  }
  const u64 s = static_cast<u64>((static_cast<u128>(m) * y) >> 62);  // sqrt(m) * 2^62
  // n - (s * 2^52)^2 = ((sig << 12) - s^2) * 2^104, at most about 2^70 in
  // the parenthesis; the correction is that over twice the root.
  const u128 s2 = static_cast<u128>(s) * s;
  const u128 n12 = sig << 12;
  const bool below = s2 > n12;
  const u64 dd = static_cast<u64>((below ? s2 - n12 : n12 - s2) >> 8);
  const u128 c = (static_cast<u128>(dd) * y) >> 65;
  u128 root = (static_cast<u128>(s) << 52);
  root = below ? root - c : root + c;
  const u128 n_low = sig << 116;
  const u64 r1 = static_cast<u64>(root >> 64), r0 = static_cast<u64>(root);
  const u128 sq_low = static_cast<u128>(r0) * r0 + (static_cast<u128>(r0 * r1) << 65);
  __int128 rem = static_cast<__int128>(n_low - sq_low);
  while (rem < 0) {
    rem += static_cast<__int128>(2 * root - 1);
    --root;
  }
  while (rem > static_cast<__int128>(2 * root)) {
    rem -= static_cast<__int128>(2 * root + 1);
    ++root;
  }
  *inexact = rem != 0;
  return root;
}

inline u128 sqrt_bits(u128 x) noexcept {
  const u128 mag = x & ~sign_bit;
  if (mag == 0) return x;
  if (mag >= infinity_bits) [[unlikely]] {
    if (is_nan_magnitude(mag)) return x | quiet_bit;
    return x == infinity_bits ? x : default_nan_bits;
  }
  if (x & sign_bit) return default_nan_bits;
  i32 e;
  u128 sig = unpack_normalised(mag, &e);
  i32 k = e - exponent_bias;
  if (k & 1) {
    sig <<= 1;
    --k;
  }
  bool inexact;
  const u128 root = root_floor(sig, &inexact);  // in [2^114, 2^115)
  const u64 extra = static_cast<u64>(root) << 62 | inexact;
  return round_pack(k / 2 + exponent_bias, root >> 2, extra, rounding_direction());
}

}  // namespace

extern "C" VARN_EXPORT __float128 __Qsqrt(const quadruple* x) noexcept {
  const u128 r = sqrt_bits(load(x));
  __float128 carrier;
  std::memcpy(&carrier, &r, sizeof carrier);
  return carrier;
}
