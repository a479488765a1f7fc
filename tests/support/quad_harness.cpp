/*
 * Measures the rounding errors of binary128 functions, real and complex, against MPFR, with
 * libquadmath put through the same judgement as a peer. Values travel as 128-bit patterns and
 * become long_double, __float128 or mpfr_t only where a call needs them. Operands come from seeded
 * generators, both implementations run under the chosen rounding direction, and only after that
 * direction is restored does a reference object evaluate each operand and judge both results into
 * statistics. The function tables are built on first use and then shared. Separate checks take the
 * reduction by pi/2 and the head-and-tail kernels of the complex logarithm and atan2 directly.
 */
#include "quad_harness.h"

#include <xmmintrin.h>

#include <gmp.h>
#include <quadmath.h>

#include <algorithm>
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "complex_functions.h"
#include "rederor.h"
#include "trig.h"

namespace quad_harness {

namespace r16 = varn::real16;

namespace {

// A binary128 pattern has the sign in bit 127, 15 exponent bits biased by 16383 in bits 112 to
// 126, and 112 fraction bits below an implicit leading one. An exponent field of 0x7fff means
// infinity with a zero fraction and NaN with any other.
constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 kFraction = (static_cast<u128>(1) << 112) - 1;
constexpr u128 kInfinity = static_cast<u128>(0x7fff) << 112;
// The shift binds tighter than the or, so this is infinity with bit 111 set, the top fraction bit,
// which marks a quiet NaN.
constexpr u128 kQuietNan = kInfinity | static_cast<u128>(1) << 111;

// With the sign removed, patterns sort by magnitude and infinity comes directly below the first
// NaN, so one integer comparison is enough.
bool is_nan_bits(u128 v) { return (v & ~kSign) > kInfinity; }

struct measured_bound {
  const char* name;
  double nearest, directed;
};

// The reduced test's bounds of the functions named.
template <class Case>
void set_bounds(std::vector<Case>& cases, std::initializer_list<measured_bound> bounds) {
  // A name that matches no case is passed over without notice, so the spelling here must be
  // exactly the one in the table.
  for (const auto& b : bounds)
    for (auto& f : cases)
      if (f.name == b.name) {
        f.bound_nearest = b.nearest;
        f.bound_directed = b.directed;
      }
}

// The words go in least significant first (order -1), each in native byte order, so w[0] must be
// the low half.
void set_mpz(mpz_ptr z, u128 v) {
  const u64 w[2] = {static_cast<u64>(v), static_cast<u64>(v >> 64)};
  mpz_import(z, 2, -1, sizeof(u64), 0, 0, w);
}

// mpz_export writes only the words the value needs and none for zero, so the array starts at zero
// to supply the high half. It ignores the sign, and z must lie below 2^128 in magnitude or the
// export would run past w.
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
  // e must lie in -16382..16383: the biased field then stays in 1..0x7ffe, clear of subnormals,
  // infinity and the sign bit. For e = 0 the field is 0x3fff and the value lies in [1, 2).
  return (negative ? kSign : 0) | static_cast<u128>(e + 16383) << 112 | fraction;
}

// Exponents uniform over [lo, hi], fraction random: uniform over binades.
u128 binades(rng& g, int lo, int hi, bool both_signs) {
  // Both ends can be drawn, and the value may come close to 2^(hi + 1). That is why a set
  // described as 2^-30..2^30 passes lo = -30 and hi = 29: 60 exponents, the largest value just
  // below 2^30.
  const int e = lo + static_cast<int>(g() % static_cast<u64>(hi - lo + 1));
  return with_exponent(g, e, both_signs && (g() & 1));
}

// Every finite value's binade alike, subnormals as one more.
u128 any_finite(rng& g, bool both_signs) {
  // The remainder runs from 0 to 0x7ffe, so infinity and NaN cannot come out. Field 0 gives the
  // subnormals, and zero if the fraction is zero too.
  const u64 biased = g() % 0x7fff;
  const u128 fraction = (static_cast<u128>(g()) << 64 | g()) & kFraction;
  return (both_signs && (g() & 1) ? kSign : 0) | static_cast<u128>(biased) << 112 | fraction;
}

// Uniform in [a, b] at full precision.
u128 uniform(rng& g, __float128 a, __float128 b) {
  const u128 bits = (static_cast<u128>(g()) << 64 | g()) >> 15;  // 113 random bits
  // The division is exact, as 113 bits fill the significand and the divisor is a power of two, so
  // u lies in [0, 1). The sum below does round and can reach b: with a = 1, b = 2 and u = 1 -
  // 2^-113 it is a tie that goes to 2.
  const __float128 u = static_cast<__float128>(bits) / 0x1p113Q;
  return from_f128(a + (b - a) * u);
}

// 1 + 2^-k u or 1 - 2^-k u, k from 1 to 112.
u128 near_one(rng& g) {
  // Drawing the exponent k instead of the distance makes every closeness to 1 equally frequent. At
  // k = 112 the distance is below 2^-112, one unit in the last place of 1, so the result may be 1
  // itself.
  const int k = 1 + static_cast<int>(g() % 112);
  const __float128 u = to_f128(uniform(g, 0, 1));
  const __float128 d = scalbnq(u, -k);
  return from_f128((g() & 1) ? 1 + d : 1 - d);
}

// The value passes through double, so its magnitude must lie within double's range, and an x
// closer to 1 than about 2^-53 gives 0. pow_within() replaces the result for operands near 1.
double log2_of(u128 x) { return std::log2(std::fabs(static_cast<double>(to_f128(x)))); }

operand one(u128 x) { return {x, 0}; }

// pow operands: y with |y log2 x| <= bound (natural logarithm when `natural`).
operand pow_within(rng& g, u128 x, double bound, bool natural, bool integral) {
  double l = log2_of(x);
  // The subtraction is made in binary128, where it is exact for x near 1, and only the difference
  // is narrowed. For x = 1 + 2^-80 the double would be 1 and its logarithm 0, while log1p(2^-80)
  // keeps the 2^-80 that sets the size of y.
  if (natural) l = std::log1p(static_cast<double>(to_f128(x) - 1));
  // The allowed |y| is the bound divided by the logarithm: x = 4 with bound 16000 gives 16000 / 2
  // = 8000. A zero logarithm would divide by zero, so it takes the cap of 1e30, which also limits
  // tiny logarithms.
  double limit = std::fabs(l) > 0 ? bound / std::fabs(l) : 1e30;
  if (limit > 1e30) limit = 1e30;
  // An integer y keeps the power of a negative x real. The limit of 2^62 applies before the draw,
  // and truncation goes towards zero, so |y| never grows past the limit.
  if (integral) {
    if (limit > 0x1p62) limit = 0x1p62;
    const double y = std::trunc(static_cast<double>(to_f128(uniform(g, -limit, limit))));
    return {x, from_f128(static_cast<__float128>(y))};
  }
  return {x, uniform(g, -limit, limit)};
}

// x = k pi/2 + j ulps, k below 2^20, |j| <= 1000, either sign.
u128 near_half_pi_multiple(rng& g) {
  const __float128 k = static_cast<__float128>(1 + g() % ((1u << 20) - 1));
  const u128 base = from_f128(k * M_PI_2q);
  const long j = static_cast<long>(g() % 2001) - 1000;
  // Adding an integer to the pattern of a positive finite value steps through its neighbours,
  // across a change of exponent as well. A negative j becomes 2^128 + j and wraps round to a
  // subtraction. The sign is set last, so that the steps are taken on the magnitude.
  return (base + static_cast<u128>(j)) | ((g() & 1) ? kSign : 0);
}

// The same for multiples of 90 degrees; without the poles of the tangent
// (odd multiples themselves), whose infinity takes its sign from the zero
// cosine's, not from a limit.
u128 near_right_angle_multiple(rng& g, bool poles) {
  const u64 k = 1 + g() % ((1u << 20) - 1);
  const u128 base = from_f128(static_cast<__float128>(k) * 90);
  long j = static_cast<long>(g() % 2001) - 1000;
  // 90 k is exact in binary128, so j = 0 hits the multiple itself, and for odd k that is a pole of
  // the tangent. It moves one step up: 90 becomes 90 + 2^-106. Even k keeps j = 0.
  if (j == 0 && (k & 1) && !poles) j = 1;
  return (base + static_cast<u128>(j)) | ((g() & 1) ? kSign : 0);
}

// +-(1 - 2^-k u), k from 1 to 112.
u128 below_one(rng& g) {
  // d lies in [0, 1/2), so the magnitude stays above 1/2 and never exceeds 1, which keeps asin and
  // acos inside their domain. For large k the subtraction can round to 1 itself.
  const int k = 1 + static_cast<int>(g() % 112);
  const __float128 d = scalbnq(to_f128(uniform(g, 0, 1)), -k);
  return from_f128(1 - d) | ((g() & 1) ? kSign : 0);
}

// MPFR's functions ending in u take the number of units in a full turn, here 360. These wrappers
// fix that argument so that the degree forms have the same signature as mpfr_sin and its kind and
// fit the same table slot.
int sind_ref(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_sinu(r, x, 360, rnd); }
int cosd_ref(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_cosu(r, x, 360, rnd); }
int tand_ref(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_tanu(r, x, 360, rnd); }
int atand_ref(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_atanu(r, x, 360, rnd); }
int asind_ref(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_asinu(r, x, 360, rnd); }
int acosd_ref(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_acosu(r, x, 360, rnd); }
int atan2d_ref(mpfr_ptr r, mpfr_srcptr y, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_atan2u(r, y, x, 360, rnd); }

// libquadmath has no degree forms: its radian functions with the
// conversion done in binary128.
constexpr __float128 kDegree = M_PIq / 180;
// fmodq is exact, so even a huge x loses nothing before the conversion; the constant and the
// product are what round. The remainder keeps the sign of x and stays below 360 in magnitude.
__float128 reduce_degrees(__float128 x) { return fmodq(x, 360) * kDegree; }

// Each entry joins the function under test, its libquadmath peer and an MPFR function. One
// signature serves both arities: a function of one argument ignores the second and leaves the
// two-argument MPFR slot null, and reference::evaluate() picks the slot by arity.
void add_trigonometric(std::vector<function_case>& v) {
  using L = const long_double&;
  const operand_set radian_sets[] = {
      {"[-pi/4, pi/4]", [](rng& g) { return one(uniform(g, -M_PI_4q, M_PI_4q)); }},
      {"|x| in 2^-30..2^30", [](rng& g) { return one(binades(g, -30, 29, true)); }},
      {"|x| in 2^30..2^16384", [](rng& g) { return one(binades(g, 30, 16383, true)); }},
      {"k pi/2 +- 1000 ulps, k < 2^20", [](rng& g) { return one(near_half_pi_multiple(g)); }},
  };
  const std::vector<operand_set> radians(std::begin(radian_sets), std::end(radian_sets));
  v.push_back({"sin", 1, [](L x, L) { return r16::__Qsin_ld(&x); }, [](__float128 x, __float128) { return sinq(x); },
               mpfr_sin, nullptr, radians, 1.0, 2.0});
  v.push_back({"cos", 1, [](L x, L) { return r16::__Qcos_ld(&x); }, [](__float128 x, __float128) { return cosq(x); },
               mpfr_cos, nullptr, radians, 1.0, 2.0});
  v.push_back({"tan", 1, [](L x, L) { return r16::__Qtan_ld(&x); }, [](__float128 x, __float128) { return tanq(x); },
               mpfr_tan, nullptr, radians, 1.5, 3.0});
  const operand_set atan_sets[] = {
      {"|x| in 2^-120..2^120", [](rng& g) { return one(binades(g, -120, 119, true)); }},
      {"[-8, 8]", [](rng& g) { return one(uniform(g, -8, 8)); }},
  };
  v.push_back({"atan", 1, [](L x, L) { return r16::__Qatan_ld(&x); },
               [](__float128 x, __float128) { return atanq(x); }, mpfr_atan, nullptr,
               {std::begin(atan_sets), std::end(atan_sets)}, 1.0, 2.0});
  // y first, then x.
  const operand_set atan2_sets[] = {
      {"pairs in 2^-100..2^100",
       [](rng& g) { return operand{binades(g, -100, 99, true), binades(g, -100, 99, true)}; }},
      {"pairs in 2^-3..2^3", [](rng& g) { return operand{binades(g, -3, 2, true), binades(g, -3, 2, true)}; }},
  };
  // The operand's x field carries y and its y field carries x. The order holds through both
  // lambdas and mpfr_atan2, whose first argument is also y, so evaluate() needs no special case.
  v.push_back({"atan2", 2, [](L y, L x) { return r16::__Qatan2_ld(&y, &x); },
               [](__float128 y, __float128 x) { return atan2q(y, x); }, nullptr, mpfr_atan2,
               {std::begin(atan2_sets), std::end(atan2_sets)}, 1.5, 3.0});
  const operand_set asin_sets[] = {
      {"[-1, 1]", [](rng& g) { return one(uniform(g, -1, 1)); }},
      {"+-(1 - 2^-k u)", [](rng& g) { return one(below_one(g)); }},
      {"|x| in 2^-120..0.5", [](rng& g) { return one(binades(g, -120, -2, true)); }},
  };
  const std::vector<operand_set> arcs(std::begin(asin_sets), std::end(asin_sets));
  v.push_back({"asin", 1, [](L x, L) { return r16::__Qasin_ld(&x); },
               [](__float128 x, __float128) { return asinq(x); }, mpfr_asin, nullptr, arcs, 1.5, 2.5});
  v.push_back({"acos", 1, [](L x, L) { return r16::__Qacos_ld(&x); },
               [](__float128 x, __float128) { return acosq(x); }, mpfr_acos, nullptr, arcs, 1.5, 2.5});

  const operand_set degree_sets[] = {
      {"[-45, 45]", [](rng& g) { return one(uniform(g, -45, 45)); }},
      {"|x| in 2^-30..2^30", [](rng& g) { return one(binades(g, -30, 29, true)); }},
      {"|x| in 2^30..2^16384", [](rng& g) { return one(binades(g, 30, 16383, true)); }},
      {"k 90 +- 1000 ulps, k < 2^20", [](rng& g) { return one(near_right_angle_multiple(g, true)); }},
  };
  const std::vector<operand_set> degrees(std::begin(degree_sets), std::end(degree_sets));
  std::vector<operand_set> tangent_degrees = degrees;
  // This replaces the last set of the copied list, so the multiples of 90 must stay last in
  // degree_sets. sind and cosd keep the version that includes the exact odd multiples.
  tangent_degrees.back() = {"k 90 +- 1000 ulps, k < 2^20, no pole",
                            [](rng& g) { return one(near_right_angle_multiple(g, false)); }};
  v.push_back({"sind", 1, [](L x, L) { return r16::__Qsind_ld(&x); },
               [](__float128 x, __float128) { return sinq(reduce_degrees(x)); }, sind_ref, nullptr, degrees, 2.0,
               3.0});
  v.push_back({"cosd", 1, [](L x, L) { return r16::__Qcosd_ld(&x); },
               [](__float128 x, __float128) { return cosq(reduce_degrees(x)); }, cosd_ref, nullptr, degrees, 2.0,
               3.0});
  v.push_back({"tand", 1, [](L x, L) { return r16::__Qtand_ld(&x); },
               [](__float128 x, __float128) { return tanq(reduce_degrees(x)); }, tand_ref, nullptr, tangent_degrees,
               2.0, 3.0});
  v.push_back({"atand", 1, [](L x, L) { return r16::__Qatand_ld(&x); },
               [](__float128 x, __float128) { return atanq(x) / kDegree; }, atand_ref, nullptr,
               {std::begin(atan_sets), std::end(atan_sets)}, 2.0, 3.0});
  v.push_back({"atan2d", 2, [](L y, L x) { return r16::__Qatn2d_ld(&y, &x); },
               [](__float128 y, __float128 x) { return atan2q(y, x) / kDegree; }, nullptr, atan2d_ref,
               {std::begin(atan2_sets), std::end(atan2_sets)}, 2.0, 3.0});
  v.push_back({"asind", 1, [](L x, L) { return r16::__Qasind_ld(&x); },
               [](__float128 x, __float128) { return asinq(x) / kDegree; }, asind_ref, nullptr, arcs, 2.0, 3.0});
  v.push_back({"acosd", 1, [](L x, L) { return r16::__Qacosd_ld(&x); },
               [](__float128 x, __float128) { return acosq(x) / kDegree; }, acosd_ref, nullptr, arcs, 2.0, 3.0});
}

std::vector<function_case> build() {
  using L = const long_double&;
  std::vector<function_case> v;
  // The ends follow the format's range. e^11355 is about 2^16381.8 and e^-11355 about 2^-16381.8,
  // both still normal. From there down to -11433.5, about 2^-16495, the results are subnormal or
  // underflow.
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
  // The sets cover results near zero, where e^x - 1 cancels, and both far ends. At -80, e^x is
  // about 2^-115, below the last bit of -1; at 11356 the result is about 2^16383.2, still finite.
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
  // The bounds on y log x keep the powers in range: 16000 in base 2 gives at most 2^16000, and
  // 11356 in natural logarithms about 2^16383.2. Only the set with integer y draws negative x.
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
         // e runs from -16250 to 16249 and the gap from 0 to 119, so the smaller exponent is at
         // least -16369 and with_exponent() still makes a normal number. Operands drawn over all
         // binades are mostly too far apart for the smaller one to affect the result; these are
         // close enough for both to count.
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
  add_trigonometric(v);
  // The goals serve as bounds until a measured value replaces them. This loop must follow
  // add_trigonometric(), or its cases would get no bounds, and must precede set_bounds(), whose
  // values it would overwrite.
  for (auto& f : v) {
    f.bound_nearest = f.goal_nearest;
    f.bound_directed = f.goal_directed;
  }
  // Measured worst of the algorithms that miss their goals: the decimal
  // logarithm's rounded 1/ln 10 near 1, the 2^-124.5 logarithm of powl near
  // 1 under a large y, sinh and tanh near zero and in [-60, 60]; tan's
  // -1/tan in the odd quadrants, a quotient of two rounded terms; asin and
  // acos, whose square root, quotient and arctangent each round; the degree
  // forms of these, one rounded product by 180/pi more.
  set_bounds(v, {{"log10", 1.7, 1.7},  {"pow", 4.0, 9.0},    {"sinh", 1.8, 3.1},  {"tanh", 2.2, 3.0},
                 {"tan", 2.4, 3.9},    {"asin", 1.95, 4.0},  {"acos", 1.8, 3.7},  {"tand", 2.0, 3.5},
                 {"atand", 2.0, 3.3},  {"atan2d", 2.7, 4.9}, {"asind", 3.2, 6.2}, {"acosd", 3.1, 5.6}});
  return v;
}

}  // namespace

