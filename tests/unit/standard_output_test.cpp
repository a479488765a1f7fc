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
#include <pthread.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "blocked_write.h"
#include "child.h"
#include "formatted_files.h"
#include "hand_unit.h"
#include "io.h"
#include "refuse_syscall.h"
#include "slow_fifo.h"
#include "statements.h"
#include "undo_initio.h"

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

// Standard output reopened after start-up for reading and writing, read from
// and positioned as C requires between reading and writing: records land
// where C's fwrite would put them, short ones that fit stdio's buffer and
// ones longer than it.
TEST(StandardOutput, ReopenedForReadingAndWritingWritesWhereCWould) {
  std::string before(1100, ' ');
  for (size_t i = 0; i < before.size(); ++i) before[i] = i % 50 == 49 ? '\n' : static_cast<char>('a' + i % 26);
  for (const size_t length : {size_t{20}, size_t{5000}}) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    const std::string record(length, 'R');
    formatted_files::scratch d;
    d.put("out", before);
    const std::string path = d.dir + "/out";
    const testsupport::ChildResult r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      char got[64];
      if (!freopen(path.c_str(), "r+", stdout) || !fgets(got, sizeof got, stdout)) _exit(5);
      if (fseek(stdout, 11, SEEK_SET) != 0) _exit(6);
      fprintf(stderr, "%d", write_a(6, record));
      exit_as_program(0);
    });
    std::string expected = before.substr(0, 11) + record + "\n";
    if (expected.size() < before.size()) expected += before.substr(expected.size());
    EXPECT_EQ(r.err, "0");
    EXPECT_TRUE(hand_unit::slurp(path) == expected)
        << hand_unit::slurp(path).size() << " bytes, expected " << expected.size();
  }
}

// An appended regular file whose offset stdio knows, a buffer of 64 bytes
// and a file-size limit that lets a write of the buffer through in part:
// every record of a statement that returned 0 arrives whole, once and in
// order, also those put back into stdio's buffer after a failed flush, and
// a failed statement's record arrives whole or not at all. No flush seeks.
TEST(StandardOutput, AppendedFileUnderASizeLimitKeepsEveryRecord) {
  formatted_files::scratch d;
  d.put("out", "");
  const std::string path = d.dir + "/out";
  auto record = [](int k) { return head(k).append(33, static_cast<char>('a' + k % 26)); };
  const testsupport::ChildResult r = testsupport::run_in_child([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(5);
    close(fd);
    static char buf[64];
    setvbuf(stdout, buf, _IOFBF, sizeof buf);
    if (fseek(stdout, 0, SEEK_END) != 0) _exit(6);
    __f90_initio_a(nullptr);
    signal(SIGXFSZ, SIG_IGN);
    std::string statuses;
    if (write_a(6, record(0)) != 0) _exit(7);
    statuses += "0 ";
    // From here on a seek on standard output ends the program.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_lseek, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    testsupport::install_filter(filter, sizeof filter / sizeof filter[0]);
    const rlimit small = {150, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &small);
    int failed = 0;
    for (int k = 1; failed < 3 && k < 100; ++k) {
      const i32 rc = write_a(6, record(k));
      statuses += std::to_string(rc) + " ";
      failed += rc != 0;
    }
    setrlimit(RLIMIT_FSIZE, &none);
    statuses += "| " + std::to_string(position(__f2003_flush, 6));
    fprintf(stderr, "%s", statuses.c_str());
    exit_as_program(0);
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << (r.signaled ? "killed by signal " + std::to_string(r.signal) : r.err);
  // The statuses, then the file's records: each one a statement's, in order.
  std::vector<int> ok;
  std::istringstream statuses(r.err);
  std::string word;
  for (int k = 0; statuses >> word && word != "|"; ++k)
    if (word == "0") ok.push_back(k);
  statuses >> word;
  EXPECT_EQ(word, "0") << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), ' ') - static_cast<long>(ok.size()), 4) << r.err;
  const std::string file = hand_unit::slurp(path);
  std::istringstream lines(file);
  std::string got;
  size_t next_ok = 0;
  for (int k = 0; std::getline(lines, got); ++k) {
    const int at = std::stoi(got.substr(1, 5));
    EXPECT_EQ(got, record(at));
    if (next_ok < ok.size() && at == ok[next_ok]) ++next_ok;
    else EXPECT_TRUE(std::find(ok.begin(), ok.end(), at) == ok.end()) << "record " << at << " twice";
  }
  EXPECT_EQ(next_ok, ok.size()) << file;
  EXPECT_EQ(file.back(), '\n');
}

