// INTERVAL items of formatted READ, as compiled code reads them: the item
// entries under a parsed format, the per-descriptor entries, a unit's
// input-error handler, and the reports. Bounds are shown as their bits,
// lower/upper; an item a failed call changed is shown after the status.
#define MPFR_WANT_FLOAT128 1
#include <gmp.h>
#include <mpfr.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatted_read.h"
#include "input_handler.h"
#include "internal_formatted.h"
#include "interval16_items.h"
#include "interval_bits.h"
#include "per_descriptor.h"

namespace {

using namespace freading;

// As large as the largest item a call names: 32 bytes for bounds of REAL(16).
alignas(16) u8 item[32];

// The argument is the size of one bound: 4 shows the first 8 bytes of item, and 8 the first 16.
std::string bounds(int bytes) { return interval_bits::bounds(item, bytes); }
// Tests for the 0x5a fill, so the answer means something only if item was refilled before the
// call. Half of item is 16 bytes, the size of the largest bound.
bool item_changed() { return !interval_bits::untouched(item, sizeof item / 2); }

struct field_case {
  const char* name;
  std::string format;
  std::string input;
  int bytes;  // of a bound
  std::string expected;  // each item's bounds, then rc=N (and the item it left) or end=N
  int items = 1;
  const char* advance = nullptr;  // also: the case is not run on an internal file
};

// The items of one statement whose start has run: each item's bounds, then
// rc=N (and the item a failed call left) or end=N.
template <class Item, class End>
std::string items_of(const field_case& c, i32 rc, Item&& read_item, End&& end) {
  std::string shown;
  // A start that failed skips the loop and is reported in the same way as a failed item. The first
  // nonzero status also ends the reading, and the end entry is then not called.
  for (int k = 0; rc == 0 && k < c.items; ++k) {
    // Refilled for each item, so that bounds left by the previous one are not taken for a change
    // made by a failing call.
    memset(item, 0x5a, sizeof item);
    rc = read_item();
    if (rc == 0) shown += bounds(c.bytes) + " ";
  }
  if (rc) {
    shown += "rc=" + std::to_string(rc);
    if (item_changed()) shown += ":" + bounds(c.bytes);
  } else if (i32 e = end()) {
    shown += "end=" + std::to_string(e);
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

// Runs every case on its own unit and file in one child, and again on a
// CHARACTER variable holding its record (no handler there, and no
// ADVANCE=).
void check(const std::vector<field_case>& cases) {
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < cases.size(); ++i) files['f' + std::to_string(i)] = cases[i].input;
  // One child runs all cases and prints one line for the external run and, unless ADVANCE= is
  // given, one for the internal run. The parent reads the lines back in the same order, so both
  // loops must skip the same cases.
  const auto r = run_with_files(files, [&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      const field_case& c = cases[i];
      const i64 unit = 40 + static_cast<i64>(i);
      connect(unit, ('f' + std::to_string(i)).c_str());
      parsed p = parse(c.format);
      // End of file and end of record are returned as statuses as well; the non-advancing case
      // that expects rc=-2 depends on this.
      fmt_read_stmt s = block(unit, p, u32{SF_ERR_RETURN} | FR_END_RETURN | FR_EOR_RETURN);
      i32 rc = __f90_ssfr(&s);
      // ADVANCE= is applied between the start and the first item, and its failure is reported like
      // that of a start.
      if (rc == 0 && c.advance)
        rc = __f90_sfr_advance(&s, c.advance, static_cast<i64>(strlen(c.advance)));
      const auto entry = c.bytes == 4 ? __f90_sfr_ia8 : __f90_sfr_ia16;
      printf("%s\n", items_of(c, rc, [&] { return entry(&s, item); }, [&] { return __f90_esfr(&s); }).c_str());
      // The statement block was built from p, so the format words stay allocated until items_of
      // has finished with the statement.
      free(p.words);
      if (c.advance) continue;
      // The variable holds the first line without its newline, and its length is exactly that of
      // the line. A field wider than the text therefore meets the end of the record here too.
      const std::string record = c.input.substr(0, c.input.find('\n'));
      internal_formatted::read_file f(static_cast<i32>(record.size()), SF_ERR_RETURN | FR_END_RETURN);
      f.put(0, record);
      f.format(c.format);
      const auto internal = c.bytes == 4 ? __f90_ifr_ia8 : __f90_ifr_ia16;
      printf("internal %s\n", items_of(c, __f90_sifr(&f.s), [&] { return internal(&f.s, item); },
                                        [&] { return __f90_eifr(&f.s); }).c_str());
    }
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  std::istringstream lines(r.out);
  for (const field_case& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.expected) << c.name << ": " << c.format << " on '" << c.input << "'";
    // No internal line was printed for such a case; reading one would shift all later comparisons
    // by a line.
    if (c.advance) continue;
    std::getline(lines, line);
    EXPECT_EQ(line, "internal " + c.expected) << c.name << " (internal file): " << c.format;
  }
}

// The bits of -Infinity and +Infinity: the result of [-INF,INF], and also what an item holds after
// error 1211.
constexpr const char* whole8 = "FFF0000000000000/7FF0000000000000";
constexpr const char* whole4 = "FF800000/7F800000";

// A number without brackets is widened by one unit of its last digit, then each end is rounded
// outward: 1.5 becomes 1.4 to 1.6. Without a decimal symbol the d of the format places the point,
// so [1,2] under F10.2 is 0.01 to 0.02. The scale factor divides 15 under 1P,F5.1 to 0.15, hence
// 0.14 to 0.16, but 15E1 is 1.5E1, hence 14 to 16. A blank field under F6.2 gives -0.01 to 0.01.
TEST(IntervalFieldRead, BoundsRoundedOutward) {
  // The exponent 2147483650 does not fit a signed 32-bit integer, yet the bound must come out as
  // Infinity and not as a small number from a wrapped exponent; 1.0E-2147483649 likewise becomes
  // zero as a lower bound. For [1e400,1e500] outward rounding gives the largest finite value below
  // and Infinity above.
  check({
      {"both bounds, REAL(8)", "(F10.2)", "[0.1,0.2]\n", 8, "3FB9999999999999/3FC999999999999A"},
      {"both bounds, REAL(4)", "(F10.2)", "[0.1,0.2]\n", 4, "3DCCCCCC/3E4CCCCD"},
      {"a single number is widened by a unit of its last digit", "(F5.1)", "1.5\n", 8,
       "3FF6666666666666/3FF999999999999A"},
      {"... REAL(4)", "(F5.1)", "1.5\n", 4, "3FB33333/3FCCCCCD"},
      {"... negative", "(F5.1)", "-1.5\n", 4, "BFCCCCCD/BFB33333"},
      {"... whose lower digits step to zero", "(F5.1)", "0.1\n", 4, "00000000/3E4CCCCD"},
      {"one number in brackets is not widened", "(F8.1)", "[1.5]\n", 8,
       "3FF8000000000000/3FF8000000000000"},
      {"the tightest interval around 0.1", "(E12.3)", "[0.1,0.1]\n", 8,
       "3FB9999999999999/3FB999999999999A"},
      {"blank brackets are zero", "(F6.2)", "[ ]\n", 4, "00000000/00000000"},
      {"a blank field is a zero widened at d", "(F6.2)", "      \n", 8,
       "BF847AE147AE147B/3F847AE147AE147B"},
      {"... and so is a zero", "(F6.2)", "0\n", 8, "BF847AE147AE147B/3F847AE147AE147B"},
      {"d fraction digits without a decimal symbol", "(F10.2)", "[1,2]\n", 8,
       "3F847AE147AE147A/3F947AE147AE147B"},
      {"... none with one", "(F10.2)", "[1.,2.]\n", 8, "3FF0000000000000/4000000000000000"},
      {"either closing bracket closes either opening one", "(G8.2,G8.2)", "[1.,2.) (1.,2.]\n",
       4, "3F800000/40000000 3F800000/40000000", 2},
      {"blanks inside a bound are ignored", "(F14.1)", "[ 1 . 5 ,2 5 ]\n", 4,
       "3FC00000/40200000"},
      {"DECIMAL='COMMA': ',' and ';'", "(DC,F10.1)", "[1,5;2,5]\n", 4, "3FC00000/40200000"},
      {"a separator outside the brackets ends the field", "(F8.1,F8.1)", "1.5,[2.,3.] \n", 4,
       "3FB33333/3FCCCCCD 40000000/40400000", 2},
      {"1.5E and 1.5E+ read as 1.5", "(VE5.1,VE5.1)", "1.5E 1.5E+\n", 4,
       "3FB33333/3FCCCCCD 3FB33333/3FCCCCCD", 2},
      {"15 under F5.1 is 1.5", "(F5.1)", "15\n", 4, "3FB33333/3FCCCCCD"},
      {"... under 1P 0.15", "(1P,F5.1)", "15\n", 4, "3E0F5C28/3E23D70B"},
      {"... with an exponent the scale factor is ignored", "(1P,F5.1,F5.1)", "15E1 15+1\n", 4,
       "41600000/41800000 41600000/41800000", 2},
      {"an exponent that would wrap saturates", "(F20.0)", "[0,1E2147483650]\n", 8,
       "0000000000000000/7FF0000000000000"},
      {"... and so do x - f and -(d + k)", "(F30.0)", "[1.0E-2147483649,1]\n", 8,
       "0000000000000000/3FF0000000000000"},
      {"beyond the range: the largest value and Infinity", "(F16.0)", "[1e400,1e500]\n", 8,
       "7FEFFFFFFFFFFFFF/7FF0000000000000"},
      {"Y and VG fields", "(Y12.3,VG12.3E2)", "[1.,2.]     [-2.,-1.]\n", 4,
       "3F800000/40000000 C0000000/BF800000", 2},
  });
}

// A single INF does not give two infinite bounds: the lower one is rounded down to the largest
// finite value, and -INFINITY mirrors this. The statuses differ by the kind of fault. A word begun
// correctly inside brackets but misspelt or followed by text gives 1210, as for [EMPT], [INFINIT]
// and [INF 1], while (EMPTY), [EMPTY,1] and NAN give 1081.
TEST(IntervalFieldRead, EmptyAndInfinite) {
  check({
      {"[EMPTY]", "(F8.0)", "[EMPTY]\n", 4, "7FAAAAAA/7FAAAAAA"},
      {"... REAL(8)", "(F8.0)", "[EMPTY]\n", 8, "7FFAAAAAAAAAAAAA/7FFAAAAAAAAAAAAA"},
      {"... in any case, blanks around it", "(F10.0,F10.0)", "[ empty ] [Empty   ]\n", 4,
       "7FAAAAAA/7FAAAAAA 7FAAAAAA/7FAAAAAA", 2},
      {"(EMPTY): its letters are no bound", "(F8.0)", "(EMPTY)\n", 4, "rc=1081"},
      {"[EMPTY,1]", "(F10.0)", "[EMPTY,1]\n", 4, "rc=1081"},
      {"[EMPT]", "(F8.0)", "[EMPT]\n", 4, "rc=1210"},
      {"[EMPTY x]", "(F10.0)", "[EMPTY x]\n", 4, "rc=1210"},
      {"[INF] and INF: the largest value and Infinity", "(F8.0,F8.0)", "[INF]   INF\n", 4,
       "7F7FFFFF/7F800000 7F7FFFFF/7F800000", 2},
      {"-INFINITY", "(F10.0)", "-INFINITY\n", 8, "FFF0000000000000/FFEFFFFFFFFFFFFF"},
      {"[-INF,INF]", "(F12.0)", "[-INF,INF]\n", 8, whole8},
      {"a misspelt INFINITY", "(F10.0)", "[INFINIT]\n", 4, "rc=1210"},
      {"text after INF", "(F10.0)", "[INF 1]\n", 4, "rc=1210"},
      {"NAN", "(F5.0)", "NAN\n", 4, "rc=1081"},
  });
}

// Error 1211 is the one status here that comes with a stored value, -Infinity to +Infinity,
// because the field is well formed and only the order of its bounds is wrong. The rows for 1210
// and 1081 expect no bounds after the status, which means the item still holds its fill.
TEST(IntervalFieldRead, MalformedFields) {
  check({
      {"a lower bound above the upper: 1211, the whole line stored", "(F8.0)", "[2,1]\n", 8,
       std::string("rc=1211:") + whole8},
      {"... REAL(4)", "(F8.0)", "[2,1]\n", 4, std::string("rc=1211:") + whole4},
      {"a bracket never closed", "(F8.0)", "[1,2\n", 4, "rc=1210"},
      {"text before the bracket", "(F8.0)", "x[1,2]\n", 4, "rc=1210"},
      {"text after it", "(F8.0)", "[1,2]x\n", 4, "rc=1210"},
      {"a blank lower bound", "(F8.0)", "[,2]\n", 4, "rc=1210"},
      {"a blank upper bound", "(F8.0)", "[1, ]\n", 4, "rc=1210"},
      {"a second separator", "(F8.0)", "[1,,2]\n", 4, "rc=1210"},
      {"a second opening bracket", "(F8.0)", "[[1,2]\n", 4, "rc=1210"},
      {"a closing bracket with none open", "(F8.0)", "1]\n", 4, "rc=1210"},
      {"a second decimal symbol", "(F8.0)", "[1.2.3]\n", 4, "rc=1081"},
      {"a sign inside the exponent digits", "(F8.0)", "[1E1-2]\n", 4, "rc=1081"},
  });
}

// The words show the lowest byte last, so abcd appears as 64636261. I4 stores 42 in four bytes and
// leaves 5A5A5A5A behind it. A3 and Z4 cover all eight bytes, padding with blanks (20) and with
// zeros. The rows with 1215 also require an unchanged item.
TEST(IntervalFieldRead, OtherDescriptors) {
  check({
      {"I: an INTEGER(4) into the first four bytes", "(I4)", "  42\n", 4, "0000002A/5A5A5A5A"},
      {"A: the item's bytes", "(A)", "abcdefgh\n", 4, "64636261/68676665"},
      {"Aw", "(A3)", "abc\n", 4, "20636261/20202020"},
      {"Z: the bytes of the item", "(Z4)", "00FF\n", 4, "000000FF/00000000"},
      {"F with a width but no d", "(F5)", "1.5\n", 4, "rc=1215"},
      {"L", "(L2)", " T\n", 4, "rc=1215"},
      {"Q", "(Q)", " T\n", 4, "rc=1215"},
  });
}

// The same F10.1 on a record shorter than ten characters succeeds when advancing and returns -2
// when not. In the last case a 1 with 599 zeros and E-590 is 10^9, so every digit must count
// towards the magnitude, however long the field is.
TEST(IntervalFieldRead, RecordEnds) {
  check({
      {"an advancing READ reads the characters that exist", "(F10.1)", "[1.,2.]\n", 4,
       "3F800000/40000000"},
      {"a non-advancing one meets the end of the record, the item unchanged", "(F10.1)",
       "[1,2]\n", 4, "rc=-2", 1, "NO"},
      {"a field that ends at the record end is read", "(F7.1)", "[1.,2.]\n", 4,
       "3F800000/40000000", 1, "NO"},
      {"a bound of 600 digits keeps its magnitude", "(F700.0)",
       "[1" + std::string(599, '0') + "E-590]\n", 8, "41CDCD6500000000/41CDCD6500000000"},
  });
}

// Without error return a malformed field ends the program: 1210 has no
// message text of its own.
TEST(IntervalFieldRead, Reports) {
  const auto run = [](const char* input) {
    return run_with_files({{"f", input}}, [] {
      connect(7, "f");
      parsed p = parse("(F8.0)");
      // Flags of 0 request no error return, so the failing item itself ends the child, and no
      // status needs to be looked at.
      fmt_read_stmt s = block(7, p, 0);
      __f90_ssfr(&s);
      __f90_sfr_ia8(&s, item);
    });
  };
  const auto r = run("[1,2\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, std::string(banner) + " Error 1210\n" + location + " Unit:  7\n File:  f\n");
  const auto q = run("[2,1]\n");
  EXPECT_TRUE(q.signaled && q.signal == SIGABRT);
  EXPECT_EQ(q.err, std::string(banner) + " Error 1211:  unexpected form of interval value\n\n" +
                       location + " Unit:  7\n File:  f\n");
}

// Unit 9 on the file d, direct access with records of 10 characters.
void open_direct() {
  // The constants name the option bits of the open call. With records of 10 characters, a file of
  // 30 holds three records and needs no newlines. A failed open ends the child with status 96,
  // which the exit code check in the calling test reports.
  constexpr u32 OPEN_FILE = 0x2, OPEN_RECL = 0x4, OPEN_DIRECT = 0x10, OPEN_OLD = 0x400,
                OPEN_FORMATTED = 0x2000;
  if (__f90_open(OPEN_FILE | OPEN_RECL | OPEN_DIRECT | OPEN_OLD | OPEN_FORMATTED, 9, "d", 1, 10,
                 &read_at, 0))
    _exit(96);
}

// On a direct-access unit: records of RECL characters at REC=.
TEST(IntervalFieldRead, OnDirectAccessRecords) {
  const auto r = run_with_files({{"d", "[0.1,0.2] 1.5       [1,,2]    "}}, [] {
    open_direct();
    const auto one = [](i64 rec, const char* format, int bytes) {
      parsed p = parse(format);
      fmt_read_stmt s = block(9, p, SF_ERR_RETURN);
      // The record number must be in the block before the start entry runs, since that is what
      // selects the record.
      s.rec = rec;
      memset(item, 0x5a, sizeof item);
      i32 rc = __f90_sdfr(&s);
      if (!rc) rc = (bytes == 4 ? __f90_dfr_ia8 : __f90_dfr_ia16)(&s, item);
      if (!rc) rc = __f90_edfr(&s);
      free(p.words);
      return rc ? "rc=" + std::to_string(rc) : bounds(bytes);
    };
    // The order in which C++ evaluates these three arguments is unspecified. Each call names its
    // own record and refills item, so none relies on a position left by another.
    printf("%s %s %s\n", one(1, "(F10.2)", 8).c_str(), one(2, "(F10.1)", 4).c_str(),
           one(3, "(F10.0)", 4).c_str());
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "3FB9999999999999/3FC999999999999A 3FB33333/3FCCCCCD rc=1210\n");
}

// A unit's handler is offered the character of a correctable fault, and
// the whole field is scanned again with its replacement.
char replacement = ' ';
// The handler has a fixed signature without room for extra data, so its answer and its log are
// globals. They change in the child only, which is why the test prints them.
std::string offered;
void handler(i64*, char*, i64*, char*, i64*, char* text, i64*, char* r, i32* action, i64, i64,
             i64 text_length) {
  // The text has to be taken by its length. It runs from the offending character to the end of the
  // record, and '|' separates the offers.
  offered += std::string(text, static_cast<size_t>(text_length)) + "|";
  *r = replacement;
  *action = 1;
}

TEST(IntervalFieldRead, InputErrorHandler) {
  const auto r = run_with_files({{"f", "[1,,2] [1,2x]  NAN   1]\n"}}, [] {
    unit_block* u = connect(7, "f");
    varn::handler::install(u, handler);
    parsed p = parse("(F7.0,F7.0,F6.0,F3.0)");
    fmt_read_stmt s = block(7, p, SF_ERR_RETURN);
    __f90_ssfr(&s);
    std::string shown;
    for (int k = 0; k < 3; ++k) {
      // A blank turns [1,,2] into [1, 2] and [1,2x] into [1,2 ], both 1 to 2. In the third field
      // each letter of NAN is offered in turn and replaced by 1, so the number is 111 and, widened
      // by one, 110 to 112.
      replacement = k == 2 ? '1' : ' ';
      const i32 rc = __f90_sfr_ia8(&s, item);
      shown += "rc=" + std::to_string(rc) + " " + bounds(4) + " ";
    }
    // the handler's answer still leaves a fault: it is offered again,
    // until it repeats a replacement at one place
    replacement = ']';
    // Replacing the stray bracket by another bracket changes nothing. It is offered twice, as the
    // two final entries of the log show, and then the call gives up with 1218.
    shown += "rc=" + std::to_string(__f90_sfr_ia8(&s, item));
    printf("%s\n%s\n", shown.c_str(), offered.c_str());
  });
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.out,
            "rc=0 3F800000/40000000 rc=0 3F800000/40000000 rc=0 42DC0000/42E00000 rc=1218\n"
            ",2] [1,2x]  NAN   1]|x]  NAN   1]|NAN   1]|AN   1]|N   1]|]|]|\n");
}

// The per-descriptor entries: REALwd, Gwd and the INTERVAL descriptors
// with the item types 51 and 52.
struct descriptor_case {
  const char* name;
  std::string input;
  // Width, digits, item type and item size are passed directly, without a parsed format. Types 51,
  // 52 and 53 go with items of 8, 16 and 32 bytes.
  std::function<i32(fmt_read_stmt*)> call;
  int bytes;
  std::string expected;
};

TEST(IntervalFieldRead, PerDescriptorEntries) {
  constexpr i32 SFR = 5;
  // The rounding rules are those of parsed formats: 1 under Gwd with d = 2 is 0.01, widened by
  // 0.01 to the interval from 0 to 0.02.
  const std::vector<descriptor_case> cases = {
      {"VEwd of REAL(8) bounds", "[0.1,0.2]\n",
       [](fmt_read_stmt* s) { return __f95_VEwd(SFR, s, 10, 2, 52, item, 16); }, 8,
       "3FB9999999999999/3FC999999999999A @11"},
      {"Fwd of REAL(4) bounds", "1.5\n",
       [](fmt_read_stmt* s) { return __f95_Fwd(SFR, s, 3, 1, 51, item, 8); }, 4,
       "3FB33333/3FCCCCCD @4"},
      {"Gwd", "1\n", [](fmt_read_stmt* s) { return __f95_Gwd(SFR, s, 9, 2, 51, item, 8); }, 4,
       "00000000/3CA3D70B @10"},
      {"Ywde", "[EMPTY]\n",
       [](fmt_read_stmt* s) { return __f95_Ywde(SFR, s, 7, 2, 2, 52, item, 16); }, 8,
       "7FFAAAAAAAAAAAAA/7FFAAAAAAAAAAAAA @8"},
      {"a negative w is 1072 before the field is looked at", "[0.1,0.2]\n",
       [](fmt_read_stmt* s) { return __f95_VEwd(SFR, s, -1, 2, 52, item, 16); }, 8, "rc=1072 @1"},
      {"... under a real descriptor too", "[0.1,0.2]\n",
       [](fmt_read_stmt* s) { return __f95_Ewd(SFR, s, -5, 2, 51, item, 8); }, 4, "rc=1072 @1"},
      {"w = 0 is 1073", "[0.1,0.2]\n",
       [](fmt_read_stmt* s) { return __f95_VFwd(SFR, s, 0, 2, 51, item, 8); }, 4, "rc=1073 @1"},
      {"INTERVAL bounds of REAL(16) are refused", "[1,2]\n",
       [](fmt_read_stmt* s) { return __f95_VEwd(SFR, s, 5, 0, 53, item, 32); }, 8, "rc=1215 @1"},
      {"... under a real descriptor too", "[1,2]\n",
       [](fmt_read_stmt* s) { return __f95_Fwd(SFR, s, 5, 0, 53, item, 32); }, 8, "rc=1215 @1"},
  };
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < cases.size(); ++i) files['f' + std::to_string(i)] = cases[i].input;
  const auto r = run_with_files(files, [&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      const i64 unit = 40 + static_cast<i64>(i);
      connect(unit, ('f' + std::to_string(i)).c_str());
      fmt_read_stmt s = block(unit, {}, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR);
      __f90_ssfr(&s);
      memset(item, 0x5a, sizeof item);
      const i32 rc = cases[i].call(&s);
      // No expected text has a colon after the status, so an item changed by a refused call makes
      // the comparison fail.
      std::string shown = rc ? "rc=" + std::to_string(rc) + (item_changed() ? ":" : "")
                             : bounds(cases[i].bytes);
      unit_block* u = s.unit_ptr;
      // The column of the next character, counted from 1. A width of 10 leads to column 11
      // although the field text has nine characters, and a refused call must leave it at 1.
      shown += " @" + std::to_string(u->record_pos - u->record_start + 1);
      printf("%s\n", shown.c_str());
      // The format is ended before the statement, and both only after success; the comma keeps the
      // two calls under the one condition.
      if (rc == 0) __f95_Endfmt(SFR, &s, 0), __f90_esfr(&s);
    }
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  std::istringstream lines(r.out);
  for (const auto& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

// The INTERVAL rows of internal READ (iotype 3) on the per-descriptor
// path: the same reader, a bad character an error at once.
TEST(IntervalFieldRead, PerDescriptorEntriesOfInternalRead) {
  constexpr i32 IFR = 3;
  internal_formatted::read_file f(20, SF_ERR_RETURN | FR_END_RETURN | FMT_PER_DESCRIPTOR);
  f.put(0, "[0.1,0.2] [1,2x]    ");
  ASSERT_EQ(__f90_sifr(&f.s), 0);
  memset(item, 0x5a, sizeof item);
  EXPECT_EQ(__f95_VEwd(IFR, &f.s, 10, 2, 52, item, 16), 0);
  EXPECT_EQ(bounds(8), "3FB9999999999999/3FC999999999999A");
  // The refused width must not consume anything, because the next call still has to find [1,2x] in
  // columns 11 to 20. Its x gives 1081 there.
  EXPECT_EQ(__f95_VEwd(IFR, &f.s, -1, 2, 51, item, 8), 1072);
  EXPECT_EQ(__f95_Gwd(IFR, &f.s, 10, 0, 51, item, 8), 1081);
  EXPECT_TRUE(f.guards_intact());
}

// INTERVAL items with REAL(16) bounds: only internal READ takes them (the
// library's own item entry and the per-descriptor rows); a bound is shown
// as its high word then its low word.
namespace quad_bounds {

// The alignment of 16 guarantees that q, four bytes further on, is not aligned to 16, so code that
// assumes aligned REAL(16) bounds would be exposed. The 32 bytes from q leave four behind them.
alignas(16) u8 storage[40];
u8* const q = storage + 4;  // compiled code aligns a REAL(16) to 4 bytes only

// Reads the shared bytes at q, so it has to be called before the next read or refill. After a
// failure the bounds appear only if the fill was changed.
std::string shown(i32 rc) {
  const bool changed = !interval_bits::untouched(q, 16);
  if (rc == 0) return interval_bits::bounds(q, 16);
  return "rc=" + std::to_string(rc) + (changed ? ":" + interval_bits::bounds(q, 16) : "");
}

// One item read from a CHARACTER variable holding record.
std::string read_item(const char* format, const std::string& record) {
  internal_formatted::read_file f(static_cast<i32>(record.size()), SF_ERR_RETURN | FR_END_RETURN);
  f.put(0, record);
  f.format(format);
  memset(q, 0x5a, 32);
  i32 rc = __f90_sifr(&f.s);
  if (rc == 0) rc = __f90_ifr_ia32(&f.s, q);
  EXPECT_TRUE(f.guards_intact()) << record;
  // The end entry is called only for an item that was read, as a failed call already finishes the
  // statement for this test.
  if (rc == 0) {
    EXPECT_EQ(__f90_eifr(&f.s), 0);
  }
  return shown(rc);
}

// The binary128 value next to text in direction rnd, at 113 bits with the
// format's exponent range, as high word then low word.
std::string reference(const std::string& text, mpfr_rnd_t rnd) {
  mpfr_t x;
  // 113 bits is the precision of a normal binary128 value. A subnormal holds fewer, so the
  // conversion to __float128 rounds once more. Both steps use the same direction, and rounding
  // twice in one direction gives the same result as rounding once.
  mpfr_init2(x, 113);
  mpfr_strtofr(x, text.c_str(), nullptr, 10, rnd);
  const __float128 f = mpfr_get_float128(x, rnd);  // a carrier of the bits only
  mpfr_clear(x);
  u64 w[2];
  memcpy(w, &f, 16);
  char b[40];
  // On a little-endian machine the high word is the second in memory, so it is printed first to
  // match the patterns below.
  snprintf(b, sizeof b, "%016llX%016llX", static_cast<unsigned long long>(w[1]),
           static_cast<unsigned long long>(w[0]));
  return b;
}

constexpr const char* one = "3FFF0000000000000000000000000000";
constexpr const char* two = "40000000000000000000000000000000";
constexpr const char* inf = "7FFF0000000000000000000000000000";
constexpr const char* minus_inf = "FFFF0000000000000000000000000000";
constexpr const char* largest = "7FFEFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
constexpr const char* minus_largest = "FFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
constexpr const char* empty = "7FFFAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
std::string pair(const char* lo, const char* hi) { return std::string(lo) + "/" + hi; }

// With d = 0 the digits of a field are taken unscaled. Bit patterns alone do not order negative
// bounds: -2 is C000... and -1 is BFFF..., so the larger pattern is the smaller number, and
// [-2,-1] must pass while [-1,-2] is refused. Zeros of either sign count as equal but keep their
// sign. 1E5000 exceeds the format's range of about 1.19E4932, so it is enclosed by the largest
// value and Infinity.
TEST(QuadIntervalRead, ItemEntry) {
  struct row {
    const char* name;
    const char* format;
    const char* record;
    std::string expected;
  } rows[] = {
      {"exact bounds", "(F5.0)", "[1,2]", pair(one, two)},
      {"EMPTY: the REAL(16) pattern in both bounds", "(E9.2)", " [Empty] ", pair(empty, empty)},
      {"a lower bound above the upper: 1211, the whole line stored", "(F5.0)", "[2,1]",
       "rc=1211:" + pair(minus_inf, inf)},
      {"negative bounds are ordered by magnitude", "(F7.0)", "[-2,-1]",
       pair("C0000000000000000000000000000000", "BFFF0000000000000000000000000000")},
      {"... and refused the other way round", "(F7.0)", "[-1,-2]",
       "rc=1211:" + pair(minus_inf, inf)},
      {"a positive lower bound above a negative upper one", "(F6.0)", "[1,-1]",
       "rc=1211:" + pair(minus_inf, inf)},
      {"the two zeros are equal", "(F6.0)", "[0,-0]",
       pair("00000000000000000000000000000000", "80000000000000000000000000000000")},
      {"... either way", "(F6.0)", "[-0,0]",
       pair("80000000000000000000000000000000", "00000000000000000000000000000000")},
      {"both -Inf: the upper bound is the most negative finite value", "(F11.0)", "[-Inf,-inf]",
       pair(minus_inf, minus_largest)},
      {"both +Inf: the lower bound is the largest finite value", "(F5.0)", "[INF]",
       pair(largest, inf)},
      {"beyond the largest: rounded down to it, up to Inf", "(F8.0)", "[1E5000]",
       pair(largest, inf)},
      {"I: an INTEGER(4) in the first four bytes", "(I4)", "  42",
       pair("5A5A5A5A5A5A5A5A5A5A5A5A0000002A", "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A")},
      {"L is 1215, the item untouched", "(L2)", " T", "rc=1215"},
      {"a malformed field is 1210", "(F5.0)", "[1,2", "rc=1210"},
      {"a bad character is 1081 at once", "(F5.0)", "[1,x]", "rc=1081"},
  };
  for (const row& r : rows) EXPECT_EQ(read_item(r.format, r.record), r.expected) << r.name;

  // The bytes as they lie in storage: the sign and exponent last.
  read_item("(F5.0)", "[1,2]");
  // The lower bound 1 has 3FFF as its top 16 bits, and the upper bound 2 has 4000. With the lowest
  // byte first, these lie in bytes 14 and 15 and in bytes 30 and 31.
  EXPECT_EQ(q[14], 0xFF);
  EXPECT_EQ(q[15], 0x3F);
  EXPECT_EQ(q[30], 0x00);
  EXPECT_EQ(q[31], 0x40);
  read_item("(F7.0)", "[EMPTY]");
  for (int b = 0; b < 32; ++b)
    EXPECT_EQ(q[b], b % 16 == 14 ? 0xFF : b % 16 == 15 ? 0x7F : 0xAA) << "byte " << b;
}

// Each bound rounded outward, against MPFR: the lower bound down, the
// upper bound up; a single number widened by one unit of its last digit.
TEST(QuadIntervalRead, BoundsRoundedOutward) {
  // Here lower and upper are the decimal ends before binary rounding, so the field 1.5 is listed
  // as 1.4 and 1.6, while the bracketed fields repeat their own numbers.
  struct row {
    std::string field;
    std::string lower, upper;  // the decimal values the bounds enclose
  } rows[] = {
      {"[0.1,0.1]", "0.1", "0.1"},
      {"[0.1]", "0.1", "0.1"},
      {"[-0.1,0.1]", "-0.1", "0.1"},
      {"1.5", "1.4", "1.6"},
      {"[-3.14159265358979323846264338327950288419716939937510,"
       "2.71828182845904523536028747135266249775724709369995]",
       "-3.14159265358979323846264338327950288419716939937510",
       "2.71828182845904523536028747135266249775724709369995"},
      {"[1E-4940,1.5E-4940]", "1E-4940", "1.5E-4940"},  // subnormal bounds
      {"[1.18973149535723176508575932662800702E4932]",
       "1.18973149535723176508575932662800702E4932",
       "1.18973149535723176508575932662800702E4932"},
  };
  for (const row& r : rows) {
    // The width is exactly the length of the field, and d = 0 keeps fields without a decimal
    // point, such as [1E-4940,1.5E-4940], from being scaled.
    const std::string format = "(F" + std::to_string(r.field.size()) + ".0)";
    EXPECT_EQ(read_item(format.c_str(), r.field),
              reference(r.lower, MPFR_RNDD) + "/" + reference(r.upper, MPFR_RNDU))
        << r.field;
  }
  // 0.1 lies between two adjacent binary128 values.
  read_item("(F9.0)", "[0.1,0.1]");
  // Words 0 and 1 are the low and high halves of the lower bound, words 2 and 3 those of the
  // upper. Equal high halves and low halves one apart mean that no binary128 value lies between
  // the bounds.
  u64 w[4];
  memcpy(w, q, 32);
  EXPECT_EQ(w[3], w[1]);
  EXPECT_EQ(w[2], w[0] + 1);
}

// Without error return 1211 is the internal engine's short report.
TEST(QuadIntervalRead, Report) {
  const auto r = testsupport::run_in_child([] {
    internal_formatted::read_file f(5, 0);
    // Set to the READ location of the other reports, so that the expected text can use the common
    // location line.
    f.s.loc = &read_at;
    f.put(0, "[2,1]");
    f.format("(F5.0)");
    __f90_sifr(&f.s);
    __f90_ifr_ia32(&f.s, q);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, std::string(banner) + " Error 1211:  unexpected form of interval value\n\n" +
                       location);
}

// The per-descriptor rows of internal READ take item type 53 under the
// real, G and INTERVAL descriptors with w.d; a direct-access record keeps
// refusing it.
TEST(QuadIntervalRead, PerDescriptorEntries) {
  constexpr i32 IFR = 3;
  // The 26 characters are divided by the widths 10, 10, 4 and 2 of the calls below. The last field
  // is the unclosed "[2", which has to give 1210.
  internal_formatted::read_file f(26, SF_ERR_RETURN | FR_END_RETURN | FMT_PER_DESCRIPTOR);
  f.put(0, "[1,2]     [0.1]     1.5 [2");
  ASSERT_EQ(__f90_sifr(&f.s), 0);
  memset(q, 0x5a, 32);
  EXPECT_EQ(__f95_VEwd(IFR, &f.s, 10, 0, 53, q, 32), 0);
  EXPECT_EQ(shown(0), pair(one, two));
  EXPECT_EQ(__f95_Gwd(IFR, &f.s, 10, 0, 53, q, 32), 0);
  EXPECT_EQ(shown(0), reference("0.1", MPFR_RNDD) + "/" + reference("0.1", MPFR_RNDU));
  EXPECT_EQ(__f95_Fwd(IFR, &f.s, 4, 0, 53, q, 32), 0);
  EXPECT_EQ(shown(0), reference("1.4", MPFR_RNDD) + "/" + reference("1.6", MPFR_RNDU));
  // The preceding read left valid bounds here; without a new fill, shown(1210) would print them as
  // changed.
  memset(q, 0x5a, 32);
  EXPECT_EQ(__f95_Ywd(IFR, &f.s, 2, 0, 53, q, 32), 1210);
  EXPECT_EQ(shown(1210), "rc=1210");
  EXPECT_TRUE(f.guards_intact());

  const auto r = run_with_files({{"d", "[1,2]     "}}, [] {
    open_direct();
    fmt_read_stmt s = block(9, {}, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR);
    s.rec = 1;
    memset(q, 0x5a, 32);
    i32 rc = __f90_sdfr(&s);
    // The field itself is well formed, so 1215 can come only from the combination of item type and
    // direct access. The expected line has no bounds, so the item must stay untouched.
    if (!rc) rc = __f95_VEwd(IO_DIRECT_READ, &s, 10, 0, 53, q, 32);
    printf("%s\n", shown(rc).c_str());
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "rc=1215\n");
}

}  // namespace quad_bounds

}  // namespace
