// The decimal services of the companion math library, checked against MPFR
// (exact digit strings in each rounding direction), the C library's printf and
// strtod/strtof run under fesetround (exact in every direction on this host),
// and std::to_chars.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base_conversion.h"
#include "rederor.h"

namespace {

// Drives a math library's conversions between binary and decimal and compares digits, exponents
// and exception words with independent references. Small wrappers call the library and return
// plain structs, reference functions build the same structs from MPFR, GMP or the C library, and
// expect_ helpers compare the two for inputs that the tests choose by table, sweep or seeded
// random draw. A rounding code from 0 to 3 means nearest, down, up and toward zero; it indexes
// both tables here, so their order must stay the same. References that rely on printf, strtod or
// strtof in a direction run inside under, which sets and restores the thread's rounding mode. In
// exception words 8 stands for overflow or a refused request, 16 for underflow and 32 for inexact.
constexpr int kFe[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
constexpr mpfr_rnd_t kMpfr[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};

// Comparing bit patterns tells -0 from +0, which == on doubles does not, and copying with memcpy
// avoids reading a double through a pointer of another type.
u64 dbits(double d) {
  u64 v;
  memcpy(&v, &d, 8);
  return v;
}
// Any 64-bit pattern is accepted, so random bits can also give infinities, NaNs and zeros; callers
// that need a finite nonzero operand redraw until they get one.
double from_bits(u64 v) {
  double d;
  memcpy(&d, &v, 8);
  return d;
}
u32 fbits(float f) {
  u32 v;
  memcpy(&v, &f, 4);
  return v;
}
float from_fbits(u32 v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}

// Runs f with the environment's rounding direction set to rounding code dir.
template <class F>
auto under(int dir, F f) {
  int saved = fegetround();
  fesetround(kFe[dir]);
  // The result is held while the old direction is put back, so f has to return a value. The
  // comparison with the expected result then runs in the caller's own direction.
  auto r = f();
  fesetround(saved);
  return r;
}

// The value is ds read as an integer times 10^exp10, without its sign: -1.5 in three digits is
// "150" with exp10 -2.
struct digits {
  std::string ds;
  long exp10;  // of the last digit
  // Equality is textual, so "10" with exponent 0 differs from "1" with exponent 1. That makes a
  // wrong digit count fail even where the value is right.
  bool operator==(const digits&) const = default;
};
std::ostream& operator<<(std::ostream& os, const digits& d) { return os << d.ds << "e" << d.exp10; }

// n significant digits of the exact value x (prec bits) from MPFR.
template <class T>
digits mpfr_digits(T x, int n, int dir) {
  mpfr_t v;
  // 24 and 53 bits are the significand widths of float and double, so x enters MPFR exactly and
  // the only rounding is the one to n digits below.
  mpfr_init2(v, std::is_same_v<T, float> ? 24 : 53);
  mpfr_set_d(v, static_cast<double>(x), MPFR_RNDN);
  mpfr_exp_t e;
  // MPFR rounds the signed value, so "down" makes a negative magnitude larger, as the library is
  // expected to do. It places the point before the first digit, hence the exponent of the last
  // digit is e - n: 999.9 in 3 digits gives "100" with e = 4, so exp10 is 1.
  char* s = mpfr_get_str(nullptr, &e, 10, static_cast<size_t>(n), v, kMpfr[dir]);
  digits d{s[0] == '-' ? s + 1 : s, static_cast<long>(e) - n};
  mpfr_free_str(s);
  mpfr_clear(v);
  return d;
}

// Fixed form from printf %.*f in the same direction: integer digits (none for
// a magnitude below 1) and n fraction digits.
digits printf_fixed(double x, int n, int dir) {
  // 800 characters cover the longest requests made here, 511 places for a magnitude below 1 and
  // 309 integer digits followed by 39 places.
  std::vector<char> buf(800);
  under(dir, [&] { return snprintf(buf.data(), buf.size(), "%.*f", n, x); });
  std::string s(buf.data() + (buf[0] == '-'));
  auto dot = s.find('.');
  std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
  std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  // A lone integer 0 is dropped because the fixed form has no integer digit for magnitudes below
  // 1. 0.001234 at 5 places prints as 0.00123 and becomes "00123", while 0.999 at 2 places prints
  // as 1.00 and keeps its carry as "100".
  if (ip == "0") ip.clear();
  std::string all = ip + fp;
  // With no places and a value that rounds to zero, as 0.5 does to nearest, nothing is left; the
  // record then holds a single "0".
  if (all.empty()) all = "0";
  return {all, -static_cast<long>(n)};
}

// Converts x to a decimal record in rounding code dir. Form 1 asks for n significant digits, form
// 0 for n places after the point, where a negative n cuts digits before the point.
template <class T>
decimal_record to_dec(T x, int dir, u32 form, int n, u32* exc = nullptr) {
  decimal_record r;
  // The fill pattern exposes what the library leaves unwritten: an untouched int field reads
  // 0x55555555. The field more keeps this pattern after a conversion, so a record that is to be
  // read back needs it cleared first.
  memset(&r, 0x55, sizeof r);
  decimal_conversion_mode m{static_cast<u32>(dir), form, n};
  // The exception word starts with a value the checks do not expect, so a conversion that forgot
  // to store it would fail even where 0 is wanted.
  u32 e = 0xdead;
  // The branch is taken at compile time, so a float reaches the single precision entry by address
  // without first being widened.
  if constexpr (std::is_same_v<T, float>)
    single_to_decimal(&x, &m, &r, &e);
  else
    double_to_decimal(&x, &m, &r, &e);
  if (exc) *exc = e;
  return r;
}

// Leaves out sign, class and ndigits, which the callers check on their own, and reads ds up to its
// terminating zero.
digits rec_digits(const decimal_record& r) { return {r.ds, r.exponent}; }

// Checks the record of x against MPFR in floating form.
template <class T>
void expect_floating(T x, int n, int dir) {
  // x has to be finite and nonzero, since the class check below knows only 1 for subnormal and 2
  // for normal. A failing ASSERT returns from this helper alone, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop their loops.
  u32 exc;
  decimal_record r = to_dec(x, dir, 1, n, &exc);
  digits want = mpfr_digits(x, n, dir);
  ASSERT_EQ(rec_digits(r), want) << "x=" << std::hexfloat << x << " n=" << n << " dir=" << dir;
  ASSERT_EQ(r.ndigits, n);
  ASSERT_EQ(r.sign, std::signbit(x) ? 1u : 0u);
  ASSERT_EQ(r.fpclass, std::fpclassify(x) == FP_SUBNORMAL ? 1u : 2u);
  // Inexact exactly when the n digits differ from the value.
  mpfr_t a, b;
  mpfr_init2(a, 64);
  // At 4000 bits a decimal string equal to x converts exactly, and one that differs, with 511
  // digits at most, stays much further from x than the rounding error. The comparison below
  // therefore decides exactness reliably.
  mpfr_init2(b, 4000);
  mpfr_set_d(a, static_cast<double>(x), MPFR_RNDN);
  std::string txt = (std::signbit(x) ? "-" : "") + want.ds + "e" + std::to_string(want.exp10);
  mpfr_set_str(b, txt.c_str(), 10, MPFR_RNDN);
  bool exact = mpfr_cmp(a, b) == 0;
  mpfr_clear(a);
  mpfr_clear(b);
  ASSERT_EQ(exc, exact ? 0u : 32u) << x << " n=" << n;
}

// ---------------------------------------------------------------------------

TEST(RederorRecord, SharesLibvarnLayout) {
  // The size and the offset of more are pinned at compile time because the library writes straight
  // into this struct; a shifted field would otherwise show up as wrong values far from the cause.
  static_assert(sizeof(decimal_record) == 532 && offsetof(decimal_record, more) == 524);
  // A record filled by the library reads back field by field on this side.
  decimal_record r = to_dec(-1.5, 0, 1, 3);
  EXPECT_EQ(r.fpclass, fp_normal);
  EXPECT_EQ(r.sign, 1u);
  EXPECT_STREQ(r.ds, "150");
  EXPECT_EQ(r.exponent, -2);
  EXPECT_EQ(r.ndigits, 3);
  EXPECT_EQ(r.more, 0x55555555) << "binary to decimal leaves more alone";
}

// A null ds has two uses. Together with exc 8 it marks a refused request, and with another exc it
// marks the row whose 511 digits are checked piece by piece in the loop.
struct dec_case {
  double x;
  int dir;
  u32 form;
  int n;
  const char* ds;  // nullptr: refused
  int exponent;
  u32 exc;
};

TEST(RederorToDecimal, Table) {
  // Directions act on the signed value: -2.5 to one digit is 2 to nearest, a tie going to even,
  // but 3 when rounding down. A carry moves the exponent, so 99.96 to one digit is "1" at 10^2. A
  // negative n in fixed form rounds and then pads: 123456 with -2 becomes 1235 and two zeros. A
  // record holds 511 digits at most, so 1.0 with 510 places fits and with 511 is refused.
  const dec_case cases[] = {
      {1.0, 0, 1, 10, "1000000000", -9, 0},
      {1.0 / 3, 0, 1, 20, "33333333333333331483", -20, 32},
      {2.0 / 3, 1, 1, 5, "66666", -5, 32},
      {2.0 / 3, 2, 1, 5, "66667", -5, 32},
      {-2.0 / 3, 1, 1, 5, "66667", -5, 32},
      {-2.0 / 3, 2, 1, 5, "66666", -5, 32},
      {-2.0 / 3, 3, 1, 5, "66666", -5, 32},
      {2.5, 0, 1, 1, "2", 0, 32},
      {3.5, 0, 1, 1, "4", 0, 32},
      {-2.5, 0, 1, 1, "2", 0, 32},
      {-2.5, 1, 1, 1, "3", 0, 32},
      {0.125, 0, 1, 2, "12", -2, 32},
      {0.375, 0, 1, 2, "38", -2, 32},
      {0.999, 0, 1, 2, "10", -1, 32},
      {999.9, 0, 1, 3, "100", 1, 32},
      {99.96, 0, 1, 1, "1", 2, 32},
      {1e30, 0, 1, 3, "100", 28, 32},
      {0x1p-1074, 0, 1, 1, "5", -324, 32},
      {0x1p-1074, 1, 1, 3, "494", -326, 32},
      {0x1.fffffffffffffp+1023, 0, 1, 17, "17976931348623157", 292, 32},
      {0x1.fffffffffffffp+1023, 2, 1, 17, "17976931348623158", 292, 32},
      // Fixed form: integer digits, then n fraction digits.
      {0.999, 0, 0, 2, "100", -2, 32},
      {123456.78, 0, 0, 3, "123456780", -3, 32},
      {0.001234, 0, 0, 5, "00123", -5, 32},
      {0.001234, 0, 0, 2, "00", -2, 32},
      {0.001234, 2, 0, 2, "01", -2, 32},
      {0.5, 0, 0, 0, "0", 0, 32},
      {0.7, 0, 0, 0, "1", 0, 32},
      {1.5, 0, 0, 0, "2", 0, 32},
      {2.5, 0, 0, 0, "2", 0, 32},
      {9.5, 0, 0, 0, "10", 0, 32},
      {0.25, 0, 0, 5, "25000", -5, 0},
      {123456, 0, 0, -2, "123500", 0, 32},
      {123456, 0, 0, -7, "00000000", 0, 32},
      {999, 2, 0, -3, "1000", 0, 32},
      {1e30, 0, 0, 480, "1000000000000000019884624838656", -480, 0},
      // Out of range: class and sign only, 8.
      {1.0, 0, 1, 0, nullptr, 0, 8},
      {1.0, 0, 1, 512, nullptr, 0, 8},
      {1.0, 0, 1, -1, nullptr, 0, 8},
      {1.0, 0, 0, 511, nullptr, 0, 8},
      {1.0, 0, 0, 510, "1", -510, 0},
      {1e30, 0, 0, 490, nullptr, 0, 8},
      {1.0, 0, 0, -511, nullptr, 0, 8},   // a 0 and 511 zeros would not fit
      {1.0, 2, 0, -511, nullptr, 0, 8},   // nor 10^511
      {1.0, 2, 0, -510, nullptr, 0, 32},  // 10^510: 511 digits
      {1.0, 0, 0, 512, nullptr, 0, 8},
      {1.0, 0, 0, -512, nullptr, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " dir " << c.dir << " form " << c.form << " n " << c.n);
    u32 exc;
    decimal_record r = to_dec(c.x, c.dir, c.form, c.n, &exc);
    // Class and sign are checked before the refused rows leave the loop, because the library fills
    // them even when it delivers no digits.
    EXPECT_EQ(r.fpclass, std::fpclassify(c.x) == FP_SUBNORMAL ? fp_subnormal : fp_normal);
    EXPECT_EQ(r.sign, c.x < 0 ? 1u : 0u);
    EXPECT_EQ(exc, c.exc);
    // A refused request must leave the fill pattern in the digit fields, which shows that the
    // range check comes before the first digit is written.
    if (c.ds == nullptr && c.exc == 8) {
      EXPECT_EQ(r.ndigits, 0x55555555) << "digits untouched";
      EXPECT_EQ(static_cast<unsigned char>(r.ds[0]), 0x55);
      continue;
    }
    if (c.ds == nullptr) {  // 10^510 in fixed form
      // 1.0 rounded up to a multiple of 10^510 is 10^510 itself, a 1 and 510 zeros, which just
      // fills the record.
      EXPECT_EQ(r.ndigits, 511);
      EXPECT_EQ(r.ds[0], '1');
      EXPECT_EQ(std::string(r.ds + 1), std::string(510, '0'));
      continue;
    }
    std::string want = c.ds;
    // The table gives only the leading digits of the two longest rows; the zeros of their 480 or
    // 510 places are appended here, so that both end at 511 digits.
    if (c.form == 0 && c.n == 480) want += std::string(480, '0');
    if (c.form == 0 && c.n == 510) want += std::string(510, '0');
    EXPECT_EQ(std::string(r.ds), want);
    EXPECT_EQ(r.ndigits, static_cast<int>(want.size()));
    EXPECT_EQ(r.exponent, c.exponent);
  }
}

TEST(RederorToDecimal, SpecialClassesFillClassAndSignOnly) {
  // The two NaN patterns differ in the top fraction bit, which is set for a quiet NaN and clear
  // for a signaling one. The low bit keeps the fraction nonzero, as without it the second pattern
  // would be infinity.
  const u64 nan_q = 0x7ff8000000000001ull, nan_s = 0x7ff0000000000001ull;
  const struct {
    u64 bits;
    u32 cls;
  } dcases[] = {{0, fp_zero}, {0x7ff0000000000000ull, fp_infinity}, {nan_q, fp_quiet},
                {nan_s, fp_signaling}, {1, fp_subnormal}, {0x0010000000000000ull, fp_normal}};
  for (const auto& c : dcases)
    for (u64 sign : {u64{0}, u64{1} << 63})
      for (int dir = 0; dir < 4; ++dir) {
        u32 exc;
        decimal_record r = to_dec(from_bits(c.bits | sign), dir, 1, 5, &exc);
        EXPECT_EQ(r.fpclass, c.cls);
        EXPECT_EQ(r.sign, sign ? 1u : 0u);
        // Zero and the classes from fp_infinity up have no digits to deliver: the exception word
        // is stored as 0 and the digit fields keep their fill. The subnormal and normal rows are
        // checked for class and sign only.
        if (c.cls >= fp_infinity || c.cls == fp_zero) {
          EXPECT_EQ(exc, 0u);
          EXPECT_EQ(r.ndigits, 0x55555555);
          EXPECT_EQ(r.exponent, 0x55555555);
          EXPECT_EQ(static_cast<unsigned char>(r.ds[0]), 0x55);
        }
      }
  const struct {
    u32 bits;
    u32 cls;
  } fcases[] = {{0, fp_zero},         {0x7f800000, fp_infinity}, {0x7fc00000, fp_quiet},
                {0x7f800001, fp_signaling}, {1, fp_subnormal},        {0x00800000, fp_normal}};
  for (const auto& c : fcases)
    for (u32 sign : {0u, 0x80000000u}) {
      // The float goes to the library by its own address. Widening a signaling NaN to double first
      // would turn it into a quiet one, and the class check would fail.
      decimal_record r = to_dec(from_fbits(c.bits | sign), 0, 1, 5);
      EXPECT_EQ(r.fpclass, c.cls);
      EXPECT_EQ(r.sign, sign ? 1u : 0u);
    }
}

// Every digit count, every direction, both signs, for values whose digits
// run long: repeating fractions, the extremes and a subnormal.
TEST(RederorToDecimal, AllDigitCountsAllDirections) {
  // Some expansions end inside the range of n and others do not. The double nearest 0.1 has 55
  // significant digits, so from n = 55 on the exception word must be 0 and the rest zeros, while
  // 2^-1074 has 751 digits and stays inexact up to 511.
  const double values[] = {1.0 / 3,
                           0.1,
                           M_PI,
                           0x1p-1074,
                           0x1.fffffffffffffp+1023,
                           0x1p-1022,
                           0x0.fffffffffffffp-1022,
                           0x1.23456789abcdep-1040,
                           1e23,
                           9.999999999999999e22,
                           0x1.fffffffffffffp-1};
  for (double v : values)
    for (double x : {v, -v})
      for (int dir = 0; dir < 4; ++dir)
        for (int n = 1; n <= 511; ++n) ASSERT_NO_FATAL_FAILURE(expect_floating(x, n, dir));
  // A float has at most 112 significant decimal digits, so beyond 130 the digits are padding zeros
  // and steps of 27 are enough.
  const float fvalues[] = {1.0f / 3, 0x1p-149f, 0x1.fffffep+127f, 0x1p-126f, 0x1.8p-140f, 0.1f};
  for (float v : fvalues)
    for (float x : {v, -v})
      for (int dir = 0; dir < 4; ++dir)
        for (int n = 1; n <= 511; n += (n < 130 ? 1 : 27)) ASSERT_NO_FATAL_FAILURE(expect_floating(x, n, dir));
}

TEST(RederorToDecimal, PowersOfTwo) {
  // Walks the exponents from the least subnormal to the largest power of two that a double holds,
  // so the scaling by powers of ten is met over the whole range. ldexp is exact for these.
  for (int k = -1074; k <= 1023; ++k)
    for (int dir = 0; dir < 4; ++dir)
      for (int n : {1, 2, 9, 17, 18, 40})
        ASSERT_NO_FATAL_FAILURE(expect_floating(std::ldexp(1.0, k), n, dir));
  for (int k = -149; k <= 127; ++k)
    for (int dir = 0; dir < 4; ++dir)
      for (int n : {1, 6, 9, 12, 30})
        ASSERT_NO_FATAL_FAILURE(expect_floating(std::ldexp(1.0f, k), n, dir));
}

TEST(RederorToDecimal, RandomValuesFloating) {
  // Fixed seeds make the random tests repeatable, so a failure printed with its operand, n and
  // direction comes back on the next run.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 100000; ++i) {
    double x;
    // Random bits spread the values evenly over the binary exponents. Infinities, NaNs and zeros
    // are drawn again because they have no digits to compare.
    do x = from_bits(rng()); while (!std::isfinite(x) || x == 0);
    // One draw in five may ask for up to 120 digits; the others stay at 20 or fewer, around the
    // length where the short conversions hand over to longer arithmetic.
    int n = i % 5 == 0 ? 1 + static_cast<int>(rng() % 120) : 1 + static_cast<int>(rng() % 20);
    ASSERT_NO_FATAL_FAILURE(expect_floating(x, n, static_cast<int>(rng() % 4)));
  }
  for (int i = 0; i < 100000; ++i) {
    float x;
    do x = from_fbits(static_cast<u32>(rng())); while (!std::isfinite(x) || x == 0);
    int n = 1 + static_cast<int>(rng() % 15);
    ASSERT_NO_FATAL_FAILURE(expect_floating(x, n, static_cast<int>(rng() % 4)));
  }
}

TEST(RederorToDecimal, RandomValuesFixedAgainstPrintf) {
  std::mt19937_64 rng(777);
  for (int i = 0; i < 100000; ++i) {
    double x;
    do x = from_bits(rng()); while (!std::isfinite(x) || x == 0);
    int dir = static_cast<int>(rng() % 4);
    int n = static_cast<int>(rng() % 40);
    if (i % 3 == 0) {  // magnitudes where fixed digits are neither all zero nor hundreds long
      // A 53-bit integer scaled by 2^-100 to 2^19 is exact as a double and stays below 2^72. The
      // integer may be zero, which the next line skips.
      x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 100);
      if (x == 0) continue;
      if (rng() & 1) x = -x;
    }
    decimal_record r = to_dec(x, dir, 0, n);  // at most 309 + 39 digits
    digits want = printf_fixed(x, n, dir);
    ASSERT_EQ(rec_digits(r), want) << std::hexfloat << x << " n=" << n << " dir=" << dir;
    ASSERT_EQ(r.ndigits, static_cast<int>(want.ds.size()));
  }
  for (int i = 0; i < 20000; ++i) {
    float x;
    do x = from_fbits(static_cast<u32>(rng())); while (!std::isfinite(x) || x == 0);
    int dir = static_cast<int>(rng() % 4), n = static_cast<int>(rng() % 60);
    // A float has at most 39 integer digits, so with 59 places the record is far from full.
    // Passing the float to printf_fixed widens it exactly, which leaves the expected digits those
    // of the float.
    decimal_record r = to_dec(x, dir, 0, n);
    ASSERT_EQ(rec_digits(r), printf_fixed(x, n, dir)) << x << " n=" << n << " dir=" << dir;
  }
}

