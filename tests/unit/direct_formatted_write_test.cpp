// Direct-access formatted WRITE driven as compiled code drives it: each case
// connects a unit for formatted direct access in a child process, lays out
// the statement block over a parsed format, passes the items and ends the
// statement, and compares the results, the file's bytes, the next record
// number and the reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "child.h"
#include "descriptor_entries.h"
#include "formatted_files.h"
#include "io.h"
#include "per_descriptor.h"
#include "unformatted.h"
#include "unit.h"

namespace {

using namespace formatted_files;

constexpr u32 OPEN_RECL = 0x4, OPEN_SEQUENTIAL = 0x8, OPEN_DIRECT = 0x10, OPEN_READ_ONLY = 0x100,
              OPEN_UNFORMATTED = 0x4000, OPEN_ASYNC = 0x100000;
constexpr u32 F77 = SF_F77_WRITE;

std::string gfortran_file(const char* name) {
  return hand_unit::slurp(std::string(VARN_FIXTURES) + "/gfortran/" + name);
}

// OPEN (unit, FILE=name, ACCESS='DIRECT', FORM='FORMATTED', RECL=recl,
// STATUS='REPLACE'), the access and form flags replaced by how when given
// (no RECL= for 0).
void open_direct(i64 unit, const char* name, i64 recl, u32 how = OPEN_DIRECT | OPEN_FORMATTED,
                 u32 status = OPEN_REPLACE) {
  if (__f90_open(OPEN_FILE | (recl ? OPEN_RECL : 0) | status | how, unit, name,
                 static_cast<i64>(strlen(name)), recl, &open_at, 0))
    _exit(96);
}

// The statement block of WRITE (unit, fmt, REC=rec) over the parsed format,
// which the library then owns.
fmt_direct_stmt direct(i64 unit, i64 rec, const std::string& format, u32 flags = SF_ERR_RETURN) {
  i32* words = nullptr;
  i32* counters = nullptr;
  if (__f90_parse_format(&words, &counters, 1, &write_at, format.data(),
                         static_cast<i32>(format.size()), 0))
    _exit(95);
  return {.unit_number = unit,
          .rec = rec,
          .flags = flags | FMT_OWNED_FORMAT,
          .loc = &write_at,
          .fmt = {0, words, counters},
          .unit = nullptr,
          .edit = {}};
}

// One I/O list item as compiled code passes it.
using item = std::function<i32(fmt_direct_stmt*)>;
item ch(std::string t) {
  return [t](fmt_direct_stmt* s) { return __f90_dfw_ch(s, t.data(), static_cast<i64>(t.size())); };
}
item i1(i32 v) {
  return [v](fmt_direct_stmt* s) { return __f90_dfw_i1(s, v); };
}
item i2(i32 v) {
  return [v](fmt_direct_stmt* s) { return __f90_dfw_i2(s, v); };
}
item i4(i32 v) {
  return [v](fmt_direct_stmt* s) { return __f90_dfw_i4(s, v); };
}
item r8(double v) {
  return [v](fmt_direct_stmt* s) { return __f90_dfw_r8(s, v); };
}
item ia8(float lo, float hi) {
  return [lo, hi](fmt_direct_stmt* s) {
    const float b[2] = {lo, hi};
    return __f90_dfw_ia8(s, b);
  };
}
item ia16(double lo, double hi) {
  return [lo, hi](fmt_direct_stmt* s) {
    const double b[2] = {lo, hi};
    return __f90_dfw_ia16(s, b);
  };
}

// The block of the same statement on the per-descriptor path: no format,
// compiled code calls one entry per edit descriptor.
fmt_direct_stmt by_descriptor(i64 unit, i64 rec, u32 flags) {
  return {.unit_number = unit,
          .rec = rec,
          .flags = flags | FMT_PER_DESCRIPTOR,
          .loc = &write_at,
          .fmt = {0, nullptr, nullptr},
          .unit = nullptr,
          .edit = {}};
}
// The format of a case whose items are the per-descriptor calls.
constexpr const char* no_format = nullptr;

// The statement: start, the items, end; the first nonzero result, or 0.
i32 write_direct(fmt_direct_stmt& s, const std::vector<item>& items) {
  if (i32 rc = __f90_sdfw(&s)) return rc;
  for (const item& it : items)
    if (i32 rc = it(&s)) return rc;
  return __f90_edfw(&s);
}
i32 write_direct(i64 unit, i64 rec, const std::string& format, const std::vector<item>& items,
                 u32 flags = SF_ERR_RETURN) {
  fmt_direct_stmt s = direct(unit, rec, format, flags);
  return write_direct(s, items);
}

i64 next_record(i64 unit) { return peek_unit(unit)->next_record; }

// Const, so that "x" + blanks(n) appends to a new string instead of
// inserting into the temporary, where GCC 12 warns falsely (-Wrestrict).
const std::string blanks(size_t n) { return std::string(n, ' '); }

// What a peer run-time library writes for the same statements: the file
// beside this test's fixtures, and the next record number.
TEST(DirectFormattedWrite, RecordsAsAPeerWritesThem) {
  const struct {
    const char* file;
    i64 rec;
    const char* format;
    std::vector<item> items;
    i64 next;
  } cases[] = {
      {"rec3.dat", 3, "(I5)", {i4(42)}, 4},
      {"slash.dat", 1, "(I5,/)", {i4(42)}, 3},
      {"tabs.dat", 9, "(T5,A,TL3,A)", {ch("abc"), ch("XY")}, 10},
  };
  for (const auto& c : cases) {
    scratch d;
    ChildResult r = d.run([&] {
      open_direct(10, "d.dat", 10);
      const i32 rc = write_direct(10, c.rec, c.format, c.items);
      printf("%d %lld\n", rc, static_cast<long long>(next_record(10)));
    });
    EXPECT_EQ(r.out, "0 " + std::to_string(c.next) + "\n") << c.format << r.err;
    // After the TL the peer writes one blank past the record, where the
    // next record would begin; the record itself is the same.
    EXPECT_EQ(d.file("d.dat"), gfortran_file(c.file).substr(0, 10 * (c.next - 1))) << c.format;
  }
  EXPECT_EQ(gfortran_file("rec3.dat"), std::string(20, '\0') + "   42     ");
  EXPECT_EQ(gfortran_file("slash.dat"), "   42     " + blanks(10));
  EXPECT_EQ(gfortran_file("tabs.dat"), std::string(80, '\0') + "    XYc    ");
}

struct record_case {
  const char* name;
  i64 recl;
  const char* format;
  std::vector<item> items;
  i32 result;       // of the first call that failed, or 0
  std::string file;  // after the statement, from record 1
  i64 next;         // the next record number afterwards
  u32 flags = 0;
};

// Each case on a fresh unit of its RECL, from record 1; then a statement of
// another thread writes record 100, which must succeed: the unit was given
// up. Before record 100 the file holds the case's records and NUL bytes.
void run_record_cases(const std::vector<record_case>& cases) {
  constexpr i64 later = 100;
  for (const record_case& c : cases) {
    scratch d;
    ChildResult r = d.run([&] {
      open_direct(10, "d.dat", c.recl);
      fmt_direct_stmt s = c.format ? direct(10, 1, c.format, SF_ERR_RETURN | c.flags)
                                   : by_descriptor(10, 1, SF_ERR_RETURN | c.flags);
      const i32 rc = write_direct(s, c.items);
      printf("%d %lld\n", rc, static_cast<long long>(next_record(10)));
      fflush(stdout);
      auto other = std::async(std::launch::async, [&] {
        return write_direct(10, later, "('z')", {});
      });
      if (other.wait_for(std::chrono::seconds(1)) != std::future_status::ready) _exit(97);
      if (other.get() != 0) printf("the next statement failed\n");
    });
    EXPECT_EQ(r.out, std::to_string(c.result) + " " + std::to_string(c.next) + "\n")
        << c.name << r.err;
    const size_t recl = static_cast<size_t>(c.recl);
    const std::string file = d.file("d.dat");
    ASSERT_EQ(file.size(), recl * later) << c.name;
    EXPECT_EQ(file.substr(0, c.file.size()), c.file) << c.name;
    EXPECT_EQ(file.substr(c.file.size(), recl * (later - 1) - c.file.size()),
              std::string(recl * (later - 1) - c.file.size(), '\0'))
        << c.name;
    EXPECT_EQ(file.substr(recl * (later - 1)), "z" + blanks(recl - 1)) << c.name;
  }
}

// A field or string that ends exactly at the record end is written; one
// character more is 1010, and nothing of the record reaches the file.
TEST(DirectFormattedWrite, FieldsAtTheRecordEnd) {
  run_record_cases({
      {"A to the end", 10, "(A)", {ch("abcdefghij")}, 0, "abcdefghij", 2},
      {"A one past", 10, "(A)", {ch("abcdefghijk")}, 1010, "", 1},
      {"I to the end", 10, "(I10)", {i4(-5)}, 0, "        -5", 2},
      {"I one past", 10, "(I11)", {i4(-5)}, 1010, "", 1},
      {"T to the last column", 10, "(T10,A)", {ch("x")}, 0, blanks(9) + "x", 2},
      {"T past the end", 10, "(T11,A)", {ch("x")}, 1010, "", 1},
      {"a string to the end", 10, "('0123456789')", {}, 0, "0123456789", 2},
      {"a string one past", 10, "('01234567890')", {}, 1010, "", 1},
      {"a string after the last item", 10, "(A,'56789X')", {ch("01234")}, 1010, "", 1},
      {"TR past the end", 50, "(I3,TR100,I3)", {i4(1), i4(2)}, 1010, "", 1},
      {"a real field to the end", 10, "(E10.3)", {r8(-1.5)}, 0, "-0.150E+01", 2},
      {"a real field one past", 10, "(ES11.3)", {r8(-1.5)}, 1010, "", 1},
      // The records before the failing one stay in the file.
      {"a failure after a record", 10, "(I5,/,F5.1)", {i4(1), ch("x")}, 1215, "    1" + blanks(5),
       2},
  });
}

// Slashes, reversion and the end of the format: each record is padded with
// blanks to RECL and written as the format leaves it.
TEST(DirectFormattedWrite, RecordAdvances) {
  run_record_cases({
      {"reversion", 10, "(I5)", {i4(1), i4(2), i4(3)}, 0,
       "    1     " "    2     " "    3     ", 4},
      {"a slash with a count", 10, "(I5,2/)", {i4(7)}, 0, "    7" + blanks(25), 4},
      {"three slashes inside", 4, "('a',3/,'b')", {}, 0, "a   " + blanks(8) + "b   ", 5},
      {"no items", 10, "(A)", {}, 0, blanks(10), 2},
      {"T to column 20", 30, "(T20,A)", {ch("q")}, 0, blanks(19) + "q" + blanks(10), 2},
      {"T back over written characters", 10, "('abcdef',T2,'XY')", {}, 0, "aXYdef    ", 2},
      {"TL never before the start", 10, "('abc',TL9,'X')", {}, 0, "Xbc       ", 2},
      {"colon with no item left", 10, "('a',:,'b')", {}, 0, "a" + blanks(9), 2},
      {"dollar completes the record", 10, "('a',$,'b')", {}, 0, "a" + blanks(9), 2},
      {"the second reversion", 10, "('X')", {i4(1)}, 1216, "X" + blanks(9), 2},
      {"the second reversion in FORTRAN 77 mode", 10, "('X')", {i4(1)}, 1000, "X" + blanks(9), 2,
       F77},
  });
}

// INTERVAL items under the integer and character descriptors: asterisks,
// bounded by the record like every field.
TEST(DirectFormattedWrite, IntervalAsteriskFields) {
  run_record_cases({
      {"under I5", 10, "(I5)", {ia8(1, 2)}, 0, "*****" + blanks(5), 2},
      {"under Z, 8 bytes", 10, "(Z)", {ia8(1, 2)}, 0, "********  ", 2},
      {"under Z, 16 bytes", 16, "(Z)", {ia16(1, 2)}, 0, std::string(16, '*'), 2},
      {"to the record end", 10, "(T4,I7.2)", {ia8(1, 2)}, 0, "   *******", 2},
      {"one past the record end", 10, "(T4,I8)", {ia8(1, 2)}, 1010, "", 1},
      {"under L", 10, "(L2)", {ia16(1, 2)}, 1215, "", 1},
  });
}

// 1- and 2-byte INTEGER items under I and G take their bit pattern
// zero-extended under SU, sign-extended otherwise.
TEST(DirectFormattedWrite, ShortIntegersUnderSU) {
  run_record_cases({
      {"INTEGER(1) under I", 10, "(I5)", {i1(-1)}, 0, "   -1" + blanks(5), 2},
      {"INTEGER(1) under SU and I", 10, "(SU,I5)", {i1(-1)}, 0, "  255" + blanks(5), 2},
      {"INTEGER(2) under SU and G", 10, "(SU,G7)", {i2(-1)}, 0, "  65535" + blanks(3), 2},
      {"INTEGER(1) under SU and I without w", 10, "(SU,I)", {i1(-2)}, 0, "    254   ", 2},
      {"INTEGER(2) under G without w", 10, "(G)", {i2(-2)}, 0, "     -2   ", 2},
  });
}

// The start's refusals, each alone and returned: a unit that no OPEN
// connected is never opened here, UNIT=* is a sequential unit, REC= below
// 1, a format without its magic word (checked before REC=); then the
// connection checks in their order when several apply.
TEST(DirectFormattedWrite, StartErrors) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    printf("unconnected %d\n", write_direct(99, 1, "(A)", {}));
    printf("fort.99 %ld\n", file_size("fort.99"));
    printf("UNIT=* %d\n", write_direct(-1, 1, "(A)", {}, SF_ERR_RETURN | SF_UNIT_STAR));
    open_direct(10, "d.dat", 10);
    printf("REC=0 %d\n", write_direct(10, 0, "(A)", {}));
    printf("REC=-1 %d\n", write_direct(10, -1, "(A)", {}));
    fmt_direct_stmt bad = direct(10, 0, "(A)");
    bad.fmt.format[0] = 0;
    const i32 rc = write_direct(bad, {});
    printf("no magic word %d %s\n", rc, bad.fmt.format ? "kept" : "freed");
    // Read-only, sequential, unformatted, with ASYNCHRONOUS='YES' asked:
    // each check fails until the one before it is met.
    const struct {
      u32 how;
      u32 flags;
    } units[] = {
        {OPEN_READ_ONLY | OPEN_SEQUENTIAL | OPEN_UNFORMATTED, SF_ASYNC},
        {OPEN_SEQUENTIAL | OPEN_UNFORMATTED, SF_ASYNC},
        {OPEN_STREAM | OPEN_UNFORMATTED, SF_ASYNC},
        {OPEN_DIRECT | OPEN_UNFORMATTED, SF_ASYNC},
        {OPEN_DIRECT | OPEN_FORMATTED, SF_ASYNC},
        {OPEN_DIRECT | OPEN_FORMATTED | OPEN_ASYNC, SF_ASYNC},
    };
    for (const auto& u : units) {
      open_direct(11, "e.dat", (u.how & OPEN_STREAM) == OPEN_STREAM ? 0 : 10, u.how);
      printf(" %d", write_direct(11, 1, "(A)", {}, SF_ERR_RETURN | u.flags));
      __f90_close(0, 11, &open_at);
    }
    printf("\n");
  });
  EXPECT_EQ(r.out,
            "unconnected 1054\nfort.99 -1\nUNIT=* 1004\nREC=0 1065\nREC=-1 1065\n"
            "no magic word 1067 freed\n 1028 1004 1170 1002 1214 0\n")
      << r.err;
}

