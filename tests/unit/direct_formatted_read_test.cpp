// Direct-access formatted READ driven as compiled code drives it: each case
// writes its file from here, connects a unit in a child process with OPEN
// (ACCESS='DIRECT', FORM='FORMATTED', RECL=n), lays out the statement block
// over a parsed format, passes the items and ends the statement, and
// compares the values read, the results, the next record number, the file
// and the reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "child.h"
#include "formatted_files.h"
#include "input_handler.h"
#include "io.h"
#include "per_descriptor.h"
#include "unit.h"

namespace {

using namespace formatted_files;

constexpr u32 OPEN_RECL = 0x4, OPEN_SEQUENTIAL = 0x8, OPEN_DIRECT = 0x10, OPEN_WRITE_ONLY = 0x200,
              OPEN_UNFORMATTED = 0x4000, OPEN_ASYNC = 0x100000;
constexpr u32 ERR = SF_ERR_RETURN, END = FR_END_RETURN, F77 = SF_F77_READ;

const source_location read_at = {20, 6, "r.f90"};
const std::string read_location = " Location:  the READ statement at line 6 of \"r.f90\"\n";

// OPEN (unit, FILE=name, ACCESS='DIRECT', FORM='FORMATTED', RECL=recl),
// the access and form replaced by how when given.
void open_direct(i64 unit, const char* name, i64 recl, u32 how = OPEN_DIRECT | OPEN_FORMATTED) {
  if (__f90_open(OPEN_FILE | (recl ? OPEN_RECL : 0) | OPEN_OLD | how, unit, name, static_cast<i64>(strlen(name)),
                 recl, &open_at, 0))
    _exit(96);
}

// The block of READ (unit, fmt, REC=rec); the library owns the format.
fmt_read_stmt direct(i64 unit, i64 rec, const std::string& format, u32 flags = ERR) {
  fmt_read_stmt s{};
  s.unit = unit;
  s.rec = rec;
  s.flags = flags | FMT_OWNED_FORMAT;
  s.loc = &read_at;
  if (!format.empty() && __f90_parse_format(&s.fmt.format, &s.fmt.counters, 1, &read_at,
                                            format.data(), static_cast<i32>(format.size()), 0))
    _exit(95);
  if (format.empty()) s.flags = (flags | FMT_PER_DESCRIPTOR) & ~FMT_OWNED_FORMAT;
  return s;
}

// One I/O list item: reads into its own storage and shows what it holds.
using item = std::function<i32(fmt_read_stmt*, std::string&)>;
template <class T>
item number(i32 (*entry)(fmt_read_stmt*, void*)) {
  return [entry](fmt_read_stmt* s, std::string& out) {
    T v{};
    const i32 rc = entry(s, &v);
    if (rc == 0) out += (out.empty() ? "" : " ") + std::to_string(v);
    return rc;
  };
}
const item i4 = number<i32>(__f90_dfr_i4);
const item u1 = number<u8>(__f90_dfr_u1);
item ch(i64 n) {
  return [n](fmt_read_stmt* s, std::string& out) {
    std::string t(static_cast<size_t>(n), '~');
    const i32 rc = __f90_dfr_ch(s, t.data(), n);
    if (rc == 0) out += (out.empty() ? "" : " ") + ("'" + t + "'");
    return rc;
  };
}

// The statement: the values it read, then " rc=N" for the call that ended
// it, and " next=K", the unit's next record number afterwards.
std::string read_direct(fmt_read_stmt s, const std::vector<item>& items) {
  std::string out;
  i32 rc = __f90_sdfr(&s);
  for (size_t k = 0; rc == 0 && k < items.size(); ++k) rc = items[k](&s, out);
  if (rc == 0) rc = __f90_edfr(&s);
  if (rc) out += (out.empty() ? "rc=" : " rc=") + std::to_string(rc);
  if (s.fmt.format) out += " format kept";
  return out + " next=" + std::to_string(peek_unit(s.unit)->next_record);
}
std::string read_direct(i64 unit, i64 rec, const std::string& format, const std::vector<item>& items,
                        u32 flags = ERR) {
  return read_direct(direct(unit, rec, format, flags), items);
}

// Ten records of RECL 10: "rec01    " ... with the record number at 4..5.
std::string ten_records() {
  std::string f;
  for (int r = 1; r <= 10; ++r) {
    char t[16];
    snprintf(t, sizeof t, "%5d%5d", r, 100 + r);
    f += t;
  }
  return f;
}

TEST(DirectFormattedRead, RecordsAndRecordNumbers) {
  scratch d;
  d.put("d.dat", ten_records());
  d.put("short.dat", ten_records() + "12345");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "d.dat", 10);
    open_direct(11, "short.dat", 10);
    printf("%s\n", read_direct(10, 6, "(I5/I5)", {i4, i4}).c_str());
    printf("%s\n", read_direct(10, 3, "(2I5)", {i4, i4, i4}).c_str());
    printf("%s\n", read_direct(10, 9, "(I5,/)", {i4}).c_str());
    printf("%s\n", read_direct(10, 10, "(I5,/)", {i4}).c_str());
    printf("%s\n", read_direct(10, 11, "(I5)", {i4}).c_str());
    printf("%s\n", read_direct(10, 11, "(I5)", {i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, 10, "(I5/I5)", {i4, i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(11, 11, "(I5)", {i4}).c_str());
    printf("%s\n", read_direct(11, 11, "(I5)", {i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, i64{1} << 60, "(I5)", {i4}).c_str());
    printf("%s\n", read_direct(10, 0, "(I5)", {i4}).c_str());
    printf("%s\n", read_direct(10, 2, "(I5, RU)", {i4}).c_str());
    printf("%s\n", read_direct(10, 2, "(I5,'x')", {i4}).c_str());
    printf("%s\n", read_direct(10, 2, "(I5,'x',I5)", {i4, i4}, ERR | F77).c_str());
    printf("%s\n", read_direct(10, 1, "(/)", {i4}).c_str());
    printf("%s\n", read_direct(10, 1, "(/)", {i4}, ERR | F77).c_str());
  });
  EXPECT_EQ(r.out,
            "6 7 next=8\n"
            "3 103 4 next=5\n"
            "9 next=11\n"
            "10 rc=1066 next=11\n"
            "rc=1066 next=11\n"
            "rc=-1 next=12\n"
            "10 rc=-1 next=12\n"
            "rc=1066 next=11\n"
            "rc=-1 next=12\n"
            "rc=1066 next=1152921504606846976\n"
            "rc=1065 next=1152921504606846976\n"
            "2 next=3\n"
            "2 rc=1074 next=3\n"
            "2 102 next=3\n"
            "rc=1216 next=5\n"
            "rc=1216 next=5\n")
      << r.err;
}

// The start's refusals in their order: a unit that no OPEN connected (no
// file is created), a unit number the lookup refuses, UNIT=*; then with
// every condition present at once the first wins, each met in turn. Every
// refusal frees the statement's format.
TEST(DirectFormattedRead, StartChecksInOrder) {
  scratch d;
  d.put("e.dat", ten_records());
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    printf("unconnected %s\n", read_direct(30, 1, "(I5)", {i4}).c_str());
    printf("fort.30 %ld\n", file_size("fort.30"));
    fmt_read_stmt bad_unit = direct(-5, 1, "(I5)");
    const i32 lookup = __f90_sdfr(&bad_unit);
    printf("unit -5 %d%s\n", lookup, bad_unit.fmt.format ? "+" : "");
    fmt_read_stmt star = direct(-1, 1, "(I5)", ERR | SF_UNIT_STAR);
    printf("UNIT=* %d\n", __f90_sdfr(&star));
    const struct {
      u32 how;
      u32 flags;
      bool bad_format;
      i64 rec;
    } units[] = {
        {OPEN_WRITE_ONLY | OPEN_SEQUENTIAL | OPEN_UNFORMATTED, SF_ASYNC, true, 0},
        {OPEN_SEQUENTIAL | OPEN_UNFORMATTED, SF_ASYNC, true, 0},
        {OPEN_STREAM | OPEN_UNFORMATTED, SF_ASYNC, true, 0},
        {OPEN_DIRECT | OPEN_UNFORMATTED, SF_ASYNC, true, 0},
        {OPEN_DIRECT | OPEN_FORMATTED, SF_ASYNC, true, 0},
        {OPEN_DIRECT | OPEN_FORMATTED | OPEN_ASYNC, SF_ASYNC, true, 0},
        {OPEN_DIRECT | OPEN_FORMATTED, 0, false, 0},
        {OPEN_DIRECT | OPEN_FORMATTED, 0, false, 1},
    };
    for (const auto& u : units) {
      open_direct(11, "e.dat", (u.how & OPEN_STREAM) == OPEN_STREAM ? 0 : 10, u.how);
      fmt_read_stmt s = direct(11, u.rec, "(I5)", ERR | u.flags);
      if (u.bad_format) s.fmt.format[0] = 0;
      i32 rc = __f90_sdfr(&s);
      if (rc == 0) rc = __f90_edfr(&s);
      printf(" %d%s", rc, s.fmt.format ? "+" : "");
      __f90_close(0, 11, &open_at);
    }
    printf("\n");
    __f90_default_input_unit.unit_flags &= ~UF_CONNECTED;
    fmt_read_stmt closed = direct(-1, 1, "(I5)", ERR | SF_UNIT_STAR);
    const i32 rc = __f90_sdfr(&closed);
    printf("closed UNIT=* %d%s\n", rc, closed.fmt.format ? "+" : "");
  });
  EXPECT_EQ(r.out,
            "unconnected rc=1053 next=0\nfort.30 -1\nunit -5 1001\nUNIT=* 1004\n"
            " 1029 1004 1170 1002 1214 1067 1065 0\nclosed UNIT=* 1051\n")
      << r.err;
}

