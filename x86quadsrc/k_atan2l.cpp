// atan and atan2 as a head and a tail carried well beyond binary128, for the
// careful complex power. Every product that must be exact is a product of
// two heads of 56 bits (truncated); the tails come from a few rounded
// operations each. The polynomials run their last steps in double length:
// a rounded value, and beside it a head and tail pair.
#include "complex_functions.h"
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double pi{0x4000921F, 0xB54442D1, 0x8469898C, 0xC51701B8};
constexpr long_double pi_lo{0x3F8DCD12, 0x9024E088, 0xA67CC740, 0x20BBEA64};
constexpr long_double pio2{0x3FFF921F, 0xB54442D1, 0x8469898C, 0xC51701B8};
constexpr long_double pio2_lo{0x3F8CCD12, 0x9024E088, 0xA67CC740, 0x20BBEA64};
constexpr long_double pio4{0x3FFE921F, 0xB54442D1, 0x8469898C, 0xC51701B8};
constexpr long_double pio4_lo{0x3F8BCD12, 0x9024E088, 0xA67CC740, 0x20BBEA64};
constexpr long_double pi3o4{0x40002D97, 0xC7F3321D, 0x234F2729, 0x93D1414A};
constexpr long_double pi3o4_lo{0x3F8D59CD, 0xEC1BA866, 0x7CDD9570, 0x188CEFCB};
constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr long_double one{0x3FFF0000, 0, 0, 0};
// Just below 2^-8700 and 2^8700: scaling by them rounds.
constexpr long_double twom8700{0x1E02FFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFDB67};
constexpr long_double two8700{0x61FAFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF4C};

// atan(s)/s = 1 + z (q[0] + z (q[1] + ...)), z = s^2.
constexpr long_double q[9] = {
    {0xBFFD5555, 0x55555555, 0x55555555, 0x55555555}, {0x3FFC9999, 0x99999999, 0x99999999, 0x999998CD},
    {0xBFFC2492, 0x49249249, 0x24924924, 0x91936293}, {0x3FFBC71C, 0x71C71C71, 0xC71C7128, 0xBF2666FF},
    {0xBFFB745D, 0x1745D174, 0x5CF03F47, 0x756EBC87}, {0x3FFB3B13, 0xB13B13AB, 0x6C49ACF6, 0x976B54B2},
    {0xBFFB1111, 0x111088C5, 0xC62C9DE0, 0x320BC47D}, {0x3FFAE1E1, 0xD2D3CEA9, 0x9BF7261D, 0xEC21FCF1},
    {0xBFFAAEB2, 0xCE7B1C98, 0xCF94AB42, 0xDF4D59FA},
};
// Its first three coefficients as head and tail pairs.
constexpr long_double qe[6] = {
    {0x3FFF0000, 0, 0, 0},
    {0x00000000, 0, 0, 0},
    {0xBFFD5555, 0x55555555, 0x54000000, 0x00000000},
    {0xBFC55555, 0x55555555, 0x55552DB2, 0x8EBF0000},
    {0x3FFC9999, 0x99999999, 0x98000000, 0x00000000},
    {0x3FC49999, 0x99999998, 0xCD0E2C40, 0x4DBA8000},
};
// The longer series for |s| up to 1/8 (p[4] on), and its first four
// coefficients as pairs.
constexpr long_double p[17] = {
    {},
    {},
    {},
    {},
    {0x3FFBC71C, 0x71C71C71, 0xC71C71C7, 0x1A9F037B},
    {0xBFFB745D, 0x1745D174, 0x5D1745CB, 0xC65635DC},
    {0x3FFB3B13, 0xB13B13B1, 0x3B13A5A8, 0x35CD1F9E},
    {0xBFFB1111, 0x11111111, 0x1100C00C, 0x1F4D7EFA},
    {0x3FFAE1E1, 0xE1E1E1E1, 0xC0E1C48F, 0x2C719B19},
    {0xBFFAAF28, 0x6BCA1ADA, 0x084F733F, 0x21239D2B},
    {0x3FFA8618, 0x61860ADC, 0xC237FA8D, 0x3C7125D5},
    {0xBFFA642C, 0x858B1F57, 0x04794634, 0x2D1383C3},
    {0x3FFA47AE, 0x12C54AB3, 0x1D983EB7, 0x960FF2B3},
    {0xBFFA2F67, 0xE96A4A4B, 0xD5AEC77A, 0xB6FE43F2},
    {0x3FFA1A6B, 0xCD443BF4, 0x4C797BCB, 0xB1C40070},
    {0xBFFA068B, 0xE1250AC4, 0xE8BF14EE, 0x17CB1CEF},
    {0x3FF9B67D, 0x4516982D, 0x5D4082EA, 0xF639A2B1},
};
constexpr long_double pe[8] = {
    {0x3FFF0000, 0, 0, 0},
    {0x00000000, 0, 0, 0},
    {0xBFFD5555, 0x55555555, 0x54000000, 0x00000000},
    {0xBFC55555, 0x55555555, 0x55554234, 0x08E34000},
    {0x3FFC9999, 0x99999999, 0x98000000, 0x00000000},
    {0x3FC49999, 0x99999999, 0x953CA34E, 0xD3EE0000},
    {0xBFFC2492, 0x49249249, 0x24000000, 0x00000000},
    {0xBFC32492, 0x492491EF, 0x9CCBDE4C, 0x56EF0000},
};

