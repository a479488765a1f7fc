// sqrt(x^2 + y^2) without undue overflow or underflow, and the modulus of a
// COMPLEX*32 value. The direct path splits the operands so that the sum of
// squares is formed almost exactly, in round-to-nearest whatever the
// caller's direction.
#include <utility>

#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double two16381{0x7FFC0000, 0, 0, 0};
constexpr long_double twom16381{0x00020000, 0, 0, 0};

// The sign, the exponent and the top 48 fraction bits.
inline long_double cut(long_double x) noexcept {
  x.w[2] = x.w[3] = 0;
  return x;
}

inline bool is_plus_infinity(const long_double& x) noexcept {
  return x.w[0] == 0x7fff0000 && (x.w[1] | x.w[2] | x.w[3]) == 0;
}

}  // namespace

long_double hypotl(long_double x, long_double y) noexcept {
  long_double a = magnitude(x), b = magnitude(y);
  u32 ha = a.w[0] & 0x7fff0000, hb = b.w[0] & 0x7fff0000;
  if (hb > ha) {
    std::swap(a, b);
    std::swap(ha, hb);
  }
  if (ha - hb >= 0x730000) return a + b;  // exponents 115 or more apart
  if (ha < 0x5ff30000 && hb > 0x205b0000) {
    const nearest_rounding nearest;
    const long_double w = a - b;
    if (w > b) {
      const long_double t1 = cut(a);
      const long_double t2 = a - t1;
      return sqrtl(t1 * t1 + (b * b + t2 * (a + t1)));
    }
    const long_double a2 = a + a;
    const long_double y1 = cut(b);
    const long_double y2 = b - y1;
    const long_double t1 = cut(a2);
    const long_double t2 = a2 - t1;
    return sqrtl(t1 * y1 + (w * w + (t2 * y1 + y2 * a2)));
  }
  if (ha == 0x7fff0000) {  // an infinity beats a NaN in either place
    if (is_plus_infinity(a)) return a;
    if (is_plus_infinity(b)) return b;
    return a + b;
  }
  if (hb == 0) {
    if (is_zero(a) || is_zero(b)) return a + b;
    return twom16381 * hypotl(a * two16381, b * two16381);
  }
  // a into [1, 2), b by the same power of two
  const u32 k = ha - 0x3fff0000;
  a.w[0] -= k;
  b.w[0] -= k;
  return long_double(ha, 0, 0, 0) * hypotl(a, b);
}

long_double cabsl(const ldcomplex& z) noexcept { return hypotl(z.re, z.im); }

long_double __Wabs_ld(const ldcomplex* z) noexcept { return hypotl(z->re, z->im); }

}  // namespace varn::real16
