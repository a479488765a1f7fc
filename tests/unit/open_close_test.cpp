// OPEN and CLOSE: connecting by STATUS and ACTION, reconnection, scratch
// files, the default units, and disposal at CLOSE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "child.h"
#include "io.h"
#include "unit.h"

namespace {

// The second member is the line that the expected reports quote, 3 for OPEN and 9 for CLOSE, and
// the third is the quoted file name.
const source_location open_at = {15, 3, "o.f90"};
const source_location close_at = {5, 9, "o.f90"};
const source_location write_at = {25, 4, "o.f90"};

// Several of these are values of multi-bit fields, not independent bits. STREAM equals SEQ |
// DIRECT, and OLD | NEW equals UNKNOWN, so two values of one field must not be combined. STATUS
// occupies 0x1c00, where 0x1800 and 0x1c00 have no meaning; the tests use those two as impossible
// statuses.
constexpr u32 ERR = 0x1, FILE_ = 0x2, RECL = 0x4, SEQ = 0x8, DIRECT = 0x10, STREAM = 0x18,
              READ = 0x100, WRITE = 0x200, RW = 0x300, OLD = 0x400, NEW = 0x800,
              UNKNOWN = 0xc00, REPLACE = 0x1000, SCRATCH = 0x1400, FORMATTED = 0x2000,
              UNFORMATTED = 0x4000, BLANK_ZERO = 0x40, F77 = 0x8000000, APPEND_POS = 0x20000,
              QUOTE = 0xc0000, WORDS = 0x80000000;

std::string temp_dir() {
  // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
  char tmpl[] = "/tmp/varn-open-XXXXXX";
  std::string d = mkdtemp(tmpl);
  // mkdtemp creates the directory with mode 0700. Tests that switch to user 65534 must still be
  // able to enter it and create files there.
  chmod(d.c_str(), 0777);
  return d;
}

// A missing file yields the same empty string as an empty one; exists tells them apart.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// access follows symbolic links, so a dangling link counts as absent.
bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// The length excludes the terminating NUL, and a null name goes with length 0. A name with a NUL
// inside would be cut short by strlen, so such a test calls __f90_open itself.
i32 open_file(u32 flags, i64 unit, const char* name, i64 recl = 0, i64 buffer = 0) {
  return __f90_open(flags, unit, name, name ? static_cast<i64>(strlen(name)) : 0, recl, &open_at,
                    buffer);
}

// The unit's fields after OPEN, as one line.
std::string fields(i64 n) {
  unit_block* u;
  // A unit with nothing connected is still found and prints as zeros with "(none)"; "?" means that
  // the lookup itself failed.
  if (__f90_get_numbered_unit_r(&u, n)) return "?";
  char line[512];
  snprintf(line, sizeof line, "%#x recl=%lld iq=%lld next=%lld name=%s", static_cast<u32>(u->unit_flags),
           static_cast<long long>(u->recl), static_cast<long long>(u->inquire_recl),
           static_cast<long long>(u->next_record), u->file_name ? u->file_name : "(none)");
  // The release comes after the last use of u, file_name included: the text has been copied into
  // line by then.
  __f90_release_unit(u);
  return line;
}

// A list-directed write takes three calls in this order: start, items, end. From __f90_sslw to
// __f90_eslw the thread holds the unit. The record gets a leading blank, so "one" appears in the
// file as " one\n".
void write_line(i64 n, const char* text) {
  list_write_stmt s = {0, &write_at, n, nullptr};
  __f90_sslw(&s);
  __f90_slw_ch(&s, text, static_cast<i64>(strlen(text)));
  __f90_eslw(&s);
}

// Runs fn in a child process with dir as its current directory. A test can then abort, drop
// privileges or change directory without touching the test program, and relative file names land
// in dir. o is a copy, so setting cwd does not reach the caller's options.
testsupport::ChildResult in_dir(const std::string& dir, const std::function<void()>& fn,
                                testsupport::ChildOptions o = {}) {
  o.cwd = dir;
  return testsupport::run_in_child(fn, o);
}

TEST(Open, NewConnections) {
  // RECL in words is multiplied by 4 for an unformatted file, so 10 becomes 40, while a formatted
  // file keeps 10. 2^62 words would overflow and saturate at the largest i64. With the F77 bit and
  // sequential access a RECL of -1 is ignored, and the unit reports 0 as its inquire_recl.
  const struct {
    const char* name;
    u32 flags;
    const char* file;
    i64 recl;
    std::string expected;  // fields, or "err N"
  } cases[] = {
      {"default name and form", ERR, nullptr, 0,
       "0x40203c01 recl=2147483646 iq=2147483646 next=1 name=fort.10"},
      {"named, trailing blanks", ERR | FILE_, "data.txt   ", 0,
       "0x40203c01 recl=2147483646 iq=2147483646 next=1 name=data.txt"},
      {"direct unformatted", ERR | FILE_ | RECL | DIRECT | UNFORMATTED, "d.bin", 16,
       "0x40200c01 recl=16 iq=16 next=1 name=d.bin"},
      {"direct, default form is unformatted", ERR | FILE_ | RECL | DIRECT, "d2.bin", 8,
       "0x40200c01 recl=8 iq=8 next=1 name=d2.bin"},
      {"stream", ERR | FILE_ | STREAM, "s.bin", 0,
       "0x41200c01 recl=2147483646 iq=2147483646 next=1 name=s.bin"},
      {"unformatted sequential", ERR | FILE_ | SEQ | UNFORMATTED, "u.bin", 0,
       "0x40201c01 recl=2147483647 iq=2147483647 next=1 name=u.bin"},
      {"recl in words", ERR | FILE_ | RECL | DIRECT | UNFORMATTED | WORDS, "w.bin", 10,
       "0x40200c01 recl=40 iq=40 next=1 name=w.bin"},
      {"recl in words, formatted", ERR | FILE_ | RECL | DIRECT | FORMATTED | WORDS, "wf.bin", 10,
       "0x40202c01 recl=10 iq=10 next=1 name=wf.bin"},
      {"recl in words beyond a byte count", ERR | FILE_ | RECL | DIRECT | UNFORMATTED | WORDS,
       "wh.bin", i64{1} << 62,
       "0x40200c01 recl=9223372036854775807 iq=9223372036854775807 next=1 name=wh.bin"},
      {"blank zero, quote, read only", ERR | FILE_ | BLANK_ZERO | QUOTE | READ, "r.txt", 0,
       "0x2d3401 recl=2147483646 iq=2147483646 next=1 name=r.txt"},
      {"compatible: recl ignored", ERR | FILE_ | RECL | SEQ | F77, "c.txt", -1,
       "0x40203c01 recl=2147483646 iq=0 next=1 name=c.txt"},
      {"recl zero", ERR | FILE_ | RECL | DIRECT, "z.bin", 0, "err 1138"},
      {"direct without recl", ERR | FILE_ | DIRECT, "z.bin", 0, "err 1139"},
      {"stream with recl", ERR | FILE_ | RECL | STREAM, "z.bin", 10, "err 1180"},
      {"blank name", ERR | FILE_, "   ", 0, "err 1130"},
      {"null name", ERR | FILE_, nullptr, 0, "err 1117"},
      {"named scratch", ERR | FILE_ | SCRATCH, "x.tmp", 0, "err 1145"},
      {"impossible status", ERR | FILE_ | 0x1800, "y.txt", 0, "err 1144"},
      {"append with new", ERR | FILE_ | 0x80 | NEW, "y.txt", 0, "err 1025"},
      {"old missing", ERR | FILE_ | OLD, "missing.txt", 0, "err 2"},
      {"compatible old missing", ERR | FILE_ | OLD | F77, "missing.txt", 0, "err 1018"},
      {"buffer size zero", ERR | FILE_ | 0x60000000, "b.txt", 0, "err 1154"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that no case finds a file that an earlier one created.
    std::string dir = temp_dir();
    auto r = in_dir(dir, [&] {
      if (__f90_initio_r()) _exit(9);
      // A connection for reading alone does not create its file, so this one has to exist
      // beforehand.
      if (c.file && !strcmp(c.file, "r.txt")) {
        std::ofstream("r.txt") << "x\n";
      }
      i32 err = open_file(c.flags, 10, c.file, c.recl, 0);
      if (err)
        printf("err %d", err);
      else
        printf("%s", fields(10).c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

TEST(Open, NulInNameAndBufferSize) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    const char name[] = "abcd\0efgh  ";
    // sizeof name - 1 is 11: four letters, the NUL, four letters and two blanks. The name ends at
    // the NUL, so the file is "abcd".
    printf("%d ", __f90_open(ERR | FILE_, 11, name, sizeof name - 1, 0, &open_at, 0));
    printf("%s ", fields(11).c_str());
    // The last argument takes effect because both bits of 0x60000000 are set; the unit's
    // block_size is then 4096.
    printf("%d ", __f90_open(ERR | FILE_ | 0x60000000, 12, "buf.txt", 7, 0, &open_at, 4096));
    unit_block* u;
    __f90_get_numbered_unit_r(&u, 12);
    printf("%llu", static_cast<unsigned long long>(u->block_size));
    __f90_release_unit(u);
  });
  EXPECT_EQ(r.out,
            "0 0x40203c01 recl=2147483646 iq=2147483646 next=1 name=abcd 0 4096");
}

TEST(Open, SecondNewReturns17OrReports) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    printf("%d ", open_file(ERR | FILE_ | NEW, 10, "data.txt"));
    printf("%d ", __f90_close(ERR, 10, &close_at));
    // The first OPEN created the file and CLOSE kept it, so NEW now fails with 17, the system's
    // code for an existing file.
    printf("%d", open_file(ERR | FILE_ | NEW, 10, "data.txt"));
    // The next call ends in abort, which does not flush stdio. Without this the three numbers
    // would be lost.
    fflush(stdout);
    // Without ERR the same failure is reported on standard error and the process aborts.
    open_file(FILE_ | NEW, 10, "data.txt");
  });
  EXPECT_EQ(r.out, "0 0 17");
  EXPECT_EQ(r.err, std::string("\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 17:  ") +
                       strerror(17) +
                       "\n Location:  the OPEN statement at line 3 of \"o.f90\"\n"
                       " Unit:  10\n File:  data.txt\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

TEST(Open, SymbolicLinksAndDirectories) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    if (symlink("nowhere", "dangling") != 0 || mkdir("sub", 0755) != 0) _exit(9);
    std::ofstream("real.txt") << "r\n";
    if (symlink("real.txt", "link") != 0) _exit(9);
    // These calls can share unit 10 because each of them is refused and leaves it unconnected.
    printf("%d ", open_file(ERR | FILE_ | OLD, 10, "dangling"));
    printf("%d ", open_file(ERR | FILE_ | NEW, 10, "dangling"));
    // NEW on a symbolic link is 1150 even when the target exists; it is not reported as an
    // existing file.
    printf("%d ", open_file(ERR | FILE_ | NEW, 10, "link"));
    printf("%d ", open_file(ERR | FILE_ | NEW, 10, "nodir/x"));
    // The system lets a directory be opened for reading, so 1148 has to come from a check by the
    // library. Without an ACTION, OLD asks for read-write access first, and the system's own
    // refusal, 21, is returned below.
    printf("%d ", open_file(ERR | FILE_ | OLD | READ, 10, "sub"));
    printf("%d ", open_file(ERR | FILE_ | UNKNOWN, 10, "sub"));
    printf("%d", open_file(ERR | FILE_ | OLD, 10, "sub"));
  });
  EXPECT_EQ(r.out, "1149 1150 1150 2 1148 1148 21");
}

