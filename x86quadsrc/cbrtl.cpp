// Cube root: a double seed on the exponent-reduced argument, one Halley
// step on the argument itself.
#include <cmath>
#include <cstring>

#include "long_double.h"

namespace varn::real16 {

long_double cbrtl(long_double x) noexcept {
  if (biased_exponent(x) == 0x7fff) return x + x;
  if (is_zero(x)) return x;
  const u32 sign = x.w[0] & ld_sign;
  const long_double a = magnitude(x);
  const int k = ilogbl(a) / 3;
  const long_double y = __scalbnl(a, -3 * k);  // in [1/4, 8)
  const double yd = static_cast<double>(y);
  // The system's cbrt may raise inexact; the caller sees no flag from us.
  const unsigned csr = _mm_getcsr();
  double t = std::cbrt(yd);
  _mm_setcsr((_mm_getcsr() & ~0x3fu) | (csr & 0x3fu));
  u64 bits;
  std::memcpy(&bits, &t, sizeof bits);
  bits += 2;  // two units away from zero
  std::memcpy(&t, &bits, sizeof t);
  long_double r = __scalbnl(long_double(t), k);
  // r (r^3 + 2a)/(2r^3 + a) as a correction to r
  const long_double r2 = r * r;
  const long_double q = a / r2;
  const long_double s = r + r;
  const long_double d = q - r;
  const long_double e = s + q;
  const long_double c = d / e;
  r += r * c;
  return sign ? -r : r;
}

long_double __Qcbrt_ld(const long_double* x) noexcept { return cbrtl(*x); }

}  // namespace varn::real16
