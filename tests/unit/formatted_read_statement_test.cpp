// Formatted READ on sequential and stream units: the start and end of the
// statement, ADVANCE=, records held between non-advancing statements, the
// modes a statement takes from its unit, and the reports of its failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "formatted_read.h"
#include "input_errors.h"
#include "per_descriptor.h"
#include "unit_statement.h"
#include "unit_table.h"

namespace {

using freading::read_statement;
using freading::run_with_files;
using freading::statement_options;

std::string joined(std::initializer_list<std::string> parts) {
  std::string r;
  for (const auto& p : parts) r += (r.empty() ? "" : " | ") + p;
  return r;
}

TEST(FormattedRead, IntegersOfAFileThenItsEnd) {
  auto r = run_with_files({{"fort.12", "   42 -17\n  7\n"}}, [] {
    printf("%s", joined({read_statement(12, "(I5,I4)", 2), read_statement(12, "(I3)", 1),
                         read_statement(12, "(I3)", 1, {.flags = FR_END_RETURN})})
                     .c_str());
  });
  EXPECT_EQ(r.out, "42 -17 | 7 | rc=-1");
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
}

// The end of file has a bit of its own: without it the end is reported
// even under error return.
TEST(FormattedRead, EndOfFileReport) {
  for (u32 flags : {0u, u32{SF_ERR_RETURN}}) {
    auto r = run_with_files({{"fort.12", "   42 -17\n  7\n"}}, [flags] {
      read_statement(12, "(I5,I4)", 2);
      read_statement(12, "(I3)", 1);
      read_statement(12, "(I3)", 1, {.flags = flags});
      printf("returned");
    });
    EXPECT_EQ(r.err, std::string(freading::banner) + " End-of-file:  -1\n" + freading::location +
                         " Unit:  12\n File:  fort.12\n")
        << flags;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << flags;
    EXPECT_EQ(r.out, "");
  }
}

// One record per case, read by one statement; each outcome as
// read_statement prints it.
struct field_case {
  const char* record;
  const char* format;
  int items;
  statement_options o;
  u32 unit_flags;
  const char* expected;
};

void run_cases(const field_case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const field_case& c = cases[i];
    auto r = run_with_files({{"in", c.record}}, [&] {
      freading::connect(20, "in", c.unit_flags);
      printf("%s", read_statement(20, c.format, c.items, c.o).c_str());
    });
    EXPECT_EQ(r.out, c.expected) << "'" << c.record << "' " << c.format;
    EXPECT_TRUE(r.exited) << c.format << r.err;
  }
}

constexpr statement_options i1{.entry = __f90_sfr_i1, .size = 1};
constexpr statement_options i8{.entry = __f90_sfr_i8, .size = 8};
constexpr statement_options u1{.entry = __f90_sfr_u1, .size = 1, .is_signed = false};
constexpr statement_options u4{.entry = __f90_sfr_u4, .size = 4, .is_signed = false};
constexpr statement_options u8{.entry = __f90_sfr_u8, .size = 8, .is_signed = false};
constexpr statement_options l4{.entry = __f90_sfr_l4, .size = 4};
constexpr statement_options radix{.compat_format = true};
constexpr statement_options non_advancing{.flags = SF_ERR_RETURN | FR_EOR_RETURN | FR_EOR_GIVEN,
                                          .advance = "NO"};

