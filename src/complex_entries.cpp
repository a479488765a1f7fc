// COMPLEX(4) and COMPLEX(8) arithmetic, conversions and functions.
//
// The COMPLEX(4) functions and the COMPLEX(4) division work on the parts
// widened to REAL(8) and round each result part once. Comparisons use the
// quiet predicates, so NaN parts raise no flag beyond what the arithmetic
// raises.
#include <bit>
#include <cmath>
#include <emmintrin.h>

#include "complex_wrapper.h"
#include "ieee_bits.h"
#include "varn.h"

namespace {

inline complex4 rounded(double re, double im) noexcept {
  return make_complex4(static_cast<float>(re), static_cast<float>(im));
}

// Above this a part of x + |z| in the square root, or |z| itself in the
// logarithm, could overflow.
constexpr double huge_part = 0x1p1020;

inline bool has_huge_part(double x, double y) noexcept {
  return std::isgreaterequal(std::fabs(x), huge_part) || std::isgreaterequal(std::fabs(y), huge_part);
}

}  // namespace

// Arithmetic
VARN_ENTRY complex4 __Fc_add_f(const complex4* x, const complex4* y) noexcept {
  return make_complex4(re(*x) + re(*y), im(*x) + im(*y));
}
VARN_ENTRY complex8 __Fz_add_f(const complex8* x, const complex8* y) noexcept {
  return make_complex8(re(*x) + re(*y), im(*x) + im(*y));
}
VARN_ENTRY complex4 __Fc_minus_f(const complex4* x, const complex4* y) noexcept {
  return make_complex4(re(*x) - re(*y), im(*x) - im(*y));
}
VARN_ENTRY complex8 __Fz_minus_f(const complex8* x, const complex8* y) noexcept {
  return make_complex8(re(*x) - re(*y), im(*x) - im(*y));
}
VARN_ENTRY complex4 __Fc_mult_f(const complex4* x, const complex4* y) noexcept {
  const float a = re(*x), b = im(*x), c = re(*y), d = im(*y);
  return make_complex4(a * c - b * d, a * d + c * b);
}
VARN_ENTRY complex8 __Fz_mult_f(const complex8* x, const complex8* y) noexcept {
  const double a = re(*x), b = im(*x), c = re(*y), d = im(*y);
  return make_complex8(a * c - b * d, a * d + c * b);
}

// Squares of widened REAL(4) parts neither overflow nor underflow in REAL(8),
// so the plain formula serves.
VARN_ENTRY complex4 __Fc_div_f(complex4 x, complex4 y) noexcept {
  const double a = re(x), b = im(x), c = re(y), d = im(y);
  if (d == 0) return rounded(a / c, b / c);
  const double q = 1.0 / (c * c + d * d);
  return rounded((a * c + b * d) * q, (b * c - a * d) * q);
}

// The direct formula while no square or product can overflow or lose its
// precision below 2^-509, Smith's method otherwise.
VARN_ENTRY complex8 __Fz_div_f(complex8 x, complex8 y) noexcept {
  constexpr double h = 0x1p509;
  constexpr double t_small = std::bit_cast<double>(u64{0x201FFFFFFFFFFFFF});
  const double a = re(x), b = im(x), c = re(y), d = im(y);
  if (d == 0) return make_complex8(a / c, b / c);
  auto above = [](double v) { return std::isgreater(std::fabs(v), t_small); };
  auto zero_or_above = [&](double v) { return v == 0 || above(v); };
  const double sum_ab = std::fabs(a) + std::fabs(b), sum_cd = std::fabs(c) + std::fabs(d);
  if (std::isless(sum_cd, h) && std::isless(sum_ab, h) &&
      ((std::isgreater(sum_ab, t_small) && above(c) && above(d)) ||
       (zero_or_above(a) && zero_or_above(b) && zero_or_above(c) && above(d)))) {
    const double q = 1.0 / (c * c + d * d);
    return make_complex8((b * d + c * a) * q, q * (b * c - a * d));
  }
  if (std::isgreaterequal(std::fabs(d), std::fabs(c))) {
    const double t = c / d, s = c * t + d;
    return make_complex8((a * t + b) / s, (t * b - a) / s);
  }
  const double t = d / c, s = d * t + c;
  return make_complex8((b * t + a) / s, (b - t * a) / s);
}

