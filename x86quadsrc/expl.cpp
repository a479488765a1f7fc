// e^x, 2^x and e^x - 1. Overflow and underflow come from scaling far out of
// range, so the rounding direction picks infinity or the largest finite
// value, zero or the smallest subnormal.
#include "exp_log_tables.h"

namespace varn::real16 {

namespace {

using namespace exp_log;

constexpr long_double half{0x3FFE0000, 0, 0, 0};

// 16384 ln2 and -16495 ln2, rounded toward zero.
constexpr long_double ovflthreshold{0x400C62E4, 0x2FEFA39E, 0xF35793C7, 0x673007E5};
// 2^-16495 is half the smallest subnormal, so e^x below this bound goes to zero in
// round-to-nearest.
constexpr long_double unflthreshold{0xC00C654B, 0xB3B2C73E, 0xBB059FAB, 0xB506FF33};

// exp2l
constexpr long_double ln2{0x3FFE62E4, 0x2FEFA39E, 0xF35793C7, 0x673007E6};
constexpr long_double tiny2{0x3F7A16C2, 0x6277757A, 0x8B188C8F, 0xB12CECF7};  // 1e-40
constexpr long_double n16400{0x400D0040, 0, 0, 0};
constexpr long_double n_16520{0xC00D0220, 0, 0, 0};

// expm1l for |x| < 1/16: seven terms in x^2.
constexpr long_double P1{0x3FFC5555, 0x55555555, 0x55555555, 0x555550C3};
constexpr long_double P2{0xBFF66C16, 0xC16C16C1, 0x6C16C16B, 0xFA0F61DC};
constexpr long_double P3{0x3FF11566, 0xABC01156, 0x6ABBE29C, 0xE36B886A};
constexpr long_double P4{0xBFEBBBD7, 0x79334EF0, 0x8C183A10, 0x6C5526B1};
constexpr long_double P5{0x3FE666A8, 0xF2BF68A9, 0x2500960E, 0x430E2A69};
constexpr long_double P6{0xBFE12280, 0x5C2B5A4D, 0xE4E64A0C, 0x5B61D3F4};
constexpr long_double P7{0x3FDBD6AB, 0x2E911274, 0xCAF974F7, 0x301A7BB9};
constexpr long_double minus_80{0xC0054000, 0, 0, 0};

}  // namespace

long_double expl(long_double x) noexcept {
  const i32 w0 = static_cast<i32>(x.w[0]);
  const i32 a = w0 & 0x7fffffff;
  if (w0 >= 0x7fff0000) return x + x;
  if (w0 < 0 && a >= 0x7fff0000) return minus_one / x;
  // The dropped x^2/2 is below 2^-121, far under the 2^-113 spacing just below 1.
  if (a < 0x3fc30000) return one + x;  // |x| < 2^-60
  long_double t;
  if (w0 > 0) {
    if (x > ovflthreshold) return __scalbnl(x, 20000);
    t = invln2_32 * (x + ln2_64);
  } else {
    // Negating x gives the result the positive sign of e^x. Even |x| near 2^16384 scales to about
    // 2^-23616, still below the smallest subnormal.
    if (x < unflthreshold) return __scalbnl(-x, -40000);
    t = invln2_32 * (x - ln2_64);
  }
  int scale;
  const long_double y = reduced_exp(x, t, &scale);
  return __scalbnl(y, scale);
}

long_double __Qexp_ld(const long_double* x) noexcept { return expl(*x); }

long_double exp2l(long_double x) noexcept {
  if (biased_exponent(x) == 0x7fff) {
    const bool infinite = ((x.w[0] & 0xffff) | x.w[1] | x.w[2] | x.w[3]) == 0;
    if (infinite && !(x > zero)) return zero;
    return x + x;
  }
  const long_double ax = magnitude(x);
  if (ax >= half) {
    // 2^x = 2^n e^((x - n) ln2) with |x - n| at most 1/2: x = 10.75 gives n = 11 and 2^11 *
    // 2^-0.25, about 1722.2.
    const long_double n = anintl(x);
    // These two bounds must come before the cast of n to int, which a huge x would overflow.
    if (n >= n16400) return __scalbnl(one, 16400);
    if (n < n_16520) return __scalbnl(one, -16520);
    return __scalbnl(expl(ln2 * (x - n)), static_cast<int>(n));
  }
  if (ax < tiny2) return one + x;
  return expl(ln2 * x);
}

long_double expm1l(long_double x) noexcept {
  const i32 w0 = static_cast<i32>(x.w[0]);
  const i32 a = w0 & 0x7fffffff;
  if (a >= 0x7fff0000) {
    if (x != x) return x + x;
    if (x < zero) return -one;
    return x;
  }
  if (a < 0x3fff4000) {  // |x| < 1.25
    if (a >= 0x3ffb0000) {
      // floor(64 |x|), from 4 to 79; the negative points follow the positive
      int i = ((w0 & 0xffff) | 0x10000) >> (16393 - (a >> 16));
      // |x| = 0.5 gives 0x10000 >> 11 = 32, so x = -0.5 uses entry 114.
      if (w0 < 0) i += 82;
      const long_double r = x - _TBL_expm1lx[i];
      const long_double c = r - exp_poly(r * r);
      // e^r - 1 in the form 2r/(2 - c).
      const long_double e = (r + r) / (two - c);
      // For a table point t, e^(t + r) - 1 = (e^t - 1) + e^t (e^r - 1), which avoids subtracting 1
      // from a rounded e^x.
      return _TBL_expm1l[i] + (_TBL_expm1l[i] + one) * e;
    }
    // x^2/2 is below half a unit of x here; a zero keeps its sign.
    if (a < 0x3f8d0000) return x;  // |x| < 2^-114
    const long_double z = x * x;
    const long_double p = z * (P1 + z * (P2 + z * (P3 + z * (P4 + z * (P5 + z * (P6 + z * P7))))));
    const long_double c = x - p;
    // Equal to 2x/(2 - c), but with x as the exact leading term, so only the small correction
    // carries earlier rounding errors.
    return x + (x * c) / (two - c);
  }
  long_double t;
  if (w0 > 0) {
    if (x > ovflthreshold) return huge * huge;
    t = invln2_32 * (x + ln2_64);
  } else {
    // e^-80 is about 1.8e-35, under half the 2^-113 spacing just inside -1.
    if (x < minus_80) return tiny - x / x;
    t = invln2_32 * (x - ln2_64);
  }
  int scale;
  const long_double y = reduced_exp(x, t, &scale);
  // With |x| at least 1.25, e^x is above 3.49 or below 0.287, so little cancels.
  return __scalbnl(y, scale) - one;
}

}  // namespace varn::real16
