// COMPLEX*32 powers. z**w is exp(w log z) with the REAL*16 functions, as
// compiled code expects; z**n squares repeatedly. cpowl is the careful
// power: log|z| and arg z come as head and tail pairs, w log z is formed
// from exact products of 56-bit heads and summed in four terms, and the
// real and diagonal axes take their angles from the exact sine and cosine
// in units of pi.
#include <utility>

#include "complex_functions.h"
#include "exp_log_tables.h"
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr long_double one{0x3FFF0000, 0, 0, 0};
constexpr long_double two{0x40000000, 0, 0, 0};
constexpr long_double invln2{0x3FFF7154, 0x7652B82F, 0xE1777D0F, 0xFDA0D23A};
// ln 2 with its low 29 fraction bits clear, so k ln2hil is exact, and the rest.
constexpr long_double ln2hil{0x3FFE62E4, 0x2FEFA39E, 0xF35793C6, 0x20000000};
constexpr long_double ln2lol{0x3FAE4730, 0x07E5ED5E, 0x81E6864C, 0xE5316C5B};
using exp_log::huge;
using exp_log::tiny;

constexpr long_double quarter{0x3FFD0000, 0, 0, 0};
constexpr long_double half{0x3FFE0000, 0, 0, 0};
constexpr long_double three_quarters{0x3FFE8000, 0, 0, 0};
constexpr long_double twom16{0x3FEF0000, 0, 0, 0};
constexpr long_double two16{0x400F0000, 0, 0, 0};

inline bool non_finite(const long_double& v) noexcept { return is_inf_or_nan(v); }
inline bool negative(const long_double& v) noexcept { return v.w[0] & ld_sign; }

// (a + ib)^2, both parts from the old a and b.
inline void square(long_double& a, long_double& b) noexcept {
  const long_double re = (a + b) * (a - b);
  b = (two * a) * b;
  a = re;
}

// z^m by squaring; m > 0.
template <class U>
ldcomplex unsigned_power(const ldcomplex& z, U m) noexcept {
  long_double a = z.re, b = z.im;
  while ((m & 1) == 0) {
    square(a, b);
    m >>= 1;
  }
  ldcomplex r{a, b};
  m >>= 1;
  while (m != 0) {
    square(a, b);
    if (m & 1) r = {r.re * a - r.im * b, r.re * b + r.im * a};
    m >>= 1;
  }
  return r;
}

// 1/(p + iq), scaled by the larger part; |p| == |q| takes the first form.
ldcomplex reciprocal(const ldcomplex& r) noexcept {
  const long_double p = r.re, q = r.im;
  if (magnitude(p) >= magnitude(q)) {
    const long_double t = q / p;
    const long_double d = p + q * t;
    return {one / d, (-t) / d};
  }
  const long_double t = p / q;
  const long_double d = q + p * t;
  return {t / d, (-one) / d};
}

template <class I, class U>
ldcomplex signed_power(const ldcomplex& z, I n) noexcept {
  if (n == 0) return {one, zero};
  if (n == 1) return {one * z.re, one * z.im};
  if (z.im == zero) return {powl(z.re, long_double(n)), zero};
  // the magnitude as an unsigned number, so the most negative n ends too
  const U m = n < 0 ? U{0} - static_cast<U>(n) : static_cast<U>(n);
  const ldcomplex r = unsigned_power(z, m);
  return n < 0 ? reciprocal(r) : r;
}

struct pair {
  long_double hi, lo;
};

// a + b, |a| >= |b| or a zero, as head and tail.
inline pair quick_sum(const long_double& a, const long_double& b) noexcept {
  const long_double hi = a + b;
  return {hi, b - (hi - a)};
}

// a + b + c + d for two products given as head and tail, largest first,
// the rounding errors carried along.
pair four_term_sum(long_double a, long_double b, long_double c, long_double d) noexcept {
  const auto gt = [](const long_double& l, const long_double& r) { return magnitude(l) > magnitude(r); };
  if (gt(d, a)) {
    std::swap(a, c);
    std::swap(b, d);
  } else if (gt(c, a)) {
    const long_double a0 = a, b0 = b, c0 = c, d0 = d;
    if (gt(d0, b0)) {
      a = c0, b = a0, c = d0, d = b0;
    } else {
      a = c0, b = a0, c = b0, d = d0;
    }
  } else if (gt(c, b)) {
    const long_double b0 = b, c0 = c, d0 = d;
    if (gt(d0, c0)) {
      b = c0, c = d0, d = b0;
    } else {
      b = c0, c = b0, d = d0;
    }
  }
  long_double s = c + d;
  long_double e = d - (s - c);
  long_double t = b + s;
  e = e + (s - (t - b));
  s = t + e;
  e = e + (t - s);
  t = a + s;
  e = e + (s - (t - a));
  return quick_sum(t, e);
}

