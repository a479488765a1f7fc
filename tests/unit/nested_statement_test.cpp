// Statements that a function in another statement's I/O list runs on the
// same unit. One that would take the outer statement's buffer from under it
// (a READ inside a WRITE, a WRITE inside a READ, POS=, BACKSPACE, REWIND,
// ENDFILE, a FLUSH or INQUIRE that would send part of an unformatted
// WRITE's record) is refused with 1024 before it touches the unit; the
// others run, and the outer statement's bytes and record survive them. The
// outer WRITE ends with 1024, keeping its bytes when a nested statement
// began or part of them reached the file, dropping them otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "formatted_files.h"
#include "formatted_read.h"
#include "hand_unit.h"
#include "inquire.h"
#include "io.h"
#include "list_read.h"
#include "namelist_builder.h"
#include "unformatted.h"
#include "unit.h"

namespace {

constexpr i64 unit_no = 30;
const source_location write_at = {25, 4, "w.f90"};
const source_location outer_read_at = {20, 4, "w.f90"};
// Where the function in the list runs its statement.
const source_location read_at = {20, 9, "f.f90"};
const source_location rewind_at = {21, 9, "f.f90"};

const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
const std::string reentrant = " Error 1024:  reentrant I/O\n";

// Unit 30 connected by hand (hand_unit.h) with `flags`, a block size
// (BUFFER=) of `block` bytes, its file holding `before` and positioned at
// byte `at` (its end when negative).
struct setup {
  u32 flags;
  u64 block;
  std::string before;
  i64 at = -1;
  i64 recl = 2147483646;
};

// In a child: the unit as `s` says, then body and the clean-up; what body
// printed, the file's bytes after, and how the child ended with its
// standard error.
struct outcome {
  testsupport::ChildResult r;
  std::string file;
  std::string path;
};
outcome on_unit(const setup& s, const std::function<void()>& body) {
  char path[] = "/tmp/varn-nested-XXXXXX";
  const int fd = mkstemp(path);
  const bool written =
      fd >= 0 && write(fd, s.before.data(), s.before.size()) == static_cast<ssize_t>(s.before.size());
  if (fd >= 0) close(fd);
  EXPECT_TRUE(written);
  outcome o;
  o.r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    unit_block* u;
    __f90_get_numbered_unit_a(&u, unit_no, nullptr);
    u->fd = open(path, O_RDWR);
    u->file_name = strdup(path);
    u->unit_flags = s.flags;
    u->recl = s.recl;
    u->block_size = s.block;
    lseek(u->fd, s.at < 0 ? 0 : s.at, s.at < 0 ? SEEK_END : SEEK_SET);
    __f90_release_unit(u);
    body();
    __f90_cleanup();
  });
  o.file = hand_unit::slurp(path);
  o.path = path;
  unlink(path);
  return o;
}

const i64 first_byte = 1;
constexpr u32 formatted = UF_CONNECTED | UF_READ | UF_WRITE | UF_FORMATTED | UF_REGULAR;