// Negation inverts the sign bits, of zeros and NaNs too.
VARN_ENTRY complex4 __Fc_neg_f(const complex4* x) noexcept {
  constexpr u32 s = ieee::sign_mask<float>;
  return make_complex4(ieee::from_bits<float>(ieee::to_bits(re(*x)) ^ s),
                       ieee::from_bits<float>(ieee::to_bits(im(*x)) ^ s));
}
VARN_ENTRY complex8 __Fz_neg_f(const complex8* x) noexcept {
  constexpr u64 s = ieee::sign_mask<double>;
  return make_complex8(ieee::from_bits<double>(ieee::to_bits(re(*x)) ^ s),
                       ieee::from_bits<double>(ieee::to_bits(im(*x)) ^ s));
}

// Conversions from the complex kinds. INT truncates as the processor does:
// NaNs and values beyond INTEGER(4) give -2147483648.
VARN_ENTRY float __Fc_conv_f(const complex4* x) noexcept { return re(*x); }
VARN_ENTRY float __Fz_conv_f(const complex8* x) noexcept { return static_cast<float>(re(*x)); }
VARN_ENTRY double __Fc_conv_d(const complex4* x) noexcept { return re(*x); }
VARN_ENTRY double __Fz_conv_d(const complex8* x) noexcept { return re(*x); }
VARN_ENTRY i32 __Fc_conv_i(const complex4* x) noexcept { return _mm_cvttss_si32(_mm_set_ss(re(*x))); }
VARN_ENTRY i32 __Fz_conv_i(const complex8* x) noexcept { return _mm_cvttsd_si32(_mm_set_sd(re(*x))); }
VARN_ENTRY complex8 __Fc_conv_z_f(const complex4* x) noexcept { return make_complex8(re(*x), im(*x)); }
VARN_ENTRY complex4 __Fz_conv_c_f(const complex8* x) noexcept { return rounded(re(*x), im(*x)); }
VARN_ENTRY complex_x87* __Fc_conv_w_f(complex_x87* r, const complex4* x) noexcept {
  __real__ *r = re(*x);
  __imag__ *r = im(*x);
  return r;
}
VARN_ENTRY complex_x87* __Fz_conv_w_f(complex_x87* r, const complex8* x) noexcept {
  __real__ *r = re(*x);
  __imag__ *r = im(*x);
  return r;
}

// Conversions into the complex kinds: the imaginary part is +0.
VARN_ENTRY complex4 __Ff_conv_c_f(float v) noexcept { return make_complex4(v, 0.0f); }
VARN_ENTRY complex8 __Ff_conv_z_f(float v) noexcept { return make_complex8(v, 0.0); }
VARN_ENTRY complex4 __Fd_conv_c_f(double v) noexcept { return make_complex4(static_cast<float>(v), 0.0f); }
VARN_ENTRY complex8 __Fd_conv_z_f(double v) noexcept { return make_complex8(v, 0.0); }
VARN_ENTRY complex4 __Fi_conv_c_f(i32 v) noexcept { return make_complex4(static_cast<float>(v), 0.0f); }
VARN_ENTRY complex8 __Fi_conv_z_f(i32 v) noexcept { return make_complex8(v, 0.0); }
VARN_ENTRY complex4 __Fq_conv_c_f(long double v) noexcept { return make_complex4(static_cast<float>(v), 0.0f); }
VARN_ENTRY complex8 __Fq_conv_z_f(long double v) noexcept { return make_complex8(static_cast<double>(v), 0.0); }

// ABS
VARN_ENTRY float __c_abs(const complex4* z) noexcept { return hypotf(re(*z), im(*z)); }
VARN_ENTRY double __z_abs(const complex8* z) noexcept { return hypot(re(*z), im(*z)); }

// SQRT: the principal root; a negative zero imaginary part counts as not
// negative, so (-4, -0) gives (-0, 2). The part used as a divisor is rounded
// to REAL(4) first in the COMPLEX(4) member.
VARN_ENTRY complex4 __c_sqrt_f(const complex4* z) noexcept {
  const double x = re(*z), y = im(*z);
  const double r = std::sqrt(y * y + x * x);
  if (r == 0) return make_complex4(0.0f, 0.0f);
  if (std::isgreater(x, 0.0)) {
    const float re = static_cast<float>(std::sqrt((x + r) * 0.5));
    return make_complex4(re, static_cast<float>(0.5 * y / re));
  }
  const double t = std::sqrt((r - x) * 0.5);
  const float im = static_cast<float>(std::isless(y, 0.0) ? -t : t);
  return make_complex4(static_cast<float>(0.5 * y / im), im);
}