TEST(FormattedRead, IntegerFields) {
  const std::string wide = std::string(200, '7') + "\n";
  const std::string wider = std::string(300, '7') + "\n";
  const field_case cases[] = {
      {" 1 2 3\n", "(I6)", 1, {}, 0, "123"},
      {" 1 2 3\n", "(BZ,I6)", 1, {}, 0, "10203"},
      {"- 5\n", "(I3)", 1, {}, 0, "-5"},
      {"- 5\n", "(BZ,I3)", 1, {}, 0, "-5"},
      {"12,34\n", "(I5,I5)", 2, {}, 0, "12 34"},
      {",5\n", "(I5,I1)", 2, {}, 0, "0 5"},
      {"     \n", "(I5)", 1, {}, 0, "0"},
      {"\n", "(I5)", 1, {}, 0, "0"},
      {"+\n", "(I1)", 1, {}, 0, "0"},
      {"-\n", "(I1)", 1, {}, 0, "0"},
      {"2147483647\n", "(I10)", 1, {}, 0, "2147483647"},
      {"2147483648\n", "(I10)", 1, {}, 0, "rc=1030"},
      {"-2147483648\n", "(I11)", 1, {}, 0, "-2147483648"},
      {"-2147483649\n", "(I11)", 1, {}, 0, "rc=1030"},
      {"99999999999x\n", "(I12)", 1, {}, 0, "rc=1080"},
      {"12A\n", "(I3)", 1, {}, 0, "rc=1080"},
      {"127\n", "(I3)", 1, i1, 0, "127"},
      {"-128\n", "(I4)", 1, i1, 0, "-128"},
      {"128\n", "(I3)", 1, i1, 0, "rc=1030"},
      {"-129\n", "(I4)", 1, i1, 0, "rc=1030"},
      {"-9223372036854775808\n", "(I20)", 1, i8, 0, "-9223372036854775808"},
      {"9223372036854775808\n", "(I19)", 1, i8, 0, "rc=1030"},
      {"255\n", "(I3)", 1, u1, 0, "255"},
      {"256\n", "(I3)", 1, u1, 0, "rc=1033"},
      {"4294967295\n", "(I10)", 1, u4, 0, "4294967295"},
      {"4294967296\n", "(I10)", 1, u4, 0, "rc=1033"},
      {"-1\n", "(I2)", 1, u4, 0, "rc=1101"},
      {"+7\n", "(I2)", 1, u4, 0, "7"},
      {"18446744073709551615\n", "(I20)", 1, u8, 0, "18446744073709551615"},
      {"18446744073709551616\n", "(I20)", 1, u8, 0, "rc=1033"},
      // The radix.
      {" 7fffffff\n", "(16R,I9)", 1, radix, 0, "2147483647"},
      {"7FFFFFFF\n", "(16R,I8)", 1, radix, 0, "2147483647"},
      {" 80000000\n", "(16R,I9)", 1, radix, 0, "rc=1030"},
      {"-80000000\n", "(16R,I9)", 1, radix, 0, "-2147483648"},
      {"FG\n", "(16R,I2)", 1, radix, 0, "rc=1079"},
      {"9\n", "(8R,I1)", 1, radix, 0, "rc=1079"},
      {"A\n", "(8R,I1)", 1, radix, 0, "rc=1080"},
      {"zz\n", "(36R,I2)", 1, radix, 0, "1295"},
      {"101\n", "(2R,I3)", 1, radix, 0, "5"},
      // Past the record end: blanks under PAD='YES' (zeros under BZ), the
      // value stored and then the condition otherwise.
      {"12\n", "(I5)", 1, {}, 0, "12"},
      {"12\n", "(BZ,I5)", 1, {}, 0, "12000"},
      {"12\n", "(I5)", 1, {}, UF_PAD_NO, "rc=1190:12"},
      {"\n", "(I5)", 1, {}, UF_PAD_NO, "rc=1190"},
      {"12\n", "(I5)", 1, non_advancing, 0, "rc=-2:12"},
      {"12\n", "(I5)", 1, non_advancing, UF_PAD_NO, "rc=-2:12"},
      {"12\n", "(I5)", 1, {.flags = SF_ERR_RETURN | FR_END_RETURN | SF_F77_READ}, UF_PAD_NO,
       "rc=-1:12"},
      {"1234567\n", "(TR5,I5)", 1, {}, 0, "67"},
      {"1234567\n", "(TR9,I5)", 1, {}, 0, "0"},
      {"1234567\n", "(TR9,I5)", 1, {}, UF_PAD_NO, "rc=1190"},
      // The decimal mode's separator.
      {"12;34\n", "(DC,I5,I5)", 2, {}, 0, "12 34"},
      {"12;34\n", "(I5,I5)", 2, {}, UF_DECIMAL_COMMA, "12 34"},
      {"1,2\n", "(DC,I3)", 1, {}, 0, "rc=1080"},
      {"12,34\n", "(DC,DP,I5,I5)", 2, {}, UF_DECIMAL_COMMA, "12 34"},
      // The blank mode of the unit, which BLANK='NULL' keeps against the
      // statement's request.
      {" 1 2 3\n", "(I6)", 1, {}, UF_BLANK_ZERO, "10203"},
      {" 1 2 3\n", "(BN,I6)", 1, {}, UF_BLANK_ZERO, "123"},
      {" 1 2 3\n", "(I6)", 1, {.flags = SF_ERR_RETURN | FR_BLANK_ZERO_ASKED}, 0, "10203"},
      {" 1 2 3\n", "(I6)", 1, {.flags = SF_ERR_RETURN | FR_BLANK_ZERO_ASKED}, UF_BLANK_NULL,
       "123"},
      // Default widths, G as I, and I on LOGICAL items.
      {"          427\n", "(2I)", 2, {}, 0, "42 7"},
      {"                      5\n", "(I)", 1, i8, 0, "5"},
      {"   42\n", "(G5)", 1, {}, 0, "42"},
      {"          42\n", "(G)", 1, {}, 0, "42"},
      {"   -1\n", "(I5)", 1, l4, 0, "-1"},
      // Q: what is left of the record.
      {"1234567\n", "(Q)", 1, {}, 0, "7"},
      {"1234567\n", "(TR9,Q)", 1, {}, 0, "0"},
      {wide.c_str(), "(Q)", 1, i1, 0, "rc=1030"},
      {wide.c_str(), "(Q)", 1, u1, 0, "200"},
      {wider.c_str(), "(Q)", 1, u1, 0, "rc=1033"},
      // Descriptors of other types.
      {"12\n", "(L2)", 1, {}, 0, "rc=1215"},
      {"12\n", "(F2.0)", 1, l4, 0, "rc=1215"},
      {"12\n", "(G2)", 1, l4, 0, "rc=1082"},  // G on a LOGICAL item is L
      {"12\n", "(VF5.1)", 1, {}, 0, "rc=1215"},
  };
  run_cases(cases, std::size(cases));
}

