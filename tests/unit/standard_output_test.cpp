// Standard output and standard error, the preconnected units 6 and 0, write
// through their stdio streams. On a pipe whose reader is slow, a signal
// (SIGALRM, installed without SA_RESTART) that cuts a write-out short fails
// the statement that waits with EINTR, as on a unit with a descriptor of its
// own, and no byte of a statement that returned 0 is lost, also when the
// signal interrupts CLOSE, STOP or the end of the program. What a C program
// writes through stdio keeps its place among the records, and stdio's idea
// of the file offset stays true.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "child.h"
#include "formatted_files.h"
#include "hand_unit.h"
#include "io.h"
#include "slow_fifo.h"
#include "statements.h"

namespace {

const source_location at = {25, 4, "w.f90"};
constexpr int statements = 2000;

std::string head(int k) {
  char h[16];
  snprintf(h, sizeof h, "S%05d ", k);
  return h;
}
// 100 characters, different in every statement.
std::string line(int k) { return head(k).append(93, static_cast<char>('a' + k % 26)); }
// Of varying length, within the 80 characters of a list-directed line.
std::string short_line(int k) {
  return head(k).append(static_cast<size_t>(24 + k % 17), static_cast<char>('a' + k % 26));
}

// WRITE (unit, '(A)', IOSTAT=) text
i32 write_a(i64 unit, const std::string& text) {
  fmt_stmt s = formatted_files::statement(unit, "(A)");
  if (i32 rc = __f90_ssfw(&s)) return rc;
  if (i32 rc = __f90_sfw_ch(&s, text.data(), static_cast<i64>(text.size()))) return rc;
  return __f90_esfw(&s);
}

// PRINT *, text (with IOSTAT=)
i32 print_list(const std::string& text) {
  list_write_stmt s = {SF_ERR_RETURN | SF_UNIT_STAR, &at, 6, nullptr};
  if (i32 rc = __f90_sslw(&s)) return rc;
  if (i32 rc = __f90_slw_ch(&s, text.data(), static_cast<i64>(text.size()))) return rc;
  return __f90_eslw(&s);
}

i32 position(i32 (*statement)(const posn_stmt*), i64 unit) {
  const posn_stmt s = {unit, SF_ERR_RETURN, &at};
  return statement(&s);
}

using slow_fifo::run_result;

// Ends the program by exit as a Fortran program does, without C++ streams:
// the test binary's would flush standard output through stdio at exit,
// before the library's clean-up, and lose what a signal cut short there.
[[noreturn]] void exit_as_program(int status) {
  std::cout.rdbuf(nullptr);
  std::wcout.rdbuf(nullptr);
  exit(status);
}

void put(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
}

// How often the signal comes: every 50 microseconds until a statement has
// failed with EINTR, so that one write-out is cut short (while the reader is
// held, the pipe full); or every 50 microseconds throughout.
enum class signals { once, storm };

// What the program does once its statements have run.
enum class ending {
  // Nothing: it ends by exit, under the signal.
  exit,
  // CLOSE of the unit under the signal; the tail has its result.
  close,
  // STOP under the signal.
  stop,
  // FLUSH, tried again under the signal until it succeeds; then the timer
  // stops, and FLUSH and CLOSE follow. The tail has the three results.
  flush_then_close,
};

// The statements of a run on standard output or standard error, and the
// text that each one writes.
struct statement_kind {
  const char* name;
  int fd;  // 1 or 2, the descriptor of the unit's stream
  i64 unit;
  std::function<i32(int)> statement;
  std::function<std::string(int)> text;
  bool by_lines = false;  // the program has its stream flush at each newline
};

// In a child: standard output (fd 1) or standard error (fd 2) is the FIFO
// when the library starts, the reader, held until a statement has failed
// with EINTR, drains it slowly, and the program, a process of its own, runs
// the statements under the signal and ends as `end` says. Its results go to
// the child's own standard output, kept aside before.
run_result run_on_fifo(const statement_kind& kind, signals sig, ending end) {
  const slow_fifo::files files("varn-stdfifo");
  const run_result out = slow_fifo::run_with_slow_reader(files, [&](slow_fifo::hold& reader) {
    const int results = dup(1);
    const int w = open(files.fifo.c_str(), O_WRONLY);
    if (w < 0 || dup2(w, kind.fd) < 0) _exit(4);
    close(w);
    if (kind.by_lines) setvbuf(kind.fd == 1 ? stdout : stderr, nullptr, _IOLBF, 0);
    __f90_initio_a(nullptr);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = [](int) {};
    sigaction(SIGALRM, &sa, &old);
    const struct itimerval every = {{0, 50}, {0, 50}}, off = {};
    setitimer(ITIMER_REAL, &every, nullptr);
    const auto statement = [&](int k) {
      const i32 rc = kind.statement(k);
      if (rc == EINTR && sig == signals::once) setitimer(ITIMER_REAL, &off, nullptr);
      return rc;
    };
    put(results, slow_fifo::run_statements(statements, statement, reader) + "\n");
    char tail[64] = "";
    switch (end) {
      case ending::exit:
        exit_as_program(0);
      case ending::stop:
        __f90_stop();
      case ending::close:
        snprintf(tail, sizeof tail, "%d ", __f90_close(SF_ERR_RETURN, kind.unit, &at));
        break;
      case ending::flush_then_close: {
        const i32 rc =
            slow_fifo::retry_interrupted([&] { return position(__f2003_flush, kind.unit); });
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old, nullptr);
        const i32 again = position(__f2003_flush, kind.unit);
        snprintf(tail, sizeof tail, "%d %d %d ", rc, again,
                 __f90_close(SF_ERR_RETURN, kind.unit, &at));
        break;
      }
    }
    put(results, tail);
    _exit(0);
  });
  EXPECT_EQ(out.err, "");
  return out;
}