// Fixed form with digits cut off before the point: x rounded to a multiple of
// 10^k in rational arithmetic (GMP), then k zeros.
digits gmp_fixed_negative(double x, int k, int dir) {
  mpq_t q;
  mpq_init(q);
  // The work is done on the magnitude, and the sign comes back only where the rounding direction
  // is resolved.
  mpq_set_d(q, std::fabs(x));
  mpz_t p, quo, rem;
  mpz_inits(p, quo, rem, nullptr);
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(k));
  // Putting 10^k into the denominator makes the integer quotient |x| / 10^k cut toward zero. For
  // 123456 and k = 2 the fraction reduces to 30864/25, with quotient 1234 and remainder 14.
  mpz_mul(mpq_denref(q), mpq_denref(q), p);
  mpq_canonicalize(q);
  mpz_tdiv_qr(quo, rem, mpq_numref(q), mpq_denref(q));
  if (mpz_sgn(rem) != 0) {
    bool neg = x < 0, up;
    // Comparing twice the remainder with the denominator finds the half without a fraction. In the
    // example 28 is more than 25, so rounding to nearest raises 1234 to 1235 and the result is
    // "123500".
    mpz_mul_2exp(rem, rem, 1);
    int half = mpz_cmp(rem, mpq_denref(q));
    // Since quo is a magnitude, rounding down raises it only for negative x and rounding up only
    // for positive x. The default case is nearest, where a tie raises an odd quotient to an even
    // one.
    switch (dir) {
      case 1: up = neg; break;
      case 2: up = !neg; break;
      case 3: up = false; break;
      default: up = half > 0 || (half == 0 && mpz_odd_p(quo)); break;
    }
    if (up) mpz_add_ui(quo, quo, 1);
  }
  char* txt = mpz_get_str(nullptr, 10, quo);
  // A quotient of zero gives "0" followed by k zeros, the same k + 1 characters that the record
  // holds for a value rounded away to nothing.
  digits d{std::string(txt) + std::string(static_cast<size_t>(k), '0'), 0};
  // The string was allocated by GMP, whose default allocator is malloc, so free is the matching
  // release.
  free(txt);
  mpz_clears(p, quo, rem, nullptr);
  mpq_clear(q);
  return d;
}

