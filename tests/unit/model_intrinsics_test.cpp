// EXPONENT, FRACTION, NEAREST, SET_EXPONENT, SPACING, RRSPACING and
// SELECTED_REAL_KIND of REAL(4) and REAL(8): exact bit patterns, no flags
// for zeros and NaNs, and frexp and ldexp as the reference of finite values.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>

#include "ieee_test.h"

#include "varn.h"

// The unsigned integer as wide as F, which std::bit_cast needs when random bits are turned into a
// value.
template <class F>
using ieee_bits_of = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;

extern "C" {
i32 __f_exponent_f(float);
i32 __f_exponent_d(double);
float __f_fraction_f(float);
double __f_fraction_d(double);
float __f_nearest_f(float, float);
double __f_nearest_d(double, double);
float __f_set_exponent_f(float, i32);
double __f_set_exponent_d(double, i32);
float __f_spacing_f(float);
double __f_spacing_d(double);
float __f_rrspacing_f(float);
double __f_rrspacing_d(double);
// Unlike the entries above, these take pointers, because either argument may be absent and is then
// passed as null.
i32 _SELECTED_REAL_KIND(const i32*, const i32*);
i64 _SELECTED_REAL_KIND_8(const i32*, const i32*);
}

namespace {

using namespace ieee_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
// The second pattern has its quiet bit clear, so it is a signaling NaN; the low bit keeps it from
// being an infinity. Arithmetic on it would raise FE_INVALID, which the no-flag checks would
// catch.
const double kQNaN = f64(0x7ff8000000000000), kSNaN = f64(0xfff0000000000001);
const float kQNaNF = f32(0x7fc00000), kSNaNF = f32(0xff800001);

TEST(ModelIntrinsics, Exponent) {
  EXPECT_EQ(__f_exponent_d(0.0), 0);
  EXPECT_EQ(__f_exponent_d(-0.0), 0);
  // The fraction lies in [0.5, 1), so 1.0 is 0.5 * 2^1 and has exponent 1, not 0.
  EXPECT_EQ(__f_exponent_d(1.0), 1);
  EXPECT_EQ(__f_exponent_d(0.75), 0);
  EXPECT_EQ(__f_exponent_d(-8.0), 4);
  // A subnormal is counted as if normalized: 2^-1074 is 0.5 * 2^-1073.
  EXPECT_EQ(__f_exponent_d(0x1p-1074), -1073);
  EXPECT_EQ(__f_exponent_d(std::numeric_limits<double>::max()), 1024);
  EXPECT_EQ(__f_exponent_f(0x1p-149f), -148);
  EXPECT_EQ(__f_exponent_f(-8.0f), 4);
  EXPECT_EQ(__f_exponent_f(std::numeric_limits<float>::max()), 128);
  // Infinities and NaNs: INT_MAX + 1, wrapped; no flag for any of them.
  i32 got[10];
  const int flags = raised_by([&] {
    int k = 0;
    for (double x : {kInf, -kInf, kQNaN, kSNaN, 0.0}) got[k++] = __f_exponent_d(x);
    for (float x : {kInfF, -kInfF, kQNaNF, kSNaNF, -0.0f}) got[k++] = __f_exponent_f(x);
  });
  EXPECT_EQ(flags, 0);
  // Each list of five ends in a zero, so indexes 4 and 9 expect 0 and the others INT_MIN.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(got[k], k % 5 == 4 ? 0 : INT_MIN) << k;
}

TEST(ModelIntrinsics, FractionAndSetExponent) {
  EXPECT_TRUE(same(__f_fraction_d(-8.0), -0.5));
  EXPECT_TRUE(same(__f_fraction_d(3.0), 0.75));
  EXPECT_TRUE(same(__f_fraction_f(3.0f), 0.75f));
  EXPECT_TRUE(same(__f_fraction_f(0x1p-149f), 0.5f));
  // The leading zeros of a subnormal must be shifted out first: -3 * 2^-1074 is -0.75 * 2^-1072.
  EXPECT_TRUE(same(__f_fraction_d(-0x3p-1074), -0.75));
  EXPECT_TRUE(same(__f_fraction_d(-0.0), -0.0));
  EXPECT_TRUE(same(__f_fraction_d(kInf), kInf));
  EXPECT_TRUE(std::isnan(__f_fraction_f(kQNaNF)));
  EXPECT_EQ(raised_by([] { (void)__f_fraction_d(0.0), (void)__f_fraction_f(kQNaNF); }), 0);
  // The result is the fraction of the first argument times two to the second, so the old exponent
  // is dropped: 3.0 gives 0.75 * 2^0, and -1.0 with 3 gives -0.5 * 8 = -4.
  EXPECT_TRUE(same(__f_set_exponent_d(3.0, 0), 0.75));
  EXPECT_TRUE(same(__f_set_exponent_d(-1.0, 3), -4.0));
  EXPECT_TRUE(same(__f_set_exponent_f(3.0f, 0), 0.75f));
  EXPECT_TRUE(same(__f_set_exponent_f(0x1p-149f, 1), 1.0f));
  EXPECT_TRUE(same(__f_set_exponent_d(0x1p-1074, -1073), 0x1p-1074));
  EXPECT_TRUE(same(__f_set_exponent_d(-3.0, INT_MAX), -kInf));
  // The most negative exponent underflows; i - 1 does not wrap to INT_MAX.
  EXPECT_TRUE(same(__f_set_exponent_d(3.0, INT_MIN), 0.0));
  EXPECT_TRUE(same(__f_set_exponent_f(-3.0f, INT_MIN), -0.0f));
  EXPECT_TRUE(same(__f_set_exponent_d(0.0, 5), 0.0));
}

TEST(ModelIntrinsics, Nearest) {
  // Only the sign of the second argument counts, not its size. Below 1.0 the values lie half as
  // far apart as above it, hence 2^-24 rather than 2^-23.
  EXPECT_TRUE(same(__f_nearest_f(1.0f, -1.0f), 1.0f - 0x1p-24f));
  EXPECT_TRUE(same(__f_nearest_d(0.0, 1.0), 0x1p-1074));
  EXPECT_TRUE(same(__f_nearest_d(-0.0, 1.0), 0x1p-1074));
  // Anything not greater than zero steps down: a zero of either sign and a NaN act like a negative
  // direction.
  EXPECT_TRUE(same(__f_nearest_d(1.0, 0.0), 1.0 - 0x1p-53));
  EXPECT_TRUE(same(__f_nearest_d(1.0, -0.0), 1.0 - 0x1p-53));
  EXPECT_TRUE(same(__f_nearest_d(1.0, kQNaN), 1.0 - 0x1p-53));
  EXPECT_TRUE(same(__f_nearest_d(std::numeric_limits<double>::max(), 1.0), kInf));
  EXPECT_TRUE(same(__f_nearest_d(-kInf, 1.0), -std::numeric_limits<double>::max()));
  EXPECT_TRUE(same(__f_nearest_f(kInfF, -2.0f), std::numeric_limits<float>::max()));
  EXPECT_TRUE(std::isnan(__f_nearest_f(kQNaNF, 1.0f)));
  // A NaN direction is a quiet comparison.
  EXPECT_EQ(raised_by([] { (void)__f_nearest_d(2.0, kQNaN); }), 0);
}

TEST(ModelIntrinsics, SpacingAndRrspacing) {
  // For normal values the spacing is 2^(e - p), with e the exponent as EXPONENT gives it and p the
  // digits: 1.0 has e = 1, so REAL(4) gives 2^(1 - 24).
  EXPECT_TRUE(same(__f_spacing_f(1.0f), 0x1p-23f));
  EXPECT_TRUE(same(__f_spacing_d(1.0), 0x1p-52));
  // A zero gives the smallest normal number, not the smallest subnormal that nonzero subnormals
  // give.
  EXPECT_EQ(bits(__f_spacing_f(0.0f)), 0x00800000u);
  EXPECT_EQ(bits(__f_spacing_d(-0.0)), 0x0010000000000000u);
  // The exponent is -1059, and -1059 - 53 = -1112 is below the smallest subnormal, so the result
  // is held at 2^-1074.
  EXPECT_TRUE(same(__f_spacing_d(0x1.8p-1060), 0x1p-1074));
  EXPECT_TRUE(same(__f_spacing_d(-0x1p-1074), 0x1p-1074));
  EXPECT_TRUE(same(__f_spacing_f(0x1p-140f), 0x1p-149f));
  EXPECT_TRUE(same(__f_spacing_d(0x1p-1022), 0x1p-1074));
  EXPECT_TRUE(same(__f_spacing_d(-std::numeric_limits<double>::max()), 0x1p971));
  EXPECT_TRUE(same(__f_spacing_f(-3.0f), 0x1p-22f));
  // Infinities: the scaling of 1.0 by a huge exponent, so +Infinity, or the
  // largest value when rounding toward zero.
  EXPECT_TRUE(same(__f_spacing_d(-kInf), kInf));
  EXPECT_TRUE(same(__f_spacing_f(kInfF), kInfF));
  {
    rounding_direction rd(FE_TOWARDZERO);
    EXPECT_TRUE(same(__f_spacing_d(kInf), std::numeric_limits<double>::max()));
  }
  // SPACING of a NaN is the NaN itself, untouched and without a flag.
  const int flags = raised_by([] {
    // Bits are compared because isnan would not notice a signaling NaN made quiet or a changed
    // payload.
    EXPECT_EQ(bits(__f_spacing_d(kQNaN)), bits(kQNaN));
    EXPECT_EQ(bits(__f_spacing_d(kSNaN)), bits(kSNaN));
    EXPECT_EQ(bits(__f_spacing_f(kQNaNF)), bits(kQNaNF));
    EXPECT_EQ(bits(__f_spacing_f(kSNaNF)), bits(kSNaNF));
  });
  EXPECT_EQ(flags, 0);
  // The result is |fraction| * 2^p: 0.5 * 2^24 for 1.0.
  EXPECT_TRUE(same(__f_rrspacing_f(1.0f), 0x1p23f));
  EXPECT_TRUE(same(__f_rrspacing_f(-3.0f), 0.75f * 0x1p24f));
  EXPECT_TRUE(same(__f_rrspacing_f(0.0f), 0.0f));
  EXPECT_TRUE(same(__f_rrspacing_d(-0.0), 0.0));
  // Dividing the value by its spacing would give 1 here; the normalized fraction 0.5 gives 2^23
  // instead.
  EXPECT_TRUE(same(__f_rrspacing_f(0x1p-149f), 0x1p23f));
  EXPECT_TRUE(same(__f_rrspacing_d(0x3p-1074), 0x1.8p52));
  EXPECT_TRUE(same(__f_rrspacing_d(-kInf), kInf));
  EXPECT_TRUE(std::isnan(__f_rrspacing_d(kQNaN)));
}

// The entries of one kind.
template <class F>
struct model {
  i32 (*exponent)(F);
  F (*fraction)(F);
  F (*rrspacing)(F);
  F (*spacing)(F);
  F (*set_exponent)(F, i32);
};
// The initializers must follow the order of the fields: fraction, rrspacing and spacing share one
// type, so a swap would still compile.
constexpr model<float> model4{__f_exponent_f, __f_fraction_f, __f_rrspacing_f, __f_spacing_f, __f_set_exponent_f};
constexpr model<double> model8{__f_exponent_d, __f_fraction_d, __f_rrspacing_d, __f_spacing_d, __f_set_exponent_d};

// Finite nonzero values of every binade, subnormals included, against
// frexp and ldexp.
template <class F>
void agree_with_frexp(const model<F>& m, std::uint64_t seed) {
  constexpr int p = std::numeric_limits<F>::digits;
  constexpr int emin = std::numeric_limits<F>::min_exponent;  // -125, -1021
  // Makes the exponents tried below run past both ends of the range: REAL(4) has 2 * (128 + 125 +
  // 24) = 554, so se runs from -277 to 276, and overflow and underflow both occur.
  constexpr int span = 2 * (std::numeric_limits<F>::max_exponent - emin + p);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 100000; ++i) {
    // Random bits, unlike random magnitudes, spread evenly over the exponent fields: about 390
    // draws for each of the 256 in REAL(4), and about 49 for each of the 2048 in REAL(8).
    const F x = std::bit_cast<F>(static_cast<ieee_bits_of<F>>(rng()));
    if (!std::isfinite(x) || x == 0) continue;
    int e;
    const F fr = std::frexp(x, &e);
    ASSERT_EQ(m.exponent(x), e) << hex(x);
    ASSERT_TRUE(same(m.fraction(x), fr)) << hex(x);
    ASSERT_TRUE(same(m.rrspacing(x), std::ldexp(std::fabs(fr), p))) << hex(x);
    // Raising e to emin gives subnormals the spacing of the smallest normal numbers: -125 - 24 =
    // -149 in REAL(4).
    ASSERT_TRUE(same(m.spacing(x), std::ldexp(F(1), std::max(e, emin) - p))) << hex(x);
    const int se = static_cast<int>(rng() % span) - span / 2;
    // The scaling starts from fr, not x. A subnormal result must also round as ldexp rounds it, so
    // scaling in two rounded steps could fail here.
    ASSERT_TRUE(same(m.set_exponent(x, se), std::ldexp(fr, se))) << hex(x) << " " << se;
  }
}

