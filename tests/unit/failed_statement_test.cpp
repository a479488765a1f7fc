// What a failed statement leaves: a WRITE of any form and access refused at
// its start, a record that a failed WRITE keeps, the records INQUIRE counts
// after one, and the statements a fatal error inside an I/O list ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "child.h"
#include "formatted_files.h"
#include "hand_statements.h"
#include "hand_unit.h"
#include "inquire.h"
#include "io.h"
#include "namelist_builder.h"
#include "unformatted.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_statement.h"

namespace {

using hand_unit::hand_outcome;
using hand_unit::non_advancing_xy;
using hand_unit::on_hand_unit;
using hand_unit::statement_at;
using hand_unit::write_of_kind;

constexpr u32 sequential_formatted =
    UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR;
constexpr u32 stream_formatted =
    UF_CONNECTED | UF_READ | UF_WRITE | UF_STREAM | UF_FORMATTED | UF_REGULAR;

// Runs body under a file-size limit of `limit` bytes (SIGXFSZ ignored by
// on_hand_unit), lifted again after it.
i32 under_size_limit(rlim_t limit, const std::function<i32()>& body) {
  const rlimit small = {limit, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &small);
  const i32 rc = body();
  setrlimit(RLIMIT_FSIZE, &none);
  return rc;
}

// A formatted WRITE on unit 30 of the CHARACTER items `items` under
// `format`: the first nonzero result, or 0.
i32 formatted_write(const std::string& format, std::initializer_list<std::string> items) {
  fmt_stmt s = formatted_files::statement(30, format);
  i32 rc = __f90_ssfw(&s);
  for (const std::string& t : items)
    if (!rc) rc = __f90_sfw_ch(&s, t.data(), static_cast<i64>(t.size()));
  return rc ? rc : __f90_esfw(&s);
}

// The same, list-directed.
i32 list_write(std::initializer_list<std::string> items) {
  list_write_stmt s = {SF_ERR_RETURN, &statement_at, 30, nullptr};
  i32 rc = __f90_sslw(&s);
  for (const std::string& t : items)
    if (!rc) rc = __f90_slw_ch(&s, t.data(), static_cast<i64>(t.size()));
  return rc ? rc : __f90_eslw(&s);
}

// NEXTREC= of unit 30.
i64 next_record() {
  inquire_stmt q = {};
  q.flags = INQ_ERR_RETURN;
  q.loc = &statement_at;
  q.unit = 30;
  if (__f90_inqu(&q)) return -99;
  return q.nextrec;
}

}  // namespace

namespace {

// The starts of the statements of every other form and access on unit 30,
// with these statement flags; pos: with POS=1.
i32 start_unformatted_write(u32 f, bool pos) {
  unf_stmt s = {30, f, &statement_at, nullptr, 0};
  return pos ? __f90_ssuw_pos(&s, 1) : __f90_ssuw(&s);
}
i32 start_unformatted_read(u32 f, bool pos) {
  unf_read_stmt s = {30, 0, f, &statement_at, nullptr};
  return pos ? __f90_ssur_pos(&s, 1) : __f90_ssur(&s);
}
i32 start_formatted_direct_write(u32 f, bool) {
  fmt_direct_stmt s = {30, 1, f, &statement_at, {}, nullptr, {}};
  return __f90_sdfw(&s);
}
i32 start_formatted_direct_read(u32 f, bool) {
  fmt_read_stmt s = {.unit = 30, .rec = 1, .flags = f, .loc = &statement_at,
                     .fmt = {}, .unit_ptr = nullptr, .edit = {}};
  return __f90_sdfr(&s);
}
i32 start_unformatted_direct_write(u32 f, bool) {
  unf_direct_stmt s = {30, 1, f, &statement_at, nullptr};
  return __f90_sduw(&s);
}
i32 start_unformatted_direct_read(u32 f, bool) {
  unf_direct_stmt s = {30, 1, f, &statement_at, nullptr};
  return __f90_sdur(&s);
}

}  // namespace

