// SIND, COSD and TAND, and the sine and cosine of pi times an argument.
// Degrees are reduced exactly modulo 360 and then to an offset of at most
// 45 degrees from a multiple of 90, so multiples of 90 give exact results;
// units of pi are reduced exactly to an offset of at most 1/4 from a
// multiple of 1/2.
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double pi_180{0x3ff91df4, 0x6a2529d3, 0x915c1d8b, 0xecdd290c};    // pi/180
constexpr long_double pi_180_h{0x3ff91df4, 0x6a2529d3, 0x90000000, 0x00000000};  // its leading 53 bits
constexpr long_double pi_180_l{0x3fc15c1d, 0x8becdd29, 0x0b89b201, 0x6f5dea03};  // pi/180 - pi_180_h

constexpr long_double deg360{0x40076800, 0, 0, 0};
constexpr long_double deg270{0x40070e00, 0, 0, 0};
constexpr long_double deg180{0x40066800, 0, 0, 0};
constexpr long_double deg90{0x40056800, 0, 0, 0};
constexpr long_double deg45{0x40046800, 0, 0, 0};

constexpr long_double pi{0x4000921f, 0xb54442d1, 0x8469898c, 0xc51701b8};
constexpr long_double one{0x3fff0000, 0, 0, 0};
constexpr long_double half{0x3ffe0000, 0, 0, 0};
constexpr long_double quarter{0x3ffd0000, 0, 0, 0};
constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr long_double twoPRECm2{0x406e0000, 0, 0, 0};  // 2^111

// |x mod 360| split at the octants: the octant, the offset in degrees
// (positive or negative) as the formulas of the functions below need it,
// and the sign of the remainder.
struct octant {
  long_double a;
  int q;
  u32 sign;
};

inline octant reduce(const long_double& x) noexcept {
  const long_double r = fmodl(x, deg360);
  const long_double a = magnitude(r);
  int q = static_cast<int>(a / deg45);
  // Rounding upward can carry a/45 to 8 just below 360 degrees.
  if (q > 7) q = 7;
  return {a, q, r.w[0] & ld_sign};
}

}  // namespace

void multpi_180L(long_double t, long_double& hi, long_double& lo) noexcept {
  const long_double th{t.w[0], t.w[1], 0, 0};
  const long_double a = th * pi_180_h;
  const long_double b = (t - th) * pi_180 + th * pi_180_l;
  hi = a + b;
  lo = b - (hi - a);
}

long_double sindl(long_double x) noexcept {
  if (is_inf_or_nan(x)) return x - x;
  const octant o = reduce(x);
  long_double t, hi, lo, s;
  switch (o.q) {
    case 0:
      multpi_180L(o.a, hi, lo);
      s = __k_sinl(hi, lo);
      break;
    case 1:
    case 2:
      t = deg90 - o.a;
      multpi_180L(t, hi, lo);
      s = __k_cosl(hi, lo);
      break;
    case 3:
    case 4:
      t = o.a - deg180;
      multpi_180L(t, hi, lo);
      s = -__k_sinl(hi, lo);
      break;
    case 5:
    case 6:
      t = o.a - deg270;
      multpi_180L(t, hi, lo);
      s = -__k_cosl(hi, lo);
      break;
    default:
      t = o.a - deg360;
      multpi_180L(t, hi, lo);
      s = __k_sinl(hi, lo);
      break;
  }
  return o.sign ? -s : s;
}

long_double cosdl(long_double x) noexcept {
  if (is_inf_or_nan(x)) return x - x;
  const octant o = reduce(x);
  long_double t, hi, lo;
  switch (o.q) {
    case 0:
      multpi_180L(o.a, hi, lo);
      return __k_cosl(hi, lo);
    case 1:
    case 2:
      t = deg90 - o.a;
      multpi_180L(t, hi, lo);
      return __k_sinl(hi, lo);
    case 3:
    case 4:
      t = deg180 - o.a;
      multpi_180L(t, hi, lo);
      return -__k_cosl(hi, lo);
    case 5:
      t = o.a - deg270;
      multpi_180L(t, hi, lo);
      return __k_sinl(hi, lo);
    case 6:
      t = deg270 - o.a;
      multpi_180L(t, hi, lo);
      return -__k_sinl(hi, lo);
    default:
      t = o.a - deg360;
      multpi_180L(t, hi, lo);
      return __k_cosl(hi, lo);
  }
}

