// The ** entries as compiled code calls them: the integer rules and their
// wrap-around, the REAL edge values in every rounding direction with their
// flags, the paths chosen by the size of the exponent, complex powers, and
// __pow_di against MPFR.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <quadmath.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "ieee_test.h"

#include "varn.h"

using ieee_test::c4;
using ieee_test::c8;

extern "C" {
// Base and exponent both travel by address. With C linkage the linker matches names alone, so a
// wrong pointer type here would still link and read the wrong number of bytes; keep each
// declaration in step with the entry it binds.
i32 __pow_ii(const i32*, const i32*);
i64 __pow_ll(const i64*, const i64*);
i32 __pow_i4u4(const i32*, const u32*);
i64 __pow_i8u8(const i64*, const u64*);
u32 __pow_u4i4(const u32*, const i32*);
u32 __pow_u4u4(const u32*, const u32*);
u64 __pow_u8i8(const u64*, const i64*);
u64 __pow_u8u8(const u64*, const u64*);
float __pow_ri(const float*, const i32*);
float __pow_rl(const float*, const i64*);
float __pow_r4u8(const float*, const u64*);
double __pow_di(const double*, const i32*);
double __pow_dl(const double*, const i64*);
double __pow_r8u8(const double*, const u64*);
long double __pow_qi(const long double*, const i32*);
c4 __pow_ci_f(const c4*, const i32*);
c4 __pow_cl_f(const c4*, const i64*);
c4 __pow_c4u8_f(const c4*, const u64*);
c8 __pow_zi_f(const c8*, const i32*);
c8 __pow_zl_f(const c8*, const i64*);
c8 __pow_c8u8_f(const c8*, const u64*);
c4 __pow_cc_f(const c4*, const c4*);
c8 __pow_zz_f(const c8*, const c8*);
}

