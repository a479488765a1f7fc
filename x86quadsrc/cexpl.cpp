// The complex exponential. Where e^x alone would overflow or underflow, the
// kernel keeps it as E 2^n and each part is scaled once after the product
// with the sine or cosine, so a part that fits stays finite and nonzero.
#include "complex_functions.h"
#include "exp_log_tables.h"
#include "trig.h"

namespace varn::real16 {

namespace {

using exp_log::invln2_32;
using exp_log::ln2_64;
using exp_log::one;
using exp_log::zero;

// |x| above 200002 and at least 11356.5.
constexpr u32 beyond_any_scale = 0x401086a0;
constexpr u32 kernel_from = 0x400c62e4;

}  // namespace

long_double __k_cexpl(long_double x, int* n) noexcept {
  *n = 0;
  const u32 hx = x.w[0];
  const u32 ix = hx & ~ld_sign;
  if (static_cast<i32>(hx) >= 0x7fff0000) return x + x;
  if (hx >= 0xffff0000u) return (-one) / x;
  if (ix < 0x3fc30000) return one + x;  // |x| < 2^-60
  if (ix > beyond_any_scale) {
    *n = (hx & ld_sign) ? -200000 : 200000;
    return one;
  }
  const long_double t = invln2_32 * ((hx & ld_sign) ? x - ln2_64 : x + ln2_64);
  int m;
  long_double e = exp_log::reduced_exp(x, t, &m);
  // E below 2^242 keeps the products with a sine or cosine normal.
  if (m > 240) {
    e.w[0] += 240u << 16;
    *n = m - 240;
  } else if (m > 0) {
    e.w[0] += static_cast<u32>(m) << 16;
  } else {
    *n = m;
  }
  return e;
}

ldcomplex cexpl(ldcomplex z) noexcept {
  const long_double x = z.re, y = z.im;
  if (is_zero(y)) return {expl(x), y};
  long_double s, c;
  if (is_infinity(x)) {
    const bool y_special = is_inf_or_nan(y);
    if (x.w[0] & ld_sign) {
      if (y_special) return {zero, zero};
      sincosl(y, &s, &c);
      return {zero * c, zero * s};
    }
    if (y_special) return {x, y - y};
    sincosl(y, &s, &c);
    return {x * c, x * s};
  }
  sincosl(y, &s, &c);
  if ((x.w[0] & ~ld_sign) >= kernel_from) {  // a NaN x too
    int n;
    const long_double e = __k_cexpl(x, &n);
    return {__scalbnl(e * c, n), __scalbnl(e * s, n)};
  }
  const long_double t = expl(x);
  return {t * c, t * s};
}

}  // namespace varn::real16