TEST(Open, ReplaceTruncatesAndUnknownCreates) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    // The temporary stream is destroyed at the end of the statement, so its text is in the file
    // before OPEN runs.
    std::ofstream("old.txt") << "old contents\n";
    printf("%d ", open_file(ERR | FILE_ | REPLACE, 10, "old.txt"));
    printf("%d ", open_file(ERR | FILE_ | UNKNOWN, 11, "fresh.txt"));
    printf("%d", open_file(ERR | FILE_ | APPEND_POS, 12, "app.txt"));
    write_line(12, "appended");
    // Closing writes out the record, which the parent compares after a second child has appended
    // to it.
    __f90_close(ERR, 12, &close_at);
  });
  EXPECT_EQ(r.out, "0 0 0");
  EXPECT_EQ(slurp(dir + "/old.txt"), "");
  EXPECT_TRUE(exists(dir + "/fresh.txt"));
  // POSITION='APPEND' on an existing file.
  r = in_dir(dir, [] {
    // A second process, so unit 12 starts afresh. The default status must neither truncate the
    // file nor write from its start, or the first record would be lost.
    open_file(ERR | FILE_ | APPEND_POS, 12, "app.txt");
    write_line(12, "again");
    __f90_close(ERR, 12, &close_at);
  });
  EXPECT_EQ(slurp(dir + "/app.txt"), " appended\n again\n");
}