// The nested statements, as the function in the list runs them.
// A list-directed READ of an integer, and of a CHARACTER(4) value when
// `text` says, at POS= when `pos` is given; IOSTAT= and END= unless
// `flags` leaves them out.
i32 list_read(bool text, const i64* pos = nullptr, u32 flags = SF_ERR_RETURN | LR_END_RETURN) {
  list_read_stmt r = {unit_no, flags, &read_at, nullptr, {}};
  i32 i = 0;
  char c[4];
  i32 rc = pos ? __f90_sslr_pos(&r, *pos) : __f90_sslr(&r);
  if (!rc) rc = __f90_slr_i4(&r, &i);
  if (!rc && text) rc = __f90_slr_ch(&r, c, 4);
  return rc ? rc : __f90_eslr(&r);
}
i32 formatted_read() {
  const freading::parsed p = freading::parse("(I2,A3)");
  fmt_read_stmt r = freading::block(unit_no, p, SF_ERR_RETURN | FR_END_RETURN | FMT_OWNED_FORMAT);
  i32 i = 0;
  char c[3];
  i32 rc = __f90_ssfr(&r);
  if (!rc) rc = __f90_sfr_i4(&r, &i);
  if (!rc) rc = __f90_sfr_ch(&r, c, 3);
  return rc ? rc : __f90_esfr(&r);
}
i32 namelist_read() {
  static i32 v = 0;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &v);
  const namelist_ctl c = {unit_no, SF_ERR_RETURN | 0x2, &read_at};
  return __f90_snr(&c, g.descriptor(), g.addresses());
}
i32 unformatted_read() {
  unf_read_stmt r = {unit_no, 0, u32{SF_ERR_RETURN} | UNF_END, &read_at, nullptr};
  i32 i = 0;
  i32 rc = __f90_ssur(&r);
  if (!rc) rc = __f90_sur_4(&r, &i);
  return rc ? rc : __f90_esur(&r);
}
i32 list_write(const i64* pos, const char* text) {
  list_write_stmt w = {SF_ERR_RETURN, &read_at, unit_no, nullptr};
  i32 rc = pos ? __f90_sslw_pos(&w, *pos) : __f90_sslw(&w);
  if (!rc) rc = __f90_slw_ch(&w, text, static_cast<i64>(strlen(text)));
  return rc ? rc : __f90_eslw(&w);
}
i32 formatted_write(const char* text) {
  fmt_stmt w = formatted_files::statement(unit_no, "(A)");
  i32 rc = __f90_ssfw(&w);
  if (!rc) rc = __f90_sfw_ch(&w, text, static_cast<i64>(strlen(text)));
  return rc ? rc : __f90_esfw(&w);
}
i32 positioning(i32 (*statement)(const posn_stmt*), u32 flags = SF_ERR_RETURN) {
  const posn_stmt p = {unit_no, flags, &rewind_at};
  return statement(&p);
}
i32 inquire(u32 specifiers) {
  static char name[64];
  inquire_stmt q{};
  q.flags = INQ_ERR_RETURN | specifiers;
  q.loc = &read_at;
  q.unit = unit_no;
  q.name = name;
  q.name_len = sizeof name;
  return __f90_inqu(&q);
}
// The outer statement: its start, its first item, the function in its
// list, its second item and its end, each while those before returned 0;
// prints what the nested statement and the outer one returned.
using call = std::function<i32()>;
void around(const call& start, const call& first, const call& nested, const call& second,
            const call& end) {
  i32 rc = start();
  if (!rc) rc = first();
  const i32 inner = nested();
  if (!rc) rc = second();
  if (!rc) rc = end();
  printf("%d %d", inner, rc);
}

// What the nested statement does to an outer formatted or list-directed
// WRITE, and what becomes of the outer one's bytes.
enum class effect {
  refused,  // 1024 at its start: the outer bytes go unless part has gone
  sends,    // writes out what the buffer holds: a list-directed WRITE's bytes have gone
  writes,   // a WRITE that began: the outer bytes stay, the nested ones follow
  closes,   // CLOSE of a unit in use: 1147, no hold, the outer WRITE ends well
};