// z = s^2 as the rounded z and the pair zh + zl.
struct split_square {
  long_double z, zh, zl;
};
inline split_square square_of(const long_double& s, const long_double& sh, const long_double& sl) noexcept {
  const long_double z = s * s;
  const long_double zh = truncated_head(z);
  return {z, zh, (sh * sh - zh) + sl * (s + sh)};
}

// The rounded running value t and the pair th + tl of a polynomial in z.
struct running {
  long_double t, th, tl;
};

inline running first_step(const long_double& S, const long_double& ch, const long_double& cl) noexcept {
  const long_double t = S + ch;
  const long_double th = truncated_head(t);
  return {t, th, cl + (S - (th - ch))};
}

// ch + cl + z (th + tl); the last step, with (1, 0), adds no tail.
inline running step(const running& r, const split_square& z, const long_double& ch, const long_double* cl) noexcept {
  const long_double t = ch + z.z * r.t;
  const long_double th = truncated_head(t);
  const long_double mixed = z.z * r.tl + r.th * z.zl;
  const long_double tl = (z.zh * r.th - (th - ch)) + (cl ? mixed + *cl : mixed);
  return {t, th, tl};
}

// atan(s)/s: z (c[first] + z (c[first + 1] + ... + z c[last])) by Horner's
// rule, then the double-length steps with the pairs of e, highest first.
running chain(const split_square& z, const long_double* c, int first, int last, const long_double* e,
              int pairs) noexcept {
  long_double S = c[last];
  for (int i = last - 1; i >= first; --i) S = c[i] + z.z * S;
  S = z.z * S;
  int k = 2 * (pairs - 1);
  running r = first_step(S, e[k], e[k + 1]);
  for (k -= 2; k > 0; k -= 2) r = step(r, z, e[k], &e[k + 1]);
  return step(r, z, e[0], nullptr);
}

// For |s| up to 1/8, the longer series; for |s| up to 1/64.
running p_chain(const split_square& z) noexcept { return chain(z, p, 4, 16, pe, 4); }
running q_chain(const split_square& z) noexcept { return chain(z, q, 2, 8, qe, 3); }

inline long_double signed_like(const long_double& v, const long_double& of) noexcept {
  return (of.w[0] & ld_sign) ? -v : v;
}

// c + t, |t| far below |c|, as a rounded head and the rest.
inline long_double near_constant(const long_double& c, const long_double& t, long_double* tail) noexcept {
  const long_double h = c + t;
  *tail = t - (h - c);
  return h;
}

}  // namespace

