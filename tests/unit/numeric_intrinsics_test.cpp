// ABS, DIM, MOD, MODULO, SIGN, NINT, AINT, ANINT, DPROD, AIMAG and CONJG as
// compiled code calls them: exact bit patterns, wrap-around, flags, and the
// rounding functions in every rounding direction.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

#include "ieee_test.h"

#include "varn.h"

using ieee_test::c4;
using ieee_test::c8;

extern "C" {
// C linkage carries no parameter types, so the linker cannot notice a declaration here that
// disagrees with the definition. Arguments go by address, except for the two __f_modulo functions,
// which take values.
i16 __h_abs(const i16*);
i32 __i_abs(const i32*);
i64 __il_abs(const i64*);
float __r_abs(const float*);
double __d_abs(const double*);
i8 __f90_g_dim(const i8*, const i8*);
i16 __h_dim(const i16*, const i16*);
i32 __i_dim(const i32*, const i32*);
i64 __il_dim(const i64*, const i64*);
float __r_dim(const float*, const float*);
double __d_dim(const double*, const double*);
i16 __h_mod(const i16*, const i16*);
i32 __i_mod(const i32*, const i32*);
i64 __il_mod(const i64*, const i64*);
float __r_mod(const float*, const float*);
double __d_mod(const double*, const double*);
float __f_modulo_f(float, float);
double __f_modulo_d(double, double);
i8 __g_sign(const i8*, const i8*);
i16 __h_sign(const i16*, const i16*);
i32 __i_sign(const i32*, const i32*);
i64 __il_sign(const i64*, const i64*);
float __r_sign(const float*, const float*);
double __d_sign(const double*, const double*);
float __f95_signf(const float*, const float*);
double __f95_sign(const double*, const double*);
long double __f95_signl(const long double*, const long double*);
i32 __i_nint(const float*);
i32 __i_dnnt(const double*);
i16 __h_dnnt(const double*);
i64 __il_nint(const float*);
i64 __il_dnnt(const double*);
float __r_int(const float*);
double __d_int(const double*);
float __r_nint(const float*);
double __d_nint(const double*);
double __d_prod(const float*, const float*);
float __r_imag(const c4*);
double __d_imag(const c8*);
c4 __r_cnjg_f(const c4*);
c8 __d_cnjg_f(const c8*);
}