// The reports: banner, message, location, unit and file; 1053 without a
// file line; the end of file.
TEST(DirectFormattedRead, Reports) {
  const struct {
    std::function<void()> statement;
    std::string report;
  } cases[] = {
      {[] { read_direct(30, 1, "(I5)", {i4}, 0); },
       " Error 1053:  direct-access READ from unconnected unit\n" + read_location + " Unit:  30\n"},
      {[] {
         open_direct(10, "d.dat", 10);
         read_direct(10, 11, "(I5)", {i4}, 0);
       },
       " Error 1066:  record not in file\n" + read_location + " Unit:  10\n File:  d.dat\n"},
      {[] {
         open_direct(10, "d.dat", 10);
         read_direct(10, 1, "(L3)", {i4}, 0);
       },
       incompatible_item + read_location + " Unit:  10\n File:  d.dat\n"},
      {[] {
         open_direct(10, "d.dat", 10);
         read_direct(10, 11, "(I5)", {i4}, F77);
       },
       " End-of-file:  -1\n" + read_location + " Unit:  10\n File:  d.dat\n"},
  };
  for (const auto& c : cases) {
    scratch d;
    d.put("d.dat", ten_records());
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      c.statement();
      printf("returned\n");
    });
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    EXPECT_EQ(r.err, banner + c.report);
  }
}

