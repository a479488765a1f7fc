// The complex logarithm and the kernel of log|z| it uses near the unit
// circle, where x^2 + y^2 - 1 cancels: the kernel carries the squares
// exactly as sums of rounded values and their rounding errors, takes off
// W, x^2 + y^2 rounded to 8 bits, and finishes with log(1 + f/c) around
// c = 1 + k/128, tabulated with a head short enough that n ln2_h + head is
// exact.
#include "complex_functions.h"
#include "exp_log_tables.h"
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr long_double half{0x3FFE0000, 0, 0, 0};
constexpr long_double one{0x3FFF0000, 0, 0, 0};
constexpr long_double two{0x40000000, 0, 0, 0};
constexpr long_double two240{0x40EF0000, 0, 0, 0};
// ln 2 cut to 48 fraction bits, and the rest.
constexpr long_double ln2_h{0x3FFE62E4, 0x2FEFA39E, 0x00000000, 0x00000000};
constexpr long_double ln2_t{0x3FCDE6AF, 0x278ECE60, 0x0FCBDABD, 0x03CD0C9A};
// (log(1 + f/c) - s)/s^3 with s = 2f/(2c + f), close to 1/(4^n (2n + 1)).
constexpr long_double P1{0x3FFB5555, 0x55555555, 0x55555555, 0x55555555};
constexpr long_double P2{0x3FF89999, 0x99999999, 0x99999999, 0x99999145};
constexpr long_double P3{0x3FF62492, 0x49249249, 0x24924924, 0xDA0EF1E4};
constexpr long_double P4{0x3FF3C71C, 0x71C71C71, 0xC71A277F, 0x6FA52C6F};
constexpr long_double P5{0x3FF1745D, 0x1745D179, 0x5DB52840, 0x655ED92D};
constexpr long_double P6{0x3FEF3B13, 0xB1351274, 0xC717C37F, 0xDAAE620C};
constexpr long_double P7{0x3FED1114, 0xCD5E1C44, 0x004DCAA6, 0x50CDC639};

// v rounded half away from zero to 56 significant bits; its square is exact.
long_double rounded_head(long_double v) noexcept {
  const u32 b = v.w[2] >> 24;
  const u32 carry = (b + 1) >> 8;
  v.w[3] = 0;
  v.w[2] = ((b + 1) >> 1) << 25;
  v.w[1] += carry;
  if (carry && v.w[1] == 0) v.w[0] += 1;
  return v;
}

// The larger magnitude first: by high word, then by value.
void order(long_double& a, long_double& b) noexcept {
  const u32 ha = high_word(a), hb = high_word(b);
  if (ha < hb || (ha == hb && ha < 0x7fff0000 && a < b)) {
    const long_double t = a;
    a = b;
    b = t;
  }
}

void set_exponent_field(long_double& v, u32 field) noexcept { v.w[0] = (v.w[0] & 0x8000ffffu) | field << 16; }

// n ln2 + log(1 + k/128) + log(1 + f/c), f = fh + fl, c = 1 + k/128, as
// res + *w.
long_double log_core(const long_double& fh, const long_double& fl, int k, int n, long_double* w) noexcept {
  const long_double c(0x3fff0000u + (static_cast<u32>(k) << 9), 0, 0, 0);
  const long_double f = fh + fl;
  const long_double g = two / (f + two * c);
  const long_double s = g * f;
  const long_double sh = rounded_head(s);
  const long_double hsh = half * sh;
  const long_double z = s * s;
  const long_double sl = g * ((((fh - sh * c) - hsh * fh) + fl) - hsh * fl);
  const long_double s3 = z * s;
  const long_double z2 = z * z;
  const long_double poly = (P1 + z * P2) + z2 * ((P3 + z * P4) + z2 * ((P5 + z * P6) + z2 * P7));
  long_double t = sl + s3 * poly;
  const long_double N(n);
  t = t + (N * ln2_t + TBL_log1k[2 * k + 1]);
  const long_double H = N * ln2_h + TBL_log1k[2 * k];
  const long_double res = H + (t + sh);
  *w = t - ((res - H) - sh);
  return res;
}

}  // namespace