// The reports of the start: 1054 and 1052 in their short forms, the others
// in full.
TEST(DirectFormattedWrite, StartReports) {
  const struct {
    std::function<void()> statement;
    std::string report;
  } cases[] = {
      {[] { write_direct(99, 1, "(A)", {}, 0); },
       banner + " Error 1054:  direct-access WRITE to unconnected unit\n" + location +
           " Unit:  99\n"},
      {[] {
         __f90_default_output_unit.unit_flags &= ~UF_CONNECTED;
         write_direct(-1, 1, "(A)", {}, SF_UNIT_STAR);
       },
       banner + " Error 1052:  default output unit closed\n" + location},
      {[] {
         open_direct(10, "d.dat", 10);
         write_direct(10, 0, "(A)", {}, 0);
       },
       banner + " Error 1065:  negative or zero record number\n" + location +
           " Unit:  10\n File:  d.dat\n"},
      {[] {
         open_direct(10, "d.dat", 10, OPEN_SEQUENTIAL | OPEN_FORMATTED);
         write_direct(10, 1, "(A)", {}, 0);
       },
       banner + " Error 1004:  direct-access I/O on sequential-access unit\n" + location +
           " Unit:  10\n File:  d.dat\n"},
  };
  for (const auto& c : cases) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      c.statement();
      printf("returned\n");
    });
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    EXPECT_EQ(r.err, c.report);
  }
}

