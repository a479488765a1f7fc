// Formatted WRITE on the per-descriptor path, driven as compiled code drives
// a format with run-time expressions: the statement starts with flags
// 0x1000 and no format, each edit descriptor is one call of its dispatcher
// with iotype 6 and the current item, and the statement ends with its end
// function. Each case runs on its own unit and file; the file's bytes after
// the program's end and the first nonzero result are compared.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "descriptor_entries.h"
#include "formatted_files.h"
#include "per_descriptor.h"

namespace {

using namespace formatted_files;

// The iotype tells a dispatcher which kind of statement block its second argument points to, so it
// has to match the block's type: here 6 goes with fmt_stmt, 5 with fmt_read_stmt, 4 with
// fmt_internal_stmt, 3 with fmt_internal_read_stmt and 2 with fmt_direct_stmt.
constexpr i32 SFW = 6;
// Added to a statement's flags, it makes most descriptors take an item by its size instead of
// refusing its type, and turns some error numbers into 1000.
constexpr u32 F77 = SF_F77_WRITE;

// The calls of one statement between its start and end; the first nonzero
// result ends it.
using calls = std::function<i32(fmt_stmt*)>;

// One statement and what it must give. A case that expects an error leaves the file text empty,
// because check() compares the file only when the expected result is 0.
struct descriptor_case {
  const char* name;
  calls body;
  std::string file;  // after the statement, when every call returned 0
  // Initialisation is positional, so a case that sets flags has to spell out this result as well,
  // even when it is 0.
  i32 result = 0;
  u32 flags = 0;  // besides the error return and the per-descriptor path
};

// The items, by address as the calls pass them.
i32 v42 = 42, zero = 0, five = 5, one = 1;
i8 c1 = -1;
i16 s300 = 300;
// Too large for 32 bits, so a path that cut the item to four bytes would show another number.
// Without a width it fills 23 columns, where INTEGER(4) fills 12.
i64 big = -9000000000;
// 200 is C8 in hexadecimal, which also shows that Z writes its letters in upper case.
u8 ub = 200;
u32 u4max = 0xFFFFFFFF;
// The true value is 2 and not 1, so L has to test for nonzero; a test of the lowest bit would
// print F.
u8 t1 = 2, f1 = 0;
// On a little-endian machine the low byte 0x41 is stored first, so A, which copies the item's
// bytes, writes ABCD.
u32 abcd = 0x44434241;  // "ABCD" in memory order
// The bits of 1.0 in REAL(4) are 3F800000, the text expected when Z edits this item.
float onef = 1.0f;
// An INTERVAL item is its two bounds side by side, lower first, so with REAL(4) bounds it is
// passed as type 51 with a length of 8.
float interval[2] = {1.0f, 2.0f};
char text[] = "hello";

// Builds the block that the start, descriptor and end calls of one statement share. The edit state
// begins zeroed, and mode calls such as SP or a scale factor change it for the descriptors that
// follow in the same statement.
fmt_stmt descriptor_statement(i64 unit, u32 flags) {
  // The error return is part of every block built here, so a failure comes back as a number.
  // Without that flag the runtime reports it and ends the program, which ErrorExits gets by
  // clearing the bit.
  return {.unit = unit,
          .flags = u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR | flags,
          .loc = &write_at,
          .fmt = {0, nullptr, nullptr},
          .unit_ptr = nullptr,
          .edit = {}};
}

// What one case really gave: the number its child process printed and the bytes found in its file.
struct outcome {
  i32 result;
  std::string file;
};

// Runs the whole table in one child process. Case i uses unit 100+i and the file "case" followed
// by i, so a failed statement cannot disturb the next one. The results come back through the
// child's standard output, one number a line, and the files are read once the child has ended.
std::vector<outcome> run_cases(const std::vector<descriptor_case>& cases, u32 open_flags = 0) {
  scratch d;
  ChildResult r = d.run([&] {
    // The runtime is started inside the child, so its state and a possible abort stay out of the
    // test process.
    __f90_initio_a(nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
      const i64 unit = 100 + static_cast<i64>(i);
      open_file(unit, ("case" + std::to_string(i)).c_str(), open_flags);
      fmt_stmt s = descriptor_statement(unit, cases[i].flags);
      // The start call comes first; the body's descriptor calls work on the statement it has
      // opened.
      i32 rc = __f90_ssfw(&s);
      if (rc == 0) rc = cases[i].body(&s);
      // The end function is skipped after a nonzero result, because the failing call has already
      // finished the statement and given the unit up, as ErrorExits checks.
      if (rc == 0) rc = __f90_esfw(&s);
      // A line is printed for failures too, so that line i belongs to case i when the parent reads
      // them back.
      printf("%d\n", rc);
    }
    __f90_cleanup();
  });
  // A failed expectation does not stop here, so the cases that did run are still compared and
  // named.
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  // With the error return set, a refusal must not write a report, so standard error stays empty
  // even for tables full of errors.
  EXPECT_EQ(r.err, "");
  std::vector<outcome> out;
  std::istringstream lines(r.out);
  for (size_t i = 0; i < cases.size(); ++i) {
    // If the child stopped early the stream runs out and the extraction leaves -98 in place. No
    // case expects that number, so the missing results show up as failures.
    outcome o{-98, d.file("case" + std::to_string(i))};
    lines >> o.result;
    out.push_back(o);
  }
  return out;
}

// Compares every case of a table and names the ones that differ, going on after a mismatch so one
// run shows them all.
void check(const std::vector<descriptor_case>& cases, u32 open_flags = 0) {
  const std::vector<outcome> got = run_cases(cases, open_flags);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].result, cases[i].result) << cases[i].name;
    // What a failed statement leaves in its file is not part of the table; ErrorExits looks at
    // that.
    if (cases[i].result == 0) {
      EXPECT_EQ(got[i].file, cases[i].file) << cases[i].name;
    }
  }
}

// Runs the calls in order while they return 0; the first nonzero result.
calls seq(std::vector<calls> steps) {
  // The steps are captured by copy, because the returned function is called long after the
  // argument of seq() is gone.
  return [steps](fmt_stmt* s) {
    for (const calls& c : steps)
      if (i32 rc = c(s)) return rc;
    // Reached when no step failed, and also for an empty list of steps.
    return 0;
  };
}
// A quoted string of the format. Only the pointer is kept, so the text must outlive the call, as
// literals do. The length is taken with strlen, so a text holding a zero byte would be cut there.
calls str(const char* t) {
  return [t](fmt_stmt* s) { return __f95_Str(SFW, s, t, static_cast<i64>(strlen(t))); };
}
// The end of the format with no items left, which ends the record. The same call with 1 as its
// last argument means that items remain, so the format reverts to its start.
calls end_of_list() {
  return [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 0); };
}

// The record of the example, and the same format parsed: the two
// paths give the same bytes.
TEST(PerDescriptorWrite, SameRecordAsTheParsedFormat) {
  // The record builds up as "  042" from I5.3 of 42, then "ab", two blanks and "xyz". The last
  // call passes item type 0, which stands for no item left: a data descriptor then ends the list
  // itself, and end_of_list() is not needed.
  const calls example = seq({
      [](fmt_stmt* s) { return __f95_Iwm(SFW, s, 5, 3, 13, &v42, 4); },
      str("ab"),
      [](fmt_stmt* s) { return __f95_Xn(SFW, s, 2); },
      [](fmt_stmt* s) { return __f95_A(SFW, s, 1, const_cast<char*>("xyz"), 3); },
      [](fmt_stmt* s) { return __f95_I(SFW, s, 0, nullptr, 0); },
  });
  check({{"I5.3,'ab',2X,A", example, "  042ab  xyz\n"}});
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "parsed");
    fmt_stmt s = statement(10, "(I5.3,'ab',2X,A)");
    // The parsed path makes one call for each item and finds the descriptors in the format itself.
    // The chain stops at the first nonzero result, and exit code 80 carries the failure to the
    // parent.
    if (__f90_ssfw(&s) || __f90_sfw_i4(&s, 42) || __f90_sfw_ch(&s, "xyz", 3) || __f90_esfw(&s))
      _exit(80);
    __f90_cleanup();
  });
  // An assertion, since the file says nothing useful if the child did not finish.
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(d.file("parsed"), "  042ab  xyz\n");
}