// A non-advancing WRITE of "xy" returned 0; then a statement refused at its
// start by the unit's form or access: an unformatted WRITE (with POS= too),
// a formatted or unformatted WRITE with REC=, each also FORTRAN 77
// compatible. Like the formatted, list-directed and NAMELIST WRITEs refused
// there, every such WRITE ends that line, and the next WRITE has a record of
// its own; each READ refused there changes nothing, and the next WRITE
// continues the line.
TEST(FailedStatement, WriteOfAnyFormRefusedAtItsStartEndsTheLineLeftOpen) {
  const struct {
    const char* name;
    u32 unit_flags;
    i32 (*start)(u32, bool);
    bool pos;
    i32 rc;
    bool read;
  } cases[] = {
      {"unformatted WRITE", sequential_formatted, start_unformatted_write, false,
       err::unformatted_on_formatted, false},
      {"unformatted WRITE with POS=", stream_formatted, start_unformatted_write, true,
       err::unformatted_on_formatted, false},
      {"unformatted WRITE with POS= on a sequential unit", sequential_formatted,
       start_unformatted_write, true, err::stream_to_record_unit, false},
      {"formatted WRITE with REC=", sequential_formatted, start_formatted_direct_write, false,
       err::direct_on_sequential, false},
      {"formatted WRITE with REC= on a stream unit", stream_formatted,
       start_formatted_direct_write, false, err::direct_to_stream, false},
      {"unformatted WRITE with REC=", sequential_formatted, start_unformatted_direct_write,
       false, err::direct_on_sequential, false},
      {"unformatted WRITE with REC= on a stream unit", stream_formatted,
       start_unformatted_direct_write, false, err::direct_to_stream, false},
      {"unformatted READ", sequential_formatted, start_unformatted_read, false,
       err::unformatted_on_formatted, true},
      {"unformatted READ with POS=", stream_formatted, start_unformatted_read, true,
       err::unformatted_on_formatted, true},
      {"formatted READ with REC=", sequential_formatted, start_formatted_direct_read, false,
       err::direct_on_sequential, true},
      {"unformatted READ with REC=", sequential_formatted, start_unformatted_direct_read, false,
       err::direct_on_sequential, true},
  };
  for (const auto& c : cases)
    for (const bool f77 : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (f77 ? ", FORTRAN 77 compatible" : ""));
      hand_unit::settings h;
      h.unit_flags = c.unit_flags;
      const u32 compatible = f77 ? u32{c.read ? SF_F77_READ : SF_F77_WRITE} : 0;
      const hand_outcome o = on_hand_unit(h, [&] {
        const i32 xy = non_advancing_xy();
        const i32 refused = c.start(SF_ERR_RETURN | compatible, c.pos);
        printf("%d %d %d", xy, refused, write_of_kind("formatted", 0, nullptr, "more"));
      });
      EXPECT_EQ(o.out, "0 " + std::to_string(c.rc) + " 0");
      EXPECT_EQ(o.file, c.read ? "xymore\n" : "xy\nmore\n");
    }
}

// On a unit in print form, after the record ' op': WRITE (30,'(A,F5.1)')
// C, 'x' fails on its second item (1215) with C placed, and keeps C as a
// record of its own; WRITE (30,'(A)') C, which succeeds, leaves the same
// file, and ' next' follows on a line of its own: C's first character
// controls the line in both ('0' an empty line before it, '1' a form feed,
// '+' no line feed, a blank nothing), and the record ends with its newline
// in both, also when it is empty once its first character is taken or ends
// in a newline character. The same without the print form.
TEST(FailedStatement, KeptRecordEndsAsTheSameRecordOfASuccessfulWrite) {
  const struct {
    std::string value;
    bool print;
    std::string file;
  } cases[] = {
      {" ", true, "op\n\nnext\n"},
      {"+", true, "op\r\nnext\n"},
      {"0", true, "op\n\n\nnext\n"},
      {"1", true, "op\n\f\nnext\n"},
      {" ab", true, "op\nab\nnext\n"},
      {"+ab\n", true, "op\rab\n\nnext\n"},
      {"ab\n", false, "op\nab\n\nnext\n"},
      {"ab", false, "op\nab\nnext\n"},
  };
  for (const auto& c : cases)
    for (const bool fails : {true, false}) {
      SCOPED_TRACE((fails ? "failed WRITE of '" : "WRITE of '") + c.value + "'" +
                   (c.print ? " in print form" : ""));
      hand_unit::settings h;
      if (c.print) h.unit_flags |= UF_PRINT;
      const std::string lead = c.print ? " " : "";
      const hand_outcome o = on_hand_unit(h, [&] {
        const i32 op = formatted_write("(A)", {lead + "op"});
        const i32 rc = fails ? formatted_write("(A,F5.1)", {c.value, "x"})
                             : formatted_write("(A)", {c.value});
        printf("%d %d %d", op, rc, formatted_write("(A)", {lead + "next"}));
      });
      EXPECT_EQ(o.out, "0 " + std::to_string(fails ? err::item_descriptor_mismatch : 0) + " 0");
      EXPECT_EQ(o.file, c.file);
    }
}

namespace {

// Unit 30's buffer replaced by one of n bytes, its growth quantum n.
void small_buffer(u64 n) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, 30, nullptr);
  varn::buffer::release(u);
  if (!varn::new_unit_buffer(u, n)) _exit(81);
  u->block_size = n;
  __f90_release_unit(u);
}

}  // namespace

