// Shared I/O helpers: IOMSG= texts, byte swapping, record reading, file
// names for reports, the implicit open for input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "blocked_write.h"
#include "child.h"
#include "io.h"
#include "unit.h"

namespace {

// The length is that of a fixed-width field: a shorter text is padded with blanks, a longer one is
// cut. The end-of-file text has 17 characters, so a field of 20 gets three blanks, while a field
// of 5 keeps only " End-".
TEST(Iomsg, Texts) {
  const struct {
    i32 err;
    i32 len;
    std::string expected;
  } cases[] = {
      {-1, 20, " End-of-file:  -1   "},
      {-2, 19, " End-of-record:  -2"},
      {-2, 5, " End-"},
      {1001, 22, "illegal unit number   "},
      {1211, 36, "unexpected form of interval value   "},  // stops at its newline
      {1034, 16, " Unknown error  "},
      {1219, 14, " Unknown error"},
      {2, 25, std::string(strerror(2)) + std::string(25 - strlen(strerror(2)), ' ')},
  };
  for (const auto& c : cases) {
    // Four '@' beyond the stated length act as guard bytes, so both a write past the field and a
    // stray terminating NUL would show.
    std::string msg(static_cast<size_t>(c.len) + 4, '@');
    __f90_assign_iomsg(c.err, msg.data(), c.len);
    EXPECT_EQ(msg.substr(0, static_cast<size_t>(c.len)), c.expected) << c.err;
    EXPECT_EQ(msg.substr(static_cast<size_t>(c.len)), "@@@@") << c.err;
  }
  char untouched[4] = "abc";
  // A zero or negative length must store nothing at all, not even a terminator.
  __f90_assign_iomsg(1001, untouched, 0);
  __f90_assign_iomsg(1001, untouched, -3);
  EXPECT_STREQ(untouched, "abc");
}

TEST(SwapBuff, ElementSizes) {
  u8 src[32], dst[32];
  for (int i = 0; i < 32; ++i) src[i] = static_cast<u8>(i + 1);
  memset(dst, 0, sizeof dst);
  // The third argument counts bytes, not elements: 16 bytes of size 8 are two elements, each
  // reversed within itself while their order stays.
  __f90_swapbuff(dst, src, 16, 8);
  const u8 want8[16] = {8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9};
  EXPECT_EQ(memcmp(dst, want8, 16), 0);
  __f90_swapbuff(dst, src, 32, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(dst[i], 16 - i);
    EXPECT_EQ(dst[16 + i], 32 - i);
  }
  __f90_swapbuff(dst, src, 6, 2);
  const u8 want2[6] = {2, 1, 4, 3, 6, 5};
  EXPECT_EQ(memcmp(dst, want2, 6), 0);
  __f90_swapbuff(dst, src, 8, 4);
  const u8 want4[8] = {4, 3, 2, 1, 8, 7, 6, 5};
  EXPECT_EQ(memcmp(dst, want4, 8), 0);
  // Element sizes 1 and 3 copy nothing. Since src holds no zero byte, clearing dst first makes
  // even a plain copy visible.
  memset(dst, 0, sizeof dst);
  __f90_swapbuff(dst, src, 8, 1);
  __f90_swapbuff(dst, src, 8, 3);
  for (u8 b : dst) EXPECT_EQ(b, 0);
  // Long runs take the same path as short ones.
  std::vector<u8> big(32768 + 8), out(big.size());
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i * 7);
  __f90_swapbuff(out.data(), big.data(), static_cast<i32>(big.size()), 4);
  // i & ~3 is the start of the element and 3 - (i & 3) the mirrored offset within it: for i = 5
  // the source index is 4 + 3 - 1 = 6.
  for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(out[i], big[(i & ~size_t{3}) + 3 - (i & 3)]);
}

// A bare unit on a descriptor, with no buffer yet.
struct bare_unit {
  // Value-initialised, so the buffer pointers start out null and the first read has to set up the
  // buffer itself.
  unit_block u{};
  explicit bare_unit(int fd, u64 block) {
    u.fd = fd;
    u.block_size = block;
    u.unit_flags = UF_CONNECTED | UF_READ | UF_SEQUENTIAL | UF_FORMATTED;
    u.unit_number = 50;
    u.hold_count = 100;  // releases by failing calls leave it connected and held
    u.owner = pthread_self();
  }
  // The buffer allocated during reads belongs to this object; free accepts null when no read ever
  // ran. A copy of the struct would free the same buffer twice, so pass it by address.
  ~bare_unit() { free(u.buffer_base); }
  // record_end is exclusive and stands on the newline, so the text comes without it and an empty
  // record has both pointers equal. The bytes are copied out because the next read may move or
  // replace the buffer.
  std::string record() const {
    return std::string(reinterpret_cast<char*>(u.record_start),
                       static_cast<size_t>(u.record_end - u.record_start));
  }
};

