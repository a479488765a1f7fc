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

// |x mod 360|, its octant (a / 45 truncated) and the sign of the remainder.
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

// The offset from the nearest multiple of 90 degrees, in radians as head
// and tail. In octants 3 and 4 it is a - 180 or 180 - a, in octant 6
// a - 270 or 270 - a, as each function's formulas take it.
inline void offset(const octant& o, bool from_180, bool from_270, long_double& hi, long_double& lo) noexcept {
  long_double t;
  switch (o.q) {
    case 0:
      t = o.a;
      break;
    case 1:
    case 2:
      t = deg90 - o.a;
      break;
    case 3:
    case 4:
      t = from_180 ? deg180 - o.a : o.a - deg180;
      break;
    case 5:
      t = o.a - deg270;
      break;
    case 6:
      t = from_270 ? deg270 - o.a : o.a - deg270;
      break;
    default:
      t = o.a - deg360;
      break;
  }
  multpi_180L(t, hi, lo);
}

// Octants whose sine comes from the cosine kernel, and the signs.
constexpr bool swapped[8] = {false, true, true, false, false, true, true, false};
constexpr bool sine_negated[8] = {false, false, false, true, true, true, true, false};
constexpr bool cosine_negated[8] = {false, false, false, true, true, false, true, false};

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
  long_double hi, lo;
  offset(o, false, false, hi, lo);
  long_double s = swapped[o.q] ? __k_cosl(hi, lo) : __k_sinl(hi, lo);
  if (sine_negated[o.q]) s = -s;
  return o.sign ? -s : s;
}

long_double cosdl(long_double x) noexcept {
  if (is_inf_or_nan(x)) return x - x;
  const octant o = reduce(x);
  long_double hi, lo;
  offset(o, true, true, hi, lo);
  const long_double c = swapped[o.q] ? __k_sinl(hi, lo) : __k_cosl(hi, lo);
  return cosine_negated[o.q] ? -c : c;
}

void sincosdl(long_double x, long_double* s, long_double* c) noexcept {
  if (is_inf_or_nan(x)) {
    *c = x - x;
    *s = *c;
    return;
  }
  const octant o = reduce(x);
  long_double hi, lo, kc;
  offset(o, false, true, hi, lo);
  const long_double ks = __k_sincosl(hi, lo, &kc);
  *s = swapped[o.q] ? kc : ks;
  *c = swapped[o.q] ? ks : kc;
  if (sine_negated[o.q]) *s = -*s;
  if (cosine_negated[o.q]) *c = -*c;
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
