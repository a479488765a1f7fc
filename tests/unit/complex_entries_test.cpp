// COMPLEX(4) and COMPLEX(8) arithmetic, conversions and functions. The
// by-value operands and results are pinned to the registers of the x86-64
// ABI by calls through pointers to functions of plain REAL types; results
// are checked as exact bits, against the plain formulas where those hold and
// against binary128 references where the entries scale.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "ieee_test.h"

#include "varn.h"

using ieee_test::c4;
using ieee_test::c8;
using cx = __complex__ long double;

extern "C" {
// Sums, products and most functions take their operands by address and return the result by value.
c4 __Fc_add_f(const c4*, const c4*);
c8 __Fz_add_f(const c8*, const c8*);
c4 __Fc_minus_f(const c4*, const c4*);
c8 __Fz_minus_f(const c8*, const c8*);
c4 __Fc_mult_f(const c4*, const c4*);
c8 __Fz_mult_f(const c8*, const c8*);
// Division is the exception among the two-operand entries: both operands come by value, so the
// registers matter for the arguments too.
c4 __Fc_div_f(c4, c4);
c8 __Fz_div_f(c8, c8);
c4 __Fc_neg_f(const c4*);
c8 __Fz_neg_f(const c8*);
float __Fc_conv_f(const c4*);
float __Fz_conv_f(const c8*);
double __Fc_conv_d(const c4*);
double __Fz_conv_d(const c8*);
i32 __Fc_conv_i(const c4*);
i32 __Fz_conv_i(const c8*);
c8 __Fc_conv_z_f(const c4*);
c4 __Fz_conv_c_f(const c8*);
// The extended results are written through the first argument, and that same pointer is returned.
cx* __Fc_conv_w_f(cx*, const c4*);
cx* __Fz_conv_w_f(cx*, const c8*);
c4 __Ff_conv_c_f(float);
c8 __Ff_conv_z_f(float);
c4 __Fd_conv_c_f(double);
c8 __Fd_conv_z_f(double);
c4 __Fi_conv_c_f(i32);
c8 __Fi_conv_z_f(i32);
c4 __Fq_conv_c_f(long double);
c8 __Fq_conv_z_f(long double);
float __c_abs(const c4*);
double __z_abs(const c8*);
c4 __c_sqrt_f(const c4*);
c8 __z_sqrt_f(const c8*);
c4 __c_cbrt_f(const c4*);
c8 __z_cbrt_f(const c8*);
c4 __c_exp_f(const c4*);
c8 __z_exp_f(const c8*);
c4 __c_log_f(const c4*);
c8 __z_log_f(const c8*);
c4 __c_sin_f(const c4*);
c8 __z_sin_f(const c8*);
c4 __c_cos_f(const c4*);
c8 __z_cos_f(const c8*);
}