// Word 0 of a long_double is the most significant; from_ld() reads the words back in the same
// order, so the two are inverses for every pattern, NaN payloads included.
long_double to_ld(u128 v) {
  return long_double(static_cast<u32>(v >> 96), static_cast<u32>(v >> 64), static_cast<u32>(v >> 32),
                     static_cast<u32>(v));
}

u128 from_ld(const long_double& x) {
  return static_cast<u128>(x.w[0]) << 96 | static_cast<u128>(x.w[1]) << 64 | static_cast<u128>(x.w[2]) << 32 | x.w[3];
}

// Copying the bytes involves no arithmetic, so the rounding direction, exception flags and NaN
// payloads play no part. measure() can therefore convert operands and results while a directed
// mode is set.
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
  // Four groups of eight digits, three underscores and the terminator take 36 of the 40 bytes.
  snprintf(b, sizeof b, "%08" PRIX32 "_%08" PRIX32 "_%08" PRIX32 "_%08" PRIX32, static_cast<u32>(v >> 96),
           static_cast<u32>(v >> 64), static_cast<u32>(v >> 32), static_cast<u32>(v));
  return b;
}

// The conversion is exact when r has at least 113 bits of precision, as every caller here
// provides. A smaller r would round the operand without any sign of it.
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
  // A normal number gets its implicit bit back, while a subnormal has none and uses the exponent
  // of field 1. So 1.0 (field 16383, fraction 0) becomes 2^112 * 2^-112, and the smallest
  // subnormal 1 * 2^(1 - 16383 - 112) = 2^-16494.
  set_mpz(m, e ? fraction | static_cast<u128>(1) << 112 : fraction);
  mpfr_set_z_2exp(r, m, (e ? e : 1) - 16383 - 112, MPFR_RNDN);
  mpz_clear(m);
  if (negative) mpfr_neg(r, r, MPFR_RNDN);
}