// Fields past the record end read blanks, or zeros under BZ; PAD='NO'
// plays no part. A field of no characters there leaves the position where
// the tab put it, and the records after it are the next ones of the file,
// also those read ahead.
TEST(DirectFormattedRead, FieldsPastTheRecordEnd) {
  scratch d;
  d.put("d.dat", "   42     abcdef 42");
  d.put("ten.dat", ten_records());
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "d.dat", 10);
    open_direct(11, "d.dat", 19);
    open_direct(12, "ten.dat", 10);
    unit_block* u = peek_unit(11);
    u->unit_flags |= UF_PAD_NO;
    printf("%s\n", read_direct(10, 1, "(BZ,I10)", {i4}).c_str());
    printf("%s\n", read_direct(11, 1, "(T17,I5)", {i4}).c_str());
    printf("%s\n", read_direct(11, 1, "(BZ,T17,I5)", {i4}).c_str());
    printf("%s\n", read_direct(11, 1, "(T11,A4,TL4,A10)", {ch(4), ch(12)}).c_str());
    printf("%s\n", read_direct(11, 1, "(T14,A10)", {ch(4)}).c_str());
    printf("%s\n", read_direct(11, 1, "(T18,A)", {i4}).c_str());
    printf("%s\n", read_direct(11, 1, "(T5,Q,TR20,Q)", {i4, i4}).c_str());
    printf("%s\n", read_direct(12, 2, "(T50,A,/,A5)", {ch(0), ch(5)}).c_str());
    printf("%s\n", read_direct(12, 4, "(TR20,A0,TL15,A5)", {ch(3), ch(5)}).c_str());
    printf("%s\n", read_direct(12, 5, "(X,T40,A)", {ch(0), ch(0)}).c_str());
    printf("%s\n", read_direct(12, 7, "(I5)", {i4}).c_str());
  });
  EXPECT_EQ(r.out,
            "4200000 next=2\n42 next=2\n4200 next=2\n'abcd' 'abcdef 42   ' next=2\n"
            "'    ' next=2\n538980916 next=2\n15 0 next=2\n"
            "'' '    3' next=4\n'   ' '  104' next=5\n'' '' next=7\n7 next=8\n")
      << r.err;
}