void expect_whole_records(const run_result& r, const std::function<std::string(int)>& text,
                          const std::string& tail) {
  slow_fifo::expect_whole_records(r, statements, text, tail);
}

const statement_kind write6 = {"WRITE (6, '(A)')", 1, 6, [](int k) { return write_a(6, line(k)); },
                               [](int k) { return line(k) + "\n"; }};
const statement_kind print = {
    "PRINT *", 1, 6, [](int k) { return print_list(short_line(k)); },
    [](int k) { return std::string(" ").append(short_line(k)).append("\n"); }};
// Every 50th record is longer than stdio's buffer.
std::string now_and_then_long(int k) {
  return k % 50 == 49 ? head(k).append(5993, static_cast<char>('a' + k % 26)) : line(k);
}
const statement_kind write6_long = {
    "WRITE (6, '(A)'), some records longer than the buffer", 1, 6,
    [](int k) { return write_a(6, now_and_then_long(k)); },
    [](int k) { return now_and_then_long(k) + "\n"; }};
const statement_kind write6_by_lines = {
    "WRITE (6, '(A)') on a stream that flushes at each newline", 1, 6,
    [](int k) { return write_a(6, line(k)); }, [](int k) { return line(k) + "\n"; }, true};
const statement_kind write0 = {"WRITE (0, '(A)')", 2, 0, [](int k) { return write_a(0, line(k)); },
                               [](int k) { return line(k) + "\n"; }};

// One write-out of the stream's buffer of records cut short while it waits
// for the pipe: that statement fails, no signal follows, and the records
// that stdio had taken still arrive.
TEST(StandardOutputInterrupted, OneSignalLosesNoRecord) {
  for (const statement_kind* k : {&write6, &print}) {
    SCOPED_TRACE(k->name);
    expect_whole_records(run_on_fifo(*k, signals::once, ending::exit), k->text, "0 0");
  }
}

