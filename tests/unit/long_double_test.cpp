// The REAL*16 value class, its classification, rounding, numeric-model and
// remainder functions, bit for bit: edge tables worked out by hand from the
// IEEE binary128 format and the Fortran definitions, and random operands
// against libquadmath (rintq, truncq, roundq, floorq, ceilq, fmodq,
// nextafterq, scalbnq, frexpq, ilogbq) in all four rounding directions.
// Where libquadmath's NaN payload differs, only the NaN-ness is compared.
#include <gtest/gtest.h>
#include <quadmath.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "long_double.h"
#include "quad_test_bits.h"

namespace {

namespace r16 = varn::real16;
using r16::long_double;
using u128 = unsigned __int128;

using namespace quad_test;
using quad_test::L;
// Passes through the bit pattern, so a signalling NaN or the sign of a zero arrives unchanged. The
// using-declaration above is needed too: this overload would otherwise hide the namesake that only
// the using-directive brings in, and rows could no longer hand over raw u128 values.
long_double L(__float128 f) { return quad_test::L(B(f)); }

// 36 significant digits tell any two binary128 values apart; the hex adds what decimal text loses,
// such as a NaN's payload. The longest text, with sign, point and a four-digit exponent, stays
// well under 64 characters.
std::string show(__float128 f) {
  char b[64];
  quadmath_snprintf(b, sizeof b, "%.36Qg", f);
  return std::string(b) + " [" + hex(B(f)) + "]";
}

constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 kInf = mk(0x7fff000000000000, 0);
constexpr u128 kQNaN = mk(0x7fff800000000000, 0);
// Bit 111, the quiet bit, is clear. The low bit must be set, because an all-zero fraction under
// this exponent would be an infinity.
constexpr u128 kSNaN = mk(0x7fff000000000000, 1);
// Without the sign, bit patterns order the same way as the magnitudes they encode, so stepping the
// integer by one steps to the neighbouring value: just below infinity lies the largest finite
// number, and just below kMinNormal the largest subnormal.
constexpr u128 kMaxFinite = kInf - 1;
constexpr u128 kMinNormal = mk(0x0001000000000000, 0);
constexpr u128 kMaxSub = kMinNormal - 1;
constexpr u128 kMinSub = 1;
// With the sign cleared, only an all-ones exponent with a nonzero fraction compares above kInf. An
// integer test also works on signalling NaNs without raising a floating-point exception.
bool is_nan(u128 v) { return (v & ~kSign) > kInf; }
// Holds for k from -16382 to 16383 and does not check it. The fraction field is left zero, so
// callers may OR in low bits: pow2(111) | 1 is 2^111 + 1/2.
u128 pow2(int k) { return static_cast<u128>(16383 + k) << 112; }  // normal 2^k

// Same bits, or both NaN when `nan_any`.
::testing::AssertionResult same(u128 got, u128 want, bool nan_any = false) {
  // Stricter than ==: +0 and -0 count as different, and two NaNs match only with equal sign and
  // payload unless nan_any is set.
  if (got == want || (nan_any && is_nan(got) && is_nan(want))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << show(F(got)) << " want " << show(F(want));
}

const char* dir_name(int d) {
  switch (d) {
    case FE_TONEAREST:
      return "nearest";
    case FE_DOWNWARD:
      return "down";
    case FE_UPWARD:
      return "up";
    default:
      return "zero";
  }
}

// Operands: any bit pattern, or values whose exponent lies in a window
// (where rounding to integers and remainders are interesting), sparse
// fractions for ties and exact cases, and the special values.
struct gen {
  // The seed is fixed and each test makes its own gen, so a failing operand turns up again on the
  // next run and tests do not disturb each other's sequences.
  std::mt19937_64 rng{0x10ab1e5eedull};
  u64 u() { return rng(); }
  // Gives 0 to n - 1; n must not be zero.
  u64 below(u64 n) { return rng() % n; }
  bool coin() { return rng() & 1; }
  u128 sign() { return coin() ? kSign : 0; }
  u128 fraction() {
    u128 f = mk(u(), u()) & ((static_cast<u128>(1) << 112) - 1);
    // One draw in four keeps only the top `keep` of the 112 fraction bits. With keep = 3 the low
    // 109 bits are cleared; with keep = 0 the fraction is zero and the value is an exact power of
    // two. The shift below stays between 1 and 112.
    const u64 keep = below(4) == 0 ? below(113) : 112;  // sparse: low bits clear
    if (keep < 112) f &= ~((static_cast<u128>(1) << (112 - keep)) - 1);
    return f;
  }
  // e is the biased exponent, so 16383 gives magnitudes in [1, 2). Clamping keeps infinities and
  // NaNs out and lets callers subtract freely: a negative e becomes 0, which yields a subnormal or
  // a zero.
  u128 with_exp(i64 e) {
    if (e < 0) e = 0;
    if (e > 0x7ffe) e = 0x7ffe;
    return sign() | static_cast<u128>(e) << 112 | fraction();
  }
  u128 special() {
    static const u128 t[] = {0, kInf, kQNaN, kSNaN, kMaxFinite, kMinNormal, kMaxSub, kMinSub, pow2(0), pow2(-1),
                             pow2(112), pow2(113), pow2(111) | 1, mk(0x3ffe000000000000, 1)};
    // The sign is ORed in afterwards, so one table of positive patterns serves both signs, zeros
    // and NaNs included.
    return t[below(std::size(t))] | sign();
  }
  // Exponents within 130 of 2^0: integers, halves, and beyond 2^112.
  u128 near_one() {
    if (below(8) == 0) {  // integer or half-integer exactly
      // k runs from -1 to 113: from magnitudes of at least one half up to values so large that
      // they have no bits below the unit.
      const i64 k = static_cast<i64>(below(115)) - 1;
      const u128 v = with_exp(16383 + k);
      // Counts the bits that weigh one half or less. For k = 3 that is 109; clearing the low 108
      // leaves the half bit, so the value is an integer or an exact tie. For k = -1 the count is
      // 113 and the random fraction stays; from k = 112 up the value is already an integer.
      const i64 drop = 112 - k;  // fraction bits below the half
      return drop > 0 && drop <= 112 ? v & ~((static_cast<u128>(1) << (drop - 1)) - 1) : v;
    }
    return with_exp(16383 + static_cast<i64>(below(260)) - 130);
  }
  u128 any() {
    // Half the draws come from near_one, since uniformly drawn exponents would nearly always give
    // values that are huge integers or round to zero. Raw bit patterns alone would hardly ever
    // give a NaN, infinity or subnormal, so those have cases of their own.
    switch (below(10)) {
      case 0:
        return special();
      case 1:
        return mk(u(), u());
      case 2:
        // The random shift spreads the leading bit over the whole subnormal range; a large shift
        // can also leave a zero.
        return sign() | (fraction() >> below(113));  // subnormal
      case 3:
      case 4:
        return with_exp(static_cast<i64>(below(0x7fff)));
      default:
        return near_one();
    }
  }
};

// --- the class --------------------------------------------------------------

TEST(LongDouble, WordsAreTheQuadrupleWordsReversed) {
  // The low doubleword comes first in the initializer, so the sign and exponent of 1.0 sit in the
  // second one, and w[0] must receive the top 32 bits.
  const quadruple one{0, 0x3fff000000000000};
  const long_double l = r16::from_quadruple(one);
  EXPECT_EQ(l.w[0], 0x3fff0000u);
  EXPECT_EQ(l.w[1] | l.w[2] | l.w[3], 0u);
  const quadruple back = r16::to_quadruple(l);
  EXPECT_EQ(back.hi, one.hi);
  EXPECT_EQ(back.lo, one.lo);
  EXPECT_EQ(B(long_double(0x3fff0000, 0, 0, 0)), B(l));

  // All sixteen bytes differ, so any swap of words, or of bytes inside a word, shows. On a
  // little-endian machine qw[0] is 0x03020100 and has to appear as w[3].
  const quadruple q{0x0706050403020100, 0x0f0e0d0c0b0a0908};
  u32 qw[4];
  memcpy(qw, &q, 16);
  const long_double x = r16::from_quadruple(q);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(x.w[i], qw[3 - i]) << i;
  // The copy checks the object's memory layout and not just member access, which matters to code
  // that is handed the address of a long_double.
  u32 lw[4];
  memcpy(lw, &x, 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lw[i], x.w[i]) << "w" << i << " not at offset " << 4 * i;
}

TEST(LongDouble, OperatorsForwardWithOperandsInOrder) {
  // The operands are unequal so that a swapped pair shows in subtraction and division: 7 - 2 is 5
  // but 2 - 7 is -5.
  const long_double a(7.0), b(2.0);
  EXPECT_EQ(B(a + b), B(9.0Q));
  EXPECT_EQ(B(a - b), B(5.0Q));
  EXPECT_EQ(B(b - a), B(-5.0Q));
  EXPECT_EQ(B(a * b), B(14.0Q));
  EXPECT_EQ(B(a / b), B(3.5Q));
  EXPECT_EQ(B(b / a), B(2.0Q / 7.0Q));
  // volatile keeps the compiler from folding the reference square root, so it is computed at run
  // time like the one under test.
  volatile __float128 two = 2.0Q;
  EXPECT_EQ(B(r16::sqrtl(b)), B(sqrtf128(two)));  // glibc's is correctly rounded
  EXPECT_EQ(B(r16::sqrtl(long_double(-0.0))), B(-0.0Q));

  long_double x(1.5);
  // The same object stands on both sides, so the operator must have read its right operand before
  // it overwrites the left. The compound forms must also return the left operand itself, not a
  // copy, hence the address comparisons.
  long_double& r = (x += x);
  EXPECT_EQ(&r, &x);
  EXPECT_EQ(B(x), B(3.0Q));
  EXPECT_EQ(&(x -= long_double(0.5)), &x);
  EXPECT_EQ(B(x), B(2.5Q));
  EXPECT_EQ(&(x *= long_double(4)), &x);
  EXPECT_EQ(B(x), B(10.0Q));
  EXPECT_EQ(&(x /= long_double(8)), &x);
  EXPECT_EQ(B(x), B(1.25Q));

  // Random operands in every direction: the class adds nothing to the
  // routine's rounding.
  gen g;
  for (int d : kDirections) {
    rounding rd(d);
    for (int i = 0; i < 2000; ++i) {
      const u128 p = g.any(), q = g.any();
      // NaN operands are left out, but inf - inf, 0 * inf and 0 / 0 still produce NaNs whose bits
      // may differ between the two sides; that is why the comparisons below pass true for nan_any.
      if (is_nan(p) || is_nan(q)) continue;
      const __float128 fp = F(p), fq = F(q);
      // Computed while rd is in force, so the reference and the class round in the same direction.
      // Moving it out of this scope would compare results of different directions.
      __float128 want = fp + fq;
      ASSERT_TRUE(same(B(L(p) + L(q)), B(want), true)) << dir_name(d);
      want = fp - fq;
      ASSERT_TRUE(same(B(L(p) - L(q)), B(want), true)) << dir_name(d);
      want = fp * fq;
      ASSERT_TRUE(same(B(L(p) * L(q)), B(want), true)) << dir_name(d);
      want = fp / fq;
      ASSERT_TRUE(same(B(L(p) / L(q)), B(want), true)) << dir_name(d);
    }
  }
}

TEST(LongDouble, NegationFlipsOnlyTheSignBit) {
  // The quiet bit is clear. An arithmetic negation could quiet this NaN, and 0 - x would turn +0
  // into +0 instead of -0; a flip of the top bit gets both right.
  const u128 nan = mk(0x7fff400000001234, 0x5678);  // signalling, with payload
  EXPECT_EQ(B(-L(nan)), nan | kSign);
  EXPECT_EQ(B(-L(nan | kSign)), nan);
  EXPECT_EQ(B(-L(u128{0})), kSign);
  EXPECT_EQ(B(-L(kInf)), kInf | kSign);
}

TEST(LongDouble, ConstructorsAreExact) {
  struct {
    // The rows take the extremes of each source type. ULLONG_MAX needs 64 significant bits, so a
    // detour through double would round it to 2^64. In the double rows the wanted value is the
    // double nearest 0.1 widened exactly, not 0.1Q, and the smallest double subnormal becomes a
    // normal quad.
    long_double got;
    __float128 want;
  } rows[] = {
      {long_double(0), 0.0Q},
      {long_double(-1), -1.0Q},
      {long_double(INT_MIN), -2147483648.0Q},
      {long_double(INT_MAX), 2147483647.0Q},
      {long_double(LLONG_MIN), -9223372036854775808.0Q},
      {long_double(LLONG_MAX), 9223372036854775807.0Q},
      {long_double(ULLONG_MAX), 18446744073709551615.0Q},
      {long_double(1ull << 63), 9223372036854775808.0Q},
      {long_double(0.1), static_cast<__float128>(0.1)},
      {long_double(-0.0), -0.0Q},
      {long_double(4.9406564584124654e-324), static_cast<__float128>(4.9406564584124654e-324)},
      {long_double(1.7976931348623157e308), static_cast<__float128>(1.7976931348623157e308)},
  };
  for (const auto& r : rows) EXPECT_TRUE(same(B(r.got), B(r.want)));
  EXPECT_EQ(B(long_double(__builtin_inf())), kInf);
  EXPECT_EQ(B(long_double(-__builtin_inf())), kInf | kSign);
  EXPECT_TRUE(is_nan(B(long_double(__builtin_nan("")))));
}

TEST(LongDouble, ConversionsTruncateOrRound) {
  // Truncation comes before the range check: 2147483647.9 still fits, and -2147483648.7 becomes
  // exactly INT_MIN. NaN and infinity give the most negative integer of the signed type. In the
  // unsigned conversion -1.5 truncates to -1 and wraps to ULLONG_MAX.
  EXPECT_EQ(static_cast<int>(L(2147483647.9Q)), INT_MAX);
  EXPECT_EQ(static_cast<int>(L(-0.9Q)), 0);
  EXPECT_EQ(static_cast<int>(L(-2147483648.7Q)), INT_MIN);
  EXPECT_EQ(static_cast<int>(L(kQNaN)), INT_MIN);
  EXPECT_EQ(static_cast<long long>(L(-9223372036854775807.5Q)), -LLONG_MAX);
  EXPECT_EQ(static_cast<long long>(L(kInf)), LLONG_MIN);
  EXPECT_EQ(static_cast<unsigned long long>(L(18446744073709551615.0Q)), ULLONG_MAX);
  EXPECT_EQ(static_cast<unsigned long long>(L(-1.5Q)), ULLONG_MAX);
  // Lies exactly midway between the doubles 1 and 1 + 2^-52. Nearest takes the even 1, as do down
  // and toward zero, while only up gives 1 + 2^-52. For the negated value down is the direction
  // that moves away from zero, so both signs are needed to tell all the directions apart.
  volatile __float128 half_way = 1.0Q + 0x1p-53Q;  // not folded at compile time
  for (int d : kDirections) {
    rounding rd(d);
    const double want = static_cast<double>(half_way);
    EXPECT_EQ(static_cast<double>(L(half_way)), want) << dir_name(d);
    volatile __float128 neg = -half_way;  // kept apart: GCC would fold the negation out
    const double wneg = static_cast<double>(neg);
    EXPECT_EQ(static_cast<double>(L(-half_way)), wneg) << dir_name(d);
  }
}

TEST(LongDouble, Comparisons) {
  struct {
    u128 a, b;
    bool eq, lt, gt;  // the other three follow
  } rows[] = {
      {0, kSign, true, false, false},
      {B(1.0Q), B(2.0Q), false, true, false},
      {B(-1.0Q), B(-2.0Q), false, false, true},
      {kInf | kSign, kMaxFinite | kSign, false, true, false},
      {kInf, kInf, true, false, false},
      {kMinSub, 0, false, false, true},
      {kQNaN, kQNaN, false, false, false},
      {kQNaN, B(1.0Q), false, false, false},
      {B(1.0Q), kSNaN, false, false, false},
  };
  for (const auto& r : rows) {
    const long_double a = L(r.a), b = L(r.b);
    const bool unordered = is_nan(r.a) || is_nan(r.b);
    SCOPED_TRACE(hex(r.a) + " vs " + hex(r.b));
    EXPECT_EQ(a == b, r.eq);
    EXPECT_EQ(a != b, !r.eq);
    EXPECT_EQ(a < b, r.lt);
    EXPECT_EQ(a > b, r.gt);
    // Being not greater implies less-or-equal only for ordered operands. With a NaN on either side
    // both <= and >= must be false while != is true, so neither may be written as the negation of
    // the opposite comparison.
    EXPECT_EQ(a <= b, !unordered && !r.gt);
    EXPECT_EQ(a >= b, !unordered && !r.lt);
  }
}

TEST(LongDouble, SpecialValueConstants) {
  struct {
    long_double got;
    u128 want;
  } rows[] = {
      {r16::_ldbl_min_subnormal, B(FLT128_DENORM_MIN)}, {r16::__min_subnormalq_ld(), B(FLT128_DENORM_MIN)},
      {r16::_ldbl_max_subnormal, B(FLT128_MIN) - 1},    {r16::__max_subnormalq_ld(), B(FLT128_MIN) - 1},
      {r16::_ldbl_min_normal, B(FLT128_MIN)},           {r16::__min_normalq_ld(), B(FLT128_MIN)},
      {r16::_ldbl_max_normal, B(FLT128_MAX)},           {r16::__max_normalq_ld(), B(FLT128_MAX)},
      {r16::_ldbl_infinity, B(HUGE_VALQ)},              {r16::__infinityq_ld(), B(HUGE_VALQ)},
      {r16::_ldbl_quiet_nan, kQNaN},                    {r16::__quiet_nanq_ld(), kQNaN},
      {r16::_ldbl_signalling_nan, kSNaN},               {r16::__signaling_nanq_ld(), kSNaN},
      {r16::_ldbl_epsilon, B(FLT128_EPSILON)},
  };
  // Compared as bit patterns because a NaN never equals itself and because the quiet and
  // signalling constants differ only in their fraction bits.
  for (const auto& r : rows) EXPECT_EQ(hex(B(r.got)), hex(r.want));
}

TEST(LongDouble, AbsAndCopysignTouchOnlyTheSign) {
  const u128 nan = mk(0x7fff400000001234, 0x5678);
  struct {
    // y contributes its sign bit whatever it is, so -0 and a negative NaN both make the result
    // negative. A signalling NaN in x must come out with its payload intact and still signalling.
    u128 x, y, abs_x, copysign;
  } rows[] = {
      {kSign, 0, 0, 0},
      {nan | kSign, B(1.0Q), nan, nan},
      {B(1.0Q), kSign, B(1.0Q), B(-1.0Q)},
      {B(2.0Q), kQNaN, B(2.0Q), B(2.0Q)},
      {B(2.0Q), kQNaN | kSign, B(2.0Q), B(-2.0Q)},
      {kInf | kSign, B(3.0Q), kInf, kInf},
  };
  for (const auto& r : rows) {
    const long_double x = L(r.x), y = L(r.y);
    EXPECT_EQ(hex(B(r16::__Qabs_ld(&x))), hex(r.abs_x));
    EXPECT_EQ(hex(B(r16::__Qcopysign_ld(&x, &y))), hex(r.copysign));
  }
}

// --- classification ---------------------------------------------------------

extern "C" {
// These entry points take the operand by address and are called directly, without the class in
// between. The table below expects exactly 0 or 1 from each, not just some nonzero value.
int __Qfinite(const __float128*);
int __Qisinf(const __float128*);
int __Qisnormal(const __float128*);
int __Qissubnormal(const __float128*);
int __Qiszero(const __float128*);
int __Qsignbit(const __float128*);
}

TEST(QuadPredicates, EveryClassBothSigns) {
  struct {
    u128 v;
    // Each finite row sets exactly one of normal, subnormal and zero; the NaN rows clear all five
    // columns. The rows with a single set bit in a low or middle word catch a predicate that looks
    // at the top word alone.
    int finite, isinf, normal, subnormal, zero;
  } rows[] = {
      {0, 1, 0, 0, 0, 1},
      {kMinSub, 1, 0, 0, 1, 0},
      {kMaxSub, 1, 0, 0, 1, 0},
      {mk(0, 1) << 64, 1, 0, 0, 1, 0},  // only a middle word set
      {kMinNormal, 1, 0, 1, 0, 0},
      {B(1.0Q), 1, 0, 1, 0, 0},
      {kMaxFinite, 1, 0, 1, 0, 0},
      {kInf, 0, 1, 0, 0, 0},
      {kQNaN, 0, 0, 0, 0, 0},
      {kSNaN, 0, 0, 0, 0, 0},  // only q0 nonzero: not an infinity
      {mk(0x7fff000000000001, 0), 0, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    // No class may depend on the sign, so every pattern is tried with both; __Qsignbit must report
    // the bit for zeros and NaNs too.
    for (u128 s : {u128{0}, kSign}) {
      const __float128 f = F(r.v | s);
      SCOPED_TRACE(hex(r.v | s));
      EXPECT_EQ(__Qfinite(&f), r.finite);
      EXPECT_EQ(__Qisinf(&f), r.isinf);
      EXPECT_EQ(__Qisnormal(&f), r.normal);
      EXPECT_EQ(__Qissubnormal(&f), r.subnormal);
      EXPECT_EQ(__Qiszero(&f), r.zero);
      EXPECT_EQ(__Qsignbit(&f), s ? 1 : 0);
    }
  }
}

// --- rounding to integral values ----------------------------------------------

enum class rfn { rint, aint, anint, ceil, floor };
long_double apply(rfn f, const long_double& x) {
  switch (f) {
    case rfn::rint:
      return r16::rintl(x);
    case rfn::aint:
      return r16::__Qaint_ld(&x);
    case rfn::anint:
      return r16::__Qanint_ld(&x);
    case rfn::ceil:
      return r16::__Qceil_ld(&x);
    case rfn::floor:
      return r16::__Qfloor_ld(&x);
  }
  return x;
}
const char* name(rfn f) {
  // Indexed by the enumerator's value, so the order must follow rfn.
  static const char* n[] = {"rintl", "aint", "anint", "ceil", "floor"};
  return n[static_cast<int>(f)];
}

TEST(QuadRounding, EdgeTable) {
  // The FE_ direction macros are nonnegative, so -1 cannot collide with one.
  constexpr int kAll = -1;
  struct {
    rfn f;
    int dir;  // kAll: the same in every direction
    // A zero result keeps the sign of x. 0.5 - 2^-114 is the largest value below one half: adding
    // 0.5 in nearest mode would round to 1, so anint cannot simply add and truncate. The rows
    // around 2^111 and 2^112 sit where the spacing of values reaches 1/2 and then 1, the last
    // place a fraction can exist.
    __float128 x, want;
  } rows[] = {
      {rfn::rint, FE_TONEAREST, 2.5Q, 2.0Q},
      {rfn::rint, FE_TONEAREST, -2.5Q, -2.0Q},
      {rfn::rint, FE_TONEAREST, 3.5Q, 4.0Q},
      {rfn::rint, FE_TONEAREST, -0.3Q, -0.0Q},
      {rfn::rint, FE_TONEAREST, 0.5Q, 0.0Q},
      {rfn::rint, FE_DOWNWARD, 2.7Q, 2.0Q},
      {rfn::rint, FE_DOWNWARD, -2.2Q, -3.0Q},
      {rfn::rint, FE_DOWNWARD, 0.3Q, 0.0Q},
      {rfn::rint, FE_UPWARD, 2.2Q, 3.0Q},
      {rfn::rint, FE_UPWARD, -0.5Q, -0.0Q},
      {rfn::rint, FE_UPWARD, 0x1p-16494Q, 1.0Q},
      {rfn::rint, FE_TOWARDZERO, -2.7Q, -2.0Q},
      {rfn::rint, kAll, 0x1p112Q + 1, 0x1p112Q + 1},
      {rfn::rint, kAll, 0x1p112Q - 1, 0x1p112Q - 1},
      {rfn::rint, kAll, -0.0Q, -0.0Q},
      {rfn::aint, kAll, -0.7Q, -0.0Q},
      {rfn::aint, kAll, 2.9999Q, 2.0Q},
      {rfn::aint, kAll, 0.7Q, 0.0Q},
      {rfn::aint, kAll, -0x1p112Q + 0.5Q, -0x1p112Q + 1},
      {rfn::anint, kAll, 2.5Q, 3.0Q},
      {rfn::anint, kAll, -2.5Q, -3.0Q},
      {rfn::anint, kAll, 0.4Q, 0.0Q},
      {rfn::anint, kAll, -0.4Q, -0.0Q},
      {rfn::anint, kAll, 1.5Q, 2.0Q},
      {rfn::anint, kAll, 0.5Q, 1.0Q},
      {rfn::anint, kAll, 0.5Q - 0x1p-114Q, 0.0Q},
      {rfn::anint, kAll, 0x1p111Q + 0.5Q, 0x1p111Q + 1},
      {rfn::ceil, kAll, -0.5Q, -0.0Q},
      {rfn::ceil, kAll, 0.5Q, 1.0Q},
      {rfn::ceil, kAll, -0.0Q, -0.0Q},
      {rfn::ceil, kAll, -1.5Q, -1.0Q},
      {rfn::floor, kAll, -0.5Q, -1.0Q},
      {rfn::floor, kAll, 0.5Q, 0.0Q},
      {rfn::floor, kAll, -0.0Q, -0.0Q},
      {rfn::floor, kAll, 1.5Q, 1.0Q},
  };
  for (const auto& r : rows) {
    for (int d : kDirections) {
      if (r.dir != kAll && r.dir != d) continue;
      rounding rd(d);
      EXPECT_TRUE(same(B(apply(r.f, L(r.x))), B(r.want))) << name(r.f) << "(" << show(r.x) << ") " << dir_name(d);
    }
  }
}

TEST(QuadRounding, InfinitiesAndNaNsPassThrough) {
  for (rfn f : {rfn::rint, rfn::aint, rfn::anint, rfn::ceil, rfn::floor}) {
    EXPECT_EQ(B(apply(f, L(kInf))), kInf) << name(f);
    EXPECT_EQ(B(apply(f, L(kInf | kSign))), kInf | kSign) << name(f);
    // Only bit 111 may change: the payload 1 has to survive beside it.
    EXPECT_EQ(B(apply(f, L(kSNaN))), kSNaN | (static_cast<u128>(1) << 111)) << name(f);  // quieted
    EXPECT_TRUE(is_nan(B(apply(f, L(kQNaN | kSign))))) << name(f);
  }
}

TEST(QuadRounding, RandomAgainstLibquadmath) {
  gen g;
  int failures = 0;
  // The limit is tested between operands, so one operand that fails for several functions and
  // directions is still reported in full before the loop stops.
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    const u128 v = g.any();
    const __float128 x = F(v);
    for (int d : kDirections) {
      rounding rd(d);
      // The order must match rfn, whose value picks the element below. The array is built under rd
      // because rintq follows the current direction; the other four give the same answer in each.
      const __float128 want[] = {rintq(x), truncq(x), roundq(x), ceilq(x), floorq(x)};
      for (rfn f : {rfn::rint, rfn::aint, rfn::anint, rfn::ceil, rfn::floor}) {
        const auto res = same(B(apply(f, L(v))), B(want[static_cast<int>(f)]), true);
        if (!res) {
          ++failures;
          ADD_FAILURE() << name(f) << "(" << show(x) << ") " << dir_name(d) << ": " << res.message();
        }
      }
    }
  }
}

extern "C" {
int __Qnint(const __float128*);
int __i_Qnnt(const __float128*);
// The expected value is the low 16 bits of the 32-bit result, sign-extended into the int.
int __h_Qnnt(const __float128*);
long long __il_Qnnt(const __float128*);
}

TEST(QuadRounding, NintRangesAndOutOfRangeValues) {
  struct {
    __float128 x;
    // Ties go away from zero, and the range applies to the rounded value: 2147483647.4 gives
    // INT_MAX, while 2147483647.5 becomes 2147483648 and gives INT_MIN. A caller therefore cannot
    // tell an out-of-range operand from a true -2^31.
    int i32;  // nintl, __Qnint, __i_Qnnt
    // Derived from i32 by dropping the upper half, not by its own range check: 40000 - 65536 =
    // -25536, INT_MAX gives -1, and the out-of-range result INT_MIN gives 0.
    int i16;  // __h_Qnnt
    long long i64;
  } rows[] = {
      {2.5Q, 3, 3, 3},
      {-2.5Q, -3, -3, -3},
      {-0.4Q, 0, 0, 0},
      {2147483647.4Q, INT_MAX, -1, INT_MAX},
      {2147483647.5Q, INT_MIN, 0, 2147483648},
      {-2147483648.4Q, INT_MIN, 0, -2147483648LL},
      {-2147483648.5Q, INT_MIN, 0, -2147483649LL},
      {40000.0Q, 40000, -25536, 40000},
      {32767.5Q, 32768, -32768, 32768},
      {-32768.5Q, -32769, 32767, -32769},
      {3.0e9Q, INT_MIN, 0, 3000000000LL},
      {9223372036854775807.0Q, INT_MIN, 0, LLONG_MAX},
      {9223372036854775807.5Q, INT_MIN, 0, LLONG_MIN},
      {-9223372036854775808.4Q, INT_MIN, 0, LLONG_MIN},
      {-9223372036854775807.5Q, INT_MIN, 0, LLONG_MIN},
      {-9223372036854775806.5Q, INT_MIN, 0, -LLONG_MAX},
      {-9223372036854775808.5Q, INT_MIN, 0, LLONG_MIN},
      {F(kInf), INT_MIN, 0, LLONG_MIN},
      {F(kInf | kSign), INT_MIN, 0, LLONG_MIN},
      {F(kQNaN), INT_MIN, 0, LLONG_MIN},
      {F(kSNaN | kSign), INT_MIN, 0, LLONG_MIN},
  };
  for (const auto& r : rows) {
    for (int d : kDirections) {
      rounding rd(d);
      SCOPED_TRACE(show(r.x) + " " + dir_name(d));
      EXPECT_EQ(r16::nintl(L(r.x)), r.i32);
      EXPECT_EQ(__Qnint(&r.x), r.i32);
      EXPECT_EQ(__i_Qnnt(&r.x), r.i32);
      EXPECT_EQ(__h_Qnnt(&r.x), r.i16);
      EXPECT_EQ(__il_Qnnt(&r.x), r.i64);
      EXPECT_EQ(r16::il_qnnt(L(r.x)), r.i64);
    }
  }
}

TEST(QuadRounding, NintAgreesWithRoundq) {
  gen g;
  for (int i = 0; i < 100000; ++i) {
    const u128 v = g.coin() ? g.near_one() : g.any();
    const __float128 x = F(v);
    const __float128 r = roundq(x);
    // The test is on r, already rounded, not on x. A NaN fails both comparisons and so falls
    // through to INT_MIN together with the values that are too large.
    const int want32 = (r >= -2147483648.0Q && r <= 2147483647.0Q) ? static_cast<int>(r) : INT_MIN;
    const long long want64 =
        (r >= -9223372036854775808.0Q && r <= 9223372036854775807.0Q) ? static_cast<long long>(r) : LLONG_MIN;
    // The step through uint16_t keeps the low 16 bits, and the signed type then reads the top one
    // as the sign.
    const int want16 = static_cast<int16_t>(static_cast<uint16_t>(want32));
    // NINT must not depend on the direction its rintl step rounds in.
    const int d = kDirections[i & 3];
    rounding rd(d);
    ASSERT_EQ(__Qnint(&x), want32) << show(x) << " " << dir_name(d);
    ASSERT_EQ(__i_Qnnt(&x), want32) << show(x) << " " << dir_name(d);
    ASSERT_EQ(__h_Qnnt(&x), want16) << show(x) << " " << dir_name(d);
    ASSERT_EQ(__il_Qnnt(&x), want64) << show(x) << " " << dir_name(d);
  }
}

TEST(QuadRounding, IrintlBoundsFollowTheDirection) {
  struct {
    int dir;
    __float128 x;
    // Unlike NINT, the rounding here follows the direction, and so does the largest operand that
    // fits: 2147483647.99 still gives INT_MAX going down, but 2147483647.1 going up becomes 2^31
    // and gives INT_MIN. -2147483648.9 rounds up to -2^31, which is in range, so its INT_MIN is a
    // true result.
    int want;
  } rows[] = {
      {FE_TONEAREST, 2147483647.5Q, INT_MIN},
      {FE_TONEAREST, 2147483647.4Q, INT_MAX},
      {FE_TONEAREST, -2147483648.5Q, INT_MIN},  // in range: the tie goes to even
      {FE_TONEAREST, -2147483648.6Q, INT_MIN},
      {FE_TONEAREST, -2.5Q, -2},
      {FE_DOWNWARD, 2147483647.5Q, INT_MAX},
      {FE_DOWNWARD, 2147483647.99Q, INT_MAX},
      {FE_DOWNWARD, -2147483647.5Q, INT_MIN},
      {FE_DOWNWARD, -2.5Q, -3},
      {FE_UPWARD, 2147483647.0Q, INT_MAX},
      {FE_UPWARD, 2147483646.5Q, INT_MAX},
      {FE_UPWARD, 2147483647.1Q, INT_MIN},
      {FE_UPWARD, -2147483648.9Q, INT_MIN},
      {FE_UPWARD, 2.1Q, 3},
      {FE_TOWARDZERO, 2147483647.9Q, INT_MAX},
      {FE_TOWARDZERO, -2147483648.9Q, INT_MIN},
      {FE_TOWARDZERO, -2.9Q, -2},
      {FE_TONEAREST, F(kQNaN), INT_MIN},
      {FE_UPWARD, F(kInf | kSign), INT_MIN},
  };
  for (const auto& r : rows) {
    rounding rd(r.dir);
    EXPECT_EQ(r16::irintl(L(r.x)), r.want) << show(r.x) << " " << dir_name(r.dir);
  }
  // Against rintq where the value fits.
  gen g;
  for (int i = 0; i < 20000; ++i) {
    // Magnitudes run from 1 to just under 2^34, which straddles the limits of int, so both the
    // fitting and the out-of-range branch of `want` are exercised.
    const __float128 x = F(g.with_exp(16383 + static_cast<i64>(g.below(34))));
    for (int d : kDirections) {
      rounding rd(d);
      const __float128 r = rintq(x);
      const int want = (r >= -2147483648.0Q && r <= 2147483647.0Q) ? static_cast<int>(r) : INT_MIN;
      ASSERT_EQ(r16::irintl(L(x)), want) << show(x) << " " << dir_name(d);
    }
  }
}

// --- numeric model ----------------------------------------------------------

TEST(QuadModel, IlogbAndExponent) {
  struct {
    u128 x;
    // For finite nonzero values exponent is ilogb + 1, because the Fortran fraction lies in [1/2,
    // 1) and not in [1, 2): 0.75 is 1.5 * 2^-1 but also 0.75 * 2^0. Subnormals count as if
    // normalized. Zero, infinities and NaNs break the relation and have fixed results.
    int ilogb, exponent;
  } rows[] = {
      {B(1.0Q), 0, 1},
      {B(0.75Q), -1, 0},
      {B(-3.0Q), 1, 2},
      {0, -INT_MAX, 0},
      {kSign, -INT_MAX, 0},
      {kInf, INT_MAX, INT_MIN},
      {kInf | kSign, INT_MAX, INT_MIN},
      {kQNaN, INT_MAX, INT_MIN},
      {kMinSub, -16494, -16493},
      {kMaxSub, -16383, -16382},
      {kMinNormal, -16382, -16381},
      {kMaxFinite, 16383, 16384},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r16::ilogbl(L(r.x)), r.ilogb) << hex(r.x);
    EXPECT_EQ(r16::exponentl(L(r.x)), r.exponent) << hex(r.x);
  }
}

TEST(QuadModel, FractionSetExponentSignificand) {
  EXPECT_TRUE(same(B(r16::fractionl(L(3.0Q))), B(0.75Q)));
  EXPECT_TRUE(same(B(r16::fractionl(L(-0.0Q))), B(-0.0Q)));
  EXPECT_TRUE(same(B(r16::fractionl(L(-6.0Q))), B(-0.75Q)));
  EXPECT_TRUE(same(B(r16::fractionl(L(kMinSub))), B(0.5Q)));
  EXPECT_TRUE(same(B(r16::fractionl(L(kInf | kSign))), kInf | kSign));
  EXPECT_TRUE(is_nan(B(r16::fractionl(L(kQNaN)))));

  struct {
    __float128 x;
    // The result is the fraction of x times 2^i, whatever exponent x had: 3 has fraction 0.75, so
    // i = 5 gives 0.75 * 32 = 24, and the smallest subnormal has fraction 0.5, so i = 1 gives 1.
    // The INT_MIN and INT_MAX rows need exponent arithmetic that does not wrap.
    int i;
    __float128 want;
  } rows[] = {
      {3.0Q, 5, 24.0Q},
      {-0.0Q, 7, -0.0Q},
      {1.0Q, 20000, F(kInf)},
      {-1.0Q, -16493, -0x1p-16494Q},
      {1.0Q, -16494, 0.0Q},  // 2^-16495, a tie, rounds to even zero
      {1.5Q, -16494, 0x1p-16494Q},
      {1.0Q, INT_MAX, F(kInf)},
      {1.0Q, INT_MIN, 0.0Q},
      {-1.0Q, INT_MIN, -0.0Q},
      {F(kMinSub), 1, 1.0Q},
      {F(kInf), 3, F(kInf)},
  };
  for (const auto& r : rows) {
    const long_double x = L(r.x);
    EXPECT_TRUE(same(B(r16::__f_set_exponent_Q_ld(&x, r.i)), B(r.want))) << show(r.x) << " " << r.i;
  }
  {
    rounding rd(FE_TOWARDZERO);
    EXPECT_TRUE(same(B(r16::set_exponentl(L(1.0Q), 20000)), kMaxFinite));
    // Takes over from rd for the rest of this scope. Rounding up, a positive result too small to
    // represent becomes the smallest subnormal instead of zero.
    rounding up(FE_UPWARD);
    EXPECT_TRUE(same(B(r16::set_exponentl(L(1.0Q), INT_MIN)), kMinSub));
  }

  EXPECT_TRUE(same(B(r16::significandl(L(0.375Q))), B(1.5Q)));
  EXPECT_TRUE(same(B(r16::significandl(L(kMinSub))), B(1.0Q)));
  // The largest subnormal is (2 - 2^-111) * 2^-16383: normalizing it shifts in one zero, so it
  // falls two units short of 2 in the last place and not one.
  EXPECT_TRUE(same(B(r16::significandl(L(kMaxSub | kSign))), B(-2.0Q + 0x1p-111Q)));
  EXPECT_TRUE(same(B(r16::significandl(L(kSign))), kSign));
  EXPECT_TRUE(same(B(r16::significandl(L(kInf))), kInf));
}

TEST(QuadModel, SpacingAndRrspacing) {
  struct {
    // With x = f * 2^e and |f| in [1/2, 1), spacing is 2^(e - 113), held at the smallest
    // subnormal, and rrspacing is |f| * 2^113. For -3, f is -0.75 and e is 2, giving 2^-111 and
    // 1.5 * 2^112. Zero is a case apart: its spacing is the smallest normal number, not the
    // smallest subnormal.
    u128 x, spacing, rrspacing;
  } rows[] = {
      {B(1.0Q), B(0x1p-112Q), B(0x1p112Q)},
      {0, kMinNormal, 0},
      {kSign, kMinNormal, 0},
      {kMinSub, kMinSub, B(0x1p112Q)},
      {kMinNormal, kMinSub, B(0x1p112Q)},
      {kMaxSub, kMinSub, B(0x1p113Q - 2)},
      {B(-8.0Q), B(0x1p-109Q), B(0x1p112Q)},
      {B(-3.0Q), B(0x1p-111Q), B(0x1.8p112Q)},
      {kMaxFinite, B(0x1p16271Q), B(0x1p113Q - 1)},
      {kInf | kSign, kInf, kInf},
  };
  for (const auto& r : rows) {
    const long_double x = L(r.x);
    EXPECT_TRUE(same(B(r16::__f_spacing_Q_ld(&x)), r.spacing)) << "SPACING " << hex(r.x);
    EXPECT_TRUE(same(B(r16::__f_rrspacing_Q_ld(&x)), r.rrspacing)) << "RRSPACING " << hex(r.x);
  }
  EXPECT_TRUE(is_nan(B(r16::rrspacingl(L(kQNaN)))));
  // SPACING of an infinity is the overflow of 2^(huge); of a NaN, the NaN.
  for (u128 v : {kInf, kInf | kSign}) {
    EXPECT_EQ(hex(B(r16::spacingl(L(v)))), hex(kInf)) << hex(v);
    // The same overflow stops at the largest finite number in this direction.
    rounding rd(FE_TOWARDZERO);
    EXPECT_EQ(hex(B(r16::spacingl(L(v)))), hex(kMaxFinite)) << hex(v);
  }
  for (u128 v : {kQNaN, kSNaN | kSign, kQNaN | kSign | 0x1234}) {
    // The whole pattern is compared, sign and signalling state included, so the NaN must be
    // returned as it came and not pass through arithmetic.
    EXPECT_EQ(hex(B(r16::spacingl(L(v)))), hex(v));
    const long_double x = L(v);
    EXPECT_EQ(hex(B(r16::__f_spacing_Q_ld(&x))), hex(v));
  }
}

TEST(QuadModel, ModelFunctionsAgreeWithFrexpq) {
  gen g;
  for (int i = 0; i < 100000; ++i) {
    const u128 v = g.any();
    // Zeros, infinities and NaNs have no fraction in [1/2, 1) for the formulas below to start
    // from.
    if ((v & ~kSign) >= kInf || (v & ~kSign) == 0) continue;
    const __float128 x = F(v);
    int e;
    const __float128 fr = frexpq(x, &e);
    const long_double l = L(v);
    ASSERT_EQ(r16::exponentl(l), e) << show(x);
    ASSERT_EQ(r16::ilogbl(l), ilogbq(x)) << show(x);
    ASSERT_TRUE(same(B(r16::fractionl(l)), B(fr))) << show(x);
    ASSERT_TRUE(same(B(r16::significandl(l)), B(fr * 2))) << show(x);
    ASSERT_TRUE(same(B(r16::rrspacingl(l)), B(ldexpq(fabsq(fr), 113)))) << show(x);
    // Within -150 to 149, far from both ends of the range, so this result is exact in any
    // direction.
    const int se = static_cast<int>(g.below(300)) - 150;
    ASSERT_TRUE(same(B(r16::set_exponentl(l, se)), B(ldexpq(fr, se)))) << show(x) << " " << se;
    // For x = 1, e is 1 and the spacing 2^-112. Near the bottom the exponent is held at -16494,
    // since no two representable values lie closer than the smallest subnormal.
    ASSERT_TRUE(same(B(r16::spacingl(l)), B(ldexpq(1.0Q, (e - 113 < -16493 ? -16494 : e - 113))))) << show(x);
    // At the ends of the range SET_EXPONENT overflows or rounds a subnormal
    // in the current direction.
    const int d = kDirections[i & 3];
    rounding rd(d);
    // The low end runs from -16382 down to -16501, through the subnormals and past the smallest
    // one. The high end runs from 16380 to 16387: as the fraction is at least 1/2 and below 1,
    // 16384 still fits and 16385 overflows.
    const int edge = g.coin() ? -16382 - static_cast<int>(g.below(120)) : 16380 + static_cast<int>(g.below(8));
    ASSERT_TRUE(same(B(r16::set_exponentl(l, edge)), B(ldexpq(fr, edge)))) << show(x) << " " << edge << " "
                                                                           << dir_name(d);
  }
}

TEST(QuadModel, ScalbnEdges) {
  struct {
    int dir;
    __float128 x;
    // 2^-16495 is half the smallest subnormal, so nearest ties to zero and only rounding away from
    // zero keeps a bit. Going from the smallest subnormal to 2^16383 takes n = 32877, more than a
    // single normal power of two can supply as a factor. INT_MAX and INT_MIN would overflow a
    // plain int sum of n and the exponent.
    int n;
    u128 want;
  } rows[] = {
      {FE_TONEAREST, 1.0Q, -16494, kMinSub},
      {FE_TONEAREST, 1.0Q, -16495, 0},
      {FE_UPWARD, 1.0Q, -16495, kMinSub},
      {FE_TONEAREST, -1.0Q, -16495, kSign},
      {FE_DOWNWARD, -1.0Q, -16495, kMinSub | kSign},
      {FE_TONEAREST, 1.0Q, 16384, kInf},
      {FE_TOWARDZERO, 1.0Q, 16384, kMaxFinite},
      {FE_DOWNWARD, -1.0Q, 16384, kInf | kSign},
      {FE_UPWARD, -1.0Q, 16384, kMaxFinite | kSign},
      {FE_TONEAREST, 1.0Q, INT_MAX, kInf},
      {FE_TONEAREST, 1.0Q, INT_MIN, 0},
      {FE_UPWARD, 1.0Q, INT_MIN, kMinSub},
      {FE_TONEAREST, F(kMinSub), 16494 + 16383, B(0x1p16383Q)},
      {FE_TONEAREST, F(kMinSub), INT_MAX, kInf},
      {FE_TONEAREST, F(kMaxFinite), -32765, B(0x1p-16382Q * (2 - 0x1p-112Q))},
      {FE_TONEAREST, 3.0Q, 0, B(3.0Q)},
      {FE_TONEAREST, -0.0Q, 100, kSign},
      {FE_TONEAREST, F(kInf | kSign), -100, kInf | kSign},
  };
  for (const auto& r : rows) {
    rounding rd(r.dir);
    const long_double x = L(r.x);
    EXPECT_TRUE(same(B(r16::__Qscalbn_ld(&x, r.n)), r.want)) << show(r.x) << " " << r.n << " " << dir_name(r.dir);
  }
}

TEST(QuadModel, ScalbnAgreesWithScalbnq) {
  gen g;
  for (int i = 0; i < 100000; ++i) {
    const u128 v = g.any();
    int n;
    switch (g.below(4)) {
      case 0:
        n = static_cast<int>(g.u());
        break;
      case 1:
        // Wide enough to carry a value across the full exponent range, 32877 steps from end to
        // end, in either direction.
        n = static_cast<int>(g.below(70000)) - 35000;
        break;
      default:
        // Cancels the exponent of v, so a normal operand ends up between about 2^-250 and 2^250.
        // With a biased exponent of 5000 and an offset of 7, n is 7 - 5000 + 16383 = 11390 and the
        // result has exponent 7.
        n = static_cast<int>(g.below(500)) - 250 - static_cast<int>((v >> 112) & 0x7fff) + 16383;
    }
    const int d = kDirections[i & 3];
    rounding rd(d);
    const __float128 want = scalbnq(F(v), n);
    ASSERT_TRUE(same(B(r16::__scalbnl(L(v), n)), B(want), true)) << show(F(v)) << " " << n << " " << dir_name(d);
  }
}

TEST(QuadModel, Sign) {
  struct {
    // The two functions part only where b is -0: __Qsign_ld treats it as positive, while
    // __Qf95_sign_ld takes its sign bit. A negative NaN in b makes both negative, so the former
    // cannot be the plain test b < 0, which is false for a NaN. The sign is also applied to a NaN
    // in a.
    u128 a, b, sign, f95_sign;
  } rows[] = {
      {B(3.0Q), kSign, B(3.0Q), B(-3.0Q)},
      {B(3.0Q), B(-2.0Q), B(-3.0Q), B(-3.0Q)},
      {B(-3.0Q), 0, B(3.0Q), B(3.0Q)},
      {B(3.0Q), kQNaN | kSign, B(-3.0Q), B(-3.0Q)},
      {B(3.0Q), kInf | kSign, B(-3.0Q), B(-3.0Q)},
      {B(-3.0Q), kMinSub | kSign, B(-3.0Q), B(-3.0Q)},
      {B(-3.0Q), kQNaN, B(3.0Q), B(3.0Q)},
      {kQNaN | kSign, B(1.0Q), kQNaN, kQNaN},
      {kSign, B(-1.0Q), kSign, kSign},
  };
  for (const auto& r : rows) {
    const long_double a = L(r.a), b = L(r.b);
    EXPECT_EQ(hex(B(r16::__Qsign_ld(&a, &b))), hex(r.sign)) << hex(r.a) << " " << hex(r.b);
    EXPECT_EQ(hex(B(r16::f90signl(a, b))), hex(r.sign));
    EXPECT_EQ(hex(B(r16::__Qf95_sign_ld(&a, &b))), hex(r.f95_sign)) << hex(r.a) << " " << hex(r.b);
  }
}

TEST(QuadModel, NearestAndNextafter) {
  struct {
    // Only a positive s steps upward; negative, zero and NaN all step downward. The step is uneven
    // at a power of two: from 1 it is 2^-112 up but 2^-113 down. Infinity stays put when pushed
    // outward and becomes the largest finite number when pushed inward.
    u128 x, s, want;
  } nearest[] = {
      {B(1.0Q), B(1.0Q), B(1.0Q + 0x1p-112Q)},
      {B(1.0Q), B(-1.0Q), B(1.0Q - 0x1p-113Q)},
      {0, B(-1.0Q), kMinSub | kSign},
      {kSign, B(5.0Q), kMinSub},
      {kMaxFinite, B(1.0Q), kInf},
      {kInf, B(1.0Q), kInf},
      {kInf, B(-1.0Q), kMaxFinite},
      {kInf | kSign, B(1.0Q), kMaxFinite | kSign},
      {B(1.0Q), 0, B(1.0Q - 0x1p-113Q)},
      {B(1.0Q), kQNaN, B(1.0Q - 0x1p-113Q)},
      {kMaxSub, B(1.0Q), kMinNormal},
      {kMinNormal | kSign, B(1.0Q), kMaxSub | kSign},
      {kMinSub, B(-2.0Q), 0},
  };
  for (const auto& r : nearest) {
    const long_double x = L(r.x), s = L(r.s);
    EXPECT_EQ(hex(B(r16::__f_nearest_Q_ld(&x, &s))), hex(r.want)) << hex(r.x) << " " << hex(r.s);
  }
  const long_double nan = L(kQNaN), one(1.0);
  EXPECT_TRUE(is_nan(B(r16::__f_nearest_Q_ld(&nan, &one))));

  struct {
    // When the operands compare equal the result is y, which is why +0 toward -0 gives -0.
    // Stepping from a subnormal down to zero keeps the sign of x.
    u128 x, y, want;
  } next[] = {
      {0, kSign, kSign},
      {kMinSub, 0, 0},
      {kMinSub | kSign, 0, kSign},
      {B(2.0Q), B(2.0Q), B(2.0Q)},
      {B(-1.0Q), kInf, B(-1.0Q + 0x1p-113Q)},
      {B(-1.0Q), kInf | kSign, B(-1.0Q - 0x1p-112Q)},
  };
  for (const auto& r : next) {
    const long_double x = L(r.x), y = L(r.y);
    EXPECT_EQ(hex(B(r16::__Qnextafter_ld(&x, &y))), hex(r.want)) << hex(r.x) << " " << hex(r.y);
  }

  gen g;
  for (int i = 0; i < 100000; ++i) {
    // Half the time b is a itself with its sign or one other bit flipped. Low-bit flips give close
    // neighbours, where the step may land exactly on b; independent draws would almost never do
    // that.
    u128 a = g.any(), b = g.coin() ? g.any() : a ^ (g.coin() ? kSign : u128{1} << g.below(127));
    const __float128 want = nextafterq(F(a), F(b));
    ASSERT_TRUE(same(B(r16::nextafterl(L(a), L(b))), B(want), true)) << show(F(a)) << " " << show(F(b));
  }
}

// MOD and MODULO: operands whose exponents lie close enough for a long
// division of any length, subnormals included.
std::pair<u128, u128> remainder_operands(gen& g) {
  switch (g.below(6)) {
    case 0:
      return {g.any(), g.any()};
    case 1: {
      const i64 e = static_cast<i64>(g.below(0x7fff));
      // Exponents at most two apart, so the quotient has only a few bits and the division loop
      // ends almost at once.
      return {g.with_exp(e), g.with_exp(e - static_cast<i64>(g.below(3)))};
    }
    case 2:
      // The dividend is at or near the bottom of the range and the divisor often subnormal, so the
      // divisor may have no implicit leading bit.
      return {g.with_exp(static_cast<i64>(g.below(300))), g.coin() ? g.sign() | (g.fraction() >> g.below(113))
                                                                    : g.with_exp(static_cast<i64>(g.below(200)))};
    default: {
      const i64 e = static_cast<i64>(g.below(0x7ffe)) + 1;
      // Up to 399 exponent steps apart, so the quotient can run to about 400 bits. Near the bottom
      // a negative difference is clamped by with_exp.
      return {g.with_exp(e), g.with_exp(e - static_cast<i64>(g.below(400)))};
    }
  }
}

TEST(QuadModel, ModEdges) {
  struct {
    // mod takes the sign of x. modulo adds y when the signs differ and the remainder is nonzero:
    // -5.5 by 2 leaves -1.5, and -1.5 + 2 = 0.5. A zero remainder is not adjusted and keeps the
    // sign of x, so -4 by 2 is -0 in both columns. With y infinite, -1 becomes -1 + inf, an
    // infinity.
    u128 x, y, mod, modulo;
  } rows[] = {
      {B(5.5Q), B(2.0Q), B(1.5Q), B(1.5Q)},
      {B(-5.5Q), B(2.0Q), B(-1.5Q), B(0.5Q)},
      {B(5.5Q), B(-2.0Q), B(1.5Q), B(-0.5Q)},
      {B(-5.5Q), B(-2.0Q), B(-1.5Q), B(-1.5Q)},
      {B(4.0Q), B(2.0Q), 0, 0},
      {B(-4.0Q), B(2.0Q), kSign, kSign},
      {B(2.0Q), B(-2.0Q), 0, 0},
      {B(-2.0Q), B(2.0Q), kSign, kSign},
      {B(2.0Q), kInf, B(2.0Q), B(2.0Q)},
      {B(-1.0Q), kInf, B(-1.0Q), kInf},
      {kMaxSub, B(3.0Q), kMaxSub, kMaxSub},
      {kMaxSub | kSign, B(3.0Q), kMaxSub | kSign, B(3.0Q)},
      {kMaxFinite, kMinSub, 0, 0},
      {kMaxFinite, B(3.0Q), B(fmodq(FLT128_MAX, 3.0Q)), B(fmodq(FLT128_MAX, 3.0Q))},
      {kMinNormal + 3, kMinNormal - 1, B(F(kMinNormal + 3) - F(kMinNormal - 1)),
       B(F(kMinNormal + 3) - F(kMinNormal - 1))},
      {B(1.0Q), B(0x1p-16494Q * 3), B(fmodq(1.0Q, 0x1p-16494Q * 3)), B(fmodq(1.0Q, 0x1p-16494Q * 3))},
      {0, B(3.0Q), 0, 0},
      {kSign, B(-3.0Q), kSign, kSign},
  };
  for (const auto& r : rows) {
    const long_double x = L(r.x), y = L(r.y);
    EXPECT_EQ(hex(B(r16::__Qfmod_ld(&x, &y))), hex(r.mod)) << hex(r.x) << " " << hex(r.y);
    EXPECT_EQ(hex(B(r16::__f_modulo_Q_ld(&x, &y))), hex(r.modulo)) << hex(r.x) << " " << hex(r.y);
  }
  // A zero divisor of either sign, an infinite dividend or a NaN on either side leaves no defined
  // remainder. An infinite divisor under a finite dividend is not among them: there x itself is
  // the remainder.
  const u128 nan_cases[][2] = {{B(2.0Q), 0}, {B(2.0Q), kSign}, {kInf, B(2.0Q)}, {kQNaN, B(2.0Q)},
                               {B(2.0Q), kSNaN}, {0, 0}, {kInf, 0}, {kInf, kInf}};
  for (const auto& c : nan_cases) {
    EXPECT_TRUE(is_nan(B(r16::fmodl(L(c[0]), L(c[1]))))) << hex(c[0]) << " " << hex(c[1]);
    EXPECT_TRUE(is_nan(B(r16::modulol(L(c[0]), L(c[1]))))) << hex(c[0]) << " " << hex(c[1]);
  }
}

// Divisors of few significant bits (360, small integers, short fractions)
// under quotients of any length.
TEST(QuadModel, ModOfShortDivisorsAtEveryExponent) {
  gen g;
  // The list includes a negative divisor, a subnormal one (7 * 2^-16400) and two with 63 set bits
  // in a row. Dividing by 1 leaves just the fractional part of the dividend.
  const __float128 divisors[] = {360.0Q, -360.0Q, 3.0Q, 45.0Q, 0.1875Q, 0x1p-16400Q * 7, 0x7fffffffffffffffp-20Q,
                                 0x7fffffffffffffffp0Q, 1.0Q};
  for (int i = 0; i < 20000; ++i) {
    const u128 a = g.with_exp(static_cast<i64>(g.below(0x7ffe)));
    const __float128 p = divisors[i % std::size(divisors)];
    ASSERT_TRUE(same(B(r16::fmodl(L(a), L(B(p)))), B(fmodq(F(a), p)), true)) << show(F(a)) << " " << show(p);
  }
}

TEST(QuadModel, ModAndModuloAgreeWithFmodq) {
  gen g;
  for (int i = 0; i < 100000; ++i) {
    const auto [a, p] = remainder_operands(g);
    const __float128 fa = F(a), fp = F(p);
    const __float128 mod = fmodq(fa, fp);
    // A remainder is always exactly representable, so this comparison needs no rounding direction.
    ASSERT_TRUE(same(B(r16::fmodl(L(a), L(p))), B(mod), true)) << show(fa) << " " << show(fp);
    const int d = kDirections[i & 3];
    rounding rd(d);
    __float128 modulo = mod;
    // Only this addition can be inexact, for instance when a tiny negative remainder meets a
    // divisor of 3, so rd matters here and the reference has to be added up while it is in force.
    // Comparisons with NaN are false, which leaves the NaN from fmodq in place.
    if (((fa < 0 && fp > 0) || (fa > 0 && fp < 0)) && mod != 0) modulo = mod + fp;
    ASSERT_TRUE(same(B(r16::modulol(L(a), L(p))), B(modulo), true))
        << show(fa) << " " << show(fp) << " " << dir_name(d);
  }
}

}  // namespace