TEST(RederorToDecimal, RandomValuesFixedBeforeThePoint) {
  std::mt19937_64 rng(606);
  for (int i = 0; i < 20000; ++i) {
    // The value stays below 2^172, about 6 * 10^51, so the result has at most 52 digits, while k
    // up to 40 can cut anything from a few digits to the whole number.
    double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 80);
    if (x == 0) continue;
    if (rng() & 1) x = -x;
    int k = 1 + static_cast<int>(rng() % 40), dir = static_cast<int>(rng() % 4);
    decimal_record r = to_dec(x, dir, 0, -k);
    digits want = gmp_fixed_negative(x, k, dir);
    ASSERT_EQ(rec_digits(r), want) << std::hexfloat << x << " k=" << k << " dir=" << dir;
    ASSERT_EQ(r.ndigits, static_cast<int>(want.ds.size()));
  }
}

// The widest numbers the conversions build: digits far from the binary point.
TEST(RederorToDecimal, LargestOperands) {
  for (int dir = 0; dir < 4; ++dir)
    for (double x : {0x1p-1074, -0x1p-1074, 0x1.fffffffffffffp+1023, 0x1.23p-1060}) {
      ASSERT_NO_FATAL_FAILURE(expect_floating(x, 511, dir));
      // The magnitudes here are below 10^510, so the result is either 0 or, when rounded away from
      // zero, 10^510. Both take 511 digits and fit.
      decimal_record r = to_dec(x, dir, 0, -510);
      ASSERT_EQ(rec_digits(r), gmp_fixed_negative(x, 510, dir)) << x << " dir " << dir;
      // Only a magnitude below 1 can have 511 places, because an integer digit in front would make
      // the record one digit too long.
      if (std::fabs(x) < 1) {
        r = to_dec(x, dir, 0, 511);
        ASSERT_EQ(rec_digits(r), printf_fixed(x, 511, dir)) << x << " dir " << dir;
      }
    }
}

// The digits are the library's own: the environment's direction plays no part.
TEST(RederorToDecimal, IndependentOfEnvironmentDirection) {
  for (int env = 0; env < 4; ++env) {
    // The request is to nearest in each environment. If the direction of the environment leaked
    // in, rounding down or toward zero would give 66666.
    decimal_record r = under(env, [] { return to_dec(2.0 / 3, 0, 1, 5); });
    EXPECT_STREQ(r.ds, "66667");
  }
}

// ---------------------------------------------------------------------------
// The E and F strings for the fixed-width list-directed fields.

struct conv_out {
  std::string s;
  // Position of the point counted from the start of s: 99.96 in three digits is "100" with decpt
  // 3, and 1e-5 has decpt -4, which means four zeros between the point and the first digit.
  int decpt;
  int sign;
  bool operator==(const conv_out&) const = default;
};
std::ostream& operator<<(std::ostream& os, const conv_out& c) {
  return os << '"' << c.s << "\" decpt " << c.decpt << " sign " << c.sign;
}

conv_out run_e(double x, int n) {
  // Sixteen spare characters leave room for the terminator and for "Infinity" even at small n. The
  // fill of x would show up in the result if the library failed to end its string.
  std::vector<char> buf(n + 16, 'x');
  // decpt and sign start at -999, so an output that was not stored cannot pass for a real one.
  conv_out o{"", -999, -999};
  char* p = econvert(x, n, &o.decpt, &o.sign, buf.data());
  // The library has to return the buffer it was given, since callers use the returned pointer as
  // the string.
  EXPECT_EQ(p, buf.data());
  o.s = p;
  return o;
}
conv_out run_f(double x, int n) {
  // The 400 extra characters hold the up to 309 integer digits that the F string of a double puts
  // before its n places.
  std::vector<char> buf(n + 400, 'x');
  conv_out o{"", -999, -999};
  char* p = fconvert(x, n, &o.decpt, &o.sign, buf.data());
  EXPECT_EQ(p, buf.data());
  o.s = p;
  return o;
}
conv_out run_se(float x, int n) {
  std::vector<char> buf(n + 16, 'x');
  conv_out o{"", -999, -999};
  char* p = seconvert(&x, n, &o.decpt, &o.sign, buf.data());
  EXPECT_EQ(p, buf.data());
  o.s = p;
  return o;
}
conv_out run_sf(float x, int n) {
  // A float has at most 39 integer digits, so 64 extra characters suffice, and the size stays
  // positive for the negative n of the table.
  std::vector<char> buf(n + 64, 'x');
  conv_out o{"", -999, -999};
  char* p = sfconvert(&x, n, &o.decpt, &o.sign, buf.data());
  EXPECT_EQ(p, buf.data());
  o.s = p;
  return o;
}

// The E string from printf %.*e (to nearest): digits and the point position.
conv_out printf_e(double x, int n) {
  std::vector<char> buf(n + 32);
  // %e prints one digit before the point, so n significant digits need a precision of n - 1, and n
  // has to be at least 1. The tests call this with rounding to nearest in force.
  snprintf(buf.data(), buf.size(), "%.*e", n - 1, x);
  std::string s(buf.data());
  conv_out o{"", 0, s[0] == '-'};
  if (o.sign) s.erase(0, 1);
  auto e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') o.s += s[i];
  // printf places the point after the first digit and decpt before it, hence the added 1: 1.0
  // prints with exponent 0 and has decpt 1.
  o.decpt = std::atoi(s.c_str() + e + 1) + 1;
  return o;
}

// The F string the contract asks for, from printf %.*f.
conv_out printf_f(double x, int n) {
  std::vector<char> buf(n + 400);
  snprintf(buf.data(), buf.size(), "%.*f", n, x);
  std::string s(buf.data());
  conv_out o{"", 0, s[0] == '-'};
  if (o.sign) s.erase(0, 1);
  auto dot = s.find('.');
  std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
  std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  // Unlike printf_fixed, this keeps an empty result. 0.4 with no places gives "" with decpt 0,
  // while 0.7 gives "1" with decpt 1.
  if (ip == "0") ip.clear();
  o.s = ip + fp;
  o.decpt = static_cast<int>(ip.size());
  return o;
}

TEST(RederorConvert, FieldCases) {
  // The F rows keep zeros right after the point, so 0.05 at six places is "050000" with decpt 0,
  // and a carry into the integer part adds a digit. The E rows have exactly n digits, none at n =
  // 0, and decpt moves instead: 99.96 in three digits is "100" with decpt 3.
  struct {
    bool single, fixed;
    double x;
    int n;
    conv_out want;
  } cases[] = {
      {true, true, 1.0, 5, {"100000", 1, 0}},
      {true, true, -2.5, 5, {"250000", 1, 1}},
      {true, true, 0.5, 6, {"500000", 0, 0}},
      {true, true, 123456.0, 0, {"123456", 6, 0}},
      {true, true, 1.0e6, 0, {"1000000", 7, 0}},
      {true, true, 0.05, 6, {"050000", 0, 0}},
      {true, true, 0.99999994, 6, {"1000000", 1, 0}},  // carry out of the fraction
      {true, true, 0.4, 0, {"", 0, 0}},
      {true, true, 0.5, 0, {"", 0, 0}},  // tie to even: zero
      {true, true, 0.7, 0, {"1", 1, 0}},
      {true, true, 2.5, 0, {"2", 1, 0}},
      {true, true, 2.0, -3, {"2", 1, 0}},  // negative counts as none
      {true, false, 1.0, 6, {"100000", 1, 0}},
      {true, false, 0.1, 6, {"100000", 0, 0}},
      {true, false, -2.0e6, 6, {"200000", 7, 1}},
      {true, false, 0x1p-149, 6, {"140130", -44, 0}},
      {true, false, 3.4028235e38, 6, {"340282", 39, 0}},
      {false, true, 1.0, 13, {"10000000000000", 1, 0}},
      {false, true, 0.05, 14, {"05000000000000", 0, 0}},
      {false, true, 0.5, 14, {"50000000000000", 0, 0}},
      {false, true, 9.5, 0, {"10", 2, 0}},
      {false, false, 1.0, 14, {"10000000000000", 1, 0}},
      {false, false, 1.0e-5, 14, {"10000000000000", -4, 0}},
      {false, false, -1.0e100, 14, {"10000000000000", 101, 1}},
      {false, false, 2.5, 1, {"2", 1, 0}},
      {false, false, 0.125, 2, {"12", 0, 0}},
      {false, false, 99.96, 3, {"100", 3, 0}},
      {false, false, 0x1p-1074, 14, {"49406564584125", -323, 0}},
      {false, false, 0x1.fffffffffffffp+1023, 14, {"17976931348623", 309, 0}},
      {false, false, 1.0, 0, {"", 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " n " << c.n << (c.fixed ? " F" : " E"));
    // x is stored as a double for both precisions and narrowed for the single rows, so those rows
    // expect the digits of the rounded float.
    conv_out got = c.single ? (c.fixed ? run_sf(static_cast<float>(c.x), c.n)
                                       : run_se(static_cast<float>(c.x), c.n))
                            : (c.fixed ? run_f(c.x, c.n) : run_e(c.x, c.n));
    EXPECT_EQ(got, c.want);
  }
}

TEST(RederorConvert, ZeroInfinityNaN) {
  // Zero has n zeros in either form but a different point position, 1 in the E string and 0 in the
  // F string. A negative zero still reports its sign.
  EXPECT_EQ(run_e(0.0, 5), (conv_out{"00000", 1, 0}));
  EXPECT_EQ(run_e(-0.0, 5), (conv_out{"00000", 1, 1}));
  EXPECT_EQ(run_f(-0.0, 3), (conv_out{"000", 0, 1}));
  EXPECT_EQ(run_se(0.0f, 6), (conv_out{"000000", 1, 0}));
  EXPECT_EQ(run_sf(0.0f, 2), (conv_out{"00", 0, 0}));
  const double inf = std::numeric_limits<double>::infinity();
  // The room that n promises decides the name: 7 digits give "Inf" and 14 give "Infinity". Both
  // names and "NaN" come with decpt 0.
  EXPECT_EQ(run_e(-inf, 7), (conv_out{"Inf", 0, 1}));
  EXPECT_EQ(run_e(inf, 14), (conv_out{"Infinity", 0, 0}));
  EXPECT_EQ(run_f(inf, 3), (conv_out{"Inf", 0, 0}));
  EXPECT_EQ(run_e(std::nan(""), 14), (conv_out{"NaN", 0, 0}));
  EXPECT_EQ(run_e(from_bits(0xfff0000000000001ull), 14), (conv_out{"NaN", 0, 1}));
  EXPECT_EQ(run_se(std::numeric_limits<float>::infinity(), 6), (conv_out{"Inf", 0, 0}));
  EXPECT_EQ(run_sf(std::nanf(""), 6), (conv_out{"NaN", 0, 0}));
}

// Rounded to nearest whatever the caller's direction, which stays as it was.
TEST(RederorConvert, RoundToNearestInEveryEnvironment) {
  for (int env = 0; env < 4; ++env) {
    // The four conversions run inside the changed environment and their results are compared after
    // it has been restored, so the checks themselves use the normal direction. The negative
    // operand would show a leak of rounding up or down in the opposite sense.
    auto got = under(env, [] { return std::vector<conv_out>{run_e(1.0 / 3, 5), run_e(-2.0 / 3, 5),
                                                            run_f(2.0 / 3, 3), run_se(2.0f / 3, 6)}; });
    EXPECT_EQ(got[0], (conv_out{"33333", 0, 0})) << env;
    EXPECT_EQ(got[1], (conv_out{"66667", 0, 1})) << env;
    EXPECT_EQ(got[2], (conv_out{"667", 0, 0})) << env;
    EXPECT_EQ(got[3], (conv_out{"666667", 0, 0})) << env;
  }
}

TEST(RederorConvert, RandomAgainstPrintf) {
  std::mt19937_64 rng(4242);
  for (int i = 0; i < 100000; ++i) {
    double x;
    do x = from_bits(rng()); while (!std::isfinite(x) || x == 0);
    // Every tenth draw goes up to 800 digits, past the 767 significant digits that a double can
    // have, so zeros after the end of the expansion are covered as well.
    int n = 1 + static_cast<int>(rng() % (i % 10 == 0 ? 800 : 20));
    ASSERT_EQ(run_e(x, n), printf_e(x, n)) << std::hexfloat << x << " n=" << n;
    float f;
    do f = from_fbits(static_cast<u32>(rng())); while (!std::isfinite(f) || f == 0);
    int m = 1 + static_cast<int>(rng() % 12);
    ASSERT_EQ(run_se(f, m), printf_e(f, m)) << std::hexfloat << f << " n=" << m;
  }
  // F strings over the magnitudes that the fixed-width fields pass, and wider.
  for (int i = 0; i < 100000; ++i) {
    double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 110);
    if (x == 0) continue;
    if (rng() & 1) x = -x;
    int n = static_cast<int>(rng() % 30);
    ASSERT_EQ(run_f(x, n), printf_f(x, n)) << std::hexfloat << x << " n=" << n;
    // Narrowing may round x, so the expected string is made from f and not from x.
    float f = static_cast<float>(x);
    if (f == 0 || !std::isfinite(f)) continue;
    int m = static_cast<int>(rng() % 10);
    ASSERT_EQ(run_sf(f, m), printf_f(f, m)) << std::hexfloat << f << " n=" << m;
  }
}

