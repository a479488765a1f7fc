// INTERVAL values in list-directed output: the text of each bound rounded
// outward (against MPFR's directed digits), and the placement of the two
// parts of a value on external units and in internal files.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "child.h"
#include "hand_unit.h"
#include "internal_file.h"
#include "io.h"
#include "list_items.h"

namespace {

// Tests the text written for INTERVAL bounds at three levels: the converters for one bound,
// statements on an external unit, and statements on a CHARACTER variable or array. Converter
// output is compared with fixed texts and, through read_text and reference, with MPFR's digits
// reduced to the same normal form. Unit tests run start, items and end in that order, and cases
// that must stop the program run in a child process. Internal files are filled with '#'
// beforehand, so a character the library left unwritten shows up in the comparison.
const source_location write_at = {25, 4, "w.f90"};
const source_location internal_at = {25, 9, "i.f90"};

enum : int { down = 1, up = 2 };

// Copies the bits rather than converting the number, which keeps subnormals and NaN patterns
// reachable: f_bits(1) is about 1.4E-45, not 1.0.
float f_bits(u32 b) {
  float v;
  memcpy(&v, &b, 4);
  return v;
}
double d_bits(u64 b) {
  double v;
  memcpy(&v, &b, 8);
  return v;
}

// The text is taken by the length stored in n, so no terminating zero is needed. If no length were
// stored, the initial -1 would become a huge size_t and std::string would throw instead of
// returning a plausible text.
std::string bound(float v, int direction, char mark = '.') {
  char b[32];
  long n = -1;
  convert_single_ia(b, &n, direction, mark, v);
  return std::string(b, static_cast<size_t>(n));
}
std::string bound(double v, int direction, char mark = '.') {
  char b[32];
  long n = -1;
  convert_double_ia(b, &n, direction, mark, v);
  return std::string(b, static_cast<size_t>(n));
}

// The expected digits follow from the exact binary value. Binary32 0.1 is about 0.1000000015:
// eight digits rounded down are 0.10000000, written 0.1, and rounded up 0.10000001. For -0.1f the
// two texts change places, since down then leads away from zero. Values with a short exact decimal
// form, such as 0.5, need no rounding.
TEST(IntervalListWrite, BoundTexts) {
  const float nan4 = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::string got, expected;
  } cases[] = {
      {bound(1.0f, down), "1.0"},
      {bound(2.0f, up), "2.0"},
      // binary32 0.1 is above one tenth, 0.01 below one hundredth
      {bound(0.1f, down), "0.1"},
      {bound(0.1f, up), "0.10000001"},
      {bound(0.01f, down), "9.9999997E-3"},
      {bound(0.01f, up), "9.9999998E-3"},
      {bound(0.1, down), "0.1"},
      {bound(0.1, up), "0.10000000000000001"},
      {bound(0.01, down), "0.01"},
      {bound(0.01, up), "0.010000000000000001"},
      {bound(-0.1f, down), "-0.10000001"},
      {bound(-0.1f, up), "-0.1"},
      {bound(1.0e9f, down), "1.0E+9"},
      {bound(1.0e10f, up), "1.0E+10"},
      {bound(999999999.0, down), "999999999.0"},
      {bound(1.0e300, down), "1.0E+300"},
      {bound(1.0e300, up), "1.0000000000000001E+300"},
      {bound(123456.0f, down), "123456.0"},
      {bound(0.5f, up), "0.5"},
      {bound(FLT_MAX, down), "3.4028234E+38"},
      {bound(FLT_MAX, up), "3.4028235E+38"},
      {bound(f_bits(1), down), "1.4012984E-45"},
      {bound(f_bits(1), up), "1.4012985E-45"},
      {bound(d_bits(1), down), "4.9406564584124654E-324"},
      {bound(d_bits(1), up), "4.9406564584124655E-324"},
      {bound(-DBL_MAX, down), "-1.7976931348623158E+308"},
      {bound(0.0f, down), "0.0E+0"},
      {bound(-0.0f, up), "0.0E+0"},
      {bound(-0.0, down), "0.0E+0"},
      {bound(0.0f, down, ','), "0,0E+0"},
      {bound(1.0, up, ','), "1,0"},
      {bound(0.1f, up, ','), "0,10000001"},
      {bound(0.01f, down, ','), "9,9999997E-3"},
      {bound(-INFINITY, down), "-Inf"},
      {bound(static_cast<double>(INFINITY), up), "Inf"},
      {bound(nan4, down), "NaN"},
      {bound(-nan4, up), "-NaN"},
      {bound(d_bits(0xfff0000000000001ull), down), "-NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// The digits and exponent of a bound text (leading and trailing zeros
// dropped; the exponent is that of the last digit), with its sign.
struct digits_of {
  bool negative = false;
  std::string digits;
  // The text 0.10000001 gives digits 10000001 with exponent -8; 1.0E+9 gives digit 1 with exponent
  // 9.
  long exponent = 0;
};

digits_of read_text(const std::string& t) {
  digits_of d;
  size_t i = 0;
  if (t[i] == '-') {
    d.negative = true;
    ++i;
  }
  long after_point = -1;
  for (; i < t.size() && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      after_point = 0;
      continue;
    }
    d.digits += t[i];
    if (after_point >= 0) ++after_point;
  }
  d.exponent = -(after_point < 0 ? 0 : after_point);
  // The fraction digits and the written exponent add up: 9.9999997E-3 has seven fraction digits,
  // so -7 becomes -10, and the value is 99999997 times 10^-10.
  if (i < t.size()) d.exponent += std::stol(t.substr(i + 1));
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  // Leading zeros do not move the last digit, so the exponent stays as it is: 0.01 goes from 001
  // to 1, still with exponent -2. A text of zeros alone would end up with no digits; the callers
  // pass nonzero values.
  d.digits.erase(0, d.digits.find_first_not_of('0'));
  return d;
}

// MPFR's digits of x rounded to `count` significant digits in the direction.
digits_of reference(double x, int precision, int count, int direction) {
  mpfr_t m;
  mpfr_init2(m, precision);
  mpfr_set_d(m, x, MPFR_RNDN);  // exact
  mpfr_exp_t e;
  // The precision equals that of the bound, so this is the one step that rounds. MPFR_RNDD goes
  // towards minus infinity for negative values too. The string belongs to MPFR and is copied
  // before mpfr_free_str releases it.
  char* s = mpfr_get_str(nullptr, &e, 10, count, m, direction == down ? MPFR_RNDD : MPFR_RNDU);
  digits_of d;
  std::string t = s;
  mpfr_free_str(s);
  mpfr_clear(m);
  if (t[0] == '-') {
    d.negative = true;
    t.erase(0, 1);
  }
  // MPFR places the point before the first digit, while digits_of counts from the last one. For
  // 1.5 with count 8 the string is 15000000 and e is 1: the exponent starts at -7, and dropping
  // six zeros raises it to -1.
  d.exponent = static_cast<long>(e) - count;
  while (t.size() > 1 && t.back() == '0') {
    t.pop_back();
    ++d.exponent;
  }
  d.digits = t;
  return d;
}

template <class T>
void check_against_mpfr(T v, int direction) {
  constexpr bool single = sizeof(T) == 4;
  const std::string t = bound(v, direction);
  const digits_of got = read_text(t);
  const digits_of want = reference(static_cast<double>(v), single ? 24 : 53, single ? 8 : 17,
                                   direction);
  // The longest text expected has 24 characters, as in -1.7976931348623158E+308. A failed ASSERT
  // leaves only this helper, so the calling loops go on with the next value.
  ASSERT_LE(t.size(), 24u) << t;
  ASSERT_EQ(got.negative, want.negative) << t;
  ASSERT_EQ(got.digits, want.digits) << t;
  ASSERT_EQ(got.exponent, want.exponent) << t;
  // The positional form exactly from 0.01 up to below 10^9 once rounded.
  const long k = got.exponent + static_cast<long>(got.digits.size());
  // k is the exponent of the value written as 0.digits. 0.01 has k = -1 and 999999999.0 has k = 9,
  // both positional; 1.0E+9 has k = 10 and needs the E. Because k comes from the rounded digits, a
  // value that rounds up to a limit is judged as that limit.
  ASSERT_EQ(t.find('E') == std::string::npos, k >= -1 && k <= 9) << t;
}

// Every finite nonzero bound: the digits MPFR rounds in the same direction.
TEST(IntervalListWrite, BoundsAgainstMpfr) {
  // The fixed seed draws the same values in each run, so a failure can be reproduced.
  std::mt19937_64 g(0x5eed1a7e);
  for (int i = 0; i < 20000; ++i) {
    const u64 r = g();
    u32 b4 = static_cast<u32>(r);
    u64 b8 = r;
    // Half of them near the range of the positional form.
    if (i % 2) {
      b4 = (b4 & 0x80ffffffu) | ((0x78u + (b4 >> 24) % 0x1a) << 23);
      // Sign and fraction of the draw stay, and the exponent field becomes 0x3f8 to 0x41f. The
      // magnitudes then run from 2^-7, about 0.0078, to just below 2^33, about 8.6E+9, which takes
      // in both limits of the positional form.
      b8 = (b8 & 0x800fffffffffffffull) | ((0x3f8ull + (b8 >> 52) % 0x28) << 52);
    }
    const float f = f_bits(b4);
    const double d = d_bits(b8);
    for (int dir : {down, up}) {
      if (std::isfinite(f) && f != 0) check_against_mpfr(f, dir);
      if (std::isfinite(d) && d != 0) check_against_mpfr(d, dir);
    }
  }
}

// Powers of ten and their neighbours, where the form changes.
TEST(IntervalListWrite, BoundsAtTheFormLimits) {
  for (int p = -3; p <= 10; ++p) {
    const double x = std::pow(10.0, p);
    for (double v : {x, std::nextafter(x, 0.0), std::nextafter(x, 1e30)})
      for (int dir : {down, up}) {
        check_against_mpfr(v, dir);
        check_against_mpfr(-v, dir);
        // A neighbouring double is much closer than the spacing of floats, so narrowing normally
        // gives the float nearest the power itself, whichever of the three values v is.
        check_against_mpfr(static_cast<float>(v), dir);
      }
  }
}

using Items = std::function<void(list_write_stmt*)>;

// The bytes a WRITE (u, *) with the items leaves in a file (RECL given).
std::string write_to_unit(i64 recl, const Items& items, u32 flags = SF_ERR_RETURN) {
  hand_unit::settings h;
  h.recl = recl;
  h.stmt_flags = flags;
  return hand_unit::write(h, &write_at, [&](list_write_stmt* s) {
    items(s);
    if (__f90_eslw(s)) _exit(91);
  });
}

// The bounds are captured by value, so a table can hold the closure and run it later. A failed
// ASSERT leaves only the closure; the statement's remaining items and its end still run.
auto ia8(float lo, float hi) {
  return [lo, hi](list_write_stmt* s) {
    const float b[2] = {lo, hi};
    ASSERT_EQ(__f90_slw_ia8(s, b), 0);
  };
}
auto ia16(double lo, double hi) {
  return [lo, hi](list_write_stmt* s) {
    const double b[2] = {lo, hi};
    ASSERT_EQ(__f90_slw_ia16(s, b), 0);
  };
}

// Both patterns are NaNs, built from bits because NAN yields a different pattern. The row with
// -NAN and NAN shows that the output does not depend on this particular one.
const float empty4 = f_bits(0x7faaaaaa);
const double empty8 = d_bits(0x7ffaaaaaaaaaaaaaull);

TEST(IntervalListWrite, ValuesOnAUnit) {
  const i64 recl = 2147483646;
  const struct {
    const char* name;
    Items items;
    u32 flags;
    std::string file;
  } cases[] = {
      {"one", ia8(1, 2), 0, " [1.0,2.0]\n"},
      {"0.1 single", ia8(0.1f, 0.1f), 0, " [0.1,0.10000001]\n"},
      {"0.1 double", ia16(0.1, 0.1), 0, " [0.1,0.10000000000000001]\n"},
      {"0.01 single", ia8(0.01f, 0.01f), 0, " [9.9999997E-3,9.9999998E-3]\n"},
      {"negative", ia8(-0.1f, -0.1f), 0, " [-0.10000001,-0.1]\n"},
      {"empty", ia8(empty4, empty4), 0, " [EMPTY]\n"},
      {"any two NaNs are empty", ia16(-NAN, NAN), 0, " [EMPTY]\n"},
      {"one NaN bound", ia8(NAN, 1), 0, " [NaN,1.0]\n"},
      {"infinite bounds", ia16(-INFINITY, INFINITY), 0, " [-Inf,Inf]\n"},
      {"empty after a value",
       [](auto s) {
         ia8(1, 2)(s);
         ia8(empty4, empty4)(s);
         ia16(empty8, empty8)(s);
       },
       0, " [1.0,2.0] [EMPTY] [EMPTY]\n"},
      {"between other items",
       [](auto s) {
         __f90_slw_i4(s, 5);
         ia8(1, 2)(s);
         __f90_slw_ch(s, "ab", 2);
         ia8(3, 4)(s);
         __f90_slw_ch(s, "cd", 2);
       },
       0, " 5 [1.0,2.0] ab [3.0,4.0] cd\n"},
      {"decimal comma", ia8(0, 1), SF_DECIMAL_COMMA, " [0,0E+0;1,0]\n"},
      {"decimal point named", ia8(0, 1), SF_DECIMAL_POINT, " [0.0E+0,1.0]\n"},
      // No rounding mode changes the outward rounding.
      {"ROUND=NEAREST", ia8(0.1f, 0.1f), 3u << SF_ROUND_SHIFT, " [0.1,0.10000001]\n"},
      // The compatible layout places the parts as two values.
      {"compatible", ia8(1, 2), SF_F77_WRITE, "   [1.0,  2.0]\n"},
      {"compatible empty", ia8(empty4, empty4), SF_F77_WRITE, "   [EMPTY]\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(write_to_unit(recl, c.items, SF_ERR_RETURN | c.flags), c.file) << c.name;
}

// The first part goes to a new record when it does not fit; the second
// stays with it, also past RECL.
TEST(IntervalListWrite, RecordBreaksOnAUnit) {
  auto text = [](int n) {
    return [n](list_write_stmt* s) {
      const std::string t(static_cast<size_t>(n), 'a');
      __f90_slw_ch(s, t.data(), n);
    };
  };
  auto both = [](Items a, Items b) {
    return [a, b](list_write_stmt* s) {
      a(s);
      b(s);
    };
  };
  // Leading blank, 12 characters, blank, "[1.0," end at 19.
  EXPECT_EQ(write_to_unit(20, both(text(12), ia8(1, 2))), " aaaaaaaaaaaa [1.0,2.0]\n");
  // The blank and 15 letters end at column 16. Another blank and "[1.0," would end at 22, beyond
  // 20, so the whole value moves to the next record.
  EXPECT_EQ(write_to_unit(20, both(text(15), ia8(1, 2))), " aaaaaaaaaaaaaaa\n [1.0,2.0]\n");
  EXPECT_EQ(write_to_unit(20, both(text(14), ia8(empty4, empty4))), " aaaaaaaaaaaaaa\n [EMPTY]\n");
  // A first part of 5 and its blank need RECL 6.
  EXPECT_EQ(write_to_unit(6, ia8(1, 2)), " [1.0,2.0]\n");
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.recl = 5;
    hand_unit::connect(h);
    list_write_stmt s = {SF_ERR_RETURN, &write_at, h.unit, nullptr};
    if (__f90_sslw(&s)) _exit(90);
    const float b[2] = {1, 2};
    printf("%d", __f90_slw_ia8(&s, b));
  });
  EXPECT_EQ(r.out, "1010");
  // The second part alone too long for RECL: 1010 after the first.
  r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    // The first part fits, but "0.10000000000000001]" has 20 characters, more than a whole record
    // of 16. With RECL 6 above, "2.0]" has only four, and running past the end is accepted.
    h.recl = 16;
    const hand_unit::connected c = hand_unit::connect(h);
    list_write_stmt s = {SF_ERR_RETURN, &write_at, h.unit, nullptr};
    if (__f90_sslw(&s)) _exit(90);
    const double b[2] = {1, 0.1};
    printf("%d", __f90_slw_ia16(&s, b));
    unlink(c.path.c_str());
  });
  EXPECT_EQ(r.out, "1010");
}