// What the SIZE= count takes: the characters of every field inside the
// record and before a separator, not the blanks past the end.
TEST(FormattedRead, SizeCount) {
  struct {
    const char* record;
    const char* format;
    int items;
    u32 unit_flags;
    const char* expected;
  } cases[] = {
      {"12\n", "(I5)", 1, 0, "rc=-2:12 size 2"},
      {"12\n", "(I5)", 1, UF_PAD_NO, "rc=-2:12 size 2"},
      {"12,34\n", "(I5,I5)", 2, 0, "12 rc=-2:34 size 4"},
      {"1234567\n", "(I2,TL1,I2)", 2, 0, "12 23 size 4"},
      {"1234567\n", "(TR9,I2)", 1, 0, "rc=-2:0 size 0"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.record}}, [&] {
      freading::connect(20, "in", c.unit_flags);
      fmt_read_stmt s;
      statement_options o = non_advancing;
      o.flags |= FR_SIZE_GIVEN;
      o.out = &s;
      std::string t = read_statement(20, c.format, c.items, o);
      printf("%s size %lld", t.c_str(), static_cast<long long>(s.size_count));
    });
    EXPECT_EQ(r.out, c.expected) << c.record << c.format;
  }
}

// A non-advancing READ leaves the rest of its record to the next READ,
// whose tabs count from there; '/' and reversion go on to the next record
// and never read the held one again.
TEST(FormattedRead, RecordsHeldBetweenStatements) {
  struct {
    const char* second;
    int items;
    const char* expected;
  } cases[] = {
      {"(I2,/,I2)", 2, "12 | 34 78"},
      {"(I2)", 2, "12 | 34 78"},
      {"(T1,I2)", 1, "12 | 34"},
      {"(TL5,I2)", 1, "12 | 34"},
      {"(I4)", 1, "12 | 3456"},
      {"(I4,I1)", 2, "12 | 3456 0"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"fort.12", "123456\n789\n"}}, [&] {
      printf("%s", joined({read_statement(12, "(I2)", 1, {.advance = "NO"}),
                           read_statement(12, c.second, c.items)})
                       .c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.second;
  }
}

// A WRITE between two READs takes the unit from the held record: the file
// is cut where the READ stopped, even when the WRITE then fails, and the
// next READ resumes nothing stale.
TEST(FormattedRead, WriteBetweenReads) {
  freading::directory d(std::map<std::string, std::string>{{"fort.12", "123456\n789\n"}});
  testsupport::ChildOptions opt;
  opt.cwd = d.path;
  auto r = testsupport::run_in_child(
      [] {
        __f90_initio_a(nullptr);
        std::string out = read_statement(12, "(I2)", 1, {.advance = "NO"});
        alignas(4) i32 bad_format[8] = {0x12345678, 4, 2, 1, FOP_END, 4, 0, 0};
        fmt_stmt w = {12, SF_ERR_RETURN, &freading::read_at, {0, bad_format, bad_format + 6},
                      nullptr, {}};
        out += " | " + std::to_string(__f90_ssfw(&w));
        out += " | " + read_statement(12, "(I2)", 1, {.flags = SF_ERR_RETURN | FR_END_RETURN});
        printf("%s", out.c_str());
      },
      opt);
  EXPECT_EQ(r.out, "12 | 1067 | rc=-1");
  EXPECT_EQ(d.read("fort.12"), "12");
}

// Non-advancing READs take a record in parts; the one that finds nothing
// left meets the end of the record, or the end of the file when the
// record was the last line without a newline.
TEST(FormattedRead, NonAdvancingToTheEnd) {
  for (const char* file : {"123456\n", "123456"}) {
    auto r = run_with_files({{"fort.12", file}}, [] {
      std::string out;
      for (int i = 0; i < 3; ++i)
        out += (i ? " | " : "") + read_statement(12, "(I3)", 1,
                                                 {.flags = non_advancing.flags | FR_END_RETURN,
                                                  .advance = "NO"});
      out += " | " + read_statement(12, "(I3)", 1, {.flags = SF_ERR_RETURN | FR_END_RETURN});
      printf("%s", out.c_str());
    });
    EXPECT_EQ(r.out, file[6] ? "123 | 456 | rc=-2:0 | rc=-1" : "123 | 456 | rc=-1 | rc=-1")
        << file;
  }
}

// One READ of CHARACTER items of these lengths: each as [text], then
// "rc=N" for the call that ended the statement; " size N" under SIZE=.
std::string read_characters(i64 unit, const std::string& fmt, std::initializer_list<i64> lengths,
                            u32 flags, const char* advance = nullptr) {
  freading::parsed p = freading::parse(fmt);
  fmt_read_stmt s = freading::block(unit, p, flags);
  std::string r;
  i32 rc = __f90_ssfr(&s);
  if (!rc && advance) rc = __f90_sfr_advance(&s, advance, static_cast<i64>(strlen(advance)));
  for (auto it = lengths.begin(); !rc && it != lengths.end(); ++it) {
    std::string t(static_cast<size_t>(*it), '~');
    rc = __f90_sfr_ch(&s, t.data(), *it);
    r += "[" + t + "]";
  }
  if (!rc) rc = __f90_esfr(&s);
  free(p.words);
  r += " rc=" + std::to_string(rc);
  if (flags & FR_SIZE_GIVEN) r += " size " + std::to_string(s.size_count);
  return r;
}

// A field of no characters after a tab past the record end leaves the
// record at its end, wherever the tab went and whatever the buffer holds:
// the next READ meets the end of the record, and the one after it reads the
// next line.
TEST(FormattedRead, EmptyFieldPastTheRecordEnd) {
  std::string file = "abcdefghij\nSECOND\nTHIRD\n";
  for (int i = 0; i < 2000; ++i) file += "more records\n";
  struct {
    const char* format;
    std::initializer_list<i64> items;
    const char* first;
  } cases[] = {
      {"(T5000,A)", {0}, "[] rc=0 size 0"},
      {"(T15,A0)", {0}, "[] rc=0 size 0"},
      {"(TR20,A0)", {0}, "[] rc=0 size 0"},
      {"(X,T40,A)", {0}, "[] rc=0 size 0"},
      {"(T30,A)", {0}, "[] rc=0 size 0"},  // past the bytes a buffer of 24 holds
      {"(T12,A0)", {4}, "[    ] rc=0 size 0"},
      {"(A3,T5000,A0)", {3, 2}, "[abc][  ] rc=0 size 3"},
  };
  constexpr u32 eor = SF_ERR_RETURN | FR_EOR_RETURN | FR_EOR_GIVEN;
  for (const auto& c : cases) {
    for (u64 block : {u64{4096}, u64{24}}) {
      auto r = run_with_files({{"in", file}}, [&] {
        freading::connect(31, "in", 0, block);
        std::string out = read_characters(31, c.format, c.items, eor | FR_SIZE_GIVEN, "NO");
        out += " | " + read_characters(31, "(A6)", {6}, eor, "NO");
        out += " | " + read_characters(31, "(A6)", {6}, SF_ERR_RETURN);
        out += " | " + read_characters(31, "(A6)", {6}, SF_ERR_RETURN);
        printf("%s", out.c_str());
      });
      EXPECT_EQ(r.out, std::string(c.first) + " | [      ] rc=-2 | [SECOND] rc=0 | [THIRD ] rc=0")
          << c.format << " buffer " << block << r.err;
      EXPECT_TRUE(r.exited && r.exit_code == 0) << c.format << " buffer " << block << r.err;
      // Advancing, the next READ takes the record's empty rest.
      auto next = run_with_files({{"in", file}}, [&] {
        freading::connect(31, "in", 0, block);
        read_characters(31, c.format, c.items, SF_ERR_RETURN, "NO");
        std::string out = read_characters(31, "(A6)", {6}, SF_ERR_RETURN);
        out += " | " + read_characters(31, "(A6)", {6}, SF_ERR_RETURN);
        printf("%s", out.c_str());
      });
      EXPECT_EQ(next.out, "[      ] rc=0 | [SECOND] rc=0") << c.format << " buffer " << block << next.err;
    }
  }
  // The same READ through the per-descriptor entries.
  for (u64 block : {u64{4096}, u64{24}}) {
    auto r = run_with_files({{"in", file}}, [&] {
      freading::connect(31, "in", 0, block);
      fmt_read_stmt s = freading::block(31, {}, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR);
      char item = '~';
      if (__f90_ssfr(&s) || __f90_sfr_advance(&s, "NO", 2) ||
          __f95_Tn(IO_SEQUENTIAL_READ, &s, 5000) ||
          __f95_Aw(IO_SEQUENTIAL_READ, &s, 0, item_type::character, &item, 0) ||
          __f95_Endfmt(IO_SEQUENTIAL_READ, &s, 0) || __f90_esfr(&s))
        _exit(80);
      std::string out = read_characters(31, "(A6)", {6}, SF_ERR_RETURN);
      out += " | " + read_characters(31, "(A6)", {6}, SF_ERR_RETURN);
      printf("%s", out.c_str());
    });
    EXPECT_EQ(r.out, "[      ] rc=0 | [SECOND] rc=0") << "buffer " << block << r.err;
  }
}

// In a FORTRAN 77 compatible READ a PAD='NO' record too short is an end of
// file, returned under END= only: with error return alone it is reported.
TEST(FormattedRead, ShortRecordInFortran77IsEndOfFile) {
  for (u32 flags : {u32{SF_ERR_RETURN | SF_F77_READ}, u32{FR_END_RETURN | SF_F77_READ}}) {
    auto r = run_with_files({{"in", "12\n"}}, [flags] {
      freading::connect(20, "in", UF_PAD_NO);
      printf("%s", read_statement(20, "(I5)", 1, {.flags = flags}).c_str());
    });
    if (flags & FR_END_RETURN) {
      EXPECT_EQ(r.out, "rc=-1:12");
    } else {
      EXPECT_EQ(r.err, std::string(freading::banner) + " End-of-file:  -1\n" + freading::location +
                           " Unit:  20\n File:  in\n");
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    }
  }
  auto r = run_with_files({{"in", "12\n"}}, [] {
    freading::connect(20, "in", UF_PAD_NO);
    read_statement(20, "(I5)", 1, {.flags = 0});
  });
  EXPECT_EQ(r.err, std::string(freading::banner) +
                       " Error 1190:  input statement requires more data, than the record "
                       "contains\n" +
                       freading::location + " Unit:  20\n File:  in\n");
}

// The end-of-record condition leaves the record: the next READ, advancing
// or not, starts with the next one; without EOR= it is reported.
TEST(FormattedRead, EndOfRecordLeavesTheRecord) {
  auto r = run_with_files({{"fort.12", "12\n34\n"}}, [] {
    printf("%s", joined({read_statement(12, "(I5)", 1, non_advancing),
                         read_statement(12, "(I2)", 1, {.advance = "NO"})})
                     .c_str());
  });
  EXPECT_EQ(r.out, "rc=-2:12 | 34");
  auto report = run_with_files({{"fort.12", "12\n"}}, [] {
    read_statement(12, "(I5)", 1, {.flags = SF_ERR_RETURN, .advance = "NO"});
  });
  EXPECT_EQ(report.err, std::string(freading::banner) + " End-of-record:  -2\n" + freading::location +
                            " Unit:  12\n File:  fort.12\n");
  EXPECT_TRUE(report.signaled && report.signal == SIGABRT);
}

TEST(FormattedRead, AdvanceValues) {
  struct {
    const char* value;  // null: no value (an unassociated variable)
    u32 flags;
    i32 expected;
    bool non_advancing;
  } cases[] = {
      {"NO", 0, 0, true},      {"no  ", 0, 0, true},   {"nO", 0, 0, true},
      {"yEs", 0, 0, false},    {"YES   ", 0, 0, false}, {" NO", 0, 1062, false},
      {"N", 0, 1062, false},   {"NOPE", 0, 1062, false}, {"", 0, 1062, false},
      {"YES", FR_EOR_GIVEN, 1063, false}, {"YES", FR_SIZE_GIVEN, 1064, false},
      {"YES", FR_EOR_GIVEN | FR_SIZE_GIVEN, 1063, false}, {"NO", FR_EOR_GIVEN | FR_SIZE_GIVEN, 0, true},
      {nullptr, 0, 1061, false},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"fort.12", "1\n"}}, [&] {
      freading::parsed p = freading::parse("(I1)");
      fmt_read_stmt s = freading::block(12, p, SF_ERR_RETURN | c.flags);
      if (__f90_ssfr(&s)) _exit(3);
      const i32 rc = __f90_sfr_advance(&s, c.value, c.value ? static_cast<i64>(strlen(c.value)) : 0);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 12, nullptr);
      // A failed value gave the unit up: this lookup holds it once.
      printf("%d %d %u", rc, !!(s.flags & FR_NON_ADVANCING), u->hold_count);
    });
    EXPECT_EQ(r.out, std::to_string(c.expected) + " " + std::to_string(c.non_advancing) +
                         (c.expected ? " 1" : " 2"))
        << (c.value ? c.value : "null");
  }
  // Reported with the banner, the message and the location only.
  auto r = run_with_files({{"fort.12", "1\n"}}, [] {
    read_statement(12, "(I1)", 1, {.flags = 0, .advance = "maybe"});
  });
  EXPECT_EQ(r.err, std::string(freading::banner) +
                       " Error 1062:  ADVANCE specifier is not 'YES' or 'NO'\n" + freading::location);
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// The start's refusals, in their order, and the format it checks.
TEST(FormattedRead, StartRefuses) {
  struct {
    const char* name;
    u32 clear, set;  // unit_flags changed from a formatted sequential connection
    u32 stmt_flags;
    i32 expected;
  } cases[] = {
      {"reading not allowed", UF_READ | UF_SEQUENTIAL, 0, 0, 1029},
      {"direct access", UF_SEQUENTIAL, 0, 0, 1005},
      {"unformatted", UF_FORMATTED, 0, 0, 1002},
      {"asynchronous on a synchronous unit", 0, 0, SF_ASYNC, 1214},
      {"asynchronous allowed", 0, UF_ASYNCHRONOUS, SF_ASYNC, 0},
      {"stream access", UF_SEQUENTIAL, UF_STREAM, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", "1\n"}}, [&] {
      unit_block* u = freading::connect(20, "in");
      u->unit_flags = (u->unit_flags & ~c.clear) | c.set;
      printf("%s", read_statement(20, "(I1)", 1, {.flags = SF_ERR_RETURN | c.stmt_flags}).c_str());
    });
    EXPECT_EQ(r.out, c.expected ? "rc=" + std::to_string(c.expected) : "1") << c.name;
  }
}

