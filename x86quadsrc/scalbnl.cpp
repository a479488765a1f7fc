// Multiplication by a power of two on the exponent field. Results beyond
// the exponent range come from one multiplication, so they overflow and
// underflow in the current rounding direction.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double xtwot{0x40700000, 0, 0, 0};    // 2^113
constexpr long_double twomtm1{0x3f8d0000, 0, 0, 0};  // 2^-114

inline long_double with_exponent(long_double x, int e) noexcept {
  x.w[0] = (x.w[0] & 0x8000ffffu) | static_cast<u32>(e) << 16;
  return x;
}

}  // namespace

long_double __scalbnl(long_double x, int n) noexcept {
  int e = static_cast<int>(biased_exponent(x));
  if (e == 0x7fff) return x + x;
  if (n == 0 || is_zero(x)) return x;
  if (e == 0) {
    x = x * xtwot;
    e = static_cast<int>(biased_exponent(x)) - 113;
  }
  // Beyond 2^17 only the sign of n matters; halving keeps n + e in range.
  const u32 abs_n = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
  if (abs_n >= 0x20000u) n >>= 1;
  const int k = n + e;
  if (k > 32766) return _ldbl_max_normal * with_sign(_ldbl_max_normal, x.w[0]);
  if (k <= -114) return _ldbl_min_normal * with_sign(_ldbl_min_normal, x.w[0]);
  if (k >= 1) return with_exponent(x, k);
  return with_exponent(x, k + 114) * twomtm1;
}

long_double __Qscalbn_ld(const long_double* x, int n) noexcept { return __scalbnl(*x, n); }

}  // namespace varn::real16