inline long_double times_unless_zero(const long_double& f, const long_double& m) noexcept {
  return f == zero ? f : f * m;
}

// The NaN of a complex exponent with a part that is not finite.
ldcomplex not_a_number(const long_double& x, const long_double& y, const long_double& u,
                       const long_double& v) noexcept {
  const long_double t = ((magnitude(x) + magnitude(y)) + magnitude(u)) + magnitude(v);
  return {t - t, t - t};
}

enum class mode { general, real_exponent, angle_known };

// exp(w log z) with log z = L + iA in head and tail; in the angle-known
// mode s and c are the sine and cosine of the angle already.
ldcomplex careful(const long_double& x, const long_double& y, long_double u, long_double v, mode md,
                  long_double s, long_double c) noexcept {
  if (md != mode::general && (non_finite(u) || non_finite(v))) return not_a_number(x, y, u, v);
  const bool scaled = high_word(u) > 0x7ffe0000 || high_word(v) > 0x7ffe0000;
  if (scaled) {
    u = u * twom16;
    v = v * twom16;
  }
  long_double Ll, Al;
  const long_double L = __k_clog_rl(x, y, &Ll);
  const long_double A = __k_atan2l(y, x, &Al);
  const long_double Lh = truncated_head(L), Lt = Ll - (Lh - L);
  const long_double Ah = truncated_head(A), At = Al - (Ah - A);
  const long_double uh = truncated_head(u), vh = truncated_head(v);

  if (md != mode::angle_known) {
    const long_double p1 = uh * Ah;
    const long_double p2 = (u - uh) * Ah + u * At;
    const pair theta = md == mode::real_exponent
                           ? quick_sum(p1, p2)
                           : four_term_sum(p1, p2, vh * Lh, (v - vh) * Lh + v * Lt);
    long_double s1, c1, s2, c2;
    sincosl(theta.hi, &s1, &c1);
    sincosl(theta.lo, &s2, &c2);
    s = s1 * c2 + s2 * c1;
    c = c1 * c2 - s1 * s2;
    if (scaled) {
      for (int i = 0; i < 16; ++i) {
        const long_double h = s * c;
        c = (c + s) * (c - s);
        s = h + h;
      }
    }
  }

  const long_double q1 = uh * Lh;
  const long_double q2 = (u - uh) * Lh + u * Lt;
  pair rho = md == mode::real_exponent ? quick_sum(q1, q2)
                                       : four_term_sum(q1, q2, (-vh) * Ah, (vh - v) * Ah - v * At);
  if (scaled && high_word(rho.hi) < 0x400d3880) {  // |rho| < 20000
    rho.hi = rho.hi * two16;
    rho.lo = rho.lo * two16;
  }

  long_double M;
  int k = 0;
  if (high_word(rho.hi) < 0x3f8c0000) {  // |rho| < 2^-115
    M = one;
  } else if (high_word(rho.hi) >= 0x400c6760) {  // |rho| >= 11500
    M = negative(rho.hi) ? tiny * tiny : huge * huge;
  } else {
    const long_double h = negative(rho.hi) ? -half : half;
    k = static_cast<int>(rho.hi * invln2 + h);
    const long_double K(k);
    M = expl((rho.hi - K * ln2hil) + (rho.lo - K * ln2lol));
  }
  ldcomplex r{c != zero ? c * M : c, s != zero ? s * M : s};
  if (k != 0) {
    r.re = __scalbnl(r.re, k);
    r.im = __scalbnl(r.im, k);
  }
  return r;
}

}  // namespace