TEST(FormattedRead, BadFormatsAreRefusedAndOwnedOnesFreed) {
  auto r = run_with_files({{"fort.12", "1\n"}}, [] {
    alignas(4) i32 words[8] = {0x12345678, 4, 2, 1, FOP_END, 4, 0, 0};
    for (int k = 0; k < 3; ++k) {
      fmt_read_stmt s{};
      s.unit = 12;
      s.flags = SF_ERR_RETURN;
      s.loc = &freading::read_at;
      s.fmt.format = k == 0 ? nullptr : k == 1 ? words : reinterpret_cast<i32*>(
                                                              reinterpret_cast<char*>(words) + 1);
      printf("%d ", __f90_ssfr(&s));
    }
    // An owned format is freed on the failure, and its pointer cleared.
    freading::parsed p = freading::parse("(I1)");
    p.words[0] = 0;
    fmt_read_stmt s = freading::block(12, p, SF_ERR_RETURN | FMT_OWNED_FORMAT);
    const i32 rc = __f90_ssfr(&s);
    printf("%d %d", rc, s.fmt.format == nullptr);
  });
  EXPECT_EQ(r.out, "1067 1067 1067 1067 1");
}

TEST(FormattedRead, OwnedFormatFreedOnAnItemError) {
  auto r = run_with_files({{"fort.12", "x\n"}}, [] {
    fmt_read_stmt s;
    std::string t = read_statement(12, "(I1)", 1, {.out = &s, .owned = true});
    printf("%s %d", t.c_str(), s.fmt.format == nullptr);
  });
  EXPECT_EQ(r.out, "rc=1080 1");
}