TEST(RederorConvert, SeventeenDigitsMatchToCharsAndReadBack) {
  // 17 significant digits always identify a REAL(8); compare with to_chars.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 100000; ++i) {
    double x;
    do x = from_bits(rng()); while (!std::isfinite(x) || x == 0);
    char buf[64];
    // A precision of 16 means 16 places after the first digit, 17 significant digits in total.
    // to_chars does not end its output with a zero, so one is stored at the returned pointer.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 16);
    *res.ptr = '\0';
    conv_out want = printf_e(x, 17);
    std::string tc;
    for (char* p = buf + (buf[0] == '-'); *p != 'e'; ++p)
      if (*p != '.') tc += *p;
    ASSERT_EQ(want.s, tc);
    ASSERT_EQ(run_e(x, 17), want);
    // Writing the digits behind "0." with decpt as the exponent is the meaning of decpt spelled
    // out. Reading that text back must give x bit for bit, which also checks the point position.
    double back = std::strtod((std::string(x < 0 ? "-0." : "0.") + want.s + "e" + std::to_string(want.decpt)).c_str(), nullptr);
    ASSERT_EQ(dbits(back), dbits(x));
  }
}

// ---------------------------------------------------------------------------
// Decimal records to binary.

decimal_record make_rec(const std::string& ds, int exponent, bool negative = false, bool more = false,
                        u32 cls = fp_normal) {
  // Builds a record as a parser would fill it, with exponent as the power of ten of the last
  // digit. ds may have at most 511 digits, since the array also needs a place for the terminator.
  decimal_record r;
  memset(&r, 0, sizeof r);
  r.fpclass = cls;
  r.sign = negative;
  r.exponent = exponent;
  memcpy(r.ds, ds.data(), ds.size());
  r.ds[ds.size()] = '\0';
  r.ndigits = static_cast<int>(ds.size());
  r.more = more;
  return r;
}

double rec_to_double(const decimal_record& r, int dir, u32* exc = nullptr) {
  // The form and digit count hold odd values on purpose: reading a decimal back must depend on the
  // rounding code alone.
  decimal_conversion_mode m{static_cast<u32>(dir), 0xdeadbeef, -77};  // only rounding is set
  // A start value that the tests do not expect shows whether the result was stored.
  double x = -12345;
  u32 e = 0xdead;
  decimal_to_double(&x, &m, &r, &e);
  if (exc) *exc = e;
  return x;
}
float rec_to_single(const decimal_record& r, int dir, u32* exc = nullptr) {
  decimal_conversion_mode m{static_cast<u32>(dir), 0xdeadbeef, -77};
  float x = -12345;
  u32 e = 0xdead;
  decimal_to_single(&x, &m, &r, &e);
  if (exc) *exc = e;
  return x;
}

// The text strtod reads for a record; a set `more` becomes a 1 far enough
// below the last digit that no rounding boundary lies in between.
std::string rec_text(const std::string& ds, long exponent, bool negative, bool more) {
  // exponent is a long because the table goes down to -2147483648, and taking 401 from that would
  // overflow an int. "5" with exponent -1 and the mark becomes 5, 400 zeros and a 1 with exponent
  // -402, a hair above 0.5.
  std::string s = (negative ? "-" : "") + (ds.empty() ? std::string("0") : ds);
  if (more) {
    s += std::string(400, '0') + "1";
    exponent -= 401;
  }
  return s + "e" + std::to_string(exponent);
}

struct ref_result {
  u64 bits;
  u32 exc;  // overflow and underflow bits, from errno
};

ref_result strtod_ref(const std::string& text, int dir) {
  return under(dir, [&] {
    errno = 0;
    // The text is parsed inside the lambda, so the C library sees the chosen direction; errno is
    // cleared first because a successful call leaves an older value standing.
    double d = std::strtod(text.c_str(), nullptr);
    u32 exc = 0;
    // ERANGE reports both ends of the range. A result at the largest finite value or infinity
    // means overflow, including directions that stop at the largest value; anything smaller is
    // underflow.
    if (errno == ERANGE) exc = std::fabs(d) >= 0x1.fffffffffffffp+1023 ? 8 : 16;
    return ref_result{dbits(d), exc};
  });
}
ref_result strtof_ref(const std::string& text, int dir) {
  return under(dir, [&] {
    errno = 0;
    float f = std::strtof(text.c_str(), nullptr);
    u32 exc = 0;
    // The same test as for double, with the largest finite float as the limit.
    if (errno == ERANGE) exc = std::fabs(f) >= 0x1.fffffep+127f ? 8 : 16;
    return ref_result{fbits(f), exc};
  });
}

// Second opinion from MPFR with the binary64 exponent range and subnormals.
// *inexact (when given) tells whether the text names a value other than
// the result.
u64 mpfr_ref_double(const std::string& text, int dir, bool* inexact = nullptr) {
  // The exponent range is global state in MPFR. It is saved here and restored before returning,
  // because the other references need the wide default range.
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  // MPFR keeps significands in [1/2, 1), so its exponents are one higher than the usual ones:
  // -1073 belongs to 2^-1074, and 1024 admits values below 2^1024.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t v;
  mpfr_init2(v, 53);
  // t says on which side of the true value the rounded result lies. It is passed through the next
  // two calls so that the subnormal rounding can take the first rounding into account; without it
  // a value could be rounded twice.
  int t = mpfr_strtofr(v, text.c_str(), nullptr, 10, kMpfr[dir]);
  t = mpfr_check_range(v, t, kMpfr[dir]);
  t = mpfr_subnormalize(v, t, kMpfr[dir]);
  if (inexact) *inexact = t != 0;
  double d = mpfr_get_d(v, kMpfr[dir]);
  mpfr_clear(v);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return dbits(d);
}

void expect_record(const std::string& ds, int exponent, bool negative, bool more) {
  decimal_record r = make_rec(ds, exponent, negative, more);
  std::string text = rec_text(ds, exponent, negative, more);
  // One record is read as double and as float in the four directions. Double results have to agree
  // with two references, strtod and MPFR, and float results with strtof.
  for (int dir = 0; dir < 4; ++dir) {
    u32 exc;
    double got = rec_to_double(r, dir, &exc);
    ref_result want = strtod_ref(text, dir);
    ASSERT_EQ(dbits(got), want.bits) << text << " dir " << dir;
    ASSERT_EQ(dbits(got), mpfr_ref_double(text, dir)) << text << " dir " << dir;
    // The mask 24 keeps the overflow and underflow bits, the only ones errno can tell. Inexactness
    // is checked in other tests.
    ASSERT_EQ(exc & 24, want.exc) << text << " dir " << dir;
    float gotf = rec_to_single(r, dir, &exc);
    ref_result wantf = strtof_ref(text, dir);
    ASSERT_EQ(fbits(gotf), wantf.bits) << text << " dir " << dir;
    ASSERT_EQ(exc & 24, wantf.exc) << text << " dir " << dir;
  }
}

// The exact decimal digits of a binary value (at most 800 significant).
std::pair<std::string, int> exact_digits(const mpfr_t v) {
  mpfr_exp_t e;
  // 800 digits are more than the values passed in can have, so nothing is rounded and the surplus
  // is zeros. They are stripped below and the exponent adjusted: 2.5 comes back as "25" with
  // exponent -1.
  char* s = mpfr_get_str(nullptr, &e, 10, 800, v, MPFR_RNDN);
  std::string ds = s[0] == '-' ? s + 1 : s;
  mpfr_free_str(s);
  while (ds.size() > 1 && ds.back() == '0') ds.pop_back();
  return {ds, static_cast<int>(e) - static_cast<int>(ds.size())};
}
std::pair<std::string, int> exact_pow2(int k) {
  mpfr_t v;
  mpfr_init2(v, 2);
  // The power is made in MPFR because k = -1075, half the least subnormal, would become zero as a
  // double.
  mpfr_set_ui_2exp(v, 1, k, MPFR_RNDN);
  auto r = exact_digits(v);
  mpfr_clear(v);
  return r;
}
std::pair<std::string, int> exact_digits(double x) {
  mpfr_t v;
  mpfr_init2(v, 53);
  mpfr_set_d(v, x, MPFR_RNDN);
  auto r = exact_digits(v);
  mpfr_clear(v);
  return r;
}
// (2^p - 1) * 2^(e - p) + 2^(e - p - 1): the point halfway between the
// largest finite value of a p-bit format with top 2^e and the next power of two.
std::pair<std::string, int> max_plus_half_ulp(int p, int e) {
  mpfr_t v;
  mpfr_init2(v, 80);
  // Computed as 2^(e+1) - 2^(e-p). For p = 53 and e = 1023 that is 2^1024 - 2^970, a number of 54
  // significant bits, so 80 bits of precision keep the subtraction exact.
  mpfr_set_ui_2exp(v, 1, e + 1, MPFR_RNDN);
  mpfr_t h;
  mpfr_init2(h, 80);
  mpfr_set_ui_2exp(h, 1, e - p, MPFR_RNDN);
  mpfr_sub(v, v, h, MPFR_RNDN);
  auto r = exact_digits(v);
  mpfr_clear(v);
  mpfr_clear(h);
  return r;
}

// What a record holds of a longer digit string: 511 digits, and the mark
// when a dropped digit is nonzero.
struct held {
  std::string ds;
  int exponent;
  bool more;
};
// Shorter strings pass unchanged. The 751 digits of 2^-1074 are cut to 511, the exponent rises by
// the 240 dropped digits, and more is set because a nonzero digit was among them.
held hold(const std::pair<std::string, int>& d) {
  if (d.first.size() <= 511) return {d.first, d.second, false};
  std::string rest = d.first.substr(511);
  return {d.first.substr(0, 511), d.second + static_cast<int>(rest.size()),
          rest.find_first_not_of('0') != std::string::npos};
}