namespace {

using namespace ieee_test;

// Gives literals an address for the call. type_identity_t keeps a and b out of deduction, so T
// comes from f or from the explicit argument, and an int literal such as -128 converts to i8.
template <class T>
T by_address(T (*f)(const T*, const T*), std::type_identity_t<T> a, std::type_identity_t<T> b) {
  return f(&a, &b);
}

TEST(IntegerIntrinsics, WrapAndEdges) {
  // 2^31 does not fit in i32, so the magnitude of INT32_MIN wraps back to INT32_MIN.
  EXPECT_EQ([] { const i32 v = INT32_MIN; return __i_abs(&v); }(), INT32_MIN);
  EXPECT_EQ([] { const i16 v = -32768; return __h_abs(&v); }(), -32768);
  EXPECT_EQ([] { const i64 v = -5; return __il_abs(&v); }(), 5);
  EXPECT_EQ(by_address<i8>(__g_sign, -128, -1), -128);
  // The magnitude 128 wraps to -128 in i8, so the result is negative although the second argument
  // is positive.
  EXPECT_EQ(by_address<i8>(__g_sign, -128, 1), -128);
  EXPECT_EQ(by_address<i16>(__h_sign, 5, -1), -5);
  // A zero second argument counts as positive: SIGN(-5, 0) is 5.
  EXPECT_EQ(by_address<i32>(__i_sign, -5, 0), 5);
  EXPECT_EQ(by_address<i64>(__il_sign, INT64_MIN, -7), INT64_MIN);
  // 32767 - (-1) is 32768, which wraps to -32768. Since a > b, the wrapped difference is the
  // answer; clamping on the sign of that difference would give 0 instead.
  EXPECT_EQ(by_address<i16>(__h_dim, 32767, -1), -32768);
  EXPECT_EQ(by_address<i8>(__f90_g_dim, 127, -128), -1);
  EXPECT_EQ(by_address<i8>(__f90_g_dim, 3, 5), 0);
  // The true difference is 2^32 - 1, whose low 32 bits are all ones, hence -1.
  EXPECT_EQ(by_address<i32>(__i_dim, INT32_MAX, INT32_MIN), -1);
  EXPECT_EQ(by_address<i64>(__il_dim, 9, 4), 5);
}

TEST(IntegerIntrinsics, Mod) {
  // The remainder takes the sign of a, not of b: -7 = -3 * 2 - 1 gives -1, and 7 = -3 * -2 + 1
  // gives 1. The values fit in i16, so the same rows serve all three widths.
  struct {
    i64 a, b, r;
  } rows[] = {{5, 7, 5}, {-5, 7, -5}, {-7, 2, -1}, {7, -2, 1}, {-7, -2, -1}, {0, 3, 0}, {6, 3, 0}, {9, 1, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(by_address<i16>(__h_mod, static_cast<i16>(r.a), static_cast<i16>(r.b)), r.r) << r.a << " " << r.b;
    EXPECT_EQ(by_address<i32>(__i_mod, static_cast<i32>(r.a), static_cast<i32>(r.b)), r.r) << r.a << " " << r.b;
    EXPECT_EQ(by_address<i64>(__il_mod, r.a, r.b), r.r) << r.a << " " << r.b;
  }
  // The most negative value MOD -1 is 0, not a trap.
  EXPECT_EQ(by_address<i16>(__h_mod, -32768, -1), 0);
  // The quotient 2^31 does not fit in i32, which makes a plain INT32_MIN % -1 undefined in C++.
  EXPECT_EQ(by_address<i32>(__i_mod, INT32_MIN, -1), 0);
  EXPECT_EQ(by_address<i64>(__il_mod, INT64_MIN, -1), 0);
  // MOD by zero is outside the intrinsic's domain: 0, without dividing.
  EXPECT_EQ(by_address<i16>(__h_mod, 7, 0), 0);
  EXPECT_EQ(by_address<i32>(__i_mod, -7, 0), 0);
  EXPECT_EQ(by_address<i64>(__il_mod, INT64_MIN, 0), 0);
}

TEST(RealIntrinsics, AbsDimModAndFlags) {
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  // Compares bit patterns because a NaN is unequal to itself. Clearing the sign must leave the
  // payload as it was.
  EXPECT_EQ(bits([&] { const float v = -qnan; return __r_abs(&v); }()), bits(qnan));
  EXPECT_TRUE(same([] { const double v = -0.0; return __d_abs(&v); }(), 0.0));
  // DIM with a NaN is +0, and a quiet NaN raises nothing.
  int flags = raised_by([&] {
    EXPECT_TRUE(same(by_address<float>(__r_dim, qnan, 1.0f), 0.0f));
    EXPECT_TRUE(same(by_address<float>(__r_dim, 1.0f, qnan), 0.0f));
    EXPECT_TRUE(same(by_address<double>(__d_dim, dnan, 1.0), 0.0));
  });
  // An ordered comparison such as a > b raises FE_INVALID even for a quiet NaN, so an empty flag
  // set means that DIM tests its operands quietly.
  EXPECT_EQ(flags, 0);
  EXPECT_TRUE(same(by_address<double>(__d_dim, 1.0, 3.0), 0.0));
  EXPECT_TRUE(same(by_address<double>(__d_dim, 3.0, 1.0), 2.0));
  EXPECT_TRUE(same(by_address<float>(__r_mod, -7.5f, 2.0f), -1.5f));
  // A zero remainder keeps the sign of the dividend, so -4 MOD 2 is -0.
  EXPECT_TRUE(same(by_address<double>(__d_mod, -4.0, 2.0), -0.0));
  EXPECT_EQ(raised_by([] { EXPECT_TRUE(std::isnan(by_address<double>(__d_mod, 1.0, 0.0))); }), FE_INVALID);
  EXPECT_EQ(raised_by([] { EXPECT_TRUE(std::isnan(by_address<float>(__r_mod, 1.0f, 0.0f))); }), FE_INVALID);
}

TEST(RealIntrinsics, Modulo) {
  // The result takes the sign of p. For -5.5 and 2 the remainder is -1.5; its sign differs from
  // that of p, so p is added, giving 0.5. A zero remainder is not adjusted: -3 and 3 give -0, with
  // the sign of a.
  struct {
    double a, p, r;
  } rows[] = {
      {-1.0, 3.0, 2.0}, {1.0, -3.0, -2.0}, {-3.0, 3.0, -0.0}, {3.0, -3.0, 0.0},  {5.5, 2.0, 1.5},
      {-5.5, 2.0, 0.5}, {-0.0, 3.0, -0.0}, {0.0, -3.0, 0.0},  {-5.5, -2.0, -1.5}, {1.0, 0x1p60, 1.0},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(same(__f_modulo_d(r.a, r.p), r.r)) << r.a << " " << r.p;
    // The table's values are exact in float, so the casts do not round and one expected column
    // serves both precisions.
    EXPECT_TRUE(same(__f_modulo_f(static_cast<float>(r.a), static_cast<float>(r.p)), static_cast<float>(r.r)))
        << r.a << " " << r.p;
  }
  EXPECT_EQ(raised_by([] { EXPECT_TRUE(std::isnan(__f_modulo_d(-1.0, 0.0))); }), FE_INVALID);
  // A quiet NaN operand passes through without raising a flag, unlike the zero divisor above.
  EXPECT_EQ(raised_by([] { EXPECT_TRUE(std::isnan(__f_modulo_f(std::nanf(""), 2.0f))); }), 0);
}

TEST(RealIntrinsics, SignRules) {
  const float nf = -std::numeric_limits<float>::quiet_NaN();
  // FORTRAN 77 rule: -0 is positive, a NaN with its sign bit negative.
  EXPECT_TRUE(same(by_address<float>(__r_sign, 2.0f, -0.0f), 2.0f));
  EXPECT_TRUE(same(by_address<float>(__r_sign, -2.0f, 0.0f), 2.0f));
  EXPECT_TRUE(same(by_address<float>(__r_sign, 2.0f, -1.0f), -2.0f));
  EXPECT_TRUE(same(by_address<float>(__r_sign, 2.0f, nf), -2.0f));
  EXPECT_TRUE(same(by_address<double>(__d_sign, -3.0, -0.0), 3.0));
  // However small, a negative second argument counts as negative; it is not treated as zero.
  EXPECT_TRUE(same(by_address<double>(__d_sign, 3.0, -1e-300), -3.0));
  // Sign-bit rule: the bits of a with the sign bit of b.
  EXPECT_TRUE(same(by_address<float>(__f95_signf, 2.0f, -0.0f), -2.0f));
  EXPECT_TRUE(same(by_address<float>(__f95_signf, 2.0f, -1.0f), -2.0f));
  EXPECT_TRUE(same(by_address<double>(__f95_sign, -2.0, 0.0), 2.0));
  const double payload = f64(0xfff4000000000123);  // a signalling NaN keeps its payload
  // The sign bit alone changes. Arithmetic on the value would also set the quiet bit and give
  // 0x7ffc000000000123.
  EXPECT_EQ(bits(by_address<double>(__f95_sign, payload, 1.0)), 0x7ff4000000000123u);
  EXPECT_EQ(raised_by([&] { (void)by_address<double>(__f95_sign, payload, 1.0); }), 0);
  const long double a = 2.0L, b = -1.0L, z = -0.0L;
  EXPECT_EQ(__f95_signl(&a, &b), -2.0L);
  // -0.0L == 0.0L holds, and the sign of a result is what matters here, so signbit is asked.
  EXPECT_TRUE(std::signbit(__f95_signl(&a, &z)));
  EXPECT_EQ(__f95_signl(&b, &a), 1.0L);
}

// NINT, AINT and ANINT give the same in every rounding direction.
TEST(RealIntrinsics, RoundingInEveryDirection) {
  // Halves round away from zero, so 2.5 gives 3 where ties-to-even would give 2. At 2^52 + 1 an
  // added 0.5 would be a tie that rounds to 2^52 + 2. A result outside i32 becomes INT32_MIN
  // whatever its sign, as for 2147483647.5; outside i64 it saturates by sign, so 2^63 gives
  // INT64_MAX.
  struct row {
    double x;
    double aint, anint;
    i32 nint;
    i64 nint8;
  } rows[] = {
      {2.5, 2.0, 3.0, 3, 3},
      {-2.5, -2.0, -3.0, -3, -3},
      {-2.7, -2.0, -3.0, -3, -3},
      {0.5, 0.0, 1.0, 1, 1},
      {-0.5, -0.0, -1.0, -1, -1},
      {0.4999999999999999, 0.0, 0.0, 0, 0},
      {-0.0, -0.0, -0.0, 0, 0},
      {0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, INT32_MIN, (1ll << 52) + 1},
      {4503599627370495.5, 4503599627370495.0, 4503599627370496.0, INT32_MIN, 4503599627370496},
      {2147483647.5, 2147483647.0, 2147483648.0, INT32_MIN, 2147483648},
      {1.0e19, 1.0e19, 1.0e19, INT32_MIN, INT64_MAX},
      {-1.0e19, -1.0e19, -1.0e19, INT32_MIN, INT64_MIN},
      {0x1p63, 0x1p63, 0x1p63, INT32_MIN, INT64_MAX},
      {-0x1p63, -0x1p63, -0x1p63, INT32_MIN, INT64_MIN},
      {9223372036854774784.0, 9223372036854774784.0, 9223372036854774784.0, INT32_MIN, 9223372036854774784},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
       std::numeric_limits<double>::infinity(), INT32_MIN, INT64_MAX},
  };
  for (int d : kDirections) {
    rounding_direction rd(d);
    for (const row& r : rows) {
      EXPECT_TRUE(same(__d_int(&r.x), r.aint)) << r.x << " " << direction_name(d);
      EXPECT_TRUE(same(__d_nint(&r.x), r.anint)) << r.x << " " << direction_name(d);
      EXPECT_EQ(__i_dnnt(&r.x), r.nint) << r.x << " " << direction_name(d);
      // The 16-bit result is the low half of the 32-bit one: INT32_MIN gives 0, and 32768 below
      // gives -32768.
      EXPECT_EQ(__h_dnnt(&r.x), static_cast<i16>(r.nint)) << r.x;
      EXPECT_EQ(__il_dnnt(&r.x), r.nint8) << r.x << " " << direction_name(d);
      const float f = static_cast<float>(r.x);
      // The float functions see just the rows that float holds exactly. 2.5 and 2^63 go on; -2.7
      // and 2^52 + 1 would round to another number, for which the row is wrong.
      if (static_cast<double>(f) != r.x) continue;
      EXPECT_TRUE(same(__r_int(&f), static_cast<float>(r.aint))) << r.x << " " << direction_name(d);
      EXPECT_TRUE(same(__r_nint(&f), static_cast<float>(r.anint))) << r.x;
      EXPECT_EQ(__i_nint(&f), r.nint) << r.x;
      EXPECT_EQ(__il_nint(&f), r.nint8) << r.x;
    }
    const double h = 32768.0, nan = -std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(__h_dnnt(&h), -32768);
    // For i64 a NaN saturates by its sign bit: this negative one gives INT64_MIN, the positive
    // float one below INT64_MAX. For i32 it gives INT32_MIN.
    EXPECT_EQ(__il_dnnt(&nan), INT64_MIN);
    const float m63 = -0x1p63f, nanf = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(__il_nint(&m63), INT64_MIN);
    EXPECT_EQ(__il_nint(&nanf), INT64_MAX);
    EXPECT_EQ(__i_nint(&nanf), INT32_MIN);
  }
}

TEST(RealIntrinsics, AintAgreesWithTrunc) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(0xa1);
  for (int i = 0; i < 200000; ++i) {
    // Scales a signed 64-bit integer by 2^0 down to 2^-74, so x runs from whole numbers near 2^63
    // to pure fractions. Each seventh value is a raw bit pattern instead, which brings in
    // infinities, subnormals and huge exponents.
    double x = std::ldexp(static_cast<double>(static_cast<i64>(rng())), -static_cast<int>(rng() % 75));
    if (i % 7 == 0) x = f64(rng());
    rounding_direction rd(kDirections[i & 3]);
    if (std::isnan(x)) continue;
    ASSERT_TRUE(same(__d_int(&x), std::trunc(x))) << hex(x) << " " << direction_name(kDirections[i & 3]);
    // The conversion rounds in the direction under test and may overflow, but both sides of the
    // comparison get the same f.
    const float f = static_cast<float>(x);
    ASSERT_TRUE(same(__r_int(&f), std::trunc(f))) << hex(f);
  }
}