// Each item kind under the integer, character and logical descriptors, the
// defaults of the forms without a width and the modes the inline entries
// set.
TEST(PerDescriptorWrite, ItemsUnderEachDescriptor) {
  // Most items need only one data descriptor and the end of the record, so the shared ending is
  // added here.
  auto one_item = [](std::function<i32(fmt_stmt*)> f) { return seq({f, end_of_list()}); };
  // Widths are part of what is checked. B without a width takes eight digits a byte and one more
  // column: 9 for INTEGER(1), 25 for three characters. For "abc" the first character is the most
  // significant, giving 1100001 01100010 01100011 behind two blanks. Modes last until changed, so
  // the +42 under SP is followed by a plain 42 after SS. A radix of 0 returns to decimal, and 1
  // and 37 leave decimal in force. An INTERVAL under the integer descriptors returns 0 and writes
  // nothing, so "<" and ">" meet.
  check({
      {"I of INTEGER(4), (8)", seq({[](fmt_stmt* s) { return __f95_I(SFW, s, 13, &v42, 4); },
                                    [](fmt_stmt* s) { return __f95_I(SFW, s, 14, &big, 8); },
                                    end_of_list()}),
       "          42            -9000000000\n"},
      {"I under SP", seq({[](fmt_stmt* s) { return __f95_SP(SFW, s); },
                          [](fmt_stmt* s) { return __f95_I(SFW, s, 13, &v42, 4); },
                          [](fmt_stmt* s) { return __f95_SS(SFW, s); },
                          [](fmt_stmt* s) { return __f95_Iwm(SFW, s, 4, 1, 13, &v42, 4); },
                          end_of_list()}),
       "         +42  42\n"},
      {"a negative m is 0: the zero field is blanks",
       one_item([](fmt_stmt* s) { return __f95_Iwm(SFW, s, 5, -1, 13, &zero, 4); }), "     \n"},
      {"Iw.m of INTEGER(1) and (2)",
       seq({[](fmt_stmt* s) { return __f95_Iwm(SFW, s, 4, 1, 11, &c1, 1); },
            [](fmt_stmt* s) { return __f95_Iwm(SFW, s, 4, 1, 12, &s300, 2); }, end_of_list()}),
       "  -1 300\n"},
      {"unsigned I", one_item([](fmt_stmt* s) { return __f95_I(SFW, s, 23, &u4max, 4); }),
       "  4294967295\n"},
      {"B without a width: INTEGER(1) in 9, CHARACTER*3 in 25",
       seq({[](fmt_stmt* s) { return __f95_B(SFW, s, 11, &c1, 1); },
            [](fmt_stmt* s) { return __f95_B(SFW, s, 1, const_cast<char*>("abc"), 3); },
            end_of_list()}),
       " 11111111  11000010110001001100011\n"},
      {"O and Z without a width, Z in upper case",
       seq({[](fmt_stmt* s) { return __f95_O(SFW, s, 13, &v42, 4); },
            [](fmt_stmt* s) { return __f95_Z(SFW, s, 21, &ub, 1); },
            [](fmt_stmt* s) { return __f95_Zwm(SFW, s, 6, 4, 13, &v42, 4); }, end_of_list()}),
       "          52     C8  002A\n"},
      {"Z of the bytes of a REAL(4)",
       one_item([](fmt_stmt* s) { return __f95_Z(SFW, s, 41, &onef, 4); }),
       "    3F800000\n"},
      {"A of an INTEGER(4) is its bytes; of length 0 nothing, not even the tab's gap",
       seq({[](fmt_stmt* s) { return __f95_A(SFW, s, 13, &abcd, 4); },
            [](fmt_stmt* s) { return __f95_Tn(SFW, s, 8); },
            [](fmt_stmt* s) { return __f95_A(SFW, s, 1, text, 0); }, end_of_list()}),
       "ABCD\n"},
      {"Aw shorter and longer than the item",
       seq({[](fmt_stmt* s) { return __f95_Aw(SFW, s, 7, 1, text, 5); },
            [](fmt_stmt* s) { return __f95_Aw(SFW, s, 2, 1, text, 5); }, end_of_list()}),
       "  hellohe\n"},
      {"L and Lw of LOGICAL(1)",
       seq({[](fmt_stmt* s) { return __f95_L(SFW, s, 31, &t1, 1); },
            [](fmt_stmt* s) { return __f95_Lw(SFW, s, 3, 31, &f1, 1); }, end_of_list()}),
       " T  F\n"},
      {"G of CHARACTER, LOGICAL and INTEGER; G5.2 as A5 and L5",
       seq({[](fmt_stmt* s) { return __f95_G(SFW, s, 1, text, 5); },
            [](fmt_stmt* s) { return __f95_G(SFW, s, 33, &one, 4); },
            [](fmt_stmt* s) { return __f95_Gwd(SFW, s, 7, 2, 1, text, 5); },
            [](fmt_stmt* s) { return __f95_Gwd(SFW, s, 5, 2, 33, &one, 4); },
            [](fmt_stmt* s) { return __f95_Gwde(SFW, s, 12, 4, 2, 13, &one, 4); },
            end_of_list()}),
       "hello T  hello    T           1\n"},
      {"I, B, O, Z and G on an INTERVAL item write nothing",
       seq({str("<"), [](fmt_stmt* s) { return __f95_I(SFW, s, 51, interval, 8); },
            [](fmt_stmt* s) { return __f95_Bwm(SFW, s, 9, 1, 51, interval, 8); },
            [](fmt_stmt* s) { return __f95_O(SFW, s, 51, interval, 8); },
            [](fmt_stmt* s) { return __f95_Zwm(SFW, s, 9, 1, 52, interval, 16); },
            [](fmt_stmt* s) { return __f95_G(SFW, s, 51, interval, 8); },
            [](fmt_stmt* s) { return __f95_I(SFW, s, 99, interval, 8); }, str(">"),
            end_of_list()}),
       "<>\n"},
      {"under SU a 1-byte value is unsigned",
       one_item([](fmt_stmt* s) {
         // The mode is stored straight into the block. The byte 0xFF then reads as 255, where the
         // same descriptor and item give -1 in the Iw.m case above.
         s->edit.sign_mode = 3;
         return __f95_Iwm(SFW, s, 4, 1, 11, &c1, 1);
       }),
       " 255\n"},
      {"radix 16 of R, then radixes that are none",
       seq({[](fmt_stmt* s) { return __f95_Radix(SFW, s, 16); },
            [](fmt_stmt* s) { return __f95_Iwm(SFW, s, 4, 1, 13, &v42, 4); },
            [](fmt_stmt* s) { return __f95_Radix(SFW, s, 0); },
            [](fmt_stmt* s) { return __f95_I(SFW, s, 13, &v42, 4); },
            [](fmt_stmt* s) { return __f95_Radix(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_Iwm(SFW, s, 3, 1, 13, &v42, 4); },
            [](fmt_stmt* s) { return __f95_Radix(SFW, s, 37); },
            [](fmt_stmt* s) { return __f95_Iwm(SFW, s, 3, 1, 13, &v42, 4); }, end_of_list()}),
       "  2A          42 42 42\n"},
  });
}

// T, TL, TR and X, negative steps among them: the position never leaves the
// record.
TEST(PerDescriptorWrite, Positions) {
  // Columns count from 1, and a move beyond the left edge stops there. After "ab" the position is
  // column 3, so TL5 lands on column 1 and "x" replaces "a"; T10 followed by TL5 is column 5, and
  // writing "y" there fills columns 3 and 4 with blanks, giving "xb  y". Moving back does not
  // shorten the record: "abc", a long move left and "x" give "xbc". Even an empty string after X
  // brings the skipped blanks into the record, unlike an A item of length 0 after T.
  check({
      {"TR before the record start stops at it",
       seq({str("abc"), [](fmt_stmt* s) { return __f95_TRn(SFW, s, -100); },
            [](fmt_stmt* s) { return __f95_A(SFW, s, 1, const_cast<char*>("x"), 1); },
            end_of_list()}),
       "xbc\n"},
      {"X back by one", seq({str("abc"), [](fmt_stmt* s) { return __f95_Xn(SFW, s, -1); },
                             str("Z"), end_of_list()}),
       "abZ\n"},
      {"T0, T-3 and T1 are the record start",
       seq({str("abcdef"), [](fmt_stmt* s) { return __f95_Tn(SFW, s, 0); }, str("1"),
            [](fmt_stmt* s) { return __f95_Tn(SFW, s, -3); }, str("2"),
            [](fmt_stmt* s) { return __f95_Tn(SFW, s, 1); }, str("3"), end_of_list()}),
       "3bcdef\n"},
      {"T3 then H over the record keeps its length",
       seq({str("abcdef"), [](fmt_stmt* s) { return __f95_Tn(SFW, s, 3); },
            [](fmt_stmt* s) { return __f95_H(SFW, s, "XY", 2); }, end_of_list()}),
       "abXYef\n"},
      {"TL5 at column 3 and at column 10",
       seq({str("ab"), [](fmt_stmt* s) { return __f95_TLn(SFW, s, 5); }, str("x"),
            [](fmt_stmt* s) { return __f95_Tn(SFW, s, 10); },
            [](fmt_stmt* s) { return __f95_TLn(SFW, s, 5); }, str("y"), end_of_list()}),
       "xb  y\n"},
      {"X then an empty string leaves the blanks",
       seq({[](fmt_stmt* s) { return __f95_Xn(SFW, s, 5); }, str(""), end_of_list()}),
       "     \n"},
  });
}

// How the data transfer and its records end on this path.
TEST(PerDescriptorWrite, RecordEnds) {
  // A reversion ends the record and leaves a mark that a data descriptor clears. A second
  // reversion that finds the mark still set is an error, since such a format could go round
  // forever without using an item. A string does not clear the mark, but a refused INTERVAL item
  // does: there "x", the empty record after it and the final one give "x" and three line ends. A
  // data descriptor called with type 0 ends the record, yet further calls may start another, hence
  // "q", "l", "e" and "v" on lines of their own.
  check({
      {"two slashes after 'x'",
       seq({str("x"), [](fmt_stmt* s) { return __f95_Slash(SFW, s); },
            [](fmt_stmt* s) { return __f95_Slash(SFW, s); }, str("y"), end_of_list()}),
       "x\n\ny\n"},
      {"reversion ends the record", seq({str("x"), [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); },
                                         [](fmt_stmt* s) { return __f95_I(SFW, s, 13, &one, 4); },
                                         [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); },
                                         str("y"), end_of_list()}),
       "x\n           1\ny\n"},
      {"a second reversion without a data descriptor",
       seq({str("x"), [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); }}),
       "", 1216},
      {"the same in a FORTRAN 77 compatible statement",
       seq({str("x"), [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); }}),
       "", 1000, F77},
      {"a refused item still counts as a data descriptor",
       seq({str("x"), [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_I(SFW, s, 51, interval, 8); },
            [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); }, end_of_list()}),
       "x\n\n\n"},
      {"':' with items left does nothing, without ends the record",
       seq({str("a"), [](fmt_stmt* s) { return __f95_Colon(SFW, s, 1); }, str("b"),
            [](fmt_stmt* s) { return __f95_Colon(SFW, s, 0); }}),
       "ab\n"},
      {"an item of type 0 under each descriptor family ends the record",
       seq({str("q"), [](fmt_stmt* s) { return __f95_Q(SFW, s, 0, nullptr, 0); }, str("l"),
            [](fmt_stmt* s) { return __f95_Lw(SFW, s, 2, 0, nullptr, 0); }, str("e"),
            [](fmt_stmt* s) { return __f95_Ewd(SFW, s, 9, 2, 0, nullptr, 0); }, str("v"),
            [](fmt_stmt* s) { return __f95_VFwd(SFW, s, 10, 2, 0, nullptr, 0); }}),
       "q\nl\ne\nv\n"},
      {"no end of the data transfer: the record is left open", str("open"), "open"},
  });
}

