// Sequential, stream and BINARY unformatted READ: records gfortran wrote,
// the end of a record and of the file, swapped items and blocks, a record
// split into parts, long records, POS=, and reads that a signal interrupts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "unformatted_files.h"

namespace {
using namespace unf_files;

const std::string eof_report_tail = " Location:  the READ statement at line 3 of \"u.f90\"\n Unit:  10\n";

TEST(UnformattedRead, RecordsGfortranWrote) {
  const std::string dir = temp_dir();
  spit(dir + "/n.bin", fixture("native.bin"));
  auto read_all = [&](u32 last_flags) {
    __f90_initio_a(nullptr);
    if (open_old(10, dir + "/n.bin", sequential | unformatted)) _exit(3);
    unf_read_stmt s = read_stmt(10);
    i32 i = 0;
    double d = 0;
    int rc = __f90_ssur(&s);
    rc |= __f90_sur_4(&s, &i);
    rc |= __f90_sur_8(&s, &d);
    rc |= __f90_esur(&s);
    printf("%d %d %g;", rc, i, d);
    // The empty record: its first item meets the record's end.
    s = read_stmt(10);
    rc = __f90_ssur(&s);
    printf("%d %d;", rc, __f90_sur_4(&s, &i));
    s = read_stmt(10);
    char text[6] = {};
    rc = __f90_ssur(&s);
    rc |= __f90_sur_n(&s, text, 5);
    rc |= __f90_esur(&s);
    printf("%d %s;", rc, text);
    fflush(stdout);
    s = read_stmt(10, last_flags);
    printf("%d", __f90_ssur(&s));
  };
  auto r = testsupport::run_in_child([&] { read_all(0x1 | 0x2); });
  EXPECT_EQ(r.out, "0 1 2;0 1010;0 hello;-1") << r.err;
  // Without END= end of file is reported, whatever IOSTAT= asks.
  r = testsupport::run_in_child([&] { read_all(0x1); });
  EXPECT_EQ(r.out, "0 1 2;0 1010;0 hello;");
  EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n End-of-file:  -1\n" + eof_report_tail +
                       " File:  " + dir + "/n.bin\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

TEST(UnformattedRead, SwappedItems) {
  const std::string dir = temp_dir();
  std::string data;
  for (int i = 1; i <= 32; ++i) data += static_cast<char>(i);
  spit(dir + "/s.bin", marker(32, true) + data + marker(32, true));
  struct item_case {
    i32 (*read)(unf_read_stmt*, void*);
    u32 size, cls;
    const char* want;
  };
  const item_case cases[] = {
      {__f90_sur_1, 1, 0, "01"},
      {__f90_sur_2, 2, 0, "02 01"},
      {__f90_sur_4, 4, UNF_PAIR, "04 03 02 01"},
      {__f90_sur_8, 8, UNF_PAIR, "04 03 02 01 08 07 06 05"},
      {__f90_sur_8, 8, 0, "08 07 06 05 04 03 02 01"},
      {__f90_sur_16, 16, UNF_PAIR, "08 07 06 05 04 03 02 01 10 0f 0e 0d 0c 0b 0a 09"},
      {__f90_sur_16, 16, 0, "10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01"},
      {__f90_sur_32, 32, 0,
       "10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01 20 1f 1e 1d 1c 1b 1a 19 18 17 16 15 14 13 "
       "12 11"},
  };
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/s.bin", sequential | unformatted), 0);
  set_unit(10, true);
  for (const item_case& c : cases) {
    posn_stmt rw = {10, 0x1, nullptr};
    __f90_rewind(&rw);
    unf_read_stmt s = read_stmt(10);
    ASSERT_EQ(__f90_ssur(&s), 0);
    EXPECT_EQ(s.bytes_left, 32);
    u8 got[32];
    s.flags = block_flags(s.flags, c.cls, 0);
    ASSERT_EQ(c.read(&s, got), 0);
    ASSERT_EQ(__f90_esur(&s), 0);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(got), c.size)), c.want) << c.size << c.cls;
  }
  close_unit(10);
}