TEST(RederorFromDecimal, ExactEdges) {
  // The inputs are the points where a result changes: the largest finite values, the halves above
  // them that decide overflow, the least values, and the halves below them that decide between
  // zero and the least subnormal.
  held dmax = hold(exact_digits(0x1.fffffffffffffp+1023));
  held dhalf = hold(max_plus_half_ulp(53, 1023));
  held fhalf = hold(max_plus_half_ulp(24, 127));
  held dmin = hold(exact_digits(0x1p-1074));  // 751 digits: cut, and marked
  held dhalfmin = hold(exact_pow2(-1075));
  held fmin = hold(exact_digits(0x1p-149));  // 105 digits
  held fhalfmin = hold(exact_digits(0x1p-150));
  const held plain[] = {dmax,     dhalf, fhalf, dmin, dhalfmin, fmin, fhalfmin,
                        hold(exact_digits(0x1p-1022)), hold(exact_digits(0x1p-126)),
                        hold(exact_digits(0x1.fffffep+127))};
  for (const auto& h : plain)
    for (bool neg : {false, true}) {
      ASSERT_NO_FATAL_FAILURE(expect_record(h.ds, h.exponent, neg, h.more));
      // The same digits with the mark set lie just above the point, so a tie must now go away from
      // zero.
      ASSERT_NO_FATAL_FAILURE(expect_record(h.ds, h.exponent, neg, true));
    }
  // Just below the halfway points: the last digit lowered, the rest marked.
  for (held h : {dhalf, fhalf, fhalfmin}) {
    // Trailing zeros have been stripped, so the last digit is at least 1 and can be lowered
    // without a borrow.
    h.ds.back() = static_cast<char>(h.ds.back() - 1);
    ASSERT_NO_FATAL_FAILURE(expect_record(h.ds, h.exponent, false, true));
  }
  u32 exc;
  EXPECT_EQ(rec_to_double(make_rec(dmax.ds, dmax.exponent), 0, &exc), 0x1.fffffffffffffp+1023);
  EXPECT_EQ(exc, 0u);
  EXPECT_EQ(rec_to_single(make_rec(fmin.ds, fmin.exponent), 0, &exc), 0x1p-149f);
  EXPECT_EQ(exc, 0u) << "an exact subnormal does not underflow";
  // 2^-150 lies halfway between 0 and the least float. The unmarked record goes to the even
  // neighbour, zero, and the marked one two lines below goes to 2^-149.
  EXPECT_EQ(rec_to_single(make_rec(fhalfmin.ds, fhalfmin.exponent), 0, &exc), 0.0f);
  EXPECT_EQ(exc, 16u | 32u) << "a tie goes to the even zero";
  EXPECT_EQ(rec_to_single(make_rec(fhalfmin.ds, fhalfmin.exponent, false, true), 0), 0x1p-149f);
  EXPECT_EQ(rec_to_double(make_rec(dmin.ds, dmin.exponent, false, dmin.more), 0, &exc), 0x1p-1074);
  EXPECT_EQ(exc, 16u | 32u);
  EXPECT_TRUE(std::isinf(rec_to_double(make_rec(dhalf.ds, dhalf.exponent), 0, &exc)));
  EXPECT_EQ(exc, 8u | 32u);
  // Toward zero the result stops at the largest finite value. The input is below 2^1024, so the
  // word has only the inexact bit.
  EXPECT_EQ(rec_to_double(make_rec(dhalf.ds, dhalf.exponent), 3, &exc), 0x1.fffffffffffffp+1023);
  EXPECT_EQ(exc, 32u) << "cut to the largest value without overflowing";
  // The cut half of the least subnormal lies below the half.
  EXPECT_EQ(rec_to_double(make_rec(dhalfmin.ds, dhalfmin.exponent, false, dhalfmin.more), 0, &exc), 0.0);
  EXPECT_EQ(exc, 16u | 32u);
}

TEST(RederorFromDecimal, Table) {
  // The rows hold only inputs, and the expected results come from the references. Neighbouring
  // rows straddle a boundary: 24703282292062327 and ...328 at exponent -340 lie just below and
  // just above half the least subnormal. Exponents at the ends of the int range check that adding
  // the digit count does not wrap around.
  struct {
    const char* ds;
    int exponent;
    bool negative, more;
  } cases[] = {
      {"1", 0, false, false},
      {"31415", -4, false, false},
      {"1", -1, false, false},
      {"1", -1, true, true},
      {"0001", 0, false, false},
      {"100", -2, false, false},
      {"17976931348623157", 292, false, false},
      {"17976931348623158", 292, false, false},
      {"1", 309, false, false},
      {"1", 309, true, false},
      {"9", 400, false, false},
      {"1", 2147483647, false, false},
      {"1", 2147483647, true, false},
      {"1", -2147483647 - 1, false, false},
      {"1", -2147483647 - 1, true, true},
      {"49406564584124654", -340, false, false},
      {"24703282292062327", -340, false, false},
      {"24703282292062328", -340, false, false},
      {"2470328229206232720882538", -348, false, false},
      {"5", -325, false, false},
      {"5", -325, false, true},
      {"1", -330, false, false},
      {"22250738585072011", -324, false, false},
      {"22250738585072014", -324, false, false},
      {"22250738585072009", -324, false, true},
      {"340282356779733661637539395458142568448", 0, false, false},  // float max + half ulp
      {"34028235677973366", 22, false, false},
      {"14012984643248171", -61, false, false},
      {"70064923216240854", -62, false, false},
      {"11754942807573643", -54, false, false},
      {"0", 0, false, true},
      {"000", 5, true, true},
      {"1000000000000000000000000000000000000000000", -42, false, true},
  };
  for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(expect_record(c.ds, c.exponent, c.negative, c.more));
}

// Digits exactly halfway between two binary values, or a hair beyond: a
// conversion that rounded first to a wider binary format would see a tie.
TEST(RederorFromDecimal, NoDoubleRounding) {
  mpfr_t v;
  mpfr_init2(v, 200);
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    // Setting bit 52 makes m a full 53-bit significand, so m * 2^k and (m + 1) * 2^k are
    // neighbouring doubles and 2m + 1 needs 54 bits.
    u64 m = (rng() >> 11) | (u64{1} << 52);
    int k = static_cast<int>(rng() % 200) - 100;
    // (2m + 1) * 2^(k-1): the midpoint above m * 2^k.
    mpfr_set_ui_2exp(v, 0, 0, MPFR_RNDN);
    mpfr_set_uj(v, 2 * m + 1, MPFR_RNDN);
    mpfr_mul_2si(v, v, k - 1, MPFR_RNDN);
    // Its exact decimal digits.
    mpfr_exp_t e;
    // With k from -100 to 99 a midpoint has fewer than 100 significant digits, so 160 digits hold
    // it exactly.
    char* s = mpfr_get_str(nullptr, &e, 10, 160, v, MPFR_RNDN);
    std::string ds = s;
    mpfr_free_str(s);
    while (ds.back() == '0') ds.pop_back();
    int exponent = static_cast<int>(e) - static_cast<int>(ds.size());
    for (bool negative : {false, true}) {
      double lo = std::ldexp(static_cast<double>(m), k), hi = std::nextafter(lo, 2 * lo);
      // On a tie the neighbour with the even significand wins: lo when m is even, otherwise hi
      // with m + 1.
      double even = (m & 1) ? hi : lo;
      if (negative) lo = -lo, hi = -hi, even = -even;
      EXPECT_EQ(rec_to_double(make_rec(ds, exponent, negative), 0), even) << ds << "e" << exponent;
      // With the mark the value is past the midpoint and must go to hi whichever neighbour is
      // even. The longer string below states the same excess in real digits, 41 places further
      // down, and toward zero it must still give lo.
      EXPECT_EQ(rec_to_double(make_rec(ds, exponent, negative, true), 0), hi) << ds;
      std::string beyond = ds + std::string(40, '0') + "1";
      EXPECT_EQ(rec_to_double(make_rec(beyond, exponent - 41, negative), 0), hi) << beyond;
      EXPECT_EQ(rec_to_double(make_rec(beyond, exponent - 41, negative), 3), lo) << beyond;
    }
  }
  mpfr_clear(v);
}

TEST(RederorFromDecimal, RoundTripsOfBinaryToDecimal) {
  std::mt19937_64 rng(31337);
  for (int i = 0; i < 100000; ++i) {
    double x;
    do x = from_bits(rng()); while (!std::isfinite(x) || x == 0);
    decimal_record r = to_dec(x, 0, 1, 17);
    // Binary to decimal leaves the fill pattern in more. Left nonzero, it would claim digits
    // beyond the last one and change the result of reading back.
    r.more = 0;
    u32 exc;
    ASSERT_EQ(dbits(rec_to_double(r, 0, &exc)), dbits(x)) << std::hexfloat << x;
    ASSERT_EQ(exc & 8, 0u);
    // Digits cut toward zero, read back away from zero, land on x.
    decimal_record z = to_dec(x, 3, 1, 40);
    z.more = 0;
    ASSERT_EQ(dbits(rec_to_double(z, x > 0 ? 2 : 1)), dbits(x)) << std::hexfloat << x;
    float f;
    do f = from_fbits(static_cast<u32>(rng())); while (!std::isfinite(f) || f == 0);
    // Nine significant digits identify a float, as 17 do a double.
    decimal_record rf = to_dec(f, 0, 1, 9);
    rf.more = 0;
    ASSERT_EQ(fbits(rec_to_single(rf, 0)), fbits(f)) << f;
  }
}

TEST(RederorFromDecimal, RandomRecordsAgainstStrtod) {
  std::mt19937_64 rng(2718);
  for (int i = 0; i < 100000; ++i) {
    // One record in 50 may use the full 511 digits; the others have up to 25, on both sides of the
    // 19 digits that the short conversions take.
    int nd = i % 50 == 0 ? 1 + static_cast<int>(rng() % 511) : 1 + static_cast<int>(rng() % 25);
    std::string ds;
    for (int j = 0; j < nd; ++j) ds += static_cast<char>('0' + rng() % 10);
    int exponent;
    // nd is subtracted in each case so that the size of the value does not depend on the number of
    // digits. The second case, for example, gives values below 10^-307 down to about 10^-337,
    // where doubles are subnormal or zero.
    switch (rng() % 4) {
      case 0: exponent = static_cast<int>(rng() % 700) - 350 - nd; break;         // anywhere in range
      case 1: exponent = -324 - static_cast<int>(rng() % 30) - nd + 17; break;   // subnormals
      case 2: exponent = 305 + static_cast<int>(rng() % 10) - nd; break;         // overflow edge
      default: exponent = static_cast<int>(rng() % 100) - 50 - nd; break;        // REAL(4) range
    }
    bool negative = rng() & 1, more = rng() % 4 == 0;
    // A mark behind digits that are all zero stands for no value a text can name.
    if (ds.find_first_not_of('0') == std::string::npos) more = false;
    ASSERT_NO_FATAL_FAILURE(expect_record(ds, exponent, negative, more));
  }
}