// A non-advancing statement, '$' and the records that continue the line.
TEST(PerDescriptorWrite, OpenRecords) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "out");
    fmt_stmt s = descriptor_statement(10, 0);
    if (__f90_ssfw(&s) || __f90_sfw_advance(&s, "NO", 2) || __f95_Str(SFW, &s, "ab", 2) ||
        __f95_I(SFW, &s, 0, nullptr, 0) || __f90_esfw(&s))
      _exit(80);
    // This pointer is read again after the next two statements, so the test relies on the unit's
    // block staying where it is while the unit is open.
    const unit_block* u = peek_unit(10);
    // Two characters are in the record and the record number is still 1: the record has not been
    // ended or counted.
    printf("column %lld records %lld\n", static_cast<long long>(u->column),
           static_cast<long long>(u->next_record));
    fmt_stmt t = descriptor_statement(10, 0);
    // With items left '$' does nothing, so the first call changes nothing; the second, with none
    // left, ends the list and holds the line. "cd" continues at column 3 and the column becomes 4.
    if (__f90_ssfw(&t) || __f95_Str(SFW, &t, "cd", 2) || __f95_Dollar(SFW, &t, 1) ||
        __f95_Dollar(SFW, &t, 0) || __f90_esfw(&t))
      _exit(81);
    printf("column %lld\n", static_cast<long long>(u->column));
    fmt_stmt v = descriptor_statement(10, 0);
    // An ordinary end of the list closes the line that the two earlier statements held open, so
    // the column returns to 0 and the next record is 2.
    if (__f90_ssfw(&v) || __f95_Str(SFW, &v, "ef", 2) || __f95_Endfmt(SFW, &v, 0) ||
        __f90_esfw(&v))
      _exit(82);
    printf("column %lld records %lld\n", static_cast<long long>(u->column),
           static_cast<long long>(u->next_record));
    __f90_cleanup();
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "column 2 records 1\ncolumn 4\ncolumn 0 records 2\n");
  // Three statements make a single record, with no blank or line end where they meet.
  EXPECT_EQ(d.file("out"), "abcdef\n");
}

// The record end of '/' and of the end of the list on a print-form unit,
// and the end of the list when the record reaches the buffer's end.
TEST(PerDescriptorWrite, CarriageControlAndAFullBuffer) {
  // On a print-form unit the first character of a record is carriage control: '1' becomes a form
  // feed and the blank before "x" disappears. The first record is ended by '/', the second by the
  // end of the list, so both ways of ending are covered.
  check({{"'1abc' then '/'",
          seq({str("1abc"), [](fmt_stmt* s) { return __f95_Slash(SFW, s); }, str(" x"),
               end_of_list()}),
          "\fabc\nx\n"}},
        OPEN_PRINT);
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "full");
    unit_block* u = peek_unit(10);
    fmt_stmt s = descriptor_statement(10, 0);
    if (__f90_ssfw(&s)) _exit(80);
    // Exactly as many characters as the buffer holds, so the line end that follows has no room
    // left. The size is taken from the unit itself and does not depend on a fixed number.
    const std::string fill(static_cast<size_t>(u->buffer_end - u->buffer_base), 'r');
    if (__f95_Str(SFW, &s, fill.data(), static_cast<i64>(fill.size())) ||
        __f95_Endfmt(SFW, &s, 0))
      _exit(81);
    // Measured after the end of the list and before the end function. One byte means that the full
    // buffer was emptied first and the line end was then put at its start, not past the buffer's
    // end.
    printf("%ld\n", static_cast<long>(u->data_end - u->buffer_base));
    if (__f90_esfw(&s)) _exit(82);
    __f90_cleanup();
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
}