// Gives back a descriptor positioned at the start of a file holding text. The name is unlinked at
// once, so the file vanishes when the caller closes the descriptor. The check is an EXPECT because
// gtest's ASSERT macros can't be used in a function that returns a value.
int file_with(const std::string& text) {
  char tmpl[] = "/tmp/varn-rd-XXXXXX";
  int fd = mkstemp(tmpl);
  unlink(tmpl);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(ReadRecord, DescriptorWithoutBufferMakesProgress) {
  std::string long_line(10000, 'L');
  int fd = file_with("one\n" + long_line + "\nthree\npartial");
  // A block of 16 bytes is far smaller than the 10000-byte line, so the buffer has to grow while
  // one record is being read.
  bare_unit b(fd, 16);
  // The second argument selects which conditions come back as a result: bit 0x1 errors, bit 0x2
  // end of file. A condition whose bit is clear is reported on stderr and the process aborts, as
  // the tests with child processes show.
  ASSERT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), 0);
  EXPECT_EQ(b.record(), "one");
  ASSERT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), 0);
  EXPECT_EQ(b.record(), long_line);
  ASSERT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), 0);
  EXPECT_EQ(b.record(), "three");
  // Bytes after the last newline form no record.
  EXPECT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), -1);
  EXPECT_TRUE(b.u.unit_flags & UF_AT_EOF);
  // The seven unfinished bytes are not dropped at end of file; they stay between data_ptr and
  // data_end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.u.data_ptr),
                        static_cast<size_t>(b.u.data_end - b.u.data_ptr)),
            "partial");
  close(fd);
}

TEST(ReadRecord, Stream) {
  int fd = file_with("alpha\nbeta\n");
  FILE* f = fdopen(fd, "r");
  // With descriptor -1 a direct read would fail with EBADF, so records can only arrive through the
  // stream.
  bare_unit b(-1, 1024);
  b.u.stream = f;
  ASSERT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), 0);
  EXPECT_EQ(b.record(), "alpha");
  ASSERT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), 0);
  EXPECT_EQ(b.record(), "beta");
  EXPECT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), -1);
  // Closing the stream also closes the descriptor beneath it, so there is no separate close(fd).
  fclose(f);
}

TEST(ReadRecord, EndOfFileReport) {
  auto r = testsupport::run_in_child([] {
    // The first number selects the statement named in the report, here 20 for READ, and the second
    // is the source line. Elsewhere 25 gives WRITE and 1 gives ALLOCATE.
    static const source_location loc = {20, 6, "r.f90"};
    int fd = file_with("");
    bare_unit b(fd, 1024);
    __f90_read_sf_record(&b.u, 0, 50, &loc);
  });
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " End-of-file:  -1\n"
            " Location:  the READ statement at line 6 of \"r.f90\"\n"
            " Unit:  50\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  auto e = testsupport::run_in_child([] {
    bare_unit b(-1, 1024);  // reading a closed descriptor fails
    printf("%d", __f90_read_sf_record(&b.u, 0x1, 50, nullptr));
  });
  EXPECT_EQ(e.out, std::to_string(EBADF));
}

TEST(WriteOut, Basics) {
  unit_block none{};
  char buf[1025] = "untouched";
  EXPECT_EQ(__f90_copy_filename(&none, buf), nullptr);
  // The preconnected units are recognised by address and yield fixed texts without using the
  // caller's buffer, which is why buf still reads "untouched" afterwards.
  EXPECT_STREQ(__f90_copy_filename(&__f90_default_output_unit, buf), "standard output");
  EXPECT_STREQ(__f90_copy_filename(&__f90_default_input_unit, buf), "standard input");
  EXPECT_STREQ(__f90_copy_filename(&__f90_default_error_unit, buf), "standard error");
  EXPECT_STREQ(buf, "untouched");
  std::string long_name(2000, 'n');
  none.file_name = long_name.data();
  // A 2000-character name is cut to 1024, which with the terminator exactly fills the 1025 bytes
  // of buf.
  EXPECT_EQ(strlen(__f90_copy_filename(&none, buf)), 1024u);

  bare_unit b(-1, 1024);  // a bad descriptor: any write would fail
  // An empty write succeeds without reaching the descriptor; a single byte is enough to get EBADF
  // from it.
  EXPECT_EQ(__f90_write_r(&b.u, "x", 0), 0);
  EXPECT_EQ(__f90_write_r(&b.u, "x", 1), EBADF);
  b.u.unit_flags = 0;
  EXPECT_EQ(__f90_flush_unit_r(&b.u), 0);  // unconnected: nothing to do
}