namespace {

using namespace ieee_test;

// B and N are deduced twice, from the entry's signature and from the argument, and the two must
// agree. Literals therefore carry exact types: pw(__pow_ll, 0, 0) would not compile, while i64{0}
// does.
template <class R, class B, class N>
R pw(R (*f)(const B*, const N*), B x, N n) {
  return f(&x, &n);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// An overflowing result becomes infinity or the largest finite value depending on the rounding
// direction, so the edge rows need both.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kMaxF = std::numeric_limits<float>::max();

TEST(IntegerPower, Rules) {
  // 0**0 is 1, 0**n is 0 for every other n, negative ones included.
  EXPECT_EQ(pw(__pow_ii, 0, 0), 1);
  EXPECT_EQ(pw(__pow_ll, i64{0}, i64{0}), 1);
  EXPECT_EQ(pw(__pow_i4u4, 0, 0u), 1);
  EXPECT_EQ(pw(__pow_i8u8, i64{0}, u64{0}), 1);
  EXPECT_EQ(pw(__pow_u4i4, 0u, 0), 1u);
  EXPECT_EQ(pw(__pow_u4u4, 0u, 0u), 1u);
  EXPECT_EQ(pw(__pow_u8i8, u64{0}, i64{0}), 1u);
  EXPECT_EQ(pw(__pow_u8u8, u64{0}, u64{0}), 1u);
  EXPECT_EQ(pw(__pow_ii, 0, -1), 0);
  EXPECT_EQ(pw(__pow_ll, i64{0}, i64{-1}), 0);
  EXPECT_EQ(pw(__pow_u4i4, 0u, -1), 0u);
  EXPECT_EQ(pw(__pow_u8i8, u64{0}, i64{-1}), 0u);
  // Base 1 escapes the rule that a negative exponent gives 0, even for INT32_MIN, whose magnitude
  // does not fit an i32.
  EXPECT_EQ(pw(__pow_ii, 1, INT32_MIN), 1);
  EXPECT_EQ(pw(__pow_u8u8, u64{1}, ~u64{0}), 1u);
  // (-1)**n by the low bit; the most negative n counts as even.
  for (i32 n : {-5, -4, -1, 1, 2, 3, INT32_MAX}) EXPECT_EQ(pw(__pow_ii, -1, n), n & 1 ? -1 : 1) << n;
  // Negating INT32_MIN overflows, so the parity has to come from the exponent's own bits: its low
  // bit is 0, hence 1.
  EXPECT_EQ(pw(__pow_ii, -1, INT32_MIN), 1);
  EXPECT_EQ(pw(__pow_ll, i64{-1}, INT64_MIN), 1);
  EXPECT_EQ(pw(__pow_ll, i64{-1}, i64{-3}), -1);
  EXPECT_EQ(pw(__pow_i8u8, i64{-1}, ~u64{0}), -1);
  EXPECT_EQ(pw(__pow_i4u4, -1, 4u), 1);
  // Any other base with a negative exponent gives 0.
  EXPECT_EQ(pw(__pow_ii, 3, -1), 0);
  EXPECT_EQ(pw(__pow_ii, -3, -2), 0);
  EXPECT_EQ(pw(__pow_ll, i64{-2}, i64{-1}), 0);
  EXPECT_EQ(pw(__pow_u4i4, 5u, -2), 0u);
  // Base 2: a shift below each member's limit.
  EXPECT_EQ(pw(__pow_ii, 2, 31), INT32_MIN);
  // The count reaches the width of the type. An x86 shift instruction would reduce 32 to 0 and
  // leave 1, so the limit must be tested before shifting.
  EXPECT_EQ(pw(__pow_ii, 2, 32), 0);
  EXPECT_EQ(pw(__pow_ii, 2, -1), 0);
  EXPECT_EQ(pw(__pow_i4u4, 2, 30u), 1 << 30);
  // With an unsigned exponent the signed result stops one bit earlier: 2**31 is 0 here but
  // INT32_MIN from __pow_ii. The 64-bit pair differs in the same way at 2**63.
  EXPECT_EQ(pw(__pow_i4u4, 2, 31u), 0);
  EXPECT_EQ(pw(__pow_u4i4, 2u, 31), 2147483648u);
  EXPECT_EQ(pw(__pow_u4u4, 2u, 31u), 2147483648u);
  EXPECT_EQ(pw(__pow_u4u4, 2u, 32u), 0u);
  EXPECT_EQ(pw(__pow_ll, i64{2}, i64{63}), INT64_MIN);
  EXPECT_EQ(pw(__pow_ll, i64{2}, i64{64}), 0);
  EXPECT_EQ(pw(__pow_i8u8, i64{2}, u64{62}), i64{1} << 62);
  EXPECT_EQ(pw(__pow_i8u8, i64{2}, u64{63}), 0);
  EXPECT_EQ(pw(__pow_u8i8, u64{2}, i64{63}), u64{1} << 63);
  EXPECT_EQ(pw(__pow_u8u8, u64{2}, u64{64}), 0u);
  // Base 2 with a negative exponent is 0 as for any other base, not a
  // shift by a negative count.
  EXPECT_EQ(pw(__pow_u4i4, 2u, -1), 0u);
  EXPECT_EQ(pw(__pow_u8i8, u64{2}, i64{-1}), 0u);
  EXPECT_EQ(pw(__pow_u8i8, u64{2}, INT64_MIN), 0u);
}

// Products modulo 2^w against repeated multiplication, and a few facts of
// the multiplicative group modulo 2^w for exponents beyond any loop.
TEST(IntegerPower, WrapAroundAgainstRepeatedProducts) {
  std::mt19937_64 rng(3);
  for (int t = 0; t < 3000; ++t) {
    // The random right shift varies the size of the base: a shift of 0 keeps 64 bits, a shift of
    // 63 leaves 0 or 1. Plain draws would almost never produce a small base.
    const u64 x = rng() >> (rng() % 64);
    const u32 n = static_cast<u32>(rng() % 300);
    u64 r8 = 1;
    u32 r4 = 1;
    // Unsigned products wrap by definition, which makes them a valid reference modulo 2^64 and
    // 2^32. With n = 0 the loop does not run and both stay 1, the wanted value for base 0 too.
    for (u32 k = 0; k < n; ++k) r8 *= x, r4 *= static_cast<u32>(x);
    ASSERT_EQ(pw(__pow_u8u8, x, u64{n}), r8) << x << " " << n;
    ASSERT_EQ(pw(__pow_u4u4, static_cast<u32>(x), n), r4) << x << " " << n;
    // The low bits of a product do not depend on whether the factors are read as signed, so the
    // unsigned reference serves the signed entries after a cast. The exponent stays below 300, so
    // the rule for negative exponents never interferes.
    ASSERT_EQ(pw(__pow_ll, static_cast<i64>(x), static_cast<i64>(n)), static_cast<i64>(r8)) << x << " " << n;
    ASSERT_EQ(pw(__pow_ii, static_cast<i32>(x), static_cast<i32>(n)), static_cast<i32>(r4)) << x << " " << n;
    ASSERT_EQ(pw(__pow_i8u8, static_cast<i64>(x), u64{n}), static_cast<i64>(r8)) << x << " " << n;
    ASSERT_EQ(pw(__pow_i4u4, static_cast<i32>(x), n), static_cast<i32>(r4)) << x << " " << n;
    ASSERT_EQ(pw(__pow_u8i8, x, static_cast<i64>(n)), r8) << x << " " << n;
    ASSERT_EQ(pw(__pow_u4i4, static_cast<u32>(x), static_cast<i32>(n)), r4) << x << " " << n;
  }
  // An odd x to the power 2^(w-2) is 1 modulo 2^w; an even one to w or more
  // is 0.
  EXPECT_EQ(pw(__pow_ii, 3, 1 << 30), 1);
  EXPECT_EQ(pw(__pow_u4u4, 12345u, 1u << 30), 1u);
  EXPECT_EQ(pw(__pow_ll, i64{-7}, i64{1} << 62), 1);
  // 3 * 2^62 still fits 64 bits and is a multiple of 2^62, so the power is 1 cubed.
  EXPECT_EQ(pw(__pow_u8u8, u64{5}, (u64{1} << 62) * 3), 1u);
  // 6 is 2 * 3, so its n-th power carries a factor 2^n, and for n >= 64 no bit of the low word is
  // left.
  EXPECT_EQ(pw(__pow_u8i8, u64{6}, INT64_MAX), 0u);
  EXPECT_EQ(pw(__pow_ii, 6, 32), 0);
  // One step past the exponent that gives 1 brings the base back, which a result stuck at 1 would
  // not show.
  EXPECT_EQ(pw(__pow_ii, 3, (1 << 30) + 1), 3);
}

// REAL edge values: one row per case, one expected value per rounding
// direction (nearest, down, up, toward zero).
TEST(RealPower, EdgeValuesInEveryDirection) {
  constexpr double tiny = 0x1p-1074;
  struct {
    double x;
    i32 n;
    // The four columns follow the order of kDirections. 2**-1075 is exactly half of tiny: nearest
    // takes the even neighbour 0, only upward gives tiny, and for base -2 only downward gives
    // -tiny. 0.5**-1025 is 2**1025, past the range, so the directions that round toward zero stop
    // at kMax. The last row inverts a subnormal whose reciprocal, 2^1024 / 1.5, is still finite.
    double want[4];
  } d_rows[] = {
      {2.0, -1074, {tiny, tiny, tiny, tiny}},
      {2.0, -1075, {0.0, 0.0, tiny, 0.0}},
      {-2.0, -1075, {-0.0, -tiny, -0.0, -0.0}},
      {0.5, -1025, {kInf, kMax, kInf, kMax}},
      {-0.5, -1025, {-kInf, -kInf, -kMax, -kMax}},
      {0.5, 1075, {0.0, 0.0, tiny, 0.0}},
      {2.0, 10, {1024.0, 1024.0, 1024.0, 1024.0}},
      {-2.0, -3, {-0.125, -0.125, -0.125, -0.125}},
      {0.0, 0, {1.0, 1.0, 1.0, 1.0}},
      {kInf, 0, {1.0, 1.0, 1.0, 1.0}},
      {0.0, -1, {kInf, kInf, kInf, kInf}},
      {-0.0, -3, {-kInf, -kInf, -kInf, -kInf}},
      {-0.0, -2, {kInf, kInf, kInf, kInf}},
      {kInf, -3, {0.0, 0.0, 0.0, 0.0}},
      {-kInf, -3, {-0.0, -0.0, -0.0, -0.0}},
      {-kInf, -2, {0.0, 0.0, 0.0, 0.0}},
      {1.5, INT32_MIN, {0.0, 0.0, tiny, 0.0}},
      {0.5, INT32_MIN, {kInf, kMax, kInf, kMax}},
      {-0.5, INT32_MIN, {kInf, kMax, kInf, kMax}},
      {-1.0, INT32_MIN, {1.0, 1.0, 1.0, 1.0}},
      {0x1p-1074, -1, {kInf, kMax, kInf, kMax}},
      {0x1.8p-1024, -1, {0x1.5555555555555p1023, 0x1.5555555555555p1023, 0x1.5555555555556p1023, 0x1.5555555555555p1023}},
  };
  struct {
    float x;
    i32 n;
    // These values follow the path taken, not only the exact power. For -2**1101 upward the row
    // wants -infinity, where rounding the negative result itself would stop at -kMaxF; the rows
    // with base -0x1p-128f do stop there. Moving the limit of 1100 changes which values are right.
    float want[4];
  } r_rows[] = {
      {2.0f, -149, {0x1p-149f, 0x1p-149f, 0x1p-149f, 0x1p-149f}},
      {2.0f, -150, {0.0f, 0.0f, 0x1p-149f, 0.0f}},
      {-2.0f, 1101, {-kInfF, -kInfF, -kInfF, -kMaxF}},  // by exp and log
      {-2.0f, 1100, {kInfF, kMaxF, kInfF, kMaxF}},     // by squaring
      {-1.0f, INT32_MAX, {-1.0f, -1.0f, -1.0f, -1.0f}},
      {1.0f, INT32_MIN, {1.0f, 1.0f, 1.0f, 1.0f}},
      {0.0f, -1, {kInfF, kInfF, kInfF, kInfF}},
      {-0.0f, -3, {-kInfF, -kInfF, -kInfF, -kInfF}},
      {0x1p-128f, INT32_MAX, {0.0f, 0.0f, 0x1p-149f, 0.0f}},  // seven squarings at most
      {-0x1p-128f, INT32_MAX, {-0.0f, -0x1p-149f, -0.0f, -0.0f}},
      {-0x1p-128f, INT32_MIN + 1, {-kInfF, -kInfF, -kMaxF, -kMaxF}},
      {-kInfF, 7, {-kInfF, -kInfF, -kInfF, -kInfF}},
      {3.0f, 2, {9.0f, 9.0f, 9.0f, 9.0f}},
  };
  // k picks the rounding direction and the column of want together, so the two orders must stay
  // the same.
  for (int k = 0; k < 4; ++k) {
    rounding_direction rd(kDirections[k]);
    for (const auto& r : d_rows) {
      // An ordinary == would accept 0.0 for -0.0, and several rows differ in nothing but that
      // sign.
      EXPECT_TRUE(same(pw(__pow_di, r.x, r.n), r.want[k])) << r.x << "**" << r.n << " " << direction_name(kDirections[k]);
      // The same rows hold for the 64-bit exponent, although those with INT32_MIN lie beyond
      // -1100, where __pow_dl changes its method.
      EXPECT_TRUE(same(pw(__pow_dl, r.x, i64{r.n}), r.want[k])) << r.x << "**" << r.n;
    }
    for (const auto& r : r_rows) {
      EXPECT_TRUE(same(pw(__pow_ri, r.x, r.n), r.want[k])) << r.x << "**" << r.n << " " << direction_name(kDirections[k]);
      EXPECT_TRUE(same(pw(__pow_rl, r.x, i64{r.n}), r.want[k])) << r.x << "**" << r.n;
    }
  }
  EXPECT_TRUE(std::isnan(pw(__pow_di, std::nan(""), -5)));
  EXPECT_TRUE(std::isnan(pw(__pow_di, std::nan(""), 5)));
  // A zero exponent wins over a NaN base, as it does in the C function pow.
  EXPECT_TRUE(same(pw(__pow_di, std::nan(""), 0), 1.0));
  EXPECT_TRUE(std::isnan(pw(__pow_ri, std::nanf(""), INT32_MIN)));
}

TEST(RealPower, FlagsOfZeroInfiniteAndNaNBases) {
  // The whole set of raised flags is compared, so an additional inexact or overflow flag fails the
  // test just as a missing division by zero does.
  EXPECT_EQ(raised_by([] { (void)pw(__pow_di, 0.0, -1); }), FE_DIVBYZERO);
  EXPECT_EQ(raised_by([] { (void)pw(__pow_di, -0.0, -3); }), FE_DIVBYZERO);
  // -1100 is the last exponent before __pow_dl turns to powl, so this checks the flag at the very
  // edge of the first path.
  EXPECT_EQ(raised_by([] { (void)pw(__pow_dl, -0.0, i64{-1100}); }), FE_DIVBYZERO);
  EXPECT_EQ(raised_by([] { (void)pw(__pow_di, kInf, -3); }), 0);
  EXPECT_EQ(raised_by([] { (void)pw(__pow_di, std::nan(""), -3); }), 0);
  // The result is subnormal but exact, so no flag is due. Forming 2**1074 first and inverting it
  // would overflow on the way and leave flags behind.
  EXPECT_EQ(raised_by([] { (void)pw(__pow_di, 2.0, -1074); }), 0);
  EXPECT_EQ(raised_by([] { (void)pw(__pow_di, 0.0, 0); }), 0);
  EXPECT_EQ(raised_by([] { (void)pw(__pow_ri, 0.0f, -1); }), FE_DIVBYZERO);
}

// __pow_dl: the scaled powering of __pow_di down to -1100, x87 powl below.
TEST(RealPower, ExponentSizeChoosesThePath) {
  EXPECT_TRUE(same(pw(__pow_dl, 2.0, i64{-1074}), f64(1)));
  EXPECT_TRUE(same(pw(__pow_dl, 2.0, i64{-1075}), 0.0));
  EXPECT_TRUE(same(pw(__pow_dl, 0.5, INT64_MIN), kInf));
  // INT64_MIN + 1 is odd and needs 63 bits. The 64-bit significand of the x87 format holds it
  // exactly, so the parity survives; a REAL(8) would round it to an even number.
  EXPECT_TRUE(same(pw(__pow_dl, -1.0, INT64_MIN + 1), -1.0));
  std::mt19937_64 rng(11);
  int differ = 0;
  for (int i = 0; i < 2000; ++i) {
    // 53 random bits times 2^-62 add less than 2^-9 to 1, so even the power -1101 stays above
    // about 0.11 and neither range limit can hide a difference between the paths.
    const double x = 1.0 + static_cast<double>(rng() >> 11) * 0x1p-62;  // results near 1
    EXPECT_TRUE(same(pw(__pow_dl, x, i64{-1100}), pw(__pow_di, x, -1100))) << hex(x);
    const double by_powl = static_cast<double>(powl(x, -1101.0L));
    EXPECT_TRUE(same(pw(__pow_dl, x, i64{-1101}), by_powl)) << hex(x);
    // Agreement with powl at -1101 proves a change of path only if __pow_di gives other bits for
    // some of the same bases, so those cases are counted.
    differ += bits(pw(__pow_di, x, -1101)) != bits(by_powl);
  }
  EXPECT_GT(differ, 0);  // the two paths are told apart
  // The REAL(4) members leave the squaring loop above 1100.
  const float f = opaque(1.001f);
  const double l = std::log(static_cast<double>(f));
  EXPECT_TRUE(same(pw(__pow_ri, f, 1101), static_cast<float>(std::exp(1101 * l))));
  // The negative power is the reciprocal of the positive one, not exp of a negative product. The
  // two can round differently, and the comparison is exact.
  EXPECT_TRUE(same(pw(__pow_ri, f, -1101), static_cast<float>(1.0 / std::exp(1101 * l))));
  // At 1100 the squaring still runs in REAL(8) and is rounded once at the end, so it equals
  // __pow_di followed by a conversion.
  EXPECT_TRUE(same(pw(__pow_ri, f, 1100), static_cast<float>(pw(__pow_di, static_cast<double>(f), 1100))));
}

TEST(RealPower, WideExponents) {
  // INTEGER(8) and UNSIGNED(8) exponents beyond INTEGER(4) keep their parity.
  EXPECT_TRUE(same(pw(__pow_rl, -1.0f, (i64{1} << 40) + 1), -1.0f));
  // The low 32 bits of this exponent read as -1, so an entry that cut it short would return -0.5
  // instead of -0.0.
  EXPECT_TRUE(same(pw(__pow_rl, -2.0f, -(i64{1} << 40) - 1), -0.0f));
  // Here the low 32 bits are all zero, and a shortened exponent would give 1.
  EXPECT_TRUE(same(pw(__pow_rl, 0.5f, -(i64{1} << 40)), kInfF));
  // 2^64 - 1 is odd, but converted to floating point it becomes 2^64, which is even and would lose
  // the minus sign.
  EXPECT_TRUE(same(pw(__pow_r4u8, -1.0f, ~u64{0}), -1.0f));
  EXPECT_TRUE(same(pw(__pow_r4u8, -1.5f, (u64{1} << 60) + 1), -kInfF));
  EXPECT_TRUE(same(pw(__pow_r4u8, 3.0f, u64{4}), 81.0f));
  EXPECT_TRUE(same(pw(__pow_r4u8, 0.0f, u64{0}), 1.0f));
  // __pow_r8u8 above 1100: pow of |x|, the sign settled by the exponent's
  // parity, which a conversion to REAL(8) would lose.
  EXPECT_TRUE(same(pw(__pow_r8u8, -1.5, (u64{1} << 60) + 1), -kInf));
  EXPECT_TRUE(same(pw(__pow_r8u8, -0.5, (u64{1} << 60) + 1), -0.0));
  EXPECT_TRUE(same(pw(__pow_r8u8, -1.5, u64{1} << 60), kInf));
  // 2^53 + 1 is the first integer a REAL(8) cannot hold. The power is about exp(900000), far past
  // the range, so only the sign is in question.
  EXPECT_TRUE(same(pw(__pow_r8u8, -1.0000000001, (u64{1} << 53) + 1), -kInf));
  EXPECT_TRUE(same(pw(__pow_r8u8, -0.999, ~u64{0}), -0.0));
  EXPECT_TRUE(same(pw(__pow_r8u8, -1.0, ~u64{0}), -1.0));
  EXPECT_TRUE(same(pw(__pow_r8u8, -0.0, u64{5}), -0.0));
  // An exponent with its top bit set must stay unsigned: read as signed it would be negative and
  // turn the infinity into 0.
  EXPECT_TRUE(same(pw(__pow_r8u8, -kInf, u64{1} << 63), kInf));
  EXPECT_TRUE(same(pw(__pow_r8u8, 2.0, u64{1023}), 0x1p1023));
  EXPECT_TRUE(same(pw(__pow_r8u8, -2.0, u64{3}), -8.0));
  const double x = opaque(1.0001);
  // 5000 lies above the limit of 1100, so the result must match pow bit for bit; powering by
  // squaring could differ in the last places.
  EXPECT_TRUE(same(pw(__pow_r8u8, x, u64{5000}), std::pow(x, 5000.0)));
}

TEST(RealPower, ExtendedBase) {
  // Powers of ten exactly up to 10^27, the largest that fits 64 bits.
  long double p = 1;
  // p is multiplied after each comparison, so it holds 10^n when checked. It stays exact because
  // 10^27 is 5^27 * 2^27 and 5^27 needs only 63 bits.
  for (i32 n = 0; n <= 27; ++n, p *= 10) EXPECT_EQ(pw(__pow_qi, 10.0L, n), p) << n;
  EXPECT_EQ(pw(__pow_qi, 2.0L, -16445), 0x1p-16445L);
  // Half of the smallest subnormal is a tie, and rounding to even gives 0. The line before must
  // reach that subnormal although 2**16445 itself overflows.
  EXPECT_EQ(pw(__pow_qi, 2.0L, -16446), 0.0L);
  EXPECT_EQ(pw(__pow_qi, -1.0L, INT32_MIN + 1), -1.0L);
  EXPECT_EQ(pw(__pow_qi, 0.0L, 0), 1.0L);
  EXPECT_TRUE(std::isinf(pw(__pow_qi, -0.0L, -3)) && std::signbit(pw(__pow_qi, -0.0L, -3)));
  const long double x = opaque(1.0001L);
  EXPECT_EQ(pw(__pow_qi, x, 5000), powl(x, 5000));
  EXPECT_EQ(pw(__pow_qi, x, -5000), powl(x, -5000));
}

// Within one unit of REAL(4) of the exact power, both paths.
TEST(RealPower, Real4AgainstMpfr) {
  std::mt19937_64 rng(44);
  mpfr_t e;
  mpfr_init2(e, 128);
  for (int i = 0; i < 100000; ++i) {
    const i32 n = static_cast<i32>(rng() % 6001) - 3000;
    if (n == 0) continue;
    // The base is drawn so that |log2 x| <= 120 / |n|, which keeps the power between about 2^-120
    // and 2^120, inside the normal range of REAL(4). For |n| = 3000 the magnitude of x lies within
    // about 3 percent of 1.
    const double span = 120.0 / std::abs(n);
    const float x = static_cast<float>(std::exp2((static_cast<double>(rng() >> 11) * 0x1p-52 - 1) * span)) *
                    (rng() & 1 ? -1.0f : 1.0f);
    const float got = pw(__pow_ri, x, n);
    mpfr_set_flt(e, x, MPFR_RNDN);
    // The power overwrites its own base, which MPFR allows, so e has to be set again from x on
    // each pass. The 128 bits make the error of the reference negligible beside the 24 bits of the
    // result.
    mpfr_pow_si(e, e, n, MPFR_RNDN);
    ASSERT_LT(ulps(got, e, 24, -149), 1.0) << hex(x) << "**" << n << " = " << hex(got);
  }
  mpfr_clear(e);
}

// The error of binary powering grows with the number of roundings, about
// one unit in the last place per unit of |n| at worst: the bound asserted is
// |n| + 32 units. The figures by size of |n| are printed.
TEST(RealPower, Real8AgainstMpfr) {
  std::mt19937_64 rng(0x1db);
  mpfr_t e;
  mpfr_init2(e, 256);
  const int bands[] = {4, 64, 2000};
  double worst[3] = {};
  for (int i = 0; i < 1000000; ++i) {
    const i32 n = static_cast<i32>(rng() % 4001) - 2000;
    if (n == 0) continue;
    // This keeps the power within about 2^-1000 to 2^1000, clear of overflow and of subnormals,
    // where the relative error would mean something else.
    const double span = 1000.0 / std::abs(n);
    const double x = std::exp2((static_cast<double>(rng() >> 11) * 0x1p-52 - 1) * span) * (rng() & 1 ? -1 : 1);
    const double got = pw(__pow_di, x, n);
    mpfr_set_d(e, x, MPFR_RNDN);
    mpfr_pow_si(e, e, n, MPFR_RNDN);
    const double u = ulps(got, e, 53, -1074);
    ASSERT_LE(u, std::abs(n) + 32.0) << hex(x) << "**" << n << " = " << hex(got);
    // The bands are nested: an exponent of 3 counts in the three of them, one of 100 only in the
    // last.
    for (int b = 0; b < 3; ++b)
      if (std::abs(n) <= bands[b]) worst[b] = std::max(worst[b], u);
  }
  mpfr_clear(e);
  printf("__pow_di against MPFR, max units in the last place: |n| <= 4: %.2f, <= 64: %.2f, <= 2000: %.1f\n",
         worst[0], worst[1], worst[2]);
}

TEST(ComplexPower, IntegerExponents) {
  auto same4 = [](c4 got, float re, float im) { return same(__real__ got, re) && same(__imag__ got, im); };
  auto same8 = [](c8 got, double re, double im) { return same(__real__ got, re) && same(__imag__ got, im); };
  // r2 has a negative zero as its imaginary part. Multiplying it by itself would keep that -0.0,
  // yet the powers below want +0.0.
  const c4 z0 = C4(0, 0), r2 = C4(2, -0.0f), i4 = C4(0, 1);
  EXPECT_TRUE(same4(pw(__pow_ci_f, z0, 0), 1.0f, 0.0f));
  EXPECT_TRUE(same4(pw(__pow_ci_f, r2, 3), 8.0f, 0.0f));
  EXPECT_TRUE(same4(pw(__pow_ci_f, i4, -1), 0.0f, -1.0f));
  EXPECT_TRUE(same4(pw(__pow_ci_f, i4, 2), -1.0f, 0.0f));
  EXPECT_TRUE(same4(pw(__pow_cl_f, i4, i64{-3}), -0.0f, 1.0f));  // i**(-3) by the product formula
  // Once the real part overflows, a general complex product would form infinity times zero, a NaN.
  // The imaginary part must nevertheless come out as 0.
  EXPECT_TRUE(same4(pw(__pow_cl_f, r2, (i64{1} << 40) + 1), kInfF, 0.0f));
  EXPECT_TRUE(same4(pw(__pow_c4u8_f, C4(1.5f, -2.0f), u64{1}), 1.5f, -2.0f));
  EXPECT_TRUE(same4(pw(__pow_c4u8_f, C4(1, 1), u64{4}), -4.0f, 0.0f));
  const c8 one_one = C8(1, 1);
  EXPECT_TRUE(same8(pw(__pow_zi_f, one_one, 4), -4.0, 0.0));
  EXPECT_TRUE(same8(pw(__pow_zi_f, one_one, -2), 0.0, -0.5));
  EXPECT_TRUE(same8(pw(__pow_zi_f, C8(-0.0, 0.0), 0), 1.0, 0.0));
  // The wanted value is 1/9 rounded once: 3 is squared exactly and then inverted, whereas squaring
  // 1/3 would round twice.
  EXPECT_TRUE(same8(pw(__pow_zi_f, C8(3, 0), -2), 1.0 / 9, 0.0));
  // 2**1074 overflows, so the power cannot be formed first and inverted afterwards; the subnormal
  // result has to be reached directly.
  EXPECT_TRUE(same8(pw(__pow_zl_f, C8(2, -0.0), i64{-1074}), 0x1p-1074, 0.0));
  EXPECT_TRUE(same8(pw(__pow_zl_f, C8(0, 2), i64{1}), 0.0, 2.0));
  EXPECT_TRUE(same8(pw(__pow_c8u8_f, C8(-1.5, 0), (u64{1} << 60) + 1), -kInf, 0.0));
  // Smith's reciprocal keeps tiny and huge results finite.
  const c8 r = pw(__pow_zi_f, C8(1e200, 1e200), -1);
  // Dividing by re^2 + im^2 would fail, since 2e400 is beyond REAL(8). The exact answer is (1 - i)
  // / 2e200.
  EXPECT_NEAR(__real__ r, 0.5e-200, 1e-215);
  EXPECT_NEAR(__imag__ r, -0.5e-200, 1e-215);
}

// Powers of random bases within a few units of binary128 products.
TEST(ComplexPower, AgainstBinary128) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const double a = static_cast<double>(rng() >> 11) * 0x1p-52 - 1, b = static_cast<double>(rng() >> 11) * 0x1p-52 - 1;
    const i32 n = static_cast<i32>(rng() % 41) - 20;
    __complex128 w = 1, z = a + b * 1.0iQ;
    for (int k = 0; k < std::abs(n); ++k) w *= z;
    if (n < 0) w = 1 / w;
    // The error of each part is measured against the modulus of the whole power. One part may
    // nearly cancel, and a bound relative to that part alone would then be too strict.
    const double norm = static_cast<double>(cabsq(w));
    const c8 got8 = pw(__pow_zi_f, C8(a, b), n);
    ASSERT_LE(std::fabs(__real__ got8 - static_cast<double>(crealq(w))), norm * 0x1p-46) << a << " " << b << " " << n;
    ASSERT_LE(std::fabs(__imag__ got8 - static_cast<double>(cimagq(w))), norm * 0x1p-46) << a << " " << b << " " << n;
    const c4 got4 = pw(__pow_ci_f, C4(static_cast<float>(a), static_cast<float>(b)), n);
    // The reference starts again from the bases rounded to REAL(4). Using a and b would charge
    // their rounding, magnified by the exponent, to __pow_ci_f.
    __complex128 w4 = 1, z4 = static_cast<float>(a) + static_cast<float>(b) * 1.0iQ;
    for (int k = 0; k < std::abs(n); ++k) w4 *= z4;
    if (n < 0) w4 = 1 / w4;
    const double norm4 = static_cast<double>(cabsq(w4));
    // Near the ends of the REAL(4) range, parts or intermediate products may overflow or become
    // subnormal, so a relative bound no longer applies.
    if (norm4 > 1e37 || norm4 < 1e-37) continue;
    ASSERT_LE(std::fabs(__real__ got4 - static_cast<double>(crealq(w4))), norm4 * 0x1p-22) << a << " " << b << " " << n;
    ASSERT_LE(std::fabs(__imag__ got4 - static_cast<double>(cimagq(w4))), norm4 * 0x1p-22) << a << " " << b << " " << n;
  }
}