// A wide-oriented standard output, one that reads (reopened before the
// library started, or after) and one that only writes: the records go,
// after the wide text before them, and the statement returns 0 whatever
// errno held before it.
TEST(StandardOutput, WideStreamTakesTheRecords) {
  for (const char* mode : {"w+ before start-up", "w+", "w"})
    for (const int stale : {0, ENOENT, EINTR}) {
      SCOPED_TRACE(std::string(mode) + ", errno " + std::to_string(stale) + " before");
      const bool before = strlen(mode) > 2;
      formatted_files::scratch d;
      const std::string path = d.dir + "/out";
      const testsupport::ChildResult r = testsupport::run_in_child([&] {
        if (!before) __f90_initio_a(nullptr);
        if (!freopen(path.c_str(), before ? "w+" : mode, stdout)) _exit(5);
        if (before) testsupport::undo_initio_in_child();
        __f90_initio_a(nullptr);
        if (fwide(stdout, 1) <= 0) _exit(5);
        wprintf(L"wide\n");
        errno = stale;
        const i32 rc = print_list("abc");
        wprintf(L"after\n");
        fprintf(stderr, "%d", rc);
        exit_as_program(0);
      });
      EXPECT_EQ(r.err, "0");
      EXPECT_EQ(hand_unit::slurp(path), "wide\n abc\nafter\n");
    }
}

// Every write(2) and writev(2) on one descriptor, caught (SIGSYS from a
// seccomp filter) and recorded instead of made, each as "[its bytes]";
// the call returns as though all of them went.
namespace writes {
char seen[8192];
size_t length = 0;
void note(const void* p, size_t n) {
  n = std::min(n, sizeof seen - length);
  memcpy(seen + length, p, n);
  length += n;
}
void on_sigsys(int, siginfo_t* si, void* context) {
  greg_t* const r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  long long total = 0;
  note("[", 1);
  if (si->si_syscall == __NR_write) {
    note(reinterpret_cast<const void*>(r[REG_RSI]), static_cast<size_t>(r[REG_RDX]));
    total = r[REG_RDX];
  } else {
    const auto* v = reinterpret_cast<const iovec*>(r[REG_RSI]);
    for (long long i = 0; i < r[REG_RDX]; ++i) {
      note(v[i].iov_base, v[i].iov_len);
      total += static_cast<long long>(v[i].iov_len);
    }
  }
  note("]", 1);
  r[REG_RAX] = total;
}
void record_on(int fd) {
  struct sigaction sa = {};
  sa.sa_sigaction = on_sigsys;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGSYS, &sa, nullptr);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fd), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  testsupport::install_filter(filter, sizeof filter / sizeof filter[0]);
}
std::string recorded() { return {seen, length}; }
}  // namespace writes

// The records of a standard output or error that is unbuffered or buffered
// by lines (a terminal's) each go in one write, the first one too, which
// meets a stream whose buffer stdio has not set up yet; a fully buffered
// one sends them together.
TEST(StandardOutput, EachRecordOfAnUnbufferedOrLineBufferedStreamIsOneWrite) {
  enum class device { pipe, terminal };
  const struct {
    const char* name;
    int fd;
    device on;
    int mode;  // setvbuf's, -1: as stdio starts it
    bool together;
  } cases[] = {
      {"standard error", 2, device::pipe, -1, false},
      {"standard output on a terminal", 1, device::terminal, -1, false},
      {"standard output by lines", 1, device::pipe, _IOLBF, false},
      {"standard output unbuffered", 1, device::pipe, _IONBF, false},
      {"standard output fully buffered", 1, device::pipe, -1, true},
  };
  const std::string first = "first record of the program", second = "second";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::ChildResult r = testsupport::run_in_child([&] {
      const int results = dup(1);
      int to = -1;
      if (c.on == device::terminal) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(4);
        to = open(ptsname(master), O_RDWR | O_NOCTTY);
      } else {
        int p[2];
        if (pipe(p) == 0) to = p[1];
      }
      // Standard output as a program starts with it: no buffer yet
      // (reopened, which standard error would not survive unbuffered).
      if (c.fd == 1 && !freopen("/dev/null", "w", stdout)) _exit(5);
      if (to < 0 || dup2(to, c.fd) < 0) _exit(5);
      if (c.mode >= 0) setvbuf(stdout, nullptr, c.mode, 0);
      __f90_initio_a(nullptr);
      writes::record_on(c.fd);
      const i64 unit = c.fd == 1 ? 6 : 0;
      std::string statuses = std::to_string(write_a(unit, first));
      statuses += " " + std::to_string(write_a(unit, second));
      statuses += " " + std::to_string(position(__f2003_flush, unit));
      put(results, statuses + " " + writes::recorded());
      _exit(0);
    });
    const std::string one = "[" + first + "\n]", two = "[" + second + "\n]";
    EXPECT_EQ(r.out, "0 0 0 " + (c.together ? "[" + first + "\n" + second + "\n]" : one + two));
  }
}

