// The companion library's rounding helpers, classifier and degree
// trigonometry: exact values and zero signs in every rounding direction, the
// C library's trunc and round as references, and MPFR's sinu, cosu and tanu
// with a unit of 360 for the angles.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "ieee_test.h"
#include "rederor.h"

namespace {

using namespace ieee_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

TEST(RoundingHelpers, EdgeValuesInEveryDirection) {
  // anint takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, and a zero result keeps
  // the sign of x. nint gives INT_MIN when the rounded value does not fit: 2147483647.4 still
  // fits, while 2147483647.5 rounds to 2^31. The value just under 0.5 catches an implementation
  // that adds 0.5 and truncates, as that sum rounds up to 1.
  struct row {
    double x, aint, anint;
    int nint;
  } rows[] = {
      {0.5, 0.0, 1.0, 1},
      {-0.5, -0.0, -1.0, -1},
      {2.5, 2.0, 3.0, 3},
      {-2.5, -2.0, -3.0, -3},
      {1.5, 1.0, 2.0, 2},
      {-0.3, -0.0, -0.0, 0},
      {0.49999999999999994, 0.0, 0.0, 0},
      {0x1.fffffffffffffp-1, 0.0, 1.0, 1},
      {4503599627370495.5, 4503599627370495.0, 4503599627370496.0, INT_MIN},
      {0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, INT_MIN},
      {2147483647.4, 2147483647.0, 2147483647.0, INT_MAX},
      {2147483647.5, 2147483647.0, 2147483648.0, INT_MIN},
      {-2147483648.4, -2147483648.0, -2147483648.0, INT_MIN + 0},
      {-2147483648.5, -2147483648.0, -2147483649.0, INT_MIN},
      {-0.0, -0.0, -0.0, 0},
      {kInf, kInf, kInf, INT_MIN},
      {-kInf, -kInf, -kInf, INT_MIN},
      {1e300, 1e300, 1e300, INT_MIN},
      {0x1p-1074, 0.0, 0.0, 0},
  };
  // The expected values do not depend on d: the helpers must give the same results whatever
  // rounding direction the caller has set.
  for (int d : kDirections) {
    rounding_direction rd(d);
    for (const row& r : rows) {
      // No flag may be raised, not even inexact, although most rows change the value. The aint
      // column is used by the REAL(4) checks below.
      int flags = raised_by([&] {
        EXPECT_TRUE(same(anint(r.x), r.anint)) << r.x << " " << direction_name(d);
        EXPECT_TRUE(same(__anint(r.x), r.anint)) << r.x;
        EXPECT_EQ(nint(r.x), r.nint) << r.x << " " << direction_name(d);
      });
      EXPECT_EQ(flags, 0) << r.x;
      // The REAL(4) forms wherever the value is a REAL(4) value.
      const float f = static_cast<float>(r.x);
      // A row whose x is not exactly a float is skipped, since its expected values belong to
      // another number. 0.49999999999999994 converted to nearest becomes 0.5f, which rounds to 1
      // and not to 0.
      if (static_cast<double>(f) != r.x) continue;
      flags = raised_by([&] {
        EXPECT_TRUE(same(aintf(f), static_cast<float>(r.aint))) << r.x << " " << direction_name(d);
        EXPECT_TRUE(same(anintf(f), static_cast<float>(r.anint))) << r.x;
        EXPECT_EQ(nintf(f), r.nint) << r.x;
      });
      EXPECT_EQ(flags, 0) << r.x;
    }
    // A NaN of either sign gives the same integer as a value out of range.
    EXPECT_EQ(nint(std::nan("")), INT_MIN);
    EXPECT_EQ(nintf(-std::nanf("")), INT_MIN);
    EXPECT_TRUE(std::isnan(anint(std::nan(""))));
    EXPECT_TRUE(std::isnan(aintf(std::nanf(""))));
  }
}

// Halfway cases and values beyond 2^23 or 2^52 are made more often than
// random bits would.
TEST(RoundingHelpers, AgreeWithTruncAndRound) {
  std::mt19937_64 rng(27);
  for (int i = 0; i < 400000; ++i) {
    // The low two bits of i take the four directions in turn, independent of the random numbers.
    const int d = kDirections[i & 3];
    double x;
    switch (rng() % 4) {
      case 0: x = f64(rng()); break;
      // An integer divided by two, so about half of these values are exact halves, between -500000
      // and 499999.5.
      case 1: x = std::ldexp(static_cast<double>(rng() % 2000000) - 1000000.0, -1); break;
      // A 64-bit integer scaled down by up to 2^69, which spreads the values from whole numbers
      // too large to have a fraction to magnitudes below one.
      case 2: x = std::ldexp(static_cast<double>(static_cast<std::int64_t>(rng())), -static_cast<int>(rng() % 70)); break;
      default: x = (rng() & 1 ? -1 : 1) * std::ldexp(1.0 + static_cast<double>(rng() % 1024) / 1024, static_cast<int>(rng() % 80) - 10);
    }
    // Converted before rd changes the direction. A large x may become infinite here, and nintf
    // must then give INT_MIN.
    const float f = static_cast<float>(x);
    rounding_direction rd(d);
    if (std::isnan(x)) continue;
    // std::round also takes halves away from zero and ignores the rounding direction, so it can
    // serve as the reference under each d.
    ASSERT_TRUE(same(anint(x), std::round(x))) << hex(x);
    const double r = std::round(x);
    ASSERT_EQ(nint(x), r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int>(r) : INT_MIN) << hex(x);
    if (std::isnan(f)) continue;
    ASSERT_TRUE(same(aintf(f), std::trunc(f))) << hex(f);
    ASSERT_TRUE(same(anintf(f), std::round(f))) << hex(f);
    const float rf = std::round(f);
    // The upper bound is written as < 2^31 because 2147483647 is not a float and would itself
    // round to 2^31. The REAL(8) check above can name the largest int exactly.
    ASSERT_EQ(nintf(f), rf >= -2147483648.0f && rf < 2147483648.0f ? static_cast<int>(rf) : INT_MIN) << hex(f);
  }
}

// The rows pair the ends of each class, with both signs. The top fraction bit separates the NaNs:
// 0x7ff8000000000000 is quiet, while 0xfff7ffffffffffff, with the other fraction bits set, is
// still signalling.
TEST(FpClass, FromTheBits) {
  struct {
    std::uint64_t d;
    int cls;
  } doubles[] = {
      {0, fp_zero},
      {0x8000000000000000, fp_zero},
      {1, fp_subnormal},
      {0x800fffffffffffff, fp_subnormal},
      {0x0010000000000000, fp_normal},
      {0xffefffffffffffff, fp_normal},
      {0x7ff0000000000000, fp_infinity},
      {0xfff0000000000000, fp_infinity},
      {0x7ff8000000000000, fp_quiet},
      {0xfff8000000000001, fp_quiet},
      {0x7ff0000000000001, fp_signaling},
      {0xfff7ffffffffffff, fp_signaling},
  };
  for (const auto& r : doubles) EXPECT_EQ(fp_class(f64(r.d)), r.cls) << std::hex << r.d;
  struct {
    std::uint32_t f;
    int cls;
  } floats[] = {
      {0, fp_zero},         {0x80000000, fp_zero},     {1, fp_subnormal},         {0x807fffff, fp_subnormal},
      {0x00800000, fp_normal}, {0xff7fffff, fp_normal}, {0x7f800000, fp_infinity}, {0xff800000, fp_infinity},
      {0x7fc00000, fp_quiet}, {0xffc00001, fp_quiet},   {0x7f800001, fp_signaling}, {0xffbfffff, fp_signaling},
  };
  for (const auto& r : floats) EXPECT_EQ(fp_classf(f32(r.f)), r.cls) << std::hex << r.f;
  // No flag, not even for a signalling NaN.
  EXPECT_EQ(raised_by([] { (void)fp_class(f64(0x7ff0000000000001)); }), 0);
  EXPECT_EQ(raised_by([] { (void)fp_classf(f32(0x7f800001)); }), 0);
}

// Exact values at multiples of 90 degrees, zero signs by the octant rule,
// and the same for every angle that reduces to them.
TEST(DegreeTrig, MultiplesOfNinety) {
  // The columns are the angle, then sine, cosine and tangent. Sine and tangent change sign with
  // the angle, zeros and infinities included, and cosine does not: 180 gives a sine of -0.0 and
  // -180 one of 0.0.
  struct {
    double x, s, c, t;
  } rows[] = {
      {0.0, 0.0, 1.0, 0.0},       {-0.0, -0.0, 1.0, -0.0},    {90, 1.0, 0.0, kInf},      {180, -0.0, -1.0, 0.0},
      {270, -1.0, -0.0, kInf},    {360, 0.0, 1.0, 0.0},       {-90, -1.0, 0.0, -kInf},   {-180, 0.0, -1.0, -0.0},
      {-270, 1.0, -0.0, -kInf},   {-360, -0.0, 1.0, -0.0},    {450, 1.0, 0.0, kInf},     {720, 0.0, 1.0, 0.0},
  };
  for (int d : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO}) {
    rounding_direction rd(d);
    for (const auto& r : rows) {
      for (double shift : {0.0, 360.0 * 0x1p14, 360.0 * 0x1p40}) {
        // Whole turns are added away from zero, so the angle keeps its sign and -0.0 turns into a
        // negative multiple of 360. The sums are exact in a double, so the direction in force does
        // not disturb them.
        const double x = r.x + std::copysign(shift, r.x);
        EXPECT_TRUE(same(sind(x), r.s)) << x << " " << direction_name(d);
        EXPECT_TRUE(same(cosd(x), r.c)) << x << " " << direction_name(d);
        EXPECT_TRUE(same(__tand(x), r.t)) << x << " " << direction_name(d);
        const float f = static_cast<float>(x);
        // 360 * 2^14 + 90 is exactly a float, but 360 * 2^40 + 90 is not and would name a
        // different angle.
        if (static_cast<double>(f) != x) continue;
        EXPECT_TRUE(same(__sindf(f), static_cast<float>(r.s))) << x;
        EXPECT_TRUE(same(__cosdf(f), static_cast<float>(r.c))) << x;
        EXPECT_TRUE(same(__tandf(f), static_cast<float>(r.t))) << x;
      }
    }
  }
  // Downward, exact zero differences are -0: only the magnitudes hold.
  rounding_direction rd(FE_DOWNWARD);
  for (const auto& r : rows) {
    EXPECT_EQ(std::fabs(sind(r.x)), std::fabs(r.s)) << r.x;
    EXPECT_EQ(std::fabs(cosd(r.x)), std::fabs(r.c)) << r.x;
    EXPECT_EQ(std::fabs(__tand(r.x)), std::fabs(r.t)) << r.x;
  }
}