TEST(WriteOut, FlushWithoutPendingWriteStillFlushesStream) {
  auto r = testsupport::run_in_child([] {
    // The descriptor is invalid, so the text can reach the parent only through the stdio stream.
    bare_unit b(-1, 1024);
    b.u.stream = stdout;
    b.u.unit_flags = UF_CONNECTED | UF_WRITE;  // 0x200 clear
    fputs("in stdio", stdout);
    if (__f90_flush_unit_r(&b.u) != 0) _exit(3);
    _exit(0);  // no exit-time flush: only the explicit one delivers
  });
  EXPECT_EQ(r.out, "in stdio");
  EXPECT_TRUE(r.exited && r.exit_code == 0);
}

TEST(IoMalloc, FailureReturnsOrReports) {
  void* p = nullptr;
  EXPECT_EQ(__f90_io_malloc(&p, 0x1, 16, nullptr), 0);
  free(p);
  auto r = testsupport::run_in_child([] {
    void* q;
    // ~0 >> 1 is 2^63 - 1, a size no allocation can meet. With bit 0x1 set, error 12 is returned;
    // the second call has it clear and writes the report instead.
    printf("%d", __f90_io_malloc(&q, 0x1, ~u64{0} >> 1, nullptr));
    static const source_location loc = {1, 2, "m.f90"};
    __f90_io_malloc(&q, 0, ~u64{0} >> 1, &loc);
  });
  EXPECT_EQ(r.out, "12");
  // A sanitizer's allocator may note the failed request first.
  std::string report = r.err.substr(std::min(r.err.find("\n *****"), r.err.size()));
  // If the banner is missing, find gives npos, which is clamped to the length: report is then
  // empty and this comparison fails, where substr would otherwise throw.
  EXPECT_EQ(report, std::string("\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 12:  ") +
                       strerror(12) +
                       "\n Location:  the ALLOCATE statement at line 2 of \"m.f90\"\n"
                       " Bytes requested:  9223372036854775807\n");
}

// The flag is shared by the whole process, and set returns the value it replaces. Each test must
// put 0 back, because the next one starts by expecting it.
TEST(SynchronousFlag, SetAndGet) {
  EXPECT_EQ(__f90_get_synchronous_flag(), 0u);
  EXPECT_EQ(__f90_set_synchronous_flag(1), 0u);
  EXPECT_EQ(__f90_get_synchronous_flag(), 1u);
  EXPECT_EQ(__f90_set_synchronous_flag(0), 1u);
}

// Get gives back the value set, as set gives back the one before.
TEST(SynchronousFlag, GetGivesTheValueSet) {
  EXPECT_EQ(__f90_set_synchronous_flag(2), 0u);
  EXPECT_EQ(__f90_get_synchronous_flag(), 2u);
  EXPECT_EQ(__f90_set_synchronous_flag(0), 2u);
  EXPECT_EQ(__f90_get_synchronous_flag(), 0u);
}

TEST(ImplicitOpen, InputForms) {
  char tmpl[] = "/tmp/varn-oi-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // mkdtemp creates the directory with mode 0700. The second child runs under another user id and
  // must still be able to reach files in it.
  chmod(dir.c_str(), 0777);
  testsupport::ChildOptions o;
  o.cwd = dir;
  auto r = testsupport::run_in_child(
      [] {
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 17, nullptr);
        printf("%d ", __f90_open_for_input_r(17, u));
        printf("%#x %s", static_cast<u32>(u->unit_flags), u->file_name);
      },
      o);
  // Opening for input creates a missing file, empty, and names it after the unit number.
  EXPECT_EQ(r.out, "0 0x200d01 fort.17");
  struct stat st;
  EXPECT_EQ(stat((dir + "/fort.17").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  // A file without write permission connects for reading only; root would
  // be let through, so the child gives up its privileges first.
  { std::ofstream(dir + "/fort.18") << "data\n"; }
  chmod((dir + "/fort.18").c_str(), 0444);
  r = testsupport::run_in_child(
      [] {
        // The group has to change first: once the user id is given up, the process may no longer
        // change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(70);
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 18, nullptr);
        printf("%d ", __f90_open_for_input_r(18, u));
        printf("%#x", static_cast<u32>(u->unit_flags));
        __f90_get_numbered_unit_a(&u, 18, nullptr);
        // Clearing the flags removes the connection made for reading, so the same unit can go
        // through an implicit open again, this time for output, which the 0444 file refuses with
        // EACCES.
        u->unit_flags = 0;
        __f90_release_unit(u);
        __f90_get_numbered_unit_a(&u, 18, nullptr);
        printf(" %d", __f90_open_for_output_r(18, u));
      },
      o);
  // Compared with 0x200d01 for the writable fort.17, bit 0x800 is missing here.
  EXPECT_EQ(r.out, "0 0x200501 " + std::to_string(EACCES));
}

}  // namespace