// Runs `statement` while a thread sends SIGALRM (no SA_RESTART) each time
// it finds the calling thread blocked in a write on fd, until the statement
// returns: a write-out that blocks on a full pipe fails with EINTR.
i32 interrupted(int fd, const std::function<i32()>& statement) {
  struct sigaction sa = {};
  sa.sa_handler = [](int) {};
  sigaction(SIGALRM, &sa, nullptr);
  const pthread_t self = pthread_self();
  const pid_t tid = gettid();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done) {
      if (blocked_write::in_write(tid, fd)) pthread_kill(self, SIGALRM);
      usleep(200);
    }
  });
  const i32 rc = statement();
  done = true;
  signaller.join();
  return rc;
}

// Fills the pipe whose write end is fd to its last byte with 'J's.
void fill_pipe(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  static char junk[4096];
  memset(junk, 'J', sizeof junk);
  for (size_t chunk : {sizeof junk, size_t{1}})
    while (write(fd, junk, chunk) > 0) {
    }
  fcntl(fd, F_SETFL, 0);
}

// A WRITE that fails with EINTR on a full pipe, after a non-advancing WRITE
// left the line 'open': the newline that ends that line is handed to the
// stream at the failed statement's exit, so that the C text written next
// follows it, on standard output buffered fully or by lines and on
// unbuffered standard error; so is the newline of a WRITE refused at its
// start. After a record that failed part-way, the C text lands within the
// rest of it, which then follows whole.
TEST(StandardOutput, CTextAfterAFailedStatementFollowsWhatItKept) {
  const struct {
    const char* name;
    int fd;
    int mode;  // setvbuf's, -1: as stdio has it
    size_t failing;  // the failing record's length; 0: a WRITE with POS=, refused
    bool fill;  // the pipe full before it, else empty
    std::string expected;
  } cases[] = {
      {"standard output", 1, -1, 5000, true, "open\nC-TEXT\nnext\n"},
      {"standard output by lines", 1, _IOLBF, 5000, true, "open\nC-TEXT\nnext\n"},
      {"standard error", 2, -1, 5000, true, "open\nC-TEXT\nnext\n"},
      {"standard output, a WRITE refused at its start", 1, -1, 0, false, "open\nC-TEXT\nnext\n"},
      {"standard output, part of the record gone", 1, -1, 200000, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record(c.failing, 'L');
    const testsupport::ChildResult r = testsupport::run_in_child([&] {
      const int results = dup(1);
      int p[2];
      if (pipe(p) != 0 || dup2(p[1], c.fd) < 0) _exit(4);
      close(p[1]);
      FILE* const s = c.fd == 1 ? stdout : stderr;
      if (c.mode >= 0) setvbuf(s, nullptr, c.mode, 0);
      __f90_initio_a(nullptr);
      const i64 unit = c.fd == 1 ? 6 : 0;
      fmt_stmt open_line = formatted_files::statement(unit, "('open')");
      i32 rc = __f90_ssfw(&open_line);
      if (!rc) rc = __f90_sfw_advance(&open_line, "NO", 2);
      if (!rc) rc = __f90_esfw(&open_line);
      if (c.fill) fill_pipe(c.fd);
      const i32 failed = c.failing ? interrupted(c.fd, [&] { return write_a(unit, record); }) : [&] {
        fmt_stmt at_pos = formatted_files::statement(unit, "(A)");
        return __f90_ssfw_pos(&at_pos, 1);
      }();
      std::string drained;
      std::thread drain([&] {
        char b[65536];
        for (ssize_t n; (n = read(p[0], b, sizeof b)) > 0;) drained.append(b, static_cast<size_t>(n));
      });
      fputs("C-TEXT\n", s);
      const i32 next = write_a(unit, "next");
      const i32 flushed = position(__f2003_flush, unit);
      fflush(s);
      close(c.fd);
      drain.join();
      std::erase(drained, 'J');
      put(results, std::to_string(rc) + " " + std::to_string(failed) + " " + std::to_string(next) +
                       " " + std::to_string(flushed) + "|" + drained);
      _exit(0);
    });
    const size_t bar = r.out.find('|');
    ASSERT_NE(bar, std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, bar),
              "0 " + std::to_string(c.failing ? EINTR : err::stream_to_record_unit) + " 0 0");
    std::string bytes = r.out.substr(bar + 1);
    if (!c.expected.empty()) {
      EXPECT_EQ(bytes, c.expected);
      continue;
    }
    const size_t text = bytes.find("C-TEXT\n");
    ASSERT_NE(text, std::string::npos);
    EXPECT_GT(text, 4u) << "the part of the record that went comes first";
    bytes.erase(text, 7);
    EXPECT_TRUE(bytes == "open" + record + "\nnext\n") << bytes.size() << " bytes";
  }
}

}  // namespace