// In a buffer of 64 bytes, a formatted, list-directed or NAMELIST WRITE
// fills the buffer exactly with text that ends in a newline character of a
// value; making room for the newline that ends the record, the write-out
// fails under a file-size limit (EFBIG) after 10 bytes went, so the
// statement keeps what it placed. That line is ended as the statement would
// have ended it, which the text in the buffer cannot tell: the file holds
// what the same statement without the limit writes, up to the end of that
// record (a NAMELIST group is cut there), and 'next' follows on a line of
// its own.
TEST(FailedWriteOut, KeptLineEndingInANewlineCharacterIsEnded) {
  // Each value ends in a newline character and fills what its statement
  // places to 64 bytes.
  auto value = [](size_t n) { return std::string(n - 1, 'v') + "\n"; };
  const std::string v64 = value(64), v63 = value(63), v55 = value(55);
  const struct {
    const char* kind;
    std::function<i32()> write;
    std::string kept, whole;
  } cases[] = {
      {"formatted", [&] { return formatted_write("(A)", {v64}); }, v64 + "\n", v64 + "\n"},
      {"list-directed", [&] { return list_write({v63}); }, " " + v63 + "\n", " " + v63 + "\n"},
      {"NAMELIST",
       [&] {
         nl_builder::group g("G");
         g.add("C", NL_CHARACTER, v55.data(), nl_builder::group::length(55));
         namelist_ctl ctl = {30, SF_ERR_RETURN, &statement_at};
         return __f90_snw(&ctl, g.descriptor(), g.addresses());
       },
       " &G\n C = " + v55 + "\n", " &G\n C = " + v55 + "\n /\n"},
  };
  for (const auto& c : cases)
    for (const bool limited : {true, false}) {
      SCOPED_TRACE(std::string(c.kind) + (limited ? " under the limit" : ""));
      const hand_outcome o = on_hand_unit({}, [&] {
        small_buffer(64);
        const i32 rc = limited ? under_size_limit(10, c.write) : c.write();
        printf("%d %d", rc, formatted_write("(A)", {"next"}));
      });
      EXPECT_EQ(o.out, std::to_string(limited ? EFBIG : 0) + " 0");
      EXPECT_EQ(o.file, (limited ? c.kept : c.whole) + "next\n");
    }
}

