// cosh, sinh and tanh from e^t and e^t - 1, t = |x|. Past the overflow
// threshold of e^t they scale e^(t - 16384 ln2) by 2^16383, so they stay
// finite up to ln(largest finite value) + ln2.
#include "long_double.h"

namespace varn::real16 {

namespace {

// 0.5, 1, 0.3465, 45, 16384 ln2 as a head C[4] and an 81-bit tail C[5], 2^-114.
constexpr long_double C[7] = {
    {0x3FFE0000, 0x00000000, 0x00000000, 0x00000000}, {0x3FFF0000, 0x00000000, 0x00000000, 0x00000000},
    {0x3FFD62D0, 0xE5604189, 0x374BC6A7, 0xEF9DB22D}, {0x40046800, 0x00000000, 0x00000000, 0x00000000},
    {0x400C62E4, 0x2FEFA39E, 0xF35793C7, 0x673007E5}, {0x3F9BDABD, 0x03CD0C99, 0xCA62D8B6, 0x00000000},
    {0x3F8D0000, 0x00000000, 0x00000000, 0x00000000},
};

// sinhl's four: 0.5, 1 and the two parts of 16384 ln2.
constexpr long_double S[4] = {C[0], C[1], C[4], C[5]};

constexpr long_double threshold{0x40046800, 0, 0, 0};  // 45
constexpr long_double small{0x3FBC79CA, 0x10C92422, 0x35D511E9, 0x76394D7A};  // 1e-20
constexpr long_double one{0x3FFF0000, 0, 0, 0};
constexpr long_double minus_one{0xBFFF0000, 0, 0, 0};
constexpr long_double two{0x40000000, 0, 0, 0};

}  // namespace

long_double coshl(long_double x) noexcept {
  const long_double t = magnitude(x);
  if (t.w[0] >= 0x7fff0000) return t + t;
  if (t >= C[2]) {
    if (t < C[3]) {
      const long_double e = expl(t);
      return C[0] * (e + C[1] / e);
    }
    if (t <= C[4]) return C[0] * expl(t);
    return __scalbnl(expl((t - C[4]) - C[5]), 16383);
  }
  if (t < C[6]) return C[1] + t;
  const long_double w = expm1l(t);
  const long_double u = C[1] + w;
  return C[1] + (w * w) / (u + u);
}

long_double __Qcosh_ld(const long_double* x) noexcept { return coshl(*x); }

long_double sinhl(long_double x) noexcept {
  if (is_inf_or_nan(x)) return x + x;
  const long_double t = magnitude(x);
  if (t < S[2]) {
    // e^t - e^-t = w + w/(1 + w); tiny t comes back unchanged from expm1l
    const long_double w = expm1l(t);
    return with_sign((w + w / (S[1] + w)) * S[0], x.w[0]);
  }
  const long_double e = with_sign(expl((t - S[2]) - S[3]), x.w[0]);
  return __scalbnl(e, 16383);
}

long_double __Qsinh_ld(const long_double* x) noexcept { return sinhl(*x); }

long_double tanhl(long_double x) noexcept {
  if (is_nan(x)) return x + x;
  const long_double t = magnitude(x);
  const bool negative = (x.w[0] & ld_sign) != 0;
  if (t <= threshold) {
    long_double z;
    if (t > one) {
      const long_double w = expm1l(t + t);
      z = one - two / (w + two);
    } else if (t > small) {
      const long_double w = expm1l((-t) - t);
      z = (-w) / (w + two);
    } else {
      return x;
    }
    return negative ? -z : z;
  }
  if (is_inf_or_nan(t)) return with_sign(one, x.w[0]);
  // +-1 in round-to-nearest, one unit inside when rounding toward zero
  return negative ? minus_one + small * small : one - small * small;
}

long_double __Qtanh_ld(const long_double* x) noexcept { return tanhl(*x); }

}  // namespace varn::real16