// Blocks are reversed element by element through a bounded buffer; the
// elements may be longer than 16 bytes.
TEST(UnformattedRead, SwappedBlocks) {
  const std::string dir = temp_dir();
  std::vector<u8> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 13 + i / 256);
  const std::string raw(reinterpret_cast<char*>(data.data()), data.size());
  struct block_case {
    u32 cls, log2;
    u64 n, element;
  };
  const block_case cases[] = {{0, 2, 100000, 4}, {0, 5, 64, 32}, {0, 7, 384, 128},
                              {UNF_CHARACTER, 3, 40, 0}, {0, 0, 40, 0}, {0, 1, 7, 2}};
  __f90_initio_a(nullptr);
  i64 unit = 10;
  for (const block_case& c : cases) {
    const std::string name = dir + "/b" + std::to_string(unit);
    spit(name, marker(static_cast<u32>(c.n), true) + raw.substr(0, c.n) +
                   marker(static_cast<u32>(c.n), true));
    ASSERT_EQ(open_old(unit, name, sequential | unformatted), 0);
    set_unit(unit, true);
    unf_read_stmt s = read_stmt(unit);
    ASSERT_EQ(__f90_ssur(&s), 0);
    std::vector<u8> got(c.n, 0xee);
    s.flags = block_flags(s.flags, c.cls, c.log2);
    ASSERT_EQ(__f90_sur_n(&s, got.data(), c.n), 0);
    ASSERT_EQ(__f90_esur(&s), 0);
    std::vector<u8> want(data.begin(), data.begin() + static_cast<long>(c.n));
    if (c.element)
      for (u64 i = 0; i + c.element <= c.n; i += c.element)
        for (u64 j = 0; j < c.element; ++j) want[i + j] = data[i + c.element - 1 - j];
    EXPECT_TRUE(got == want) << c.n << " " << c.element;
    close_unit(unit++);
  }
}

// A READ that takes less than the record skips the rest; an item longer
// than what is left gets that, and fails; the next READ reads the next
// record.
TEST(UnformattedRead, RecordEnds) {
  const std::string dir = temp_dir();
  spit(dir + "/e.bin", marker(6) + "abcdef" + marker(6) + marker(3) + "xyz" + marker(3) + marker(2) +
                           "pq" + marker(2));
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/e.bin", sequential | unformatted), 0);
  unf_read_stmt s = read_stmt(10);
  char c2[3] = {};
  ASSERT_EQ(__f90_ssur(&s), 0);
  ASSERT_EQ(__f90_sur_2(&s, c2), 0);
  ASSERT_EQ(__f90_esur(&s), 0);
  EXPECT_STREQ(c2, "ab");
  s = read_stmt(10);
  char c4[5] = {};
  ASSERT_EQ(__f90_ssur(&s), 0);
  EXPECT_EQ(__f90_sur_4(&s, c4), 1010);
  EXPECT_STREQ(c4, "xyz");
  s = read_stmt(10);
  ASSERT_EQ(__f90_ssur(&s), 0);
  ASSERT_EQ(__f90_sur_2(&s, c2), 0);
  EXPECT_STREQ(c2, "pq");
  ASSERT_EQ(__f90_esur(&s), 0);
  close_unit(10);
}