// The byte mode: the record is the whole file, REC its first byte; slashes
// and reversion read nothing; a field past the end of the file is the end
// of file; the next record number follows each field; the image is kept
// for the next statement while nothing changed it.
TEST(DirectFormattedRead, ByteMode) {
  scratch d;
  d.put("ten.dat", "1234567890");
  d.put("twenty.dat", "abcdefghij1234567890");
  d.put("empty.dat", "");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "ten.dat", 1);
    open_direct(11, "twenty.dat", 1);
    open_direct(12, "empty.dat", 1);
    printf("%s\n", read_direct(10, 5, "(I3)", {i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, 5, "(I10)", {i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, 1, "(I2/I2)", {i4, i4, i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, 9, "(A4)", {ch(4)}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, 20, "(I1)", {i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, 1, "(Q)", {i4}, ERR | END | F77).c_str());
    // The same size on the file changed behind the unit: the image is
    // reused, without a read.
    const int fd = open("ten.dat", O_WRONLY);
    if (pwrite(fd, "9", 1, 0) != 1) _exit(90);
    close(fd);
    printf("%s\n", read_direct(10, 1, "(I2)", {i4}, ERR | END | F77).c_str());
    // An ordinary statement on the unit reads records of one byte.
    printf("%s\n", read_direct(10, 1, "(I2)", {i4}, ERR | END).c_str());
    printf("%s\n", read_direct(10, 1, "(I2)", {i4}, ERR | END | F77).c_str());
    // Per descriptor: five bytes from byte 11.
    fmt_read_stmt s = direct(11, 11, "", ERR | END | F77);
    i32 v = 0;
    i32 rc = __f90_sdfr(&s);
    if (rc == 0) rc = __f95_Iwm(IO_DIRECT_READ, &s, 5, 1, 13, &v, 4);
    printf("%d %d next=%lld", rc, v, static_cast<long long>(peek_unit(11)->next_record));
    if (rc == 0) rc = __f95_Slash(IO_DIRECT_READ, &s);
    if (rc == 0) rc = __f95_Endfmt(IO_DIRECT_READ, &s, 13);
    if (rc == 0) rc = __f95_Iwm(IO_DIRECT_READ, &s, 2, 1, 13, &v, 4);
    if (rc == 0) rc = __f95_Aw(IO_DIRECT_READ, &s, 10, 1, &v, 4);
    printf(" %d %d next=%lld\n", rc, v, static_cast<long long>(peek_unit(11)->next_record));
    // An empty file: an empty record, every field the end of file.
    printf("%s\n", read_direct(12, 1, "(I1)", {i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(12, 1, "(Q)", {i4}, ERR | END | F77).c_str());
    __f90_close(0, 12, &open_at);
  });
  EXPECT_EQ(r.out,
            "567 next=8\n"
            "rc=-1 next=11\n"
            "12 34 56 next=7\n"
            "rc=-1 next=11\n"
            "rc=-1 next=11\n"
            "10 next=1\n"
            "12 next=3\n"
            "9 next=2\n"
            "92 next=3\n"
            "0 12345 next=16 -1 67 next=21\n"
            "rc=-1 next=1\n"
            "0 next=1\n")
      << r.err;
}

// The buffer through statements of other kinds on the unit.
TEST(DirectFormattedRead, BufferLife) {
  scratch d;
  d.put("empty.dat", "");
  d.put("three.dat", "abc");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "empty.dat", 1);
    printf("%s\n", read_direct(10, 1, "(A1)", {ch(1)}, ERR | END | F77).c_str());
    // A direct WRITE after the byte mode's image: the one byte.
    fmt_direct_stmt w{.unit_number = 10, .rec = 1, .flags = ERR | FMT_OWNED_FORMAT, .loc = &write_at,
                      .fmt = {}, .unit = nullptr, .edit = {}};
    __f90_parse_format(&w.fmt.format, &w.fmt.counters, 1, &write_at, "(A)", 3, 0);
    i32 rc = __f90_sdfw(&w);
    if (rc == 0) rc = __f90_dfw_ch(&w, "Z", 1);
    if (rc == 0) rc = __f90_edfw(&w);
    printf("write %d %ld\n", rc, file_size("empty.dat"));
    __f90_close(0, 10, &open_at);
    // A FORTRAN 77 byte-stream WRITE keeps the size: the image is read
    // again.
    open_direct(11, "three.dat", 1);
    printf("%s\n", read_direct(11, 1, "(A3)", {ch(3)}, ERR | END | F77).c_str());
    fmt_direct_stmt b{.unit_number = 11, .rec = 2, .flags = ERR | FMT_OWNED_FORMAT | SF_F77_WRITE,
                      .loc = &write_at, .fmt = {}, .unit = nullptr, .edit = {}};
    __f90_parse_format(&b.fmt.format, &b.fmt.counters, 1, &write_at, "(A)", 3, 0);
    rc = __f90_sdfw(&b);
    if (rc == 0) rc = __f90_dfw_ch(&b, "Z", 1);
    if (rc == 0) rc = __f90_edfw(&b);
    printf("write %d %ld\n", rc, file_size("three.dat"));
    printf("%s\n", read_direct(11, 1, "(A3)", {ch(3)}, ERR | END | F77).c_str());
    __f90_close(0, 11, &open_at);
  });
  EXPECT_EQ(r.out, "rc=-1 next=1\nwrite 0 1\n'abc' next=4\nwrite 0 3\n'aZc' next=4\n") << r.err;
}