TEST(IntervalListWrite, RecordTooLongReport) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.recl = 4;
    const hand_unit::connected c = hand_unit::connect(h);
    // The path has to be flushed before the failing item, because SIGABRT discards buffered
    // output. The parent needs it to remove the file and to build the expected report.
    fprintf(stdout, "%s", c.path.c_str());
    fflush(stdout);
    list_write_stmt s = {0, &write_at, h.unit, nullptr};
    __f90_sslw(&s);
    const float b[2] = {1, 2};
    __f90_slw_ia8(&s, b);
    _exit(0);
  });
  unlink(r.out.c_str());
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1010:  record too long\n"
            " Location:  the WRITE statement at line 4 of \"w.f90\"\n"
            " Unit:  30\n File:  " +
                r.out + "\n");
}

TEST(IntervalListWrite, PrintOnStandardOutput) {
  auto r = testsupport::run_in_child([] {
    list_write_stmt s = {SF_UNIT_STAR, &write_at, 0, nullptr};
    if (__f90_sslw(&s)) _exit(90);
    const float b[2] = {1, 2};
    const double d[2] = {1e300, 1e300};
    __f90_slw_ia8(&s, b);
    __f90_slw_ia16(&s, d);
    if (__f90_eslw(&s)) _exit(91);
  });
  EXPECT_EQ(r.out, " [1.0,2.0] [1.0E+300,1.0000000000000001E+300]\n");
}