// INQUIRE NEXTREC= on a stream unit is one more than the records that
// WRITEs of every kind have ended on it since OPEN, every statement written
// out at its end (the synchronous setting): a non-advancing "xy" ends none,
// and then a WRITE of each kind either succeeds, or fails under a file-size
// limit below the file's size (EFBIG) and drops its bytes, whose records
// are then not counted, while the line "xy" that its exit ends is counted
// once; or it fails after part of its line went, which its exit ends,
// counted once. The next WRITE, 'more', counts one more.
TEST(FailedStatement, NextRecordCountsTheRecordsEnded) {
  const std::string long_value(9000, 'L');
  const struct {
    const char* name;
    rlim_t limit;  // 0: none
    std::function<i32()> write;
    i32 rc;
    i64 after;
    std::string file;
  } cases[] = {
      {"a formatted WRITE dropped", 1, [] { return formatted_write("(A)", {"zz"}); }, EFBIG, 2,
       "xy\nmore\n"},
      {"a formatted WRITE of two records dropped", 1,
       [] { return formatted_write("(A/A)", {"zz", "zz"}); }, EFBIG, 2, "xy\nmore\n"},
      {"a list-directed WRITE dropped", 1, [] { return list_write({"zz"}); }, EFBIG, 2,
       "xy\nmore\n"},
      {"a NAMELIST WRITE dropped", 1,
       [] { return write_of_kind("NAMELIST", 0, nullptr, "zz"); }, EFBIG, 2, "xy\nmore\n"},
      {"a list-directed WRITE torn", 100, [&] { return list_write({long_value}); }, EFBIG, 2,
       "xy" + long_value.substr(0, 98) + "\nmore\n"},
      {"a formatted WRITE", 0, [] { return formatted_write("(A/A)", {"zz", "zz"}); }, 0, 3,
       "xyzz\nzz\nmore\n"},
      {"a list-directed WRITE", 0, [] { return list_write({"zz"}); }, 0, 2, "xyzz\nmore\n"},
      {"a NAMELIST WRITE", 0, [] { return write_of_kind("NAMELIST", 0, nullptr, "zz"); }, 0, 4,
       "xy &G\n C = zz\n /\nmore\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    formatted_files::scratch d;
    const testsupport::ChildResult r = d.run([&] {
      signal(SIGXFSZ, SIG_IGN);
      __f90_initio_a(nullptr);
      formatted_files::open_file(30, "s.txt", formatted_files::OPEN_STREAM |
                                                  formatted_files::OPEN_FORMATTED);
      __f90_set_synchronous_flag(1);
      const i32 xy = non_advancing_xy();
      const i64 before = next_record();
      const i32 rc = c.limit ? under_size_limit(c.limit, c.write) : c.write();
      const i64 after = next_record();
      const i32 more = write_of_kind("formatted", 0, nullptr, "more");
      printf("%d %lld %d %lld %d %lld", xy, static_cast<long long>(before), rc,
             static_cast<long long>(after), more, static_cast<long long>(next_record()));
      __f90_cleanup();
    });
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
    EXPECT_EQ(r.out, "0 1 " + std::to_string(c.rc) + " " + std::to_string(c.after) + " 0 " +
                         std::to_string(c.after + 1));
    EXPECT_EQ(d.file("s.txt"), c.file);
  }
}

namespace {

const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";

// The function in the list that fails: a WRITE (10,'(F5.1)') of a
// CHARACTER item without IOSTAT=.
i32 failing_function() {
  fmt_stmt s = formatted_files::statement(10, "(F5.1)", 0);
  if (__f90_ssfw(&s)) _exit(71);
  __f90_sfw_ch(&s, "x", 1);
  _exit(72);
}
const std::string failing_function_report =
    banner + formatted_files::incompatible_item + formatted_files::location +
    " Unit:  10\n File:  fort.10\n";

// PRINT *, 'abc', f(): f's result is never placed.
void print_abc(const std::function<i32()>& f) {
  list_write_stmt s = {SF_UNIT_STAR, &statement_at, -1, nullptr};
  if (__f90_sslw(&s) || __f90_slw_ch(&s, "abc", 3)) _exit(73);
  __f90_slw_i4(&s, f());
  _exit(74);
}

}  // namespace

// A fatal error in a function of a PRINT's list (a WRITE on unit 10 that
// fails without IOSTAT=, or a check's report) ends the program with its
// report and SIGABRT; the clean-up before the report ends every statement
// the thread holds as its failure would, at any depth, so that standard
// output and every file end in whole records: the PRINT's bytes and those
// of a WRITE between it and the function go, a line left open is ended,
// an unformatted record under way is not written, and the records before
// stay.
TEST(FailedStatement, FatalErrorInsideAListEndsEveryStatementTheThreadHolds) {
  const std::string check_report =
      banner + "Subscript out of range. Location:  line 10 column 5 of 't.f90'\n"
               "Subscript number 1 has value -1 in array 'A'\n";
  const struct {
    const char* name;
    std::function<void()> body;
    std::string out;
    std::map<std::string, std::string> files;
    std::string err;
  } cases[] = {
      {"a PRINT",
       [] {
         list_write_stmt s = {SF_UNIT_STAR, &statement_at, -1, nullptr};
         if (__f90_sslw(&s) || __f90_slw_ch(&s, "first", 5) || __f90_eslw(&s)) _exit(75);
         print_abc(failing_function);
       },
       " first\n", {}, failing_function_report},
      {"a PRINT after a line left open",
       [] {
         if (formatted_files::write_statement(6, "('xy')", SF_ERR_RETURN, "NO")) _exit(75);
         print_abc(failing_function);
       },
       "xy\n", {}, failing_function_report},
      {"a PRINT whose function reports a check",
       [] {
         print_abc([]() -> i32 { __f90_cb_error(1, -1, "A", 10, 5, "t.f90"); });
       },
       "", {}, check_report},
      {"a list-directed WRITE on unit 11 in a PRINT",
       [] {
         if (formatted_files::write_statement(11, "('one')")) _exit(75);
         print_abc([] {
           list_write_stmt s = {0, &statement_at, 11, nullptr};
           if (__f90_sslw(&s) || __f90_slw_ch(&s, "def", 3)) _exit(76);
           __f90_slw_i4(&s, failing_function());
           return 0;
         });
       },
       "", {{"fort.11", "one\n"}}, failing_function_report},
      {"an unformatted WRITE on unit 12",
       [] {
         unf_stmt one = {12, 0, &statement_at, nullptr, 0};
         if (__f90_ssuw(&one) || __f90_suw_i4(&one, 5) || __f90_esuw(&one)) _exit(75);
         unf_stmt s = {12, 0, &statement_at, nullptr, 0};
         if (__f90_ssuw(&s) || __f90_suw_i4(&s, 7)) _exit(76);
         __f90_suw_i4(&s, failing_function());
       },
       "", {{"fort.12", std::string("\4\0\0\0\5\0\0\0\4\0\0\0", 12)}}, failing_function_report},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    formatted_files::scratch d;
    const testsupport::ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      c.body();
    });
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(d.file(name), bytes) << name;
  }
}
