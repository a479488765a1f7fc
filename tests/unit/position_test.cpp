// BACKSPACE, REWIND, ENDFILE, FLUSH and WAIT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "child.h"
#include "refuse_syscall.h"
#include "io.h"
#include "unit.h"

namespace {

// Runs short sequences of Fortran file statements in a child process and compares what the child
// prints, such as status codes, records and offsets, with one expected string. The helpers fill in
// statement blocks and call the runtime entry points, while read_record takes the place of a READ
// by working on the unit's buffer directly, so input read ahead is part of what gets tested. Units
// are opened or filled in by hand inside the child; files may be prepared before it starts and
// examined after it ends. The second number in each location is the line that an error report
// quotes.
const source_location open_at = {15, 1, "p.f90"};
const source_location write_at = {25, 2, "p.f90"};
const source_location back_at = {3, 7, "p.f90"};
const source_location rewind_at = {21, 8, "p.f90"};
const source_location endfile_at = {10, 9, "p.f90"};
const source_location flush_at = {60, 4, "p.f90"};

// mkdtemp overwrites the X characters in place, so the template has to be a writable array; the
// returned string is a copy that outlives it.
std::string temp_dir() {
  char tmpl[] = "/tmp/varn-posn-XXXXXX";
  return mkdtemp(tmpl);
}

// A file that cannot be opened gives an empty string, just as an empty file does, so a check that
// must tell them apart needs access() as well.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

i32 open_named(i64 unit, const char* name, u32 more = 0) {
  return __f90_open(0x1 | 0x2 | more, unit, name, static_cast<i64>(strlen(name)), 0, &open_at, 0);
}

// One list-directed WRITE is a start, one item and an end call on the same statement block. The
// record gains a leading blank, so "one" is read back as " one" and an empty text as a single
// blank.
void write_record(i64 unit, const std::string& text) {
  list_write_stmt s = {0, &write_at, unit, nullptr};
  __f90_sslw(&s);
  __f90_slw_ch(&s, text.data(), static_cast<i64>(text.size()));
  __f90_eslw(&s);
}

// Reads the next record as a formatted READ would take it from the buffer;
// "<eof>" at the end of the file.
std::string read_record(i64 unit) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, unit, nullptr);
  // Switching from writing to reading: pending output must reach the file before the buffer
  // pointers are reset, since the reset discards whatever the buffer still holds.
  if (u->unit_flags & UF_LAST_WRITE) {
    __f90_flush_unit_a(u, unit, nullptr);
    u->unit_flags &= ~UF_LAST_WRITE;
    u->flush_ptr = u->data_ptr = u->data_end = u->buffer_base;
  }
  u->unit_flags |= UF_LAST_READ;
  if (__f90_read_sf_record(u, 0x3, unit, nullptr) == -1) return "<eof>";
  // The record lies in the unit's own buffer, so it is copied out before the unit is released.
  std::string r(reinterpret_cast<char*>(u->record_start),
                static_cast<size_t>(u->record_end - u->record_start));
  __f90_release_unit(u);
  return r;
}

// With flags 0x1 an error comes back as the return value. With 0, as the pipe test shows, the same
// error is reported on stderr and ends the process with SIGABRT.
i32 backspace(i64 unit, u32 flags = 0x1) {
  posn_stmt s = {unit, flags, &back_at};
  return __f90_backspace(&s);
}
i32 rewind(i64 unit, u32 flags = 0x1) {
  posn_stmt s = {unit, flags, &rewind_at};
  return __f90_rewind(&s);
}
i32 endfile(i64 unit, u32 flags = 0x1) {
  posn_stmt s = {unit, flags, &endfile_at};
  return __f90_endfile(&s);
}
i32 flush(i64 unit, u32 flags = 0x1) {
  posn_stmt s = {unit, flags, &flush_at};
  return __f2003_flush(&s);
}

void set_block_size(i64 unit, u64 size) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, unit, nullptr);
  u->block_size = size;
  __f90_release_unit(u);
}

// Relative file names in fn, including default ones such as fort.12, land in dir because the child
// runs there.
testsupport::ChildResult in_dir(const std::string& dir, const std::function<void()>& fn) {
  testsupport::ChildOptions o;
  o.cwd = dir;
  return testsupport::run_in_child(fn, o);
}