// The permission fallbacks, without root's privileges.
TEST(Open, PermissionFallbacks) {
  std::string dir = temp_dir();
  { std::ofstream(dir + "/ro.txt") << "read only\n"; }
  // The modes are set before the child drops its privileges. Root bypasses permission bits, so the
  // refusals can only show under another user.
  chmod((dir + "/ro.txt").c_str(), 0444);
  { std::ofstream(dir + "/wo.txt") << "write only\n"; }
  chmod((dir + "/wo.txt").c_str(), 0222);
  std::string locked = dir + "/locked";
  mkdir(locked.c_str(), 0555);
  auto r = in_dir(dir, [] {
    // The group has to change first: after setuid the process may no longer call setgid. Started
    // without root's privileges, the child exits with 70 and prints nothing.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(70);
    // Each call below uses its own unit number. On a shared one, an OPEN after a success would be
    // a reconnection and not a new connection.
    auto show = [](u32 flags, i64 unit, const char* name) {
      i32 err = open_file(ERR | FILE_ | flags, unit, name);
      if (err) {
        printf("err %d\n", err);
        return;
      }
      unit_block* u;
      __f90_get_numbered_unit_r(&u, unit);
      // In unit_flags 0x400 means that the unit can be read and 0x800 that it can be written. In
      // the flags given to OPEN the same bits belong to STATUS.
      printf("%#x\n", u->unit_flags & 0xc01);
      __f90_release_unit(u);
    };
    show(OLD, 20, "ro.txt");           // read-write refused: read only
    show(OLD, 21, "wo.txt");           // read refused too: write only
    show(UNKNOWN, 22, "ro.txt");       // through O_RDONLY|O_CREAT
    show(OLD | RW, 23, "ro.txt");      // no fallback with an ACTION
    show(NEW, 24, "locked/new.txt");   // the directory refuses creation
    show(REPLACE, 25, "ro.txt");       // truncation refused for writing
    show(OLD | READ, 26, "wo.txt");    // no fallback with an ACTION
    show(UNKNOWN | WRITE, 27, "ro.txt");
    show(REPLACE | READ, 28, "ro.txt");  // truncation needs write permission
    show(UNKNOWN, 29, "locked/u.txt");   // all four refused: the last error
    show(UNKNOWN | READ, 30, "locked/r.txt");  // the plain O_RDONLY: missing
    show(NEW, 31, "ro.txt");           // exists: no fallback past EEXIST
    show(OLD, 32, "locked/none.txt");
  });
  EXPECT_EQ(r.out,
            "0x401\n0x801\n0x401\nerr 13\nerr 13\nerr 13\n"
            "err 13\nerr 13\nerr 13\nerr 13\nerr 2\nerr 17\nerr 2\n");
  // The refused REPLACE must not have truncated the file before it failed.
  EXPECT_EQ(slurp(dir + "/ro.txt"), "read only\n");
}

TEST(Open, ReconnectionKeepsPosition) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | FILE_, 10, "data.txt");
    write_line(10, "one");
    // Same file, same unit: the connection stays and just the BLANK= mode changes. The position
    // after "one" must survive, or "two" would overwrite it.
    printf("%d ", open_file(ERR | FILE_ | BLANK_ZERO, 10, "data.txt"));
    unit_block* u;
    __f90_get_numbered_unit_r(&u, 10);
    printf("%#x ", u->unit_flags & (UF_BLANK_ZERO | UF_BLANK_NULL));
    __f90_release_unit(u);
    // A connected unit accepts no status other than OLD here, and the refusal leaves the
    // connection in use.
    printf("%d ", open_file(ERR | FILE_ | NEW, 10, "data.txt"));
    printf("%d ", open_file(ERR | UNKNOWN, 10, nullptr));  // error return refuses UNKNOWN
    printf("%d", open_file(UNKNOWN, 10, nullptr));          // the fatal form accepts it
    write_line(10, "two");
    __f90_close(ERR, 10, &close_at);
  });
  EXPECT_EQ(r.out, "0 0x10000 1141 1141 0");
  // Both records in order show that neither the accepted nor the refused OPENs moved the position.
  EXPECT_EQ(slurp(dir + "/data.txt"), " one\n two\n");
}

TEST(Open, ReconnectionReport) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | FILE_, 10, "data.txt");
    // A scratch status with a file name is normally error 1145. On a unit already connected to
    // that file the reconnection rule answers first, with 1141, and the report gains a line with
    // the offending status.
    open_file(FILE_ | SCRATCH | F77, 10, "data.txt");
  });
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1141:  status is specified and not 'OLD' for connected unit\n"
            " Location:  the OPEN statement at line 3 of \"o.f90\"\n"
            " Unit:  10\n File:  data.txt\n Status:  SCRATCH\n");
}

TEST(Open, DifferentFileClosesTheOld) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | SCRATCH, 10, nullptr);
    unit_block* u;
    __f90_get_numbered_unit_r(&u, 10);
    // Copies the name while the unit is held. The next OPEN replaces the connection, and file_name
    // with it.
    std::string scratch = u->file_name;
    __f90_release_unit(u);
    printf("%d ", exists(scratch));
    // A different FILE= on a connected unit closes the old connection first, with the disposal
    // that CLOSE would apply: the scratch file is gone afterwards.
    printf("%d ", open_file(ERR | FILE_, 10, "b.txt"));
    printf("%d %s", exists(scratch), fields(10).c_str());
  });
  EXPECT_EQ(r.out, "1 0 0 0x40203c01 recl=2147483646 iq=2147483646 next=1 name=b.txt");
}

TEST(Open, PreconnectedUnitToFile) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    // Connects the default units, so that 5 and 6 are in use before the first OPEN.
    __f90_initio_a(nullptr);
    printf("%d\n", open_file(ERR | FILE_, 6, "out.txt"));
    write_line(6, "to the file");
    // SF_UNIT_STAR selects the default output unit and the number 0 is not used. Opening unit 6 on
    // a file moves WRITE(6) to that file but leaves PRINT * on standard output.
    list_write_stmt p = {SF_UNIT_STAR, &write_at, 0, nullptr};
    __f90_sslw(&p);
    __f90_slw_ch(&p, "to stdout", 9);
    __f90_eslw(&p);
    // A preconnected number cannot become a stream without a FILE=, hence 1152. With a file name
    // it can, as Open.StreamOnPreconnectedNumberWithFile shows.
    printf("%d ", open_file(ERR | STREAM, 5, nullptr));
    printf("%d\n", __f90_close(ERR, 6, &close_at));
  });
  EXPECT_EQ(r.out, "0\n to stdout\n1152 0\n");
  EXPECT_EQ(slurp(dir + "/out.txt"), " to the file\n");
}

