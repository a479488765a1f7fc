// The neighbour of a REAL*16 value, by stepping its bit pattern.
#include "long_double.h"

namespace varn::real16 {

long_double nextafterl(const long_double& x, const long_double& y) noexcept {
  if (x == y) return y;
  if (is_nan(x) || is_nan(y)) return x * y;
  if (is_zero(x)) return with_sign(_ldbl_min_subnormal, y.w[0]);
  // The magnitude as one 127-bit integer: one unit up or down crosses the
  // subnormal/normal boundary and reaches infinity without special cases.
  const quadruple q = to_quadruple(x);
  quad::u128 bits = quad::load(&q);
  const bool up = (x > long_double(0)) == (x < y);
  bits = up ? bits + 1 : bits - 1;
  quadruple r;
  quad::store(&r, bits);
  return from_quadruple(r);
}

long_double __Qnextafter_ld(const long_double* x, const long_double* y) noexcept { return nextafterl(*x, *y); }

long_double __f_nearest_Q_ld(const long_double* x, const long_double* s) noexcept {
  const long_double d = *s > long_double(0) ? _ldbl_infinity : -_ldbl_infinity;
  return nextafterl(*x, d);
}

}  // namespace varn::real16