// The FORTRAN 77 compatible statement: items by their size, the end of the
// list before that path.
TEST(PerDescriptorWrite, FortranSeventySevenItems) {
  // Compatible editing looks at an item's bytes and length, so L of 5 is T and L of 0 is F, and
  // the four bytes of 42 passed as characters still print as 42 under I. Lw with width 0 gives a
  // bare "F" here, where Refusals expects 1073 for a LOGICAL(1) in an ordinary statement. The two
  // ways of ending the list without an item show that type 0 is dealt with before the size is
  // looked at. Unsigned items are still refused with 1215, and Q with an item gives 1000 in place
  // of 1215.
  check({
      {"the end of the list through Q",
       seq({str("ab"), [](fmt_stmt* s) { return __f95_Q(SFW, s, 0, nullptr, 0); }}), "ab\n", 0,
       F77},
      {"the end of the list through Iw.m, with no item",
       seq({str("ab"), [](fmt_stmt* s) { return __f95_Iwm(SFW, s, 3, 1, 0, nullptr, 0); }}),
       "ab\n", 0, F77},
      {"L of an INTEGER(4) by its value",
       seq({[](fmt_stmt* s) { return __f95_L(SFW, s, 13, &five, 4); },
            [](fmt_stmt* s) { return __f95_Lw(SFW, s, 0, 13, &zero, 4); }, end_of_list()}),
       " TF\n", 0, F77},
      {"L of a CHARACTER*6 whose first four bytes are zero",
       seq({[](fmt_stmt* s) { return __f95_L(SFW, s, 1, const_cast<char*>("\0\0\0\0ab"), 6); },
            end_of_list()}),
       " F\n", 0, F77},
      {"I of a CHARACTER*4 by its size",
       seq({[](fmt_stmt* s) { return __f95_I(SFW, s, 1, &v42, 4); }, end_of_list()}),
       "          42\n", 0, F77},
      {"O of three bytes", seq({[](fmt_stmt* s) {
                                  // The length 3 is passed explicitly because the bytes contain
                                  // zeros. The first byte is the most significant, so the value is
                                  // 0x010000, or 65536, which is 200000 in octal.
                                  return __f95_O(SFW, s, 1, const_cast<char*>("\1\0\0"), 3);
                                },
                                end_of_list()}),
       "      200000\n", 0, F77},
      {"B has no compatible path",
       seq({[](fmt_stmt* s) { return __f95_B(SFW, s, 11, &c1, 1); }, end_of_list()}),
       " 11111111\n", 0, F77},
      {"unsigned items keep their own path",
       seq({[](fmt_stmt* s) { return __f95_L(SFW, s, 23, &u4max, 4); }}), "", 1215, F77},
      {"Q with an item", seq({[](fmt_stmt* s) { return __f95_Q(SFW, s, 13, &v42, 4); }}), "",
       1000, F77},
  });
}

// Items a descriptor refuses, operands out of range.
TEST(PerDescriptorWrite, Refusals) {
  // No end of the list is added: the single call is expected to fail, and a failure ends the
  // statement.
  auto only = [](std::function<i32(fmt_stmt*)> f) { return seq({f}); };
  // The numbers separate the reasons: 1215 for an item type the descriptor cannot edit, 1072 for a
  // negative length or A width, 1073 for an L width of 0. INTERVAL items differ by family: E
  // without w.d refuses one with 1215, while I, B, O, Z and G without w.d pass over it and return
  // 0.
  check({
      {"L of an INTEGER(4)", only([](fmt_stmt* s) { return __f95_L(SFW, s, 13, &five, 4); }), "",
       1215},
      {"Lw of a CHARACTER", only([](fmt_stmt* s) { return __f95_Lw(SFW, s, 2, 1, text, 5); }),
       "", 1215},
      {"E of a CHARACTER", only([](fmt_stmt* s) { return __f95_E(SFW, s, 1, text, 2); }), "",
       1215},
      {"Fwd of a LOGICAL", only([](fmt_stmt* s) { return __f95_Fwd(SFW, s, 8, 2, 33, &one, 4); }),
       "", 1215},
      {"E without w.d of an INTERVAL",
       only([](fmt_stmt* s) { return __f95_E(SFW, s, 51, interval, 8); }), "", 1215},
      {"ES of an unknown type", only([](fmt_stmt* s) { return __f95_ES(SFW, s, 77, &one, 4); }),
       "", 1215},
      {"Q with an item", only([](fmt_stmt* s) { return __f95_Q(SFW, s, 13, &v42, 4); }), "",
       1215},
      {"Lw of width 0", only([](fmt_stmt* s) { return __f95_Lw(SFW, s, 0, 31, &t1, 1); }), "",
       1073},
      {"Aw of width -1", only([](fmt_stmt* s) { return __f95_Aw(SFW, s, -1, 1, text, 5); }), "",
       1072},
      {"a string of length -1", only([](fmt_stmt* s) { return __f95_Str(SFW, s, "x", -1); }), "",
       1072},
      {"H of length -1", only([](fmt_stmt* s) { return __f95_H(SFW, s, "x", -1); }), "", 1072},
      {"VEwd of an INTEGER(4)", only([](fmt_stmt* s) { return __f95_VEwd(SFW, s, 20, 3, 13, &v42, 4); }),
       "", 1215},
      {"Ywd of a REAL(4)", only([](fmt_stmt* s) { return __f95_Ywd(SFW, s, 15, 4, 41, &onef, 4); }),
       "", 1215},
      {"Ywde of a REAL", only([](fmt_stmt* s) { return __f95_Ywde(SFW, s, 20, 3, 2, 41, &onef, 4); }),
       "", 1215},
      {"VFwd of a CHARACTER", only([](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, 3, 1, text, 5); }),
       "", 1215},
      {"VGwd of an INTERVAL of REAL(16) bounds",
       only([](fmt_stmt* s) { return __f95_VGwd(SFW, s, 25, 3, 53, interval, 32); }), "", 1215},
  });
}