TEST(RealIntrinsics, DprodImagConjg) {
  const float three = 3.0f, third = 1.0f / 3.0f;
  const double p = __d_prod(&three, &third);
  EXPECT_EQ(p, 3.0 * static_cast<double>(third));
  // third is 11184811 / 2^25, slightly above 1/3, so the exact product is 1 + 2^-25. A product
  // formed in float would round to 1.
  EXPECT_GT(p, 1.0);
  const float big = 0x1.fffffep127f;
  // The square of the largest float overflows float but is exact in double.
  EXPECT_EQ(__d_prod(&big, &big), 0x1.fffffc000002p255);
  c4 z4;
  __real__ z4 = 1.0f;
  __imag__ z4 = 0.0f;
  c8 z8;
  __real__ z8 = -2.0;
  __imag__ z8 = -0.0;
  EXPECT_TRUE(same(__r_imag(&z4), 0.0f));
  EXPECT_TRUE(same(__d_imag(&z8), -0.0));
  // CONJG inverts the sign bit, through a call by pointer with the C types.
  c4 (*volatile cnjg4)(const c4*) = __r_cnjg_f;
  // volatile stops the compiler from resolving the pointer and replacing the call, so the result
  // really comes back by the platform's convention for complex values.
  c8 (*volatile cnjg8)(const c8*) = __d_cnjg_f;
  const c4 r4 = cnjg4(&z4);
  EXPECT_TRUE(same(__real__ r4, 1.0f));
  // Separates a flipped sign bit from a subtraction: 0 - 0 would give +0 here.
  EXPECT_TRUE(same(__imag__ r4, -0.0f));
  const c8 r8 = cnjg8(&z8);
  EXPECT_TRUE(same(__real__ r8, -2.0));
  EXPECT_TRUE(same(__imag__ r8, 0.0));
}

}  // namespace
