// The REAL(4) and REAL(8) elementary function entries: each gives the bits
// of the function it stands for, COT of a zero its infinity without a flag,
// and the inverse degree functions one product by 180/pi.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "ieee_test.h"
#include "rederor.h"

extern "C" {
// Each declared entry takes its argument by address, as Fortran passes it. Every expansion ends in
// its own semicolon, so the lists need no separators.
#define R4(name) float name(const float*);
#define R8(name) double name(const double*);
R4(__r_acos) R4(__r_acosd) R4(__r_asin) R4(__r_asind) R4(__r_atan) R4(__r_atand) R4(__r_cbrt) R4(__r_cos)
R4(__r_cosd) R4(__r_cosh) R4(__f90_r_cot) R4(__r_exp) R4(__r_log) R4(__r_lg10) R4(__r_sin) R4(__r_sind)
R4(__r_sinh) R4(__r_sqrt) R4(__r_tan) R4(__r_tand) R4(__r_tanh) R4(__r_erf) R4(__r_erfc)
R8(__d_acos) R8(__d_acosd) R8(__d_asin) R8(__d_asind) R8(__d_atan) R8(__d_atand) R8(__d_cbrt) R8(__d_cos)
R8(__d_cosd) R8(__d_cosh) R8(__f90_d_cot) R8(__d_exp) R8(__d_log) R8(__d_lg10) R8(__d_sin) R8(__d_sind)
R8(__d_sinh) R8(__d_sqrt) R8(__d_tan) R8(__d_tand) R8(__d_tanh) R8(__d_erf) R8(__d_erfc)
#undef R4
#undef R8
float __r_atn2(const float*, const float*);
float __r_atn2d(const float*, const float*);
double __d_atn2(const double*, const double*);
double __d_atn2d(const double*, const double*);
}

