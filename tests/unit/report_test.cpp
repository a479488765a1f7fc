// Exact bytes of run-time error reports and check reports, written in a
// child process that then aborts.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "error.h"
#include "unit.h"

namespace {

// These tests run the error-report and check-report calls in a child process, because most of them
// abort, and compare the bytes the child leaves on standard error with texts written out in full.
// Cases of whole reports go through one helper, which puts the banner before the expected text and
// checks how the child ended. Cases of single report lines have no banner, and there the child
// must return and exit with code 0. A change of a single blank or newline in a report therefore
// shows up here.
const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
// Kind 25 selects the wording "the WRITE statement"; the 7 and the name are printed as the line
// and file. At namespace scope the lambdas can use it without a capture.
const source_location write_at_7 = {25, 7, "a.f90"};

// One report in a child process: the body produces it, and the name only labels a failure.
struct ReportCase {
  const char* name;
  std::function<void()> body;
  std::string expected_err;  // after the banner
  // True demands death by SIGABRT, false a normal exit with code 0.
  bool aborts;
};

// Runs the body in a child, so that an abort ends the child and the test goes on with the next
// case.
void check(const ReportCase& c) {
  auto r = testsupport::run_in_child(c.body);
  // The whole of standard error is compared, so extra output before or after the report fails as
  // well.
  EXPECT_EQ(r.err, banner + c.expected_err) << c.name;
  if (c.aborts) {
    // Both parts are needed: a child that exits normally, or dies of another signal such as a
    // segmentation fault, fails the case.
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.name;
  } else {
    EXPECT_TRUE(r.exited && r.exit_code == 0) << c.name;
  }
}

// Two kinds of body occur here. The unit lookup and the one-call report write the banner and abort
// by themselves; the others put a report together from single writers, which return, so these
// bodies write the banner first and call abort() last.
TEST(Report, ErrorReports) {
  const ReportCase cases[] = {
      {"illegal unit at a WRITE",
       [] {
         // The pointer is only the place for the result; the lookup must report and abort before
         // anything reads it.
         unit_block* u;
         __f90_get_numbered_unit_a(&u, -3, &write_at_7);
       },
       " Error 1001:  illegal unit number\n"
       " Location:  the WRITE statement at line 7 of \"a.f90\"\n"
       " Unit:  -3\n",
       true},
      {"unit number beyond 32 bits",
       [] {
         unit_block* u;
         // 2147483648 is 2^31, one more than a signed 32-bit integer holds. Cut to 32 bits it
         // would be printed as -2147483648, so the expected text proves that the 64-bit value
         // reaches the report.
         __f90_get_numbered_unit_a(&u, 2147483648LL, &write_at_7);
       },
       " Error 1001:  illegal unit number\n"
       " Location:  the WRITE statement at line 7 of \"a.f90\"\n"
       " Unit:  2147483648\n",
       true},
      {"gap in the table",
       [] {
         __f90_banner();
         // A number without a text gives the bare number: no colon and no blanks follow it.
         __f90_write_message(1034);
         abort();
       },
       " Error 1034\n", true},
      {"empty row",
       [] {
         __f90_banner();
         // A row that exists but is empty must look the same as a missing one.
         __f90_write_message(1219);
         abort();
       },
       " Error 1219\n", true},
      {"system error",
       [] {
         __f90_banner();
         // A small number is a system error, and its text comes from the C library. The expected
         // text calls strerror too, so the test doesn't depend on the platform's wording.
         __f90_write_message(2);
         abort();
       },
       std::string(" Error 2:  ") + strerror(2) + "\n", true},
      {"library routine location",
       [] {
         // Kind 31 names a library routine, so neither the 99 nor the file name may appear in the
         // report.
         static const source_location loc = {31, 99, "ignored.f90"};
         __f90_banner();
         __f90_write_message(1001);
         __f90_write_loc(&loc);
         abort();
       },
       " Error 1001:  illegal unit number\n Location:  the library routine \"__mapunit\"\n",
       true},
      {"bad format caret under the fourth character",
       [] {
         __f90_banner();
         __f90_write_message(1000);
         // The three blanks stand for the characters before the bad one and push the caret to the
         // right. Counting from 0, the format text starts in column 20 and the caret stands in
         // column 23, below the comma.
         __f90_write_bad_format(2, "(I5,Q)", "   ");
         abort();
       },
       " Error 1000:  format error\n"
       " Format string:    \"(I5,Q)\"\n"
       " Incorrect symbol:     ^\n",
       true},
      {"whole report in one call",
       [] {
         static const source_location loc = {1, 12, "m.f90"};
         // This call does the work of banner, message, location and abort, so nothing follows it
         // in the body.
         __f95_error_message_and_abort(1181, &loc);
       },
       " Error 1181:  attempting to allocate an allocated array\n"
       " Location:  the ALLOCATE statement at line 12 of \"m.f90\"\n",
       true},
  };
  for (const auto& c : cases) check(c);
}

// Checks the alignment on the child's own output instead of a literal, so it still holds its
// meaning if the labels of both lines change together.
TEST(Report, CaretColumnMatchesText) {
  auto r = testsupport::run_in_child([] { __f90_write_bad_format(2, "(I5,Q)", "   "); });
  auto nl = r.err.find('\n');
  // Needed before the split: with npos, nl + 1 wraps to 0 and the second part would be the whole
  // text again.
  ASSERT_NE(nl, std::string::npos);
  std::string first = r.err.substr(0, nl);
  std::string second = r.err.substr(nl + 1);
  // The quote is in column 19, so the format text starts at 19 + 1 = 20; with three characters in
  // front of the bad one the caret belongs in column 23.
  EXPECT_EQ(first.find('"') + 1 + 3, second.find('^'));
  // Guards the test itself: the character above the caret must be the one that three blanks lead
  // to in "(I5,Q)".
  EXPECT_EQ(first[first.find('"') + 1 + 3], ',');
}

// One call of a single writer with everything it prints; an empty expected text means that nothing
// may be written.
struct LineCase {
  const char* name;
  std::function<void()> write;
  std::string expected;
};

// Each writer is called alone, without the banner. The values include the limits: unit -1 is shown
// as an asterisk while -3 stays a number, and the largest unsigned 64-bit count must not turn
// negative.
TEST(Report, SingleLines) {
  const LineCase cases[] = {
      {"unit *", [] { __f90_write_unit_number(-1); }, " Unit:  *\n"},
      {"negative unit", [] { __f90_write_unit_number(-3); }, " Unit:  -3\n"},
      {"large unit", [] { __f90_write_unit_number(2147483647); }, " Unit:  2147483647\n"},
      {"no file name", [] { __f90_write_filename(nullptr); }, ""},
      {"file name", [] { __f90_write_filename("data.txt"); }, " File:  data.txt\n"},
      {"eof", [] { __f90_write_eof(); }, " End-of-file:  -1\n"},
      {"eor", [] { __f90_write_eor(); }, " End-of-record:  -2\n"},
      {"record", [] { __f90_write_record_number(12); }, " Record number 12\n"},
      {"bytes", [] { __f90_write_bytes_requested(18446744073709551615ULL); },
       " Bytes requested:  18446744073709551615\n"},
      {"discrepancy", [] { __f90_write_byte_discrepancy(8, 3); },
       " Expected 8 bytes, got 3 bytes\n"},
      {"status", [] { __f90_write_status("SCRATCH"); }, " Status:  SCRATCH\n"},
      {"empty format", [] { __f90_write_bad_format(1, nullptr, nullptr); },
       " Format string is empty!\n"},
      {"no right parenthesis", [] { __f90_write_bad_format(3, "(I5", ""); },
       " Format string has no right parenthesis!\n"},
      {"literal %d in a message", [] { __f90_write_message(1193); },
       " Error 1193:  illegal rank %d\n"},
      {"message with its own newline", [] { __f90_write_message(1211); },
       " Error 1211:  unexpected form of interval value\n\n"},
      {"second table", [] { __f90_write_message(2022); },
       " Error 2022:  deadlock in using lock variable\n"},
      {"second table gap", [] { __f90_write_message(2010); }, " Error 2010\n"},
      {"beyond the tables", [] { __f90_write_message(1500); }, " Error 1500\n"},
      {"system text always", [] { __f90_write_system_message(13); },
       std::string(" Error 13:  ") + strerror(13) + "\n"},
      {"plain line location",
       [] {
         // Kind 38 has a location but no statement name, so only the line and file are given.
         static const source_location l = {38, 4, "b.f90"};
         __f90_write_loc(&l);
       },
       " Location:  line 4 of \"b.f90\"\n"},
      {"FLUSH location",
       [] {
         static const source_location l = {60, 5, "c.f90"};
         __f90_write_loc(&l);
       },
       " Location:  the FLUSH statement at line 5 of \"c.f90\"\n"},
      {"reserved kind",
       [] {
         // The text of kind 45 replaces the whole location line: it has no label and no newline,
         // and it uses neither the line nor the file.
         static const source_location l = {45, 5, "c.f90"};
         __f90_write_loc(&l);
       },
       " UNUSED: reserved for future runtime errors"},
      // Kinds without a format and the line-and-column kind never hand
      // printf a format that reads arguments it was not given.
      {"kind without a format",
       [] {
         static const source_location l = {0, 9, "d.f90"};
         __f90_write_loc(&l);
       },
       " Location:  line 9 of \"d.f90\"\n"},
      {"kind beyond the table",
       [] {
         // A kind past the end of the table must take the same fallback as kind 0 instead of
         // reading beyond the table.
         static const source_location l = {4000, 9, "d.f90"};
         __f90_write_loc(&l);
       },
       " Location:  line 9 of \"d.f90\"\n"},
      {"line and column kind",
       [] {
         // Only kind, line and file are given here, and the report shows column 0. This wording
         // has single quotes around the file name, unlike the plain line form.
         static const source_location l = {37, 9, "d.f90"};
         __f90_write_loc(&l);
       },
       " Location:  line 9 column 0 of 'd.f90'\n"},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child(c.write);
    EXPECT_EQ(r.err, c.expected) << c.name;
    // Writers only write. Ending the program is left to their caller, so the child must come back
    // and exit with 0.
    EXPECT_TRUE(r.exited && r.exit_code == 0) << c.name;
  }
}

// A process that aborts can lose what is still in its stdio buffers, so the banner has to flush
// standard output before the report begins.
TEST(Report, BannerWritesOutPendingOutputFirst) {
  auto r = testsupport::run_in_child([] {
    fputs("pending line\n", stdout);  // stdout is a pipe: fully buffered
    __f90_banner();
    abort();
  });
  // The line can arrive only through that flush, as the body itself never flushes or exits
  // normally.
  EXPECT_EQ(r.out, "pending line\n");
  EXPECT_EQ(r.err, banner);
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// Each body is one call, since the check routines write the banner, the text and the location and
// then abort. The 64-bit forms get values beyond 32 bits, such as 1099511627776 = 2^40, to show
// that nothing is cut off.
TEST(CheckReport, Texts) {
  const ReportCase cases[] = {
      {"subscript", [] { __f90_cb_error(1, -1, "A", 10, 5, "t.f90"); },
       "Subscript out of range. Location:  line 10 column 5 of 't.f90'\n"
       "Subscript number 1 has value -1 in array 'A'\n",
       true},
      {"subscript 64-bit",
       [] { __f90_cb_error_long(2, 1099511627776LL, "BIG", 3, 1, "t.f90"); },
       "Subscript out of range. Location:  line 3 column 1 of 't.f90'\n"
       "Subscript number 2 has value 1099511627776 in array 'BIG'\n",
       true},
      {"substring end", [] { __f90_cb_err_str(2, 9, "S", 4, 7, "s.f90"); },
       "Substring out of range. Location:  line 4 column 7 of 's.f90'\n"
       "The ending point has value 9 for substring of 'S'\n",
       true},
      {"substring start", [] { __f90_cb_err_str(1, 0, "S", 4, 7, "s.f90"); },
       "Substring out of range. Location:  line 4 column 7 of 's.f90'\n"
       "The starting point has value 0 for substring of 'S'\n",
       true},
      {"substring start 64-bit", [] { __f90_cb_err_str_long(5, -4294967296LL, "S", 4, 7, "s.f90"); },
       "Substring out of range. Location:  line 4 column 7 of 's.f90'\n"
       "The starting point has value -4294967296 for substring of 'S'\n",
       true},
      {"shape", [] { __f90_shape_err(2, 3, 4, 8, 2, "h.f90"); },
       " An array expression does not conform : dim 2 is 3 , not 4\n"
       " Location:  line 8 column 2 of 'h.f90'\n",
       true},
      {"shape 64-bit", [] { __f90_shape_err_long(1, 5000000000LL, -1, 8, 2, "h.f90"); },
       " An array expression does not conform : dim 1 is 5000000000 , not -1\n"
       " Location:  line 8 column 2 of 'h.f90'\n",
       true},
      {"shape of arguments", [] { __f90_shape_arguments_err(1, 5, 6, 3, 4, "g.f90", "MATMUL"); },
       " Arguments of function \"MATMUL\" do not conform : dim 1 is 5 , not 6\n"
       " Location:  line 3 column 4 of 'g.f90'\n",
       true},
      {"reshape", [] { __f90_reshape_err(4, 6, 1, 1, "r.f90"); },
       " The SOURCE argument to RESHAPE is not large enough : it has 4 elements and needs to "
       "have 6 elements\n Location:  line 1 column 1 of 'r.f90'\n",
       true},
      {"reshape 64-bit", [] { __f90_reshape_err_long(4, 8589934592LL, 1, 1, "r.f90"); },
       " The SOURCE argument to RESHAPE is not large enough : it has 4 elements and needs to "
       "have 8589934592 elements\n Location:  line 1 column 1 of 'r.f90'\n",
       true},
      {"unassociated pointer", [] { __f95_null_pointer_err("P", 0, 2, 3, "p.f90"); },
       " Attempting to use an unassociated POINTER 'P'\n Location:  line 2 column 3 of 'p.f90'\n",
       true},
      {"unallocated allocatable", [] { __f95_null_pointer_err("A", 1, 2, 3, "p.f90"); },
       " Attempting to use an unallocated ALLOCATABLE 'A'\n"
       " Location:  line 2 column 3 of 'p.f90'\n",
       true},
      {"missing optional by kind", [] { __f95_null_pointer_err("D", 2, 2, 3, "p.f90"); },
       " Attempting to use a missing optional dummy 'D'\n Location:  line 2 column 3 of 'p.f90'\n",
       true},
      {"missing optional", [] { __f95_missing_optional_err("D", 2, 3, "p.f90"); },
       " Attempting to use a missing optional dummy 'D'\n Location:  line 2 column 3 of 'p.f90'\n",
       true},
      {"32-bit values keep their sign",
       [] { __f90_cb_error(0xffffffffu, -7, "A", 0xfffffffeu, 0xffffffffu, "t.f90"); },
       "Subscript out of range. Location:  line -2 column -1 of 't.f90'\n"
       "Subscript number -1 has value -7 in array 'A'\n",
       true},
  };
  for (const auto& c : cases) check(c);
}

// The last argument is printed twice, first in hexadecimal as unsigned and then in decimal as
// signed.
TEST(CheckReport, RunTimeDebugLine) {
  auto r = testsupport::run_in_child([] { __f90_run_time("x", "y", 255); });
  EXPECT_EQ(r.err, "x: y 0xff = 255\n");
  // With all 32 bits set the two views differ: 0xffffffff in hexadecimal, -1 in decimal.
  r = testsupport::run_in_child([] { __f90_run_time("w", "v", 0xffffffffu); });
  EXPECT_EQ(r.err, "w: v 0xffffffff = -1\n");
}

}  // namespace