TEST(DegreeTrig, ExactReductionAndSpecialValues) {
  EXPECT_TRUE(same(__tand(45.0), 1.0));
  EXPECT_TRUE(same(__tand(-45.0), -1.0));
  EXPECT_TRUE(same(__tand(135.0), -1.0));
  EXPECT_TRUE(same(__tandf(45.0f), 1.0f));
  EXPECT_TRUE(same(sind(30.0), 0.5));
  EXPECT_TRUE(same(cosd(60.0), 0.5));
  EXPECT_TRUE(same(__sindf(30.0f), 0.5f));
  // A huge angle reduces exactly to its remainder.
  EXPECT_TRUE(same(sind(360.0 * 0x1p40 + 30), sind(30.0)));
  // Cosine is even, so the negated huge angle must match cosd(30.0). The sum inside is exact.
  EXPECT_TRUE(same(cosd(-(360.0 * 0x1p40 + 30)), cosd(30.0)));
  // std::fmod is exact, so both calls ask for the same angle, even though 2^1000 is far beyond the
  // range where doubles have fractions.
  EXPECT_TRUE(same(sind(0x1p1000), sind(std::fmod(0x1p1000, 360.0))));
  EXPECT_TRUE(same(__sindf(360.0f * 0x1p14f + 30.0f), __sindf(30.0f)));
  EXPECT_TRUE(same(__cosdf(0x1p100f), __cosdf(std::fmod(0x1p100f, 360.0f))));
  // Infinite and NaN angles give a NaN, with the invalid flag for infinity.
  for (double x : {kInf, -kInf, std::nan("")}) {
    EXPECT_TRUE(std::isnan(sind(x)));
    EXPECT_TRUE(std::isnan(cosd(x)));
    EXPECT_TRUE(std::isnan(__tand(x)));
  }
  // Equality demands the invalid flag and no other. The quiet NaN in the next check passes through
  // without a flag.
  EXPECT_EQ(raised_by([] { (void)sind(kInf); }), FE_INVALID);
  EXPECT_EQ(raised_by([] { (void)cosd(std::nan("")); }), 0);
  EXPECT_TRUE(std::isnan(__sindf(kInfF)));
  EXPECT_TRUE(std::isnan(__tandf(std::nanf(""))));
  // Tiny angles keep their sign and do not flush to zero.
  EXPECT_LT(sind(-0x1p-1000), 0.0);
  // 2^-1060 is already subnormal. Multiplied by pi/180 it is about 2^-1066, still above the
  // smallest subnormal 2^-1074.
  EXPECT_GT(sind(0x1p-1060), 0.0);
}