// A file that ends inside a record: the item meets the end of the file; a
// FORTRAN 77 compatible READ whose end call meets it gets 1010.
TEST(UnformattedRead, FileEndsInsideRecord) {
  const std::string dir = temp_dir();
  spit(dir + "/t.bin", marker(8) + "abcd");
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/t.bin", sequential | unformatted), 0);
  unf_read_stmt s = read_stmt(10, 0x1 | 0x2);
  i64 v;
  ASSERT_EQ(__f90_ssur(&s), 0);
  EXPECT_EQ(__f90_sur_8(&s, &v), -1);
  posn_stmt rw = {10, 0x1, nullptr};
  ASSERT_EQ(__f90_rewind(&rw), 0);
  s = read_stmt(10, 0x1 | 0x2);
  ASSERT_EQ(__f90_ssur(&s), 0);
  EXPECT_EQ(__f90_esur(&s), -1);
  ASSERT_EQ(__f90_rewind(&rw), 0);
  s = read_stmt(10, 0x1 | 0x2 | SF_F77_READ);
  ASSERT_EQ(__f90_ssur(&s), 0);
  EXPECT_EQ(__f90_esur(&s), 1010);
  close_unit(10);
}

// A record that gfortran split into parts begins with a marker whose sign
// bit is set: it is refused, and the unit stays before it.
TEST(UnformattedRead, RecordInPartsRefused) {
  const std::string dir = temp_dir();
  spit(dir + "/p.bin", marker(1) + "a" + marker(1) + fixture("subrecords.bin"));
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/p.bin", sequential | unformatted), 0);
  unf_read_stmt s = read_stmt(10);
  ASSERT_EQ(__f90_ssur(&s), 0);
  ASSERT_EQ(__f90_esur(&s), 0);
  s = read_stmt(10);
  EXPECT_EQ(__f90_ssur(&s), 1010);
  s = read_stmt(10);
  EXPECT_EQ(__f90_ssur(&s), 1010);
  // A WRITE now replaces the parted record.
  unf_stmt w = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&w), 0);
  __f90_suw_i1(&w, 'b');
  ASSERT_EQ(__f90_esuw(&w), 0);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/p.bin"), marker(1) + "a" + marker(1) + marker(1) + "b" + marker(1));
}

// A leading marker split by the end of the read buffer (twice the file
// system's block) is read whole; after the last record, end of file, and
// again at once.
TEST(UnformattedRead, MarkerAcrossBufferFill) {
  const std::string dir = temp_dir();
  struct stat sb;
  ASSERT_EQ(stat(dir.c_str(), &sb), 0);
  const size_t buffer = 2 * static_cast<size_t>(sb.st_blksize);
  __f90_initio_a(nullptr);
  for (size_t before_end : {1, 2, 3}) {
    std::vector<std::string> recs = {std::string(buffer - before_end - 8, 'a'), "second", ""};
    std::string file;
    for (const std::string& rec : recs)
      file += marker(static_cast<u32>(rec.size())) + rec + marker(static_cast<u32>(rec.size()));
    const std::string name = dir + "/m" + std::to_string(before_end);
    spit(name, file);
    ASSERT_EQ(open_old(10, name, sequential | unformatted), 0);
    for (const std::string& rec : recs) {
      unf_read_stmt s = read_stmt(10);
      ASSERT_EQ(__f90_ssur(&s), 0);
      ASSERT_EQ(s.bytes_left, static_cast<i64>(rec.size()));
      std::string got(rec.size(), '\0');
      ASSERT_EQ(__f90_sur_n(&s, got.data(), got.size()), 0);
      ASSERT_EQ(__f90_esur(&s), 0);
      ASSERT_EQ(got, rec);
    }
    unf_read_stmt s = read_stmt(10, 0x3);
    EXPECT_EQ(__f90_ssur(&s), -1);
    s = read_stmt(10, 0x3);
    EXPECT_EQ(__f90_ssur(&s), -1);
    close_unit(10);
  }
}