// Rounds x, of any precision, to a binary128 pattern as if the true value were rounded once.
// ternary has MPFR's meaning for the step that made x: its sign is that of x minus the true value,
// and 0 means exact.
u128 from_mpfr(mpfr_srcptr x, mpfr_rnd_t rnd, int ternary) {
  if (mpfr_nan_p(x)) return kQuietNan;
  const u128 sign = mpfr_signbit(x) ? kSign : 0;
  if (mpfr_inf_p(x)) return sign | kInfinity;
  if (mpfr_zero_p(x)) return sign;
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_t r;
  mpfr_init2(r, 113);
  int t = mpfr_set(r, x, rnd);
  // If x fits 113 bits, this step was exact and the only error is the earlier one, so its sign is
  // passed on. Otherwise the sign of the new rounding holds. mpfr_subnormalize() needs it to avoid
  // rounding twice.
  if (t == 0) t = ternary;
  // binary128: 2^-16494 is 0.1 * 2^-16493, the largest finite below 2^16384
  mpfr_set_emin(-16493);
  mpfr_set_emax(16384);
  // With the exponent limits set to binary128's, this turns an overflow into infinity or the
  // largest finite value, as rnd demands. mpfr_subnormalize() then cuts the bits below 2^-16494.
  // Both read the current limits, so those must be set first.
  t = mpfr_check_range(r, t, rnd);
  mpfr_subnormalize(r, t, rnd);
  // The exponent limits are MPFR state shared by later calls, not part of r. Left narrow, they
  // would make the next reference computation overflow or underflow at binary128's range.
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
      // The leading bit moves to position 112, where the mask removes it as the implicit one. m
      // has at most 113 bits, so the shift is never negative.
      const u128 sig = get_mpz(m) << (112 - (bits - 1));
      mag = static_cast<u128>(top + 16383) << 112 | (sig & kFraction);
    } else {
      // the value is a multiple of 2^-16494; m may carry trailing zeros
      const long shift = e + 16494;
      // The magnitude is counted in units of 2^-16494. If r is 2^-16494 at 113 bits, m may be
      // 2^112 with e = -16606: the shift is -112 and the result 1. A right shift drops only zeros,
      // because mpfr_subnormalize() has already rounded.
      mag = shift >= 0 ? get_mpz(m) << shift : get_mpz(m) >> -shift;
    }
    mpz_clear(m);
    out = sign | mag;
  }
  mpfr_clear(r);
  return out;
}

// The two arrays run in parallel: a name describes the direction at the same index.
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