// The exits of a refusal and of an editor's error: the unit given up (so
// that another thread's statement on it completes) and an owned format
// freed when the number is returned; the report with the unit and file
// lines and the end of the program otherwise.
TEST(PerDescriptorWrite, ErrorExits) {
  // Static storage lets the lambdas in the table use the bounds without a capture, and the table
  // below keeps nothing but the functions.
  static double bounds[2] = {0.1, 0.2};
  struct exit_case {
    calls failing;
    i32 result;
    std::string message;
  };
  // The first and third cases are refused for their item type; the middle one has a fitting item
  // but a negative d, so the number comes from the editor. Both kinds of failure must leave the
  // statement in the same way.
  const exit_case cases[] = {
      {[](fmt_stmt* s) { return __f95_L(SFW, s, 13, &five, 4); }, 1215, incompatible_item},
      {[](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, -1, 52, bounds, 16); }, 1067,
       " Error 1067:  corrupted format\n"},
      {[](fmt_stmt* s) { return __f95_Ywd(SFW, s, 15, 4, 41, &onef, 4); }, 1215,
       incompatible_item},
  };
  for (const exit_case& c : cases) {
    // Each failure is tried with the error return and without it. The second way kills the
    // process, so every combination has a child and a directory of its own.
    for (bool returns : {true, false}) {
      scratch d;
      ChildResult r = d.run([&] {
        __f90_initio_a(nullptr);
        open_file(10, "out.txt");
        fmt_stmt s = descriptor_statement(10, FMT_OWNED_FORMAT);
        // Clearing the bit after the block is built selects the other exit: the report on standard
        // error and the end of the program.
        if (!returns) s.flags &= ~u32{SF_ERR_RETURN};
        // The statement owns this memory because of FMT_OWNED_FORMAT. Its bytes are not
        // initialised, which is enough here, as the descriptors come from the calls and the block
        // only has to be released.
        s.fmt.format = static_cast<i32*>(malloc(16));
        // Writing "x" first leaves a record open, so the failure happens in the middle of a record
        // and its handling shows in the file.
        if (__f90_ssfw(&s) || __f95_Str(SFW, &s, "x", 1)) _exit(80);
        const i32 rc = c.failing(&s);
        // A null format pointer shows that the error exit released the memory. The last number is
        // 1 if a statement of another thread could finish on the same unit, which it could not
        // while this statement still held it.
        printf("%d %s %d\n", rc, s.fmt.format ? "kept" : "freed", other_thread_completes(10));
        __f90_cleanup();
      });
      if (returns) {
        EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(c.result) + " freed 1\n");
        // The broken statement's record was ended after "x", so the other thread's text starts on
        // a new line.
        EXPECT_EQ(d.file("out.txt"), "x\nother\n");
      } else {
        // Reaching the printf in the child would be a failure here; the process must die in the
        // failing call.
        EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
        EXPECT_EQ(r.err, banner + c.message + location + " Unit:  10\n File:  out.txt\n");
        // What was written before the error still reaches the file, line end included, although
        // the program ends by a signal.
        EXPECT_EQ(d.file("out.txt"), "x\n");
      }
    }
  }
}

// An iotype outside 1 to 6: the message and SIGABRT, nothing else on
// standard error, whatever the statement asked for; ':' and '$' with items
// left return first.
TEST(PerDescriptorWrite, UnknownIotype) {
  // The runtime's text is compared byte for byte, spelling included.
  const std::string message = "VFE is not imlemented for this iotype\n";
  // The block asks for the error return and the statement is never started, so the cases show that
  // neither matters once the iotype is unknown.
  fmt_stmt s = descriptor_statement(10, 0);
  // Inside this test the name hides the alias used by the other tests. The list mixes data,
  // position, control and mode entries and takes values on both sides of the valid range.
  const std::function<void()> calls[] = {
      [&] { __f95_I(7, &s, 13, &v42, 4); },
      [&] { __f95_Iwm(0, &s, 5, 1, 13, &v42, 4); },
      [&] { __f95_Tn(-1, &s, 1); },
      [&] { __f95_Colon(9, &s, 0); },
      [&] { __f95_Dollar(9, &s, 0); },
      [&] { __f95_Endfmt(7, &s, 0); },
      [&] { __f95_VDwd(8, &s, 1, 1, 0, nullptr, 0); },
      [&] { __f95_SP(7, &s); },
  };
  // Every call aborts its process, so each one gets its own child.
  for (const auto& call : calls) {
    ChildResult r = testsupport::run_in_child(call);
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
  }
  // These run in the test process itself, which an abort would end: with items left they return 0
  // before the iotype is looked at.
  EXPECT_EQ(__f95_Colon(9, &s, 1), 0);
  EXPECT_EQ(__f95_Dollar(9, &s, 1), 0);
}

// The mode entries change the field of the statement's own kind, and only
// where the kind has it: the sign and rounding modes on output, the blank
// mode on input.
TEST(PerDescriptorWrite, ModesOfEachBlockKind) {
  // Plain zeroed blocks, with no unit open and no statement started: the mode entries only change
  // fields of the block they are given.
  fmt_stmt w{};
  fmt_read_stmt r{};
  fmt_direct_stmt dw{};
  fmt_internal_stmt iw{};
  fmt_internal_read_stmt ir{};
  EXPECT_EQ(__f95_SP(6, &w), 0);
  EXPECT_EQ(w.edit.sign_mode, 1);
  // Adding the results checks several calls at once, as each should be 0. The effects are then
  // read from each block.
  EXPECT_EQ(__f95_S(4, &iw) + __f95_SP(2, &dw), 0);
  EXPECT_EQ(iw.edit.sign_mode, 2);
  EXPECT_EQ(dw.edit.sign_mode, 1);
  // A mode that does not belong to the statement's direction is accepted and ignored: a sign or
  // rounding mode on a READ, and a blank mode on a WRITE. The flags checked next must still be 0.
  EXPECT_EQ(__f95_SP(5, &r) + __f95_RU(1, &r) + __f95_BZ(6, &w) + __f95_BZ(4, &iw), 0);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(w.flags, 0u);
  EXPECT_EQ(iw.flags, 0u);
  EXPECT_EQ(__f95_RC(6, &w), 0);
  EXPECT_EQ(w.flags, 5u << 23);
  EXPECT_EQ(__f95_RZ(6, &w), 0);
  // The rounding mode is a field of several bits that is replaced as a whole. Setting 3 after 5
  // must give 3; joining the bits without clearing the old ones would give 7.
  EXPECT_EQ(w.flags, 3u << 23);
  EXPECT_EQ(__f95_BZ(3, &ir), 0);
  EXPECT_EQ(ir.flags, FR_BLANK_ZERO);
  EXPECT_EQ(__f95_BN(3, &ir), 0);
  // BN takes away the bit that BZ set and adds none of its own.
  EXPECT_EQ(ir.flags, 0u);
  EXPECT_EQ(__f95_DC(5, &r), 0);
  EXPECT_EQ(r.flags, u32{SF_DECIMAL_COMMA});
  EXPECT_EQ(__f95_DP(5, &r), 0);
  // Comparing the whole word shows that the comma setting went away when the point was chosen.
  EXPECT_EQ(r.flags, u32{SF_DECIMAL_POINT});
  EXPECT_EQ(__f95_Pk(3, &ir, -2) + __f95_Radix(3, &ir, 8) + __f95_Pk(2, &dw, 3), 0);
  // A negative scale factor is stored as it is; whether it suits a descriptor is decided when an
  // item is edited, as the 1078 case of IntervalEntries shows.
  EXPECT_EQ(ir.edit.scale, -2);
  EXPECT_EQ(ir.edit.radix, 8);
  EXPECT_EQ(dw.edit.scale, 3);
  // The positions of the internal blocks are their own.
  char record[10] = {};
  // Both records span the ten bytes and start at offset 4, so a move of 9 to the left would go
  // past the start.
  ir.record = {record, record + 4, record + 10};
  iw.record = {record, record + 4, record + 4, record + 10};
  // TL9 and X with -9 both stop at the first byte of the record.
  EXPECT_EQ(__f95_TLn(3, &ir, 9) + __f95_Xn(4, &iw, -9), 0);
  EXPECT_EQ(ir.record.pos, record);
  EXPECT_EQ(iw.record.pos, record);
  // T counts columns from 1, so T7 is offset 6; TR counts from the current position, which the
  // calls above left at offset 0, so TR3 is offset 3.
  EXPECT_EQ(__f95_Tn(3, &ir, 7) + __f95_TRn(4, &iw, 3), 0);
  EXPECT_EQ(ir.record.pos, record + 6);
  EXPECT_EQ(iw.record.pos, record + 3);
}

// '$' at the end of a direct-access or internal-file READ does nothing.
TEST(PerDescriptorWrite, DollarOfTheReadEngines) {
  fmt_internal_read_stmt ir{};
  ir.flags = SF_ERR_RETURN;
  fmt_read_stmt dr{};
  dr.flags = SF_ERR_RETURN;
  // Iotype 1 is the direct-access READ and uses the same block type as iotype 5. No items are left
  // in either call, the case in which '$' ends the list of a sequential WRITE.
  EXPECT_EQ(__f95_Dollar(1, &dr, 0), 0);
  EXPECT_EQ(__f95_Dollar(3, &ir, 0), 0);
}

}  // namespace