TEST(Backspace, FormattedRecords) {
  auto r = in_dir(temp_dir(), [] {
    open_named(10, "f.txt");
    write_record(10, "one");
    write_record(10, "");
    write_record(10, "three");
    rewind(10);
    for (int i = 0; i < 3; ++i) read_record(10);
    printf("[%d]", backspace(10));
    printf("[%s]", read_record(10).c_str());
    // The first call steps back over " three", which was just read again, and the second over the
    // blank record before it.
    backspace(10);
    backspace(10);
    printf("[%s]", read_record(10).c_str());  // the record holding one blank
    rewind(10);
    printf("[%d]", backspace(10));           // at the start: nothing to do
    printf("[%s]", read_record(10).c_str());
  });
  EXPECT_EQ(r.out, "[0][ three][ ][0][ one]");
}

TEST(Backspace, AfterWriteAndAfterEndOfFile) {
  auto r = in_dir(temp_dir(), [] {
    open_named(10, "f.txt");
    write_record(10, "a");
    write_record(10, "b");
    write_record(10, "c");
    backspace(10);  // the records are written out first
    printf("[%s]", read_record(10).c_str());
    printf("[%s]", read_record(10).c_str());
    backspace(10);  // only leaves the end of file
    printf("[%s]", read_record(10).c_str());
    // The previous read hit the end of the file again, so this call only leaves that state; the
    // next one steps back over " c".
    backspace(10);
    backspace(10);
    printf("[%s]", read_record(10).c_str());
  });
  EXPECT_EQ(r.out, "[ c][<eof>][<eof>][ c]");
}

TEST(Backspace, RecordLongerThanBlock) {
  auto r = in_dir(temp_dir(), [] {
    open_named(10, "long.txt");
    // With blocks of 1024 bytes, the 10001-byte record spans about ten of them, so the backward
    // scan has to cross several block boundaries to find where it starts.
    set_block_size(10, 1024);
    write_record(10, "before");
    std::string big(10000, 'x');
    unit_block* u;
    __f90_get_numbered_unit_a(&u, 10, nullptr);
    u->recl = 20000;  // one record for the whole value
    __f90_release_unit(u);
    write_record(10, big);
    write_record(10, "after");
    rewind(10);
    for (int i = 0; i < 3; ++i) read_record(10);
    backspace(10);
    backspace(10);
    // The scan reuses one buffer of the block size, whatever the record.
    __f90_get_numbered_unit_a(&u, 10, nullptr);
    printf("%td ", u->buffer_end - u->buffer_base);
    __f90_release_unit(u);
    std::string got = read_record(10);
    printf("%zu %d ", got.size(), got == " " + big);
    printf("%s", read_record(10).c_str());
  });
  EXPECT_EQ(r.out, "1024 10001 1  after");
}

// Builds the 4-byte length that stands before and after an unformatted record, in host byte order
// or reversed. On a little-endian host, 5 is 05 00 00 00, and 00 00 00 05 when swapped.
std::string marker(i32 n, bool swapped) {
  std::string m(4, '\0');
  memcpy(m.data(), &n, 4);
  if (swapped) std::swap(m[0], m[3]), std::swap(m[1], m[2]);
  return m;
}

TEST(Backspace, UnformattedMarkers) {
  for (bool swapped : {false, true}) {
    std::string dir = temp_dir();
    // The records take 4+5+4 = 13, 4+0+4 = 8 and 4+3+4 = 11 bytes, 32 in all. Stepping back from
    // the end therefore leaves 11, 19 and 32 bytes behind the position, and a fourth step at the
    // start stays at 32.
    std::string file = marker(5, swapped) + "hello" + marker(5, swapped) + marker(0, swapped) +
                       marker(0, swapped) + marker(3, swapped) + "abc" + marker(3, swapped);
    { std::ofstream(dir + "/u.bin", std::ios::binary) << file; }
    auto r = in_dir(dir, [swapped] {
      open_named(10, "u.bin", 0x8 | 0x4000);  // sequential, unformatted
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 10, nullptr);
      if (swapped) u->unit_flags2 |= UF2_SWAP;
      // Moves the descriptor behind the last record, where the first BACKSPACE has to begin, and
      // yields the file size as well.
      off_t end = lseek(u->fd, 0, SEEK_END);
      __f90_release_unit(u);
      for (int i = 0; i < 4; ++i) {
        backspace(10);
        __f90_get_numbered_unit_a(&u, 10, nullptr);
        printf("%lld ", static_cast<long long>(end - lseek(u->fd, 0, SEEK_CUR)));
        __f90_release_unit(u);
      }
    });
    EXPECT_EQ(r.out, "11 19 32 32 ") << swapped;
  }
}