// Every error of the statement comes back under 0x1 alone, 1082 of logical
// fields among them; -1 and -2 only under their own bits.
TEST(FormattedRead, ExitsFollowTheirBits) {
  struct {
    i32 err;
    u32 flags;
    bool returned;
  } cases[] = {
      {1082, SF_ERR_RETURN, true},  {1082, FR_END_RETURN | FR_EOR_RETURN, false},
      {1190, SF_ERR_RETURN, true},  {-1, SF_ERR_RETURN, false},
      {-1, FR_END_RETURN, true},    {-2, SF_ERR_RETURN | FR_END_RETURN, false},
      {-2, FR_EOR_RETURN, true},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"fort.12", "1\n"}}, [&] {
      freading::parsed p = freading::parse("(I1)");
      fmt_read_stmt s = freading::block(12, p, SF_ERR_RETURN);
      if (__f90_ssfr(&s)) _exit(3);
      s.flags = c.flags;
      printf("%d", varn::input::fail(&s, c.err));
    });
    if (c.returned) {
      EXPECT_EQ(r.out, std::to_string(c.err)) << c.err << " " << c.flags;
    } else {
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.err << " " << c.flags;
    }
  }
  auto r = run_with_files({{"fort.12", "1\n"}}, [] {
    freading::parsed p = freading::parse("(I1)");
    fmt_read_stmt s = freading::block(12, p, 0);
    __f90_ssfr(&s);
    varn::input::fail(&s, 1082);
  });
  EXPECT_EQ(r.err, std::string(freading::banner) +
                       " Error 1082:  unexpected character in logical field\n" +
                       freading::location + " Unit:  12\n File:  fort.12\n");
}