TEST(ModelIntrinsics, AgreeWithFrexp) {
  agree_with_frexp(model4, 4);
  agree_with_frexp(model8, 8);
}

TEST(ModelIntrinsics, SelectedRealKind) {
  struct {
    // REAL(4) serves p up to 6 and r up to 37, REAL(8) up to 15 and 307, and both limits must
    // hold: 6 with 38 needs kind 8. Otherwise -1 means too much precision, -2 too much range and
    // -3 both.
    int p, r;  // INT_MIN: absent
    int kind;
  } rows[] = {
      {INT_MIN, INT_MIN, 4}, {INT_MIN, 37, 4}, {INT_MIN, 38, 8}, {INT_MIN, 307, 8}, {INT_MIN, 308, -2},
      {6, INT_MIN, 4},       {7, INT_MIN, 8},  {15, INT_MIN, 8}, {16, INT_MIN, -1}, {-5, INT_MIN, 4},
      {6, 37, 4},            {6, 38, 8},       {6, 307, 8},      {6, 308, -2},      {7, -100, 8},
      {15, 307, 8},          {15, 308, -2},    {16, 307, -1},    {16, 308, -3},     {33, 4931, -3},
  };
  for (const auto& r : rows) {
    const i32* p = r.p == INT_MIN ? nullptr : &r.p;
    const i32* q = r.r == INT_MIN ? nullptr : &r.r;
    EXPECT_EQ(_SELECTED_REAL_KIND(p, q), r.kind) << r.p << " " << r.r;
    // INTEGER(8) arguments are read by their first four bytes.
    const i64 p8 = r.p, r8 = r.r;
    // On a little-endian machine the first four bytes are the low half, so -5 is still read as -5.
    // Here p and q only tell whether an argument is present.
    EXPECT_EQ(_SELECTED_REAL_KIND_8(p ? reinterpret_cast<const i32*>(&p8) : nullptr,
                                    q ? reinterpret_cast<const i32*>(&r8) : nullptr),
              r.kind);
  }
}

}  // namespace