// Without IOSTAT= a field that does not fit is reported with the unit and
// its file; the records written before stay.
TEST(DirectFormattedWrite, RecordTooLongReport) {
  scratch d;
  ChildResult r = d.run([] {
    open_direct(10, "d.dat", 10);
    write_direct(10, 1, "(I5,/,I11)", {i4(1), i4(2)}, 0);
    printf("returned\n");
  });
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + " Error 1010:  record too long\n" + location +
                       " Unit:  10\n File:  d.dat\n");
  EXPECT_EQ(d.file("d.dat"), "    1     ");
}

// A record whose place lies beyond what a file offset holds: 27 before
// anything moves, the file as it was.
TEST(DirectFormattedWrite, RecordBeyondFileOffsets) {
  scratch d;
  d.put("d.dat", "0123456789");
  ChildResult r = d.run([] {
    open_direct(10, "d.dat", 10, OPEN_DIRECT | OPEN_FORMATTED, OPEN_OLD);
    printf("%d", write_direct(10, i64{1} << 62, "(I5)", {i4(1)}));
    printf(" %d", write_direct(10, INT64_MAX, "(I5)", {i4(1)}));
    printf(" %d\n", write_direct(10, 2, "(I5)", {i4(1)}));
  });
  EXPECT_EQ(r.out, "27 27 0\n") << r.err;
  EXPECT_EQ(d.file("d.dat"), "0123456789    1     ");
}