// The unit counts the items of the statement, but not unsigned ones.
TEST(FormattedRead, ItemCount) {
  auto r = run_with_files({{"fort.12", "  1  2  3\n"}}, [] {
    freading::parsed p = freading::parse("(3I3)");
    fmt_read_stmt s = freading::block(12, p, SF_ERR_RETURN);
    if (__f90_ssfr(&s)) _exit(3);
    i64 v[3];
    __f90_sfr_u8(&s, &v[0]);
    __f90_sfr_i8(&s, &v[1]);
    __f90_sfr_l8(&s, &v[2]);
    printf("%lld %lld %lld %lld", static_cast<long long>(s.unit_ptr->item_count),
           static_cast<long long>(v[0]), static_cast<long long>(v[1]),
           static_cast<long long>(v[2]));
    __f90_esfr(&s);
  });
  EXPECT_EQ(r.out, "2 1 2 3");
}

// An implicit open by READ opens fort.N for input and sets the record
// length INQUIRE reports; with ASYNCHRONOUS='YES' it is refused before any
// file is opened.
TEST(FormattedRead, ImplicitOpen) {
  auto r = run_with_files({{"fort.31", "5\n"}}, [] {
    std::string t = read_statement(31, "(I1)", 1);
    unit_block* u;
    __f90_get_numbered_unit_a(&u, 31, nullptr);
    printf("%s %lld %lld %#x | %s %d", t.c_str(), static_cast<long long>(u->recl),
           static_cast<long long>(u->inquire_recl), u->unit_flags & (UF_SEQUENTIAL | UF_FORMATTED),
           read_statement(32, "(I1)", 1, {.flags = SF_ERR_RETURN | SF_ASYNC}).c_str(),
           access("fort.32", F_OK) == 0);
  });
  EXPECT_EQ(r.out, "5 2147483646 2147483646 0x3000 | rc=1213 0");
}