namespace {

// The real descriptors give the fields the parsed path gives the same
// format; the forms that path has no twin for against its FORTRAN 77
// compatible item path, or by their text.
struct twin_case {
  const char* name;
  // These calls must contain their own end of the list, because run_twins() adds only the start
  // and the end function.
  calls per_descriptor;
  std::string format;  // the parsed twin
  calls items;         // its items through the item entries
  // The two paths have separate flags, so a twin may run under another mode; the FORTRAN 77 cases
  // here set both.
  u32 flags = 0;
  u32 twin_flags = 0;
};

// Each case's statement on the per-descriptor path and its twin, on units
// of their own: the two files.
struct twin_files {
  std::string per_descriptor, parsed;
};
// Works for any table whose entries have a name, per_descriptor, format, items, flags and
// twin_flags, which twin_case and interval_twin both do. A failing statement prints its case and
// path, and the parent expects no output at all, so the message names the culprit.
template <class Case, size_t n>
std::vector<twin_files> run_twins(const Case (&cases)[n]) {
  scratch d;
  ChildResult r = d.run([&] {
    __f90_initio_a(nullptr);
    // Case i uses units 100+i and 150+i, and the files carry the unit numbers. The two ranges
    // would meet with more than 50 cases.
    i64 unit = 100;
    for (const Case& c : cases) {
      open_file(unit, ("pd" + std::to_string(unit)).c_str());
      fmt_stmt s = descriptor_statement(unit, c.flags);
      if (__f90_ssfw(&s) || c.per_descriptor(&s) || __f90_esfw(&s)) printf("%s: per-descriptor\n", c.name);
      open_file(unit + 50, ("pd" + std::to_string(unit + 50)).c_str());
      // The twin block is built from the format text and lacks the per-descriptor flag, so the
      // runtime takes the descriptors from the format.
      fmt_stmt t = statement(unit + 50, c.format, u32{SF_ERR_RETURN} | c.twin_flags);
      if (__f90_ssfw(&t) || c.items(&t) || __f90_esfw(&t)) printf("%s: parsed\n", c.name);
      ++unit;
    }
    __f90_cleanup();
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<twin_files> files;
  for (size_t i = 0; i < n; ++i)
    files.push_back({d.file("pd" + std::to_string(100 + i)), d.file("pd" + std::to_string(150 + i))});
  return files;
}

TEST(PerDescriptorWrite, RealDescriptorsAsTheParsedPath) {
  // Static, so that the lambdas of the table can use them without a capture.
  static double d123 = 1.23, d123e9 = 1.23e9, d1234 = 1234.56, third = 1.0 / 3;
  static float f2 = 2.5f;
  // As the bits of a REAL(4) this is the smallest subnormal number, about 1.4E-45, so a conversion
  // of the integer 1 to 1.0 would be noticed.
  static i32 tiny = 1;
  // In the top two bytes of a REAL(16) this pattern would be the exponent of 1.0. In the low bytes
  // it is a tiny subnormal number, so a misplaced item gives a very different field.
  static i16 two_bytes = 0x3FFF;
  // One third, low half first: the exponent 0x3FFD stands for 2 to the power -2, and the repeating
  // fives make the significand 4/3.
  static quadruple q_third = {0x5555555555555555ull, 0x3FFD555555555555ull};
  // In little-endian order these bytes are 0x3F800000, the REAL(4) value 1.0.
  static char chars4[4] = {0, 0, static_cast<char>(0x80), 0x3F};
  const twin_case cases[] = {
      {"E, E with an exponent width, D",
       seq({[](fmt_stmt* s) { return __f95_Ewd(SFW, s, 10, 3, 42, &d123, 8); },
            [](fmt_stmt* s) { return __f95_Xn(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_Ewde(SFW, s, 12, 4, 3, 42, &d123e9, 8); },
            [](fmt_stmt* s) { return __f95_Xn(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_Dwd(SFW, s, 12, 4, 42, &d1234, 8); }, end_of_list()}),
       "(E10.3,1X,E12.4E3,1X,D12.4)",
       [](fmt_stmt* s) {
         return __f90_sfw_r8(s, d123) | __f90_sfw_r8(s, d123e9) | __f90_sfw_r8(s, d1234);
       }},
      {"EN, ES and their exponent forms, SP and a scale factor",
       seq({[](fmt_stmt* s) { return __f95_SP(SFW, s); },
            [](fmt_stmt* s) { return __f95_ENwd(SFW, s, 12, 3, 42, &d1234, 8); },
            [](fmt_stmt* s) { return __f95_ESwde(SFW, s, 14, 4, 3, 41, &f2, 4); },
            [](fmt_stmt* s) { return __f95_Pk(SFW, s, 2); },
            [](fmt_stmt* s) { return __f95_Ewd(SFW, s, 12, 3, 42, &third, 8); },
            [](fmt_stmt* s) { return __f95_ENwde(SFW, s, 14, 2, 4, 42, &third, 8); },
            end_of_list()}),
       "(SP,EN12.3,ES14.4E3,2P,E12.3,EN14.2E4)",
       [](fmt_stmt* s) {
         return __f90_sfw_r8(s, d1234) | __f90_sfw_r4(s, f2) | __f90_sfw_r8(s, third) |
                __f90_sfw_r8(s, third);
       }},
      {"the defaults of the forms without w.d of REAL(4) and REAL(8)",
       seq({[](fmt_stmt* s) { return __f95_ES(SFW, s, 41, &f2, 4); },
            [](fmt_stmt* s) { return __f95_EN(SFW, s, 42, &third, 8); }, end_of_list()}),
       "(ES,EN)", [](fmt_stmt* s) { return __f90_sfw_r4(s, f2) | __f90_sfw_r8(s, third); }},
      {"the bits of an INTEGER(4) as a REAL(4)",
       seq({[](fmt_stmt* s) { return __f95_Ewd(SFW, s, 12, 4, 13, &tiny, 4); }, end_of_list()}),
       "(E12.4)", [](fmt_stmt* s) { return __f90_sfw_i4(s, tiny); }},
      {"an INTEGER(2) in the low bytes of a REAL(16)",
       seq({[](fmt_stmt* s) { return __f95_ESwd(SFW, s, 14, 4, 12, &two_bytes, 2); },
            end_of_list()}),
       "(ES14.4)", [](fmt_stmt* s) { return __f90_sfw_i2(s, two_bytes); }},
      {"REAL(16) under E50.30E4 keeps the letter E",
       seq({[](fmt_stmt* s) { return __f95_Ewde(SFW, s, 50, 30, 4, 43, &q_third, 16); },
            end_of_list()}),
       "(E50.30E4)", [](fmt_stmt* s) { return __f90_sfw_r16(s, q_third); }},
      {"E and D of REAL(16) without w.d",
       seq({[](fmt_stmt* s) { return __f95_E(SFW, s, 43, &q_third, 16); },
            [](fmt_stmt* s) { return __f95_D(SFW, s, 43, &q_third, 16); }, end_of_list()}),
       "(E,D)", [](fmt_stmt* s) { return __f90_sfw_r16(s, q_third) | __f90_sfw_r16(s, q_third); }},
      // In a FORTRAN 77 compatible statement they take that path's exponent
      // of three digits.
      {"E and D of REAL(16) without w.d, FORTRAN 77",
       seq({[](fmt_stmt* s) { return __f95_E(SFW, s, 43, &q_third, 16); },
            [](fmt_stmt* s) { return __f95_D(SFW, s, 43, &q_third, 16); }, end_of_list()}),
       "(E,D)", [](fmt_stmt* s) { return __f90_sfw_r16(s, q_third) | __f90_sfw_r16(s, q_third); },
       F77, F77},
      {"FORTRAN 77: a CHARACTER*4 as the REAL(4) of its bytes",
       seq({[](fmt_stmt* s) { return __f95_Ewd(SFW, s, 12, 4, 1, chars4, 4); }, end_of_list()}),
       "(E12.4)", [](fmt_stmt* s) { return __f90_sfw_ch(s, chars4, 4); }, F77, F77},
  };
  const std::vector<twin_files> files = run_twins(cases);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(files[i].per_descriptor, files[i].parsed) << cases[i].name;
    // Two empty files would be equal as well, so more than a lone line end is required.
    EXPECT_GT(files[i].per_descriptor.size(), 1u) << cases[i].name;
  }
  // Equal files could both be wrong, so the first case is also held against a fixed text: 1.23 in
  // ten columns, 1.23E9 with a three-digit exponent in twelve, and 1234.56 rounded to 0.1235D+04,
  // with a blank from 1X between the fields.
  EXPECT_EQ(files[0].per_descriptor, " 0.123E+01  0.1230E+010   0.1235D+04\n");
  // Dw.dEe, which the parsed path refuses, is Ew.dEe with the letter D.
  check({{"Dw.dEe", seq({[](fmt_stmt* s) { return __f95_Dwde(SFW, s, 12, 4, 3, 42, &d1234, 8); },
                         end_of_list()}),
          " 0.1235D+004\n"}});
}

}  // namespace

namespace {

// INTERVAL items: the V and Y entries, and the real descriptors with w.d,
// give the fields the parsed path gives the same format through the
// INTERVAL item entries.
double tenths[2] = {0.1, 0.2};
// Both decimals lie just below their binary values, in this precision as in the double one. The
// lower bound is rounded down to 0.100000 and the upper one up to 0.200001, so the printed
// interval contains the stored one.
float tenths_f[2] = {0.1f, 0.2f};
// Y editing writes one number, meant as plus or minus one in its last digit: [1,2] becomes "2."
// and [1.5,1.625] becomes "1.6", since 1.5 to 1.7 covers it. Equal bounds are exact and are shown
// in brackets instead.
double one_two[2] = {1, 2}, fraction[2] = {1.5, 1.625}, point[2] = {1, 1};
// The binary value of 1e23 is a little below it, so the upper bound rounds up to 1.000E+023; with
// a one-digit exponent width its E gives way to the second digit. Both bounds of 9.9996 are the
// same number, yet they print as 9.99 and 10.0, because they are rounded in opposite directions.
double wide[2] = {-1234.567, 0.0123}, huge[2] = {1e9, 1e23}, g_edge[2] = {9.9996, 9.9996};
double big_iv[2] = {1.23456E10, 1.23456E10}, small_neg[2] = {-0.0012344, -0.0012340};
// The single number 123.5 covers both bounds, as 123.4 to 123.6 contains them.
float hundreds_f[2] = {123.4f, 123.5f};
// An interval with two NaN bounds is the empty one. VE12.3 shows it as the word EMPTY padded
// inside brackets, which takes at least seven columns, so VE6.1 gives six asterisks.
double empty[2] = {std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::quiet_NaN()};

template <class T>
i32 ia(fmt_stmt* s, const T* b) {
  // The bound's size chooses the item entry: two floats make 8 bytes, two doubles 16. The branch
  // not taken is discarded at compile time, so the pointer need only fit the entry for its own
  // type.
  if constexpr (sizeof(T) == 4)
    return __f90_sfw_ia8(s, b);
  else
    return __f90_sfw_ia16(s, b);
}

// Has the members that run_twins() reads, and adds the expected text, against which both files are
// checked.
struct interval_twin {
  const char* name;
  calls per_descriptor;
  std::string format;  // the parsed twin
  calls items;
  std::string file;  // what both write
  u32 flags = 0;
  u32 twin_flags = 0;
};

TEST(PerDescriptorWrite, IntervalFieldsAsTheParsedPath) {
  // Two bounds of 13 characters with the brackets and the comma fill exactly the 29 columns.
  const std::string tenths_v = "[0.100000E+000,0.200001E+000]";
  // The bounds share what brackets and separator leave: VF17.3 has 14 columns, 7 for each bound,
  // while VG26.4E3 has 23, so each bound gets 11 and the odd column becomes a blank before the
  // bracket. VD writes the letter E and is therefore paired with VE. Under the decimal comma a
  // semicolon separates the bounds. In the last case '/' separates the records, and the Y call
  // with type 0 ends the second one in place of end_of_list().
  const interval_twin cases[] = {
      {"VE and VD of both precisions, with and without an exponent width",
       seq({[](fmt_stmt* s) { return __f95_VEwd(SFW, s, 29, 6, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_VDwd(SFW, s, 29, 6, 51, tenths_f, 8); },
            [](fmt_stmt* s) { return __f95_VEwde(SFW, s, 29, 6, 3, 51, tenths_f, 8); },
            [](fmt_stmt* s) { return __f95_VDwde(SFW, s, 29, 6, 3, 52, tenths, 16); },
            end_of_list()}),
       "(VE29.6,VE29.6,VE29.6E3,VE29.6E3)",
       [](fmt_stmt* s) {
         return ia(s, tenths) | ia(s, tenths_f) | ia(s, tenths_f) | ia(s, tenths);
       },
       tenths_v + tenths_v + tenths_v + tenths_v + "\n"},
      {"VEN, VES and their exponent forms",
       seq({[](fmt_stmt* s) { return __f95_VENwd(SFW, s, 25, 2, 52, wide, 16); },
            [](fmt_stmt* s) { return __f95_VENwde(SFW, s, 23, 2, 2, 52, wide, 16); },
            [](fmt_stmt* s) { return __f95_VESwd(SFW, s, 25, 3, 52, huge, 16); },
            [](fmt_stmt* s) { return __f95_VESwde(SFW, s, 19, 3, 1, 52, huge, 16); },
            end_of_list()}),
       "(VEN25.2,VEN23.2E2,VES25.3,VES19.3E1)",
       [](fmt_stmt* s) { return ia(s, wide) | ia(s, wide) | ia(s, huge) | ia(s, huge); },
       "[ -1.24E+003, 12.31E-003][ -1.24E+03, 12.31E-03][ 1.000E+009, 1.000E+023]"
       "[1.000E+9,1.000+23]\n"},
      {"VF and VG",
       seq({[](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, 3, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_VGwd(SFW, s, 25, 3, 52, g_edge, 16); },
            [](fmt_stmt* s) { return __f95_VGwde(SFW, s, 26, 4, 3, 52, big_iv, 16); },
            end_of_list()}),
       "(VF17.3,VG25.3,VG26.4E3)",
       [](fmt_stmt* s) { return ia(s, tenths) | ia(s, g_edge) | ia(s, big_iv); },
       "[  0.100,  0.201][  9.99     ,  10.0     ] [0.1234E+011,0.1235E+011]\n"},
      {"the decimal comma, the sign mode and the scale factor",
       seq({[](fmt_stmt* s) { return __f95_DC(SFW, s); },
            [](fmt_stmt* s) { return __f95_VEwd(SFW, s, 29, 6, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_DP(SFW, s); },
            [](fmt_stmt* s) { return __f95_SP(SFW, s); },
            [](fmt_stmt* s) { return __f95_VEwd(SFW, s, 28, 4, 52, one_two, 16); },
            [](fmt_stmt* s) { return __f95_S(SFW, s); },
            [](fmt_stmt* s) { return __f95_Pk(SFW, s, -1); },
            [](fmt_stmt* s) { return __f95_VGwd(SFW, s, 25, 4, 52, big_iv, 16); },
            end_of_list()}),
       "(DC,VE29.6,DP,SP,VE28.4,S,-1P,VG25.4)",
       [](fmt_stmt* s) { return ia(s, tenths) | ia(s, one_two) | ia(s, big_iv); },
       "[0,100000E+000;0,200001E+000] [+0.1000E+001,+0.2000E+001]"
       "[0.0123E+012,0.0124E+012]\n"},
      {"Y with and without an exponent width",
       seq({[](fmt_stmt* s) { return __f95_Ywd(SFW, s, 15, 4, 52, one_two, 16); },
            [](fmt_stmt* s) { return __f95_Ywd(SFW, s, 15, 4, 52, fraction, 16); },
            [](fmt_stmt* s) { return __f95_Ywd(SFW, s, 15, 4, 52, point, 16); },
            [](fmt_stmt* s) { return __f95_Ywde(SFW, s, 15, 4, 2, 52, small_neg, 16); },
            end_of_list()}),
       "(Y15.4,Y15.4,Y15.4,Y15.4E2)",
       [](fmt_stmt* s) {
         return ia(s, one_two) | ia(s, fraction) | ia(s, point) | ia(s, small_neg);
       },
       "   2.             1.6         [  1.000000000]   -0.1234E-02 \n"},
      {"the real descriptors with w.d: Y editing, E only but for F and G",
       seq({[](fmt_stmt* s) { return __f95_Ewd(SFW, s, 15, 4, 52, point, 16); },
            [](fmt_stmt* s) { return __f95_Fwd(SFW, s, 15, 4, 51, hundreds_f, 8); },
            [](fmt_stmt* s) { return __f95_Ewd(SFW, s, 15, 4, 51, hundreds_f, 8); },
            [](fmt_stmt* s) { return __f95_Gwd(SFW, s, 15, 4, 52, point, 16); },
            [](fmt_stmt* s) { return __f95_Gwde(SFW, s, 15, 4, 2, 52, small_neg, 16); },
            [](fmt_stmt* s) { return __f95_Dwd(SFW, s, 15, 4, 52, point, 16); },
            [](fmt_stmt* s) { return __f95_ENwd(SFW, s, 15, 4, 52, point, 16); },
            [](fmt_stmt* s) { return __f95_ESwde(SFW, s, 16, 4, 3, 52, point, 16); },
            end_of_list()}),
       "(E15.4,F15.4,E15.4,G15.4,G15.4E2,D15.4,EN15.4,ES16.4E3)",
       [](fmt_stmt* s) {
         return ia(s, point) | ia(s, hundreds_f) | ia(s, hundreds_f) | ia(s, point) |
                ia(s, small_neg) | ia(s, point) | ia(s, point) | ia(s, point);
       },
       "[  0.1000E+001] 123.5            0.1235E+003 [  1.000000000]   -0.1234E-02 "
       "[  0.1000E+001][  0.1000E+001][   0.1000E+001]\n"},
      {"the empty interval, fields below the narrowest",
       seq({[](fmt_stmt* s) { return __f95_VEwd(SFW, s, 12, 3, 52, empty, 16); },
            [](fmt_stmt* s) { return __f95_VEwd(SFW, s, 6, 1, 52, empty, 16); },
            [](fmt_stmt* s) { return __f95_Ywd(SFW, s, 11, 2, 52, one_two, 16); },
            [](fmt_stmt* s) { return __f95_Ewd(SFW, s, 11, 2, 52, one_two, 16); },
            end_of_list()}),
       "(VE12.3,VE6.1,Y11.2,E11.2)",
       [](fmt_stmt* s) { return ia(s, empty) | ia(s, empty) | ia(s, one_two) | ia(s, one_two); },
       "[EMPTY     ]" + std::string(28, '*') + "\n"},
      // Neither path has a FORTRAN 77 compatible form of an INTERVAL field.
      {"a FORTRAN 77 compatible statement",
       seq({[](fmt_stmt* s) { return __f95_VEwd(SFW, s, 29, 6, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_Ywd(SFW, s, 15, 4, 52, one_two, 16); },
            end_of_list()}),
       "(VE29.6,Y15.4)", [](fmt_stmt* s) { return ia(s, tenths) | ia(s, one_two); },
       tenths_v + "   2.          \n", F77, F77},
      {"records",
       seq({[](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, 3, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_Slash(SFW, s); },
            [](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, 3, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_Ywd(SFW, s, 15, 4, 0, nullptr, 0); }}),
       "(VF17.3/VF17.3)", [](fmt_stmt* s) { return ia(s, tenths) | ia(s, tenths); },
       "[  0.100,  0.201]\n[  0.100,  0.201]\n"},
  };
  const std::vector<twin_files> files = run_twins(cases);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Both paths are held against the written text and not merely against each other, so a mistake
    // they share is found too.
    EXPECT_EQ(files[i].per_descriptor, cases[i].file) << cases[i].name;
    EXPECT_EQ(files[i].parsed, cases[i].file) << cases[i].name << ", parsed";
  }
}

// The V and Y entries: the reverted mark cleared, the end of the list,
// the editors' errors; called directly (as the dispatchers never do with
// item type 0) and through the dispatchers.
TEST(PerDescriptorWrite, IntervalEntries) {
  // A V or Y field counts as a data descriptor, so it clears the reversion mark, while the string
  // "y" in the second case does not. Negative w, d or e each give 1067. The scale factor -5 fails
  // with d = 5 because E editing needs a factor above -d, or no significant digit would be left.
  // RU and RD change nothing, since an interval's lower bound is rounded down and its upper bound
  // up whatever the mode; rounding both the same way could lose part of the interval.
  check({
      {"a V field between two reversions allows the second",
       seq({str("x"), [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, 3, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); },
            [](fmt_stmt* s) { return __f95_Ywde(SFW, s, 15, 4, 3, 52, one_two, 16); },
            end_of_list()}),
       "x\n[  0.100,  0.201]\n   0.2   E+001 \n"},
      {"a second reversion without one",
       seq({str("x"), [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); }, str("y"),
            [](fmt_stmt* s) { return __f95_Endfmt(SFW, s, 1); }}),
       "", 1216},
      {"the entries' own end of the list",
       seq({str("ab"), [](fmt_stmt* s) { return __f95_sfw_VEwd(s, 20, 3, 0, nullptr, 0); }}),
       "ab\n"},
      {"the end of the list under Y, and nothing after it",
       seq({str("ab"), [](fmt_stmt* s) { return __f95_sfw_Ywde(s, 20, 3, 2, 0, nullptr, 0); }}),
       "ab\n"},
      {"a negative d", seq({[](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, -1, 52, tenths, 16); }}),
       "", 1067},
      {"a negative w", seq({[](fmt_stmt* s) { return __f95_Ywd(SFW, s, -1, 2, 51, tenths_f, 8); }}),
       "", 1067},
      {"a negative e",
       seq({[](fmt_stmt* s) { return __f95_VESwde(SFW, s, 20, 2, -1, 52, tenths, 16); }}), "", 1067},
      {"a scale factor E editing cannot show",
       seq({[](fmt_stmt* s) { return __f95_Pk(SFW, s, -5); },
            [](fmt_stmt* s) { return __f95_VEwd(SFW, s, 20, 5, 52, one_two, 16); }}),
       "", 1078},
      {"the rounding modes have no say",
       seq({[](fmt_stmt* s) { return __f95_RU(SFW, s); },
            [](fmt_stmt* s) { return __f95_VEwd(SFW, s, 29, 6, 52, tenths, 16); },
            [](fmt_stmt* s) { return __f95_RD(SFW, s); },
            [](fmt_stmt* s) { return __f95_VFwd(SFW, s, 17, 3, 52, tenths, 16); }, end_of_list()}),
       "[0.100000E+000,0.200001E+000][  0.100,  0.201]\n"},
  });
}

}  // namespace
