#include "quad_harness.h"

#include <gmp.h>
#include <quadmath.h>

#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quad_harness {

namespace r16 = varn::real16;

namespace {

constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 kFraction = (static_cast<u128>(1) << 112) - 1;
constexpr u128 kInfinity = static_cast<u128>(0x7fff) << 112;
constexpr u128 kQuietNan = kInfinity | static_cast<u128>(1) << 111;

bool is_nan_bits(u128 v) { return (v & ~kSign) > kInfinity; }

void set_mpz(mpz_ptr z, u128 v) {
  const u64 w[2] = {static_cast<u64>(v), static_cast<u64>(v >> 64)};
  mpz_import(z, 2, -1, sizeof(u64), 0, 0, w);
}

u128 get_mpz(mpz_srcptr z) {
  u64 w[2] = {0, 0};
  size_t n = 0;
  mpz_export(w, &n, -1, sizeof(u64), 0, 0, z);
  return static_cast<u128>(w[1]) << 64 | w[0];
}

// A finite binary128 value of the given sign, unbiased exponent e and
// random fraction.
u128 with_exponent(rng& g, int e, bool negative) {
  const u128 fraction = (static_cast<u128>(g()) << 64 | g()) & kFraction;
  return (negative ? kSign : 0) | static_cast<u128>(e + 16383) << 112 | fraction;
}

// Exponents uniform over [lo, hi], fraction random: uniform over binades.
u128 binades(rng& g, int lo, int hi, bool both_signs) {
  const int e = lo + static_cast<int>(g() % static_cast<u64>(hi - lo + 1));
  return with_exponent(g, e, both_signs && (g() & 1));
}

// Every finite value's binade alike, subnormals as one more.
u128 any_finite(rng& g, bool both_signs) {
  const u64 biased = g() % 0x7fff;
  const u128 fraction = (static_cast<u128>(g()) << 64 | g()) & kFraction;
  return (both_signs && (g() & 1) ? kSign : 0) | static_cast<u128>(biased) << 112 | fraction;
}

// Uniform in [a, b] at full precision.
u128 uniform(rng& g, __float128 a, __float128 b) {
  const u128 bits = (static_cast<u128>(g()) << 64 | g()) >> 15;  // 113 random bits
  const __float128 u = static_cast<__float128>(bits) / 0x1p113Q;
  return from_f128(a + (b - a) * u);
}

// 1 + 2^-k u or 1 - 2^-k u, k from 1 to 112.
u128 near_one(rng& g) {
  const int k = 1 + static_cast<int>(g() % 112);
  const __float128 u = to_f128(uniform(g, 0, 1));
  const __float128 d = scalbnq(u, -k);
  return from_f128((g() & 1) ? 1 + d : 1 - d);
}

double log2_of(u128 x) { return std::log2(std::fabs(static_cast<double>(to_f128(x)))); }

operand one(u128 x) { return {x, 0}; }

// pow operands: y with |y log2 x| <= bound (natural logarithm when `natural`).
operand pow_within(rng& g, u128 x, double bound, bool natural, bool integral) {
  double l = log2_of(x);
  if (natural) l = std::log1p(static_cast<double>(to_f128(x) - 1));
  double limit = std::fabs(l) > 0 ? bound / std::fabs(l) : 1e30;
  if (limit > 1e30) limit = 1e30;
  if (integral) {
    if (limit > 0x1p62) limit = 0x1p62;
    const double y = std::trunc(static_cast<double>(to_f128(uniform(g, -limit, limit))));
    return {x, from_f128(static_cast<__float128>(y))};
  }
  return {x, uniform(g, -limit, limit)};
}

std::vector<function_case> build() {
  using L = const long_double&;
  std::vector<function_case> v;
  const operand_set exp_sets[] = {
      {"[-11355, 11355]", [](rng& g) { return one(uniform(g, -11355, 11355)); }},
      {"|x| in 2^-113..1", [](rng& g) { return one(binades(g, -113, -1, true)); }},
      {"[-11433.5, -11355]", [](rng& g) { return one(uniform(g, -11433.5Q, -11355)); }},
  };
  v.push_back({"exp", 1, [](L x, L) { return r16::__Qexp_ld(&x); }, [](__float128 x, __float128) { return expq(x); },
               mpfr_exp, nullptr, {std::begin(exp_sets), std::end(exp_sets)}, 1.0, 1.5});
  const operand_set exp2_sets[] = {
      {"[-16494, 16384]", [](rng& g) { return one(uniform(g, -16494, 16384)); }},
      {"|x| in 2^-113..1", [](rng& g) { return one(binades(g, -113, -1, true)); }},
  };
  v.push_back({"exp2", 1, [](L x, L) { return r16::exp2l(x); }, [](__float128 x, __float128) { return exp2q(x); },
               mpfr_exp2, nullptr, {std::begin(exp2_sets), std::end(exp2_sets)}, 1.0, 2.0});
  const operand_set expm1_sets[] = {
      {"|x| in 2^-120..8", [](rng& g) { return one(binades(g, -120, 2, true)); }},
      {"[-1.25, 1.25]", [](rng& g) { return one(uniform(g, -1.25Q, 1.25Q)); }},
      {"[-80, 11356]", [](rng& g) { return one(uniform(g, -80, 11356)); }},
  };
  v.push_back({"expm1", 1, [](L x, L) { return r16::expm1l(x); },
               [](__float128 x, __float128) { return expm1q(x); }, mpfr_expm1, nullptr,
               {std::begin(expm1_sets), std::end(expm1_sets)}, 1.5, 3.0});
  const operand_set log_sets[] = {
      {"all positive binades", [](rng& g) { return one(any_finite(g, false)); }},
      {"1 +- 2^-k u", [](rng& g) { return one(near_one(g)); }},
  };
  v.push_back({"log", 1, [](L x, L) { return r16::__Qlog_ld(&x); }, [](__float128 x, __float128) { return logq(x); },
               mpfr_log, nullptr, {std::begin(log_sets), std::end(log_sets)}, 1.0, 1.5});
  v.push_back({"log10", 1, [](L x, L) { return r16::__Qlog10_ld(&x); },
               [](__float128 x, __float128) { return log10q(x); }, mpfr_log10, nullptr,
               {std::begin(log_sets), std::end(log_sets)}, 1.5, 1.5});
  const operand_set log1p_sets[] = {
      {"2^-120..2^120", [](rng& g) { return one(binades(g, -120, 119, false)); }},
      {"(-1, 0)", [](rng& g) { return one(uniform(g, -1, 0)); }},
  };
  v.push_back({"log1p", 1, [](L x, L) { return r16::log1pl(x); },
               [](__float128 x, __float128) { return log1pq(x); }, mpfr_log1p, nullptr,
               {std::begin(log1p_sets), std::end(log1p_sets)}, 1.5, 3.0});
  const operand_set pow_sets[] = {
      {"x in 2^-64..2^64, |y log2 x| <= 16000",
       [](rng& g) { return pow_within(g, binades(g, -64, 63, false), 16000, false, false); }},
      {"x = 1 +- 2^-k u, |y ln x| <= 11356",
       [](rng& g) { return pow_within(g, near_one(g), 11356, true, false); }},
      {"integer y, x in +-2^-16..2^16",
       [](rng& g) { return pow_within(g, binades(g, -16, 15, true), 16000, false, true); }},
  };
  v.push_back({"pow", 2, [](L x, L y) { return r16::__Qpow_ld(&x, &y); },
               [](__float128 x, __float128 y) { return powq(x, y); }, nullptr, mpfr_pow,
               {std::begin(pow_sets), std::end(pow_sets)}, 1.0, 2.0});
  const operand_set hyp_sets[] = {
      {"[-11356, 11356]", [](rng& g) { return one(uniform(g, -11356, 11356)); }},
      {"|x| in 2^-120..2", [](rng& g) { return one(binades(g, -120, 0, true)); }},
      {"[-60, 60]", [](rng& g) { return one(uniform(g, -60, 60)); }},
  };
  v.push_back({"sinh", 1, [](L x, L) { return r16::__Qsinh_ld(&x); },
               [](__float128 x, __float128) { return sinhq(x); }, mpfr_sinh, nullptr,
               {std::begin(hyp_sets), std::end(hyp_sets)}, 1.5, 3.0});
  v.push_back({"cosh", 1, [](L x, L) { return r16::__Qcosh_ld(&x); },
               [](__float128 x, __float128) { return coshq(x); }, mpfr_cosh, nullptr,
               {std::begin(hyp_sets), std::end(hyp_sets)}, 1.5, 3.0});
  const operand_set tanh_sets[] = {
      {"|x| in 2^-120..64", [](rng& g) { return one(binades(g, -120, 5, true)); }},
  };
  v.push_back({"tanh", 1, [](L x, L) { return r16::__Qtanh_ld(&x); },
               [](__float128 x, __float128) { return tanhq(x); }, mpfr_tanh, nullptr,
               {std::begin(tanh_sets), std::end(tanh_sets)}, 2.0, 3.0});
  const operand_set cbrt_sets[] = {
      {"all binades, both signs", [](rng& g) { return one(any_finite(g, true)); }},
  };
  v.push_back({"cbrt", 1, [](L x, L) { return r16::__Qcbrt_ld(&x); },
               [](__float128 x, __float128) { return cbrtq(x); }, mpfr_cbrt, nullptr,
               {std::begin(cbrt_sets), std::end(cbrt_sets)}, 1.0, 1.5});
  const operand_set hypot_sets[] = {
      {"all binades", [](rng& g) { return operand{any_finite(g, true), any_finite(g, true)}; }},
      {"exponent gaps below 120",
       [](rng& g) {
         const int e = -16250 + static_cast<int>(g() % 32500);
         const int gap = static_cast<int>(g() % 120);
         return operand{with_exponent(g, e, g() & 1), with_exponent(g, e - gap, g() & 1)};
       }},
  };
  v.push_back({"hypot", 2,
               [](L x, L y) {
                 const varn::real16::ldcomplex z{x, y};
                 return r16::__Wabs_ld(&z);
               },
               [](__float128 x, __float128 y) { return hypotq(x, y); }, nullptr, mpfr_hypot,
               {std::begin(hypot_sets), std::end(hypot_sets)}, 1.0, 1.5});
  for (auto& f : v) {
    f.bound_nearest = f.goal_nearest;
    f.bound_directed = f.goal_directed;
  }
  // Measured worst of the algorithms that miss their goals: the decimal
  // logarithm's rounded 1/ln 10 near 1, the 2^-124.5 logarithm of powl near
  // 1 under a large y, sinh and tanh near zero and in [-60, 60].
  const struct {
    const char* name;
    double nearest, directed;
  } bounds[] = {{"log10", 1.7, 1.7}, {"pow", 4.0, 9.0}, {"sinh", 1.8, 3.1}, {"tanh", 2.2, 3.0}};
  for (const auto& b : bounds)
    for (auto& f : v)
      if (f.name == b.name) {
        f.bound_nearest = b.nearest;
        f.bound_directed = b.directed;
      }
  return v;
}

}  // namespace