// A local static is built on the first call, once even with several threads, and then stays in
// place, so pointers from find_function() remain valid until the program ends.
const std::vector<function_case>& functions() {
  static const std::vector<function_case> v = build();
  return v;
}

namespace {

// Returns a pointer into the caller's vector, or null if no case has the name; the vector must
// outlive the pointer.
template <class Case>
const Case* find_by_name(const std::vector<Case>& cases, const std::string& name) {
  for (const auto& f : cases)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

const function_case* find_function(const std::string& name) { return find_by_name(functions(), name); }

// The generator starts afresh from the seed on every call, so the same set, count and seed give
// the same operands and a reported worst case can be drawn again.
std::vector<operand> draw_operands(const operand_set& set, size_t count, unsigned long seed) {
  rng g(seed);
  std::vector<operand> ops(count);
  for (auto& op : ops) op = set.draw(g);
  return ops;
}

void error_stats::add(double ulps, bool correct, const operand& op) {
  // The first operand is always taken, even with an error of 0, so worst is meaningful as soon as
  // count is not zero. The test must therefore come before count is raised. An infinite error
  // stays in max_ulps and in the sum.
  if (count == 0 || ulps > max_ulps) {
    max_ulps = ulps;
    worst = op;
  }
  sum_ulps += ulps;
  ++count;
  correctly_rounded += correct;
}

void error_stats::merge(const error_stats& o) {
  // An empty o must not replace worst, and an empty target must take over o's even when both
  // maxima are 0. Both tests need the counts from before the addition below.
  if (o.count && (o.max_ulps > max_ulps || count == 0)) {
    max_ulps = o.max_ulps;
    worst = o.worst;
  }
  sum_ulps += o.sum_ulps;
  count += o.count;
  correctly_rounded += o.correctly_rounded;
}

reference::reference() {
  // 113 bits hold any binary128 operand exactly. exact_ has 240, more than twice that, so rounding
  // it to 113 bits seldom depends on its own error; evaluate() handles the cases where it would.
  mpfr_inits2(113, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(exact_, 240);
  mpfr_init2(diff_, 400);
}

reference::~reference() { mpfr_clears(x_, y_, exact_, r_, diff_, static_cast<mpfr_ptr>(nullptr)); }

// Leaves the state that judge() reads: exact_, rounded_ and nan_. It must run before judge(), and
// one evaluation then serves any number of results for the same operand and direction.
void reference::evaluate(const function_case& f, const operand& op, mpfr_rnd_t rnd) {
  to_mpfr(x_, op.x);
  if (f.arity == 2) to_mpfr(y_, op.y);
  // MPFR's flags are sticky, so without this an overflow from an earlier operand would be taken
  // for one of this call.
  mpfr_clear_flags();
  const int t = f.arity == 1 ? f.mpfr1(exact_, x_, MPFR_RNDN) : f.mpfr2(exact_, x_, y_, MPFR_RNDN);
  nan_ = mpfr_nan_p(exact_);
  if (mpfr_overflow_p()) {
    // beyond even MPFR's range: any value past binary128's rounds the same
    mpfr_set_si_2exp(exact_, mpfr_signbit(exact_) ? -1 : 1, 1 << 20, MPFR_RNDN);
    rounded_ = from_mpfr(exact_, rnd, t);
    return;
  }
  // A nonzero t says that the true value lies slightly to one side of exact_. Take cosh(2^-120) =
  // 1 + 2^-241: at 240 bits it becomes 1, yet rounding upward must give 1 + 2^-112. Calling the
  // function again at 113 bits in direction rnd gets that right.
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
  // The patterns are compared, so the sign of a zero counts: a zero of the wrong sign is not
  // correct, though its error is still 0 ulps.
  const bool correct = result == rounded_;
  const bool result_infinite = (result & ~kSign) == kInfinity;
  if (mpfr_inf_p(exact_)) return {correct ? 0.0 : inf, correct};
  // beyond the finite range
  if (!mpfr_zero_p(exact_) && mpfr_get_exp(exact_) - 1 >= 16384) return {correct ? 0.0 : inf, correct};
  // An exact value just below 2^16384 may rightly round to infinity and then has error 0. Any
  // other infinite result for a value in range has no finite distance and counts as infinitely
  // wrong.
  if (result_infinite) return {correct ? 0.0 : inf, correct};
  return {ulp_error(result, exact_), correct};
}

long ulp_exponent(mpfr_srcptr exact) {
  if (mpfr_zero_p(exact)) return -16494;
  // MPFR scales its significand to [1/2, 1), so its exponent is one above floor(log2). For exact =
  // 1 it reports 1, e is 0 and the ulp is 2^-112. Below 2^-16382 the spacing stays at 2^-16494.
  // The argument must not be NaN or infinite.
  const long e = static_cast<long>(mpfr_get_exp(exact)) - 1;  // floor(log2 |exact|)
  return (e < -16382 ? -16382 : e) - 112;
}

// Both values must be finite; judge() sorts out the others first. The unit is that of the exact
// value's binade, not the result's, and scaling by a power of two adds no error of its own.
double ulp_error(u128 result, mpfr_srcptr exact) {
  const long ulp_exponent = quad_harness::ulp_exponent(exact);
  mpfr_t r, d;
  mpfr_init2(r, 113);
  mpfr_init2(d, 400);
  to_mpfr(r, result);
  mpfr_sub(d, r, exact, MPFR_RNDN);
  mpfr_mul_2si(d, d, -ulp_exponent, MPFR_RNDN);
  const double ulps = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clears(r, d, static_cast<mpfr_ptr>(nullptr));
  return ulps;
}

set_result measure(const function_case& f, const std::vector<operand>& ops, int direction) {
  std::vector<u128> ours(ops.size()), peer(ops.size());
  const int saved = fegetround();
  // Only the two implementations run in the direction under test. It is restored before the
  // judging, because the double sums in error_stats would otherwise round in that direction too.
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

// The 113-bit significand, shifted by 7, fills 120 bits, which are five pieces of 24. For sig =
// 2^112 and e = 0 the first chunk is 2^23, the rest are zero, nx falls to 1 and e0 is -23: 2^23 *
// 2^-23 = 1. Bit 112 must be set: it makes the first chunk nonzero, which ends the loop that drops
// trailing zeros.
reduction_argument cut_into_chunks(u128 sig, int e) {
  reduction_argument a{};
  const u128 s = sig << 7;
  for (int i = 0; i < 5; ++i) a.chunk[i] = static_cast<double>(static_cast<unsigned>(s >> (96 - 24 * i)) & 0xffffff);
  a.nx = 5;
  while (a.chunk[a.nx - 1] == 0) --a.nx;
  a.e0 = e - 23;
  return a;
}

namespace {

// 2/pi and pi/2 to the largest exponent and 1000 bits below the point.
class reduction_reference {
 public:
  // The product with 2/pi can have over 16000 bits in front of the point. Subtracting its integer
  // part cancels them, and the 1000 bits below the point are what the remainder is computed from.
  static constexpr mpfr_prec_t kPrec = 16383 + 1000;
  reduction_reference() {
    mpfr_inits2(kPrec, two_over_pi_, pio2_, x_, q_, static_cast<mpfr_ptr>(nullptr));
    mpfr_inits2(600, r_, y_, d_, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(pio2_, MPFR_RNDN);
    mpfr_div_2ui(pio2_, pio2_, 1, MPFR_RNDN);
    mpfr_ui_div(two_over_pi_, 1, pio2_, MPFR_RNDN);
    mpz_init(n_);
  }
  ~reduction_reference() {
    mpfr_clears(two_over_pi_, pio2_, x_, q_, r_, y_, d_, static_cast<mpfr_ptr>(nullptr));
    mpz_clear(n_);
  }
  reduction_reference(const reduction_reference&) = delete;
  reduction_reference& operator=(const reduction_reference&) = delete;

  reduction_error judge(const reduction_argument& a, const double* y) {
    mpfr_set_ui(x_, 0, MPFR_RNDN);
    for (int i = 0; i < a.nx; ++i) {
      mpfr_set_d(d_, a.chunk[i], MPFR_RNDN);
      mpfr_mul_2si(d_, d_, a.e0 - 24 * i, MPFR_RNDN);
      mpfr_add(x_, x_, d_, MPFR_RNDN);  // exact at kPrec
    }
    mpfr_mul(q_, x_, two_over_pi_, MPFR_RNDN);
    // n is the multiple of pi/2 nearest to x, so the fraction left in q_ is at most 1/2 in
    // magnitude and r_ at most pi/4. The quadrant is n modulo 4.
    mpfr_get_z(n_, q_, MPFR_RNDN);
    const int quadrant = static_cast<int>(mpz_fdiv_ui(n_, 4));
    mpfr_sub_z(q_, q_, n_, MPFR_RNDN);
    mpfr_mul(r_, q_, pio2_, MPFR_RNDN);
    mpfr_set_d(y_, y[0], MPFR_RNDN);
    mpfr_add_d(y_, y_, y[1], MPFR_RNDN);
    mpfr_add_d(y_, y_, y[2], MPFR_RNDN);
    mpfr_sub(d_, y_, r_, MPFR_RNDN);
    mpfr_div(d_, d_, r_, MPFR_RNDN);
    // The error is relative to the exact remainder and counted in units of 2^-133.
    mpfr_mul_2ui(d_, d_, 133, MPFR_RNDN);
    return {quadrant, std::fabs(mpfr_get_d(d_, MPFR_RNDN))};
  }

 private:
  mpfr_t two_over_pi_, pio2_, x_, q_, r_, y_, d_;
  mpz_t n_;
};

struct reduction_outcome {
  double y[3];
  int n;
  unsigned flags;
};

reduction_outcome reduce_in(const reduction_argument& a, unsigned rounding_field) {
  const unsigned saved = _mm_getcsr();
  // MXCSR holds the sticky exception flags in its low six bits (0x3f) and the rounding field in
  // 0x6000. Clearing both means that the flags read afterwards come from this call alone.
  _mm_setcsr((saved & ~0x603fu) | rounding_field);
  reduction_outcome o{};
  o.n = __rem_pio2m(a.chunk, o.y, a.e0, a.nx, 3, r16::_TBL_ipio2l_inf);
  o.flags = _mm_getcsr() & 0x3f;
  // Restores the caller's direction and flags in one step; o.flags must be read before this.
  _mm_setcsr(saved);
  return o;
}

}  // namespace

reduction_error reduction_against_mpfr(const reduction_argument& a, const double* y) {
  // Computing the constants to over 17000 bits is costly, so each thread does it once and keeps
  // its own scratch variables.
  thread_local reduction_reference ref;
  return ref.judge(a, y);
}

void reduction_stats::merge(const reduction_stats& o) {
  count += o.count;
  wrong_quadrant += o.wrong_quadrant;
  direction_differs += o.direction_differs;
  flags_raised += o.flags_raised;
  if (o.max_error > max_error) {
    max_error = o.max_error;
    worst = o.worst;
  }
}

reduction_stats check_reduction(size_t count, unsigned long seed) {
  rng g(seed);
  reduction_stats st;
  for (size_t i = 0; i < count; ++i) {
    const int e = -1 + static_cast<int>(g() % 16385);  // pi/4 < x < 2^16384
    const u128 sig = ((static_cast<u128>(g()) << 64 | g()) & kFraction) | static_cast<u128>(1) << 112;
    const reduction_argument a = cut_into_chunks(sig, e);
    const reduction_outcome o = reduce_in(a, 0x0000);
    bool differs = false, flagged = o.flags != 0;
    // The run to nearest is the model. The fields 0x2000, 0x4000 and 0x6000 are down, up and
    // towards zero, and each must give the same n and the same bytes in y. Comparing bytes makes
    // even the sign of a zero count.
    for (unsigned field : {0x2000u, 0x4000u, 0x6000u}) {
      const reduction_outcome d = reduce_in(a, field);
      differs = differs || d.n != o.n || std::memcmp(d.y, o.y, sizeof o.y) != 0;
      flagged = flagged || d.flags != 0;
    }
    const reduction_error err = reduction_against_mpfr(a, o.y);
    ++st.count;
    // The reference quadrant is n modulo 4, so only the low two bits of the returned n are
    // compared.
    st.wrong_quadrant += err.quadrant != (o.n & 3);
    st.direction_differs += differs;
    st.flags_raised += flagged;
    if (err.error > st.max_error) {
      st.max_error = err.error;
      // Puts the argument back together as a binary128 pattern, so the worst case is recorded as
      // one value and not as chunks.
      st.worst = static_cast<u128>(e + 16383) << 112 | (sig & kFraction);
    }
  }
  return st;
}

// ------------------------------------------------------------ COMPLEX*32

namespace {

constexpr mpfr_prec_t kComplexPrecision = 400;
// Sums of squares and the logarithm's argument keep more, so that
// x^2 + y^2 - 1 near the unit circle loses nothing that matters.
constexpr mpfr_prec_t kWidePrecision = 640;

// Scratch of the formulas, one set per thread.
struct complex_scratch {
  mpfr_t a, b, c, d, e;
  complex_scratch() { mpfr_inits2(kWidePrecision, a, b, c, d, e, static_cast<mpfr_ptr>(nullptr)); }
  ~complex_scratch() { mpfr_clears(a, b, c, d, e, static_cast<mpfr_ptr>(nullptr)); }
};
// These five variables are shared by all formulas on a thread, so a helper overwrites what its
// caller keeps in the ones it uses: a and b in log_of(), a to d in hyperbolic_parts(). A caller
// may hold values only in the others.
complex_scratch& scratch() {
  thread_local complex_scratch s;
  return s;
}

// log sqrt(x^2 + y^2) and atan2(y, x).
void log_of(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y) {
  auto& t = scratch();
  // Squares of 113-bit operands need at most 226 bits. Taking half the logarithm of the sum spares
  // a square root, and MPFR's exponent range leaves room for squares that binary128 could not
  // hold.
  mpfr_sqr(t.a, x, MPFR_RNDN);  // exact
  mpfr_sqr(t.b, y, MPFR_RNDN);
  mpfr_add(t.a, t.a, t.b, MPFR_RNDN);
  mpfr_log(re, t.a, MPFR_RNDN);
  mpfr_div_2ui(re, re, 1, MPFR_RNDN);
  mpfr_atan2(im, y, x, MPFR_RNDN);
}

void ref_cexp(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  auto& t = scratch();
  mpfr_exp(t.a, x, MPFR_RNDN);
  // mpfr_sin_cos() stores the sine first, so t.b is sin y and t.c is cos y. The last two
  // parameters are unused here and give all formulas the signature that ref_cpow() needs.
  mpfr_sin_cos(t.b, t.c, y, MPFR_RNDN);
  mpfr_mul(re, t.a, t.c, MPFR_RNDN);
  mpfr_mul(im, t.a, t.b, MPFR_RNDN);
}

void ref_clog(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  log_of(re, im, x, y);
}

// The principal root, its imaginary part with the sign of y; the part that
// would cancel is |y|/(2t).
void ref_csqrt(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  // For z = 3 + 4i, |z| is 5, t = sqrt((5 + 3) / 2) = 2 and the other part 4 / (2 * 2) = 1, so the
  // root is 2 + i. For -3 + 4i the two parts change places, giving 1 + 2i. Adding |x| instead of x
  // avoids the subtraction.
  auto& t = scratch();
  mpfr_hypot(t.a, x, y, MPFR_RNDN);
  mpfr_abs(t.b, x, MPFR_RNDN);
  mpfr_add(t.a, t.a, t.b, MPFR_RNDN);
  mpfr_div_2ui(t.a, t.a, 1, MPFR_RNDN);
  mpfr_sqrt(t.c, t.a, MPFR_RNDN);  // sqrt((|z| + |x|)/2)
  mpfr_abs(t.d, y, MPFR_RNDN);
  mpfr_div(t.d, t.d, t.c, MPFR_RNDN);
  mpfr_div_2ui(t.d, t.d, 1, MPFR_RNDN);
  if (mpfr_signbit(x)) {
    mpfr_set(re, t.d, MPFR_RNDN);
    mpfr_setsign(im, t.c, mpfr_signbit(y), MPFR_RNDN);
  } else {
    mpfr_set(re, t.c, MPFR_RNDN);
    mpfr_setsign(im, t.d, mpfr_signbit(y), MPFR_RNDN);
  }
}

// cosh(a + ib) (cosh_first) or sinh(a + ib): (cosh a cos b, sinh a sin b)
// or (sinh a cos b, cosh a sin b).
void hyperbolic_parts(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr a, mpfr_srcptr b, bool cosh_first) {
  auto& t = scratch();
  mpfr_sinh_cosh(t.a, t.b, a, MPFR_RNDN);
  mpfr_sin_cos(t.c, t.d, b, MPFR_RNDN);
  mpfr_mul(re, cosh_first ? t.b : t.a, t.d, MPFR_RNDN);
  mpfr_mul(im, cosh_first ? t.a : t.b, t.c, MPFR_RNDN);
}

void ref_ccosh(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  hyperbolic_parts(re, im, x, y, true);
}

void ref_csinh(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  hyperbolic_parts(re, im, x, y, false);
}

// cos z = cosh(iz) = cos x cosh y - i sin x sinh y
void ref_ccos(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  auto& t = scratch();
  // iz is -y + ix, so the real part passed on is -y and the imaginary part x. The value sits in
  // t.e because hyperbolic_parts() overwrites a to d.
  mpfr_neg(t.e, y, MPFR_RNDN);
  hyperbolic_parts(re, im, t.e, x, true);
}

// sin z = -i sinh(iz) = sin x cosh y + i cos x sinh y
void ref_csin(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  auto& t = scratch();
  mpfr_neg(t.e, y, MPFR_RNDN);
  // The outputs are swapped because multiplying by -i turns p + iq into q - ip: the imaginary part
  // of sinh(iz) goes straight to re, its real part to im, and the negation below completes the
  // step.
  hyperbolic_parts(im, re, t.e, x, false);
  mpfr_neg(im, im, MPFR_RNDN);
}

// |z|^(1/3) e^(i arg(z)/3), arg in (-pi, pi]
void ref_ccbrt(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr, mpfr_srcptr) {
  auto& t = scratch();
  mpfr_hypot(t.a, x, y, MPFR_RNDN);
  mpfr_cbrt(t.a, t.a, MPFR_RNDN);
  // The principal root follows from the angle, so a negative real z does not give its real root:
  // -8 with a zero imaginary part of positive sign has angle pi, hence 2 e^(i pi/3), about 1 +
  // 1.73i.
  mpfr_atan2(t.b, y, x, MPFR_RNDN);
  mpfr_div_ui(t.b, t.b, 3, MPFR_RNDN);
  mpfr_sin_cos(t.c, t.d, t.b, MPFR_RNDN);
  mpfr_mul(re, t.a, t.d, MPFR_RNDN);
  mpfr_mul(im, t.a, t.c, MPFR_RNDN);
}

// exp(w log z) on the principal branch.
void ref_cpow(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr u, mpfr_srcptr v) {
  auto& t = scratch();
  // The logarithm goes to c and d because log_of() uses a and b itself. Both are needed for the
  // two sums below and may be overwritten by the sine and cosine only after that.
  log_of(t.c, t.d, x, y);  // L, A
  mpfr_mul(t.a, u, t.c, MPFR_RNDN);
  mpfr_mul(t.b, v, t.d, MPFR_RNDN);
  mpfr_sub(t.a, t.a, t.b, MPFR_RNDN);  // u L - v A
  mpfr_mul(t.b, v, t.c, MPFR_RNDN);
  mpfr_mul(t.e, u, t.d, MPFR_RNDN);
  mpfr_add(t.b, t.b, t.e, MPFR_RNDN);  // v L + u A
  mpfr_exp(t.a, t.a, MPFR_RNDN);
  mpfr_sin_cos(t.c, t.d, t.b, MPFR_RNDN);
  mpfr_mul(re, t.a, t.d, MPFR_RNDN);
  mpfr_mul(im, t.a, t.c, MPFR_RNDN);
}

ldcomplex to_ldc(u128 re, u128 im) { return {to_ld(re), to_ld(im)}; }
__complex128 to_c128(u128 re, u128 im) {
  __complex128 z;
  __real__ z = to_f128(re);
  __imag__ z = to_f128(im);
  return z;
}

// The entries as compiled code calls them.
template <void (*E)(quadcomplex*, const quadcomplex*) noexcept>
ldcomplex via_entry(const ldcomplex& z, const ldcomplex&) {
  // The entry is a template argument, so each instance is a plain function that fits the table
  // slot, and every call goes through the in-memory quadcomplex form on the way in and out.
  quadcomplex in, out;
  varn::real16::store_quadcomplex(&in, z);
  E(&out, &in);
  return varn::real16::load_quadcomplex(&out);
}

ldcomplex via_pow_entry(const ldcomplex& z, const ldcomplex& w) {
  quadcomplex a, b, out;
  varn::real16::store_quadcomplex(&a, z);
  varn::real16::store_quadcomplex(&b, w);
  __Wpow(&out, &a, &b);
  return varn::real16::load_quadcomplex(&out);
}

// |z| = 1 + 2^-k u or 1 - 2^-k u at an angle uniform in (-pi, pi].
operand near_unit_circle(rng& g) {
  const __float128 r = to_f128(near_one(g));
  const __float128 theta = to_f128(uniform(g, -M_PIq, M_PIq));
  __float128 s, c;
  sincosq(theta, &s, &c);
  // The two products round, which moves |z| by about an ulp. The closest distances to the circle
  // are therefore only approximately those near_one() drew.
  return {from_f128(r * c), from_f128(r * s)};
}

// Here hi is exclusive: parts_in(g, -10, 4) draws exponents -10 to 3, so the parts stay below 2^4.
operand parts_in(rng& g, int lo, int hi) { return {binades(g, lo, hi - 1, true), binades(g, lo, hi - 1, true)}; }

// Unlike build(), this copies no goals into the bounds. They come only from the set_bounds() call
// at the end, which names each of the ten cases; a new case needs an entry there too.
std::vector<complex_case> build_complex() {
  std::vector<complex_case> v;
  using C = const ldcomplex&;
  const operand_set small_parts{"parts in 2^-10..2^4", [](rng& g) { return parts_in(g, -10, 4); }};
  const operand_set circle{"|z| = 1 +- 2^-k u", [](rng& g) { return near_unit_circle(g); }};
  const operand_set all_binades{"parts in all binades",
                                [](rng& g) { return operand{any_finite(g, true), any_finite(g, true)}; }};
  // e^11000 is about 2^15870, so the exponential stays finite and normal at both ends of this
  // range.
  const operand_set large_real{"x in [-11000, 11000], y in 2^-10..2^4",
                               [](rng& g) { return operand{uniform(g, -11000, 11000), binades(g, -10, 3, true)}; }};
  const operand_set large_imaginary{
      "x in 2^-10..2^4, y in [-11000, 11000]",
      [](rng& g) { return operand{binades(g, -10, 3, true), uniform(g, -11000, 11000)}; }};
  const auto c = complex_measure::componentwise;
  const auto n = complex_measure::normwise;

  v.push_back({"cexp", 1, via_entry<__Wexp>, [](__complex128 z, __complex128) { return cexpq(z); }, "cexpq",
               ref_cexp, {small_parts, large_real, circle}, c, 3.0});
  v.push_back({"clog", 1, via_entry<__Wlog>, [](__complex128 z, __complex128) { return clogq(z); }, "clogq",
               ref_clog, {small_parts, all_binades, circle}, c, 2.0});
  v.push_back({"csqrt", 1, via_entry<__Wsqrt>, [](__complex128 z, __complex128) { return csqrtq(z); }, "csqrtq",
               ref_csqrt, {small_parts, all_binades, circle}, c, 2.5});
  v.push_back({"csin", 1, via_entry<__Wsin>, [](__complex128 z, __complex128) { return csinq(z); }, "csinq",
               ref_csin, {small_parts, large_imaginary, circle}, c, 3.0});
  v.push_back({"ccos", 1, via_entry<__Wcos>, [](__complex128 z, __complex128) { return ccosq(z); }, "ccosq",
               ref_ccos, {small_parts, large_imaginary, circle}, c, 3.0});
  v.push_back({"ccosh", 1, [](C z, C) { return varn::real16::ccoshl(z); },
               [](__complex128 z, __complex128) { return ccoshq(z); }, "ccoshq", ref_ccosh,
               {small_parts, large_real, circle}, c, 3.0});
  v.push_back({"csinh", 1, [](C z, C) { return varn::real16::csinhl(z); },
               [](__complex128 z, __complex128) { return csinhq(z); }, "csinhq", ref_csinh,
               {small_parts, large_real, circle}, c, 3.0});
  // libquadmath has no complex cube root: its power with w = 1/3.
  v.push_back({"ccbrt", 1, via_entry<__Wcbrt>,
               [](__complex128 z, __complex128) {
                 __complex128 third;
                 __real__ third = 1 / 3.0Q;
                 __imag__ third = 0;
                 return cpowq(z, third);
               },
               "cpowq(z, 1/3)", ref_ccbrt, {small_parts, all_binades, circle}, n, 3.0});
  const operand_set pow_sets[] = {
      {"z, w parts in 2^-6..2^4",
       [](rng& g) {
         // parts_in() fills the x and y fields. The parts of w are moved to the third and fourth
         // fields, which complex_reference::evaluate() and measure() read as the second argument.
         const operand z = parts_in(g, -6, 4), w = parts_in(g, -6, 4);
         return operand{z.x, z.y, w.x, w.y};
       }},
      {"z parts in 2^-10..2^4, w in 2^-6..2^4",
       [](rng& g) {
         const operand z = parts_in(g, -10, 4), w = parts_in(g, -6, 4);
         return operand{z.x, z.y, w.x, w.y};
       }},
      {"|z| = 1 +- 2^-k u, w in 2^-6..2^4",
       [](rng& g) {
         const operand z = near_unit_circle(g), w = parts_in(g, -6, 4);
         return operand{z.x, z.y, w.x, w.y};
       }},
  };
  const std::vector<operand_set> pows(std::begin(pow_sets), std::end(pow_sets));
  v.push_back({"cpow", 2, via_pow_entry, [](__complex128 z, __complex128 w) { return cpowq(z, w); }, "cpowq",
               ref_cpow, pows, n, 0});
  v.push_back({"cpowl", 2, [](C z, C w) { return varn::real16::cpowl(z, w); },
               [](__complex128 z, __complex128 w) { return cpowq(z, w); }, "cpowq", ref_cpow, pows, n, 0});
  // What the reduced test holds them to: the measured worst over the full
  // counts, with a small margin. Part by part, the products with sinhl's
  // and log1pl's results near zero reach 3.4 and 2.9 ulps; the directed
  // modes round every step the same way. The plain power's error grows with
  // |w log z|, libquadmath's as much.
  set_bounds(v, {{"cexp", 2.1, 4.1},  {"clog", 2.9, 4.8},  {"csqrt", 2.4, 4.3}, {"csin", 3.3, 5.8},
                 {"ccos", 3.0, 5.7},  {"ccosh", 3.5, 5.8}, {"csinh", 3.0, 5.5}, {"ccbrt", 3.0, 6.0},
                 {"cpow", 230, 450},  {"cpowl", 2.7, 6.7}});
  return v;
}

// One part against its exact value, as reference::judge does.
one_error judge_part(u128 result, mpfr_srcptr exact, mpfr_rnd_t rnd) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (mpfr_nan_p(exact)) return {is_nan_bits(result) ? 0.0 : inf, is_nan_bits(result)};
  if (is_nan_bits(result)) return {inf, false};
  // No ternary value is passed: the formulas combine several rounded steps, so there is no single
  // one whose sign would describe the error.
  const bool correct = result == from_mpfr(exact, rnd);
  if (mpfr_inf_p(exact)) return {correct ? 0.0 : inf, correct};
  if (!mpfr_zero_p(exact) && mpfr_get_exp(exact) - 1 >= 16384) return {correct ? 0.0 : inf, correct};
  if ((result & ~kSign) == kInfinity) return {correct ? 0.0 : inf, correct};
  return {ulp_error(result, exact), correct};
}

// Holds the exact parts for one operand. evaluate() must come before judge(), and measure() then
// calls judge() twice on the same values, once for each implementation.
class complex_reference {
 public:
  complex_reference() {
    mpfr_inits2(113, x_, y_, u_, v_, static_cast<mpfr_ptr>(nullptr));
    mpfr_inits2(kComplexPrecision, re_, im_, static_cast<mpfr_ptr>(nullptr));
    mpfr_inits2(kWidePrecision, r_, d_, e_, static_cast<mpfr_ptr>(nullptr));
  }
  ~complex_reference() { mpfr_clears(x_, y_, u_, v_, re_, im_, r_, d_, e_, static_cast<mpfr_ptr>(nullptr)); }
  complex_reference(const complex_reference&) = delete;
  complex_reference& operator=(const complex_reference&) = delete;

  void evaluate(const complex_case& f, const operand& op) {
    to_mpfr(x_, op.x);
    to_mpfr(y_, op.y);
    to_mpfr(u_, op.u);
    to_mpfr(v_, op.v);
    f.mpfr(re_, im_, x_, y_, u_, v_);
  }

  // Part by part (the worse part) and as a whole.
  void judge(u128 re, u128 im, mpfr_rnd_t rnd, const operand& op, complex_stats& st) {
    const one_error a = judge_part(re, re_, rnd), b = judge_part(im, im_, rnd);
    const bool correct = a.correct && b.correct;
    // Both measures receive the same verdict on correctness, which needs both parts to be right;
    // only the size of the error differs between them.
    st.componentwise.add(std::max(a.ulps, b.ulps), correct, op);
    st.normwise.add(normwise(re, im, a, b), correct, op);
  }

 private:
  // A part that is or should be NaN, infinite or beyond the finite range is
  // judged as a part (0 when right, infinite when wrong).
  static bool special(u128 result, mpfr_srcptr exact) {
    return !mpfr_number_p(exact) || is_nan_bits(result) || (result & ~kSign) == kInfinity ||
           (!mpfr_zero_p(exact) && mpfr_get_exp(exact) - 1 >= 16384);
  }

  double normwise(u128 re, u128 im, const one_error& a, const one_error& b) {
    if (special(re, re_) || special(im, im_)) return std::max(a.ulps, b.ulps);
    // The length of the error vector is counted in ulps of the larger exact part. For an exact 1 +
    // 2^-60 i whose imaginary part is off by 2^-112, the error is 2^60 ulps part by part but 1 ulp
    // as a whole.
    mpfr_t* larger = mpfr_cmpabs(re_, im_) >= 0 ? &re_ : &im_;
    to_mpfr(r_, re);
    mpfr_sub(d_, r_, re_, MPFR_RNDN);
    to_mpfr(r_, im);
    mpfr_sub(e_, r_, im_, MPFR_RNDN);
    mpfr_hypot(d_, d_, e_, MPFR_RNDN);
    mpfr_mul_2si(d_, d_, -ulp_exponent(*larger), MPFR_RNDN);
    return mpfr_get_d(d_, MPFR_RNDN);
  }

  mpfr_t x_, y_, u_, v_, re_, im_, r_, d_, e_;
};

}  // namespace

const std::vector<complex_case>& complex_functions() {
  static const std::vector<complex_case> v = build_complex();
  return v;
}

const complex_case* find_complex_function(const std::string& name) {
  return find_by_name(complex_functions(), name);
}

complex_set_result measure(const complex_case& f, const std::vector<operand>& ops, int direction) {
  std::vector<ldcomplex> ours(ops.size());
  std::vector<__complex128> peer(ops.size());
  const int saved = fegetround();
  // As in the real version, results are stored while the direction is set and judged after it is
  // restored.
  fesetround(direction);
  for (size_t i = 0; i < ops.size(); ++i) {
    ours[i] = f.varn(to_ldc(ops[i].x, ops[i].y), to_ldc(ops[i].u, ops[i].v));
    peer[i] = f.quadmath(to_c128(ops[i].x, ops[i].y), to_c128(ops[i].u, ops[i].v));
  }
  fesetround(saved);
  complex_set_result out;
  complex_reference ref;
  const mpfr_rnd_t rnd = mpfr_direction(direction);
  for (size_t i = 0; i < ops.size(); ++i) {
    ref.evaluate(f, ops[i]);
    ref.judge(from_ld(ours[i].re), from_ld(ours[i].im), rnd, ops[i], out.varn);
    ref.judge(from_f128(crealq(peer[i])), from_f128(cimagq(peer[i])), rnd, ops[i], out.quadmath);
  }
  return out;
}

void kernel_stats::add(double head, double pair, const operand& op) {
  ++count;
  // The head alone and the pair have their maxima at different operands in general, so each keeps
  // its own worst case.
  if (head > max_head) {
    max_head = head;
    worst_head = op;
  }
  if (pair > max_pair) {
    max_pair = pair;
    worst_pair = op;
  }
}

void kernel_stats::merge(const kernel_stats& o) {
  count += o.count;
  if (o.max_head > max_head) {
    max_head = o.max_head;
    worst_head = o.worst_head;
  }
  if (o.max_pair > max_pair) {
    max_pair = o.max_pair;
    worst_pair = o.worst_pair;
  }
}

namespace {

// head + tail - exact into d, at the exact value's precision and more.
void pair_error(mpfr_ptr d, mpfr_srcptr exact, const long_double& head, const long_double& tail) {
  mpfr_t t;
  mpfr_init2(t, 113);
  to_mpfr(d, from_ld(head));
  to_mpfr(t, from_ld(tail));
  // The sum must be formed in a wide d, which is 640 bits in both callers: at 113 bits the tail
  // would be mostly rounded away and the pair would look no better than its head.
  mpfr_add(d, d, t, MPFR_RNDN);
  mpfr_sub(d, d, exact, MPFR_RNDN);
  mpfr_clear(t);
}

}  // namespace

kernel_stats check_clog_kernel(size_t count, unsigned long seed, bool near_circle) {
  rng g(seed);
  kernel_stats st;
  mpfr_t x, y, exact, atan, sum;
  mpfr_inits2(113, x, y, static_cast<mpfr_ptr>(nullptr));
  mpfr_inits2(kComplexPrecision, exact, atan, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(sum, kWidePrecision);
  for (size_t i = 0; i < count; ++i) {
    const operand op = near_circle ? near_unit_circle(g) : parts_in(g, -10, 4);
    long_double tail;
    const long_double head = r16::__k_clog_rl(to_ld(op.x), to_ld(op.y), &tail);
    to_mpfr(x, op.x);
    to_mpfr(y, op.y);
    // Only the logarithm is judged; the angle is computed because log_of() always delivers both.
    log_of(exact, atan, x, y);
    const double h = ulp_error(from_ld(head), exact);
    pair_error(sum, exact, head, tail);
    // The pair's error is scaled by the same ulp as the head's, so the two maxima compare
    // directly. In check_atan2_kernel() the pair's error is relative to the exact value instead.
    mpfr_mul_2si(sum, sum, -ulp_exponent(exact), MPFR_RNDN);
    const double p = std::fabs(mpfr_get_d(sum, MPFR_RNDN));
    st.add(h, p, op);
  }
  mpfr_clears(x, y, exact, atan, sum, static_cast<mpfr_ptr>(nullptr));
  return st;
}

// The index is the set argument of check_atan2_kernel(), where sets 0 and any number outside 1 to
// 3 take the default branch.
const char* const kAtan2KernelSets[4] = {"pairs in 2^-100..2^100", "pairs in 2^-3..2^3",
                                        "|x|, |y| more than 2^100 apart",
                                        "x beyond 2^8192 or below 2^-8130 (scaled)"};

kernel_stats check_atan2_kernel(size_t count, unsigned long seed, int set) {
  rng g(seed);
  kernel_stats st;
  mpfr_t x, y, exact, sum;
  mpfr_inits2(113, x, y, static_cast<mpfr_ptr>(nullptr));
  mpfr_init2(exact, kComplexPrecision);
  mpfr_init2(sum, kWidePrecision);
  for (size_t i = 0; i < count; ++i) {
    operand op;
    switch (set) {
      case 2:  // |x| and |y| more than 2^100 apart, the quotient still normal
      {
        const int e = static_cast<int>(g() % 16000) - 8000;
        // The least gap is 101, not 100, because the smaller significand may be close to 2: with
        // gap 101 the ratio is still above 2^100. The greatest is 8100, so the quotient stays far
        // inside the normal range.
        const int gap = 101 + static_cast<int>(g() % 8000);
        const u128 big = with_exponent(g, std::min(e + gap, 16383), g() & 1), small = with_exponent(g, e, g() & 1);
        op = (g() & 1) ? operand{small, big} : operand{big, small};
        break;
      }
      case 3:  // x beyond 2^8192 or below 2^-8130, y within 2^100 of it
      {
        // The exponent of x goes from 8193 up to 16192 or from -8131 down to -16130. y differs by
        // at most 99 in exponent, so the ratio stays within 2^100 either way.
        const int e = (g() & 1) ? 8193 + static_cast<int>(g() % 8000) : -8131 - static_cast<int>(g() % 8000);
        const int d = static_cast<int>(g() % 199) - 99;
        op = {with_exponent(g, std::clamp(e + d, -16382, 16383), g() & 1), with_exponent(g, e, g() & 1)};
        break;
      }
      case 1:
        op = {binades(g, -3, 2, true), binades(g, -3, 2, true)};
        break;
      default:
        op = {binades(g, -100, 99, true), binades(g, -100, 99, true)};
    }
    // op.x is y, op.y is x, as atan2 takes them
    long_double tail;
    const long_double head = r16::__k_atan2l(to_ld(op.x), to_ld(op.y), &tail);
    to_mpfr(y, op.x);
    to_mpfr(x, op.y);
    mpfr_atan2(exact, y, x, MPFR_RNDN);
    const double h = ulp_error(from_ld(head), exact);
    mpfr_t rel;
    // 64 bits are enough here, because the cancellation has already happened in the wide sum and
    // only the size of the quotient is wanted.
    mpfr_init2(rel, 64);
    pair_error(sum, exact, head, tail);
    mpfr_div(rel, sum, exact, MPFR_RNDN);
    const double p = std::fabs(mpfr_get_d(rel, MPFR_RNDN));
    mpfr_clear(rel);
    st.add(h, p, op);
  }
  mpfr_clears(x, y, exact, sum, static_cast<mpfr_ptr>(nullptr));
  return st;
}

}  // namespace quad_harness