TEST(Open, HeldByOwnStatement) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | FILE_, 10, "a.txt");
    list_write_stmt s = {0, &write_at, 10, nullptr};
    __f90_sslw(&s);  // the unit is held, as inside an I/O list
    // OPEN and CLOSE refuse at once instead of waiting: the thread would be waiting for its own
    // statement to end.
    printf("%d ", open_file(ERR | FILE_, 10, "a.txt"));
    printf("%d ", __f90_close(ERR, 10, &close_at));
    // The refusals must leave the statement intact. It takes its item, ends normally, and the
    // CLOSE after it succeeds.
    __f90_slw_i4(&s, 1);
    __f90_eslw(&s);
    printf("%d", __f90_close(ERR, 10, &close_at));
  });
  EXPECT_EQ(r.out, "1146 1147 0");
  EXPECT_EQ(slurp(dir + "/a.txt"), " 1\n");
}

// CLOSE of the default output unit that the calling thread holds through
// PRINT: refused, and standard output stays usable afterwards.
TEST(Close, HeldDefaultUnitKeepsStreamLockBalanced) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    list_write_stmt p = {SF_UNIT_STAR, &write_at, 0, nullptr};
    __f90_sslw(&p);
    // The thread is inside PRINT, so CLOSE is refused with 1147 and must give back whatever lock
    // it took on the way. One lock too many would block the second thread in fputs, join would not
    // return, and the child would time out.
    printf("%d", __f90_close(ERR, 6, &close_at));
    __f90_slw_ch(&p, "x", 1);
    __f90_eslw(&p);
    // Another thread must be able to take the stream now.
    std::thread([] { fputs("|other", stdout); }).join();
  });
  EXPECT_EQ(r.out, "1147 x\n|other");
  EXPECT_FALSE(r.timed_out);
}

TEST(Close, Disposal) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    printf("%d ", __f90_close(ERR, 99, &close_at));  // never used
    printf("%d ", __f90_close(ERR, -1, &close_at));
    // One above the largest i32. The number must be checked at its full 64-bit width, since
    // cutting it to 32 bits would change its value.
    printf("%d ", __f90_close(ERR, 2147483648LL, &close_at));
    // Unit 0 is not a legal number under the compatibility bit.
    printf("%d ", __f90_close(ERR | 0x8000000, 0, &close_at));
    open_file(ERR | FILE_, 10, "keep.txt");
    // CLOSE has its own flag layout: 0x2 is KEEP and 0x4 is DELETE, while in OPEN's flags those
    // bits mean FILE= and RECL=.
    printf("%d ", __f90_close(ERR | 0x2, 10, &close_at));
    // CLOSE has freed unit 10, so this is a new connection and not a change of file.
    open_file(ERR | FILE_, 10, "del.txt");
    printf("%d ", __f90_close(ERR | 0x4, 10, &close_at));
    open_file(ERR | SCRATCH, 11, nullptr);
    printf("%d ", __f90_close(ERR | 0x2, 11, &close_at));  // KEEP on scratch
    printf("%d ", __f90_close(ERR | 0x6, 11, &close_at));
    printf("%d", __f90_close(ERR, 11, &close_at));
  });
  EXPECT_EQ(r.out, "0 1001 1001 1001 0 0 1143 0 0");
  EXPECT_TRUE(exists(dir + "/keep.txt"));
  EXPECT_FALSE(exists(dir + "/del.txt"));
}

TEST(Close, UnfinishedRecordAndReport) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | FILE_, 10, "a.txt");
    unit_block* u;
    __f90_get_numbered_unit_r(&u, 10);
    u->unit_flags |= UF_SCRATCH;  // as a scratch file, so that KEEP fails
    __f90_release_unit(u);
    // KEEP without ERR, so the refusal becomes a report. Its File line shows that the name is
    // still known when the report is written.
    __f90_close(0x2, 10, &close_at);
  });
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1143:  status 'KEEP' specified for a scratch file\n"
            " Location:  the CLOSE statement at line 9 of \"o.f90\"\n"
            " Unit:  10\n File:  a.txt\n");
}

TEST(Close, Status) {
  // Case and trailing blanks do not matter, but a leading blank, a shortened word or any text
  // after the word is an error.
  const struct {
    const char* text;
    i32 err;
    u32 bits;
  } cases[] = {
      {"keep", 0, 2},   {"Delete  ", 0, 4}, {"KEEP   ", 0, 2},
      {" KEEP", 1142, 0}, {"KEE", 1142, 0}, {"KEEPX", 1142, 0},
      {"DELETE", 0, 4},   {"delet", 1142, 0}, {"", 1142, 0},
      {"DELETE x", 1142, 0},
  };
  for (const auto& c : cases) {
    // Starts with both status bits set to show that they are replaced, not merged: "keep" leaves
    // 0x2, and rejected text leaves 0.
    u32 flags = ERR | 0x6;
    EXPECT_EQ(__f90_close_status(&flags, c.text, static_cast<i64>(strlen(c.text)), &close_at), c.err)
        << c.text;
    EXPECT_EQ(flags & 0x6, c.bits) << c.text;
  }
  u32 flags = ERR;
  // Null text has an error of its own, 1127, distinct from the 1142 of an unknown word.
  EXPECT_EQ(__f90_close_status(&flags, nullptr, 0, &close_at), 1127);
}

// Scratch names: "tmp.F", three odometer letters, then the process id and
// the clock counter in base 64; removed at CLOSE and at the end, where they
// were made, even after a change of directory.
TEST(Scratch, NamesAndRemoval) {
  std::string dir = temp_dir();
  std::string other = temp_dir();
  testsupport::ChildOptions o;
  // The trailing slashes must be dropped: the expected prefix has a single slash before "tmp.F".
  o.env["TMPDIR"] = dir + "//";
  auto r = in_dir(
      other,
      [&] {
        open_file(ERR | SCRATCH, 10, nullptr);
        open_file(ERR | SCRATCH, 11, nullptr);
        open_file(ERR | SCRATCH, 12, nullptr);
        unit_block* u;
        for (int n : {10, 11, 12}) {
          __f90_get_numbered_unit_r(&u, n);
          printf("%s\n", u->file_name);
          __f90_release_unit(u);
        }
        // The parent needs the child's process id to check the encoded part of the names.
        printf("%d\n", getpid());
        // After this a relative name would no longer lead to the files, so their removal has to go
        // by the directory in which they were made.
        if (chdir("/") != 0) _exit(9);
        __f90_close(ERR, 10, &close_at);
        // Unit 10 is removed by its CLOSE. Units 11 and 12 are still connected, so their files are
        // left to the cleanup at the end of the program.
        __f90_cleanup();
      },
      o);
  std::istringstream in(r.out);
  std::string a, b, c, pid;
  std::getline(in, a);
  std::getline(in, b);
  std::getline(in, c);
  std::getline(in, pid);
  const std::string prefix = dir + "/tmp.F";
  ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
  EXPECT_EQ(a.substr(prefix.size(), 3), "AAA");
  // The first letter turns fastest, so the second name is BAA and not AAB.
  EXPECT_EQ(b.substr(prefix.size(), 3), "BAA");
  EXPECT_EQ(c.substr(prefix.size(), 3), "CAA");
  // The encoding: least significant base-64 digit first, of pid << 16 | counter.
  const char* r64c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";
  u64 v = (std::stoull(pid) << 16) | (std::string(r64c).find(a[prefix.size() + 3]) & 0x3f);
  std::string enc = a.substr(prefix.size() + 3);
  // Six digits carry 36 bits; 16 go to the counter, which leaves 20 for the process id, hence the
  // limit 0x100000. A seventh digit raises that to 26 bits, 0x4000000, and larger ids need eight.
  int n = std::stoi(pid) < 0x100000 ? 6 : std::stoi(pid) < 0x4000000 ? 7 : 8;
  ASSERT_EQ(enc.size(), static_cast<size_t>(n));
  u64 decoded = 0;
  // Runs from the last digit to the first, because the first is the least significant.
  for (int i = n - 1; i >= 0; --i) decoded = decoded * 64 + std::string(r64c).find(enc[i]);
  // Dropping the low 16 bits removes the counter, whose value the test cannot know. The mask keeps
  // the bits of the id that n digits can hold, 20 of them for n = 6.
  EXPECT_EQ(decoded >> 16, std::stoull(pid) & ((u64{1} << (6 * n - 16)) - 1));
  (void)v;
  EXPECT_FALSE(exists(a));
  EXPECT_FALSE(exists(b));
  EXPECT_FALSE(exists(c));
}

