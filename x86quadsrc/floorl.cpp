// CEILING and FLOOR as REAL*16 values, on rintl in the current direction.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double qone{0x3fff0000, 0, 0, 0};

}  // namespace

long_double __ceill(const long_double& x) noexcept {
  if (is_inf_or_nan(x)) return x + x;
  const long_double r = rintl(x);
  if (r >= x) return r;
  return with_sign(r + qone, x.w[0]);
}

long_double __Qceil_ld(const long_double* x) noexcept { return __ceill(*x); }

long_double __floorl(const long_double& x) noexcept {
  if (is_inf_or_nan(x)) return x + x;
  const long_double r = rintl(x);
  if (r <= x) return r;
  return with_sign(r - qone, x.w[0]);
}

long_double __Qfloor_ld(const long_double* x) noexcept { return __floorl(*x); }

}  // namespace varn::real16
