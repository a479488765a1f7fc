// List-directed READ of REAL, COMPLEX, CHARACTER and LOGICAL items and the
// FORTRAN 77 compatible readings of integer items, on units and internal
// files: values over records, the special values and their bits, the
// overflow check, the reports with their input caret, and the values that
// gfortran's run-time library reads alike.
#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "heap_seam.h"
#include "list_read_fixture.h"
#include "scoped_state.h"
#include "unit_statement.h"

namespace {

using freading::run_with_files;
using lreading::bits;
using lreading::read_list;

const std::string banner = freading::banner;
const std::string location = lreading::location;

struct list_case {
  const char* input;
  const char* items;
  u32 flags;
  std::string expected;
};

// Each case on a unit: the input is the file.
void run_on_unit(const list_case* begin, const list_case* end, u32 unit_flags = 0) {
  for (const list_case* c = begin; c != end; ++c) {
    auto r = run_with_files({{"in", c->input}}, [&] {
      freading::connect(20, "in", unit_flags);
      printf("%s", read_list(20, c->items, c->flags | SF_ERR_RETURN).c_str());
    });
    EXPECT_EQ(r.out, c->expected) << "'" << c->input << "' into " << c->items << "\n" << r.err;
  }
}
template <size_t N>
void run_on_unit(const list_case (&cases)[N], u32 unit_flags = 0) {
  run_on_unit(cases, cases + N, unit_flags);
}

const std::string f15 = bits(1.5f), f2 = bits(2.0f), fm9 = bits(-9.0f);
const std::string d1 = bits(1.0), d20 = bits(20.0), dm9 = bits(-9.0);
const std::string d_inf = "0x7ff0000000000000";

const std::string ten_to_600 = '1' + std::string(600, '0') + '\n';

TEST(ListReadValues, RealValues) {
  const std::string d5 = bits(5.0), d05 = bits(0.5), d1e5 = bits(1e5), d1em5 = bits(1e-5);
  const list_case cases[] = {
      {"3*1.5, ,2/ 7\n", "r4 r4 r4 r4 r4 r4", 0,
       f15 + " " + f15 + " " + f15 + " " + fm9 + " " + f2 + " " + fm9},
      // Special values are stored without a conversion.
      {"-0 inf -NaN 1E400\n", "r8 r8 r8 r8", 0,
       "0x8000000000000000 " + d_inf + " 0xffffffffe0000000 " + d_inf},
      {"-0 inf -NaN 1E400\n", "r8 r8 r8 r8", LR_REAL_OVERFLOW,
       "0x8000000000000000 " + d_inf + " 0xffffffffe0000000 rc=1031:" + d_inf},
      {"nan -Infinity 0. .0E7 -000.000\n", "r4 r4 r4 r4 r4", 0,
       "0x7fffffff 0xff800000 0x00000000 0x00000000 0x80000000"},
      {"-inf NaN -0\n", "r16 r16 r16", 0,
       "0xffff000000000000:0000000000000000 0x7ffffffffe000000:0000000000000000 "
       "0x8000000000000000:0000000000000000"},
      {"5 .5 5. 1+5 1-5\n", "r8 r8 r8 r8 r8", 0,
       d5 + " " + d05 + " " + d5 + " " + d1e5 + " " + d1em5},
      {"2D1 2q1 2e+1 2E-0\n", "r8 r8 r8 r8", 0, d20 + " " + d20 + " " + d20 + " " + bits(2.0)},
      // INF directly before the separator, and the next value after it.
      {"INF,2.0\n", "r8 r8", 0, d_inf + " " + bits(2.0)},
      {"2*INF 3\n", "r8 r8 r8", 0, d_inf + " " + d_inf + " " + bits(3.0)},
      // The mend: the exponent saturates instead of wrapping.
      {"1E4294967296 1E-4294967296 1E2147483648\n", "r8 r8 r8", 0,
       d_inf + " 0x0000000000000000 " + d_inf},
      {"1E4294967296\n", "r8", LR_REAL_OVERFLOW, "rc=1031:" + d_inf},
      {"1E-99999999999999999999 -1E99999999999999999999\n", "r4 r4", 0, "0x00000000 0xff800000"},
      // 1 and 600 zeros: 511 digits kept, the exponent raised for the rest.
      {ten_to_600.c_str(), "r16", 0, ""},
      // Bad characters, and errors just past the value.
      {"1.5x\n", "r4", 0, "rc=1084"},
      {"INFIN\n", "r4", 0, "rc=1084"},
      {"INFX\n", "r4", 0, "rc=1084"},
      {"+\n", "r4", 0, "rc=1084"},
      {".\n", "r4", 0, "rc=1084"},
      {".E5\n", "r4", 0, "rc=1084"},
      {"1.5E\n", "r4", 0, "rc=1084"},
      {"1.5E+\n", "r4", 0, "rc=1084"},
      {"1.0E\n", "r8", 0, "rc=1084"},
  };
  // 10^600 in REAL(16): compared with the conversion of the same digits.
  std::vector<list_case> table(std::begin(cases), std::end(cases));
  for (list_case& c : table)
    if (c.expected.empty()) c.expected = "0x47c81d672e2852fd:f64f795fb752dd79";
  run_on_unit(table.data(), table.data() + table.size());
}

TEST(ListReadValues, RoundingDirectionsAndDroppedDigits) {
  const std::string more = "16777217." + std::string(510, '0') + "1";
  const struct {
    int direction;
    std::string text;
    std::string expected;
  } cases[] = {
      {FE_TONEAREST, "0.1", "0x3dcccccd"},  {FE_DOWNWARD, "0.1", "0x3dcccccc"},
      {FE_UPWARD, "0.1", "0x3dcccccd"},     {FE_TOWARDZERO, "0.1", "0x3dcccccc"},
      {FE_TONEAREST, more, "0x4b800001"},   {FE_TONEAREST, "16777217", "0x4b800000"},
      {FE_DOWNWARD, "-0.1", "0xbdcccccd"},  {FE_DOWNWARD, "1E39", "0x7f7fffff"},
      {FE_TOWARDZERO, "-1E39", "0xff7fffff"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    lreading::internal_file f(text.data(), static_cast<i32>(text.size()));
    fesetround(c.direction);
    const std::string got = read_list(f, "r4");
    fesetround(FE_TONEAREST);
    EXPECT_EQ(got, c.expected) << c.text.substr(0, 20) << " direction " << c.direction;
  }
  // strtof agrees on the value with the digit dropped past the 511th.
  EXPECT_EQ(bits(strtof(more.c_str(), nullptr)), "0x4b800001");
}

TEST(ListReadValues, DecimalComma) {
  const list_case cases[] = {
      {"(1,5;2) 7,5\n", "c4 r4", 0, "(" + f15 + "," + f2 + ") " + bits(7.5f)},
      {"1,5;;2\n", "r4 r4 r4", 0, f15 + " " + fm9 + " " + f2},
      {"1.5\n", "r4", 0, "rc=1084"},
  };
  run_on_unit(cases, UF_DECIMAL_COMMA);
}

TEST(ListReadValues, ComplexValues) {
  const std::string c12 = "(" + bits(1.0f) + "," + f2 + ")";
  const std::string c34 = "(" + bits(3.0f) + "," + bits(4.0f) + ")";
  const std::string untouched = "(" + fm9 + "," + fm9 + ")";
  const list_case cases[] = {
      {"(1.0\n, 2.0) (3,4)\n", "c4 c4", 0, c12 + " " + c34},
      {"(\n1.0\n,\n2.0\n)\n", "c4", 0, c12},
      {"(1.0, 2.0 \n)\n", "c4", 0, c12},
      {"(1.5,2)\n", "c4", 0, "(" + f15 + "," + f2 + ")"},
      {"( 1.5 , -2E3 )\n", "c4", 0, "(" + f15 + "," + bits(-2000.0f) + ")"},
      {"3*(1,2) (3,4)\n", "c4 c4 c4 c4", 0, c12 + " " + c12 + " " + c12 + " " + c34},
      {"2*,(1,2)\n", "c4 c4 c4", 0, untouched + " " + untouched + " " + c12},
      {"(1,2),(3,4)\n", "c4 c4", 0, c12 + " " + c34},
      {"(1,2)/ (3,4)\n", "c4 c4", 0, c12 + " " + untouched},
      {"(INF,-NaN) 5\n", "c4 r4", 0, "(0x7f800000,0xffffffff) " + bits(5.0f)},
      {"(1.0E,2.0)\n", "c4", 0, c12},
      {"(1d0,2d0)\n", "c8", 0, "(" + d1 + "," + bits(2.0) + ")"},
      {"(1,-inf)\n", "c16", 0,
       "(0x3fff000000000000:0000000000000000,0xffff000000000000:0000000000000000)"},
      {"(1E99,1E99)\n", "c4", LR_REAL_OVERFLOW, "rc=1031:(0x7f800000,0x7f800000)"},
      {"(1E99,1E99)\n", "c4", 0, "(0x7f800000,0x7f800000)"},
      {"(1,2\t, 3)\n", "c4", 0, "rc=1085"},
      {"(1.0 2.0)\n", "c4", 0, "rc=1085"},
      {"(1.0)\n", "c4", 0, "rc=1085"},
      {"(1.0,)\n", "c4", 0, "rc=1085"},
      {"(1.0,2.0/\n", "c4", 0, "rc=1085"},
      {"1.5\n", "c4", 0, "rc=1085"},
      {"(INF\t,2)\n", "c4", 0, "rc=1085"},
      {"(1.0 \t, 2.0)\n", "c4", 0, c12},
      // A value cut by the end of the file.
      {"(1.0,\n", "c4", LR_END_RETURN, "rc=-1"},
  };
  run_on_unit(cases);
}

TEST(ListReadValues, CharacterAndLogicalValues) {
  const list_case cases[] = {
      {"'It''s' 'ab\ncd' .TRUE. t F\n", "ch10 ch10 l4 l4 l4", 0, "'It's      ' 'abcd      ' 1 1 0"},
      {"\"a,b\" a,b\n", "ch3 ch3 ch3", 0, "'a,b' 'a  ' 'b  '"},
      {"'abc' abc\n", "ch2 ch5", 0, "'ab' 'abc  '"},
      {"3*'xy' 'z'\n", "ch2 ch2 ch2 ch2", 0, "'xy' 'xy' 'xy' 'z '"},
      {"'ab'cd\n", "ch2 ch2", 0, "'ab' 'cd'"},
      {"2*,\n", "ch2 ch2", 0, "'##' '##'"},
      {"2* 'q'\n", "ch2 ch2 ch1", 0, "'##' '##' 'q'"},
      {"5\n", "ch0 i4", 0, "'' 5"},
      {"12ab\n", "ch5", 0, "'12ab '"},
      {"12ab\n", "ch5", SF_F77_READ, "rc=1009"},
      {"a/b\n", "ch2 ch2", 0, "'a ' '##'"},
      // A quoted value over three records, the middle one empty, a
      // carriage return kept; and one that serves later items by a count.
      {"'ab\n\ncd\r\nef'\n", "ch10", 0, "'abcd\ref   '"},
      {"2*'ab\ncd' x\n", "ch4 ch4 ch1", 0, "'abcd' 'abcd' 'x'"},
      {"'ab", "ch2", LR_END_RETURN, "rc=-1"},
      {".TRUE. t F .f TRUE Tomorrow .t\n", "l1 l2 l4 l8 l4 l4 l4", 0, "1 1 0 0 1 1 1"},
      {"2*T F\n", "l4 l4 l4", 0, "1 1 0"},
      {".\n", "l4", 0, "rc=1086"},
      {"yes\n", "l4", 0, "rc=1086"},
      {"5\n", "l4", 0, "rc=1086"},
      {"-5 -128 + 127\n", "l4 l1 l2 l1", SF_F77_READ, "-5 -128 0 127"},
      {"200\n", "l1", SF_F77_READ, "rc=1030"},
      {"9999999999\n", "l4", SF_F77_READ, "rc=1030"},
      {"-9223372036854775808 .7\n", "l8 l2", SF_F77_READ, "-9223372036854775808 7"},
  };
  run_on_unit(cases);
}

TEST(ListReadValues, Fortran77Integers) {
  const u32 f77 = SF_F77_READ;
  const list_case cases[] = {
      {"1.9 -1.9 12abc 2147483647.5\n", "i4 i4 i4 ch3 i4", f77, "1 -1 12 'abc' rc=1030"},
      {".true. F +T\n", "i1 i1 i1 ch1", f77, "1 0 0 'T'"},
      {"-0.5 1E3 1D3 .5 123456789012E-3\n", "i4 i4 i4 i4 i4", f77, "0 1000 1000 0 123456789"},
      {"32767.0 32767.5\n", "i2 i2", f77, "32767 rc=1030"},
      {"-32768.5\n", "i2", f77, "rc=1030"},
      {"3*12abc 5\n", "i4 i4 i4 i4", f77, "12 12 12 5"},
      {"1.5abc\n", "i4 ch3", f77, "1 'abc'"},
      {"+x\n", "i4", f77, "rc=1083"},
      {"-e5\n", "i4", f77, "rc=1083"},
      {"9223372036854775807.0 -9223372036854775808 -1.5q0\n", "i8 i8 i8", f77,
       "9223372036854775807 -9223372036854775808 -1"},
      {"-9223372036854775809.0\n", "i8", f77, "rc=1030"},
      {"T .true. F .F FOO . + -\n", "i1 i1 i1 i1 i1 i1 i1 i1", f77, "1 1 0 0 0 0 0 0"},
      {"200\n", "i1", f77, "rc=1030"},
      {"X\n", "i1", f77, "rc=1083"},
      {".X\n", "i1", f77, "rc=1083"},
      {"1.5\n", "i1 i1", f77, "1 rc=1083"},
      {"1.5\n", "u4", f77, "rc=1102"},
      // The compatible rules of real values: the rest of a value this item
      // alone took is the next value; a repeated value drops it.
      {"1.5x 7\n", "r4 r4", f77, f15 + " rc=1084"},
      {"2*1.5x 7\n", "r4 r4 r4", f77, f15 + " " + f15 + " " + bits(7.0f)},
      {"1.5E 7\n", "r4 r4", f77, f15 + " rc=1084"},
      {"INFX\n", "r4 ch1", f77, "0x7f800000 'X'"},
      {"NaNaN\n", "r4 ch2", f77, "0x7fffffff 'aN'"},
      {"1.5Ex\n", "r4 ch2", f77, f15 + " 'Ex'"},
      {"1.9 12\n", "i4 i4", 0, "rc=1083"},
  };
  run_on_unit(cases);
}

// The reports with their input caret, and how the program ends.
TEST(ListReadValues, Reports) {
  const std::string unit_lines = " Unit:  20\n File:  in\n";
  const struct {
    const char* input;
    const char* items;
    u32 flags;
    std::string err;
  } cases[] = {
      {"(1.0 2.0)\n", "c4", 0,
       banner + " Error 1085:  unexpected character in complex value\n" + location + unit_lines +
           " Input:  (1.0 2.0)\n" + std::string(14, ' ') + "^\n"},
      // A record end ends the real part: what comes next is the rest of a
      // malformed value, to its terminator.
      {"(1.0\n5,2)\n", "c8", 0,
       banner + " Error 1085:  unexpected character in complex value\n" + location + unit_lines +
           " Input:  (1.0 5\n" + std::string(14, ' ') + "^\n"},
      {"1.5x\n", "r8", 0,
       banner + " Error 1084:  unexpected character in real value\n" + location + unit_lines +
           " Input:  1.5x\n" + std::string(12, ' ') + "^\n"},
      {"1.5E\n", "r8", 0,
       banner + " Error 1084:  unexpected character in real value\n" + location + unit_lines +
           " Input:  1.5E\n" + std::string(13, ' ') + "^\n"},
      {".\n", "l4", 0,
       banner + " Error 1086:  unexpected character in logical value\n" + location + unit_lines +
           " Input:  .\n" + std::string(10, ' ') + "^\n"},
      {"1E99\n", "r4", LR_REAL_OVERFLOW,
       banner + " Error 1031:  floating-point overflow on input\n" + location + unit_lines},
      {"(1E99,1)\n", "c4", LR_REAL_OVERFLOW,
       banner + " Error 1031:  floating-point overflow on input\n" + location + unit_lines},
      {"12ab\n", "ch4", SF_F77_READ,
       banner + " Error 1009:  no * after repeat count\n" + location + unit_lines},
      {"'ab\ncd", "ch4", 0, banner + " End-of-file:  -1\n" + location + unit_lines},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in");
      read_list(20, c.items, c.flags);
      printf("returned");
    });
    EXPECT_EQ(r.err, c.err) << c.input;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.input;
    EXPECT_EQ(r.out, "");
  }
}