// UNIT=*: the default input unit, or unit 5 by number in a FORTRAN 77
// compatible READ (connected implicitly when it has been closed).
TEST(FormattedRead, DefaultUnit) {
  testsupport::ChildOptions opt;
  opt.stdin_data = "7\n";
  auto r = run_with_files({{"fort.5", "9\n"}},
                          [] {
                            fmt_read_stmt s;
                            std::string first = read_statement(
                                99, "(I1)", 1, {.flags = SF_ERR_RETURN | SF_UNIT_STAR, .out = &s});
                            printf("%s %lld | ", first.c_str(), static_cast<long long>(s.unit));
                            unit_block* u = __f90_get_default_input_unit();
                            varn::forget_connection(u);
                            __f90_release_unit(u);
                            printf("%s | ",
                                   read_statement(99, "(I1)", 1,
                                                  {.flags = SF_ERR_RETURN | SF_UNIT_STAR})
                                       .c_str());
                            std::string f77 = read_statement(
                                99, "(I1)", 1,
                                {.flags = SF_ERR_RETURN | SF_UNIT_STAR | SF_F77_READ, .out = &s});
                            printf("%s %lld", f77.c_str(), static_cast<long long>(s.unit));
                          },
                          opt);
  EXPECT_EQ(r.out, "7 -1 | rc=1051 | 9 5");
  auto report = run_with_files({}, [] {
    unit_block* u = __f90_get_default_input_unit();
    varn::forget_connection(u);
    __f90_release_unit(u);
    read_statement(99, "(I1)", 1, {.flags = SF_UNIT_STAR});
  });
  EXPECT_EQ(report.err, std::string(freading::banner) + " Error 1051:  default input unit closed\n" +
                            freading::location + " Unit:  *\n");
}

// Standard input is read byte by byte up to each newline; its errors name
// it.
TEST(FormattedRead, StandardInput) {
  testsupport::ChildOptions opt;
  opt.stdin_data = "12\n34";
  auto r = run_with_files({},
                          [] {
                            printf("%s", joined({read_statement(5, "(I2)", 1),
                                                 read_statement(5, "(I2)", 1),
                                                 read_statement(5, "(I2)", 1,
                                                                {.flags = FR_END_RETURN})})
                                             .c_str());
                          },
                          opt);
  EXPECT_EQ(r.out, "12 | 34 | rc=-1");
  opt.stdin_data = "x\n";
  auto report = run_with_files({}, [] { read_statement(5, "(I1)", 1, {.flags = 0}); }, opt);
  EXPECT_EQ(report.err, std::string(freading::banner) +
                            " Error 1080:  unexpected character in integer field\n" +
                            freading::location + " Unit:  5\n File:  standard input\n");
}

// Once standard input has ended, later READs meet the end of file at once,
// without waiting for the terminal.
TEST(FormattedRead, EndOfStandardInputStays) {
  testsupport::ChildOptions opt;
  opt.stdin_pty = true;
  auto c = testsupport::Child::start(
      [] {
        __f90_initio_a(nullptr);
        for (int i = 0; i < 3; ++i) {
          printf("%s\n", read_statement(5, "(I2)", 1, {.flags = FR_END_RETURN}).c_str());
          fflush(stdout);
        }
      },
      opt);
  c.write_stdin("12\n");
  ASSERT_TRUE(c.wait_for_out("12\n"));
  c.close_stdin();
  auto r = c.finish();
  EXPECT_EQ(r.out, "12\nrc=-1\nrc=-1\n");
  EXPECT_FALSE(r.timed_out);
}

// A READ after a WRITE on the unit finds the output in the file first.
TEST(FormattedRead, PendingOutputIsWrittenFirst) {
  auto r = run_with_files({{"data", ""}}, [] {
    freading::connect(20, "data");
    list_write_stmt w = {SF_ERR_RETURN, &freading::read_at, 20, nullptr};
    if (__f90_sslw(&w) || __f90_slw_i4(&w, 42) || __f90_eslw(&w)) _exit(3);
    struct stat before;
    stat("data", &before);
    std::string t = read_statement(20, "(I3)", 1, {.flags = SF_ERR_RETURN | FR_END_RETURN});
    struct stat after;
    stat("data", &after);
    printf("%lld %lld %s", static_cast<long long>(before.st_size),
           static_cast<long long>(after.st_size), t.c_str());
  });
  EXPECT_EQ(r.out, "0 4 rc=-1");
}

// Control edit descriptors after the last item.
TEST(FormattedRead, TrailingDescriptors) {
  struct {
    const char* format;
    u32 flags;
    const char* expected;  // this statement, then an advancing (I3) after it
  } cases[] = {
      {"(I3,2X,'abc')", SF_ERR_RETURN, "123 end=1074 | 456"},
      {"(I3,2X,'abc')", SF_ERR_RETURN | SF_F77_READ, "123 | 456"},
      {"(I3,4HABCD)", SF_ERR_RETURN, "123 end=1075 | 456"},
      {"(I3,/)", SF_ERR_RETURN, "123 | 789"},
      {"(I3,RN,BZ,SP,DC,2P)", SF_ERR_RETURN, "123 | 456"},
      {"(I3,:,'abc')", SF_ERR_RETURN, "123 | 456"},
      {"(I3,3/)", SF_ERR_RETURN | FR_END_RETURN, "123 end=-1 | rc=-1"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"fort.12", "123\n456\n789\n"}}, [&] {
      printf("%s", joined({read_statement(12, c.format, 1, {.flags = c.flags}),
                           read_statement(12, "(I3)", 1, {.flags = SF_ERR_RETURN | FR_END_RETURN})})
                       .c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.format;
  }
}

// POS= on a stream unit: where the first record begins, and the refusals.
TEST(FormattedRead, StreamPositions) {
  struct {
    i64 unit;
    i64 pos;
    u32 stmt_flags;
    const char* expected;
  } cases[] = {
      {20, 1, 0, "12"}, {20, 4, 0, "34"}, {20, 2, 0, "2"}, {20, 7, FR_END_RETURN, "rc=-1"},
      {20, 0, 0, "rc=1171"}, {20, 8, 0, "rc=1171"}, {21, 1, 0, "rc=1168"},
      {22, 1, 0, "rc=1169"}, {20, 1, SF_UNIT_STAR, "rc=1153"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", "12\n34\n"}, {"seq", "1\n"}}, [&] {
      unit_block* u = freading::connect(20, "in");
      u->unit_flags = (u->unit_flags & ~UF_SEQUENTIAL) | UF_STREAM;
      freading::connect(21, "seq");
      // A record held from before is dropped by the positioning.
      read_statement(20, "(I1)", 1, {.advance = "NO"});
      printf("%s %d",
             read_statement(c.unit, "(I2)", 1,
                            {.flags = SF_ERR_RETURN | c.stmt_flags, .with_pos = true, .pos = c.pos})
                 .c_str(),
             access("fort.22", F_OK) == 0);
    });
    EXPECT_EQ(r.out, std::string(c.expected) + " 0") << c.unit << " " << c.pos;
  }
}