// Less than one unit in the last place from the exact value.
template <class F>
void expect_within_one_ulp(int (*ref)(mpfr_ptr, mpfr_srcptr, unsigned long, mpfr_rnd_t), F (*f)(F), F x,
                           const char* name) {
  constexpr int p = std::numeric_limits<F>::digits;
  constexpr int emin_ulp = std::numeric_limits<F>::min_exponent - p;  // -149, -1074
  mpfr_t mx, exact;
  // Precision p holds x exactly, so MPFR computes at the very angle that f receives. The result
  // gets three times that precision, 159 bits for a double, which makes its own rounding error
  // negligible beside one unit of F.
  mpfr_init2(mx, p);
  mpfr_init2(exact, 3 * p);
  mpfr_set_d(mx, x, MPFR_RNDN);
  ref(exact, mx, 360, MPFR_RNDN);
  const F got = f(x);
  double err = 0;
  // An infinite reference, as for the tangent of 90, has no distance in units, so any infinity
  // counts as 0 and anything finite as a plain failure. The sign of the infinity is checked in
  // MultiplesOfNinety.
  if (mpfr_inf_p(exact))
    err = std::isinf(got) ? 0 : 1e9;
  else
    err = ulps(got, exact, p, emin_ulp);
  // mpfr_clears takes a variable argument list that must end in a null pointer of this type. The
  // values are released before the check, which no longer needs them.
  mpfr_clears(mx, exact, static_cast<mpfr_ptr>(nullptr));
  EXPECT_LT(err, 1.0) << name << "(" << hex(x) << ") = " << hex(got);
}

