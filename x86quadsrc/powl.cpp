// x**y as e^(y ln|x|), ln|x| carried as a 53-bit head and a tail so that
// the product with a large y keeps its accuracy. Integer exponents take the
// same road.
#include "exp_log_tables.h"

namespace varn::real16 {

namespace {

using namespace exp_log;

// ln((1 + s)/(1 - s)) - 2s = s z (B1 + ... + z^8 B9), |s| < 1/64.
constexpr long_double B1{0x3FFE5555, 0x55555555, 0x55555555, 0x55555555};
constexpr long_double B2{0x3FFD9999, 0x99999999, 0x99999999, 0x9999985F};
constexpr long_double B3{0x3FFD2492, 0x49249249, 0x24924924, 0x9344D37E};
constexpr long_double B4{0x3FFCC71C, 0x71C71C71, 0xC71C70FA, 0x9E54E955};
constexpr long_double B5{0x3FFC745D, 0x1745D174, 0x5D46FCBA, 0xFE15A88B};
constexpr long_double B6{0x3FFC3B13, 0xB13B13AA, 0x740BA4A4, 0x984AF519};
constexpr long_double B7{0x3FFC1111, 0x1111A996, 0xF08B440E, 0xEA4A7170};
constexpr long_double B8{0x3FFBE1E1, 0xD1ADA54F, 0x49EFDD9E, 0x1426DC00};
constexpr long_double B9{0x3FFBAFA2, 0x6739846C, 0xE565F4D1, 0x3236B9AF};

// The top 53 bits after one rounding in the current direction.
inline long_double head(const long_double& x) noexcept { return long_double(static_cast<double>(x)); }
// 2 s rounded to 53 bits; doubling the double is exact.
inline long_double twice_head(const long_double& s) noexcept {
  return long_double(2.0 * static_cast<double>(s));
}

// 0 when y is not an integer, 1 when odd, 2 when even.
inline int integer_kind(const long_double& y) noexcept {
  const u32 iy = y.w[0] & ~ld_sign;
  // From 2^113 on, neighbouring values are at least 2 apart, so all are even.
  if (iy >= 0x40700000) return 2;  // |y| >= 2^113
  if (iy < 0x3fff0000) return 0;
  // For y = 3 the exponent is 1 and below is 111: the low 111 bits are clear and bit 111 is set,
  // so y is odd. For 2.5 bit 110 is set, so it is no integer.
  const int below = 112 - static_cast<int>((iy >> 16) - 0x3fff);  // fraction bits under 2^0
  using u128 = unsigned __int128;
  const u128 sig = static_cast<u128>((iy & 0xffff) | 0x10000) << 96 | static_cast<u128>(y.w[1]) << 64 |
                   static_cast<u128>(y.w[2]) << 32 | y.w[3];
  if (below > 0 && (sig & ((static_cast<u128>(1) << below) - 1)) != 0) return 0;
  return ((sig >> below) & 1) ? 1 : 2;
}

// t1 has at most 53 significant bits, which is what lets powl multiply it by another 53-bit head
// exactly.
struct head_tail {
  long_double t1, t2;
};

// ln ax = t1 + t2 for a finite positive ax other than 1.
head_tail log_head_tail(long_double ax) noexcept {
  const u32 ix = ax.w[0];
  if (ix >= 0x3ffef040 && ix < 0x3ffef040 + 0x17e0) {  // 0.96923828125 <= ax < 1.03173828125
    // Exact, as ax lies within a factor of two of 1.
    const long_double f = ax - one;
    const long_double u = one / (two + f);
    const long_double s = f * u;
    const long_double z = s * s;
    const long_double H = twice_head(s);
    const long_double fh = head(f);
    // T is 2s - H, what rounding to 53 bits dropped, found as (2f - H(2 + f))u. Splitting f into
    // fh and the rest keeps H * fh exact.
    const long_double T = (((two * (f - H)) - H * fh) - H * (f - fh)) * u;
    const long_double R = z * (B1 + z * (B2 + z * (B3 + z * (B4 + z * (B5 + z * (B6 + z * (B7 + z * (B8 + z * B9))))))));
    const long_double tail = T + s * R;
    const long_double t1 = head(H + tail);
    // The tail takes back whatever rounding t1 lost.
    return {t1, tail - (t1 - H)};
  }
  int m = 0;
  if (ix < 0x10000) {
    ax = ax * two113;
    m = -113;
  }
  const log_reduction r = reduce_log(ax, m);
  const long_double u = one / (r.X + r.Y);
  const long_double f = r.X - r.Y;
  const long_double s = f * u;
  const long_double fh = head(f);
  const long_double H = twice_head(s);
  // The same correction with X + Y = 2Y + f in place of 2 + f.
  long_double T = u * (((two * (f - r.Y * H)) - H * fh) - H * (f - fh));
  const long_double N(r.n);
  T = T + (N * ln2lo + _TBL_logl_lo[r.j]);
  const long_double z = s * s;
  // The series starts at A2 because H and T already hold the leading 2s.
  T = T + s * (z * (A2 + z * (A3 + z * (A4 + z * (A5 + z * (A6 + z * A7))))));
  const long_double Hh = N * ln2hi + _TBL_logl_hi[r.j];
  const long_double S = H + Hh;
  // Recovers what the sum H + Hh rounded away, Hh being the larger term.
  T = T + (H - (S - Hh));
  const long_double t1 = head(S + T);
  return {t1, T - (t1 - S)};
}

// e^(ph + pl), negated when `negate`.
long_double exp_of_sum(const long_double& ph, const long_double& pl, bool negate) noexcept {
  const long_double z = ph + pl;
  const u32 wz = z.w[0];
  if (wz >= 0xffff0000u) return negate ? one / z : minus_one / z;  // -Inf, or a NaN with its sign set
  // Below 2^-60 the next term, z^2/2, is under 2^-121 and cannot matter. Writing -1 - z, not -(1 +
  // z), rounds the signed result in the current direction.
  if ((wz & ~ld_sign) < 0x3fc30000) return negate ? minus_one - z : one + z;
  long_double t;
  if (!(wz & ld_sign)) {
    // Beyond about 16384 the result is far out of range; scaling by 2^20000 overflows with the
    // right sign. The two cutoffs also keep t well inside int.
    if (wz > 0x400d0000) return __scalbnl(negate ? minus_one : one, 20000);
    t = invln2_32 * (z + ln2_64);
  } else {
    if (wz > 0xc00d0000u) return __scalbnl(negate ? minus_one : one, -20000);
    t = invln2_32 * (z - ln2_64);
  }
  // The half step added above makes truncation pick the nearest multiple of ln2/32. For z = -1, t
  // is about -46.67 and k is -46, giving k & 31 = 18 and m = -2, since -46 = -2 * 32 + 18.
  const int k = static_cast<int>(t);
  const long_double K(k);
  // ph and pl stay apart until here: the large parts cancel first, so pl is not lost in rounding.
  const long_double r = (pl - (K * ln2_32hi - ph)) - K * ln2_32lo;
  long_double E = exp_kernel(r, k & 31);
  const int m = k >> 5;
  // A negative sum wraps to a large unsigned value, so one test sends both underflow and overflow
  // to __scalbnl; otherwise m is added straight to the exponent field.
  const u32 e = (E.w[0] >> 16) + static_cast<u32>(m);
  if (e == 0 || e >= 0x7fff)
    E = __scalbnl(E, m);
  else
    E.w[0] += static_cast<u32>(m) << 16;
  return negate ? -E : E;
}

}  // namespace

long_double powl(long_double x, long_double y) noexcept {
  const u32 hx = x.w[0], hy = y.w[0];
  const u32 ix = hx & ~ld_sign, iy = hy & ~ld_sign;
  const u32 lx = x.w[1] | x.w[2] | x.w[3], ly = y.w[1] | y.w[2] | y.w[3];
  // These two tests precede the NaN test, so y = 0 or x = 1 gives 1 even when the other operand is
  // a NaN.
  if ((iy | ly) == 0) return one;
  if (hx == 0x3fff0000 && lx == 0) return one;
  if (ix > 0x7fff0000 || (ix == 0x7fff0000 && lx != 0) || iy > 0x7fff0000 || (iy == 0x7fff0000 && ly != 0))
    return x + y;
  const bool x_negative = (hx & ld_sign) != 0;
  const bool y_negative = (hy & ld_sign) != 0;
  if (iy == 0x7fff0000) {
    if (hx == 0xbfff0000 && lx == 0) return one;
    if (ix < 0x3fff0000) return y_negative ? -y : zero;
    return y_negative ? zero : y;
  }
  const int yisint = x_negative ? integer_kind(y) : 0;
  if (ly == 0) {
    if (hy == 0x3fff0000) return x;
    if (hy == 0xbfff0000) return one / x;
    if (hy == 0x40000000) return x * x;
    // Zeros and infinities are kept from sqrtl: -0 must give +0 and -Inf must give +Inf, where a
    // square root gives -0 and a NaN.
    if (hy == 0x3ffe0000 && !(lx == 0 && (ix == 0 || ix == 0x7fff0000))) return sqrtl(x);
  }
  if (lx == 0 && (ix == 0 || ix == 0x7fff0000 || hx == 0xbfff0000)) {
    // For x = -0 and y = -3, z goes from 0 to +Inf and the odd y makes it -Inf.
    long_double z = magnitude(x);
    if (y < zero) z = one / z;
    if (hx == 0xbfff0000) {
      if (yisint == 0) return zero / zero;
      return yisint == 1 ? -z : z;
    }
    return (x_negative && yisint == 1) ? -z : z;
  }
  if (x_negative && yisint == 0) return zero / zero;
  const bool negate = x_negative && yisint == 1;

  // By now |x| is finite, nonzero and not 1, as log_head_tail requires.
  const head_tail ln = log_head_tail(magnitude(x));
  long_double ph, pl;
  // Seventeen bits times 53 fit in 113, so no split is needed. A huge y must avoid head, whose
  // double could overflow to infinity; its product is far out of range anyway.
  if (ly == 0 || iy >= 0x43fe0000) {  // y has at most 17 bits, or |y| >= 2^1023
    ph = y * ln.t1;
    pl = y * ln.t2;
  } else {
    const long_double yh = head(y);
    pl = (y - yh) * ln.t1 + y * ln.t2;
    ph = yh * ln.t1;  // exact: two 53-bit factors
  }
  return exp_of_sum(ph, pl, negate);
}

long_double __Qpow_ld(const long_double* x, const long_double* y) noexcept { return powl(*x, *y); }
// The integer converts exactly, so integer_kind sees its true parity.
long_double __Qpowi_ld(const long_double* x, const int* n) noexcept { return powl(*x, long_double(*n)); }
long_double __Qpowl_ld(const long_double* x, const long long* n) noexcept { return powl(*x, long_double(*n)); }
long_double __Qpowu8_ld(const long_double* x, const unsigned long long* n) noexcept {
  return powl(*x, long_double(*n));
}

}  // namespace varn::real16