// Records of 20 to 40 significant digits, which the 128-bit product of the
// leading digits settles unless its error bound reaches a point where the
// rounding or its exactness changes: the exact digits of such points (binary
// values and the midpoints between them, of REAL(8) and REAL(4)), cut to each
// length, raised by a unit of the last digit, and marked; and binary values
// whose exact digits end within those lengths, which come back exact.
TEST(RederorFromDecimal, LongRecordsNextToBoundaries) {
  std::mt19937_64 rng(40);
  mpfr_t v;
  mpfr_init2(v, 64);
  int exact_long = 0;
  for (int i = 0; i < 1500; ++i) {
    const bool single = i % 3 == 0;
    const int p = single ? 24 : 53;
    // Takes p random bits and sets the top one, so m is a full significand of the chosen format.
    u64 m = (rng() >> (64 - p)) | (u64{1} << (p - 1));
    int k;
    switch (i % 4) {
      case 0: k = static_cast<int>(rng() % 80) - 80; break;  // exact digits end within 40
      // k is the exponent of the least subnormal, and shifting m right leaves fewer bits, as
      // subnormals have. The shift is below p, so the leading bit survives.
      case 1: k = single ? -149 : -1074; m >>= rng() % p; break;  // subnormal
      default: k = single ? static_cast<int>(rng() % 250) - 149 : static_cast<int>(rng() % 2040) - 1074;
    }
    if (m == 0) m = 1;
    const bool midpoint = rng() & 1;
    // A midpoint is (2m + 1) * 2^(k-1), halfway between m and m + 1 units of 2^k. It has at most
    // 54 bits, so the 64-bit variable holds it exactly.
    mpfr_set_uj_2exp(v, midpoint ? 2 * m + 1 : m, midpoint ? k - 1 : k, MPFR_RNDN);
    auto [ds, e] = exact_digits(v);
    const int len = static_cast<int>(ds.size());
    const bool negative = rng() & 1;
    for (int n : {20, 21, 25, 30, 36, 37, 38, 39, 40}) {
      // A value that ends within n digits is used whole. Below 20 digits it is skipped, as the
      // tests for short records cover that range.
      if (len <= n) {
        if (len < 20) continue;
        // The whole value: exact when it is a binary value.
        ASSERT_NO_FATAL_FAILURE(expect_record(ds, e, negative, false));
        ASSERT_NO_FATAL_FAILURE(expect_record(ds, e, negative, true));
        std::string text = rec_text(ds, e, negative, false);
        for (int dir = 0; dir < 4; ++dir) {
          u32 exc;
          bool inexact;
          if (single) {
            rec_to_single(make_rec(ds, e, negative), dir, &exc);
            // errno cannot report inexactness, so it is checked here: a midpoint is not a value of
            // its format and a binary value is. The double branch asks MPFR, whose helper knows
            // only the binary64 range.
            ASSERT_EQ(exc & 32, midpoint ? 32u : 0u) << text << " dir " << dir;
          } else {
            rec_to_double(make_rec(ds, e, negative), dir, &exc);
            mpfr_ref_double(text, dir, &inexact);
            ASSERT_EQ(exc & 32, inexact ? 32u : 0u) << text << " dir " << dir;
          }
        }
        exact_long += !midpoint;
        continue;
      }
      // The first n digits lie just below the boundary point, and the dropped digits are made up
      // for by raising the exponent by len - n.
      std::string cut = ds.substr(0, static_cast<size_t>(n));
      const int ce = e + (len - n);
      ASSERT_NO_FATAL_FAILURE(expect_record(cut, ce, negative, false));
      ASSERT_NO_FATAL_FAILURE(expect_record(cut, ce, negative, true));
      std::string up = cut;
      int j = n - 1;
      // Adds one to the decimal string by turning trailing nines into zeros and raising the digit
      // before them, as 1299 becomes 1300. The result lies just above the boundary; a string of
      // nines only has no digit to raise and is skipped.
      for (; j >= 0 && up[static_cast<size_t>(j)] == '9'; --j) up[static_cast<size_t>(j)] = '0';
      if (j < 0) continue;
      ++up[static_cast<size_t>(j)];
      ASSERT_NO_FATAL_FAILURE(expect_record(up, ce, negative, false));
    }
  }
  mpfr_clear(v);
  // Guards the random choice itself: without enough exact values of this length the exactness
  // checks above would pass without testing anything.
  EXPECT_GT(exact_long, 100) << "binary values of 20 to 40 digits";
}

TEST(RederorFromDecimal, LongestRecords) {
  for (char digit : {'1', '9'})
    for (int top : {-323, -330, -308, -45, 38, 39, 308, 309}) {
      // With 511 digits and exponent top - 511 the value is 0.111... or 0.999... times 10^top. The
      // tops lie at the lower and upper range ends of double and float.
      std::string ds(511, digit);
      ASSERT_NO_FATAL_FAILURE(expect_record(ds, top - 511, false, false));
      ASSERT_NO_FATAL_FAILURE(expect_record(ds, top - 511, true, true));
    }
}

TEST(RederorFromDecimal, SpecialClasses) {
  for (bool neg : {false, true}) {
    for (int dir = 0; dir < 4; ++dir) {
      u32 exc;
      // For zero, infinity and NaN the class alone decides the result, so the digit string is left
      // empty. The sign has to survive, which the bit comparison shows even for zero.
      EXPECT_EQ(dbits(rec_to_double(make_rec("", 0, neg, false, fp_zero), dir, &exc)), neg ? 1ull << 63 : 0);
      EXPECT_EQ(exc, 0u);
      EXPECT_EQ(dbits(rec_to_double(make_rec("", 0, neg, false, fp_infinity), dir)),
                0x7ff0000000000000ull | (neg ? 1ull << 63 : 0));
      EXPECT_TRUE(std::isnan(rec_to_double(make_rec("", 0, neg, false, fp_quiet), dir)));
      // The sign of a NaN cannot be seen by comparing values, so the sign bit is read directly.
      EXPECT_EQ(std::signbit(rec_to_double(make_rec("", 0, neg, false, fp_quiet), dir)), neg);
      EXPECT_TRUE(std::isnan(rec_to_double(make_rec("", 0, neg, false, fp_signaling), dir)));
      EXPECT_EQ(fbits(rec_to_single(make_rec("", 0, neg, false, fp_infinity), dir)),
                0x7f800000u | (neg ? 0x80000000u : 0));
      EXPECT_EQ(fbits(rec_to_single(make_rec("", 0, neg, false, fp_zero), dir)), neg ? 0x80000000u : 0);
      EXPECT_TRUE(std::isnan(rec_to_single(make_rec("", 0, neg, false, fp_quiet), dir)));
      // A subnormal record converts by its digits, like a normal one.
      EXPECT_EQ(rec_to_double(make_rec("5", -324, neg, false, fp_subnormal), dir),
                rec_to_double(make_rec("5", -324, neg), dir));
      // A class 2 record whose digits are all zero is zero.
      EXPECT_EQ(dbits(rec_to_double(make_rec("000", 7, neg), dir, &exc)), neg ? 1ull << 63 : 0);
      EXPECT_EQ(exc, 0u);
    }
  }
}

TEST(RederorFromDecimal, OverflowSaturatesByDirection) {
  // Overflow gives infinity when the direction leads away from zero for that sign, or to nearest;
  // otherwise it stops at the largest finite value. Rounding down therefore gives max for a
  // positive and -inf for a negative record.
  const double max = 0x1.fffffffffffffp+1023, inf = std::numeric_limits<double>::infinity();
  const struct {
    int dir;
    bool neg;
    double want;
  } cases[] = {{0, false, inf},  {0, true, -inf}, {1, false, max}, {1, true, -inf},
               {2, false, inf},  {2, true, -max}, {3, false, max}, {3, true, -max}};
  for (const auto& c : cases)
    for (int exponent : {309, 400, 100000, 2147483647 - 600}) {
      u32 exc;
      // The longest string with the largest exponent brings their sum to 2147483558, just inside
      // an int, which tests the magnitude estimate near its limit.
      std::string ds = exponent > 2147483647 - 1000 ? std::string(511, '7') : "12";
      EXPECT_EQ(rec_to_double(make_rec(ds, exponent, c.neg), c.dir, &exc), c.want) << c.dir;
      EXPECT_EQ(exc, 8u | 32u);
      // Taking 270 from 309 leaves 12 * 10^39, still above the largest float, so the single
      // conversion overflows in each row too.
      float f = rec_to_single(make_rec(ds, exponent - 270, c.neg), c.dir, &exc);
      // The expected double is carried over to float: infinities convert as they are, and the
      // largest double stands for the largest float, which a plain cast would not give.
      EXPECT_EQ(f, static_cast<float>(c.want == max ? 0x1.fffffep+127 : c.want == -max ? -0x1.fffffep+127 : c.want));
      EXPECT_EQ(exc, 8u | 32u);
    }
}

TEST(RederorFromDecimal, ExceptionBits) {
  u32 exc;
  // 0.5 is exact in binary and leaves the word at 0, while 0.1 is not and sets 32. The mark on 0.5
  // also sets 32, as it says that nonzero digits follow.
  rec_to_double(make_rec("5", -1), 0, &exc);
  EXPECT_EQ(exc, 0u);
  rec_to_double(make_rec("1", -1), 0, &exc);
  EXPECT_EQ(exc, 32u);
  rec_to_double(make_rec("5", -1, false, true), 0, &exc);
  EXPECT_EQ(exc, 32u) << "the more mark makes it inexact";
  // 3e-324 rounds to the least subnormal, about 4.94e-324. The result is below the normal range
  // and inexact, and the two together raise underflow.
  rec_to_double(make_rec("3", -324), 0, &exc);
  EXPECT_EQ(exc, 16u | 32u);
  rec_to_double(make_rec("1", -400), 2, &exc);
  EXPECT_EQ(exc, 16u | 32u);
  EXPECT_EQ(rec_to_double(make_rec("1", -400), 2), 0x1p-1074);
  EXPECT_EQ(rec_to_double(make_rec("1", -400, true), 1), -0x1p-1074);
  // A negative value rounded to zero has to stay -0, which only the bit pattern shows.
  EXPECT_EQ(dbits(rec_to_double(make_rec("1", -400, true), 0)), 1ull << 63);
  rec_to_double(make_rec("1", 308), 0, &exc);
  EXPECT_EQ(exc, 32u);
}

// ---------------------------------------------------------------------------

TEST(RederorMisc, RoundingDirectionCode) {
  // The library's code for the thread's direction must use the same numbering as kFe, because the
  // thread test passes it on as the rounding code of a conversion.
  for (u32 dir = 0; dir < 4; ++dir) EXPECT_EQ(under(static_cast<int>(dir), [] { return __xgetRD(); }), dir);
}

TEST(RederorMisc, Constants) {
  EXPECT_EQ(dbits(__infinity()), 0x7ff0000000000000ull);
  EXPECT_EQ(fbits(__infinityf()), 0x7f800000u);
  EXPECT_EQ(__max_normal(), std::numeric_limits<double>::max());
  EXPECT_EQ(__max_normalf(), std::numeric_limits<float>::max());
}

// No conversion touches the caller's floating-point environment.
TEST(RederorMisc, EnvironmentLeftAlone) {
  for (int env = 0; env < 4; ++env) {
    fesetround(kFe[env]);
    // The flags are sticky, so they are cleared before the calls; any flag found afterwards was
    // raised in between.
    feclearexcept(FE_ALL_EXCEPT);
    char buf[512];
    int d, s;
    float f = 1e-40f;
    econvert(0.1, 14, &d, &s, buf);
    // 1e300 has 301 integer digits, which with 3 places and the terminator fit the 512 characters.
    fconvert(1e300, 3, &d, &s, buf + 0);
    seconvert(&f, 6, &d, &s, buf);
    sfconvert(&f, 6, &d, &s, buf);
    to_dec(0x1p-1074, 2, 1, 100);
    to_dec(1e-40f, 1, 0, 50);
    // Overflow and underflow are meant to be reported in the exception word only, so these extreme
    // records must raise no flag in the environment.
    rec_to_double(make_rec("1", 400), 0);
    rec_to_double(make_rec("1", -400), 2);
    rec_to_single(make_rec("1", -1), 0);
    EXPECT_EQ(fegetround(), kFe[env]);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
  }
  // The loop set the direction directly and ends toward zero; the tests that run later in this
  // thread expect rounding to nearest.
  fesetround(FE_TONEAREST);
}

TEST(RederorMisc, ThreadsDoNotDisturbEachOther) {
  std::vector<double> xs;
  std::mt19937_64 rng(8);
  for (int i = 0; i < 2000; ++i) {
    double x;
    do x = from_bits(rng()); while (!std::isfinite(x) || x == 0);
    xs.push_back(x);
  }
  auto work = [&](int dir, std::vector<std::string>& out) {
    // The rounding direction belongs to each thread, so four workers can run in four directions at
    // once. Reading the record back with __xgetRD brings that state into the result, and a mix-up
    // between threads would change the strings.
    fesetround(kFe[dir]);
    for (double x : xs) {
      decimal_record r = to_dec(x, dir, 1, 30);
      r.more = 0;
      double back = rec_to_double(r, static_cast<int>(__xgetRD()));
      char buf[40];
      int d, s;
      econvert(x, 20, &d, &s, buf);
      out.push_back(std::string(r.ds) + "/" + std::to_string(dbits(back)) + "/" + buf);
    }
  };
  std::vector<std::string> alone[4], together[4];
  // Each thread is joined before the next one starts, which gives an undisturbed baseline. Below,
  // the same four run together; each writes its own vector and they only read xs, so no lock is
  // needed.
  for (int dir = 0; dir < 4; ++dir) std::thread(work, dir, std::ref(alone[dir])).join();
  std::vector<std::thread> ts;
  for (int dir = 0; dir < 4; ++dir) ts.emplace_back(work, dir, std::ref(together[dir]));
  for (auto& t : ts) t.join();
  for (int dir = 0; dir < 4; ++dir) EXPECT_EQ(alone[dir], together[dir]);
}