// The unit's input-error handler: its twelve arguments (the offset of the
// character in the file), action 1 in the record only, action 2 in the file
// too, the guard against repeated answers under both, action 0.
struct answer {
  char replacement;
  i32 action;
};
std::vector<answer> script;
std::vector<std::string> shown;
void scripted(i64* unit, char* source, i64* line, char* name, i64* offset, char* text, i64* item,
              char* replacement, i32* action, i64 source_length, i64 name_length, i64 text_length) {
  char t[512];
  snprintf(t, sizeof t, "unit %lld %s:%lld (%lld) file '%s' (%lld) offset %lld '%s' (%lld) item %lld",
           static_cast<long long>(*unit), source, static_cast<long long>(*line),
           static_cast<long long>(source_length), name, static_cast<long long>(name_length),
           static_cast<long long>(*offset), text, static_cast<long long>(text_length),
           static_cast<long long>(*item));
  shown.push_back(t);
  const answer a = script[std::min(shown.size(), script.size()) - 1];
  *replacement = a.replacement;
  *action = a.action;
}

TEST(DirectFormattedRead, InputErrorHandler) {
  const struct {
    std::vector<answer> answers;
    i64 rec;
    const char* format;
    const char* expected;
    const char* file;
  } cases[] = {
      {{{'3', 1}}, 2, "(I5)", "12345 678 next=4", "abcdefgh12x45   678     "},
      {{{'3', 2}}, 2, "(I5/I3)", "12345 678 next=4", "abcdefgh12345   678     "},
      {{{'y', 1}}, 2, "(I5)", "rc=1218 next=3", "abcdefgh12x45   678     "},
      {{{'y', 2}}, 2, "(I5)", "rc=1218 next=3", "abcdefgh12y45   678     "},
      {{{'3', 0}}, 2, "(I5)", "rc=1217 next=3", "abcdefgh12x45   678     "},
  };
  for (const auto& c : cases) {
    scratch d;
    d.put("d.dat", "abcdefgh12x45   678     ");
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_direct(10, "d.dat", 8);
      varn::handler::install(peek_unit(10), scripted);
      script = c.answers;
      auto done = std::async(std::launch::async, [&] { return read_direct(10, c.rec, c.format, {i4, i4}); });
      if (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready) _exit(97);
      printf("%s\n%s\n", done.get().c_str(), shown[0].c_str());
    });
    EXPECT_EQ(r.out, std::string(c.expected) +
                         "\nunit 10 r.f90:6 (5) file 'd.dat' (5) offset 10 'x45   ' (6) item 1\n")
        << c.format << " " << c.answers[0].action << r.err;
    EXPECT_EQ(d.file("d.dat"), c.file);
  }
}

