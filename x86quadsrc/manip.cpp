// The numeric-model functions EXPONENT, FRACTION, SET_EXPONENT, SPACING,
// RRSPACING and SIGN, and the significand, all on ilogbl and __scalbnl.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double two{0x40000000, 0, 0, 0};

// x scaled into [1, 2) with its sign; a zero, an infinity or a NaN as x + x.
inline long_double unit_significand(const long_double& x) noexcept {
  if (is_zero(x) || biased_exponent(x) == 0x7fff) return x + x;
  return __scalbnl(x, -ilogbl(x));
}

}  // namespace

long_double significandl(long_double x) noexcept { return unit_significand(x); }

long_double __Qsignificand_ld(const long_double* x) noexcept { return significandl(*x); }

int exponentl(const long_double& x) noexcept {
  if (is_zero(x)) return 0;
  // An infinity or a NaN (ilogbl gives INT32_MAX) wraps to INT32_MIN.
  return static_cast<int>(static_cast<u32>(ilogbl(x)) + 1u);
}

long_double fractionl(const long_double& x) noexcept { return unit_significand(x) / two; }

long_double __f_fraction_Q_ld(const long_double* x) noexcept { return fractionl(*x); }

long_double set_exponentl(const long_double& x, int i) noexcept {
  // i - 1 must not wrap: the most negative i asks for underflow, not overflow.
  return __scalbnl(unit_significand(x), i == INT32_MIN ? i : i - 1);
}

long_double __f_set_exponent_Q_ld(const long_double* x, int i) noexcept { return set_exponentl(*x, i); }

long_double spacingl(const long_double& x) noexcept {
  if (is_zero(x)) return _ldbl_min_normal;
  // The scaling of an infinity's exponent would turn a NaN into +Infinity.
  if (is_nan(x)) return x;
  if (biased_exponent(x) == 0) return _ldbl_min_normal * _ldbl_epsilon;
  return __scalbnl(long_double(1.0), ilogbl(x) - 112);
}

long_double __f_spacing_Q_ld(const long_double* x) noexcept { return spacingl(*x); }

long_double rrspacingl(const long_double& x) noexcept {
  if (is_zero(x)) return long_double(0);
  return __scalbnl(magnitude(x), 112 - ilogbl(x));
}

long_double __f_rrspacing_Q_ld(const long_double* x) noexcept { return rrspacingl(*x); }

long_double f90signl(long_double a, long_double b) noexcept {
  // Negative unless b is a zero or has its sign bit clear.
  const bool negative = b.w[0] > 0x80000000u || (b.w[0] == 0x80000000u && (b.w[1] | b.w[2] | b.w[3]) != 0);
  return with_sign(a, negative ? ld_sign : 0);
}

long_double __Qsign_ld(const long_double* a, const long_double* b) noexcept { return f90signl(*a, *b); }

long_double __Qf95_sign_ld(const long_double* a, const long_double* b) noexcept { return with_sign(*a, b->w[0]); }

}  // namespace varn::real16

VARN_ENTRY int __f_exponent_Q(const quadruple* x) noexcept {
  return varn::real16::exponentl(varn::real16::load_quadruple(x));
}