TEST(UnformattedRead, LongRecordStraightIntoTheItem) {
  const std::string dir = temp_dir();
  std::string data(3000000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  spit(dir + "/l.bin", marker(3000000) + data + marker(3000000) + marker(1) + "z" + marker(1));
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/l.bin", sequential | unformatted), 0);
  unf_read_stmt s = read_stmt(10);
  std::string got(data.size(), '\0');
  ASSERT_EQ(__f90_ssur(&s), 0);
  ASSERT_EQ(__f90_sur_1(&s, got.data()), 0);
  ASSERT_EQ(__f90_sur_n(&s, got.data() + 1, data.size() - 1), 0);
  ASSERT_EQ(__f90_esur(&s), 0);
  EXPECT_TRUE(got == data);
  s = read_stmt(10);
  char z = 0;
  ASSERT_EQ(__f90_ssur(&s), 0);
  ASSERT_EQ(__f90_sur_1(&s, &z), 0);
  EXPECT_EQ(z, 'z');
  ASSERT_EQ(__f90_esur(&s), 0);
  close_unit(10);
}

TEST(UnformattedRead, StreamPositions) {
  const std::string dir = temp_dir();
  spit(dir + "/st.bin", fixture("stream.bin"));
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/st.bin", stream | unformatted), 0);
  unf_read_stmt s = read_stmt(10);
  u8 b = 0;
  ASSERT_EQ(__f90_ssur_pos(&s, 2), 0);
  ASSERT_EQ(__f90_sur_1(&s, &b), 0);
  EXPECT_EQ(b, 0xff);
  char text[6] = {};
  ASSERT_EQ(__f90_esur(&s), 0);
  s = read_stmt(10);
  ASSERT_EQ(__f90_ssur_pos(&s, 5), 0);
  ASSERT_EQ(__f90_sur_n(&s, text, 5), 0);
  EXPECT_STREQ(text, "hello");
  ASSERT_EQ(__f90_esur(&s), 0);
  // One past the end is a position; the first item meets the end.
  s = read_stmt(10, 0x3);
  ASSERT_EQ(__f90_ssur_pos(&s, 10), 0);
  EXPECT_EQ(__f90_sur_1(&s, &b), -1);
  s = read_stmt(10);
  EXPECT_EQ(__f90_ssur_pos(&s, 11), 1171);
  s = read_stmt(10);
  EXPECT_EQ(__f90_ssur_pos(&s, 0), 1171);
  s = read_stmt(-1, 0x1 | 0x8);
  EXPECT_EQ(__f90_ssur_pos(&s, 1), 1153);
  // The default input unit is formatted.
  s = read_stmt(-1, 0x1 | 0x8);
  EXPECT_EQ(__f90_ssur(&s), 1003);
  close_unit(10);
}

// With the unit's retry flag a read that a signal interrupts is made
// again; without it the READ fails with EINTR.
TEST(UnformattedRead, InterruptedRead) {
  for (bool retry : {true, false}) {
    const std::string dir = temp_dir();
    const std::string fifo = dir + "/p";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto r = testsupport::run_in_child([&] {
      struct sigaction sa = {};
      sa.sa_handler = [](int) {};
      sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART
      pid_t writer = fork();
      if (writer == 0) {
        int w = open(fifo.c_str(), O_WRONLY);
        usleep(400000);
        std::string rec = marker(2) + "ok" + marker(2);
        (void)!write(w, rec.data(), rec.size());
        _exit(0);
      }
      __f90_initio_a(nullptr);
      if (open_old(10, fifo, sequential | unformatted)) _exit(3);
      if (retry) {
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 10, nullptr);
        u->unit_flags |= UF_RETRY_EINTR;
        __f90_release_unit(u);
      }
      ualarm(100000, 0);
      unf_read_stmt s = read_stmt(10);
      char ok[3] = {};
      int rc = __f90_ssur(&s);
      if (rc == 0) rc = __f90_sur_2(&s, ok);
      printf("%d %s", rc, ok);
    });
    EXPECT_EQ(r.out, retry ? "0 ok" : "4 ") << r.err;
  }
}

}  // namespace

namespace {
// UNIT=* once the default input unit is closed: the report names no unit.
TEST(UnformattedRead, DefaultInputClosed) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    unit_block* u = __f90_get_default_input_unit();
    u->unit_flags &= ~UF_CONNECTED;
    __f90_release_unit(u);
    unf_read_stmt s = unf_files::read_stmt(-1, 0x1 | 0x8);
    printf("%d", __f90_ssur(&s));
    fflush(stdout);
    s = unf_files::read_stmt(-1, 0x8);
    __f90_ssur(&s);
  });
  EXPECT_EQ(r.out, "1051");
  EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 1051:  default input unit "
                   "closed\n Location:  the READ statement at line 3 of \"u.f90\"\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}
}  // namespace