// A part of 2^1020 or more would overflow x + |z|: the root of z/4, twice.
VARN_ENTRY complex8 __z_sqrt_f(const complex8* z) noexcept {
  double x = re(*z), y = im(*z);
  const bool scaled = has_huge_part(x, y);
  if (scaled) x *= 0.25, y *= 0.25;
  const double r = hypot(x, y);
  if (r == 0) return make_complex8(0.0, 0.0);
  double re, im;
  if (std::isgreater(x, 0.0)) {
    re = std::sqrt((x + r) * 0.5);
    im = 0.5 * (y / re);
  } else {
    const double t = std::sqrt((r - x) * 0.5);
    im = std::isless(y, 0.0) ? -t : t;
    re = 0.5 * (y / im);
  }
  if (scaled) re *= 2.0, im *= 2.0;
  return make_complex8(re, im);
}

// CBRT: the principal root, so a negative real argument gives a root off the
// real axis.
VARN_ENTRY complex4 __c_cbrt_f(const complex4* z) noexcept {
  const double x = re(*z), y = im(*z);
  const double s = x * x + y * y;
  if (s == 0) return make_complex4(0.0f, 0.0f);
  const double theta = atan2(y, x) / 3;
  const double m = cbrt(std::sqrt(s));
  return rounded(m * cos(theta), m * sin(theta));
}

// Where x^2 + y^2 would overflow or lose precision below the normal range,
// the modulus is taken of z scaled by 2^-600 or 2^600 and its cube root
// scaled back by 2^200 or 2^-200, all exact; the angle is taken of z itself.
VARN_ENTRY complex8 __z_cbrt_f(const complex8* z) noexcept {
  double x = re(*z), y = im(*z);
  const double theta = atan2(y, x) / 3;
  const double largest = std::fmax(std::fabs(x), std::fabs(y));
  double back = 1.0;
  if (std::isgreaterequal(largest, 0x1p511)) {
    x *= 0x1p-600, y *= 0x1p-600, back = 0x1p200;
  } else if (std::isless(largest, 0x1p-511) && largest != 0) {
    x *= 0x1p600, y *= 0x1p600, back = 0x1p-200;
  }
  const double s = x * x + y * y;
  if (s == 0) return make_complex8(0.0, 0.0);
  const double m = cbrt(std::sqrt(s)) * back;
  return make_complex8(m * cos(theta), m * sin(theta));
}

// EXP
VARN_ENTRY complex4 __c_exp_f(const complex4* z) noexcept {
  const double x = re(*z), y = im(*z);
  const double e = exp(x);
  return rounded(e * cos(y), e * sin(y));
}
VARN_ENTRY complex8 __z_exp_f(const complex8* z) noexcept {
  const double e = exp(re(*z));
  double s, c;
  sincos(im(*z), &s, &c);
  return make_complex8(e * c, e * s);
}

// LOG
VARN_ENTRY complex4 __c_log_f(const complex4* z) noexcept {
  const double x = re(*z), y = im(*z);
  return rounded(0.5 * log(x * x + y * y), atan2(y, x));
}
// A part of 2^1020 or more could make |z| overflow: log|z/4| + 2 ln 2.
VARN_ENTRY complex8 __z_log_f(const complex8* z) noexcept {
  const double x = re(*z), y = im(*z);
  if (has_huge_part(x, y)) {
    constexpr double two_ln2 = 1.3862943611198906;
    return make_complex8(log(hypot(x * 0.25, y * 0.25)) + two_ln2, atan2(y, x));
  }
  return make_complex8(log(hypot(x, y)), atan2(y, x));
}

// SIN, COS
VARN_ENTRY complex4 __c_sin_f(const complex4* z) noexcept {
  const double x = re(*z), y = im(*z);
  return rounded(sin(x) * cosh(y), cos(x) * sinh(y));
}
VARN_ENTRY complex8 __z_sin_f(const complex8* z) noexcept {
  const double x = re(*z), y = im(*z);
  return make_complex8(sin(x) * cosh(y), cos(x) * sinh(y));
}
VARN_ENTRY complex4 __c_cos_f(const complex4* z) noexcept {
  const double x = re(*z), y = im(*z);
  return rounded(cos(x) * cosh(y), -sin(x) * sinh(y));
}
VARN_ENTRY complex8 __z_cos_f(const complex8* z) noexcept {
  const double x = re(*z), y = im(*z);
  return make_complex8(cos(x) * cosh(y), -sin(x) * sinh(y));
}