TEST(Backspace, DirectAccessAndErrors) {
  auto r = in_dir(temp_dir(), [] {
    __f90_open(0x1 | 0x2 | 0x4 | 0x10 | 0x4000, 10, "d.bin", 5, 8, &open_at, 0);
    unit_block* u;
    __f90_get_numbered_unit_a(&u, 10, nullptr);
    // On a direct access unit BACKSPACE lowers the record number by one: two calls take 5 to 3.
    // Below, a unit already at record 1 stays there.
    u->next_record = 5;
    __f90_release_unit(u);
    backspace(10);
    backspace(10);
    __f90_get_numbered_unit_a(&u, 10, nullptr);
    printf("%lld ", static_cast<long long>(u->next_record));
    u->next_record = 1;
    __f90_release_unit(u);
    backspace(10);
    __f90_get_numbered_unit_a(&u, 10, nullptr);
    printf("%lld ", static_cast<long long>(u->next_record));
    __f90_release_unit(u);
    open_named(11, "b.bin", 0x6000);  // BINARY
    printf("%d ", backspace(11));
    open_named(12, "s.bin", 0x18);  // unformatted stream
    printf("%d ", backspace(12));
    open_named(13, "w.txt", 0x200);  // ACTION='WRITE'
    printf("%d ", backspace(13));
    printf("%d", backspace(14));  // never connected
  });
  EXPECT_EQ(r.out, "3 1 1164 1191 1162 0");
}

// A stdio stream that ends during the backward read (the file shrank under
// the unit) gives 1165, the stream's unit marked at its end; a descriptor
// takes the short count as it comes.
TEST(Backspace, StreamEndsDuringBackwardRead) {
  for (bool with_stream : {true, false}) {
    std::string dir = temp_dir();
    auto r = in_dir(dir, [with_stream] {
      { std::ofstream("s.txt") << "aaaa\nbbbb\ncccc\n"; }
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 40, nullptr);
      if (with_stream) {
        u->stream = fopen("s.txt", "r");
        // Stream and descriptor refer to the same open file, so both share one file offset.
        u->fd = fileno(u->stream);
      } else {
        u->fd = open("s.txt", O_RDONLY);
      }
      u->file_name = strdup("s.txt");
      // UF_LAST_WRITE sends the first read_record through its switching branch, which sets the
      // buffer pointers of this hand-made unit before anything is read.
      u->unit_flags =
          UF_CONNECTED | UF_READ | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR | UF_LAST_WRITE;
      u->block_size = 1024;
      __f90_release_unit(u);
      for (int i = 0; i < 3; ++i) read_record(40);
      // The three reads consumed 15 bytes; cutting the file to 5 leaves the position beyond its
      // end, so the backward read finds less than it asks for.
      if (truncate("s.txt", 5) != 0) _exit(9);
      printf("%d ", backspace(40));
      __f90_get_numbered_unit_a(&u, 40, nullptr);
      printf("%#x", u->unit_flags & 0x3c2);
      __f90_release_unit(u);
    });
    EXPECT_EQ(r.out, with_stream ? "1165 0xc0" : "0 0x100") << with_stream;
  }
}

