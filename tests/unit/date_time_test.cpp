// DATE_AND_TIME at chosen instants in chosen zones (through the seam of the
// time of day) and on the real clock, CPU_TIME after its start, and
// SYSTEM_CLOCK of both integer kinds.
#include "date_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "child.h"
#include "platform.h"
#include "quad_arith.h"
#include "random_reference.h"

namespace {

using rngtest::Descriptor;

// The time of day DATE_AND_TIME reads, fixed or failing.
struct TimeOfDay {
  // Static because the source is a plain function pointer and cannot carry state; one fixed time
  // is therefore in force at once.
  static inline timeval fixed{};
  static int at_fixed(timeval* tv) noexcept {
    *tv = fixed;
    return 0;
  }
  static int failing(timeval*) noexcept { return -1; }
  TimeOfDay(time_t seconds, suseconds_t micros) {
    fixed = {seconds, micros};
    varn::read_time_of_day = at_fixed;
  }
  explicit TimeOfDay(varn::time_of_day_source source) { varn::read_time_of_day = source; }
  ~TimeOfDay() { varn::read_time_of_day = saved; }
  // The initializer runs before either constructor body, so it captures the previous source before
  // that is replaced. The destructor puts it back, which lets objects nest.
  varn::time_of_day_source saved = varn::read_time_of_day;
};

constexpr time_t kJanuary15 = 1705309503;  // 2024-01-15 09:05:03 UTC
// Exactly 182 days after kJanuary15, so a zone without summer time would show the same time of day
// at both.
constexpr time_t kJuly15 = 1721034303;     // 2024-07-15 09:05:03 UTC

// All four arguments as one line: DATE|TIME|ZONE|VALUES.
template <bool eight>
std::string all_four() {
  // The texts carry no terminating null, so their lengths are passed to the call and again to
  // std::string.
  char date[8], time[10], zone[5];
  using Int = std::conditional_t<eight, i64, i32>;
  Int values[8];
  Descriptor v(values, {8}, {sizeof(Int)});
  if constexpr (eight)
    _DATE_AND_TIME_8(date, time, zone, v.get(), 8, 10, 5);
  else
    _DATE_AND_TIME(date, time, zone, v.get(), 8, 10, 5);
  std::string s = std::string(date, 8) + "|" + std::string(time, 10) + "|" + std::string(zone, 5) + "|";
  // A blank follows the last value too; the expected lines and the regular expression below rely
  // on it.
  for (Int x : values) s += std::to_string(x) + " ";
  return s;
}

// TZ goes into the child's environment, so the zone of the test process does not change.
testsupport::ChildOptions in_zone(const char* tz) {
  testsupport::ChildOptions opt;
  opt.env["TZ"] = tz;
  return opt;
}

TEST(DateAndTime, ZonesAtChosenInstants) {
  // The fourth of VALUES is the zone offset in minutes: +0545 is 5 x 60 + 45 = 345, which moves
  // 09:05 to 14:50. At -0930 the local time is 23:35 of the day before, so the date must move as
  // well. The 7100 microseconds are cut to 7 milliseconds.
  const struct {
    const char* tz;
    time_t when;
    const char* line;
  } cases[] = {
      {"UTC", kJanuary15, "20240115|090503.007|+0000|2024 1 15 0 9 5 3 7 "},
      {"Asia/Kathmandu", kJanuary15, "20240115|145003.007|+0545|2024 1 15 345 14 50 3 7 "},
      {"America/St_Johns", kJanuary15, "20240115|053503.007|-0330|2024 1 15 -210 5 35 3 7 "},
      {"America/St_Johns", kJuly15, "20240715|063503.007|-0230|2024 7 15 -150 6 35 3 7 "},
      {"Pacific/Marquesas", kJanuary15, "20240114|233503.007|-0930|2024 1 14 -570 23 35 3 7 "},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child(
        [&c] {
          // Replaces the time source within the child. Both integer kinds must print the same
          // line, hence the doubled expectation.
          TimeOfDay at(c.when, 7100);
          printf("%s\n%s\n", all_four<false>().c_str(), all_four<true>().c_str());
        },
        in_zone(c.tz));
    EXPECT_EQ(r.out, std::string(c.line) + "\n" + c.line + "\n") << c.tz << " " << r.err;
  }
}

// On the real clock: the zone and its offset in minutes agree, and VALUES
// agree with the texts of the same call.
TEST(DateAndTime, RealClockInThreeZones) {
  const struct {
    const char* tz;
    // The offsets allowed for the zone; where summer time applies, the date of the run decides
    // which one appears.
    std::vector<std::pair<std::string, int>> zones;
  } cases[] = {
      {"UTC", {{"+0000", 0}}},
      {"Asia/Kathmandu", {{"+0545", 345}}},
      {"America/St_Johns", {{"-0330", -210}, {"-0230", -150}}},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([] { printf("%s", all_four<false>().c_str()); }, in_zone(c.tz));
    std::smatch m;
    const std::regex layout(
        "((\\d{4})(\\d{2})(\\d{2}))\\|((\\d{2})(\\d{2})(\\d{2})\\.(\\d{3}))\\|([-+]\\d{4})\\|"
        "(\\d+) (\\d+) (\\d+) (-?\\d+) (\\d+) (\\d+) (\\d+) (\\d+) ");
    ASSERT_TRUE(std::regex_match(r.out, m, layout)) << c.tz << ": " << r.out;
    bool known_zone = false;
    for (const auto& [zone, minutes] : c.zones)
      known_zone |= m[10] == zone && std::stoi(m[14]) == minutes;
    EXPECT_TRUE(known_zone) << c.tz << ": " << r.out;
    // Groups 2 to 4 and 6 to 9 are the parts of DATE and TIME, groups 11 to 18 are VALUES. Group
    // 14, the offset, is left out because it was matched with the zone text above. stoi reads base
    // 10, so "09" equals 9.
    const int text_fields[] = {2, 3, 4, 6, 7, 8, 9}, value_fields[] = {11, 12, 13, 15, 16, 17, 18};
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(std::stoi(m[text_fields[i]]), std::stoi(m[value_fields[i]])) << c.tz << ": " << r.out;
  }
}

// Texts and VALUES of any length, at 2024-01-15 09:05:03.0071 UTC.
class DateAndTimeAt : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before setenv, which may invalidate the pointer from getenv.
    if (const char* tz = getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "UTC", 1);
  }
  void TearDown() override {
    if (saved_tz_)
      setenv("TZ", saved_tz_->c_str(), 1);
    else
      unsetenv("TZ");
    // Makes the C library take up the restored zone for later tests in this process.
    tzset();
  }
  // Empty when TZ was not set, so that TearDown removes the variable instead of setting it to an
  // empty text.
  std::optional<std::string> saved_tz_;
  TimeOfDay at_{kJanuary15, 7100};
};