TEST(StandardOutputInterrupted, StormLosesNoRecordAtAnyEnding) {
  const struct {
    const statement_kind& kind;
    ending end;
    const char* name;
    const char* tail;
  } cases[] = {
      {write6, ending::exit, "exit", "0 0"},
      {write6, ending::close, "CLOSE", "0 0 0"},
      {write6, ending::stop, "STOP", "0 0"},
      {write6, ending::flush_then_close, "FLUSH until it succeeds, then CLOSE", "0 0 0 0 0"},
      {write6_long, ending::exit, "exit", "0 0"},
      {write6_long, ending::close, "CLOSE", "0 0 0"},
      {write6_by_lines, ending::exit, "exit", "0 0"},
      {print, ending::exit, "exit", "0 0"},
      {print, ending::close, "CLOSE", "0 0 0"},
      {write0, ending::exit, "exit", "0 0"},
      {write0, ending::close, "CLOSE", "0 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind.name) + ", " + c.name);
    expect_whole_records(run_on_fifo(c.kind, signals::storm, c.end), c.kind.text, c.tail);
  }
}

// Where standard output goes for a test of its bytes: the child's own pipe,
// or a regular file.
enum class output { pipe, file };

struct output_result {
  std::string bytes;  // what reached standard output
  std::string err;
};

// In a child whose standard output is `to` when the library starts: the
// program, which ends by exit.
output_result run_on(output to, const std::function<void()>& program,
                     const std::string& prefill = "", int open_flags = O_TRUNC) {
  formatted_files::scratch d;
  const std::string file = d.dir + "/out";
  if (to == output::file) d.put("out", prefill);
  const testsupport::ChildResult r = testsupport::run_in_child([&] {
    if (to == output::file) {
      const int fd = open(file.c_str(), O_WRONLY | open_flags);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(5);
      close(fd);
    }
    __f90_initio_a(nullptr);
    program();
    exit_as_program(0);
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  return {to == output::file ? hand_unit::slurp(file) : r.out, r.err};
}

// Text that C's stdio writes between the records comes out between them:
// on lines of their own and within lines, over several buffers of stdio,
// and around a record longer than its buffer.
TEST(StandardOutput, CTextKeepsItsPlaceAmongRecords) {
  std::string expected = "c1\n p1\nc2 w1\n";
  for (int k = 0; k < 150; ++k)
    expected.append("c").append(std::to_string(k)).append(" ").append(short_line(k)).append("\n");
  const std::string longer(10000, 'x');
  expected.append("before ").append(longer).append("\nafter\n ");
  expected.append(short_line(0)).append("\nlast");
  for (output to : {output::pipe, output::file}) {
    SCOPED_TRACE(to == output::pipe ? "pipe" : "file");
    const output_result r = run_on(to, [&] {
      printf("c1\n");
      if (print_list("p1")) _exit(10);
      printf("c2 ");
      if (write_a(6, "w1")) _exit(11);
      for (int k = 0; k < 150; ++k) {
        printf("c%d ", k);
        if (write_a(6, short_line(k))) _exit(12);
      }
      printf("before ");
      if (write_a(6, longer)) _exit(13);
      printf("after\n");
      if (print_list(short_line(0))) _exit(14);
      printf("last");
    });
    EXPECT_EQ(r.bytes, expected);
    EXPECT_EQ(r.err, "");
  }
}

// stdio keeps the file offset of a regular file once it has been positioned
// (REWIND, or the end of a file open for appending): ENDFILE cuts the file
// at the offset stdio gives, and ftello there is its size, after records
// that filled stdio's buffer many times and one longer than the buffer.
TEST(StandardOutput, RegularFileKeepsTheOffsetOfStdio) {
  std::string records;
  for (int k = 0; k < 150; ++k) records += line(k) + "\n";
  const std::string longer(10000, 'y');
  records += longer + "\n";
  const struct {
    const char* name;
    int open_flags;
    bool rewind;
    std::string prefill;
    std::string expected;
  } cases[] = {
      {"appended to", O_APPEND, false, "before\n", "before\n" + records + "after\n"},
      {"rewound", O_TRUNC, true, "", records + "after\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefill = c.rewind ? std::string(30000, 'z') : c.prefill;
    const output_result r = run_on(
        output::file,
        [&] {
          if (c.rewind && position(__f90_rewind, 6)) _exit(20);
          for (int k = 0; k < 150; ++k)
            if (write_a(6, line(k))) _exit(21);
          if (write_a(6, longer)) _exit(22);
          if (position(__f90_endfile, 6)) _exit(23);
          fprintf(stderr, "%lld", static_cast<long long>(ftello(stdout)));
          printf("after\n");
        },
        prefill, c.rewind ? 0 : c.open_flags);
    EXPECT_EQ(r.bytes, c.expected);
    EXPECT_EQ(r.err, std::to_string(c.expected.size() - 6));
  }
}

// On a device that takes nothing, the statement whose records no longer fit
// stdio's buffer fails with ENOSPC, as on a unit with a descriptor of its
// own, and so does every statement after it; FLUSH does too, and at exit
// what stdio still holds is reported, the program ending with status 1.
TEST(StandardOutput, FullDeviceFailsTheStatementsThatCannotWriteOut) {
  const testsupport::ChildResult r = testsupport::run_in_child([] {
    const int results = dup(1);
    const int fd = open("/dev/full", O_WRONLY);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(5);
    close(fd);
    __f90_initio_a(nullptr);
    std::string statuses;
    for (int k = 0; k < 200; ++k) statuses += std::to_string(print_list(short_line(k))) + " ";
    put(results, statuses.append("| ").append(std::to_string(position(__f2003_flush, 6))));
    exit_as_program(0);
  });
  const size_t first = r.out.find("28 ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_GT(first, 0u) << "the first records fit stdio's buffer";
  std::string expected;
  for (size_t k = 0; k < 200; ++k) expected += k < first / 2 ? "0 " : "28 ";
  EXPECT_EQ(r.out, expected + "| 28");
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 28:  No space left on device\n"
            " Unit:  6\n File:  standard output\n");
  EXPECT_TRUE(r.exited && r.exit_code == 1) << r.exit_code;
}

}  // namespace
