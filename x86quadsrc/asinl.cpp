// ASIN, ACOS, ASIND and ACOSD through the arctangent and a square root;
// the values at 1 and -1 come from the two-argument arctangent.
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double one{0x3fff0000, 0, 0, 0};
constexpr long_double half{0x3ffe0000, 0, 0, 0};
constexpr long_double small{0x3fbc79ca, 0x10c92422, 0x35d511e9, 0x76394d7a};  // 1e-20
constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr long_double pitod{0x4004ca5d, 0xc1a63c1f, 0x7b86152e, 0xa6fe81a5};  // 180/pi

}  // namespace

long_double asinl(long_double x) noexcept {
  if (is_nan(x)) return x + x;
  const long_double a = magnitude(x);
  if (a <= half) {
    if (a < small) return x;
    return atanl(x / sqrtl(one - x * x));
  }
  if (a < one) {
    // 1 - x^2 from the exact t = 1 - |x|, without the cancellation.
    const long_double t = one - a;
    return atanl(x / sqrtl((t + t) - t * t));
  }
  if (a == one) return atan2l(x, zero);
  return zero / zero;
}

long_double acosl(long_double x) noexcept {
  if (is_nan(x)) return x + x;
  if (magnitude(x) < one) {
    const long_double r = atanl(sqrtl((one - x) / (one + x)));
    return r + r;
  }
  if (x == -one) {
    const long_double r = atan2l(one, zero);
    return r + r;
  }
  if (x == one) return zero + zero;
  return zero / zero;
}

long_double asindl(long_double x) noexcept { return pitod * asinl(x); }
long_double acosdl(long_double x) noexcept { return pitod * acosl(x); }

long_double __Qasin_ld(const long_double* x) noexcept { return asinl(*x); }
long_double __Qacos_ld(const long_double* x) noexcept { return acosl(*x); }
long_double __Qasind_ld(const long_double* x) noexcept { return pitod * asinl(*x); }
long_double __Qacosd_ld(const long_double* x) noexcept { return pitod * acosl(*x); }

}  // namespace varn::real16
