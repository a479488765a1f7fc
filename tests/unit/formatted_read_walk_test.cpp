// The walk of formatted input over a parsed format: groups, reversion and
// its second arrival, slashes, tabs, literal strings, the modes that carry
// over a reversion, and the op codes no format holds.
#include <gtest/gtest.h>

#include <string>

#include "format_passes.h"
#include "formatted_read.h"

namespace {

using freading::read_statement;
using freading::run_with_files;
using freading::statement_options;

// One statement over a file of records; what it read, then what an
// advancing (I3) after it reads.
struct walk_case {
  const char* file;
  const char* format;
  int items;
  u32 flags;
  const char* expected;
};

void run_cases(const walk_case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const walk_case& c = cases[i];
    auto r = run_with_files({{"fort.12", c.file}}, [&] {
      std::string out = read_statement(12, c.format, c.items, {.flags = c.flags});
      out += " | " + read_statement(12, "(I3)", 1, {.flags = SF_ERR_RETURN | FR_END_RETURN});
      printf("%s", out.c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.format << " on '" << c.file << "'";
  }
}

constexpr u32 ret = SF_ERR_RETURN | FR_END_RETURN;
constexpr u32 f77 = ret | SF_F77_READ;

TEST(InputWalk, Formats) {
  const walk_case cases[] = {
      // Reversion reads a record per pass; the next statement goes on after
      // the last record read.
      {"1\n2\n3\n4\n", "(I5)", 3, ret, "1 2 3 | 4"},
      {"12\n34\n", "(2I1)", 4, ret, "1 2 3 4 | rc=-1"},
      {"123\n456\n789\n", "(I1,2(I1))", 5, ret, "1 2 3 4 5 | 789"},
      {"12345\n", "(2(I1,1X),I1)", 3, ret, "1 3 5 | rc=-1"},
      // Slashes: n records; too few records end the statement at the item.
      {"11\n22\n33\n44\n55\n", "(I2,3/,I2)", 2, ret, "11 44 | 55"},
      {"11\n22\n", "(I2,3/,I2)", 2, ret, "11 rc=-1 | rc=-1"},
      {"11\n22\n33\n", "(I2,/,/,I2)", 2, ret, "11 33 | rc=-1"},
      // A format that reaches the end twice without a data descriptor.
      {"1\n2\n3\n", "(2X)", 1, ret, "rc=1216 | 3"},
      {"1\n2\n3\n", "(2X)", 1, f77, "rc=1000 | 3"},
      {"1\n2\n3\n", "(I1,2X)", 2, ret, "1 2 | 3"},
      // Literal strings: an error, skipped in a FORTRAN 77 compatible READ.
      {"X=12345\n9\n", "('X=',I5)", 1, ret, "rc=1074 | 9"},
      {"X=12345\n9\n", "('X=',I5)", 1, f77, "12345 | 9"},
      {"X=12345\n9\n", "(2HX=,I5)", 1, ret, "rc=1075 | 9"},
      {"X=12345\n9\n", "(TR3,TL5,'X=',I5)", 1, f77, "12345 | 9"},
      // Tabs, from the record start at the earliest.
      {"123456\n", "(T3,I2,T1,I2)", 2, ret, "34 12 | rc=-1"},
      {"123456\n", "(3X,TL9,I2)", 1, ret, "12 | rc=-1"},
      {"123456\n", "(TR2,I2,TL1,I1)", 2, ret, "34 4 | rc=-1"},
      // Modes set before a reversion hold after it.
      {"1 2\n3 4\n", "(BZ,I3)", 2, ret, "102 304 | rc=-1"},
      {"1;2\n3;4\n", "(DC,I3)", 2, ret, "1 3 | rc=-1"},
      {"1;2\n3;4\n", "(I3)", 2, ret, "rc=1080 | rc=1080"},
  };
  run_cases(cases, std::size(cases));
}

// One statement on a file, then an advancing (I3) after it, in a child.
std::string read_then_next(const char* file, const char* format, int items, u32 flags,
                           bool compat) {
  return run_with_files({{"fort.12", file}}, [&] {
           std::string out =
               read_statement(12, format, items, {.flags = flags, .compat_format = compat});
           out += " | " + read_statement(12, "(I3)", 1, {.flags = ret});
           printf("%s", out.c_str());
         }).out;
}

// A repeated group that reads nothing and meets no data descriptor, of a
// few passes or of many: each format reads what its passes written out one
// by one read.
TEST(InputWalk, IdleGroupsAsTheirPasses) {
  std::string numbers;  // 1234567890...: an I3 field shows where it began
  for (int k = 0; k < 100; ++k) numbers += "1234567890";
  numbers += "\n9\n";
  const struct {
    const char* file;
    const char* before;
    const char* body;
    const char* after;
    int items;
    u32 flags;
  } cases[] = {
      {numbers.c_str(), "(", "1X,TR2", ",I3)", 1, ret},
      {numbers.c_str(), "(", "5X", ",TL3,I3)", 1, ret},
      // TL stops at the record start on some passes.
      {numbers.c_str(), "(T31,", "TL4,TR1", ",I3)", 1, ret},
      {numbers.c_str(), "(T4,", "-3X,TR1", ",I3)", 1, ret},
      // T inside, and nested groups.
      {numbers.c_str(), "(T10,", "TL1,T4,TR1", ",I3)", 1, ret},
      {numbers.c_str(), "(", "3(X),TL1", ",I3)", 1, ret},
      {numbers.c_str(), "(T9,", "TL5,2(TR1)", ",I3)", 1, ret},
      {numbers.c_str(), "(T9,", "30(TR1,TL2),X,4(TR1)", ",I3)", 1, ret},
      {numbers.c_str(), "(I3,", "2(X),TL1", ",I3,3(TR1),I3)", 3, ret},
      // Past the record end.
      {"12\n9\n", "(", "7X", ",I2)", 1, ret},
      // The modes as the last pass leaves them.
      {"1 2\n9\n", "(", "BZ,BN", ",I3)", 1, ret},
      {"1 2\n9\n", "(BN,", "BN,BZ", ",I3)", 1, ret},
      {"1;2\n9\n", "(", "DP,DC", ",I3)", 1, ret},
      {"1;2\n9\n", "(", "DC,2(DP)", ",I3)", 1, ret},
      // Reversion to an idle group; a format of nothing else.
      {"1\n2\n3\n", "(I1,", "X", ")", 2, ret},
      {"1\n2\n3\n", "(", "X", ")", 1, ret},
      {"1\n2\n3\n", "(", "X", ")", 1, f77},
  };
  for (const auto& c : cases) {
    for (int n : format_passes::counts) {
      const std::string repeated = c.before + format_passes::repeated(c.body, n) + c.after;
      const std::string unrolled = c.before + format_passes::unrolled(c.body, n) + c.after;
      EXPECT_EQ(read_then_next(c.file, repeated.c_str(), c.items, c.flags, false),
                read_then_next(c.file, unrolled.c_str(), c.items, c.flags, false))
          << repeated << " on '" << c.file << "'";
    }
  }
}

// Counts of 2^31 - 1 at every level of a group end at once, with what the
// passes would leave, as the same format of small counts shows: the mode
// of one pass, the position far past the record end and back, the end of
// the file at the reversion of a format of no data descriptor, or the
// format error at its second end.
TEST(InputWalk, IdleGroupsOfAnyCount) {
  const struct {
    const char* file;
    const char* format;
    const char* small;
    bool compat;
    u32 flags;
    const char* expected;
  } cases[] = {
      {"1 2  \n9\n", "(2147483647(2147483647(BZ)),I5)", "(2(2(BZ)),I5)", false, ret,
       "10200 | 9"},
      {"1 2  \n9\n", "(2147483647(BZ),I5)", "(2(BZ),I5)", false, ret, "10200 | 9"},
      {"12\n9\n", "(2147483647(2147483647(X)),I2)", "(2(2(X)),I2)", false, ret, "0 | 9"},
      {"12345\n9\n", "(2147483647(2147483647(X)),2147483647(2147483647(TL1)),TR1,I1)",
       "(2(2(X)),2(2(TL1)),TR1,I1)", false, ret, "2 | 9"},
      {"12345\n", "(B2147483647BZ)", "(B2BZ)", true, f77, "rc=-1 | rc=-1"},
      {"1\n2\n3\n", "(B2147483647BZ)", "(B2BZ)", true, f77, "rc=1000 | 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_then_next(c.file, c.format, 1, c.flags, c.compat), c.expected) << c.format;
    EXPECT_EQ(read_then_next(c.file, c.small, 1, c.flags, c.compat), c.expected) << c.small;
  }
}

// The radix carries over a reversion too (the compatible parser takes R).
TEST(InputWalk, RadixCarriesOverReversion) {
  auto r = run_with_files({{"fort.12", "11\nff\n"}}, [] {
    printf("%s", read_statement(12, "(I2,16R)", 2, {.compat_format = true}).c_str());
  });
  EXPECT_EQ(r.out, "11 255");
}

// Op codes that no format holds end the statement at the next item.
TEST(InputWalk, CorruptedOps) {
  for (i32 code : {0, 61, 62, 81, 94, -3}) {
    auto r = run_with_files({{"fort.12", "1\n"}}, [code] {
      freading::parsed p = freading::parse("(I1)");
      p.words[p.words[1]] = code;
      fmt_read_stmt s = freading::block(12, p, SF_ERR_RETURN);
      if (__f90_ssfr(&s)) _exit(3);
      i32 v = 5;
      const i32 rc = __f90_sfr_i4(&s, &v);
      printf("%d %d", rc, v);
    });
    EXPECT_EQ(r.out, "1067 5") << code;
  }
  // The report names the unit and the file.
  auto r = run_with_files({{"fort.12", "1\n"}}, [] {
    freading::parsed p = freading::parse("(I1)");
    p.words[p.words[1]] = 0;
    fmt_read_stmt s = freading::block(12, p, 0);
    __f90_ssfr(&s);
    i32 v;
    __f90_sfr_i4(&s, &v);
  });
  EXPECT_EQ(r.err, std::string(freading::banner) + " Error 1067:  corrupted format\n" +
                       freading::location + " Unit:  12\n File:  fort.12\n");
}

}  // namespace