// An outer WRITE (list-directed or formatted) of 'hell', then a function
// that runs a statement on the unit, then of 'hello world', on a
// sequential or stream file holding "12 ab\n" positioned at its end, or on
// a stream file positioned at its start (the READs do not start at the
// end of the file then), with the default block size and with a BUFFER=4
// that makes a list-directed WRITE send part of its line before its end.
// No statement crashes; the nested one returns as it must, the outer one
// 1024; the file holds the records before and the outer line when it is
// kept (after a nested WRITE, the outer line goes on after the nested
// one's bytes), nothing of it when it is dropped.
TEST(NestedStatement, InsideAWriteOnItsUnit) {
  const struct {
    const char* name;
    call run;
    effect does;
    bool stream_only;
  } nested[] = {
      {"a list-directed READ", [] { return list_read(true); }, effect::refused, false},
      {"a formatted READ", formatted_read, effect::refused, false},
      {"a NAMELIST READ", namelist_read, effect::refused, false},
      {"an unformatted READ", unformatted_read, effect::refused, false},
      {"a READ with POS=1", [] { return list_read(false, &first_byte); }, effect::refused, true},
      {"a WRITE with POS=1", [] { return list_write(&first_byte, "in"); }, effect::refused, true},
      {"REWIND", [] { return positioning(__f90_rewind); }, effect::refused, false},
      {"BACKSPACE", [] { return positioning(__f90_backspace); }, effect::refused, false},
      {"ENDFILE", [] { return positioning(__f90_endfile); }, effect::refused, false},
      {"FLUSH", [] { return positioning(__f2003_flush); }, effect::sends, false},
      {"INQUIRE with SIZE=", [] { return inquire(INQ_SIZE); }, effect::sends, false},
      {"CLOSE", [] { return __f90_close(SF_ERR_RETURN, unit_no, &read_at); }, effect::closes,
       false},
      {"a list-directed WRITE", [] { return list_write(nullptr, "in"); }, effect::writes, false},
      {"a formatted WRITE", [] { return formatted_write("in"); }, effect::writes, false},
  };
  const struct {
    const char* name;
    u32 flags;
    i64 at;
  } places[] = {
      {"sequential, at the end", formatted | UF_SEQUENTIAL, -1},
      {"stream, at the end", formatted | UF_STREAM, -1},
      {"stream, at the start", formatted | UF_STREAM, 0},
  };
  const std::string before = "12 ab\n";
  for (const bool listed : {true, false})
    for (const auto& place : places)
      for (const u64 block : {u64{4096}, u64{4}})
        for (const auto& n : nested) {
          if (n.stream_only && !(place.flags & UF_STREAM)) continue;
          SCOPED_TRACE(std::string(listed ? "list-directed" : "formatted") + " WRITE, " +
                       place.name + ", BUFFER=" + std::to_string(block) + ": " + n.name);
          const outcome o = on_unit({place.flags, block, before, place.at}, [&] {
            if (listed) {
              list_write_stmt l = {SF_ERR_RETURN, &write_at, unit_no, nullptr};
              around([&] { return __f90_sslw(&l); }, [&] { return __f90_slw_ch(&l, "hell", 4); },
                     n.run, [&] { return __f90_slw_ch(&l, "hello world", 11); },
                     [&] { return __f90_eslw(&l); });
            } else {
              fmt_stmt f = formatted_files::statement(unit_no, "(A,A)");
              around([&] { return __f90_ssfw(&f); }, [&] { return __f90_sfw_ch(&f, "hell", 4); },
                     n.run, [&] { return __f90_sfw_ch(&f, "hello world", 11); },
                     [&] { return __f90_esfw(&f); });
            }
          });
          ASSERT_TRUE(o.r.exited && o.r.exit_code == 0) << o.r.err;
          const std::string lead = listed ? " hell" : "hell";
          std::string line = lead + "hello world\n";
          bool kept = listed && block == 4;  // part of the line went before its end
          i32 inner = err::reentrant_io, outer = err::reentrant_io;
          switch (n.does) {
            case effect::refused:
              break;
            case effect::sends:
              inner = 0;
              kept = kept || listed;
              break;
            case effect::writes:
              inner = 0;
              kept = true;
              line = lead + "in\nhello world\n";
              break;
            case effect::closes:
              inner = err::close_unit_in_use;
              outer = 0;
              kept = true;
              break;
          }
          EXPECT_EQ(o.r.out, std::to_string(inner) + " " + std::to_string(outer));
          std::string file = before;
          if (kept) file = place.at < 0 ? before + line : line;
          EXPECT_EQ(o.file, file);
        }
}