TEST(Scratch, CurrentDirectoryWithoutTmpdir) {
  std::string dir = temp_dir();
  testsupport::ChildOptions o;
  // nullopt removes the variable from the child's environment, so the scratch file goes to the
  // current directory and its name has no directory part.
  o.env["TMPDIR"] = std::nullopt;
  auto r = in_dir(
      dir,
      [&] {
        open_file(ERR | SCRATCH, 10, nullptr);
        unit_block* u;
        __f90_get_numbered_unit_r(&u, 10);
        printf("%s %#x", u->file_name, u->unit_flags & UF_SCRATCH);
        std::string name = u->file_name;
        __f90_release_unit(u);
        // The unit's name is relative and would now point below "/". Cleanup still has to find the
        // file in the directory it was created in.
        if (chdir("/") != 0) _exit(9);
        __f90_cleanup();  // at the end of the program
      },
      o);
  EXPECT_EQ(r.out.rfind("tmp.FAAA", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" 0x100000"), std::string::npos);
  // The printed name is relative to the child's old directory, so dir is put in front to look for
  // the file.
  EXPECT_FALSE(exists(dir + "/" + r.out.substr(0, r.out.find(' '))));
}

// The checks of OPEN come in a fixed order: each case breaks two rules and
// must be refused by the earlier one, before anything is created.
TEST(Open, CheckOrder) {
  constexpr u32 APPEND_ACCESS = 0x80, BUFFER = 0x60000000;
  // The rows fix this order: unit number, null name, blank name, named scratch, RECL value, buffer
  // size, then RECL against the access, then STATUS. The F77 bit excuses a bad RECL for sequential
  // access alone: -1 with direct or stream access is still 1138.
  const struct {
    const char* name;
    u32 flags;
    i64 unit;
    const char* file;
    i64 recl, buffer;
    i32 err;
  } cases[] = {
      {"unit before the name", ERR | FILE_, -1, nullptr, 0, 0, 1001},
      {"null name before scratch", ERR | FILE_ | SCRATCH, 10, nullptr, 0, 0, 1117},
      {"empty name before scratch", ERR | FILE_ | SCRATCH, 10, "  ", 0, 0, 1130},
      {"named scratch before RECL", ERR | FILE_ | SCRATCH | RECL, 10, "x", 0, 0, 1145},
      {"RECL before buffer size", ERR | FILE_ | RECL | DIRECT | BUFFER, 10, "x", 0, 0, 1138},
      {"buffer size before direct", ERR | FILE_ | DIRECT | BUFFER, 10, "x", 0, -1, 1154},
      {"compatible direct keeps RECL", ERR | FILE_ | RECL | DIRECT | F77, 10, "x", -1, 0, 1138},
      {"compatible stream keeps RECL", ERR | FILE_ | RECL | STREAM | F77, 10, "x", -1, 0, 1138},
      {"default unit before stream RECL", ERR | STREAM | RECL, 5, nullptr, 4, 0, 1152},
      {"append-new before the opener", ERR | FILE_ | APPEND_ACCESS | NEW, 10, "exists.txt", 0, 0,
       1025},
      {"direct RECL before status", ERR | FILE_ | DIRECT | 0x1c00, 10, "x", 0, 0, 1139},
      {"stream RECL before status", ERR | FILE_ | STREAM | RECL | 0x1800, 10, "x", 4, 0, 1180},
      {"impossible status before the opener", ERR | FILE_ | 0x1c00, 10, "nodir/x", 0, 0, 1144},
  };
  for (const auto& c : cases) {
    std::string dir = temp_dir();
    { std::ofstream(dir + "/exists.txt") << "e\n"; }
    auto r = in_dir(dir, [&] {
      if (__f90_initio_r()) _exit(9);
      printf("%d", __f90_open(c.flags, c.unit, c.file, c.file ? static_cast<i64>(strlen(c.file)) : 0,
                              c.recl, &open_at, c.buffer));
    });
    EXPECT_EQ(r.out, std::to_string(c.err)) << c.name;
    // The file must not exist after the refusal; if it did, the check would have come after the
    // file was created.
    EXPECT_FALSE(exists(dir + "/x")) << c.name;
  }
}

// FILEOPT on a new connection: NOPAD sets PAD=NO, EOF positions at the end,
// BUFFER=N sets the block size, also of a scratch file.
TEST(Open, FileoptOnNewConnections) {
  // A two-bit field: BUFFER has the bits of both NOPAD and EOF_. Whether BUFFER is meant therefore
  // takes a comparison with the full mask; a single-bit test would confuse it with the others.
  constexpr u32 NOPAD = 0x40000000, EOF_ = 0x20000000, BUFFER = 0x60000000;
  std::string dir = temp_dir();
  { std::ofstream(dir + "/e.txt") << "abc\n"; }
  auto r = in_dir(dir, [] {
    auto show = [](u32 flags, i64 unit, const char* name, i64 buffer) {
      // FILE_ is set just when there is a name. A scratch file must have none, and FILE_ with a
      // null name is error 1117.
      i32 err = open_file(ERR | flags | (name ? FILE_ : 0), unit, name, 0, buffer);
      unit_block* u;
      __f90_get_numbered_unit_r(&u, unit);
      // The block size of the file system is not known here; BUFFER= sets it.
      long long bs = (flags & BUFFER) == BUFFER ? static_cast<long long>(u->block_size) : -1;
      // lseek by 0 from SEEK_CUR reads the descriptor's offset without moving it. For e.txt it is
      // 4, the length of "abc\n", so the unit stands at the end.
      printf("%d %#x %lld %lld\n", err, u->unit_flags & UF_PAD_NO, bs,
             static_cast<long long>(lseek(u->fd, 0, SEEK_CUR)));
      __f90_release_unit(u);
    };
    show(NOPAD, 10, "n.txt", 0);
    show(EOF_, 11, "e.txt", 0);
    show(BUFFER, 12, "b.txt", 3000);
    show(SCRATCH | BUFFER, 13, nullptr, 700);
  });
  EXPECT_EQ(r.out, "0 0x20000 -1 0\n0 0 -1 4\n0 0 3000 0\n0 0 700 0\n");
}