TEST_F(DateAndTimeAt, TextsCutOrPadded) {
  // A short length cuts the text and a longer one pads it with blanks: DATE with length 10 gets
  // two. Bytes past the length stay '#', and a length of zero or below writes nothing.
  const struct {
    int which;  // 0 DATE, 1 TIME, 2 ZONE
    int len;
    const char* text;  // what the 12 bytes hold afterwards
  } cases[] = {
      {0, 5, "20240#######"},   {0, 8, "20240115####"},   {0, 10, "20240115  ##"},
      {1, 10, "090503.007##"},  {1, 12, "090503.007  "},  {1, 4, "0905########"},
      {2, 5, "+0000#######"},   {2, 3, "+00#########"},   {2, 0, "############"},
      {0, -3, "############"},
  };
  for (const auto& c : cases) {
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    // One text is passed per case; the others are null with length 0, as is the descriptor of
    // VALUES.
    char* args[3] = {nullptr, nullptr, nullptr};
    i32 lens[3] = {0, 0, 0};
    args[c.which] = buf;
    lens[c.which] = c.len;
    _DATE_AND_TIME(args[0], args[1], args[2], nullptr, lens[0], lens[1], lens[2]);
    EXPECT_EQ(std::string(buf, 12), c.text) << c.which << " " << c.len;
  }
}

TEST_F(DateAndTimeAt, ValuesOfAnyExtent) {
  i32 three[4] = {-5, -5, -5, -5};
  Descriptor v3(three, {3}, {4});
  _DATE_AND_TIME(nullptr, nullptr, nullptr, v3.get(), 0, 0, 0);
  EXPECT_EQ(three[0], 2024);
  EXPECT_EQ(three[1], 1);
  EXPECT_EQ(three[2], 15);
  EXPECT_EQ(three[3], -5);

  i64 ten[10];
  for (i64& x : ten) x = -5;
  // With room for ten, eight values are written and the last two elements keep -5.
  Descriptor v10(ten, {10}, {8});
  _DATE_AND_TIME_8(nullptr, nullptr, nullptr, v10.get(), 0, 0, 0);
  const i64 want[10] = {2024, 1, 15, 0, 9, 5, 3, 7, -5, -5};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ten[i], want[i]) << i;

  // Every other element, backwards.
  i32 spaced[16];
  for (i32& x : spaced) x = -5;
  // The base is element 14 and the stride steps back two elements, so value i lands in spaced[14 -
  // 2i], the last in spaced[0]. The odd elements between must keep -5.
  Descriptor vs(spaced + 14, {8}, {-8});
  _DATE_AND_TIME(nullptr, nullptr, nullptr, vs.get(), 0, 0, 0);
  const i32 values[8] = {2024, 1, 15, 0, 9, 5, 3, 7};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(spaced[14 - 2 * i], values[i]) << i;
    EXPECT_EQ(spaced[15 - 2 * i], -5) << i;
  }

  i32 none = -5;
  Descriptor v0(&none, {0}, {4});
  _DATE_AND_TIME(nullptr, nullptr, nullptr, v0.get(), 0, 0, 0);
  EXPECT_EQ(none, -5);
  _DATE_AND_TIME(nullptr, nullptr, nullptr, nullptr, 0, 0, 0);  // nothing to do
}