// A BACKSPACE whose read fails leaves the file where it found it: the unit
// reads on from there, and a BACKSPACE tried again steps back one record.
TEST(Backspace, FailedReadKeepsThePosition) {
  // Two records have been read when the failure occurs, so a plain read must give the third, cccc,
  // while a successful second BACKSPACE must bring back bbbb.
  const struct {
    const char* then;
    const char* expected;
  } cases[] = {{"read", "4 [cccc]"}, {"backspace", "4 0 [bbbb]"}};
  for (const auto& c : cases) {
    std::string dir = temp_dir();
    { std::ofstream(dir + "/s.txt") << "aaaa\nbbbb\ncccc\n"; }
    auto r = in_dir(dir, [&c] {
      open_named(10, "s.txt", 0x400);
      read_record(10);
      read_record(10);
      unit_block* u = nullptr;
      __f90_get_numbered_unit_a(&u, 10, nullptr);
      __f90_release_unit(u);
      // Each read on this descriptor number now fails with EINTR, which is the 4 that BACKSPACE
      // returns.
      testsupport::refuse_syscall_on(__NR_read, u->fd, EINTR);
      printf("%d ", backspace(10));
      // The duplicate has a new number, which the refusal does not cover, but shares the file
      // offset. Reads work again from exactly where the failed statement left the file.
      u->fd = dup(u->fd);
      if (strcmp(c.then, "backspace") == 0) printf("%d ", backspace(10));
      printf("[%s]", read_record(10).c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.then << "\n" << r.err;
  }
}

TEST(Backspace, FailedMarkerReadKeepsThePosition) {
  std::string dir = temp_dir();
  { std::ofstream(dir + "/u.bin", std::ios::binary) << marker(5, false) + "hello" + marker(5, false) + marker(3, false) + "abc" + marker(3, false); }
  auto r = in_dir(dir, [] {
    open_named(10, "u.bin", 0x8 | 0x4000);
    unit_block* u = nullptr;
    __f90_get_numbered_unit_a(&u, 10, nullptr);
    const off_t end = lseek(u->fd, 0, SEEK_END);
    __f90_release_unit(u);
    testsupport::refuse_syscall_on(__NR_read, u->fd, EINTR);
    printf("%d ", backspace(10));
    u->fd = dup(u->fd);
    printf("%d ", backspace(10));
    // The last record takes 4+3+4 = 11 bytes. The retry ends 11 bytes before the end only if the
    // failed attempt left the offset there.
    printf("%lld", static_cast<long long>(end - lseek(u->fd, 0, SEEK_CUR)));
  });
  EXPECT_EQ(r.out, "4 0 11") << r.err;
}

// A unit on a pipe cannot be positioned: the statements report the error,
// location line first, and leave the data alone.
TEST(Position, PipeReports) {
  const struct {
    const char* name;
    // Default arguments are lost through a function pointer, so both calls below pass the flags
    // explicitly.
    i32 (*stmt)(i64, u32);
    std::string report;
  } cases[] = {
      {"backspace", backspace,
       " Location:  the BACKSPACE statement at line 7 of \"p.f90\"\n"
       " Error 1006:  device does not support BACKSPACE\n"},
      {"rewind", rewind,
       " Location:  the REWIND statement at line 8 of \"p.f90\"\n Error 29:  " +
           std::string(strerror(ESPIPE)) + "\n"},
      {"endfile", endfile,
       " Location:  the ENDFILE statement at line 9 of \"p.f90\"\n Error 29:  " +
           std::string(strerror(ESPIPE)) + "\n"},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      int p[2];
      if (pipe(p) != 0) _exit(9);
      if (write(p[1], "kept\n", 5) != 5) _exit(9);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 40, nullptr);
      u->fd = p[0];
      u->file_name = strdup("the-pipe");
      u->unit_flags = UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED;
      u->block_size = 1024;
      __f90_release_unit(u);
      printf("%d ", c.stmt(40, 0x1));
      printf("%s|", read_record(40).c_str());
      // abort() need not flush stdio, so the output so far is pushed out before the statement that
      // is expected to kill the child.
      fflush(stdout);
      c.stmt(40, 0);
    });
    EXPECT_EQ(r.out, std::string(c.name == std::string("backspace") ? "1006" : "29") + " kept|")
        << c.name;
    EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n" + c.report +
                         " Unit:  40\n File:  the-pipe\n")
        << c.name;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.name;
  }
}

// A REWIND that fails on a pipe leaves the input read ahead for the next
// READ, whether the buffer kept its size or grew for a long record.
TEST(Rewind, FailingSeekKeepsInputReadAhead) {
  // With a block size of 1024, a 3-character record fits the buffer, while one of 3000 forces it
  // to grow.
  for (size_t first : {size_t{3}, size_t{3000}}) {
    auto r = testsupport::run_in_child([&] {
      int p[2];
      if (pipe(p) != 0) _exit(9);
      std::string all = std::string(first, 'x') + "\nkept\nmore\n";
      if (write(p[1], all.data(), all.size()) != static_cast<ssize_t>(all.size())) _exit(9);
      // With the write end closed, the last read sees the end of the file; otherwise it would wait
      // for more data.
      close(p[1]);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 40, nullptr);
      u->fd = p[0];
      u->unit_flags = UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED;
      u->block_size = 1024;
      __f90_release_unit(u);
      printf("%zu ", read_record(40).size());
      printf("%d ", rewind(40));
      printf("%s|", read_record(40).c_str());
      printf("%s|", read_record(40).c_str());
      printf("%s", read_record(40).c_str());
    });
    EXPECT_EQ(r.out, std::to_string(first) + " 29 kept|more|<eof>") << first;
  }
}