#include "interrupted_fifo.h"
#include "refuse_syscall.h"

namespace {
using namespace unf_files;

// READ (20, IOSTAT=...) c, with c of c.size() bytes: its result.
i32 read_text(std::string* c) {
  unf_read_stmt s = read_stmt(20, 0x1 | 0x2);
  i32 rc = __f90_ssur(&s);
  s.flags = block_flags(s.flags, 5, 0);
  if (rc == 0) rc = __f90_sur_n(&s, c->data(), c->size());
  if (rc == 0) rc = __f90_esur(&s);
  return rc;
}

// The READ tried again while it fails with EINTR: the text, or the result.
std::string text_retried(size_t n, long* interrupted) {
  std::string c(n, '\0');
  const i32 rc = interrupted_fifo::retried([&] { return read_text(&c); }, interrupted);
  return rc ? "rc=" + std::to_string(rc) : c;
}

std::string framed(const std::string& data) {
  return marker(static_cast<u32>(data.size())) + data + marker(static_cast<u32>(data.size()));
}

// Two READs of a CHARACTER(12) from a FIFO whose writer stops for 0.3 s
// after `split` bytes, under a signal every 20 ms: the READ that fails with
// EINTR leaves what it had of its record unread, so that the READ tried
// again gets the record whole, and the next READ the record after it.
// With UF_RETRY_EINTR the read itself goes on and no READ fails.
TEST(UnformattedRead, ReadTriedAgainAfterAnInterruption) {
  const std::string one = "first record", two = "second recrd";
  const std::string records = framed(one) + framed(two);
  const struct {
    const char* where;
    u32 connection, unit_flags;
    size_t split;
    bool interrupted;
  } cases[] = {
      {"inside the data", UF_SEQUENTIAL, 0, 4 + 6, true},
      {"inside the leading marker", UF_SEQUENTIAL, 0, 2, true},
      {"inside the trailing marker", UF_SEQUENTIAL, 0, 4 + 12 + 2, true},
      {"between the records", UF_SEQUENTIAL, 0, 20, true},
      {"inside the data, reads retried", UF_SEQUENTIAL, UF_RETRY_EINTR, 4 + 6, false},
      {"stream access", UF_STREAM, 0, 6, true},
  };
  for (const auto& c : cases) {
    const std::string input = c.connection == UF_STREAM ? one + two : records;
    auto r = interrupted_fifo::run_fed(
        {.unit_flags = c.unit_flags, .connection = c.connection},
        [&](int fd) {
          if (write(fd, input.data(), c.split) != static_cast<ssize_t>(c.split)) _exit(1);
          usleep(300000);
          const size_t rest = input.size() - c.split;
          if (write(fd, input.data() + c.split, rest) != static_cast<ssize_t>(rest)) _exit(1);
        },
        [&] {
          long interrupted = 0;
          const std::string first = text_retried(12, &interrupted);
          const std::string second = text_retried(12, &interrupted);
          printf("%s|%s|%s", first.c_str(), second.c_str(),
                 interrupted ? "interrupted" : "not interrupted");
        });
    EXPECT_EQ(r.out, one + "|" + two + "|" + (c.interrupted ? "interrupted" : "not interrupted"))
        << c.where << "\n" << r.err;
  }
}

// Record i of the storm: 1 to 200 bytes, every 25th one of 4,000 to
// 70,000, longer than the read buffer; its bytes tell its number and place.
std::string storm_record(int i) {
  unsigned seed = 2654435761u * static_cast<unsigned>(i + 1);
  const size_t n = i % 25 == 7 ? 4000 + seed % 66001 : 1 + seed % 200;
  std::string r(n, '\0');
  for (size_t k = 0; k < n; ++k) r[k] = static_cast<char>((i * 31 + k * 7) % 253);
  return r;
}

// Under a signal every 50 microseconds, the records arriving in pieces of
// up to 600 bytes, the READs tried again after IOSTAT=4 get every record
// once, whole and in order: records of a sequential file with unit block
// sizes as BUFFER= gives them (the buffer that grew for a long record is
// cut back after it), and the same bytes read by statements of stream
// access.
TEST(UnformattedRead, EveryRecordWholeUnderASignalStorm) {
  constexpr int records = 150;
  std::string sequential, stream;
  for (int i = 0; i < records; ++i) {
    sequential += framed(storm_record(i));
    stream += storm_record(i);
  }
  const struct {
    u32 connection;
    u64 block_size;
  } cases[] = {{UF_SEQUENTIAL, 0},    {UF_SEQUENTIAL, 64}, {UF_SEQUENTIAL, 1000},
               {UF_SEQUENTIAL, 8192}, {UF_STREAM, 1000}};
  for (const auto& c : cases) {
    auto r = interrupted_fifo::storm(
        {.connection = c.connection, .block_size = c.block_size},
        c.connection == UF_STREAM ? stream : sequential,
        [&] {
          long interrupted = 0;
          int i = 0;
          for (; i < records; ++i) {
            const std::string want = storm_record(i);
            if (text_retried(want.size(), &interrupted) != want) {
              printf("record %d wrong", i);
              break;
            }
          }
          std::string after(1, '\0');
          if (i == records)
            printf("all %d, then %d", records,
                   interrupted_fifo::retried([&] { return read_text(&after); }, &interrupted));
          fprintf(stderr, "%ld READs interrupted\n", interrupted);
        },
        600);
    EXPECT_EQ(r.out, "all 150, then -1")
        << "access " << c.connection << " block " << c.block_size << "\n" << r.err;
  }
}

// A read of a regular file that fails (as on a file system whose reads a
// signal interrupts) leaves the part of the record it had unread. Read on
// through another descriptor at the same offset, the READ tried again gets
// the record whole and the others follow it; the same for the statements
// of stream access.
TEST(UnformattedRead, FailedReadOfAFileKeepsThePartOfTheRecord) {
  constexpr int records = 600;
  auto record = [](int i) {
    std::string r(10 + static_cast<size_t>(i * 37 % 51), '\0');
    for (size_t k = 0; k < r.size(); ++k) r[k] = static_cast<char>(i + k * 3);
    return r;
  };
  for (const u32 access : {sequential, stream}) {
    const std::string dir = temp_dir();
    std::string file;
    for (int i = 0; i < records; ++i) file += access == stream ? record(i) : framed(record(i));
    spit(dir + "/f.bin", file);
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      if (open_old(20, dir + "/f.bin", access | unformatted)) _exit(3);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 20, nullptr);
      const int fd = u->fd;
      __f90_release_unit(u);
      std::string t = record(0);
      if (read_text(&t) != 0 || t != record(0)) _exit(4);
      testsupport::refuse_syscall_on(__NR_read, fd, EINTR);
      int failed = 1;
      i32 rc = 0;
      for (; failed < records; ++failed) {
        t = record(failed);
        if ((rc = read_text(&t)) != 0) break;
        if (t != record(failed)) _exit(5);
      }
      __f90_get_numbered_unit_a(&u, 20, nullptr);
      u->fd = dup(fd);
      __f90_release_unit(u);
      int i = failed;
      for (; i < records; ++i) {
        t = record(i);
        if (read_text(&t) != 0 || t != record(i)) break;
      }
      printf("%d %s %d", rc, i == records ? "every record" : "lost", read_text(&t));
    });
    EXPECT_EQ(r.out, std::to_string(EINTR) + " every record -1") << "access " << access << "\n"
                                                                  << r.err;
  }
}

}  // namespace