long_double to_ld(u128 v) {
  return long_double(static_cast<u32>(v >> 96), static_cast<u32>(v >> 64), static_cast<u32>(v >> 32),
                     static_cast<u32>(v));
}

u128 from_ld(const long_double& x) {
  return static_cast<u128>(x.w[0]) << 96 | static_cast<u128>(x.w[1]) << 64 | static_cast<u128>(x.w[2]) << 32 | x.w[3];
}

__float128 to_f128(u128 bits) {
  __float128 f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

u128 from_f128(__float128 x) {
  u128 v;
  std::memcpy(&v, &x, sizeof v);
  return v;
}

std::string hex(u128 v) {
  char b[40];
  snprintf(b, sizeof b, "%08" PRIX32 "_%08" PRIX32 "_%08" PRIX32 "_%08" PRIX32, static_cast<u32>(v >> 96),
           static_cast<u32>(v >> 64), static_cast<u32>(v >> 32), static_cast<u32>(v));
  return b;
}

void to_mpfr(mpfr_ptr r, u128 bits) {
  const bool negative = (bits & kSign) != 0;
  const int e = static_cast<int>((bits >> 112) & 0x7fff);
  const u128 fraction = bits & kFraction;
  if (e == 0x7fff) {
    if (fraction)
      mpfr_set_nan(r);
    else
      mpfr_set_inf(r, negative ? -1 : 1);
    return;
  }
  if (e == 0 && fraction == 0) {
    mpfr_set_zero(r, negative ? -1 : 1);
    return;
  }
  mpz_t m;
  mpz_init(m);
  set_mpz(m, e ? fraction | static_cast<u128>(1) << 112 : fraction);
  mpfr_set_z_2exp(r, m, (e ? e : 1) - 16383 - 112, MPFR_RNDN);
  mpz_clear(m);
  if (negative) mpfr_neg(r, r, MPFR_RNDN);
}

u128 from_mpfr(mpfr_srcptr x, mpfr_rnd_t rnd, int ternary) {
  if (mpfr_nan_p(x)) return kQuietNan;
  const u128 sign = mpfr_signbit(x) ? kSign : 0;
  if (mpfr_inf_p(x)) return sign | kInfinity;
  if (mpfr_zero_p(x)) return sign;
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_t r;
  mpfr_init2(r, 113);
  int t = mpfr_set(r, x, rnd);
  if (t == 0) t = ternary;
  // binary128: 2^-16494 is 0.1 * 2^-16493, the largest finite below 2^16384
  mpfr_set_emin(-16493);
  mpfr_set_emax(16384);
  t = mpfr_check_range(r, t, rnd);
  mpfr_subnormalize(r, t, rnd);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  u128 out;
  if (mpfr_inf_p(r)) {
    out = sign | kInfinity;
  } else if (mpfr_zero_p(r)) {
    out = sign;
  } else {
    mpz_t m;
    mpz_init(m);
    const mpfr_exp_t e = mpfr_get_z_2exp(m, r);  // |r| = m 2^e
    mpz_abs(m, m);
    const long bits = static_cast<long>(mpz_sizeinbase(m, 2));
    const long top = bits - 1 + e;
    u128 mag;
    if (top >= -16382) {
      const u128 sig = get_mpz(m) << (112 - (bits - 1));
      mag = static_cast<u128>(top + 16383) << 112 | (sig & kFraction);
    } else {
      // the value is a multiple of 2^-16494; m may carry trailing zeros
      const long shift = e + 16494;
      mag = shift >= 0 ? get_mpz(m) << shift : get_mpz(m) >> -shift;
    }
    mpz_clear(m);
    out = sign | mag;
  }
  mpfr_clear(r);
  return out;
}

const int kDirections[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
const char* const kDirectionNames[4] = {"nearest", "down", "up", "to zero"};

namespace {

mpfr_rnd_t mpfr_direction(int direction) {
  switch (direction) {
    case FE_DOWNWARD:
      return MPFR_RNDD;
    case FE_UPWARD:
      return MPFR_RNDU;
    case FE_TOWARDZERO:
      return MPFR_RNDZ;
    default:
      return MPFR_RNDN;
  }
}

}  // namespace

const std::vector<function_case>& functions() {
  static const std::vector<function_case> v = build();
  return v;
}

const function_case* find_function(const std::string& name) {
  for (const auto& f : functions())
    if (f.name == name) return &f;
  return nullptr;
}

std::vector<operand> draw_operands(const operand_set& set, size_t count, unsigned long seed) {
  rng g(seed);
  std::vector<operand> ops(count);
  for (auto& op : ops) op = set.draw(g);
  return ops;
}

void error_stats::add(double ulps, bool correct, const operand& op) {
  if (count == 0 || ulps > max_ulps) {
    max_ulps = ulps;
    worst = op;
  }
  sum_ulps += ulps;
  ++count;
  correctly_rounded += correct;
}

void error_stats::merge(const error_stats& o) {
  if (o.count && (o.max_ulps > max_ulps || count == 0)) {
    max_ulps = o.max_ulps;
    worst = o.worst;
  }
  sum_ulps += o.sum_ulps;
  count += o.count;
  correctly_rounded += o.correctly_rounded;
}

reference::reference() {
  mpfr_inits2(113, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(exact_, 240);
  mpfr_init2(diff_, 400);
}

reference::~reference() { mpfr_clears(x_, y_, exact_, r_, diff_, static_cast<mpfr_ptr>(nullptr)); }

void reference::evaluate(const function_case& f, const operand& op, mpfr_rnd_t rnd) {
  to_mpfr(x_, op.x);
  if (f.arity == 2) to_mpfr(y_, op.y);
  mpfr_clear_flags();
  const int t = f.arity == 1 ? f.mpfr1(exact_, x_, MPFR_RNDN) : f.mpfr2(exact_, x_, y_, MPFR_RNDN);
  nan_ = mpfr_nan_p(exact_);
  if (mpfr_overflow_p()) {
    // beyond even MPFR's range: any value past binary128's rounds the same
    mpfr_set_si_2exp(exact_, mpfr_signbit(exact_) ? -1 : 1, 1 << 20, MPFR_RNDN);
    rounded_ = from_mpfr(exact_, rnd, t);
    return;
  }
  if (t != 0 && mpfr_regular_p(exact_) && mpfr_min_prec(exact_) <= 114) {
    // The 240-bit value lies on a binary128 value or a midpoint between
    // two: let MPFR round the function itself.
    const int t2 = f.arity == 1 ? f.mpfr1(r_, x_, rnd) : f.mpfr2(r_, x_, y_, rnd);
    rounded_ = from_mpfr(r_, rnd, t2);
  } else {
    rounded_ = from_mpfr(exact_, rnd, t);
  }
}

one_error reference::judge(u128 result) const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (nan_) return {is_nan_bits(result) ? 0.0 : inf, is_nan_bits(result)};
  if (is_nan_bits(result)) return {inf, false};
  const bool correct = result == rounded_;
  const bool result_infinite = (result & ~kSign) == kInfinity;
  if (mpfr_inf_p(exact_)) return {correct ? 0.0 : inf, correct};
  long ulp_exponent = -16494;
  if (!mpfr_zero_p(exact_)) {
    const long e = static_cast<long>(mpfr_get_exp(exact_)) - 1;  // floor(log2 |exact|)
    if (e >= 16384) return {correct ? 0.0 : inf, correct};
    ulp_exponent = (e < -16382 ? -16382 : e) - 112;
  }
  if (result_infinite) return {correct ? 0.0 : inf, correct};
  mpfr_t r, d;
  mpfr_init2(r, 113);
  mpfr_init2(d, 400);
  to_mpfr(r, result);
  mpfr_sub(d, r, exact_, MPFR_RNDN);
  mpfr_mul_2si(d, d, -ulp_exponent, MPFR_RNDN);
  const double ulps = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clears(r, d, static_cast<mpfr_ptr>(nullptr));
  return {ulps, correct};
}

set_result measure(const function_case& f, const std::vector<operand>& ops, int direction) {
  std::vector<u128> ours(ops.size()), peer(ops.size());
  const int saved = fegetround();
  fesetround(direction);
  for (size_t i = 0; i < ops.size(); ++i) {
    const long_double x = to_ld(ops[i].x), y = to_ld(ops[i].y);
    ours[i] = from_ld(f.varn(x, y));
    peer[i] = from_f128(f.quadmath(to_f128(ops[i].x), to_f128(ops[i].y)));
  }
  fesetround(saved);
  set_result out;
  reference ref;
  const mpfr_rnd_t rnd = mpfr_direction(direction);
  for (size_t i = 0; i < ops.size(); ++i) {
    ref.evaluate(f, ops[i], rnd);
    const one_error a = ref.judge(ours[i]);
    const one_error b = ref.judge(peer[i]);
    out.varn.add(a.ulps, a.correct, ops[i]);
    out.quadmath.add(b.ulps, b.correct, ops[i]);
  }
  return out;
}

}  // namespace quad_harness