long_double __k_clog_rl(long_double x, long_double y, long_double* tail) noexcept {
  long_double A = magnitude(x), B = magnitude(y);
  order(A, B);
  *tail = zero;
  if (biased_exponent(A) == 0x7fff) {
    if (is_infinity(A)) return A;
    if (is_infinity(B)) return B;
    return A + B;
  }
  int ex, ey;
  if (A == one && biased_exponent(B) < 0x3fb9) {
    const long_double BB = B * B;
    if (biased_exponent(B) >= 0x2071) {
      const long_double BH(static_cast<double>(B));
      *tail = half * ((B - BH) * (B + BH) - (BB - BH * BH));
    }
    return half * BB;
  }
  if (biased_exponent(A) == 0) {
    if (A == zero) return (-one) / A;
    A = A * two240;
    B = B * two240;
    ex = static_cast<int>(biased_exponent(A)) - 240;
    ey = static_cast<int>(biased_exponent(B)) - 240;
  } else {
    ex = static_cast<int>(biased_exponent(A));
    if (biased_exponent(B) == 0) {
      B = B * two240;
      ey = static_cast<int>(biased_exponent(B)) - 240;
    } else {
      ey = static_cast<int>(biased_exponent(B));
    }
  }
  const int d = ex - ey;
  long_double w;
  if (d > 122 || B == zero) {
    // B is negligible: log A, unhalved.
    const u32 hA = A.w[0];
    set_exponent_field(A, 0x3fff);
    const u32 kk = ((hA & 0xffff) + 0x100) >> 9;
    const long_double c = kk == 128 ? two : long_double(0x3fff0000u + (kk << 9), 0, 0, 0);
    const long_double f = A - c;
    long_double fh(static_cast<double>(f));
    long_double fl = f - fh;
    int n = ex - 0x3fff;
    if (kk == 128) {
      n = ex - 0x3ffe;
      fh = fh * half;
      fl = fl * half;
    }
    const long_double res = log_core(fh, fl, static_cast<int>(kk & 0x7f), n, &w);
    *tail = w;
    return res;
  }
  // A into [1, 2), B by the same factor.
  const u32 shift = 0x3fff - biased_exponent(A);
  A.w[0] += shift << 16;
  B.w[0] += shift << 16;

  const long_double AA = A * A, BB = B * B, S = AA + BB;
  const long_double AH = rounded_head(A), BH = rounded_head(B);
  const long_double dA = AH - A;
  const long_double EA = dA * dA - ((two * AH) * dA - (AH * AH - AA));
  const long_double dB = BH - B;
  const long_double EB = dB * dB - ((two * BH) * dB - (BH * BH - BB));

  // W: S rounded to 8 significant bits, 2^(eS - 0x3fff) (1 + k/128).
  const u32 hS = S.w[0];
  const u32 u = (hS & 0xffff) + 0x100;
  const u32 eS = (hS >> 16) + (u >> 16);
  const int k = static_cast<int>((u >> 9) & 0x7f);
  const long_double W(eS << 16 | static_cast<u32>(k) << 9, 0, 0, 0);

  long_double P = BB, Q = EA, R = EB;
  if (!(P >= magnitude(Q))) {
    const long_double t = P;
    P = Q;
    Q = t;
  } else if (magnitude(Q) < magnitude(R)) {
    const long_double t = Q;
    Q = R;
    R = t;
  }
  const long_double T = AA - W;
  const long_double F = ((T + P) + Q) + R;
  long_double FH = rounded_head(F);
  long_double FL;
  if (magnitude(FH) >= magnitude(P)) {
    FL = (((T - FH) + P) + Q) + R;
  } else {
    const long_double U = d != 0 ? T + P : (AA - half * W) - (half * W - P);
    if (magnitude(FH) >= magnitude(Q)) {
      FL = ((U - FH) + Q) + R;
    } else {
      const long_double V = Q;
      Q = Q + R;
      R = R - (Q - V);
      FL = magnitude(FH) >= magnitude(Q) ? ((U - FH) + Q) + R : ((U + Q) - FH) + R;
    }
  }
  if (eS > 0x3fff) {
    const long_double scale(0x3fff0000u - ((eS - 0x3fff) << 16), 0, 0, 0);
    FH = FH * scale;
    FL = FL * scale;
  }
  const long_double res = log_core(FH, FL, k, 2 * ex + static_cast<int>(eS) - 0xbffd, &w);
  *tail = half * w;
  return half * res;
}

ldcomplex clogl(ldcomplex z) noexcept {
  const long_double x = z.re, y = z.im;
  const long_double im = atan2l(y, x);
  long_double A = magnitude(x), B = magnitude(y);
  order(A, B);
  const u32 ha = high_word(A), hb = high_word(B);
  if (ha >= 0x7fff0000) {
    if (is_infinity(A) || is_infinity(B)) return {_ldbl_infinity, im};
    return {A + B, im};
  }
  if (B == zero) return {logl(A), im};
  const int e = static_cast<int>(ha - hb) >> 16;
  if (ha < 0x3ffe0000 || ha > 0x3fffffff) {
    if (e >= 60) return {logl(A), im};
    if (ha >= 0x5f3f0000 || hb < 0x20bf0000) {
      const long_double t = B / A;
      return {logl(A) + half * log1pl(t * t), im};
    }
    return {half * logl(A * A + B * B), im};
  }
  if (ha < 0x3fff0000) {
    if (e < 120) {
      long_double tail;
      return {__k_clog_rl(x, y, &tail), im};
    }
    return {logl(A), im};
  }
  if (A == one) return {half * log1pl(B * B), im};
  if (e < 120) return {half * log1pl(B * B + (A - one) * (A + one)), im};
  return {logl(A), im};
}

}  // namespace varn::real16