// ---------------------------------------------------------------------------
// Up to 19 significant digits and records of up to 19 digits: the ranges the
// conversions settle with a 128-bit power of ten, checked field by field
// against MPFR, in masses and at the points where that product is closest to
// a rounding boundary.

struct short_ref {
  std::string ds;
  long exponent;
  u32 exc;
};

// n digits of x in direction dir; inexact when the digits cut toward zero and
// away from zero differ.
template <class T>
short_ref mpfr_short(T x, int n, int dir) {
  mpfr_t v;
  mpfr_init2(v, std::is_same_v<T, float> ? 24 : 53);
  mpfr_set_d(v, static_cast<double>(x), MPFR_RNDN);
  // Reads n digits in a given direction without the sign, because the digits are needed three
  // times: once for the answer and twice for the exactness test.
  auto get = [&](mpfr_rnd_t r, mpfr_exp_t* e) {
    char* s = mpfr_get_str(nullptr, e, 10, static_cast<size_t>(n), v, r);
    std::string t = s[0] == '-' ? s + 1 : s;
    mpfr_free_str(s);
    return t;
  };
  mpfr_exp_t e, ez, ea;
  std::string ds = get(kMpfr[dir], &e);
  // Toward zero and away from zero agree only when n digits hold the value exactly. 0.125 in two
  // digits gives 12 and 13, so it is inexact, while in three digits both give 125.
  bool exact = get(MPFR_RNDZ, &ez) == get(MPFR_RNDA, &ea) && ez == ea;
  mpfr_clear(v);
  return {ds, static_cast<long>(e) - n, exact ? 0u : 32u};
}

template <class T>
void expect_short_digits(T x, int n, int dir) {
  // Compares each field with MPFR, and also requires that more keeps its fill, as the conversion
  // must not write it. x has to be finite and nonzero.
  u32 exc;
  decimal_record r = to_dec(x, dir, 1, n, &exc);
  short_ref want = mpfr_short(x, n, dir);
  ASSERT_EQ(std::string(r.ds), want.ds) << std::hexfloat << x << " n=" << n << " dir=" << dir;
  ASSERT_EQ(r.exponent, want.exponent) << std::hexfloat << x << " n=" << n << " dir=" << dir;
  ASSERT_EQ(exc, want.exc) << std::hexfloat << x << " n=" << n << " dir=" << dir;
  ASSERT_EQ(r.ndigits, n);
  ASSERT_EQ(r.sign, std::signbit(x) ? 1u : 0u);
  ASSERT_EQ(r.fpclass, std::fpclassify(x) == FP_SUBNORMAL ? 1u : 2u);
  ASSERT_EQ(r.more, 0x55555555);
}

// A value whose decimal digits stop early: r * 5^j * 2^i, so that rounding to
// fewer digits often meets an exact zero or an exact half.
double short_decimal_value(std::mt19937_64& rng) {
  for (;;) {
    int j = static_cast<int>(rng() % 23);
    u64 r = 1 + rng() % (u64{1} << (1 + rng() % 30));
    // r has up to 30 bits and 5^22 needs 52, so the product can pass 64 bits and is built in 128.
    unsigned __int128 m = r;
    for (int k = 0; k < j; ++k) m *= 5;
    // Products of more than 53 bits are drawn again, so the conversion to double is exact and the
    // short decimal expansion survives. r = 3 with j = 2 and a scale of 2^-2 gives 18.75, an exact
    // half when cut to three digits.
    if (m >> 53) continue;
    double x = std::ldexp(static_cast<double>(static_cast<u64>(m)), static_cast<int>(rng() % 160) - 90);
    return rng() & 1 ? -x : x;
  }
}

TEST(RederorShortDigits, RandomDoublesAgainstMpfr) {
  std::mt19937_64 rng(20261226);
  for (int i = 0; i < 1000000; ++i) {
    double x;
    switch (i % 10) {
      // The mask clears the exponent and keeps sign and fraction, which makes a subnormal; setting
      // the low bit rules out zero.
      case 0: x = from_bits((rng() & 0x800fffffffffffffull) | 1); break;  // subnormal
      case 1:
      case 2: x = short_decimal_value(rng); break;
      default:
        do x = from_bits(rng()); while (!std::isfinite(x) || x == 0);
    }
    int n = 1 + static_cast<int>(rng() % 19);
    ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, static_cast<int>(rng() % 4)));
  }
}

TEST(RederorShortDigits, RandomSinglesAgainstMpfr) {
  std::mt19937_64 rng(1226);
  for (int i = 0; i < 200000; ++i) {
    float x;
    if (i % 4 == 0)
      x = static_cast<float>(short_decimal_value(rng) * 0x1p-40);
    else
      do x = from_fbits(static_cast<u32>(rng())); while (!std::isfinite(x));
    // The two branches can still leave a zero, from the narrowing or from random bits, and a zero
    // has no digits to compare.
    if (x == 0 || !std::isfinite(x)) continue;
    int n = 1 + static_cast<int>(rng() % 19);
    ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, static_cast<int>(rng() % 4)));
  }
}

TEST(RederorShortDigits, NextToPowersOfTen) {
  for (int p = -323; p <= 308; ++p) {
    // strtod gives the double closest to 10^p, and its two neighbours are tested with it. Here
    // digits change between 99...9 and 10...0, so an exponent estimated one too high or too low
    // shows up.
    double t = std::strtod(("1e" + std::to_string(p)).c_str(), nullptr);
    for (double x : {std::nextafter(t, 0.0), t, std::nextafter(t, HUGE_VAL)})
      for (int n = 1; n <= 19; ++n)
        for (int dir = 0; dir < 4; ++dir) {
          ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, dir));
          ASSERT_NO_FATAL_FAILURE(expect_short_digits(-x, n, dir));
        }
  }
  for (int p = -45; p <= 38; ++p) {
    float t = std::strtof(("1e" + std::to_string(p)).c_str(), nullptr);
    // The least float lies next to 10^-45 and its lower neighbour is zero, which the condition x
    // != 0 in the loop over n leaves out.
    for (float x : {std::nextafter(t, 0.0f), t, std::nextafter(t, HUGE_VALF)})
      for (int n = 1; n <= 19 && x != 0; ++n)
        for (int dir = 0; dir < 4; ++dir) ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, dir));
  }
}

// Values whose digits end in a 5 right after the requested ones: odd
// multiples of a negative power of two, and integers.
TEST(RederorShortDigits, ExactHalves) {
  std::mt19937_64 rng(55);
  int halves = 0;
  for (int i = 0; i < 20000; ++i) {
    // An odd integer times 2^-s with s above 0 has a decimal expansion that ends in 5, so cutting
    // just before its last digit meets an exact tie.
    u64 odd = (rng() >> (11 + rng() % 40)) | 1;
    int s = static_cast<int>(rng() % 70) - 10;
    double x = std::ldexp(static_cast<double>(odd), -s);
    auto [ds, e] = exact_digits(x);
    int len = static_cast<int>(ds.size());
    // n runs from three digits short of the exact length to one beyond it, which covers the tie at
    // len - 1, the exact result at len and a padding zero. For lengths over 22 the range is empty.
    for (int n = std::max(1, len - 3); n <= std::min(19, len + 1); ++n)
      for (int dir = 0; dir < 4; ++dir) {
        ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, dir));
        ASSERT_NO_FATAL_FAILURE(expect_short_digits(-x, n, dir));
      }
    // Counts the values whose tie at len - 1 falls within the 19 digits tested, so the check below
    // can tell that enough ties were met.
    halves += ds.back() == '5' && len <= 20;
  }
  EXPECT_GT(halves, 3000) << "most cases are exact halves at n = digits - 1";
  for (double x : {0.5, 1.5, 2.5, 0.125, 0.375, 1e22 + 5e6, 12345.5, 9.5, 99.5, 999999999999999.5,
                   4503599627370495.5, 0x1p63, 0x1p64, 18446744073709549568.0, 9999999999999999e3})
    for (int n = 1; n <= 19; ++n)
      for (int dir = 0; dir < 4; ++dir) ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, dir));
}

TEST(RederorShortDigits, ExtremesAndSubnormals) {
  std::vector<double> xs = {0x1p-1074, 0x1p-1073, 0x3p-1074, 0x1p-1022, 0x1.fffffffffffffp-1023,
                            0x1.fffffffffffffp+1023, 0x1p+1023, 1e23, 1e22, 0x1p53, 0x1p53 + 2,
                            5e-324, 2.2250738585072014e-308, 1.7976931348623157e308};
  // Small multiples of 2^-1074 have few significant bits, the far end of the subnormal range that
  // random fractions hardly reach.
  for (int k = 1; k < 2000; k += 7) xs.push_back(std::ldexp(static_cast<double>(k), -1074));
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000; ++i) xs.push_back(from_bits((rng() & 0x000fffffffffffffull) | 1));
  for (double x : xs)
    for (int n = 1; n <= 19; ++n)
      for (int dir = 0; dir < 4; ++dir) ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, dir));
  for (float x : {0x1p-149f, 0x3p-149f, 0x1p-126f, 0x1.fffffcp-127f, 0x1.fffffep+127f, 1e10f})
    for (int n = 1; n <= 19; ++n)
      for (int dir = 0; dir < 4; ++dir) ASSERT_NO_FATAL_FAILURE(expect_short_digits(x, n, dir));
}

// Up to 19 places after the point, against printf in the same direction;
// exact when printf's digits rounded down and up agree.
TEST(RederorShortDigits, FixedFormAgainstPrintf) {
  std::mt19937_64 rng(1900);
  for (int i = 0; i < 300000; ++i) {
    double x;
    switch (i % 4) {
      case 0: x = short_decimal_value(rng); break;
      // Subnormals are far below the last of 19 places, so the digits are zeros and the direction
      // alone decides whether the last one becomes 1.
      case 1: x = from_bits((rng() & 0x800fffffffffffffull) | 1); break;
      default:
        x = std::ldexp(static_cast<double>((rng() >> 11) | 1), static_cast<int>(rng() % 200) - 180);
        if (rng() & 1) x = -x;
    }
    int n = static_cast<int>(rng() % 20), dir = static_cast<int>(rng() % 4);
    u32 exc;
    decimal_record r = to_dec(x, dir, 0, n, &exc);
    digits want = printf_fixed(x, n, dir);
    ASSERT_EQ(rec_digits(r), want) << std::hexfloat << x << " n=" << n << " dir=" << dir;
    ASSERT_EQ(r.ndigits, static_cast<int>(want.ds.size()));
    // printf rounded down and up gives the same digits only when they hold the value exactly, so a
    // difference means that 32 is expected, whatever direction the conversion itself used.
    ASSERT_EQ(exc, printf_fixed(x, n, 1) == printf_fixed(x, n, 2) ? 0u : 32u) << std::hexfloat << x << " n=" << n;
    ASSERT_EQ(run_f(x, n), printf_f(x, n)) << std::hexfloat << x << " n=" << n;
    float f = static_cast<float>(x);
    if (f == 0 || !std::isfinite(f)) continue;
    ASSERT_EQ(run_sf(f, n), printf_f(f, n)) << std::hexfloat << f << " n=" << n;
  }
  for (double x : {0.5, 1.5, 2.5, 0.05, 0.25, 0.125, 9.5, 99.5, 0.95, 0.45, 1e-30, 123456789012345678.0,
                   9999999999999999999.0, 0.99999999999999989})
    for (int n = 0; n <= 19; ++n)
      for (int dir = 0; dir < 4; ++dir) {
        u32 exc;
        decimal_record r = to_dec(x, dir, 0, n, &exc);
        ASSERT_EQ(rec_digits(r), printf_fixed(x, n, dir)) << x << " n=" << n << " dir=" << dir;
        ASSERT_EQ(exc, printf_fixed(x, n, 1) == printf_fixed(x, n, 2) ? 0u : 32u) << x << " n=" << n;
      }
}