// ENDFILE after a READ that left its record in the buffer (a non-advancing
// one, or one that failed in a field), then a non-advancing WRITE: the next
// READ meets the end of the file, not the stale record, on sequential and
// stream units alike.
TEST(FormattedRead, EndfileLeavesNoRecordHeld) {
  enum class first { none, non_advancing, bad_integer, bad_real, bad_list_value };
  struct {
    first before;
    const char* expected;  // the first READ's result, then ENDFILE, WRITE, READ
    const char* file;
  } cases[] = {
      {first::none, "0 0 rc=-1", "  T\n  F"},
      {first::non_advancing, "abc 0 0 rc=-1", "abc  T\n  F"},
      {first::bad_integer, "rc=1080 0 0 rc=-1", "abcdefghijk\n  T\n  F"},
      {first::bad_real, "rc=1081 0 0 rc=-1", "abcdefghijk\n  T\n  F"},
      {first::bad_list_value, "rc=1083 0 0 rc=-1", "abcdefghijk\n  T\n  F"},
  };
  for (bool stream : {false, true}) {
    for (const auto& c : cases) {
      freading::directory d(std::map<std::string, std::string>{{"f", "abcdefghijk\n"}});
      testsupport::ChildOptions opt;
      opt.cwd = d.path;
      auto r = testsupport::run_in_child(
          [&] {
            __f90_initio_a(nullptr);
            unit_block* u = freading::connect(33, "f");
            if (stream) u->unit_flags = (u->unit_flags & ~UF_SEQUENTIAL) | UF_STREAM;
            std::string out;
            auto note = [&](const std::string& t) { out += (out.empty() ? "" : " ") + t; };
            switch (c.before) {
              case first::none: break;
              case first::non_advancing: {
                freading::parsed p = freading::parse("(A3)");
                fmt_read_stmt s = freading::block(33, p, SF_ERR_RETURN);
                char text[3];
                i32 rc = __f90_ssfr(&s);
                if (!rc) rc = __f90_sfr_advance(&s, "NO", 2);
                if (!rc) rc = __f90_sfr_ch(&s, text, 3);
                if (!rc) rc = __f90_esfr(&s);
                note(rc ? "rc=" + std::to_string(rc) : std::string(text, 3));
                free(p.words);
                break;
              }
              case first::bad_integer: note(read_statement(33, "(I3)", 1)); break;
              case first::bad_real:
                note(read_statement(33, "(F3.0)", 1, {.entry = __f90_sfr_r4}));
                break;
              case first::bad_list_value: {
                list_read_stmt s{33, SF_ERR_RETURN, &freading::read_at, nullptr, {}};
                i32 item = 0;
                i32 rc = __f90_sslr(&s);
                if (!rc) rc = __f90_slr_i4(&s, &item);
                if (!rc) rc = __f90_eslr(&s);
                note("rc=" + std::to_string(rc));
                break;
              }
            }
            posn_stmt e = {33, SF_ERR_RETURN, &freading::read_at};
            note(std::to_string(__f90_endfile(&e)));
            freading::parsed p = freading::parse("(L3)");
            fmt_stmt w = {33, SF_ERR_RETURN, &freading::read_at, {0, p.words, p.counters},
                          nullptr, {}};
            i32 rc = __f90_ssfw(&w);
            if (!rc) rc = __f90_sfw_advance(&w, "NO", 2);
            if (!rc) rc = __f90_sfw_l4(&w, 1);
            if (!rc) rc = __f90_sfw_l4(&w, 0);
            if (!rc) rc = __f90_esfw(&w);
            note(std::to_string(rc));
            free(p.words);
            note(read_statement(33, "(L2)", 1,
                                {.flags = SF_ERR_RETURN | FR_END_RETURN, .entry = __f90_sfr_l4}));
            __f90_cleanup();
            printf("%s", out.c_str());
          },
          opt);
      EXPECT_EQ(r.out, c.expected) << stream << " " << static_cast<int>(c.before) << r.err;
      EXPECT_EQ(d.read("f"), c.file) << stream << " " << static_cast<int>(c.before);
      EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
    }
  }
}

}  // namespace