// In the byte mode the offset shown is the character's offset in the file
// also when the image was kept from an earlier statement; a corrected image
// is read again by the next one.
TEST(DirectFormattedRead, InputErrorHandlerInByteMode) {
  scratch d;
  d.put("d.dat", "ab12x45");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "d.dat", 1);
    printf("%s\n", read_direct(10, 1, "(A2)", {ch(2)}, ERR | END | F77).c_str());
    varn::handler::install(peek_unit(10), scripted);
    script = {{'3', 2}};
    printf("%s\n", read_direct(10, 3, "(I5)", {i4}, ERR | END | F77).c_str());
    printf("%s\n", read_direct(10, 3, "(I5)", {i4}, ERR | END | F77).c_str());
    printf("%zu %s\n", shown.size(), shown[0].c_str());
  });
  EXPECT_EQ(r.out,
            "'ab' next=3\n12345 next=8\n12345 next=8\n"
            "1 unit 10 r.f90:6 (5) file 'd.dat' (5) offset 4 'x45' (3) item 1\n")
      << r.err;
  EXPECT_EQ(d.file("d.dat"), "ab12345");
}

// gfortran's run-time library reads the same records and leaves the same
// next record number.
TEST(DirectFormattedRead, PeerAgrees) {
#ifdef DIRECT_READ_PEER
  const struct {
    const char* file;
    i64 recl;
    i64 rec;
    const char* format;
    int items;
  } cases[] = {
      {"d.dat", 10, 6, "(I5/I5)", 2},
      {"b.dat", 10, 1, "(BZ,I10)", 1},
      {"d.dat", 10, 3, "(2I5)", 3},
      {"d.dat", 10, 9, "(I5)", 1},
  };
  scratch d;
  d.put("d.dat", ten_records());
  d.put("b.dat", "   42     ");
  for (const auto& c : cases) {
    testsupport::ChildOptions o;
    o.cwd = d.dir;
    const ChildResult peer =
        testsupport::run_program({DIRECT_READ_PEER, c.file, std::to_string(c.recl),
                                  std::to_string(c.rec), c.format, std::to_string(c.items)},
                                 o);
    const ChildResult ours = d.run([&] {
      __f90_initio_a(nullptr);
      open_direct(10, c.file, c.recl);
      printf("%s\n", read_direct(10, c.rec, c.format, std::vector<item>(c.items, i4)).c_str());
    });
    EXPECT_EQ(ours.out, peer.out) << c.format << " from " << c.rec;
  }
#else
  GTEST_SKIP() << "gfortran was not found";
#endif
}

// Statements in record order take the records read ahead; a direct WRITE
// on the unit, a handler's correction and a record the file does not hold
// whole are seen as without them.
TEST(DirectFormattedRead, RecordsReadAhead) {
  scratch d;
  d.put("d.dat", ten_records() + "12345");
  d.put("h.dat", "    1   12x45   678     ");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "d.dat", 10);
    std::string t;
    for (i64 rec = 1; rec <= 3; ++rec) t += read_direct(10, rec, "(I5)", {i4}) + " | ";
    fmt_direct_stmt w{.unit_number = 10, .rec = 4, .flags = ERR | FMT_OWNED_FORMAT, .loc = &write_at,
                      .fmt = {}, .unit = nullptr, .edit = {}};
    __f90_parse_format(&w.fmt.format, &w.fmt.counters, 1, &write_at, "(I5)", 4, 0);
    i32 rc = __f90_sdfw(&w);
    if (rc == 0) rc = __f90_dfw_i4(&w, 444);
    if (rc == 0) rc = __f90_edfw(&w);
    t += "write " + std::to_string(rc) + " | ";
    for (i64 rec = 4; rec <= 11; ++rec) t += read_direct(10, rec, "(I5)", {i4}) + " | ";
    printf("%s\n", t.c_str());
    open_direct(11, "h.dat", 8);
    printf("%s\n", read_direct(11, 1, "(I5)", {i4}).c_str());
    varn::handler::install(peek_unit(11), scripted);
    script = {{'3', 1}};
    printf("%s\n", read_direct(11, 2, "(I5)", {i4}).c_str());
    printf("%s\n", read_direct(11, 2, "(I5)", {i4}).c_str());
    printf("%zu\n", shown.size());
  });
  EXPECT_EQ(r.out,
            "1 next=2 | 2 next=3 | 3 next=4 | write 0 | 444 next=5 | 5 next=6 | 6 next=7 | "
            "7 next=8 | 8 next=9 | 9 next=10 | 10 next=11 | rc=1066 next=11 | \n"
            "1 next=2\n12345 next=3\n12345 next=3\n2\n")
      << r.err;
  EXPECT_EQ(d.file("h.dat"), "    1   12x45   678     ");
}

