// The complex hyperbolic cosine and sine, the cosine and sine through them
// (cos z = cosh(-iz), sin z = i sinh(-iz)), and the principal cube root.
// From 60 on cosh and sinh of |x| are e^|x|/2 to the last bit; from 11356.5
// e^|x| is kept as E 2^n so that the halving and the scaling of each part
// happen once, after the product with the cosine or sine.
#include "complex_functions.h"
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr long_double half{0x3FFE0000, 0, 0, 0};
constexpr long_double three{0x40008000, 0, 0, 0};

constexpr u32 sixty = 0x4004e000;
constexpr u32 kernel_from = 0x400c62e4;  // 11356.5

// The parts of cosh z (cosh_first) or sinh z for x, y >= 0 with s, c the
// sine and cosine of y.
ldcomplex hyperbolic(const long_double& ax, const long_double& ay, const long_double& s, const long_double& c,
                     bool cosh_first) noexcept {
  const u32 hx = ax.w[0];
  if (hx < sixty) {
    if (ax == zero) return cosh_first ? ldcomplex{c, zero} : ldcomplex{zero, s};
    const long_double ch = coshl(ax), sh = sinhl(ax);
    return cosh_first ? ldcomplex{c * ch, s * sh} : ldcomplex{c * sh, s * ch};
  }
  if (hx < kernel_from) {
    const long_double e = expl(ax) * half;
    return {c * e, s * e};
  }
  if (hx < 0x7fff0000) {
    int n;
    const long_double t = __k_cexpl(ax, &n);
    return {__scalbnl(c * t, n - 1), __scalbnl(s * t, n - 1)};
  }
  if (ay == zero) return {ax, ay};
  if (is_inf_or_nan(ay)) return {ax, ax - ay};
  return {c * ax, s * ax};
}

}  // namespace

ldcomplex ccoshl(ldcomplex z) noexcept {
  const long_double ax = magnitude(z.re), ay = magnitude(z.im);
  long_double s, c;
  sincosl(ay, &s, &c);
  ldcomplex r = hyperbolic(ax, ay, s, c, true);
  if ((z.re.w[0] ^ z.im.w[0]) & ld_sign) r.im = -r.im;
  return r;
}

ldcomplex csinhl(ldcomplex z) noexcept {
  const long_double ax = magnitude(z.re), ay = magnitude(z.im);
  long_double s, c;
  sincosl(ay, &s, &c);
  ldcomplex r = hyperbolic(ax, ay, s, c, false);
  if (z.re.w[0] & ld_sign) r.re = -r.re;
  if (z.im.w[0] & ld_sign) r.im = -r.im;
  return r;
}

ldcomplex ccosl(ldcomplex z) noexcept { return ccoshl({z.im, -z.re}); }

ldcomplex csinl(ldcomplex z) noexcept {
  const ldcomplex r = csinhl({z.im, -z.re});
  return {-r.im, r.re};
}

// sincosl gives sinl's and cosl's bits at once.
ldcomplex ___w_cbrt(const ldcomplex& z) noexcept {
  const long_double r = hypotl(z.re, z.im);
  if (r == zero) return {zero, zero};
  const long_double theta = atan2l(z.im, z.re) / three;
  long_double m = cbrtl(r);
  // |z| beyond the largest finite value has a finite root: 2 cbrt(|z|/8)
  if (r == _ldbl_infinity && !is_inf_or_nan(z.re) && !is_inf_or_nan(z.im)) {
    constexpr long_double eighth{0x3FFC0000, 0, 0, 0}, two{0x40000000, 0, 0, 0};
    m = two * cbrtl(hypotl(z.re * eighth, z.im * eighth));
  }
  long_double s, c;
  sincosl(theta, &s, &c);
  return {m * c, m * s};
}

}  // namespace varn::real16