namespace {

using namespace ieee_test;

// Given by its bits so that the expected product uses exactly this REAL(4) value of 180/pi; a
// constant rounded differently could change the last bit of a result.
const float r4_pitod = f32(0x42652EE1);
const double r8_pitod = f64(0x404CA5DC1A63C1F8);

TEST(MathEntries, EachGivesItsFunction) {
  // The entry reads through a pointer while fn takes the value. ACOSD, ASIND, ATAND and COT are
  // not in these tables because their expected values are expressions, checked one by one in the
  // loop.
  struct {
    const char* name;
    float (*entry)(const float*);
    float (*fn)(float);
  } r4[] = {
      {"acos", __r_acos, acosf},   {"asin", __r_asin, asinf},   {"atan", __r_atan, atanf},
      {"cbrt", __r_cbrt, cbrtf},   {"cos", __r_cos, cosf},      {"cosd", __r_cosd, __cosdf},
      {"cosh", __r_cosh, coshf},   {"exp", __r_exp, expf},      {"log", __r_log, logf},
      {"lg10", __r_lg10, log10f},  {"sin", __r_sin, sinf},      {"sind", __r_sind, __sindf},
      {"sinh", __r_sinh, sinhf},   {"sqrt", __r_sqrt, sqrtf},   {"tan", __r_tan, tanf},
      {"tand", __r_tand, __tandf}, {"tanh", __r_tanh, tanhf},   {"erf", __r_erf, erff},
      {"erfc", __r_erfc, erfcf},
  };
  struct {
    const char* name;
    double (*entry)(const double*);
    double (*fn)(double);
  } r8[] = {
      {"acos", __d_acos, acos},   {"asin", __d_asin, asin},   {"atan", __d_atan, atan},   {"cbrt", __d_cbrt, cbrt},
      {"cos", __d_cos, cos},      {"cosd", __d_cosd, cosd},   {"cosh", __d_cosh, cosh},   {"exp", __d_exp, exp},
      {"log", __d_log, log},      {"lg10", __d_lg10, log10},  {"sin", __d_sin, sin},      {"sind", __d_sind, sind},
      {"sinh", __d_sinh, sinh},   {"sqrt", __d_sqrt, sqrt},   {"tan", __d_tan, tan},      {"tand", __d_tand, __tand},
      {"tanh", __d_tanh, tanh},   {"erf", __d_erf, erf},      {"erfc", __d_erfc, erfc},
  };
  // Some values lie outside a function's domain on purpose: ACOS of 2.5 and LOG of -0.7 are NaN on
  // both sides and must still compare as the same. EXP of 123.456 overflows in REAL(4) but not in
  // REAL(8).
  for (double x0 : {0.3, -0.7, 0.999, 2.5, 47.0, 1e-5, 123.456}) {
    const double x = opaque(x0);
    const float f = static_cast<float>(x);
    for (const auto& e : r4) EXPECT_TRUE(same(e.entry(&f), e.fn(f))) << e.name << " " << x;
    for (const auto& e : r8) EXPECT_TRUE(same(e.entry(&x), e.fn(x))) << e.name << " " << x;
    // One multiplication in the argument's own precision. Working in double and narrowing
    // afterwards could round differently.
    EXPECT_TRUE(same(__r_acosd(&f), acosf(f) * r4_pitod)) << x;
    EXPECT_TRUE(same(__r_asind(&f), asinf(f) * r4_pitod)) << x;
    EXPECT_TRUE(same(__r_atand(&f), atanf(f) * r4_pitod)) << x;
    EXPECT_TRUE(same(__d_acosd(&x), acos(x) * r8_pitod)) << x;
    EXPECT_TRUE(same(__d_asind(&x), asin(x) * r8_pitod)) << x;
    EXPECT_TRUE(same(__d_atand(&x), atan(x) * r8_pitod)) << x;
    // COT is the rounded reciprocal of the rounded tangent; a quotient of cosine by sine could
    // differ in the last bit.
    EXPECT_TRUE(same(__f90_r_cot(&f), 1.0f / tanf(f))) << x;
    EXPECT_TRUE(same(__f90_d_cot(&x), 1.0 / tan(x))) << x;
    const double y = 0.25;
    const float g = 0.25f;
    // The first argument is the numerator: for 0.3 and 0.25 the angle is about 0.876, and swapped
    // it would be about 0.695.
    EXPECT_TRUE(same(__d_atn2(&x, &y), atan2(x, y)));
    EXPECT_TRUE(same(__d_atn2d(&x, &y), atan2(x, y) * r8_pitod));
    EXPECT_TRUE(same(__r_atn2(&f, &g), atan2f(f, g)));
    EXPECT_TRUE(same(__r_atn2d(&f, &g), atan2f(f, g) * r4_pitod));
  }
}

TEST(MathEntries, Edges) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // COT of a zero: the infinity of its sign, with no division-by-zero flag,
  // and the argument left as it was.
  double z = 0.0, nz = -0.0;
  float zf = 0.0f, nzf = -0.0f;
  double r[2];
  float rf[2];
  // A plain 1.0 / tan(0.0) would raise the division-by-zero flag, so a zero needs a path of its
  // own.
  EXPECT_EQ(raised_by([&] { r[0] = __f90_d_cot(&z), r[1] = __f90_d_cot(&nz); }), 0);
  EXPECT_EQ(raised_by([&] { rf[0] = __f90_r_cot(&zf), rf[1] = __f90_r_cot(&nzf); }), 0);
  EXPECT_TRUE(same(r[0], inf));
  EXPECT_TRUE(same(r[1], -inf));
  EXPECT_TRUE(same(rf[0], static_cast<float>(inf)));
  EXPECT_TRUE(same(rf[1], static_cast<float>(-inf)));
  EXPECT_TRUE(same(z, 0.0));
  EXPECT_TRUE(same(nz, -0.0));
  const double m1 = -1.0, one = 1.0, zero = 0.0;
  // Pi and 180/pi are both rounded, so the product may miss 180 slightly. Neighbouring doubles
  // there are about 2.8e-14 apart, so the tolerance allows one step.
  EXPECT_NEAR(__d_acosd(&m1), 180.0, 3e-14);
  const float onef = 1.0f;
  // Exact equality holds here: the two rounded REAL(4) factors give about 45.0000018, which is
  // within half a step of 45.
  EXPECT_EQ(__r_atand(&onef), 45.0f);
  EXPECT_NEAR(__d_atn2d(&one, &zero), 90.0, 2e-14);
  EXPECT_TRUE(same(__d_sqrt(&nz), -0.0));
  EXPECT_TRUE(same(__r_sqrt(&nzf), -0.0f));
  double s;
  // Equality with FE_INVALID also rules out any further flag, such as inexact.
  EXPECT_EQ(raised_by([&] { s = __d_sqrt(&m1); }), FE_INVALID);
  EXPECT_TRUE(std::isnan(s));
  // The degree forms reduce exactly: SIND(180) is the -0 of the octant rule.
  const double d180 = 180.0, d90 = 90.0;
  EXPECT_TRUE(same(__d_sind(&d180), -0.0));
  EXPECT_TRUE(same(__d_cosd(&d90), 0.0));
  // Going through radians would give about 1.6e16, since pi/2 is not representable.
  EXPECT_TRUE(same(__d_tand(&d90), inf));
}

}  // namespace