// A WRITE on the same unit from the same thread inside the statement (a
// function in the output list) ends normally; the outer one fails with
// 1024, and nothing of its record reaches the file.
TEST(DirectFormattedWrite, NestedStatementOnTheUnit) {
  for (bool returns : {true, false}) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_direct(10, "d.dat", 4);
      fmt_direct_stmt outer = direct(10, 1, "(A)", returns ? u32{SF_ERR_RETURN} : 0u);
      if (__f90_sdfw(&outer) || __f90_dfw_ch(&outer, "out", 3)) _exit(80);
      printf("inner %d\n", write_direct(10, 2, "('in')", {}));
      fflush(stdout);
      const i32 rc = __f90_edfw(&outer);
      printf("outer %d %s\n", rc, outer.fmt.format ? "kept" : "freed");
      printf("after %d\n", write_direct(10, 3, "('ok')", {}));
    });
    if (returns) {
      EXPECT_EQ(r.out, "inner 0\nouter 1024 freed\nafter 0\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(d.file("d.dat"), std::string(4, '\0') + "in  ok  ");
    } else {
      EXPECT_EQ(r.out, "inner 0\n");
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      EXPECT_EQ(r.err, banner + " Error 1024:  reentrant I/O\n" + location +
                           " Unit:  10\n File:  d.dat\n");
      EXPECT_EQ(d.file("d.dat"), std::string(4, '\0') + "in  ");
    }
  }
}