// Reconnection under a compatibility bit compares FORM= with the connection;
// the returned-error variant turns a print-form unit into a formatted one
// before it reports UNFORMATTED or BINARY.
TEST(Open, CompatibleReconnectionForms) {
  // FORM is also a field, 0xe000 in all, in which BINARY has the bits of FORMATTED and UNFORMATTED
  // together.
  constexpr u32 PRINT = 0x8000, BINARY = 0x6000;
  // The last column uses the unit's own encoding: 0x2000 is formatted, 0x4000 is print form and 0
  // is unformatted. In OPEN's flags 0x4000 means UNFORMATTED, so the two sets cannot be compared
  // directly. Formatted and print form convert into each other; BINARY is refused with 1021 for
  // each kind of unit.
  const struct {
    u32 first, again;
    i32 err;
    u32 form;  // unit_flags & 0xe000 afterwards
  } cases[] = {
      {PRINT, FORMATTED | F77, 0, 0x2000},      {FORMATTED, PRINT | F77, 0, 0x4000},
      {UNFORMATTED, FORMATTED | F77, 1002, 0},  {UNFORMATTED, PRINT | F77, 1002, 0},
      {FORMATTED, UNFORMATTED | F77, 1003, 0x2000}, {PRINT, UNFORMATTED | F77, 1003, 0x2000},
      {PRINT, BINARY | F77, 1021, 0x2000},      {UNFORMATTED, BINARY | F77, 1021, 0},
      {FORMATTED, BINARY | F77, 1021, 0x2000},  {UNFORMATTED, UNFORMATTED | F77, 0, 0},
      {FORMATTED, UNFORMATTED, 0, 0x2000},  // FORM= is not compared without the bit
  };
  for (const auto& c : cases) {
    std::string dir = temp_dir();
    auto r = in_dir(dir, [&] {
      open_file(ERR | FILE_ | c.first, 10, "f.txt");
      // Same file and same unit, so this is a reconnection. F77 in c.again decides whether FORM=
      // is compared at all.
      i32 err = open_file(ERR | FILE_ | c.again, 10, "f.txt");
      unit_block* u;
      __f90_get_numbered_unit_r(&u, 10);
      printf("%d %#x", err, u->unit_flags & 0xe000);
      __f90_release_unit(u);
    });
    char expected[32];
    // Uses the child's format, because %#x prints zero as plain 0 without a prefix.
    snprintf(expected, sizeof expected, "%d %#x", c.err, c.form);
    EXPECT_EQ(r.out, expected) << std::hex << c.first << " then " << c.again;
  }
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | FILE_ | PRINT, 10, "f.txt");
    // Without ERR the mismatch ends in a report and not in a returned 1003.
    open_file(FILE_ | UNFORMATTED | F77, 10, "f.txt");
  });
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1003:  unformatted I/O on formatted unit\n"
            " Location:  the OPEN statement at line 3 of \"o.f90\"\n"
            " Unit:  10\n File:  f.txt\n");
}

// A file that cannot be positioned is not left connected.
TEST(Open, FailedPositioningDisconnects) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    if (mkfifo("fifo", 0666) != 0) _exit(9);
    // No ACTION means read-write, and on Linux such an open of a FIFO does not wait for a second
    // process. A FIFO cannot seek, so the positioning fails with 29 after the file itself was
    // opened.
    printf("%d ", open_file(ERR | FILE_ | 0x10000, 10, "fifo"));
    // The zero fields show that the failed OPEN left nothing behind in the unit.
    printf("%s ", fields(10).c_str());
    printf("%d ", open_file(ERR | FILE_ | OLD | APPEND_POS, 10, "fifo"));
    // Closing a unit with no connection returns 0, which again shows that it was left unconnected.
    printf("%d", __f90_close(ERR, 10, &close_at));
    fflush(stdout);
    open_file(FILE_ | 0x10000, 10, "fifo");
  });
  EXPECT_EQ(r.out, "29 0 recl=0 iq=0 next=0 name=(none) 29 0");
  // The report ends with the unit: unlike the reports of 1141 and 1149 it has no File line.
  EXPECT_EQ(r.err, std::string("\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 29:  ") +
                       strerror(29) +
                       "\n Location:  the OPEN statement at line 3 of \"o.f90\"\n Unit:  10\n");
}

TEST(Open, StreamOnPreconnectedNumberWithFile) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    __f90_initio_a(nullptr);
    // Unit 5 is preconnected, yet with a FILE= the stream is accepted as a new connection; without
    // one it would be 1152.
    printf("%d ", open_file(ERR | FILE_ | STREAM, 5, "in.bin"));
    printf("%s", fields(5).c_str());
  });
  EXPECT_EQ(r.out, "0 0x41200c01 recl=2147483646 iq=2147483646 next=1 name=in.bin");
}