namespace {

using namespace ieee_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

::testing::AssertionResult same4(c4 got, float re, float im) {
  // Comparing bits tells -0.0 from 0.0 and lets a NaN match only the identical NaN, neither of
  // which == would do.
  if (bits(__real__ got) == bits(re) && bits(__imag__ got) == bits(im)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << hex(__real__ got) << ", " << hex(__imag__ got) << ") want ("
                                       << hex(re) << ", " << hex(im) << ")";
}
::testing::AssertionResult same8(c8 got, double re, double im) {
  if (bits(__real__ got) == bits(re) && bits(__imag__ got) == bits(im)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << hex(__real__ got) << ", " << hex(__imag__ got) << ") want ("
                                       << hex(re) << ", " << hex(im) << ")";
}

// A COMPLEX(4) value as the 64-bit lane that carries it in an SSE register:
// the real part in the low half.
double lane(float re, float im) {
  // The imaginary bits are widened to 64 bits before the shift, because shifting a 32-bit value by
  // 32 is undefined.
  return std::bit_cast<double>(static_cast<std::uint64_t>(bits(im)) << 32 | bits(re));
}
// The narrowing cast drops the upper half and leaves the real part.
float lane_re(double l) { return f32(static_cast<std::uint32_t>(bits(l))); }
float lane_im(double l) { return f32(static_cast<std::uint32_t>(bits(l) >> 32)); }

// The entry called as a function of other types; the ABI decides whether
// the registers agree.
template <class To, class From>
To as(From* f) {
  // The step through void (*)() is the generic function type that GCC lets pass without a warning
  // about mismatched function casts.
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// Returned in XMM0 and XMM1, as COMPLEX(8) is.
struct two_doubles {
  // Two doubles make a 16-byte struct whose halves are both of the ABI's SSE class, which is what
  // puts them in XMM0 and XMM1.
  double re, im;
};

// Calling through a pointer of plain REAL types fails visibly if an entry expects its parts
// elsewhere. The pointers are volatile so that the compiler cannot see the target and must make a
// real call by the ABI.
TEST(ComplexAbi, RegistersOfByValueOperandsAndResults) {
  // COMPLEX(4) operands and result each in one register.
  double (*volatile c_div)(double, double) = as<double (*)(double, double)>(&__Fc_div_f);
  // (1 + 2i) / (3 + 4i) = (11 + 2i) / 25, that is 0.44 + 0.08i.
  const double q4 = c_div(lane(1, 2), lane(3, 4));
  EXPECT_EQ(lane_re(q4), 0.44f);
  EXPECT_EQ(lane_im(q4), 0.08f);
  double (*volatile f_conv)(float) = as<double (*)(float)>(&__Ff_conv_c_f);
  const double l = f_conv(-2.5f);
  EXPECT_TRUE(same(lane_re(l), -2.5f));
  EXPECT_TRUE(same(lane_im(l), 0.0f));
  // COMPLEX(8) operands and results each in two registers.
  two_doubles (*volatile z_div)(double, double, double, double) = as<two_doubles (*)(double, double, double, double)>(&__Fz_div_f);
  const two_doubles q8 = z_div(1, 2, 3, 4);
  EXPECT_NEAR(q8.re, 0.44, 1e-16);
  EXPECT_NEAR(q8.im, 0.08, 1e-16);
  two_doubles (*volatile q_conv)(long double) = as<two_doubles (*)(long double)>(&__Fq_conv_z_f);
  // 1 + 2^-60 fits the 64-bit significand of the x87 format but rounds to 1.0 in REAL(8).
  const two_doubles w = q_conv(1.0L + 0x1p-60L);
  EXPECT_TRUE(same(w.re, 1.0));
  EXPECT_TRUE(same(w.im, 0.0));
  two_doubles (*volatile i_conv)(i32) = as<two_doubles (*)(i32)>(&__Fi_conv_z_f);
  EXPECT_EQ(i_conv(-7).re, -7.0);
  // A by-address operand, a COMPLEX(4) result in one register.
  const float xs[2] = {1.5f, -2.0f}, ys[2] = {0.25f, 4.0f};
  // Two adjacent floats have the same layout as a COMPLEX(4), real part first, so their address
  // can stand for one.
  double (*volatile c_add)(const float*, const float*) = as<double (*)(const float*, const float*)>(&__Fc_add_f);
  const double s = c_add(xs, ys);
  EXPECT_EQ(lane_re(s), 1.75f);
  EXPECT_EQ(lane_im(s), 2.0f);
}

TEST(ComplexAbi, CallsThroughPointersOfTheComplexTypes) {
  c4 (*volatile div4)(c4, c4) = __Fc_div_f;
  c8 (*volatile div8)(c8, c8) = __Fz_div_f;
  c4 (*volatile d_to_c)(double) = __Fd_conv_c_f;
  c8 (*volatile f_to_z)(float) = __Ff_conv_z_f;
  c4 (*volatile i_to_c)(i32) = __Fi_conv_c_f;
  c8 (*volatile d_to_z)(double) = __Fd_conv_z_f;
  c4 (*volatile q_to_c)(long double) = __Fq_conv_c_f;
  // One divided by a complex zero gives an infinite real part, and a NaN imaginary part from 0/0.
  const c4 q4 = div4(C4(1, 0), C4(0, 0));
  EXPECT_EQ(__real__ q4, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(__imag__ q4));
  EXPECT_TRUE(same4(d_to_c(0.1), 0.1f, 0.0f));
  EXPECT_TRUE(same8(f_to_z(0.1f), static_cast<double>(0.1f), 0.0));
  // 16777217 is 2^24 + 1, halfway between two REAL(4) values; the tie goes to the even one,
  // 16777216.
  EXPECT_TRUE(same4(i_to_c(16777217), 16777216.0f, 0.0f));
  // The sign of a negative zero is kept in the real part, while the imaginary part is a positive
  // zero.
  EXPECT_TRUE(same8(d_to_z(-0.0), -0.0, 0.0));
  EXPECT_TRUE(same4(q_to_c(1.0L / 3), 1.0f / 3, 0.0f));
  const c8 q = div8(C8(1, 0), C8(0, 0));
  EXPECT_EQ(__real__ q, kInf);
  EXPECT_TRUE(std::isnan(__imag__ q));
}

TEST(ComplexArithmetic, Division) {
  // Smith's method where the direct formula would lose both parts.
  const c8 small = __Fz_div_f(C8(1, 1), C8(1e-300, 1e-300)), large = __Fz_div_f(C8(1, 1), C8(1e300, 1e300));
  // The divisor's squared modulus would underflow to 0 for 1e-300 and overflow for 1e300. Since (1
  // + i) / (k + ki) = 1/k, the true quotients are 1e300 and 1e-300, both well within range.
  EXPECT_NEAR(__real__ small, 1e300, 0x1p-52 * 1e300);
  EXPECT_TRUE(same(__imag__ small, 0.0));
  EXPECT_NEAR(__real__ large, 1e-300, 0x1p-52 * 1e-300);
  EXPECT_TRUE(same(__imag__ large, 0.0));
  // The direct formula, step by step.
  const double q = 1.0 / (3.0 * 3 + 4.0 * 4);
  // The expected value is written in the order of the entry's own operations, because the bits are
  // compared and another order could round differently.
  EXPECT_TRUE(same8(__Fz_div_f(C8(1, 2), C8(3, 4)), (2.0 * 4 + 3.0 * 1) * q, q * (2.0 * 3 - 1.0 * 4)));
  // A zero imaginary divisor divides part by part.
  EXPECT_TRUE(same8(__Fz_div_f(C8(6, -3), C8(2, -0.0)), 3.0, -1.5));
  EXPECT_TRUE(same4(__Fc_div_f(C4(6, -3), C4(-2, 0)), -3.0f, 1.5f));
  // The COMPLEX(4) quotient is worked out in REAL(8) and rounded to REAL(4) once at the end; doing
  // each step in REAL(4) could give other bits.
  const double q4 = 1.0 / (9.0 + 16.0);
  EXPECT_TRUE(same4(__Fc_div_f(C4(1, 2), C4(3, 4)), static_cast<float>((1.0 * 3 + 2.0 * 4) * q4),
                    static_cast<float>((2.0 * 3 - 1.0 * 4) * q4)));
  // REAL(4) parts at the ends of their range do not overflow in REAL(8).
  const c4 big = __Fc_div_f(C4(3e38f, 3e38f), C4(3e38f, 3e38f));
  // The square of 3e38 is about 9e76, far beyond REAL(4) but harmless in REAL(8).
  EXPECT_TRUE(same4(big, 1.0f, 0.0f));
  // An ordered comparison such as < raises FE_INVALID on a quiet NaN, so choosing a division
  // method must not go through one unguarded. The two lines put the NaN in the dividend and in the
  // divisor.
  EXPECT_EQ(raised_by([] { (void)__Fz_div_f(C8(std::nan(""), 1), C8(2, 3)); }) & FE_INVALID, 0);
  EXPECT_EQ(raised_by([] { (void)__Fz_div_f(C8(1, 1), C8(std::nan(""), 1e-300)); }) & FE_INVALID, 0);
}

// Quotients of moderate and extreme operands within a few units of the
// binary128 quotient.
TEST(ComplexArithmetic, DivisionAgainstBinary128) {
  // The fixed seed makes a failing operand set come back on the next run.
  std::mt19937_64 rng(81);
  auto any = [&](int span) {
    // The top 53 random bits become a fraction in [0, 1), so m lies in [0.5, 1.5); the exponent is
    // then drawn from -span to span.
    const double m = static_cast<double>(rng() >> 11) * 0x1p-53 + 0.5;
    return (rng() & 1 ? -m : m) * std::ldexp(1.0, static_cast<int>(rng() % (2 * span + 1)) - span);
  };
  for (int i = 0; i < 100000; ++i) {
    // Odd rounds stay within 2^20 either way; even rounds go to 2^1000, where squares leave
    // REAL(8) but fit easily in binary128.
    const int span = i % 2 ? 20 : 1000;
    const double a = any(span), b = any(span), c = any(span), d = any(span);
    const c8 r = __Fz_div_f(C8(a, b), C8(c, d));
    const __float128 den = static_cast<__float128>(c) * c + static_cast<__float128>(d) * d;
    const __float128 re = (static_cast<__float128>(a) * c + static_cast<__float128>(b) * d) / den;
    const __float128 im = (static_cast<__float128>(b) * c - static_cast<__float128>(a) * d) / den;
    // The error is measured against the larger part, since the smaller one may be what is left
    // after cancellation and has no relative accuracy of its own.
    const __float128 norm = fabsq(re) > fabsq(im) ? fabsq(re) : fabsq(im);
    // Quotients such as 2^1000 / 2^-1000 do not fit in REAL(8), and those near the bottom of the
    // range lose bits, so neither can meet the bound.
    if (norm > 0x1p1000Q || norm < 0x1p-1000Q) continue;
    const __float128 err = fabsq(__real__ r - re) > fabsq(__imag__ r - im) ? fabsq(__real__ r - re) : fabsq(__imag__ r - im);
    ASSERT_LT(static_cast<double>(err / norm), 0x1p-50) << a << " " << b << " / " << c << " " << d;
  }
}

TEST(ComplexArithmetic, AddSubtractMultiplyNegate) {
  const c4 x4 = C4(1.5f, -2.0f), y4 = C4(0.25f, 3.0f);
  EXPECT_TRUE(same4(__Fc_add_f(&x4, &y4), 1.75f, 1.0f));
  EXPECT_TRUE(same4(__Fc_minus_f(&x4, &y4), 1.25f, -5.0f));
  // The real part is 0.375 + 6 = 6.375 and the imaginary part 4.5 - 0.5 = 4.
  EXPECT_TRUE(same4(__Fc_mult_f(&x4, &y4), 1.5f * 0.25f + 6.0f, 1.5f * 3.0f - 0.25f * 2.0f));
  const c8 x8 = C8(1e308, 1), y8 = C8(1e308, 2);
  // The real part overflows to infinity and must leave the imaginary part alone.
  EXPECT_TRUE(same8(__Fz_add_f(&x8, &y8), kInf, 3.0));
  EXPECT_TRUE(same8(__Fz_minus_f(&x8, &y8), 0.0, -1.0));
  const c8 m1 = C8(2, 3), m2 = C8(4, -5);
  // (2 + 3i)(4 - 5i) = 8 + 15 + (12 - 10)i.
  EXPECT_TRUE(same8(__Fz_mult_f(&m1, &m2), 23.0, 2.0));
  const c4 n = C4(0.0f, -0.0f);
  // Negation flips the sign bit of each part; subtracting from zero would turn 0.0 into 0.0 and
  // not -0.0.
  EXPECT_TRUE(same4(__Fc_neg_f(&n), -0.0f, 0.0f));
  const c8 nn = C8(std::nan(""), -1.0);
  const c8 neg = __Fz_neg_f(&nn);
  // A NaN keeps its payload and changes only its sign bit.
  EXPECT_EQ(bits(__real__ neg), bits(std::nan("")) ^ 0x8000000000000000u);
  EXPECT_TRUE(same(__imag__ neg, 1.0));
}

TEST(ComplexConversions, Parts) {
  const c4 a = C4(2.9f, 5.0f), b = C4(-2.9f, 5.0f), n = C4(std::nanf(""), 0.0f), big = C4(3e9f, 0.0f);
  // Conversion to INTEGER takes the real part and truncates toward zero, so 2.9 gives 2 and -2.9
  // gives -2. NaN and values out of range give INT_MIN, as the x86 truncating conversion does.
  EXPECT_EQ(__Fc_conv_i(&a), 2);
  EXPECT_EQ(__Fc_conv_i(&b), -2);
  EXPECT_EQ(__Fc_conv_i(&n), INT_MIN);
  EXPECT_EQ(__Fc_conv_i(&big), INT_MIN);
  // -2147483648.9 truncates to -2^31, which still fits, whereas 2147483648.0 is one too large;
  // both end as INT_MIN, for different reasons.
  const c8 z = C8(-2147483648.9, 1), zb = C8(2147483648.0, 0);
  EXPECT_EQ(__Fz_conv_i(&z), INT_MIN);
  EXPECT_EQ(__Fz_conv_i(&zb), INT_MIN);
  // -1e-50 is smaller than any REAL(4) subnormal, so narrowing leaves -0.0f with the sign kept.
  const c8 third = C8(1.0 / 3, -1e-50);
  EXPECT_TRUE(same(__Fz_conv_f(&third), 1.0f / 3));
  EXPECT_TRUE(same(__Fz_conv_d(&third), 1.0 / 3));
  EXPECT_TRUE(same(__Fc_conv_f(&a), 2.9f));
  EXPECT_TRUE(same(__Fc_conv_d(&a), static_cast<double>(2.9f)));
  EXPECT_TRUE(same4(__Fz_conv_c_f(&third), 1.0f / 3, -0.0f));
  EXPECT_TRUE(same8(__Fc_conv_z_f(&b), static_cast<double>(-2.9f), 5.0));
  cx w;
  EXPECT_EQ(__Fc_conv_w_f(&w, &a), &w);
  EXPECT_EQ(__real__ w, static_cast<long double>(2.9f));
  EXPECT_EQ(__imag__ w, 5.0L);
  EXPECT_EQ(__Fz_conv_w_f(&w, &third), &w);
  EXPECT_EQ(__real__ w, static_cast<long double>(1.0 / 3));
  EXPECT_EQ(__imag__ w, static_cast<long double>(-1e-50));
}

// The root has a real part that is not below zero, and the signs of zeros count. For -4 with an
// imaginary -0.0 the test y < 0 is false, so the root is (-0.0, 2) and not (0.0, -2).
TEST(ComplexFunctions, SquareRoot) {
  struct {
    double x, y, re, im;
  } rows[] = {
      {-4, 0, 0, 2}, {-4, -0.0, -0.0, 2}, {0, 0, 0, 0}, {-0.0, -0.0, 0, 0}, {4, 0, 2, 0}, {3, 4, 2, 1},
      {0, 2, 1, 1},  {0, -2, 1, -1},      {-3, -4, 1, -2},
  };
  for (const auto& r : rows) {
    const c4 z4 = C4(static_cast<float>(r.x), static_cast<float>(r.y));
    const c8 z8 = C8(r.x, r.y);
    EXPECT_TRUE(same4(__c_sqrt_f(&z4), static_cast<float>(r.re), static_cast<float>(r.im))) << r.x << " " << r.y;
    EXPECT_TRUE(same8(__z_sqrt_f(&z8), r.re, r.im)) << r.x << " " << r.y;
  }
}

// Below 2^1020 in both parts, the plain formula bit for bit; at and above
// it, the root of z/4 doubled, which stays finite and accurate.
TEST(ComplexFunctions, SquareRootOfHugeParts) {
  // The expected bits for ordinary operands. Each branch takes the root of a sum of like-signed
  // terms and gets the other part by division, so nothing cancels.
  auto formula = [](double x, double y) {
    const double r = hypot(x, y);
    // Without this return a zero operand would lead to 0/0 below.
    if (r == 0) return C8(0, 0);
    if (x > 0) {
      // For 3 + 4i, r is 5, re is sqrt(4) = 2 and the imaginary part 0.5 * (4 / 2) = 1.
      const double re = std::sqrt((x + r) * 0.5);
      return C8(re, 0.5 * (y / re));
    }
    // For -3 - 4i, t is sqrt((5 + 3) / 2) = 2; it takes the sign of y, and the real part is 0.5 *
    // (-4 / -2) = 1.
    const double t = std::sqrt((r - x) * 0.5);
    const double im = y < 0 ? -t : t;
    return C8(0.5 * (y / im), im);
  };
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The exponent runs from -1070 to 1029, so the parts range from subnormals up to values that
    // overflow to infinity.
    const double x = std::ldexp(static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5, static_cast<int>(rng() % 2100) - 1070);
    const double y = std::ldexp(static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5, static_cast<int>(rng() % 2100) - 1070);
    const c8 z = C8(x, y);
    const c8 got = __z_sqrt_f(&z);
    if (std::fabs(x) < 0x1p1020 && std::fabs(y) < 0x1p1020) {
      const c8 want = formula(x, y);
      ASSERT_TRUE(same8(got, __real__ want, __imag__ want)) << x << " " << y;
    } else {
      // The root of z/4 is half the root of z. Dividing first keeps hypot and the sum x + r from
      // overflowing.
      const c8 want = formula(x / 4, y / 4);
      ASSERT_TRUE(same8(got, 2 * __real__ want, 2 * __imag__ want)) << x << " " << y;
    }
  }
  // Parts near the largest value: finite, and as the binary128 root.
  for (auto [x, y] : {std::pair{kMax, kMax}, {-kMax, kMax}, {kMax, -0x1p1020}, {0x1p1020, 0.0}, {-kMax, 0.0}}) {
    const c8 z = C8(x, y);
    const c8 got = __z_sqrt_f(&z);
    const __complex128 want = csqrtq(static_cast<__float128>(x) + static_cast<__float128>(y) * 1.0iQ);
    EXPECT_TRUE(std::isfinite(__real__ got) && std::isfinite(__imag__ got)) << x << " " << y;
    // The bound is relative to the part itself, so a part that is zero, as the imaginary root of
    // 2^1020, has to match exactly; that is why the check is <= and not <.
    EXPECT_LE(std::fabs(__real__ got - static_cast<double>(crealq(want))), std::fabs(__real__ got) * 0x1p-51) << x << " " << y;
    EXPECT_LE(std::fabs(__imag__ got - static_cast<double>(cimagq(want))), std::fabs(__imag__ got) * 0x1p-51) << x << " " << y;
  }
}

// The principal cube root is wanted: for -8 it is 2 at an angle of 60 degrees, 1 + 1.732i, and not
// the real root -2.
TEST(ComplexFunctions, CubeRoot) {
  const c4 m8 = C4(-8, 0), zero = C4(0, 0);
  const c4 r = __c_cbrt_f(&m8);
  EXPECT_NEAR(__real__ r, 1.0f, 1e-6f);
  EXPECT_NEAR(__imag__ r, std::sqrt(3.0f), 1e-6f);
  EXPECT_TRUE(same4(__c_cbrt_f(&zero), 0.0f, 0.0f));
  const c8 z8 = C8(-8, 0);
  // The entry's plain formula: a third of the angle, and the cube root of the modulus, here
  // cbrt(sqrt(64)) = 2.
  const double t = atan2(opaque(0.0), -8.0) / 3, m = cbrt(std::sqrt(opaque(64.0)));
  EXPECT_TRUE(same8(__z_cbrt_f(&z8), m * cos(t), m * sin(t)));
  const c8 nz = C8(-0.0, -0.0);
  EXPECT_TRUE(same8(__z_cbrt_f(&nz), 0.0, 0.0));
  // Moduli whose square overflows or underflows are scaled first.
  for (auto [x, y] : {std::pair{1e300, 1e300}, {-kMax, 0x1p-1074}, {0x1p600, -0x1p599}, {1e-300, -1e-300},
                       {0x1p-1074, 0.0}, {-0x1p-1060, 0x1p-1070}, {0x1p-520, 0x1p-521}}) {
    const c8 z = C8(x, y);
    const c8 got = __z_cbrt_f(&z);
    // The binary128 exponent range holds the square of 1e300 and of 2^-1074 without scaling.
    const __float128 mq = cbrtq(hypotq(x, y));
    const __float128 tq = atan2q(y, x) / 3;
    const double re = static_cast<double>(mq * cosq(tq)), im = static_cast<double>(mq * sinq(tq));
    // Both parts are judged against the modulus, because a cosine or sine near zero magnifies a
    // tiny error in the angle relative to that part.
    const double mag = static_cast<double>(mq);
    EXPECT_LE(std::fabs(__real__ got - re), mag * 0x1p-50) << x << " " << y;
    EXPECT_LE(std::fabs(__imag__ got - im), mag * 0x1p-50) << x << " " << y;
  }
  // Moderate moduli take the plain formula.
  const c8 w = C8(3, -4);
  const double tw = atan2(opaque(-4.0), 3.0) / 3, mw = cbrt(std::sqrt(opaque(25.0)));
  EXPECT_TRUE(same8(__z_cbrt_f(&w), mw * cos(tw), mw * sin(tw)));
}

TEST(ComplexFunctions, Logarithm) {
  const c4 zero = C4(0, 0), m1 = C4(-1, 0);
  // log 0 is minus infinity, with the angle atan2(0, 0) = 0.
  EXPECT_TRUE(same4(__c_log_f(&zero), -std::numeric_limits<float>::infinity(), 0.0f));
  EXPECT_TRUE(same4(__c_log_f(&m1), 0.0f, static_cast<float>(M_PI)));
  const c8 z0 = C8(-0.0, -0.0);
  // With both zeros negative the angle is -pi. Division by zero must be the only exception flag
  // raised.
  EXPECT_EQ(raised_by([&] { EXPECT_TRUE(same8(__z_log_f(&z0), -kInf, -M_PI)); }), FE_DIVBYZERO);
  const c8 z = C8(3, -4);
  EXPECT_TRUE(same8(__z_log_f(&z), log(opaque(5.0)), atan2(opaque(-4.0), 3.0)));
  // Below 2^1020 the plain formula; at and above it log|z/4| + 2 ln 2.
  const c8 edge = C8(0x1.fffffffffffffp1019, 0x1.fffffffffffffp1019);
  // The largest REAL(8) below 2^1020; its modulus with itself, about 2^1020.5, is still finite.
  const double e = 0x1.fffffffffffffp1019;
  EXPECT_TRUE(same8(__z_log_f(&edge), log(hypot(opaque(e), e)), atan2(opaque(e), e)));
  for (auto [x, y] : {std::pair{kMax, kMax}, {-kMax, kMax}, {0x1p1020, 1.0}, {-3.0, -0x1p1023}, {kMax, 0.0}}) {
    const c8 h = C8(x, y);
    const c8 got = __z_log_f(&h);
    // Dividing both parts by 4 does not change the angle, so the imaginary part is compared bit
    // for bit and only the real part gets a tolerance.
    EXPECT_TRUE(same(__imag__ got, atan2(y, x))) << x << " " << y;
    const double want = static_cast<double>(logq(hypotq(x, y)));
    EXPECT_LE(std::fabs(__real__ got - want), want * 0x1p-51) << x << " " << y;
  }
  const c8 inf = C8(-kInf, 1.0);
  // An infinite part has to come through the scaling as infinity, and atan2(1, -inf) is pi.
  EXPECT_TRUE(same8(__z_log_f(&inf), kInf, M_PI));
}

TEST(ComplexFunctions, ExpSinCosAbs) {
  const double x = opaque(0.75), y = opaque(-2.5);
  const c8 z = C8(0.75, -2.5);
  // exp(x + iy) = exp(x) * (cos y + i sin y); the next two follow from sin and cos of a sum, with
  // cosh and sinh for the imaginary argument.
  EXPECT_TRUE(same8(__z_exp_f(&z), exp(x) * cos(y), exp(x) * sin(y)));
  EXPECT_TRUE(same8(__z_sin_f(&z), sin(x) * cosh(y), cos(x) * sinh(y)));
  EXPECT_TRUE(same8(__z_cos_f(&z), cos(x) * cosh(y), -sin(x) * sinh(y)));
  const c4 w = C4(0.75f, -2.5f);
  // 0.75 and -2.5 are exact in REAL(4), so the REAL(8) results above, rounded once, are the
  // expected COMPLEX(4) values.
  EXPECT_TRUE(same4(__c_exp_f(&w), static_cast<float>(exp(x) * cos(y)), static_cast<float>(exp(x) * sin(y))));
  EXPECT_TRUE(same4(__c_sin_f(&w), static_cast<float>(sin(x) * cosh(y)), static_cast<float>(cos(x) * sinh(y))));
  EXPECT_TRUE(same4(__c_cos_f(&w), static_cast<float>(cos(x) * cosh(y)), static_cast<float>(-sin(x) * sinh(y))));
  const c4 a4 = C4(3e38f, 3e38f);
  // The modulus is about 4.24e38, above the REAL(4) maximum of about 3.4e38, so it becomes
  // infinity.
  EXPECT_TRUE(same(__c_abs(&a4), std::numeric_limits<float>::infinity()));
  const c4 b4 = C4(3, -4);
  EXPECT_TRUE(same(__c_abs(&b4), 5.0f));
  const c8 a8 = C8(3e300, 4e300);
  // The squares would overflow REAL(8), but the modulus, 5e300, does not.
  EXPECT_TRUE(same(__z_abs(&a8), hypot(opaque(3e300), 4e300)));
}

}  // namespace