long_double mx_atanl(long_double x, long_double* tail) noexcept {
  const u32 ix = x.w[0] & ~ld_sign;
  const bool negative = x.w[0] & ld_sign;
  if (ix < 0x3fc60000) {  // |x| < 2^-57
    *tail = zero;
    return x;
  }
  if (ix < 0x3ff30000) {  // |x| < 2^-12
    const long_double z = x * x;
    long_double poly = q[8];
    for (int i = 7; i >= 0; --i) poly = q[i] + z * poly;
    const long_double t = (x * z) * poly;
    const long_double h = x + t;
    *tail = t - (h - x);
    return h;
  }
  if (ix < 0x3ffc0000) {  // |x| < 1/8
    const long_double xh = truncated_head(x), xl = x - xh;
    const split_square z = square_of(x, xh, xl);
    const running r = p_chain(z);
    const long_double P = xh * r.th;
    const long_double M = x * r.tl + xl * r.th;
    const long_double h = M + P;
    *tail = M - (h - P);
    return h;
  }
  if (ix < 0x40020000) {  // |x| < 8: around the grid point x_j
    const u32 j = (((ix + 0x800) & 0x7ffff000u) - 0x3ffc0000u) >> 12;
    const u32 f = 0x3e000000u + j * 0x80000u;  // x_j as a float
    const long_double c((((f >> 23) - 127 + 16383) << 16) | ((f >> 19) & 0xf) << 12, 0, 0, 0);
    const long_double a = magnitude(x);
    const long_double d = a - c;
    const long_double D = one + a * c;
    const long_double w = one / D;
    const long_double s = d * w;
    const long_double sh = truncated_head(s), ah = truncated_head(a), Dh = truncated_head(one + a * c);
    const long_double Dl = -((ah - a) * c - (ah * c - (Dh - one)));
    const long_double sl = (-w) * (sh * Dl - (d - sh * Dh));
    const split_square z = square_of(s, sh, sl);
    const running r = q_chain(z);
    const long_double P = sh * r.th;
    const long_double M = s * r.tl + sl * r.th;
    const long_double H = _TBL_atanl_hi[j] + P;
    const long_double L = (TBL_atan_lol[j] + M) + (P - (H - _TBL_atanl_hi[j]));
    const long_double h = H + L;
    const long_double t = L - (h - H);
    *tail = negative ? -t : t;
    return negative ? -h : h;
  }
  const long_double a = magnitude(x);
  if (ix >= 0x402e0000) {  // |x| >= 2^47
    const long_double t = ix >= 0x408b0000 ? -pio2_lo : one / a - pio2_lo;
    if (!negative) {
      const long_double H = pio2 - t;
      *tail = -(t - (pio2 - H));
      return H;
    }
    const long_double H = t - pio2;
    *tail = t - (pio2 + H);
    return H;
  }
  const long_double r = one / a;
  const long_double ah = truncated_head(a), rh = truncated_head(r);
  const long_double rl = r * ((ah - a) * rh - (ah * rh - one));
  const split_square z = square_of(r, rh, rl);
  const running pr = ix < 0x40050400 ? p_chain(z) : q_chain(z);  // |x| < 65
  const long_double P = rh * pr.th;
  long_double L = pio2_lo - (r * pr.tl + rl * pr.th);
  long_double H;
  if (!negative) {
    H = pio2 - P;
    L = L - (P - (pio2 - H));
  } else {
    H = P - pio2;
    L = -(L - (P - (H + pio2)));
  }
  const long_double h = H + L;
  *tail = L - (h - H);
  return h;
}

long_double __k_atan2l(long_double y, long_double x, long_double* tail) noexcept {
  *tail = zero;
  const u32 ix = x.w[0] & ~ld_sign, iy = y.w[0] & ~ld_sign;
  const bool x_negative = x.w[0] & ld_sign;
  if (ix >= 0x7fff0000 || iy >= 0x7fff0000) {
    if (is_nan(x) || is_nan(y)) return x * y;
    if (iy < 0x7fff0000) {  // x infinite
      if (!x_negative) {
        *tail = *tail * y;
        return *tail;
      }
      *tail = with_sign(pi_lo, y.w[0]);
      return with_sign(pi, y.w[0]);
    }
    if (ix < 0x7fff0000) {  // y infinite
      *tail = signed_like(pio2_lo, y);
      return signed_like(pio2, y);
    }
    *tail = signed_like(x_negative ? pi3o4_lo : pio4_lo, y);
    return signed_like(x_negative ? pi3o4 : pio4, y);
  }
  if (x == zero || y == zero) {
    if (y != zero) {
      *tail = signed_like(pio2_lo, y);
      return signed_like(pio2, y);
    }
    if (!x_negative) return y;
    *tail = signed_like(pi_lo, y);
    return signed_like(pi, y);
  }
  // Far apart, atan2 differs from +-pi/2 or +-pi by the small quotient r
  // (r^3/3 is below 2^-297), up to 2^-99 of the result: it goes into the
  // head and the tail.
  if (static_cast<i32>(iy - ix) > 0x640000) {  // |y| more than 2^100 |x|
    return near_constant(signed_like(pio2, y), signed_like(pio2_lo, y) - x / y, tail);
  }
  if (static_cast<i32>(ix - iy) > 0x640000) {  // |x| more than 2^100 |y|
    if (x_negative) return near_constant(signed_like(pi, y), signed_like(pi_lo, y) + y / x, tail);
    const long_double q = y / x;
    const long_double qh = truncated_head(q), xh = truncated_head(x), xl = x - xh;
    const long_double u = xl * q + xh * (q - qh);
    *tail = ((y - xh * qh) - u) / x;
    return q;
  }
  if (ix >= 0x5fff3000) {
    x = x * twom8700;
    y = y * twom8700;
  } else if (ix < 0x203d0000) {
    x = x * two8700;
    y = y * two8700;
  }
  const long_double a = magnitude(y), b = magnitude(x);
  const long_double q = a / b;
  const long_double qh = truncated_head(q), bh = truncated_head(b), bl = b - bh;
  const long_double u = bl * q + bh * (q - qh);
  const long_double r = a - bh * qh;
  long_double zl;
  long_double z = mx_atanl(q, &zl);
  zl = zl + (r - u) / (b + a * q);
  if (x_negative) {
    const long_double w = pi - z;
    zl = (pi_lo - zl) - (z - (pi - w));
    z = w;
  }
  if (y.w[0] & ld_sign) {
    *tail = -zl;
    return -z;
  }
  *tail = zl;
  return z;
}

}  // namespace varn::real16