// Internal files.

struct scalar {
  // The statement block keeps a pointer into this string, so the object must not be copied, moved
  // or resized between the start and the end of a statement.
  std::string buf;
  internal_file::stmt<0> b{};
  explicit scalar(size_t len, u32 flags = SF_ERR_RETURN) : buf(len, '#') {
    b.s = {flags, &internal_at, static_cast<i32>(len), 0, buf.data(), nullptr, nullptr, nullptr};
  }
  list_internal_write_stmt* operator&() { return &b.s; }
};

TEST(IntervalListWrite, ScalarInternalFile) {
  // With its blank the value [1.0,2.0] takes 10 characters, and the second part must leave one
  // free, so 11 is the shortest length that works. The first part and its blank take 6, which is
  // why lengths 5 and 4 already fail there.
  const float one_two[2] = {1, 2};
  const struct {
    size_t length;
    i32 rc;
    std::string record;
  } cases[] = {
      {11, 0, " [1.0,2.0] "},
      // The second part would end at the record's end: no further record.
      {10, 1060, " [1.0,    "},
      // The first part and its blank fit no record.
      {5, 1010, "     "},
      {4, 1010, "    "},
  };
  for (const auto& c : cases) {
    scalar f(c.length);
    ASSERT_EQ(__f90_silw(&f), 0);
    EXPECT_EQ(__f90_ilw_ia8(&f, one_two), c.rc) << c.length;
    if (c.rc == 0) {
      EXPECT_EQ(__f90_eilw(&f), 0);
    }
    // The record is compared after failures too: 1060 leaves the first part followed by blanks,
    // and 1010 leaves blanks instead of the '#' fill.
    EXPECT_EQ(f.buf, c.record) << c.length;
  }
  scalar f(40);
  __f90_silw(&f);
  const double tenth[2] = {0.1, 0.1};
  const float empty[2] = {empty4, empty4};
  const float zero_one[2] = {0, 1};
  EXPECT_EQ(__f90_ilw_ch(&f, "ab", 2), 0);
  EXPECT_EQ(__f90_ilw_ia16(&f, tenth), 0);
  EXPECT_EQ(__f90_ilw_ia8(&f, empty), 0);
  __f90_eilw(&f);
  EXPECT_EQ(f.buf, " ab [0.1,0.10000000000000001] [EMPTY]   ");
  scalar comma(20, SF_ERR_RETURN | SF_DECIMAL_COMMA);
  __f90_silw(&comma);
  EXPECT_EQ(__f90_ilw_ia8(&comma, zero_one), 0);
  __f90_eilw(&comma);
  EXPECT_EQ(comma.buf, " [0,0E+0;1,0]       ");
}

