// The records of formatted input: what a line of the file becomes, the
// unit's buffer as it grows for long records and shrinks after them,
// interrupted reads, and the files that end without a newline.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "formatted_read.h"
#include "input_records.h"
#include "interrupted_fifo.h"
#include "refuse_syscall.h"

namespace {

using freading::read_statement;
using freading::run_with_files;
using freading::statement_options;

constexpr statement_options until_end{.flags = SF_ERR_RETURN | FR_END_RETURN};

// Every record read with Q, which counts its characters, until the end of
// the file.
std::string record_lengths(i64 unit) {
  std::string out;
  for (int i = 0; i < 10; ++i) {
    const std::string t = read_statement(unit, "(Q)", 1, until_end);
    out += (out.empty() ? "" : " ") + t;
    if (t == "rc=-1") break;
  }
  return out;
}

TEST(InputRecords, LinesOfAFile) {
  struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"", "rc=-1"},
      {"abc", "3 rc=-1"},
      {"\n", "0 rc=-1"},
      {"\n\n", "0 0 rc=-1"},
      {"ab\r\n", "3 rc=-1"},  // the carriage return is part of the record
      {"12\n345\n6789", "2 3 4 rc=-1"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"fort.12", c.file}}, [] { printf("%s", record_lengths(12).c_str()); });
    EXPECT_EQ(r.out, c.expected) << c.file;
  }
  auto r = run_with_files({{"fort.12", std::string("a\0b\n", 4)}},
                          [] { printf("%s", record_lengths(12).c_str()); });
  EXPECT_EQ(r.out, "3 rc=-1");
}

// Records cut by the buffer's end come back whole, whatever the buffer's
// size, and the buffer grows only for a record longer than itself.
TEST(InputRecords, RecordsAcrossTheBuffer) {
  std::string text, expected;
  for (int i = 0; i < 200; ++i) {
    const std::string v = std::to_string(i * 7919 % 100003);
    text += std::string(static_cast<size_t>(i % 17), ' ') + v + "\n";
    expected += (expected.empty() ? "" : " ") + v;
  }
  for (u64 block : {u64{1}, u64{7}, u64{64}, u64{4096}}) {
    auto r = run_with_files({{"in", text}}, [block] {
      unit_block* u = freading::connect(20, "in", 0, block);
      std::string out;
      for (int i = 0; i < 200; ++i) out.append(i ? " " : "").append(read_statement(20, "(I40)", 1));
      printf("%s|%s|%d", out.c_str(), read_statement(20, "(I1)", 1, until_end).c_str(),
             !!(u->unit_flags & UF_BUFFER_GROWN));
    });
    EXPECT_EQ(r.out, expected + "|rc=-1|0") << block;
  }
}

