// AINT, ANINT and NINT. Each rounds |x| with rintl in whatever direction
// is current and corrects the result, so the outcome is the same in every
// direction.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double qone{0x3fff0000, 0, 0, 0};
constexpr long_double qhalf{0x3ffe0000, 0, 0, 0};
constexpr long_double qmhalf{0xbffe0000, 0, 0, 0};

// ANINT of a finite x: nearest integral value, halves away from zero.
long_double nearest_away(const long_double& x) noexcept {
  const long_double a = magnitude(x);
  long_double r = rintl(a);
  if (r == a) return with_sign(r, x.w[0]);
  const long_double d = r - a;  // exact: |d| < 1 at the scale of a
  if (d > qhalf)
    r = r - qone;
  else if (d <= qmhalf)
    r = r + qone;
  return with_sign(r, x.w[0]);
}

int nint32(const long_double& x) noexcept {
  if (x > long_double(0xc01e0000, 0x00010000, 0, 0) && x < long_double(0x401dffff, 0xfffe0000, 0, 0))
    return static_cast<int>(nearest_away(x));
  return INT32_MIN;  // also a NaN
}

}  // namespace

long_double aintl(long_double x) noexcept {
  if (is_inf_or_nan(x)) return x + x;
  const long_double a = magnitude(x);
  const long_double r = rintl(a);
  if (r <= a) return with_sign(r, x.w[0]);
  return with_sign(r - qone, x.w[0]);
}

long_double __Qaint_ld(const long_double* x) noexcept { return aintl(*x); }

long_double anintl(long_double x) noexcept {
  if (is_inf_or_nan(x)) return x + x;
  return nearest_away(x);
}

long_double __Qanint_ld(const long_double* x) noexcept { return anintl(*x); }

int nintl(long_double x) noexcept { return nint32(x); }

i64 il_qnnt(const long_double& x) noexcept {
  // -(2^63 + 0.5) < x < 2^63 - 0.5
  if (x > long_double(0xc03e0000, 0, 0x00010000, 0) && x < long_double(0x403dffff, 0xffffffff, 0xfffe0000, 0))
    return static_cast<long long>(nearest_away(x));
  return INT64_MIN;  // also a NaN
}

}  // namespace varn::real16

using namespace varn::real16;

VARN_ENTRY int __Qnint(const quadruple* x) noexcept { return nint32(load_quadruple(x)); }

VARN_ENTRY int __i_Qnnt(const quadruple* x) noexcept { return nint32(load_quadruple(x)); }

// INTEGER(2) keeps the low half of the 32-bit result: values beyond it wrap,
// arguments outside the 32-bit range give 0.
VARN_ENTRY int __h_Qnnt(const quadruple* x) noexcept {
  return static_cast<i16>(static_cast<u16>(nint32(load_quadruple(x))));
}

VARN_ENTRY i64 __il_Qnnt(const quadruple* x) noexcept { return il_qnnt(load_quadruple(x)); }