namespace {

// Many short records through a small buffer: the unread bytes are moved
// down by whole blocks and every record comes back intact.
TEST(ReadRecord, CompactionKeepsRecordsIntact) {
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    // Lengths cycle through 0 to 22 letters and the number makes each line unique, so a shifted or
    // stale record can't pass for the right one.
    lines.push_back(std::string(static_cast<size_t>(i % 23), static_cast<char>('a' + i % 26)) +
                    std::to_string(i));
    text += lines.back() + "\n";
  }
  for (u64 block : {u64{1}, u64{7}, u64{16}, u64{4096}}) {
    int fd = file_with(text);
    bare_unit b(fd, block);
    for (const auto& want : lines) {
      ASSERT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), 0) << block;
      ASSERT_EQ(b.record(), want) << block;
      // The read position must rest just after the newline, ready for the next record.
      ASSERT_EQ(b.u.data_ptr, b.u.record_end + 1);
    }
    // Compaction never grew the buffer past what the longest record needs.
    EXPECT_LE(static_cast<u64>(b.u.buffer_end - b.u.buffer_base), std::max<u64>(block * 8, 64));
    EXPECT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), -1);
    close(fd);
  }
}

TEST(ReadRecord, StreamLongLinesAndPartialLast) {
  std::string long_line(5000, 'q');
  int fd = file_with("x\n" + long_line + "\n\nend");
  FILE* f = fdopen(fd, "r");
  bare_unit b(-1, 64);
  b.u.stream = f;
  // The last expected record is empty: two newlines in a row form a record of length zero, not an
  // end of file.
  for (const std::string& want : {std::string("x"), long_line, std::string()}) {
    ASSERT_EQ(__f90_read_sf_record(&b.u, 0x3, 50, nullptr), 0);
    EXPECT_EQ(b.record(), want);
  }
  EXPECT_EQ(__f90_read_sf_record(&b.u, 0x2, 50, nullptr), -1);
  EXPECT_TRUE(b.u.unit_flags & UF_AT_EOF);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.u.data_ptr),
                        static_cast<size_t>(b.u.data_end - b.u.data_ptr)),
            "end");
  fclose(f);
}

TEST(ReadRecord, ErrorReportNamesTheFile) {
  auto r = testsupport::run_in_child([] {
    static const source_location loc = {20, 3, "e.f90"};
    bare_unit b(-1, 1024);  // a closed descriptor
    static char name[] = "data.in";
    // A unit with a file name gets the extra "File:" line, which the end-of-file report above
    // lacks.
    b.u.file_name = name;
    __f90_read_sf_record(&b.u, 0x2, 50, &loc);  // end of file returned, errors reported
  });
  EXPECT_EQ(r.err, std::string("\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 9:  ") +
                       strerror(EBADF) +
                       "\n Location:  the READ statement at line 3 of \"e.f90\"\n"
                       " Unit:  50\n File:  data.in\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

TEST(ImplicitOpen, OutputFormsAndDirectories) {
  char tmpl[] = "/tmp/varn-oo-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  { std::ofstream(dir + "/fort.17") << "old contents\n"; }
  mkdir((dir + "/fort.19").c_str(), 0755);
  testsupport::ChildOptions o;
  o.cwd = dir;
  auto r = testsupport::run_in_child(
      [] {
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 17, nullptr);
        printf("%d ", __f90_open_for_output_r(17, u));
        printf("%#x %s|", static_cast<u32>(u->unit_flags), u->file_name);
        // The largest 32-bit unit number gives the longest positive suffix, ten digits.
        __f90_get_numbered_unit_a(&u, 2147483647, nullptr);
        printf("%d ", __f90_open_for_output_r(2147483647, u));
        printf("%s|", u->file_name);
        __f90_get_numbered_unit_a(&u, 19, nullptr);
        printf("%d ", __f90_open_for_input_r(19, u));
        // The unit is obtained anew after the failed open rather than reusing the earlier pointer.
        __f90_get_numbered_unit_a(&u, 19, nullptr);
        printf("%d", __f90_open_for_output_r(19, u));
      },
      o);
  EXPECT_EQ(r.out, "0 0x200e01 fort.17|0 fort.2147483647|1148 1148");
  struct stat st;
  ASSERT_EQ(stat((dir + "/fort.17").c_str(), &st), 0);
  // Implicit open for output truncates an existing file, so the old contents are gone although
  // nothing was written.
  EXPECT_EQ(st.st_size, 0);

  r = testsupport::run_in_child(
      [] {
        static const source_location loc = {25, 4, "w.f90"};
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 19, nullptr);
        // Unlike the _r form, which returned 1148 above, this one takes a location, reports the
        // error and aborts.
        __f90_open_for_output_a(19, u, &loc);
      },
      o);
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1148:  attempting to open a directory\n"
            " Location:  the WRITE statement at line 4 of \"w.f90\"\n"
            " Unit:  19\n File:  fort.19\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

}  // namespace