void sincosdl(long_double x, long_double* s, long_double* c) noexcept {
  if (is_inf_or_nan(x)) {
    *c = x - x;
    *s = *c;
    return;
  }
  const octant o = reduce(x);
  long_double t, hi, lo, ks, kc;
  switch (o.q) {
    case 0:
      multpi_180L(o.a, hi, lo);
      ks = __k_sincosl(hi, lo, &kc);
      *s = ks, *c = kc;
      break;
    case 1:
    case 2:
      t = deg90 - o.a;
      multpi_180L(t, hi, lo);
      ks = __k_sincosl(hi, lo, &kc);
      *s = kc, *c = ks;
      break;
    case 3:
    case 4:
      t = o.a - deg180;
      multpi_180L(t, hi, lo);
      ks = __k_sincosl(hi, lo, &kc);
      *s = -ks, *c = -kc;
      break;
    case 5:
      t = o.a - deg270;
      multpi_180L(t, hi, lo);
      ks = __k_sincosl(hi, lo, &kc);
      *s = -kc, *c = ks;
      break;
    case 6:
      t = deg270 - o.a;
      multpi_180L(t, hi, lo);
      ks = __k_sincosl(hi, lo, &kc);
      *s = -kc, *c = -ks;
      break;
    default:
      t = o.a - deg360;
      multpi_180L(t, hi, lo);
      ks = __k_sincosl(hi, lo, &kc);
      *s = ks, *c = kc;
      break;
  }
  if (o.sign) *s = -*s;
}

long_double tandl(long_double x) noexcept {
  long_double s, c;
  sincosdl(x, &s, &c);
  return s / c;
}

long_double __Qsind_ld(const long_double* x) noexcept { return sindl(*x); }
long_double __Qcosd_ld(const long_double* x) noexcept { return cosdl(*x); }
long_double __Qtand_ld(const long_double* x) noexcept { return tandl(*x); }

void sincospil(long_double x, long_double* s, long_double* c) noexcept {
  const int e = static_cast<int>(biased_exponent(x)) - 16383;
  const bool negative = x.w[0] & ld_sign;
  if (e < -2) {
    *s = __k_sincosl(pi * x, zero, c);
    return;
  }
  if (e < 111) {
    // a = n/2 + r with |r| <= 1/4: adding 2^111 rounds a to a multiple of
    // 1/2 whose count of halves sits in the last word.
    const long_double a = magnitude(x);
    long_double u = a + twoPRECm2;
    u32 n = u.w[3];
    u = u - twoPRECm2;
    long_double r = a - u;
    if (r < -quarter) {
      r = r + half;
      --n;
    } else if (r > quarter) {
      r = r - half;
      ++n;
    }
    if (r == zero) {
      *s = (n & 1) ? one : zero;
      *c = (n & 1) ? zero : one;
    } else if (n & 1) {
      const long_double k = __k_sincosl(pi * r, zero, s);
      *c = -k;
    } else {
      *s = __k_sincosl(pi * r, zero, c);
    }
    if (n & 2) {
      if (!negative) *s = -*s;
      *c = -*c;
    } else if (negative) {
      *s = -*s;
    }
    return;
  }
  if (e >= 16384) {
    *c = x - x;
    *s = *c;
    return;
  }
  if (e >= 113) {
    *s = with_sign(zero, x.w[0]);
    *c = one;
    return;
  }
  if (e == 112) {
    if (x.w[3] & 1) {
      *s = -zero;
      *c = -one;
    } else {
      *s = zero;
      *c = one;
    }
    if (negative) *s = -*s;
    return;
  }
  // e = 111: multiples of 1/2.
  if (x.w[3] & 1) {
    *s = one;
    *c = zero;
  } else {
    *s = zero;
    *c = one;
  }
  if (x.w[3] & 2) {
    if (!negative) *s = -*s;
    *c = -*c;
  } else if (negative) {
    *s = -*s;
  }
}

}  // namespace varn::real16
