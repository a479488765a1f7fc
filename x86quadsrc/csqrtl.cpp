// The principal complex square root and the conjugate. t = sqrt((|x| + |z|)/2)
// is formed with x^2 + y^2 kept inside the range by odd powers of two, whose
// square roots take the halving with them; the other part is |y|/(2t). The
// imaginary part takes the sign bit of y last of all, so y = -0 lies below
// the cut.
#include "complex_functions.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr long_double half{0x3FFE0000, 0, 0, 0};
constexpr long_double two{0x40000000, 0, 0, 0};
constexpr long_double two4500{0x51930000, 0, 0, 0};
constexpr long_double twom4500{0x2E6B0000, 0, 0, 0};
constexpr long_double two8999{0x63260000, 0, 0, 0};
constexpr long_double twom9001{0x1CD60000, 0, 0, 0};

// sqrt((A + sqrt(A^2 + y^2))/2) for parts near the ends of the range.
long_double scaled_down(long_double A, long_double y) noexcept {
  A = A * twom9001;
  y = y * twom9001;
  return two4500 * sqrtl(A + sqrtl(A * A + y * y));
}
long_double scaled_up(long_double A, long_double y) noexcept {
  A = A * two8999;
  y = y * two8999;
  return twom4500 * sqrtl(A + sqrtl(A * A + y * y));
}
long_double unscaled(const long_double& A, const long_double& y) noexcept {
  return sqrtl(half * (A + sqrtl(A * A + y * y)));
}

}  // namespace

ldcomplex csqrtl(ldcomplex z) noexcept {
  const long_double x = z.re, y = z.im;
  const long_double A = magnitude(x), B = magnitude(y);
  const u32 ix = A.w[0], iy = B.w[0];
  const bool x_negative = x.w[0] & ld_sign;
  long_double re, im;
  if (ix >= 0x7fff0000 || iy >= 0x7fff0000) {
    if (B == _ldbl_infinity) {
      re = im = B;
    } else if (x == _ldbl_infinity) {
      re = A;
      im = B * zero;
    } else if (x == -_ldbl_infinity) {
      re = B * zero;
      im = A;
    } else {
      re = im = A + B;
    }
  } else if (y == zero) {
    if (x_negative) {
      re = zero;
      im = sqrtl(A);
    } else {
      re = sqrtl(A);
      im = zero;
    }
  } else {
    long_double t;
    if (ix >= iy) {
      const u32 e = (ix - iy) >> 16;
      if (e >= 60)
        t = sqrtl(A);
      else if (ix >= 0x5f3f0000)
        t = scaled_down(A, y);
      else if (iy <= 0x20bf0000)
        t = scaled_up(A, y);
      else
        t = unscaled(A, y);
    } else {
      const u32 e = (iy - ix) >> 16;
      if (e >= 120)
        t = sqrtl(half * B);
      else if (e >= 60 && iy >= 0x7ffe0000)
        t = sqrtl(half * B + half * A);
      else if (e >= 60 && ix > 0x10000)
        t = sqrtl(half * (A + B));
      else if (e >= 60)
        t = half * sqrtl(two * (A + B));
      else if (iy >= 0x5f3f0000)
        t = scaled_down(A, y);
      else if (ix <= 0x20bf0000)
        t = scaled_up(A, y);
      else
        t = unscaled(A, y);
    }
    const long_double other = B / (t + t);
    if (x_negative) {
      re = other;
      im = t;
    } else {
      re = t;
      im = other;
    }
  }
  if (y.w[0] & ld_sign) im = -im;
  return {re, im};
}

ldcomplex conjl(ldcomplex z) noexcept { return {z.re, -z.im}; }

}  // namespace varn::real16