// A record of 20000 characters grows a buffer of 1024 bytes to 8192, 16384
// and 24576 bytes; the end of the READ gives back what is not needed for
// the data that follows the record.
TEST(InputRecords, LongRecordGrowsAndShrinksTheBuffer) {
  const std::string line = std::string(19999, ' ') + "7\n";
  struct {
    size_t tail;
    const char* expected;  // buffer size while the record is read, then after the READ
  } cases[] = {
      {0, "24576 grown | 0 none"},
      {500, "24576 grown | 1024 normal"},
      {3000, "24576 grown | 3000 grown"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", line + std::string(c.tail, 'x')}}, [] {
      unit_block* u = freading::connect(20, "in", 0, 1024);
      auto state = [u] {
        return std::to_string(u->buffer_end - u->buffer_base) +
               (u->unit_flags & UF_BUFFER_GROWN ? " grown" : u->buffer_base ? " normal" : " none");
      };
      fmt_read_stmt s;
      read_statement(20, "(I20000)", 1, {.advance = "NO", .out = &s});
      const std::string during = state();
      // Ended advancing, the statement leaves the record and the buffer.
      read_statement(20, "(I1)", 1);
      printf("%s | %s", during.c_str(), state().c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.tail;
  }
}

// A grown buffer that the end kept (the data after the record filled half
// of it) is looked at again by the next start; a WRITE after the READ
// frees it.
TEST(InputRecords, GrownBufferFoundLater) {
  std::string file = std::string(4999, ' ') + "7\n";
  for (int i = 0; i < 3000; ++i) file += "8\n";
  auto r = run_with_files({{"in", file}}, [] {
    unit_block* u = freading::connect(20, "in", 0, 1024);
    auto size = [u] { return " " + std::to_string(u->buffer_end - u->buffer_base); };
    std::string out = read_statement(20, "(I5000)", 1);
    out += size();
    out += " " + read_statement(20, "(I1)", 1);
    out += size();
    read_statement(20, "(I1)", 1, {.advance = "NO"});
    list_write_stmt w = {SF_ERR_RETURN, &freading::read_at, 20, nullptr};
    if (__f90_sslw(&w) || __f90_eslw(&w)) _exit(3);
    out += size() + ((u->unit_flags & UF_BUFFER_GROWN) ? " grown" : " normal");
    printf("%s", out.c_str());
  });
  // 8192 bytes read, 3191 after the first record; the list-directed start
  // gives a regular file two blocks.
  EXPECT_EQ(r.out, "7 3191 8 3191 2048 normal");
}

// The record reader of the other statements marks the buffers it grows.
TEST(InputRecords, RecordReaderMarksGrownBuffers) {
  auto r = run_with_files({{"in", std::string(3000, 'x') + "\n"}}, [] {
    unit_block* u = freading::connect(20, "in", 0, 1024);
    unit_block* held;
    __f90_get_numbered_unit_a(&held, 20, nullptr);
    const i32 rc = __f90_read_sf_record(u, SF_ERR_RETURN | FR_END_RETURN, 20, nullptr);
    printf("%d %d", rc, !!(u->unit_flags & UF_BUFFER_GROWN));
  });
  EXPECT_EQ(r.out, "0 1");
}

// A FIFO fed in two parts with a pause between them, while a timer
// interrupts the READ: with UF_RETRY_EINTR the read goes on and keeps what
// it had; without it the statement fails with EINTR and keeps the part of
// the record it had, so the next READ gets the record whole.
TEST(InputRecords, InterruptedRead) {
  for (bool retry : {true, false}) {
    freading::directory d({});
    const std::string fifo = d.path + "/fort.12";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::ChildOptions opt;
    opt.cwd = d.path;
    auto child = testsupport::Child::start(
        [retry] {
          __f90_initio_a(nullptr);
          struct sigaction sa = {};
          sa.sa_handler = [](int) {};
          sigaction(SIGALRM, &sa, nullptr);  // without SA_RESTART
          unit_block* u = freading::connect(12, "fort.12", retry ? u32{UF_RETRY_EINTR} : 0u);
          u->unit_flags &= ~UF_REGULAR;
          printf("open\n");
          fflush(stdout);
          // The first part is there before the READ begins.
          pollfd p = {u->fd, POLLIN, 0};
          poll(&p, 1, 10000);
          itimerval t = {{0, 20000}, {0, 20000}};
          setitimer(ITIMER_REAL, &t, nullptr);
          std::string out = read_statement(12, "(I5)", 1);
          out += " " + std::to_string(u->buffer_base == nullptr);
          t = {};
          setitimer(ITIMER_REAL, &t, nullptr);
          if (!retry) out += " " + read_statement(12, "(I5)", 1);
          printf("%s\n", out.c_str());
        },
        opt);
    ASSERT_TRUE(child.wait_for_out("open\n"));
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12", 2), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(write(fd, "345\n", 4), 4);
    auto r = child.finish();
    close(fd);
    EXPECT_EQ(r.out, retry ? "open\n12345 0\n" : "open\nrc=4 0 12345\n") << r.err;
  }
}

// ---- a READ tried again after a read that failed ----

// Record n of the files and FIFOs below.
std::string numbered(int n) {
  char t[16];
  snprintf(t, sizeof t, "record %06d\n", n);
  return t;
}

// What READ (u, '(Q,A7,I6)') shows of record n: its length, its text and
// its number.
std::string seen(int n) { return "13:record :" + std::to_string(n); }

// One READ (u, '(Q,A7,I6)') q, text, number: 0 with what it read in *seen,
// else the status of the call that ended the statement.
i32 read_numbered(i64 unit, std::string* seen) {
  static const freading::parsed p = freading::parse("(Q,A7,I6)");
  fmt_read_stmt s = freading::block(unit, p, SF_ERR_RETURN);
  i32 q = -1, v = -1;
  char text[7];
  memset(text, '-', sizeof text);
  i32 rc = __f90_ssfr(&s);
  if (rc == 0) rc = __f90_sfr_i4(&s, &q);
  if (rc == 0) rc = __f90_sfr_ch(&s, text, 7);
  if (rc == 0) rc = __f90_sfr_i4(&s, &v);
  if (rc == 0) rc = __f90_esfr(&s);
  *seen = std::to_string(q) + ":" + std::string(text, 7) + ":" + std::to_string(v);
  return rc;
}

// The READ tried again while it fails with EINTR.
std::string read_retried(i64 unit, long* interrupted) {
  std::string t;
  const i32 rc = interrupted_fifo::retried([&] { return read_numbered(unit, &t); }, interrupted);
  return rc ? "rc=" + std::to_string(rc) : t;
}

// The record a signal interrupts halfway stays in the buffer: the READ
// tried again after IOSTAT=4 gets it whole, and the next one the record
// after it, on a descriptor and on the stdio stream of standard input.
// With UF_RETRY_EINTR the read itself goes on and no READ fails.
TEST(InputRecords, ReadTriedAgainAfterAnInterruption) {
  const struct {
    interrupted_fifo::reader how;
    const char* interrupted;
  } cases[] = {
      {{}, "interrupted"},
      {{.on_stdin = true}, "interrupted"},
      {{.unit_flags = UF_RETRY_EINTR}, "not interrupted"},
  };
  for (const auto& c : cases) {
    auto r = interrupted_fifo::run_fed(
        c.how,
        [](int fd) {
          if (write(fd, "record 0000", 11) != 11) _exit(1);
          usleep(300000);
          const std::string rest = "13\n" + numbered(14);
          if (write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) _exit(1);
        },
        [&] {
          const i64 unit = c.how.on_stdin ? 5 : 20;
          long interrupted = 0;
          const std::string first = read_retried(unit, &interrupted);
          const std::string second = read_retried(unit, &interrupted);
          printf("%s %s %s", first.c_str(), second.c_str(),
                 interrupted ? "interrupted" : "not interrupted");
        });
    EXPECT_EQ(r.out, seen(13) + " " + seen(14) + " " + c.interrupted)
        << "stdin " << c.how.on_stdin << "\n" << r.err;
  }
}

// A terminal: a line typed in part (ended by the end-of-file character,
// which hands the part over) and finished later.
TEST(InputRecords, TerminalLineTriedAgain) {
  testsupport::ChildOptions opt;
  opt.stdin_pty = true;
  auto child = testsupport::Child::start(
      [] {
        __f90_initio_a(nullptr);
        struct sigaction sa = {};
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, nullptr);  // without SA_RESTART
        printf("ready\n");
        fflush(stdout);
        itimerval t = {{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &t, nullptr);
        long interrupted = 0;
        const std::string first = read_retried(5, &interrupted);
        const std::string second = read_retried(5, &interrupted);
        t = {};
        setitimer(ITIMER_REAL, &t, nullptr);
        printf("%s %s %d\n", first.c_str(), second.c_str(), interrupted > 0);
      },
      opt);
  ASSERT_TRUE(child.wait_for_out("ready\n"));
  child.write_stdin("record 0000\x04");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.write_stdin("13\n" + numbered(14));
  auto r = child.finish();
  EXPECT_EQ(r.out, "ready\n" + seen(13) + " " + seen(14) + " 1\n") << r.err;
}

// Under a signal every 50 microseconds, with the records arriving in
// pieces: every READ that returns 0 has its record whole, and the READs
// tried again after IOSTAT=4 get every record, in order.
TEST(InputRecords, EveryRecordWholeUnderASignalStorm) {
  constexpr int records = 3000;
  std::string input;
  for (int i = 0; i < records; ++i) input += numbered(i);
  for (const bool on_stdin : {false, true}) {
    auto r = interrupted_fifo::storm({.on_stdin = on_stdin}, input, [&] {
      long interrupted = 0;
      int i = 0;
      for (; i < records; ++i) {
        const std::string t = read_retried(on_stdin ? 5 : 20, &interrupted);
        if (t != seen(i)) {
          printf("record %d: %s", i, t.c_str());
          break;
        }
      }
      if (i == records) printf("all %d", records);
      fprintf(stderr, "%ld READs interrupted\n", interrupted);
    });
    EXPECT_EQ(r.out, "all 3000") << "stdin " << on_stdin << "\n" << r.err;
  }
}

// A read of a regular file that fails (as on a file system whose reads a
// signal interrupts) keeps the part of the record it brought; the file is
// then read through another descriptor at the same offset. The READ tried
// again gets the record whole, and the unit stands before it: BACKSPACE
// goes back to the record before, REWIND to the first, CLOSE closes.
TEST(InputRecords, FailedReadOfAFileKeepsThePartOfTheRecord) {
  constexpr int records = 400;
  std::string file;
  for (int i = 0; i < records; ++i) file += numbered(i);
  const posn_stmt position = {20, SF_ERR_RETURN, &freading::read_at};
  const struct {
    const char* then;
    std::function<std::string(int failed)> run;
  } cases[] = {
      {"again",
       [](int failed) {
         long interrupted = 0;
         for (int i = failed; i < records; ++i)
           if (read_retried(20, &interrupted) != seen(i)) return "record " + std::to_string(i);
         return std::string("every record");
       }},
      {"backspace",
       [&](int failed) {
         std::string t;
         const i32 rc = __f90_backspace(&position);
         read_numbered(20, &t);
         return std::to_string(rc) + " " + (t == seen(failed - 1) ? "the one before" : t);
       }},
      {"rewind",
       [&](int) {
         std::string t;
         const i32 rc = __f90_rewind(&position);
         read_numbered(20, &t);
         return std::to_string(rc) + " " + t;
       }},
      {"close", [](int) { return std::to_string(__f90_close(SF_ERR_RETURN, 20, nullptr)); }},
  };
  const std::map<std::string, std::string> expected = {
      {"again", "every record"},
      {"backspace", "0 the one before"},
      {"rewind", "0 " + seen(0)},
      {"close", "0"},
  };
  for (const bool stream : {false, true})
    for (const auto& c : cases) {
      auto r = run_with_files({{"in", file}}, [&] {
        unit_block* u = freading::connect(20, "in", 0, 1024);
        if (stream) u->stream = fdopen(u->fd, "r");
        std::string t;
        if (read_numbered(20, &t) != 0 || t != seen(0)) _exit(3);
        testsupport::refuse_syscall_on(__NR_read, u->fd, EINTR);
        int failed = 1;
        i32 rc = 0;
        for (; failed < records; ++failed) {
          if ((rc = read_numbered(20, &t)) != 0) break;
          if (t != seen(failed)) _exit(4);
        }
        const int fd = dup(u->fd);
        u->fd = fd;
        if (stream) u->stream = fdopen(fd, "r");
        printf("%d %s", rc, c.run(failed).c_str());
      });
      EXPECT_EQ(r.out, std::to_string(EINTR) + " " + expected.at(c.then))
          << c.then << " stream " << stream << "\n" << r.err;
    }
}

}  // namespace