// An error returned gives the unit up: another thread's statement on it
// completes.
TEST(DirectFormattedRead, ErrorsReleaseTheUnit) {
  scratch d;
  d.put("d.dat", ten_records());
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "d.dat", 10);
    for (const char* format : {"(I5/I5)", "(A5)", "(L5)"}) {
      printf("%s", read_direct(10, 10, format, {i4, i4}).c_str());
      auto other = std::async(std::launch::async, [] { return read_direct(10, 1, "(I5)", {i4}); });
      if (other.wait_for(std::chrono::seconds(1)) != std::future_status::ready) _exit(97);
      printf(" | %s\n", other.get().c_str());
    }
  });
  EXPECT_EQ(r.out,
            "10 rc=1066 next=11 | 1 next=2\n"
            "808525856 rc=1066 next=11 | 1 next=2\n"
            "rc=1215 next=11 | 1 next=2\n")
      << r.err;
}

// The per-descriptor path: items counted, also when the list is
// exhausted; a second reversion is 1216 in every statement; the slash on
// the last record.
TEST(DirectFormattedRead, PerDescriptorEntries) {
  scratch d;
  d.put("d.dat", ten_records());
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "d.dat", 10);
    for (u32 flags : {ERR, ERR | F77}) {
      fmt_read_stmt s = direct(10, 2, "", flags);
      i32 v = 0, w = 0;
      i32 rc = __f90_sdfr(&s);
      if (rc == 0) rc = __f95_Iwm(IO_DIRECT_READ, &s, 5, 1, 13, &v, 4);
      if (rc == 0) rc = __f95_Endfmt(IO_DIRECT_READ, &s, 13);
      if (rc == 0) rc = __f95_Iwm(IO_DIRECT_READ, &s, 5, 1, 0, nullptr, 0);
      if (rc == 0) rc = __f95_Endfmt(IO_DIRECT_READ, &s, 13);
      printf("%d %d items %lld next %lld", v, rc, static_cast<long long>(peek_unit(10)->item_count),
             static_cast<long long>(peek_unit(10)->next_record));
      if (rc == 0) rc = __f95_Endfmt(IO_DIRECT_READ, &s, 13);
      printf(" then %d\n", rc);
      fmt_read_stmt t = direct(10, 10, "", flags | END);
      rc = __f90_sdfr(&t);
      if (rc == 0) rc = __f95_Q(IO_DIRECT_READ, &t, 13, &w, 4);
      if (rc == 0) rc = __f95_Slash(IO_DIRECT_READ, &t);
      printf("Q %d slash %d\n", w, rc);
      fmt_read_stmt h = direct(10, 1, "", flags);
      v = 0;
      rc = __f90_sdfr(&h);
      if (rc == 0) rc = __f95_Str(IO_DIRECT_READ, &h, "abc", 3);
      if (rc == 0) rc = __f95_I(IO_DIRECT_READ, &h, 13, &v, 4);
      if (rc == 0) rc = __f90_edfr(&h);
      printf("Str %d %d\n", rc, v);
    }
  });
  EXPECT_EQ(r.out,
            "2 0 items 2 next 5 then 1216\nQ 10 slash 1066\nStr 1074 0\n"
            "2 0 items 2 next 5 then 1216\nQ 10 slash -1\nStr 0 1101\n")
      << r.err;
}

}  // namespace