// Unformatted WRITEs, sequential and direct, and a formatted direct WRITE,
// after a whole record, with a function between their items that runs a
// statement on the unit: FLUSH and INQUIRE with SIZE= would send part of an
// unformatted record (with its leading marker still 0) and are refused, as
// every positioning statement is; INQUIRE without them answers, and so do
// FLUSH and INQUIRE with SIZE= inside the formatted direct WRITE, whose
// record stays where its next item goes. The outer WRITE ends with 1024
// and its record never reaches the file.
TEST(NestedStatement, InsideAWriteOfWholeRecords) {
  constexpr u32 unformatted = UF_CONNECTED | UF_READ | UF_WRITE | UF_REGULAR;
  const std::string marker4("\x04\0\0\0", 4);
  const struct {
    const char* name;
    u32 flags;
    std::function<void(const call&)> run;  // the whole record, then the outer WRITE around it
    std::string file;
    bool unformatted;
  } outers[] = {
      {"unformatted sequential", unformatted | UF_SEQUENTIAL,
       [](const call& nested) {
         unf_stmt w = {unit_no, SF_ERR_RETURN, &write_at, nullptr, 0};
         if (__f90_ssuw(&w) || __f90_suw_i4(&w, 1) || __f90_esuw(&w)) _exit(81);
         around([&] { return __f90_ssuw(&w); }, [&] { return __f90_suw_i4(&w, 0x41414141); },
                nested, [&] { return __f90_suw_i4(&w, 0x42424242); },
                [&] { return __f90_esuw(&w); });
       },
       marker4 + std::string("\x01\0\0\0", 4) + marker4, true},
      {"unformatted direct", unformatted,
       [](const call& nested) {
         unf_direct_stmt w = {unit_no, 1, SF_ERR_RETURN, &write_at, nullptr};
         if (__f90_sduw(&w) || __f90_duw_i4(&w, 0x31313131) || __f90_eduw(&w)) _exit(81);
         w.rec = 2;
         around([&] { return __f90_sduw(&w); }, [&] { return __f90_duw_i4(&w, 0x41414141); },
                nested, [&] { return __f90_duw_i4(&w, 0x42424242); },
                [&] { return __f90_eduw(&w); });
       },
       std::string("1111\0\0\0\0", 8), true},
      {"formatted direct", formatted,
       [](const call& nested) {
         const auto statement = [](i64 rec) {
           i32* words = nullptr;
           i32* counters = nullptr;
           if (__f90_parse_format(&words, &counters, 1, &write_at, "(A,A)", 5, 0)) _exit(95);
           return fmt_direct_stmt{.unit_number = unit_no, .rec = rec,
                                  .flags = SF_ERR_RETURN | FMT_OWNED_FORMAT, .loc = &write_at,
                                  .fmt = {0, words, counters}, .unit = nullptr, .edit = {}};
         };
         fmt_direct_stmt w = statement(1);
         if (__f90_sdfw(&w) || __f90_dfw_ch(&w, "one", 3) || __f90_edfw(&w)) _exit(81);
         w = statement(2);
         around([&] { return __f90_sdfw(&w); }, [&] { return __f90_dfw_ch(&w, "abc", 3); },
                nested, [&] { return __f90_dfw_ch(&w, "def", 3); },
                [&] { return __f90_edfw(&w); });
       },
       "one     ", false},
  };
  const struct {
    const char* name;
    call run;
    bool sends;   // refused inside an unformatted WRITE
    bool moves;   // refused inside every WRITE
  } nested[] = {
      {"FLUSH", [] { return positioning(__f2003_flush); }, true, false},
      {"INQUIRE with SIZE=", [] { return inquire(INQ_SIZE); }, true, false},
      {"INQUIRE with NAME=", [] { return inquire(0); }, false, false},
      {"REWIND", [] { return positioning(__f90_rewind); }, false, true},
  };
  for (const auto& w : outers)
    for (const auto& n : nested) {
      SCOPED_TRACE(std::string(w.name) + " WRITE: " + n.name);
      const outcome o = on_unit({w.flags, 4096, "", -1, 8}, [&] { w.run(n.run); });
      ASSERT_TRUE(o.r.exited && o.r.exit_code == 0) << o.r.err;
      const bool refused = n.moves || (n.sends && w.unformatted);
      EXPECT_EQ(o.r.out, std::to_string(refused ? err::reentrant_io : 0) + " 1024");
      EXPECT_EQ(o.file, w.file);
    }
}