namespace {

// A write on a full pipe, interrupted once by a signal whose handler does
// not restart system calls; the pipe is then drained. Prints the result of
// __f90_write_r and the number of payload bytes that arrived.
void interrupted_write(bool stream, bool retry) {
  // sa_flags stays zero, so without SA_RESTART a blocked write returns EINTR. A handler is needed
  // even though it does nothing, since the default action of SIGUSR1 ends the process.
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  int p[2];
  if (pipe(p) != 0) _exit(70);
  // Non-blocking only while filling, so that a full pipe ends the loops with an error; blocking
  // mode is restored before the write under test, which must wait.
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  static char junk[4096];
  size_t filled = 0;
  for (size_t chunk : {sizeof junk, size_t{1}})  // not a byte of room left
    for (ssize_t n; (n = write(p[1], junk, chunk)) > 0;) filled += static_cast<size_t>(n);
  fcntl(p[1], F_SETFL, 0);
  const std::string payload(10000, 'z');
  // Both ids are taken here because inside the helper they would name the helper itself.
  // pthread_kill needs the first, the lookup of the blocked write the second.
  pthread_t writer = pthread_self();
  pid_t tid = gettid();
  size_t arrived = 0;
  std::thread helper([&] {
    while (!blocked_write::in_write(tid, p[1])) sched_yield();
    // Sent only once the writer is seen inside its write; an earlier signal would be handled
    // before the call and interrupt nothing.
    pthread_kill(writer, SIGUSR1);
    if (!retry) return;
    char b[4096];
    // Counts up to the known total instead of waiting for end of file, which can't come while the
    // write end is open. The junk bytes are zeros, so counting 'z' picks out the payload.
    for (size_t total = 0; total < filled + payload.size();) {
      ssize_t n = read(p[0], b, sizeof b);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
      arrived += static_cast<size_t>(std::count(b, b + n, 'z'));
    }
  });
  bare_unit b(p[1], 1024);
  b.u.unit_flags = UF_CONNECTED | UF_WRITE | (retry ? u32{UF_RETRY_EINTR} : 0u);
  if (stream) {
    b.u.stream = fdopen(p[1], "w");
    // Unbuffered, so the payload goes to the pipe during the call and isn't held back in stdio.
    setvbuf(b.u.stream, nullptr, _IONBF, 0);
  }
  i32 rc = __f90_write_r(&b.u, payload.data(), payload.size());
  // Joining first makes the helper's final value of arrived visible before it is printed.
  helper.join();
  printf("%d %zu", rc, arrived);
}

TEST(WriteOut, InterruptedWriteIsRetriedOnlyWhenAsked) {
  for (bool stream : {false, true}) {
    for (bool retry : {true, false}) {
      auto r = testsupport::run_in_child([=] { interrupted_write(stream, retry); });
      // Without retry the pipe was full and never drained, so EINTR comes back with no payload
      // byte delivered.
      EXPECT_EQ(r.out, retry ? "0 10000" : std::to_string(EINTR) + " 0")
          << "stream " << stream << " retry " << retry;
    }
  }
}

}  // namespace