// Scratch directories in their order, and the access an ACTION asks for.
TEST(Scratch, DirectoryOrderWithoutPrivileges) {
  std::string dir = temp_dir();
  std::string closed = temp_dir();
  // Neither the current directory nor the one in TMPDIR may accept a new file, so that the search
  // has to go on to /var/tmp. The restriction holds for the child because it gives up root.
  chmod(dir.c_str(), 0555);
  chmod(closed.c_str(), 0555);
  const struct {
    std::optional<std::string> tmpdir;
    const char* prefix;
  } cases[] = {
      {closed, "/var/tmp//tmp.FAAA"},  // neither TMPDIR nor the current directory
      {std::string(""), "/var/tmp//tmp.FAAA"},
      {dir + "/missing", "/var/tmp//tmp.FAAA"},
  };
  for (const auto& c : cases) {
    testsupport::ChildOptions o;
    o.env["TMPDIR"] = c.tmpdir;
    auto r = in_dir(
        dir,
        [] {
          if (setgid(65534) != 0 || setuid(65534) != 0) _exit(70);
          // No ACTION, READ and WRITE in turn. The parent expects the access bits 0xc00, 0x400 and
          // 0x800 in the same order, so the two lists must change together.
          for (u32 action : {0u, READ, WRITE}) {
            i32 err = open_file(ERR | SCRATCH | action, 10, nullptr);
            unit_block* u;
            __f90_get_numbered_unit_r(&u, 10);
            printf("%d %#x %s\n", err, u->unit_flags & 0x100c01,
                   u->file_name ? u->file_name : "(none)");
            __f90_release_unit(u);
            // Deletes the scratch file and frees unit 10 for the next ACTION.
            __f90_close(ERR, 10, &close_at);
          }
        },
        o);
    std::istringstream in(r.out);
    std::string line;
    for (const char* bits : {"0 0x100c01 ", "0 0x100401 ", "0 0x100801 "}) {
      std::getline(in, line);
      EXPECT_EQ(line.rfind(bits, 0), 0u) << line;
      // The rest of the line after the matched flags is the file name, which must lie in /var/tmp
      // and be gone by now.
      std::string name = line.substr(strlen(bits));
      EXPECT_EQ(name.rfind("/var/tmp//tmp.F", 0), 0u) << name;
      EXPECT_FALSE(exists(name)) << name;
    }
  }
}

TEST(Scratch, RootDirectoryGetsNoSecondSlash) {
  // Creating a file in "/" needs write and search permission there, which an ordinary user lacks.
  if (access("/", W_OK | X_OK) != 0) GTEST_SKIP() << "/ is not writable here";
  testsupport::ChildOptions o;
  // Dropping all the slashes leaves an empty path, which must still mean the root: the name begins
  // "/tmp.F", not "//tmp.F".
  o.env["TMPDIR"] = "///";
  auto r = testsupport::run_in_child(
      [] {
        open_file(ERR | SCRATCH, 10, nullptr);
        unit_block* u;
        __f90_get_numbered_unit_r(&u, 10);
        printf("%s", u->file_name);
        __f90_release_unit(u);
        __f90_close(ERR, 10, &close_at);
      },
      o);
  EXPECT_EQ(r.out.rfind("/tmp.FAAA", 0), 0u) << r.out;
  EXPECT_FALSE(exists(r.out));
}

TEST(Close, StatusDisposalUnderCompatibility) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | SCRATCH, 10, nullptr);
    unit_block* u;
    __f90_get_numbered_unit_r(&u, 10);
    std::string scratch = u->file_name;
    __f90_release_unit(u);
    // With the compatibility bit KEEP is allowed on a scratch file and the file stays. Without it
    // the same CLOSE returns 1143.
    printf("%d %d ", __f90_close(ERR | 0x2 | F77, 10, &close_at), exists(scratch));
    // The kept file is no longer attached to a unit, so the test removes it.
    unlink(scratch.c_str());
    open_file(ERR | FILE_, 11, "gone.txt");
    unlink("gone.txt");
    printf("%d ", __f90_close(ERR | 0x4, 11, &close_at));  // the file vanished
    printf("%d ", __f90_close(ERR, 11, &close_at));        // closed all the same
    open_file(ERR | FILE_, 11, "gone.txt");
    unlink("gone.txt");
    // Under the compatibility bit a file that has already vanished is no error for DELETE: 0 where
    // the call above returned 2.
    printf("%d ", __f90_close(ERR | 0x4 | F77, 11, &close_at));
    open_file(ERR | FILE_, 12, "c.txt");
    __f90_get_numbered_unit_r(&u, 12);
    close(u->fd);  // closed behind the library's back
    __f90_release_unit(u);
    // The system's error for the closed descriptor, 9, is returned, but the unit is disconnected
    // all the same, so the next CLOSE gives 0.
    printf("%d ", __f90_close(ERR, 12, &close_at));
    printf("%d", __f90_close(ERR, 12, &close_at));
  });
  EXPECT_EQ(r.out, "0 1 2 0 0 9 0");
}

// CLOSE of a default unit's number: standard output stays open for PRINT *,
// and the number names a new unit afterwards.
TEST(Close, DefaultOutputUnitNumber) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    __f90_initio_a(nullptr);
    write_line(6, "before");
    printf("%d\n", __f90_close(ERR, 6, &close_at));
    fflush(stdout);
    list_write_stmt p = {SF_UNIT_STAR, &write_at, 0, nullptr};
    __f90_sslw(&p);
    __f90_slw_ch(&p, "star", 4);
    __f90_eslw(&p);
    // Unit 6 has no connection now, so the write opens the default file fort.6, just as unit 10
    // would get fort.10.
    write_line(6, "numbered");
    __f90_close(ERR, 6, &close_at);
  });
  EXPECT_EQ(r.out, " before\n0\n star\n");
  EXPECT_EQ(slurp(dir + "/fort.6"), " numbered\n");
}

// Pending output, such as an unfinished record, goes out as it is.
TEST(Close, PendingOutputWithoutNewline) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | FILE_, 10, "p.txt");
    unit_block* u;
    __f90_get_numbered_unit_r(&u, 10);
    // Builds the state of a unit with unwritten output by hand: 7 pending bytes between flush_ptr
    // and data_end, in a buffer of 16 that ends at buffer_end.
    u->buffer_base = static_cast<u8*>(malloc(16));
    memcpy(u->buffer_base, "partial", 7);
    u->flush_ptr = u->buffer_base;
    u->data_end = u->buffer_base + 7;
    u->buffer_end = u->buffer_base + 16;
    // Marks the buffer's contents as output. Without it nothing tells CLOSE that the bytes are
    // still to be written and are not data that was read.
    u->unit_flags |= UF_LAST_WRITE;
    __f90_release_unit(u);
    printf("%d", __f90_close(ERR, 10, &close_at));
  });
  EXPECT_EQ(r.out, "0");
  // The bytes must arrive unchanged: CLOSE does not end the record with a newline.
  EXPECT_EQ(slurp(dir + "/p.txt"), "partial");
}