// The FORTRAN 77 byte stream (RECL 1): REC is a byte position, the
// statement's output one record as long as what it produced, slashes and
// reversion start no record; the next record number moves on by the
// characters written.
TEST(DirectFormattedWrite, ByteStream) {
  const struct {
    const char* name;
    i64 rec;
    const char* format;
    std::vector<item> items;
    std::string file;
    i64 next;
  } cases[] = {
      {"a gap", 1, "(A,10X,A)", {ch("AB"), ch("CD")}, "AB" + blanks(10) + "CD", 15},
      {"a gap beyond the first buffer", 1, "(A,2000X,A)", {ch("AB"), ch("CD")},
       "AB" + blanks(2000) + "CD", 2005},
      {"no items", 1, "(A)", {}, " ", 2},
      {"a trailing position only", 1, "(A,5X)", {ch("AB")}, "AB", 3},
      {"slashes", 1, "(A,2/,A)", {ch("AB"), ch("CD")}, "ABCD", 5},
      {"reversion", 1, "(A)", {ch("AB"), ch("CD"), ch("EF")}, "ABCDEF", 7},
      {"a later byte", 3, "(I3)", {i4(7)}, std::string(2, '\0') + "  7", 6},
      {"a long record", 1, "(A)", {ch(std::string(5000, 'q'))}, std::string(5000, 'q'), 5001},
  };
  for (const auto& c : cases) {
    scratch d;
    ChildResult r = d.run([&] {
      open_direct(10, "b.dat", 1);
      printf("%d", write_direct(10, c.rec, c.format, c.items, SF_ERR_RETURN | F77));
      printf(" %lld\n", static_cast<long long>(next_record(10)));
    });
    EXPECT_EQ(r.out, "0 " + std::to_string(c.next) + "\n") << c.name << r.err;
    EXPECT_EQ(d.file("b.dat"), c.file) << c.name;
  }
  // Statements that follow each other at the next record number: one stream.
  scratch d;
  ChildResult r = d.run([] {
    open_direct(10, "b.dat", 1);
    for (const char* t : {"one", "two", "three"})
      if (write_direct(10, next_record(10), "(A)", {ch(t)}, SF_ERR_RETURN | F77)) _exit(80);
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(d.file("b.dat"), "onetwothree");
}

// A byte-stream record that cannot grow is error 12 with the size asked
// for; the unit keeps its buffer, and the next statement works.
TEST(DirectFormattedWrite, ByteStreamGrowthThatFails) {
  scratch d;
  ChildResult r = d.run([] {
    open_direct(10, "b.dat", 1);
    if (write_direct(10, 1, "(A)", {ch("first")}, SF_ERR_RETURN | F77)) _exit(80);
    const unit_block* u = peek_unit(10);
    const u8* base = u->buffer_base;
    const i64 size = u->buffer_end - u->buffer_base;
    // 2^46 characters on: no heap gives that.
    printf("%d", write_direct(10, 6, "(A,32768(2147483647X),A)", {ch("a"), ch("b")},
                              SF_ERR_RETURN | F77));
    printf(" %d %d", u->buffer_base == base, u->buffer_end - u->buffer_base == size);
    printf(" %d\n", write_direct(10, 6, "(A)", {ch("second")}, SF_ERR_RETURN | F77));
  });
  EXPECT_EQ(r.out, "12 1 1 0\n") << r.err;
  EXPECT_EQ(d.file("b.dat"), "firstsecond");
}

// A record buffer that cannot be had: 12 with its size, returned or
// reported; what reading left in the old buffer never reaches the file.
TEST(DirectFormattedWrite, RecordBufferThatCannotBeHad) {
  const i64 recl = i64{1} << 46;
  for (bool returns : {true, false}) {
    scratch d;
    d.put("d.dat", "");
    ChildResult r = d.run([&] {
      open_direct(10, "d.dat", recl, OPEN_DIRECT | OPEN_FORMATTED, OPEN_OLD);
      unit_block* u = peek_unit(10);
      // Bytes that reading left: no output, whatever the unit's last turn.
      free(u->buffer_base);
      u->buffer_base = static_cast<u8*>(malloc(5));
      memcpy(u->buffer_base, "IMAGE", 5);
      u->buffer_end = u->data_end = u->buffer_base + 5;
      u->flush_ptr = u->data_ptr = u->buffer_base;
      printf("%d\n", write_direct(10, 1, "(A)", {ch("x")}, returns ? u32{SF_ERR_RETURN} : 0u));
      __f90_cleanup();
    });
    if (returns) {
      EXPECT_EQ(r.out, "12\n") << r.err;
    } else {
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      // A sanitizer's allocator may say first that it gave nothing.
      const size_t at = r.err.find(banner);
      ASSERT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.substr(at), banner + " Error 12:  " + strerror(12) + "\n" + location +
                                      " Unit:  10\n File:  d.dat\n Bytes requested:  " +
                                      std::to_string(recl) + "\n");
    }
    EXPECT_EQ(d.file("d.dat"), "");
  }
}

// A byte-stream READ keeps the file in the unit's buffer: a formatted WRITE
// replaces that image (which may be shorter than a record) and makes it
// stale, so that the next READ sees what was written.
TEST(DirectFormattedWrite, AfterAByteStreamRead) {
  for (const std::string& before : {std::string(), std::string("abc")}) {
    scratch d;
    d.put("b.dat", before);
    ChildResult r = d.run([&] {
      open_direct(10, "b.dat", 1, OPEN_DIRECT | OPEN_FORMATTED, OPEN_OLD);
      unit_block* u = peek_unit(10);
      // The unit as a byte-stream READ leaves it: its buffer the file.
      free(u->buffer_base);
      u->buffer_base = static_cast<u8*>(malloc(before.size() + 1));
      memcpy(u->buffer_base, before.data(), before.size());
      u->buffer_end = u->buffer_base + before.size();
      u->unit_flags2 |= UF2_FILE_CACHED;
      printf("%d", write_direct(10, 2, "(A)", {ch("Z")}));
      printf(" %d\n", (u->unit_flags2 & UF2_FILE_CACHED) != 0);
    });
    EXPECT_EQ(r.out, "0 0\n") << r.err;
    EXPECT_EQ(d.file("b.dat"), before.empty() ? std::string("\0Z", 2) : "aZc");
  }
}

// The per-descriptor path (iotype 2): the same records through the
// entries, which compiled code calls for a format with run-time
// expressions; the last record is written by the end of the format.
constexpr i32 DFW = IO_DIRECT_WRITE;
item str(const char* t) {
  return [t](fmt_direct_stmt* s) { return __f95_Str(DFW, s, t, static_cast<i64>(strlen(t))); };
}
item end_of_format(i32 items_left) {
  return [items_left](fmt_direct_stmt* s) { return __f95_Endfmt(DFW, s, items_left); };
}
item slash() {
  return [](fmt_direct_stmt* s) { return __f95_Slash(DFW, s); };
}
double tenths[2] = {0.1, 0.2}, one_two[2] = {1, 2}, minus_one_half = -1.5;
i32 seven = 7, i4_max = INT32_MAX;
u32 true4 = 1;
char xyz[] = "xyz";

TEST(DirectFormattedWrite, PerDescriptorRecords) {
  run_record_cases({
      {"a string and the end with items left", 10, no_format, {str("AB"), end_of_format(1)}, 0,
       "AB" + blanks(8), 2},
      {"a second reversion without a data descriptor", 10, no_format,
       {str("AB"), end_of_format(1), end_of_format(1)}, 1216, "AB" + blanks(8), 2},
      {"the same in FORTRAN 77 mode", 10, no_format,
       {str("AB"), end_of_format(1), end_of_format(1)}, 1000, "AB" + blanks(8), 2, F77},
      {"a data descriptor between two reversions", 10, no_format,
       {str("AB"), end_of_format(1),
        [](fmt_direct_stmt* s) { return __f95_Iwm(DFW, s, 5, 1, item_type::integer4, &seven, 4); },
        end_of_format(1), end_of_format(0)},
       0, "AB" + blanks(8) + "    7" + blanks(15), 4},
      {"three slashes and the end", 10, no_format,
       {str("a"), slash(), slash(), slash(), end_of_format(0)}, 0, "a" + blanks(39), 5},
      {"a data entry with the list exhausted", 10, no_format,
       {str("x"), [](fmt_direct_stmt* s) { return __f95_Fwd(DFW, s, 8, 2, item_type::none, nullptr, 0); }},
       0, "x" + blanks(9), 2},
      {"a V entry with the list exhausted", 10, no_format,
       {str("x"), [](fmt_direct_stmt* s) { return __f95_dfw_VEwd(s, 29, 6, item_type::none, nullptr, 0); }},
       0, "x" + blanks(9), 2},
      {"the dollar completes the record", 10, no_format,
       {str("a"), [](fmt_direct_stmt* s) { return __f95_Dollar(DFW, s, 0); }}, 0, "a" + blanks(9), 2},
      {"the colon too", 10, no_format,
       {str("a"), [](fmt_direct_stmt* s) { return __f95_Colon(DFW, s, 1); },
        [](fmt_direct_stmt* s) { return __f95_Colon(DFW, s, 0); }},
       0, "a" + blanks(9), 2},
      // The end of the statement writes nothing on this path.
      {"no end of the format", 10, no_format, {str("ab")}, 0, "", 1},
      {"a string to the record end", 10, no_format, {str("0123456789"), end_of_format(0)}, 0,
       "0123456789", 2},
      {"a string one past", 10, no_format, {str("01234567890")}, 1010, "", 1},
      {"H one past after a position", 10, no_format,
       {[](fmt_direct_stmt* s) { return __f95_Tn(DFW, s, 10); },
        [](fmt_direct_stmt* s) { return __f95_H(DFW, s, "ab", 2); }},
       1010, "", 1},
      {"items under each kind of descriptor", 40, no_format,
       {[](fmt_direct_stmt* s) { return __f95_Ewd(DFW, s, 10, 3, item_type::real8, &minus_one_half, 8); },
        [](fmt_direct_stmt* s) { return __f95_G(DFW, s, item_type::integer4, &i4_max, 4); },
        [](fmt_direct_stmt* s) { return __f95_Lw(DFW, s, 3, item_type::logical4, &true4, 4); },
        [](fmt_direct_stmt* s) { return __f95_Aw(DFW, s, 5, item_type::character, xyz, 3); },
        end_of_format(0)},
       0, "-0.150E+01  2147483647  T  xyz" + blanks(10), 2},
      {"a field one past the record end", 10, no_format,
       {[](fmt_direct_stmt* s) { return __f95_Ewd(DFW, s, 11, 3, item_type::real8, &minus_one_half, 8); }},
       1010, "", 1},
      {"a refused item", 10, no_format,
       {[](fmt_direct_stmt* s) { return __f95_L(DFW, s, item_type::integer4, &seven, 4); }}, 1215,
       "", 1},
  });
}

// INTERVAL items: the V and Y entries and the real ones with w.d write the
// fields of the sequential entries, bounded by the record like any field.
TEST(DirectFormattedWrite, PerDescriptorIntervalFields) {
  run_record_cases({
      {"VE", 29, no_format,
       {[](fmt_direct_stmt* s) { return __f95_VEwd(DFW, s, 29, 6, item_type::interval8, tenths, 16); },
        end_of_format(0)},
       0, "[0.100000E+000,0.200001E+000]", 2},
      {"VF, Y and F with w.d", 47, no_format,
       {[](fmt_direct_stmt* s) { return __f95_VFwd(DFW, s, 17, 3, item_type::interval8, tenths, 16); },
        [](fmt_direct_stmt* s) { return __f95_Ywd(DFW, s, 15, 4, item_type::interval8, one_two, 16); },
        [](fmt_direct_stmt* s) { return __f95_Fwd(DFW, s, 15, 4, item_type::interval8, one_two, 16); },
        end_of_format(0)},
       0, "[  0.100,  0.201]   2.             2.          ", 2},
      {"Y with an exponent width", 15, no_format,
       {[](fmt_direct_stmt* s) { return __f95_Ywde(DFW, s, 15, 4, 3, item_type::interval8, one_two, 16); },
        end_of_format(0)},
       0, "   0.2   E+001 ", 2},
      {"a V field one past the record end", 16, no_format,
       {[](fmt_direct_stmt* s) { return __f95_VFwd(DFW, s, 17, 3, item_type::interval8, tenths, 16); }},
       1010, "", 1},
      {"a negative d", 20, no_format,
       {[](fmt_direct_stmt* s) { return __f95_VFwd(DFW, s, 17, -1, item_type::interval8, tenths, 16); }},
       1067, "", 1},
      {"a REAL(4) under Y", 20, no_format,
       {[](fmt_direct_stmt* s) { return __f95_Ywd(DFW, s, 15, 4, item_type::real4, &seven, 4); }},
       1215, "", 1},
      {"an INTERVAL under E without w.d", 20, no_format,
       {[](fmt_direct_stmt* s) { return __f95_E(DFW, s, item_type::interval8, one_two, 16); }},
       1215, "", 1},
  });
}

// The byte stream: slashes and reversion start no record; the end writes
// the characters produced and moves the record number on by their count.
TEST(DirectFormattedWrite, PerDescriptorByteStream) {
  run_record_cases({
      {"slashes", 1, no_format, {str("AB"), slash(), slash(), str("CD"), end_of_format(0)}, 0,
       "ABCD", 5, F77},
      {"reversion", 1, no_format,
       {str("AB"), end_of_format(1),
        [](fmt_direct_stmt* s) { return __f95_Aw(DFW, s, 2, item_type::character, xyz, 3); },
        end_of_format(0)},
       0, "ABxy", 5, F77},
      {"nothing produced", 1, no_format, {end_of_format(0)}, 0, " ", 2, F77},
  });
}

}  // namespace
