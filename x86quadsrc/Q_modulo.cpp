// MODULO: the remainder of MOD moved into the sign of the divisor.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};

}  // namespace

long_double modulol(const long_double& a, const long_double& p) noexcept {
  long_double r = fmodl(a, p);
  if (((a < zero && p > zero) || (a > zero && p < zero)) && !is_zero(r)) r = r + p;
  return r;
}

long_double __f_modulo_Q_ld(const long_double* a, const long_double* p) noexcept { return modulol(*a, *p); }

}  // namespace varn::real16