TEST(Close, HeldByOwnStatementReport) {
  std::string dir = temp_dir();
  auto r = in_dir(dir, [] {
    open_file(ERR | FILE_, 10, "a.txt");
    list_write_stmt s = {0, &write_at, 10, nullptr};
    // The statement stays open, so this thread still holds the unit when CLOSE is called without
    // ERR, and the refusal aborts.
    __f90_sslw(&s);
    __f90_close(0, 10, &close_at);
  });
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1147:  attempting to close a unit that is being read from or written to\n"
            " Location:  the CLOSE statement at line 9 of \"o.f90\"\n"
            " Unit:  10\n File:  a.txt\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// OPEN and CLOSE of a unit that another thread's statement holds wait for
// the statement's end; the statement's record is complete in its file.
TEST(Close, WaitsForAnotherThreadsStatement) {
  const struct {
    const char* name;
    i64 unit;
    bool open_instead;  // OPEN with a different FILE= instead of CLOSE
  } cases[] = {{"close of a numbered unit", 10, false},
               {"close of a default unit's number", 6, false},
               {"open of another file", 10, true}};
  for (const auto& c : cases) {
    std::string dir = temp_dir();
    auto r = in_dir(dir, [&] {
      __f90_initio_a(nullptr);
      // Unit 6 is already connected to standard output by __f90_initio_a; just unit 10 needs a
      // file.
      if (c.unit == 10) open_file(ERR | FILE_, 10, "a.txt");
      list_write_stmt s = {0, &write_at, c.unit, nullptr};
      // Takes the unit before the second thread starts, so that thread is certain to find it held.
      __f90_sslw(&s);
      i32 result = -1;
      std::thread other([&] {
        result = c.open_instead ? open_file(ERR | FILE_, c.unit, "b.txt")
                                : __f90_close(ERR, c.unit, &close_at);
      });
      while (__atomic_load_n(&s.ub->waiters, __ATOMIC_ACQUIRE) == 0) sched_yield();
      // The loop above has seen the other thread in waiters, so the item is written while that
      // thread waits. Without the loop the statement could end before the thread arrives, and
      // nothing would have been tested.
      __f90_slw_i4(&s, 7);
      __f90_eslw(&s);
      other.join();
      // Read after join, which orders the thread's store to result before this use. The bar
      // separates this line from the " 7" that the statement on unit 6 writes to the same standard
      // output.
      printf("|%d %s", result, fields(c.unit).c_str());
    });
    const std::string expected =
        c.open_instead ? "|0 0x40203c01 recl=2147483646 iq=2147483646 next=1 name=b.txt"
                       : "|0 0 recl=0 iq=0 next=0 name=(none)";
    EXPECT_EQ(r.out.substr(r.out.find('|')), expected) << c.name;
    if (c.unit == 10) {
      EXPECT_EQ(slurp(dir + "/a.txt"), " 7\n") << c.name;
    } else {
      // For unit 6 the record itself stands before the bar, complete with its newline.
      EXPECT_EQ(r.out.substr(0, r.out.find('|')), " 7\n") << c.name;
    }
  }
}

// The lines of OPEN's reports without error return.
TEST(Open, FatalReports) {
  const std::string head = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
  const std::string at = " Location:  the OPEN statement at line 3 of \"o.f90\"\n";
  // A bad unit number or a null name is reported without a File line. The later refusals name the
  // file, here x.tmp, dangling, sub, missing or a.txt.
  const struct {
    u32 flags;
    i64 unit;
    const char* file;
    bool hold;  // inside a statement on the unit
    std::string lines;
  } cases[] = {
      {FILE_, 2147483648LL, "x", false,
       " Error 1001:  illegal unit number\n" + at + " Unit:  2147483648\n"},
      {FILE_, 10, nullptr, false, " Error 1117:  unassociated FILE specifier\n" + at + " Unit:  10\n"},
      {FILE_ | SCRATCH, 10, "x.tmp", false,
       " Error 1145:  a file name has been specified for a scratch file\n" + at +
           " Unit:  10\n File:  x.tmp\n"},
      {FILE_ | OLD, 10, "dangling", false,
       " Error 1149:  status is 'OLD' and the file is a dangling symbolic link\n" + at +
           " Unit:  10\n File:  dangling\n"},
      {FILE_ | NEW, 10, "dangling", false,
       " Error 1150:  status is 'NEW' and the file is a symbolic link\n" + at +
           " Unit:  10\n File:  dangling\n"},
      {FILE_ | OLD | READ, 10, "sub", false,
       " Error 1148:  attempting to open a directory\n" + at + " Unit:  10\n File:  sub\n"},
      {FILE_ | OLD | F77, 10, "missing", false,
       " Error 1018:  can't find 'old' file\n" + at + " Unit:  10\n File:  missing\n"},
      {FILE_, 10, "a.txt", true,
       " Error 1146:  attempting to open a unit that is being read from or written to\n" + at +
           " Unit:  10\n File:  a.txt\n"},
  };
  for (const auto& c : cases) {
    std::string dir = temp_dir();
    auto r = in_dir(dir, [&] {
      if (symlink("nowhere", "dangling") != 0 || mkdir("sub", 0755) != 0) _exit(9);
      if (c.hold) {
        // Opened with ERR and then held by an unfinished statement, so that the fatal OPEN below
        // meets its own thread's hold.
        open_file(ERR | FILE_, c.unit, "a.txt");
        list_write_stmt s = {0, &write_at, c.unit, nullptr};
        __f90_sslw(&s);
      }
      open_file(c.flags, c.unit, c.file);
    });
    EXPECT_EQ(r.err, head + c.lines);
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.lines;
  }
}

// The lines of CLOSE's reports without error return.
TEST(Close, FatalReports) {
  const std::string head = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
  const std::string at = " Location:  the CLOSE statement at line 9 of \"o.f90\"\n";
  // 0x6 has both disposal bits set and is refused as an impossible status. The case of 0x4 reaches
  // the deletion and shows the system's own message for error 2.
  const struct {
    u32 flags;
    i64 unit;
    bool status_text;  // STATUS= through __f90_close_status
    std::string lines;
  } cases[] = {
      {0, 2147483648LL, false, " Error 1001:  illegal unit number\n" + at + " Unit:  2147483648\n"},
      {F77, 0, false, " Error 1001:  illegal unit number\n" + at + " Unit:  0\n"},
      {0x6, 10, false, " Error 1144:  impossible status value\n" + at + " Unit:  10\n File:  a.txt\n"},
      {0x4, 10, false,
       std::string(" Error 2:  ") + strerror(2) + "\n" + at + " Unit:  10\n File:  a.txt\n"},
      {0, 10, true, " Error 1142:  STATUS specifier is not 'KEEP' or 'DELETE'\n" + at},
  };
  for (const auto& c : cases) {
    std::string dir = temp_dir();
    auto r = in_dir(dir, [&] {
      open_file(ERR | FILE_, 10, "a.txt");
      unlink("a.txt");  // DELETE then fails
      u32 flags = c.flags;
      // The bad text aborts inside this call, so __f90_close is not reached in that case. The
      // function is not given a unit, and its report accordingly has no Unit or File line.
      if (c.status_text) __f90_close_status(&flags, "KEPT", 4, &close_at);
      __f90_close(flags, c.unit, &close_at);
    });
    EXPECT_EQ(r.err, head + c.lines);
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.lines;
  }
}

}  // namespace
