// ln x, ln(1 + x) and log10 x. Near 1 a series in s = f/(2 + f) alone;
// elsewhere the table of ln(1 + j/64) takes the bulk and the series only
// the rest.
#include "exp_log_tables.h"

namespace varn::real16 {

namespace {

using namespace exp_log;

constexpr long_double A1{0x40000000, 0, 0, 0};
// ln((1 + s)/(1 - s)) - 2s = s z (B1 + ... + z^8 B9), z = s^2, |s| < 1/32.
constexpr long_double B1{0x3FFE5555, 0x55555555, 0x55555555, 0x55555688};
constexpr long_double B2{0x3FFD9999, 0x99999999, 0x99999999, 0x985DE175};
constexpr long_double B3{0x3FFD2492, 0x49249249, 0x24924963, 0xB5FAF88F};
constexpr long_double B4{0x3FFCC71C, 0x71C71C71, 0xC70F9ED0, 0x7C07B689};
constexpr long_double B5{0x3FFC745D, 0x1745D175, 0x1C931FEE, 0x84DB490A};
constexpr long_double B6{0x3FFC3B13, 0xB13B0CE4, 0xC216DC50, 0x0536CE0A};
constexpr long_double B7{0x3FFC1111, 0x11374F23, 0xFBE7826A, 0x91932860};
constexpr long_double B8{0x3FFBE1E0, 0xDDF1B608, 0x70BA8A68, 0x084F800E};
constexpr long_double B9{0x3FFBB111, 0x4C35F5B4, 0xE39D4331, 0x321D8E2D};

constexpr long_double log10_2hi{0x3FFD3441, 0x3509F79F, 0xEF311F12, 0xB3580000};
constexpr long_double log10_2lo{0x3F996F92, 0x2F04D5A6, 0x18A87A3E, 0x69314BCE};
constexpr long_double ivln10{0x3FFDBCB7, 0xB1526E50, 0xE32A6AB7, 0x555F5A68};

// ln(1 + f) for f near 0.
inline long_double near_one(const long_double& f) noexcept {
  const long_double s = f / (two + f);
  const long_double z = s * s;
  const long_double R = z * (B1 + z * (B2 + z * (B3 + z * (B4 + z * (B5 + z * (B6 + z * (B7 + z * (B8 + z * B9))))))));
  return f - s * (f - R);
}

// n ln2 + ln(1 + j/64) + ln(X/Y), given f = X - Y and the sum X + Y.
inline long_double from_table(int n, int j, const long_double& f, const long_double& sum) noexcept {
  const long_double s = f / sum;
  const long_double z = s * s;
  const long_double N(n);
  const long_double lo = N * ln2lo + _TBL_logl_lo[j];
  const long_double hi = N * ln2hi + _TBL_logl_hi[j];
  const long_double P = s * (A1 + z * (A2 + z * (A3 + z * (A4 + z * (A5 + z * (A6 + z * A7))))));
  return hi + (lo + P);
}

inline bool low_words_zero(const long_double& x) noexcept { return (x.w[1] | x.w[2] | x.w[3]) == 0; }

}  // namespace

long_double logl(long_double x) noexcept {
  i32 hx = static_cast<i32>(x.w[0]);
  int m = 0;
  if (hx < 0x10000) {
    if ((hx & 0x7fffffff) == 0 && low_words_zero(x)) {
      x.w[0] |= ld_sign;
      return one / x;  // -Inf
    }
    if (hx < 0) {
      if ((hx & 0x7fffffff) >= 0x7fff0000) return x - x;
      return zero / zero;
    }
    x = x * two113;
    hx = static_cast<i32>(x.w[0]);
    m = -113;
  }
  if (hx > 0x3ffee0f8 && hx < 0x3fff1084) {
    if (hx == 0x3fff0000 && low_words_zero(x)) return zero;  // +0 in every direction
    return near_one(x - one);
  }
  if (hx >= 0x7fff0000) return x + x;
  const log_reduction r = reduce_log(x, m);
  return from_table(r.n, r.j, r.X - r.Y, r.X + r.Y);
}

long_double __Qlog_ld(const long_double* x) noexcept { return logl(*x); }

long_double log1pl(long_double x) noexcept {
  const i32 w0 = static_cast<i32>(x.w[0]);
  const i32 a = w0 & 0x7fffffff;
  if (a < 0x3ffaf07c) {  // |x| < 0.0606060028076171875
    if (a <= 0x3f8d0000) return x;
    return near_one(x);
  }
  if (a >= 0x7fff0000) return x + magnitude(x);
  if (w0 < 0 && a >= 0x3fff0000) {
    if (a == 0x3fff0000 && low_words_zero(x)) return x / zero;  // -Inf
    return zero / zero;
  }
  // 1 + x rounds away low bits of x; where it matters the reduction is
  // rebuilt from x itself.
  const long_double u = (w0 > 0 && a >= 0x7ffeffff) ? x : one + x;
  log_reduction r = reduce_log(u, 0);
  const int k = r.n + 16383;
  long_double f;
  if (k == 16383) {  // 0.0606... <= x < 1 - 2^-7
    const int d = 16383 - (a >> 16);
    const u32 c0 = static_cast<u32>(((w0 + (0x200 << d)) >> (10 + d)) << (10 + d));
    f = x - long_double(c0, 0, 0, 0);
    const u32 sum = ((((static_cast<u32>(w0) & 0xffff) | 0x10000) >> d) | 0x3fff0000) + 0x200;
    r.Y = long_double(sum & ~0x3ffu, 0, 0, 0);
    r.j = static_cast<int>(sum >> 10) & 63;
  } else if (k == 16382 && a < 0x3ffe0000) {  // -0.5 < x <= -0.0606...
    const int e = a >> 16;
    const u32 c0 = static_cast<u32>(((a + (0x200 << (16382 - e))) >> (16392 - e)) << (16392 - e));
    const long_double c(c0, 0, 0, 0);
    f = (c + x) + (c + x);
    r.Y = two * (one - c);
    r.j = static_cast<int>(r.Y.w[0] >> 10) & 63;
    r.n = -1;
  } else {
    f = r.X - r.Y;
  }
  return from_table(r.n, r.j, f, r.X + r.Y);
}

long_double log10l(long_double x) noexcept {
  if ((x.w[0] & ~ld_sign) >= 0x7fff0000) return x + magnitude(x);
  if (!(x > zero)) {
    if (x == zero) return -one / zero;
    return zero / zero;
  }
  int n = ilogbl(x);
  if (n < 0) n = n + 1;  // the scaled logarithm takes the sign of the result
  const nearest_rounding nearest;
  const long_double N(n);
  const long_double xs = __scalbnl(x, -n);
  long_double z = N * log10_2lo + ivln10 * logl(xs);
  z = z + N * log10_2hi;
  return z;
}

long_double __Qlog10_ld(const long_double* x) noexcept { return log10l(*x); }

}  // namespace varn::real16