TEST(Rewind, Cases) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    printf("%d ", rewind(30));  // never connected: nothing happens
    open_named(10, "f.txt");
    write_record(10, "first");
    write_record(10, "second");
    printf("%d ", rewind(10));  // writes out the pending records first
    printf("%s ", read_record(10).c_str());
    __f90_open(0x1 | 0x2 | 0x4 | 0x10 | 0x4000, 11, "d.bin", 5, 8, &open_at, 0);
    unit_block* u;
    __f90_get_numbered_unit_a(&u, 11, nullptr);
    u->next_record = 7;
    // Puts the descriptor at a recognisable offset. REWIND on a direct access unit resets the
    // record number to 1 but does not seek, so 16 is still there afterwards.
    lseek(u->fd, 16, SEEK_SET);
    __f90_release_unit(u);
    rewind(11);
    __f90_get_numbered_unit_a(&u, 11, nullptr);
    printf("%lld %lld", static_cast<long long>(u->next_record),
           static_cast<long long>(lseek(u->fd, 0, SEEK_CUR)));
    __f90_release_unit(u);
  });
  EXPECT_EQ(r.out, "0 0  first 1 16");
  // Rewinding a unit that was never connected must not create its default file.
  EXPECT_FALSE(access((dir + "/fort.30").c_str(), F_OK) == 0);
}

TEST(Endfile, Cases) {
  std::string dir = temp_dir();
  { std::ofstream(dir + "/fort.12") << "old\n"; }
  auto r = in_dir(dir, [] {
    open_named(10, "five.txt");
    for (const char* t : {"1", "2", "3", "4", "5"}) write_record(10, t);
    rewind(10);
    read_record(10);
    read_record(10);  // the rest is read ahead into the buffer
    // Each record takes 3 bytes, so the unit stands logically at byte 6 although the descriptor
    // has read further. The cut must fall at 6, leaving " 1" and " 2".
    printf("%d ", endfile(10));
    printf("%d ", endfile(12));  // unconnected: fort.12 emptied
    printf("%d ", endfile(13));  // unconnected: fort.13 created
    open_named(14, "ro.txt", 0x100);
    printf("%d ", endfile(14));
    __f90_open(0x1 | 0x2 | 0x4 | 0x10 | 0x4000, 15, "d.bin", 5, 8, &open_at, 0);
    printf("%d", endfile(15));
    unit_block* u;
    // ENDFILE on an unconnected unit changes the file but leaves no connection behind: the flags
    // are 0, which %#x prints without a prefix.
    __f90_get_numbered_unit_r(&u, 12);
    printf(" %#x", static_cast<u32>(u->unit_flags));
    __f90_release_unit(u);
  });
  EXPECT_EQ(r.out, "0 0 0 1166 1167 0");
  EXPECT_EQ(slurp(dir + "/five.txt"), " 1\n 2\n");
  EXPECT_EQ(slurp(dir + "/fort.12"), "");
  EXPECT_EQ(access((dir + "/fort.13").c_str(), F_OK), 0);
}

TEST(Flush, WritesOutAndKeepsInput) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    printf("%d ", flush(31));
    unit_block* u;
    __f90_get_numbered_unit_r(&u, 31);
    printf("%#x ", static_cast<u32>(u->unit_flags));  // a fresh block: none was left behind
    __f90_release_unit(u);
    open_named(10, "f.txt");
    write_record(10, "alpha");
    write_record(10, "beta");
    printf("%d ", flush(10));
    // Reads the file through a separate stream, so it sees only what FLUSH really wrote: " alpha"
    // and " beta" with their newlines, 7+6 = 13 bytes.
    printf("%zu ", slurp("f.txt").size());
    rewind(10);
    printf("%s ", read_record(10).c_str());
    // The record " beta" is already in the buffer and the descriptor is past it, so a FLUSH that
    // dropped the buffer would make the next read return <eof>.
    printf("%d ", flush(10));  // input read ahead must survive
    printf("%s ", read_record(10).c_str());
    printf("%s", read_record(10).c_str());
    printf(" %d", __f95_wait());
  });
  EXPECT_EQ(r.out, "0 0 0 13  alpha 0  beta <eof> 0");
}

}  // namespace