// A READ inside a READ on the same unit runs (the end of a formatted READ
// raises no error for it), also when it reads a record long enough to grow
// the unit's buffer, or then meets the end of the file, which frees it, or
// is a NAMELIST READ whose window moves the buffer: the outer READ never
// reads memory the nested one gave back (the sanitize build sees it),
// neither its record nor a value that a repeat count left for more items,
// which goes with its record. The outer READ reads on after what the
// nested one took.
TEST(NestedStatement, InsideAReadOnItsUnit) {
  const std::string wide = "8" + std::string(20000, ' ') + "\n";
  const std::string group = "&G I=7" + std::string(20000, ' ') + "/\n";
  const struct {
    const char* name;
    std::string rest;  // the file after the outer READ's record
    std::function<std::string()> run;
    std::string list_result, formatted_result;  // nested results, then the outer READ's
  } nested[] = {
      {"a long record", wide + "3\n", [] { return std::to_string(list_read(false)); }, "0: 5 3 0",
       "0: 1 0 0"},
      {"a long record, then the end of the file", wide,
       [] {
         const i32 first = list_read(false);
         return std::to_string(first) + " " + std::to_string(list_read(false));
       },
       "0 -1: 5 0 -1", "0 -1: 1 0 0"},
      {"a NAMELIST group longer than the buffer", group + "3\n",
       [] { return std::to_string(namelist_read()); }, "0: 5 3 0", "0: 1 0 0"},
  };
  for (const bool listed : {true, false})
    for (const u64 block : {u64{4096}, u64{16}})
      for (const auto& n : nested) {
        SCOPED_TRACE(std::string(listed ? "list-directed" : "formatted") + " READ, BUFFER=" +
                     std::to_string(block) + ": " + n.name);
        const std::string first = listed ? "2*5\n" : "  1  2\n";
        const outcome o = on_unit({formatted | UF_SEQUENTIAL | UF_LAST_READ, block, first + n.rest, 0},
                                  [&] {
          i32 a = 0, b = 0, rc = 0;
          std::string inner;
          if (listed) {
            list_read_stmt r = {unit_no, SF_ERR_RETURN | LR_END_RETURN, &outer_read_at, nullptr, {}};
            rc = __f90_sslr(&r);
            if (!rc) rc = __f90_slr_i4(&r, &a);
            inner = n.run();
            if (!rc) rc = __f90_slr_i4(&r, &b);
            if (!rc) rc = __f90_eslr(&r);
          } else {
            const freading::parsed p = freading::parse("(I3,I3)");
            fmt_read_stmt r =
                freading::block(unit_no, p, SF_ERR_RETURN | FR_END_RETURN | FMT_OWNED_FORMAT);
            rc = __f90_ssfr(&r);
            if (!rc) rc = __f90_sfr_i4(&r, &a);
            inner = n.run();
            if (!rc) rc = __f90_sfr_i4(&r, &b);
            if (!rc) rc = __f90_esfr(&r);
          }
          printf("%s: %d %d %d", inner.c_str(), a, b, rc);
        });
        EXPECT_TRUE(o.r.exited && o.r.exit_code == 0) << o.r.err;
        EXPECT_EQ(o.r.out, listed ? n.list_result : n.formatted_result);
      }
}

// Without IOSTAT= the refusal is reported and the program aborts; the
// clean-up before the report applies the outer WRITE's rules, so the file
// and standard output hold whole records only: the outer statement's
// bytes go when none of them had gone, and its line is ended when part of
// it had (BUFFER=4).
TEST(NestedStatement, ReportedRefusalLeavesWholeRecords) {
  for (const u64 block : {u64{4096}, u64{4}}) {
    SCOPED_TRACE("BUFFER=" + std::to_string(block));
    const outcome o = on_unit({formatted | UF_SEQUENTIAL, block, "12 ab\n"}, [&] {
      list_write_stmt l = {SF_ERR_RETURN, &write_at, unit_no, nullptr};
      if (__f90_sslw(&l) || __f90_slw_ch(&l, "hello world", 11)) _exit(81);
      list_read(true, nullptr, 0);
      _exit(82);
    });
    EXPECT_TRUE(o.r.signaled && o.r.signal == SIGABRT) << o.r.out;
    EXPECT_EQ(o.r.err, banner + reentrant + " Location:  the READ statement at line 9 of \"f.f90\"\n" +
                           " Unit:  30\n File:  " + o.path + "\n");
    EXPECT_EQ(o.file, block == 4 ? "12 ab\n hello world\n" : "12 ab\n");
  }
  // PRINT on standard output, with REWIND of unit 6 in its list: the report
  // of a positioning statement, location first; standard output holds the
  // PRINT before it.
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    const source_location print_at = {19, 3, "w.f90"};
    list_write_stmt p = {SF_ERR_RETURN | SF_UNIT_STAR, &print_at, 0, nullptr};
    if (__f90_sslw(&p) || __f90_slw_ch(&p, "first", 5) || __f90_eslw(&p)) _exit(81);
    p = {SF_ERR_RETURN | SF_UNIT_STAR, &print_at, 0, nullptr};
    if (__f90_sslw(&p) || __f90_slw_ch(&p, "abc", 3)) _exit(82);
    const posn_stmt rw = {6, 0, &rewind_at};
    __f90_rewind(&rw);
    _exit(83);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << r.out;
  EXPECT_EQ(r.out, " first\n");
  EXPECT_EQ(r.err, banner + " Location:  the REWIND statement at line 9 of \"f.f90\"\n" + reentrant +
                       " Unit:  6\n File:  standard output\n");
}

}  // namespace