template <class F>
F random_angle(std::mt19937_64& rng) {
  // The top 53 bits scaled by 2^-53 give a double in [0, 1) without rounding.
  const double u = static_cast<double>(rng() >> 11) * 0x1p-53;
  switch (rng() % 6) {
    case 0: return static_cast<F>((u - 0.5) * 1440);  // two turns either way
    case 1: return static_cast<F>((u - 0.5) * 100);   // near zero
    case 2: return static_cast<F>(std::ldexp(u - 0.5, static_cast<int>(rng() % 60)));
    case 3: {  // near a multiple of 45
      // k runs from -1440 to 1395 in steps of 45, and nextafter moves one step of F off it. The
      // remainder after reduction is then tiny, and an error in the reduction would dominate the
      // result.
      const double k = static_cast<double>(static_cast<int>(rng() % 64) - 32) * 45;
      return std::nextafter(static_cast<F>(k), static_cast<F>(rng() & 1 ? 1e30 : -1e30));
    }
    case 4: return static_cast<F>(std::ldexp(u, -static_cast<int>(rng() % 200)));  // tiny
    // u + 1 lies between 1 and 2, and the largest scale is two below max_exponent, so the angle
    // stays finite in F even if the conversion rounds up.
    default: return static_cast<F>(std::ldexp(u + 1, static_cast<int>(rng() % (std::numeric_limits<F>::max_exponent - 1))));
  }
}

TEST(DegreeTrig, WithinOneUlpOfMpfr) {
  // With MPFR's widest exponent range the reference keeps tiny results as they are. The limit of F
  // enters through emin_ulp instead.
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  std::mt19937_64 rng(0x5d);
  for (int i = 0; i < 100000; ++i) {
    const double x = random_angle<double>(rng);
    expect_within_one_ulp<double>(mpfr_sinu, sind, x, "sind");
    expect_within_one_ulp<double>(mpfr_cosu, cosd, x, "cosd");
    expect_within_one_ulp<double>(mpfr_tanu, __tand, x, "tand");
    const float f = random_angle<float>(rng);
    expect_within_one_ulp<float>(mpfr_sinu, __sindf, f, "sindf");
    expect_within_one_ulp<float>(mpfr_cosu, __cosdf, f, "cosdf");
    expect_within_one_ulp<float>(mpfr_tanu, __tandf, f, "tandf");
    // The helper uses EXPECT, which does not stop the loop. Leaving here reports the six functions
    // for the first bad pair of angles and spares the log the rest.
    if (HasFailure()) break;
  }
}

}  // namespace