// A value over several records of an internal file, its heap text freed by
// the end of the statement; the reports without unit and file lines.
TEST(ListReadValues, InternalFiles) {
  const struct {
    std::vector<std::string> records;
    const char* items;
    u32 flags;
    std::string expected;
  } cases[] = {
      {{"(1.0,", "2.0) "}, "c4", 0, "(" + bits(1.0f) + "," + f2 + ")"},
      {{"(1.0,", "2.0) "}, "c4 r4", 0, "(" + bits(1.0f) + "," + f2 + ") rc=-1"},
      {{"'ab", "cd'"}, "ch4", 0, "'abcd'"},
      {{"'ab", "cd'"}, "ch2 ch2", 0, "'ab' rc=-1"},
      {{"2*'a", "b' 1"}, "ch2 ch2 i4", 0, "'ab' 'ab' 1"},
      // The value still serves two items at the end: __f90_eilr frees it.
      {{"3*'a", "b'  "}, "ch2", 0, "'ab'"},
      {{"'ab", "cd"}, "ch4", 0, "rc=-1"},
      {{"1.5 INF,2", "(1,2)/"}, "r4 r8 r16 c8 r4", 0,
       f15 + " " + d_inf + " 0x4000000000000000:0000000000000000 (" + d1 + "," + bits(2.0) +
           ") " + fm9},
      {{"1.5x 7"}, "r4 r4", SF_F77_READ, f15 + " rc=1084"},
      {{"12abc 7"}, "i4 ch3 i4", SF_F77_READ, "12 'abc' 7"},
      {{"1.5", "1.5"}, "i1 i1 i1", SF_F77_READ, "1 rc=1083"},
      {{"T,F .t"}, "l1 l2 l8", 0, "1 0 1"},
      {{"(1E99,1E99)"}, "c4", LR_REAL_OVERFLOW, "rc=1031:(0x7f800000,0x7f800000)"},
  };
  for (const auto& c : cases) {
    size_t len = 0;
    for (const auto& r : c.records) len = std::max(len, r.size());
    std::string text;
    for (const auto& r : c.records) text += r + std::string(len - r.size(), ' ');
    lreading::internal_file f(text.data(), static_cast<i32>(len), static_cast<i64>(c.records.size()),
                              static_cast<i64>(len), SF_ERR_RETURN | LR_END_RETURN | c.flags);
    EXPECT_EQ(read_list(f, c.items), c.expected) << c.records[0] << " into " << c.items;
  }
  // The reports.
  auto r = testsupport::run_in_child([] {
    std::string text = "(1.0 2.0)";
    lreading::internal_file f(text.data(), static_cast<i32>(text.size()), -1, 0, 0);
    read_list(f, "c8");
  });
  EXPECT_EQ(r.err, banner + " Error 1085:  unexpected character in complex value\n" + location +
                       " Input:  (1.0 2.0)\n" + std::string(14, ' ') + "^\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// An unterminated quoted value at the end of the file gives the end of the
// file, with the text gathered so far freed (LeakSanitizer watches this
// process, which ends normally).
TEST(ListReadValues, EndOfFileInsideAQuotedValueFreesIt) {
  freading::directory d(std::map<std::string, std::string>{{"in", "'ab\ncd\nef"}});
  {
    const testsupport::scoped_cwd in_d(d.path);
    ASSERT_TRUE(in_d.changed());
    __f90_initio_a(nullptr);
    freading::connect(21, "in");
    EXPECT_EQ(read_list(21, "ch8", SF_ERR_RETURN | LR_END_RETURN), "rc=-1");
    EXPECT_EQ(__f90_close(0x1, 21, nullptr), 0);
  }
  std::string text = "'ab";
  lreading::internal_file f(text.data(), 3, -1, 0, SF_ERR_RETURN | LR_END_RETURN);
  EXPECT_EQ(read_list(f, "ch8"), "rc=-1");
  std::string two = "'ab cd  ";
  lreading::internal_file g(two.data(), 4, 2, 4, SF_ERR_RETURN | LR_END_RETURN);
  EXPECT_EQ(read_list(g, "ch4"), "rc=-1");
}

// The text of a value over records that cannot be had: 12, nothing kept;
// the report names the size asked for.
TEST(ListReadValues, ValueTextOutOfMemory) {
  for (int pass : {0, 1}) {
    FailingHeap heap(varn::heap_use::value_text, pass);
    std::string text = "'abcd'  ";
    lreading::internal_file f(text.data(), 3, 3, 3, SF_ERR_RETURN);
    EXPECT_EQ(read_list(f, "ch4"), "rc=12") << pass;
    EXPECT_EQ(FailingHeap::asked(), (pass ? std::vector<size_t>{3, 6} : std::vector<size_t>{3}));
  }
  auto r = run_with_files({{"in", "(1,\n2)\n"}}, [] {
    FailingHeap heap(varn::heap_use::value_text);
    freading::connect(20, "in");
    read_list(20, "c4", 0);
  });
  EXPECT_EQ(r.err, banner + " Error 12:  " + strerror(ENOMEM) + "\n" + location +
                       " Unit:  20\n File:  in\n Bytes requested:  4\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

#ifdef LIST_READ_REAL_PEER
// gfortran's run-time library reads these alike.
TEST(ListReadValues, PeerAgrees) {
  const struct {
    const char* input;
    int kind, n;
    const char* expected;
  } cases[] = {
      {"3*1.5, ,2/ 7\n", 4, 6, "0 3FC00000 3FC00000 3FC00000 C1100000 40000000 C1100000\n"},
      {"1E4294967296 1E-4294967296 1E2147483648\n", 8, 3,
       "0 7FF0000000000000 0000000000000000 7FF0000000000000\n"},
      {"-0 inf 1E400\n", 8, 3, "0 8000000000000000 7FF0000000000000 7FF0000000000000\n"},
  };
  for (const auto& c : cases) {
    freading::directory d(std::map<std::string, std::string>{{"in", c.input}});
    auto peer = testsupport::run_program(
        {LIST_READ_REAL_PEER, d.path + "/in", std::to_string(c.kind), std::to_string(c.n)});
    EXPECT_EQ(peer.out, c.expected) << c.input;
  }
}
#endif

}  // namespace