// A part that does not fit starts the next element after a blank.
TEST(IntervalListWrite, ArrayInternalFile) {
  const float one_two[2] = {1, 2};
  {
    char storage[16];
    memset(storage, '#', sizeof storage);
    // Two elements of 8: " [1.0," ends at 6, and "2.0]" would end at 10. Unlike on an external
    // unit, the parts are separated, and the second follows a blank in the next element.
    internal_file::array1 a(storage, 2, 8, 8, &internal_at);
    ASSERT_EQ(__f90_silw(&a), 0);
    EXPECT_EQ(__f90_ilw_ia8(&a, one_two), 0);
    EXPECT_EQ(__f90_eilw(&a), 0);
    EXPECT_EQ(std::string(storage, 16), " [1.0,   2.0]   ");
  }
  {
    char storage[33];
    memset(storage, '#', sizeof storage);
    internal_file::array1 a(storage, 3, 11, 11, &internal_at);
    __f90_silw(&a);
    // " 12345" ends at 6, so a blank and "[1.0," would end at 12 in an element of 11. The two
    // values then fill elements two and three, and a third value finds none left.
    EXPECT_EQ(__f90_ilw_i4(&a, 12345), 0);
    EXPECT_EQ(__f90_ilw_ia8(&a, one_two), 0);  // the first part moves on
    EXPECT_EQ(__f90_ilw_ia8(&a, one_two), 0);  // the second part leaves one free
    EXPECT_EQ(__f90_ilw_ia8(&a, one_two), 1060);
    EXPECT_EQ(std::string(storage, 33), " 12345      [1.0,2.0]  [1.0,2.0] ");
  }
}

TEST(IntervalListWrite, InternalFileReports) {
  for (const auto& [length, report] :
       {std::pair<size_t, std::string>{10, " Error 1060:  tried to write past end of internal file\n"},
        {4, " Error 1010:  record too long\n"}}) {
    auto r = testsupport::run_in_child([&] {
      scalar f(length, 0);
      __f90_silw(&f);
      const float b[2] = {1, 2};
      __f90_ilw_ia8(&f, b);
      _exit(0);
    });
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << length;
    // An internal file has no unit to name, so the report ends with the location.
    EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n" + report +
                         " Location:  the WRITE statement at line 9 of \"i.f90\"\n");
  }
}

}  // namespace