TEST(ComplexPower, ComplexExponents) {
  auto cc = [](float a, float b, float c, float d) {
    const c4 z = C4(a, b), w = C4(c, d);
    return __pow_cc_f(&z, &w);
  };
  auto zz = [](double a, double b, double c, double d) {
    const c8 z = C8(a, b), w = C8(c, d);
    return __pow_zz_f(&z, &w);
  };
  c4 r = cc(0, 0, 0, 0);
  EXPECT_TRUE(same(__real__ r, 1.0f) && same(__imag__ r, 0.0f));
  r = cc(-0.0f, -0.0f, 1, 0);
  EXPECT_TRUE(same(__real__ r, 0.0f) && same(__imag__ r, 0.0f));
  // A zero base with a negative exponent gives NaN in both parts, unlike the integer-exponent
  // rules for real bases, which give infinity.
  r = cc(0, 0, -1, 0);
  EXPECT_TRUE(std::isnan(__real__ r) && std::isnan(__imag__ r));
  // The principal cube root of -8 is 1 + i*sqrt(3). Taking the argument as -pi because of the
  // -0.0f would give the conjugate, so the sign of the imaginary part is what counts here.
  r = cc(-8, -0.0f, 1.0f / 3, 0);
  EXPECT_NEAR(__real__ r, 1.0f, 1e-6f);
  EXPECT_NEAR(__imag__ r, std::sqrt(3.0f), 2e-6f);
  const float nan = std::nanf("");
  r = cc(2, 3, nan, 1);
  EXPECT_TRUE(std::isnan(__real__ r) && std::isnan(__imag__ r));
  c8 s = zz(0, 0, 0, 0);
  EXPECT_TRUE(same(__real__ s, 1.0) && same(__imag__ s, 0.0));
  s = zz(0, 0, 2.5, 0);
  EXPECT_TRUE(same(__real__ s, 0.0) && same(__imag__ s, 0.0));
  // A general complex power goes through logarithm and exponential, so even 2**3 is checked with a
  // tolerance instead of bit for bit.
  s = zz(2, 0, 3, 0);
  EXPECT_NEAR(__real__ s, 8.0, 1e-14);
  EXPECT_NEAR(__imag__ s, 0.0, 1e-14);
  s = zz(0, 1, 2, 0);  // i**2
  EXPECT_NEAR(__real__ s, -1.0, 1e-15);
  EXPECT_NEAR(__imag__ s, 0.0, 1e-15);
  s = zz(-1, -0.0, 0.5, 0);  // the argument of a negative real base is +pi
  EXPECT_NEAR(__real__ s, 0.0, 1e-15);
  EXPECT_NEAR(__imag__ s, 1.0, 1e-15);
  s = zz(1, 2, 0.5, std::nan(""));
  EXPECT_TRUE(std::isnan(__real__ s) && std::isnan(__imag__ s));
}

}  // namespace