ldcomplex cpow_ww(ldcomplex z, ldcomplex w) noexcept {
  const long_double x = z.re, u = w.re, v = w.im;
  if (u != u) return {u, u};
  if (v != v) return {v, v};
  if (x == zero && z.im == zero) {
    if (u == zero && v == zero) return {one, zero};
    if (u > zero && v == zero) return {zero, zero};
  }
  // a zero imaginary part of either sign is +0: a negative base has angle +pi
  const long_double y = z.im == zero ? zero : z.im;
  long_double L = logl(hypotl(x, y));
  // |z| beyond the largest finite value has a finite logarithm
  if (L == _ldbl_infinity && !is_inf_or_nan(x) && !is_inf_or_nan(y))
    L = (logl(hypotl(x * half, y * half)) + exp_log::ln2lo) + exp_log::ln2hi;
  const long_double A = atan2l(y, x);
  const long_double m = expl(L * u - A * v);
  const long_double t = L * v + A * u;
  // sincosl gives cosl's and sinl's bits at once.
  long_double s, c;
  sincosl(t, &s, &c);
  return {m * c, m * s};
}

ldcomplex cpow_wi(ldcomplex z, int n) noexcept { return signed_power<int, unsigned>(z, n); }

ldcomplex cpow_wl(ldcomplex z, long long n) noexcept {
  return signed_power<long long, unsigned long long>(z, n);
}

ldcomplex cpow_wu8(ldcomplex z, unsigned long long n) noexcept {
  if (n == 0) return {one, zero};
  if (n == 1) return {one * z.re, one * z.im};
  if (z.im == zero) return {powl(z.re, long_double(n)), zero};
  return unsigned_power(z, n);
}

ldcomplex cpowl(ldcomplex z, ldcomplex w) noexcept {
  const long_double x = z.re, y = z.im, u = w.re, v = w.im;
  if (v != zero) {
    if (non_finite(u) || non_finite(v) || non_finite(x) || non_finite(y)) return not_a_number(x, y, u, v);
    return careful(x, y, u, v, mode::general, zero, zero);
  }
  if (u == one) return z;
  if (u == zero) return {one, zero};
  long_double s, c;
  if (y == zero) {
    if (!negative(x) || non_finite(x) || non_finite(u)) return {powl(x, u), zero};
    const long_double t = powl(-x, u);
    sincospil(u, &s, &c);
    return {times_unless_zero(c, t), times_unless_zero(s, t)};
  }
  if (x != zero && !non_finite(x) && !non_finite(y)) {
    const long_double ax = magnitude(x);
    if (ax != magnitude(y)) return careful(x, y, u, v, mode::real_exponent, zero, zero);
    // the diagonals: the angle is (2j + 1) pi/4
    if (!negative(x)) {
      sincospil((negative(y) ? -quarter : quarter) * u, &s, &c);
    } else if ((u.w[3] & 3) == 0) {  // 0.75 u is exact
      sincospil((negative(y) ? -three_quarters : three_quarters) * u, &s, &c);
    } else {
      // 0.75 u' as the exact sum a + e
      const long_double u1 = negative(y) ? -u : u;
      const long_double b = (-quarter) * u1;
      const long_double a = u1 + b;
      const long_double e = b - (a - u1);
      long_double s1, c1, s2, c2;
      sincospil(a, &s1, &c1);
      sincospil(e, &s2, &c2);
      s = s1 * c2 + s2 * c1;
      c = c1 * c2 - s1 * s2;
    }
    // (|x| sqrt 2)^u
    long_double M;
    if (high_word(x) < 0x3ffe0000)  // |x| < 0.5
      M = powl(magnitude(x + x), u) * exp2l((-half) * u);
    else if (high_word(x) >= 0x3fff0000 || high_word(u) < 0x400cfff8)  // |x| >= 1 or |u| < 16383
      M = powl(ax, u) * exp2l(half * u);
    else
      return careful(x, y, u, v, mode::angle_known, s, c);
    return {times_unless_zero(c, M), times_unless_zero(s, M)};
  }
  if (is_nan(x) || is_nan(y) || is_nan(u)) {
    const long_double t = (x + y) + u;
    return {t, t};
  }
  const long_double r = x == zero ? magnitude(y) : magnitude(x) + magnitude(y);
  const long_double M = powl(r, u);
  const long_double t = atan2pil(y, x);
  sincospil(t * u, &s, &c);
  return {times_unless_zero(c, M), times_unless_zero(s, M)};
}

}  // namespace varn::real16