// Records to binary: the correctly rounded value from MPFR, and the
// exception word from its rounding with an unbounded exponent (overflow at
// 2^(emax+1), tininess below the least normal) and its subnormal rounding.
struct bin_ref {
  u64 bits;
  u32 exc;
};

bin_ref mpfr_binary(const std::string& text, int dir, bool single) {
  // The limits follow MPFR's significand in [1/2, 1): a finite double has an exponent up to 1024,
  // and the least normal 2^-1022 has exponent -1021.
  const int p = single ? 24 : 53, emax = single ? 128 : 1024, emin_normal = single ? -125 : -1021;
  mpfr_t v;
  mpfr_init2(v, p);
  // This first pass rounds to p bits in the wide default range, so the exponent after rounding is
  // still visible. It decides overflow and tininess, which the narrow second pass would hide.
  mpfr_strtofr(v, text.c_str(), nullptr, 10, kMpfr[dir]);
  bool overflow = mpfr_get_exp(v) > emax, tiny = mpfr_get_exp(v) < emin_normal;
  mpfr_exp_t old_min = mpfr_get_emin(), old_max = mpfr_get_emax();
  // Gives the exponent of the least subnormal, -1021 - 53 + 1 = -1073 for double. The range is
  // narrowed only after the first pass and restored before returning.
  mpfr_set_emin(emin_normal - p + 1);
  mpfr_set_emax(emax);
  int t = mpfr_strtofr(v, text.c_str(), nullptr, 10, kMpfr[dir]);
  t = mpfr_check_range(v, t, kMpfr[dir]);
  t = mpfr_subnormalize(v, t, kMpfr[dir]);
  bin_ref r{};
  if (single)
    r.bits = fbits(mpfr_get_flt(v, kMpfr[dir]));
  else
    r.bits = dbits(mpfr_get_d(v, kMpfr[dir]));
  mpfr_set_emin(old_min);
  mpfr_set_emax(old_max);
  mpfr_clear(v);
  // Overflow is 8 and 32 together. Otherwise 32 means inexact, and 16 joins it only when the value
  // is tiny as well, so an exact subnormal raises nothing.
  r.exc = overflow ? 40u : (t != 0 ? 32u : 0u) | (t != 0 && tiny ? 16u : 0u);
  return r;
}

void expect_short_record(const std::string& ds, int exponent, bool negative, int dir) {
  // Checks one direction per call, but the whole exception word including the inexact bit, for
  // both precisions.
  decimal_record r = make_rec(ds, exponent, negative);
  std::string text = rec_text(ds, exponent, negative, false);
  u32 exc;
  double got = rec_to_double(r, dir, &exc);
  bin_ref want = mpfr_binary(text, dir, false);
  ASSERT_EQ(dbits(got), want.bits) << text << " dir " << dir;
  ASSERT_EQ(exc, want.exc) << text << " dir " << dir;
  float gotf = rec_to_single(r, dir, &exc);
  bin_ref wantf = mpfr_binary(text, dir, true);
  ASSERT_EQ(fbits(gotf), static_cast<u32>(wantf.bits)) << text << " dir " << dir << " single";
  ASSERT_EQ(exc, wantf.exc) << text << " dir " << dir << " single";
}

TEST(RederorShortRecords, RandomAgainstMpfr) {
  std::mt19937_64 rng(1919);
  for (int i = 0; i < 1000000; ++i) {
    int nd = 1 + static_cast<int>(rng() % 19);
    std::string ds;
    for (int j = 0; j < nd; ++j) ds += static_cast<char>('0' + rng() % 10);
    // Up to two zeros in front make the string longer than 19 characters without adding
    // significant digits, so the library has to skip them when it counts.
    if (i % 8 == 0) ds = std::string(rng() % 3, '0') + ds;  // leading zeros
    if (i % 8 == 1) {                                          // trailing zeros
      // Cuts the string to a random length of at least one digit and appends up to four zeros,
      // which give the same value as a shorter string with a larger exponent.
      ds.resize(1 + rng() % ds.size());
      ds += std::string(rng() % 5, '0');
    }
    int exponent;
    // The ranges aim at single edges: the first lies around and below the least subnormal, the
    // second puts the leading digit near 10^308, and the fourth keeps exponents small, where
    // digits and powers of ten are often exact.
    switch (rng() % 5) {
      case 0: exponent = -345 + static_cast<int>(rng() % 30); break;       // subnormal and below
      case 1: exponent = 300 - nd + static_cast<int>(rng() % 12); break;   // overflow edge
      case 2: exponent = -60 + static_cast<int>(rng() % 100) - nd; break;  // single range
      case 3: exponent = -30 + static_cast<int>(rng() % 60); break;        // exact short cases
      default: exponent = -345 + static_cast<int>(rng() % 660); break;
    }
    ASSERT_NO_FATAL_FAILURE(expect_short_record(ds, exponent, rng() & 1, static_cast<int>(rng() % 4)));
  }
}

// The shortest digit strings of binary midpoints and of exact binary
// values, and their neighbours one unit away in the last digit.
TEST(RederorShortRecords, MidpointsAndExactValues) {
  mpfr_t v;
  mpfr_init2(v, 80);
  std::mt19937_64 rng(1075);
  int tested = 0;
  for (int i = 0; i < 40000; ++i) {
    bool single = i & 1;
    int p = single ? 24 : 53;
    u64 m = (rng() >> (64 - p)) | (u64{1} << (p - 1));
    // The double range is narrow because a 53-bit significand far from the units has more than 19
    // digits. The single range goes below -149, so values under the least float are included.
    int k = single ? static_cast<int>(rng() % 240) - 170 : static_cast<int>(rng() % 30) - 12;
    if (rng() & 1)
      mpfr_set_ui_2exp(v, 2 * m + 1, k - 1, MPFR_RNDN);  // midpoint
    else
      mpfr_set_ui_2exp(v, m >> (rng() % p), k, MPFR_RNDN);  // exact value
    auto [ds, e] = exact_digits(v);
    // Longer expansions belong to the tests of longer records; the count of those kept is checked
    // at the end so that the filter cannot empty the test.
    if (ds.size() > 19) continue;
    ++tested;
    for (int dir = 0; dir < 4; ++dir) {
      ASSERT_NO_FATAL_FAILURE(expect_short_record(ds, e, false, dir));
      ASSERT_NO_FATAL_FAILURE(expect_short_record(ds, e, true, dir));
    }
    // The neighbours differ from the boundary by one unit of an added digit. Around 25 they are
    // 24.9 and 25.1, written as 249 and 251 with an exponent one lower.
    for (int delta : {-1, 1}) {
      std::string d2 = ds + "0";
      d2.back() = static_cast<char>('0' + (delta > 0 ? 1 : 0));
      if (delta < 0) {  // one unit below: ...(x-1)9
        std::string t = ds;
        int j = static_cast<int>(t.size()) - 1;
        while (j >= 0 && t[j] == '0') t[j--] = '9';
        // The string "1" is skipped, as lowering it would leave a leading zero instead of a plain
        // neighbour.
        if (j < 0 || (j == 0 && t[0] == '1' && t.size() == 1)) continue;
        --t[j];
        d2 = t + "9";
      }
      if (d2.size() > 19) continue;
      ASSERT_NO_FATAL_FAILURE(expect_short_record(d2, e - 1, false, static_cast<int>(rng() % 4)));
    }
  }
  mpfr_clear(v);
  EXPECT_GT(tested, 10000);
}

TEST(RederorShortRecords, RangeEdges) {
  // Besides the range edges, the rows hold ties and exact values. 9007199254740993 is 2^53 + 1,
  // halfway between two doubles, and goes to the even 9007199254740992 to nearest. 10^22 is exact
  // as a double, while 10^23 lies exactly halfway between two.
  const struct {
    const char* ds;
    int exponent;
  } cases[] = {
      {"1797693134862315708", 289},  // the largest finite, cut
      {"1797693134862315807", 289},  // below the halfway point to 2^1024
      {"1797693134862315808", 289},  // above it
      {"17976931348623157", 292},     {"17976931348623159", 292},
      {"9999999999999999999", 289},   {"1", 308},
      {"2225073858507201383", -326},  // the least normal, cut
      {"2225073858507201384", -326},  {"2225073858507201136", -326},
      {"2225073858507200889", -326},  // the largest subnormal, cut
      {"2225073858507200890", -326},  {"22250738585072011", -324},
      {"4940656458412465441", -342},  // the least subnormal, cut
      {"4940656458412465442", -342},  {"2470328229206232720", -342},
      {"2470328229206232721", -342},  {"7410984687618698162", -342},
      {"1", -323},                    {"1", -324},
      {"3", -324},                    {"9999999999999999999", -343},
      {"1175494350822287507", -56},   {"1175494210692441075", -56},  // single: least normal, largest subnormal
      {"1401298464324817070", -63},   {"7006492321624085354", -64},  {"3402823466385288598", 20},
      {"3402823566385288598", 20},    {"3402823669209384635", 20},   {"15", -1},
      {"125", -3},                    {"5", -1},                     {"9007199254740993", 0},
      {"9007199254740995", 0},        {"1844674407370955161", 1},   {"1", 0},
      {"7450580596923828125", -27},   {"1490116119384765625", -26},  {"1", 22},
      {"1", 23},                      {"1", 55},                     {"1", 56},
      {"9999999999999999999", 55},    {"9999999999999999999", 56},   {"1", -342},
  };
  for (const auto& c : cases)
    for (bool neg : {false, true})
      for (int dir = 0; dir < 4; ++dir) ASSERT_NO_FATAL_FAILURE(expect_short_record(c.ds, c.exponent, neg, dir));
  // A second opinion from strtod and strtof on the same edges.
  for (const auto& c : cases) {
    if (std::strlen(c.ds) > 19) continue;
    ASSERT_NO_FATAL_FAILURE(expect_record(c.ds, c.exponent, false, false));
  }
}

// Every power of ten the 128-bit table holds, read back in every direction.
TEST(RederorShortRecords, PowersOfTen) {
  for (int e = -345; e <= 310; ++e)
    for (const char* ds : {"1", "9999999999999999999", "5", "2"})
      for (int dir = 0; dir < 4; ++dir) ASSERT_NO_FATAL_FAILURE(expect_short_record(ds, e, false, dir));
}

TEST(RederorShortRecords, EnvironmentLeftAlone) {
  std::mt19937_64 rng(4);
  for (int env = 0; env < 4; ++env) {
    fesetround(kFe[env]);
    feclearexcept(FE_ALL_EXCEPT);
    // Operands made from bits alone: no floating-point operation in the loop.
    for (int i = 0; i < 1000; ++i) {
      u64 b = rng();
      // An exponent of all ones means infinity or NaN; flipping its top bit makes the value finite
      // without any arithmetic.
      if ((b & 0x7ff0000000000000ull) == 0x7ff0000000000000ull) b ^= 0x4000000000000000ull;
      // Setting the low bit keeps the operand from being zero.
      decimal_record r = to_dec(from_bits(b | 1), env, 1, 1 + i % 19);
      r.more = 0;
      rec_to_double(r, env);
      rec_to_single(r, env);
      // The upper half of the same random word serves as the float, with the same repair of its
      // exponent.
      u32 fb = static_cast<u32>(b >> 32);
      if ((fb & 0x7f800000u) == 0x7f800000u) fb ^= 0x40000000u;
      to_dec(from_fbits(fb | 1), env, 1, 1 + i % 19);
    }
    EXPECT_EQ(fegetround(), kFe[env]);
    // The loop works on integers only, so a flag found here can come from nothing but the
    // conversions.
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
  }
  fesetround(FE_TONEAREST);
}

}  // namespace