TEST(DateAndTime, TimeOfDayUnknown) {
  TimeOfDay failing(TimeOfDay::failing);
  // Each buffer is one byte longer than the length passed, so the final '#' shows that the blanks
  // stop in time.
  char date[9], time[11], zone[6];
  std::memset(date, '#', 9), std::memset(time, '#', 11), std::memset(zone, '#', 6);
  i32 v4[9];
  for (i32& x : v4) x = 1;
  Descriptor d4(v4, {9}, {4});
  _DATE_AND_TIME(date, time, zone, d4.get(), 8, 10, 5);
  EXPECT_EQ(std::string(date, 9), "        #");
  EXPECT_EQ(std::string(time, 11), "          #");
  EXPECT_EQ(std::string(zone, 6), "     #");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v4[i], -2147483647) << i;
  EXPECT_EQ(v4[8], 1);

  i64 v8[8];
  Descriptor d8(v8, {8}, {8});
  _DATE_AND_TIME_8(nullptr, nullptr, nullptr, d8.get(), 0, 0, 0);
  // The 8-byte kind reports the same 32-bit value, -(2^31 - 1), not the most negative number of
  // its own range.
  for (i64 x : v8) EXPECT_EQ(x, -2147483647);
}

// The first call's start is shared by the three kinds; each later call
// gives the seconds since it.
TEST(CpuTime, ElapsedSinceTheFirstCall) {
  double d0;
  __f95_cpu_time_8(&d0);  // the start, now or earlier in this process
  // Sleeping uses hardly any processor time, yet the difference must reach 0.03, so the routines
  // have to measure elapsed time.
  usleep(30000);
  float f;
  double d;
  quadruple q;
  __f95_cpu_time_4(&f);
  __f95_cpu_time_8(&d);
  __f95_cpu_time_16(&q);
  EXPECT_GE(d - d0, 0.03);
  EXPECT_LT(d - d0, 5.0);
  // d0 is rounded to float as well: f may have been rounded down below the exact d0, but rounding
  // keeps the order of two values.
  EXPECT_GE(f, static_cast<float>(d0));
  // REAL(16) is a REAL(8) value widened exactly.
  const double narrowed = _Qqtod(&q);
  quadruple widened;
  _Qdtoq(&widened, &narrowed);
  EXPECT_EQ(widened.hi, q.hi);
  EXPECT_EQ(widened.lo, q.lo);
  EXPECT_GE(narrowed, d);
  EXPECT_LT(narrowed - d, 1.0);
}

TEST(SystemClock, FourByteCounts) {
  i32 rate = -1;
  _SYSTEM_CLOCK(nullptr, &rate, nullptr);
  EXPECT_EQ(rate, 1000000);

  i32 count = -1, max = -1;
  const hrtime_t before = gethrtime();
  _SYSTEM_CLOCK(&count, nullptr, &max);
  const hrtime_t after = gethrtime();
  EXPECT_EQ(max, 2147483647);
  EXPECT_GE(count, 0);
  // The count is microseconds modulo 2^31, so it starts again from 0 about every 36 minutes.
  // Readings on either side of the call bound it, except when a restart falls between them and lo
  // exceeds hi; then the bounds are not checked.
  const i64 lo = before / 1000 % 2147483648, hi = after / 1000 % 2147483648;
  if (lo <= hi) {
    EXPECT_GE(count, lo);
    EXPECT_LE(count, hi);
  }
}

TEST(SystemClock, EightByteCounts) {
  i64 count = -1, rate = -1, max = -1;
  // These counts are plain nanoseconds of gethrtime without a modulus, so the two readings bound
  // the count directly.
  const hrtime_t before = gethrtime();
  _SYSTEM_CLOCK_8(&count, &rate, &max);
  const hrtime_t after = gethrtime();
  EXPECT_EQ(rate, 1000000000);
  EXPECT_EQ(max, INT64_MAX);
  EXPECT_GE(count, before);
  EXPECT_LE(count, after);
  i64 only_max = 0;
  _SYSTEM_CLOCK_8(nullptr, nullptr, &only_max);
  EXPECT_EQ(only_max, INT64_MAX);
}

}  // namespace
