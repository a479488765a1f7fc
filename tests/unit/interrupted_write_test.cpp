// Output to a FIFO that a slow reader drains, while SIGALRM, installed
// without SA_RESTART, interrupts the blocked writes every 50 microseconds:
// the statements whose write-out is cut short fail with EINTR, and no byte
// of the others is lost, doubled or moved, also when the signal interrupts
// the write-out of CLOSE or of the program's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "blocked_write.h"
#include "child.h"
#include "formatted_files.h"
#include "hand_statements.h"
#include "hand_unit.h"
#include "heap_seam.h"
#include "io.h"
#include "list_read.h"
#include "namelist_builder.h"
#include "refuse_syscall.h"
#include "slow_fifo.h"
#include "startup.h"
#include "unit.h"
#include "unit_io.h"
#include "unit_statement.h"

namespace {

const source_location at = {25, 4, "w.f90"};
constexpr i64 unit_no = 20;
constexpr int statements = 2000;

// The text of statement k, different in every statement and of varying
// length, so that records end anywhere in the buffer.
std::string payload(int k) {
  char head[16];
  snprintf(head, sizeof head, "S%05d ", k);
  return head + std::string(static_cast<size_t>(24 + k % 17), static_cast<char>('a' + k % 26));
}

using fifo_files = slow_fifo::files;
using slow_fifo::run_result;

// Unit 20 connected by hand to descriptor fd, as OPEN would leave it.
void connect_unit(int fd, u32 flags, i64 recl, u64 buffer) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, unit_no, nullptr);
  u->fd = fd;
  u->unit_flags = UF_CONNECTED | UF_WRITE | UF_SEQUENTIAL | flags;
  u->recl = recl;
  u->block_size = buffer;
  if (!varn::new_unit_buffer(u, buffer)) _exit(3);
  __f90_release_unit(u);
}

// What the program does once its statements have run.
enum class ending {
  // FLUSH, tried again under the signal until it succeeds; then the timer
  // stops, and FLUSH and CLOSE write out what is left. The tail is their
  // three results.
  flush_then_close,
  // CLOSE at once, with the records of the last statements pending, under
  // the signal. The tail is its result.
  close,
  // Nothing: the program ends by exit under the signal, and the write-out
  // at its end sends what is pending. The tail is empty.
  exit,
};

// In a child: unit 20 connected by hand to a FIFO with the unit flags and a
// buffer of `buffer` bytes (above PIPE_BUF a write may go in part), a
// reader held until a statement has failed with EINTR that then drains
// slowly, the timer firing while the statements run and then as `end` says.
// The program is a process of its own, so that it can end by exit; after
// its results the tail has its exit status and the reader's.
run_result run_on_fifo(u32 unit_flags, i64 recl, u64 buffer,
                       const std::function<i32(int)>& statement,
                       ending end = ending::flush_then_close) {
  const fifo_files files("varn-wfifo");
  return slow_fifo::run_with_slow_reader(files, [&](slow_fifo::hold& reader) {
    __f90_initio_a(nullptr);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = [](int) {};
    sigaction(SIGALRM, &sa, &old);
    connect_unit(open(files.fifo.c_str(), O_WRONLY), unit_flags, recl, buffer);
    const struct itimerval every = {{0, 50}, {0, 50}}, off = {};
    setitimer(ITIMER_REAL, &every, nullptr);
    printf("%s\n", slow_fifo::run_statements(statements, statement, reader).c_str());
    switch (end) {
      case ending::flush_then_close: {
        const posn_stmt flush = {unit_no, SF_ERR_RETURN, &at};
        const i32 rc = slow_fifo::retry_interrupted([&] { return __f2003_flush(&flush); });
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old, nullptr);
        const i32 again = __f2003_flush(&flush);
        printf("%d %d %d ", rc, again, __f90_close(SF_ERR_RETURN, unit_no, &at));
        break;
      }
      case ending::close:
        printf("%d ", __f90_close(SF_ERR_RETURN, unit_no, &at));
        break;
      case ending::exit:
        fflush(stdout);
        exit(0);
    }
    fflush(stdout);
  });
}

void expect_whole_records(const run_result& r, const std::function<std::string(int)>& text,
                          const std::string& tail) {
  slow_fifo::expect_whole_records(r, statements, text, tail);
}

// The storm of `statement` with each buffer, ended in each way: a signal
// that interrupts the write-out of CLOSE or of the program's end loses no
// record, and CLOSE succeeds.
void expect_whole_records_at_every_ending(u32 unit_flags, i64 recl,
                                          const std::function<i32(int)>& statement,
                                          const std::function<std::string(int)>& text) {
  const struct {
    ending end;
    const char* name;
    const char* tail;
  } endings[] = {
      {ending::flush_then_close, "FLUSH until it succeeds, then CLOSE", "0 0 0 0 0"},
      {ending::close, "CLOSE under the signal", "0 0 0"},
      {ending::exit, "exit under the signal", "0 0"},
  };
  for (const auto& e : endings)
    for (u64 b : {4096, 20000}) {
      SCOPED_TRACE(std::string(e.name) + ", buffer " + std::to_string(b));
      expect_whole_records(run_on_fifo(unit_flags, recl, b, statement, e.end), text, e.tail);
    }
}

TEST(InterruptedWrite, FormattedRecordsArriveWhole) {
  expect_whole_records_at_every_ending(
      UF_FORMATTED, 2147483646,
      [](int k) {
        fmt_stmt s = formatted_files::statement(unit_no, "(A)");
        if (i32 rc = __f90_ssfw(&s)) return rc;
        const std::string t = payload(k);
        if (i32 rc = __f90_sfw_ch(&s, t.data(), static_cast<i64>(t.size()))) return rc;
        return __f90_esfw(&s);
      },
      [](int k) { return payload(k) + "\n"; });
}

TEST(InterruptedWrite, ListDirectedRecordsArriveWhole) {
  expect_whole_records_at_every_ending(
      UF_FORMATTED, 2147483646,
      [](int k) {
        list_write_stmt s = {SF_ERR_RETURN, &at, unit_no, nullptr};
        if (i32 rc = __f90_sslw(&s)) return rc;
        const std::string t = payload(k);
        if (i32 rc = __f90_slw_ch(&s, t.data(), static_cast<i64>(t.size()))) return rc;
        return __f90_eslw(&s);
      },
      [](int k) { return ' ' + payload(k) + '\n'; });
}

TEST(InterruptedWrite, NamelistGroupsArriveWhole) {
  char value[48];
  nl_builder::group g("G");
  g.add("C", NL_CHARACTER, value, nl_builder::group::length(sizeof value));
  expect_whole_records_at_every_ending(
      UF_FORMATTED, 2147483646,
      [&](int k) {
        const std::string t = payload(k);
        memset(value, ' ', sizeof value);
        memcpy(value, t.data(), t.size());
        namelist_ctl ctl = {unit_no, SF_ERR_RETURN, &at};
        return __f90_snw(&ctl, g.descriptor(), g.addresses());
      },
      [](int k) {
        const std::string t = payload(k);
        return " &G\n C = " + t + std::string(sizeof value - t.size(), ' ') + "\n /\n";
      });
}

TEST(InterruptedWrite, UnformattedRecordsArriveWhole) {
  auto marker = [](size_t n) {
    const u32 v = static_cast<u32>(n);
    return std::string(reinterpret_cast<const char*>(&v), 4);
  };
  expect_whole_records_at_every_ending(
      0, 2147483647,
      [](int k) {
        unf_stmt s = {unit_no, SF_ERR_RETURN, &at, nullptr, 0};
        if (i32 rc = __f90_ssuw(&s)) return rc;
        const std::string t = payload(k);
        if (i32 rc = __f90_suw_n(&s, t.data(), t.size())) return rc;
        return __f90_esuw(&s);
      },
      [&](int k) {
        const std::string t = payload(k);
        return marker(t.size()) + t + marker(t.size());
      });
}

// Unformatted records of random lengths, up to three buffers long, on a
// FIFO that the writer drains itself, by random amounts between the
// statements, while the timer interrupts every write that waits for room.
// A WRITE that fails is tried again with a new record, as a program that
// sees the error would. Whether part of the failed record reached the FIFO
// is known from what was drained and what the FIFO holds: when none did,
// the record never arrives, and when part did, the rest follows. So the
// FIFO gets exactly the records of the WRITEs that returned 0 and of the
// failed ones that had begun to arrive, each whole and once, in order.
TEST(InterruptedWrite, FailedUnformattedRecordsGoOrFollowWhole) {
  int dropped = 0, completed = 0;
  for (u64 buffer : {u64{4096}, u64{20000}}) {
    for (u32 flags : {0u, u32{UF_FLUSH_AT_END}}) {
      SCOPED_TRACE(std::to_string(buffer) + (flags ? " written out at each end" : ""));
      const fifo_files files("varn-ufifo");
      const std::string& fifo = files.fifo;
      ASSERT_TRUE(files.made);
      testsupport::ChildOptions opt;
      opt.timeout_seconds = 60;
      const testsupport::ChildResult r = testsupport::run_in_child(
          [&] {
            const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            const int out = open(fifo.c_str(), O_WRONLY);
            if (in < 0 || out < 0 || fcntl(in, F_SETPIPE_SZ, 8192) < 0) _exit(70);
            __f90_initio_a(nullptr);
            connect_unit(out, flags, 2147483647, buffer);
            std::string got, want;
            auto drain = [&](size_t most) {
              char b[4096];
              while (most > 0) {
                const ssize_t n = read(in, b, most < sizeof b ? most : sizeof b);
                if (n <= 0) break;
                got.append(b, static_cast<size_t>(n));
                most -= static_cast<size_t>(n);
              }
            };
            auto sent = [&] {
              int held = 0;
              ioctl(in, FIONREAD, &held);
              return got.size() + static_cast<size_t>(held);
            };
            struct sigaction sa = {}, old = {};
            sa.sa_handler = [](int) {};
            sigaction(SIGALRM, &sa, &old);
            const struct itimerval every = {{0, 50}, {0, 50}}, off = {};
            setitimer(ITIMER_REAL, &every, nullptr);
            unsigned seed = 12345u + static_cast<unsigned>(buffer) + flags;
            auto random = [&seed](u64 n) {
              seed = seed * 1103515245u + 12345u;
              return static_cast<u64>(seed >> 8) % n;
            };
            int none = 0, part = 0;
            for (u32 k = 0, attempt = 0; k < 300;) {
              const u64 len = 8 + random(3 * buffer);
              std::string rec(len, static_cast<char>('a' + (k + attempt) % 26));
              memcpy(&rec[0], &k, 4);
              memcpy(&rec[4], &attempt, 4);
              const size_t before = want.size();
              unf_stmt s = {unit_no, SF_ERR_RETURN, &at, nullptr, 0};
              i32 rc = __f90_ssuw(&s);
              if (rc == 0) rc = __f90_suw_n(&s, rec.data(), rec.size());
              if (rc == 0) rc = __f90_esuw(&s);
              const u32 n = static_cast<u32>(len);
              const std::string framed =
                  std::string(reinterpret_cast<const char*>(&n), 4) + rec +
                  std::string(reinterpret_cast<const char*>(&n), 4);
              if (rc == 0) {
                want += framed;
                ++k;
                attempt = 0;
              } else if (rc == EINTR) {
                if (sent() > before) {
                  want += framed;
                  ++part;
                } else {
                  ++none;
                }
                ++attempt;
              } else {
                printf("statement %u failed with %d", k, rc);
                fflush(stdout);
                _exit(72);
              }
              // Nothing went beyond the records that are due.
              if (sent() > want.size()) {
                printf("statement %u: %zu bytes sent of %zu due", k, sent(), want.size());
                fflush(stdout);
                _exit(73);
              }
              drain(random(5) == 0 ? 0 : random(6 * buffer));
            }
            const posn_stmt flush = {unit_no, SF_ERR_RETURN, &at};
            for (int tries = 0; tries < 1000000; ++tries) {
              drain(SIZE_MAX);
              if (__f2003_flush(&flush) == 0) break;
            }
            setitimer(ITIMER_REAL, &off, nullptr);
            sigaction(SIGALRM, &old, nullptr);
            const i32 closed = __f90_close(SF_ERR_RETURN, unit_no, &at);
            drain(SIZE_MAX);
            printf("%d %d %d %s", closed, none, part, got == want ? "same" : "different");
            if (got != want) {
              size_t i = 0;
              while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
              printf(" from byte %zu of %zu (%zu due)", i, got.size(), want.size());
            }
          },
          opt);
      ASSERT_TRUE(r.exited && r.exit_code == 0) << r.out << r.err;
      int closed = -1, none = 0, part = 0;
      char verdict[16] = "";
      ASSERT_EQ(sscanf(r.out.c_str(), "%d %d %d %15s", &closed, &none, &part, verdict), 4) << r.out;
      EXPECT_EQ(closed, 0);
      EXPECT_STREQ(verdict, "same") << r.out;
      dropped += none;
      completed += part;
    }
  }
  // Both ways of failing happened.
  EXPECT_GT(dropped, 0);
  EXPECT_GT(completed, 0);
}

// Pairs of statements: a non-advancing formatted WRITE of text(2j), then
// an advancing WRITE of text(2j + 1) of the kind given, which continues its
// line. Every statement that returned 0 arrives whole, in order, and never
// on another statement's line: a failed second one leaves the first on a
// line of its own (or, its record whole when its write-out failed, arrives
// whole after it); after a failed first one the second begins its own.
struct second_kind {
  const char* name;
  std::function<i32(const std::string&)> write;
  std::function<std::string(const std::string&, bool continues)> arrives;
};

void expect_whole_pairs(const run_result& r, const second_kind& kind) {
  ASSERT_EQ(r.statuses.size(), static_cast<size_t>(statements)) << r.statuses;
  EXPECT_EQ(r.tail, "0 0 0 0 0");
  EXPECT_EQ(r.statuses.find('?'), std::string::npos) << r.statuses;
  EXPECT_NE(r.statuses.find('I'), std::string::npos) << "no write was interrupted";
  size_t pos = 0;
  for (int j = 0; j < statements / 2; ++j) {
    const bool first = r.statuses[static_cast<size_t>(2 * j)] == '0';
    const bool second = r.statuses[static_cast<size_t>(2 * j + 1)] == '0';
    const std::string a = payload(2 * j), b = payload(2 * j + 1);
    std::vector<std::string> allowed;
    if (first) {
      allowed.push_back(a + kind.arrives(b, true));
      if (!second) allowed.push_back(a + "\n");
    } else {
      allowed.push_back(kind.arrives(b, false));
      if (!second) allowed.push_back("");
    }
    bool found = false;
    for (const std::string& t : allowed)
      if (r.file.compare(pos, t.size(), t) == 0) {
        pos += t.size();
        found = true;
        break;
      }
    if (!found)
      FAIL() << "pair " << j << " (" << first << second << ") is not at byte " << pos << ": "
             << r.file.substr(pos, a.size() + b.size() + 40);
  }
  EXPECT_EQ(pos, r.file.size()) << r.file.substr(pos, 80);
}

TEST(InterruptedWrite, NonAdvancingPairsArriveWhole) {
  char value[48];
  nl_builder::group g("G");
  g.add("C", NL_CHARACTER, value, nl_builder::group::length(sizeof value));
  const second_kind kinds[] = {
      {"formatted",
       [](const std::string& t) {
         fmt_stmt s = formatted_files::statement(unit_no, "(A)");
         if (i32 rc = __f90_ssfw(&s)) return rc;
         if (i32 rc = __f90_sfw_ch(&s, t.data(), static_cast<i64>(t.size()))) return rc;
         return __f90_esfw(&s);
       },
       [](const std::string& t, bool) { return t + "\n"; }},
      {"list-directed",
       [](const std::string& t) {
         list_write_stmt s = {SF_ERR_RETURN, &at, unit_no, nullptr};
         if (i32 rc = __f90_sslw(&s)) return rc;
         if (i32 rc = __f90_slw_ch(&s, t.data(), static_cast<i64>(t.size()))) return rc;
         return __f90_eslw(&s);
       },
       [](const std::string& t, bool continues) { return (continues ? "" : " ") + t + "\n"; }},
      {"NAMELIST",
       [&](const std::string& t) {
         memset(value, ' ', sizeof value);
         memcpy(value, t.data(), t.size());
         namelist_ctl ctl = {unit_no, SF_ERR_RETURN, &at};
         return __f90_snw(&ctl, g.descriptor(), g.addresses());
       },
       [&](const std::string& t, bool) {
         return " &G\n C = " + t + std::string(sizeof value - t.size(), ' ') + "\n /\n";
       }},
  };
  for (const second_kind& kind : kinds)
    for (u64 b : {4096, 20000}) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(b));
      const run_result r = run_on_fifo(UF_FORMATTED, 2147483646, b, [&](int k) {
        const std::string t = payload(k);
        if (k % 2) return kind.write(t);
        fmt_stmt s = formatted_files::statement(unit_no, "(A)");
        if (i32 rc = __f90_ssfw(&s)) return rc;
        if (i32 rc = __f90_sfw_advance(&s, "NO", 2)) return rc;
        if (i32 rc = __f90_sfw_ch(&s, t.data(), static_cast<i64>(t.size()))) return rc;
        return __f90_esfw(&s);
      });
      expect_whole_pairs(r, kind);
    }
}

// In a child: unit 20 connected by hand to a FIFO whose pipe is full and
// whose reader reads nothing until `statements` has run, with SIGALRM,
// installed without SA_RESTART, sent once they are in write(2) on the FIFO:
// the write-out waits for room, and the signal cuts it short with none of
// its bytes sent. Then FLUSH and CLOSE write out the rest. What
// `statements` printed, and what the reader got after the bytes that
// filled the pipe.
struct full_pipe_result {
  std::string out, file;
};
full_pipe_result on_full_pipe(const std::function<void()>& statements) {
  const fifo_files files("varn-pfifo");
  const std::string &fifo = files.fifo, &copy = files.copy;
  full_pipe_result out;
  if (!files.made) {
    ADD_FAILURE() << "mkfifo";
    return out;
  }
  const testsupport::ChildResult r = testsupport::run_in_child([&] {
    int go[2];
    if (pipe(go) != 0) _exit(4);
    const pid_t reader = fork();
    if (reader == 0) {
      close(go[1]);
      const int in = open(fifo.c_str(), O_RDONLY);
      const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      char buf[4096];
      if (read(go[0], buf, 1) != 1) _exit(1);
      ssize_t n;
      while ((n = read(in, buf, sizeof buf)) > 0)
        if (write(to, buf, static_cast<size_t>(n)) != n) _exit(1);
      _exit(n < 0 ? 2 : 0);
    }
    close(go[0]);
    const int fd = open(fifo.c_str(), O_WRONLY);
    fcntl(fd, F_SETPIPE_SZ, 4096);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::string dots(512, '.');
    for (size_t n : {dots.size(), size_t{1}})
      while (write(fd, dots.data(), n) == static_cast<ssize_t>(n)) {
      }
    fcntl(fd, F_SETFL, 0);
    __f90_initio_a(nullptr);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = [](int) {};
    sigaction(SIGALRM, &sa, &old);
    connect_unit(fd, UF_FORMATTED, 2147483646, 4096);
    {
      const blocked_write::interrupt_when_in_write alarm(fd, SIGALRM);
      statements();
    }
    sigaction(SIGALRM, &old, nullptr);
    if (write(go[1], "g", 1) != 1) _exit(5);
    const posn_stmt flush = {unit_no, SF_ERR_RETURN, &at};
    const i32 flushed = __f2003_flush(&flush);
    const i32 closed = __f90_close(SF_ERR_RETURN, unit_no, &at);
    int status = -1;
    waitpid(reader, &status, 0);
    printf(" %d %d %d", flushed, closed, status);
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  out.out = r.out;
  out.file = hand_unit::slurp(copy);
  out.file.erase(0, out.file.find_first_not_of('.'));
  return out;
}

// WRITE (A) 'first' with ADVANCE='NO' returns 0; the next WRITE, of
// 100,000 characters, fails with EINTR while the write-out of "first" that
// makes room for it waits; WRITE (A) 'second' returns 0. The line "first"
// ends, and "second" is a record of its own, whatever the kind of the
// statement that failed.
TEST(InterruptedWrite, FailedStatementEndsTheLineLeftOpen) {
  const std::string long_text(100000, 'x');
  char value[100000];
  memset(value, 'x', sizeof value);
  nl_builder::group g("G");
  g.add("C", NL_CHARACTER, value, nl_builder::group::length(sizeof value));
  auto formatted_a = [](const std::string& t, bool non_advancing) {
    fmt_stmt s = formatted_files::statement(unit_no, "(A)");
    if (i32 rc = __f90_ssfw(&s)) return rc;
    if (non_advancing)
      if (i32 rc = __f90_sfw_advance(&s, "NO", 2)) return rc;
    if (i32 rc = __f90_sfw_ch(&s, t.data(), static_cast<i64>(t.size()))) return rc;
    return __f90_esfw(&s);
  };
  const struct {
    const char* name;
    std::function<i32()> failing;
  } cases[] = {
      {"formatted", [&] { return formatted_a(long_text, false); }},
      {"list-directed",
       [&] {
         list_write_stmt s = {SF_ERR_RETURN, &at, unit_no, nullptr};
         if (i32 rc = __f90_sslw(&s)) return rc;
         if (i32 rc = __f90_slw_ch(&s, long_text.data(), static_cast<i64>(long_text.size())))
           return rc;
         return __f90_eslw(&s);
       }},
      {"NAMELIST",
       [&] {
         namelist_ctl ctl = {unit_no, SF_ERR_RETURN, &at};
         return __f90_snw(&ctl, g.descriptor(), g.addresses());
       }},
  };
  for (const auto& c : cases) {
    const full_pipe_result r = on_full_pipe([&] {
      const i32 first = formatted_a("first", true);
      const i32 failed = c.failing();
      printf("%d %d %d", first, failed, formatted_a("second", false));
    });
    EXPECT_EQ(r.out, "0 4 0 0 0 0") << c.name;
    EXPECT_EQ(r.file, "first\nsecond\n") << c.name;
  }
}

}  // namespace

// A write-out that a file-size limit cuts short: the bytes up to the limit
// go, the write then fails with EFBIG, and the rest is left to the next
// write-out. In a child: SIGXFSZ ignored, unit 30 on a new file with its
// buffer of `buffer` bytes (0: the statements allocate it), the limit at
// `limit` bytes while `limited` runs and none while `after` runs; returns
// what the two printed and the file's bytes.
struct limited_outcome {
  std::string out;
  std::string file;
};
limited_outcome under_size_limit(u32 extra_flags, u64 buffer, rlim_t limit,
                                 const std::function<void()>& limited,
                                 const std::function<void()>& after) {
  auto r = testsupport::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.unit_flags |= extra_flags;
    if (buffer) h.block_size = buffer;
    const hand_unit::connected c = hand_unit::connect(h);
    if (buffer) {
      unit_block* u;
      __f90_get_numbered_unit_a(&u, h.unit, nullptr);
      if (!varn::new_unit_buffer(u, buffer)) _exit(3);
      __f90_release_unit(u);
    }
    fprintf(stderr, "%s", c.path.c_str());
    const rlimit small = {limit, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &small);
    limited();
    setrlimit(RLIMIT_FSIZE, &none);
    after();
    __f90_cleanup();
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  limited_outcome o{r.out, hand_unit::slurp(r.err)};
  unlink(r.err.c_str());
  return o;
}

i32 list_directed(const std::string& text) {
  list_write_stmt s = {SF_ERR_RETURN, &at, 30, nullptr};
  if (i32 rc = __f90_sslw(&s)) return rc;
  if (i32 rc = __f90_slw_ch(&s, text.data(), static_cast<i64>(text.size()))) return rc;
  return __f90_eslw(&s);
}

i32 formatted(const std::string& text) {
  fmt_stmt s = formatted_files::statement(30, "(A)");
  if (i32 rc = __f90_ssfw(&s)) return rc;
  if (i32 rc = __f90_sfw_ch(&s, text.data(), static_cast<i64>(text.size()))) return rc;
  return __f90_esfw(&s);
}

const std::string a30(30, 'a'), b30(30, 'b'), c30(30, 'c');

// A whole record whose write-out failed waits for the next write-out,
// whatever it is, and goes once; CLOSE still closes and returns the error,
// and the bytes that did not go go with the connection.
TEST(FailedWriteOut, PendingBytesWaitForTheNextWriteOut) {
  const posn_stmt posn = {30, SF_ERR_RETURN, &at};
  const std::string first = " " + a30 + "\n", second = " " + b30 + "\n";
  const struct {
    const char* name;
    std::function<i32()> after;
    std::string file;
  } cases[] = {
      {"the next statement", [] { return list_directed(c30); }, first + second + " " + c30 + "\n"},
      {"FLUSH", [&] { return __f2003_flush(&posn); }, first + second},
      {"REWIND", [&] { return __f90_rewind(&posn); }, first + second},
      {"a FLUSH that fails too, then CLOSE", [&] { return __f90_close(SF_ERR_RETURN, 30, &at); },
       first + second},
  };
  for (const auto& c : cases) {
    const bool twice = std::string(c.name).find("fails too") != std::string::npos;
    const limited_outcome o = under_size_limit(
        UF_FLUSH_AT_END, 0, 40,
        [&] {
          const i32 one = list_directed(a30);
          printf("%d %d ", one, list_directed(b30));
          if (twice) printf("%d ", __f2003_flush(&posn));
        },
        [&] { printf("%d", c.after()); });
    EXPECT_EQ(o.out, twice ? "0 27 27 0" : "0 27 0") << c.name;
    EXPECT_EQ(o.file, c.file) << c.name;
  }
  // CLOSE under the limit: what did not go is gone with the unit.
  const limited_outcome o = under_size_limit(
      UF_FLUSH_AT_END, 0, 40,
      [] {
        const i32 one = list_directed(a30);
        printf("%d %d ", one, list_directed(b30));
        printf("%d", __f90_close(SF_ERR_RETURN, 30, &at));
      },
      [] {});
  EXPECT_EQ(o.out, "0 27 27");
  EXPECT_EQ(o.file, first + second.substr(0, 8));
}

// A statement whose write-out fails while it builds its record leaves
// nothing of it behind, and the next statement's record is its own; a
// record that had reached the file in part is ended, and a whole one waits
// with its newline.
TEST(FailedWriteOut, NextStatementStartsItsOwnRecord) {
  const std::string a40(40, 'a'), c100(100, 'c'), x64(64, 'x');
  const struct {
    const char* name;
    std::function<i32(const std::string&)> write;
    std::string first, second;  // the statements under the limit
    std::string file;
  } cases[] = {
      // The buffer fills with the second record: the first one's bytes go
      // first, and the limit cuts them.
      {"list-directed, earlier bytes cut", list_directed, a40, b30, " " + a40 + "\n xyz\n"},
      {"formatted, earlier bytes cut", formatted, a40, b30, a40 + "\nxyz\n"},
      // The record is longer than the buffer: part of it is in the file.
      {"list-directed, own bytes cut", list_directed, "", c100,
       " \n " + std::string(63, 'c') + "\n xyz\n"},
      // The record fills the buffer to its end.
      {"formatted, whole record cut", formatted, "", x64, "\n" + x64 + "\nxyz\n"},
  };
  for (const auto& c : cases) {
    const limited_outcome o = under_size_limit(
        0, 64, 40,
        [&] {
          const i32 one = c.write(c.first);
          printf("%d %d ", one, c.write(c.second));
        },
        [&] { printf("%d", c.write("xyz")); });
    EXPECT_EQ(o.out, "0 27 0") << c.name;
    EXPECT_EQ(o.file, c.file) << c.name;
  }
}

// A statement that fails at its second item, then a WRITE of "xyz" on the
// same unit: the record of "xyz" is its own. A list-directed or NAMELIST
// WRITE leaves none of its bytes (1010 for a value too long for RECL 10),
// and the next statement starts at the column it had; formatted (A) has ended
// the record of its first item when the format reverted for the second,
// and that record stays.
TEST(FailedStatement, NextWriteHasARecordOfItsOwn) {
  i32 five = 5;
  i64 wide = -1234567890123;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &five).add("J", NL_INTEGER_8, &wide);
  const struct {
    const char* name;
    std::function<i32()> failing;
    i32 rc;
    std::string file;
  } cases[] = {
      {"list-directed",
       [] {
         list_write_stmt s = {SF_ERR_RETURN, &at, 30, nullptr};
         if (i32 rc = __f90_sslw(&s)) return rc;
         if (i32 rc = __f90_slw_ch(&s, "abc", 3)) return rc;
         return __f90_slw_r8(&s, 1.0 / 3.0);
       },
       err::record_too_long, " xyz\n"},
      {"NAMELIST",
       [&] {
         namelist_ctl ctl = {30, SF_ERR_RETURN, &at};
         return __f90_snw(&ctl, g.descriptor(), g.addresses());
       },
       err::record_too_long, " xyz\n"},
      // (A) on the per-descriptor path, whose second A is refused.
      {"formatted (A)",
       [] {
         fmt_stmt s = {30, SF_ERR_RETURN | FMT_PER_DESCRIPTOR, &at, {0, nullptr, nullptr}, nullptr,
                       {}};
         if (i32 rc = __f90_ssfw(&s)) return rc;
         char abc[] = "abc", def[] = "def";
         if (i32 rc = __f95_A(6, &s, 1, abc, 3)) return rc;
         if (i32 rc = __f95_Endfmt(6, &s, 1)) return rc;
         return __f95_Aw(6, &s, -1, 1, def, 3);
       },
       err::negative_field_width, "abc\n xyz\n"},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      hand_unit::settings h;
      h.recl = 10;
      const hand_unit::connected u = hand_unit::connect(h);
      const i32 rc = c.failing();
      printf("%d %d %s", rc, list_directed("xyz"), u.path.c_str());
      __f90_cleanup();
    });
    const size_t p = r.out.find('/');
    ASSERT_NE(p, std::string::npos) << c.name << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, p), std::to_string(c.rc) + " 0 ") << c.name;
    EXPECT_EQ(hand_unit::slurp(r.out.substr(p)), c.file) << c.name;
    unlink(r.out.substr(p).c_str());
  }
}

// A WRITE that fails after a non-advancing WRITE of "pre" returned 0, with
// nothing of it left behind: the line of "pre" ends, and the next WRITE of
// "xyz" has a record of its own, for a list-directed or NAMELIST value too
// long for RECL 10 (1010), a formatted WRITE refused at its start (no
// format: 1067) or at its ADVANCE= (1062). A non-advancing WRITE whose own
// write-out at its end fails under a file-size limit (EFBIG) with none of
// its bytes sent leaves nothing.
TEST(FailedStatement, EndsTheLineLeftOpen) {
  i64 wide = -1234567890123;
  nl_builder::group g("G");
  g.add("J", NL_INTEGER_8, &wide);
  auto non_advancing = [](const char* format) {
    fmt_stmt s = formatted_files::statement(30, format);
    if (i32 rc = __f90_ssfw(&s)) return rc;
    if (i32 rc = __f90_sfw_advance(&s, "NO", 2)) return rc;
    return __f90_esfw(&s);
  };
  const struct {
    const char* name;
    std::function<i32()> failing;
    i32 rc;
  } cases[] = {
      {"list-directed",
       [] {
         list_write_stmt s = {SF_ERR_RETURN, &at, 30, nullptr};
         if (i32 rc = __f90_sslw(&s)) return rc;
         return __f90_slw_r8(&s, 1.0 / 3.0);
       },
       err::record_too_long},
      {"NAMELIST",
       [&] {
         namelist_ctl ctl = {30, SF_ERR_RETURN, &at};
         return __f90_snw(&ctl, g.descriptor(), g.addresses());
       },
       err::record_too_long},
      {"formatted without a format",
       [] {
         fmt_stmt s = {30, SF_ERR_RETURN, &at, {0, nullptr, nullptr}, nullptr, {}};
         return __f90_ssfw(&s);
       },
       err::corrupted_format},
      {"formatted, a bad ADVANCE=",
       [] {
         fmt_stmt s = formatted_files::statement(30, "('abc')");
         if (i32 rc = __f90_ssfw(&s)) return rc;
         return __f90_sfw_advance(&s, "MAYBE", 5);
       },
       err::bad_advance},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      hand_unit::settings h;
      h.recl = 10;
      const hand_unit::connected u = hand_unit::connect(h);
      const i32 pre = non_advancing("('pre')");
      const i32 rc = c.failing();
      printf("%d %d %d %s", pre, rc, formatted("xyz"), u.path.c_str());
      __f90_cleanup();
    });
    const size_t p = r.out.find('/');
    ASSERT_NE(p, std::string::npos) << c.name << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, p), "0 " + std::to_string(c.rc) + " 0 ") << c.name;
    EXPECT_EQ(hand_unit::slurp(r.out.substr(p)), "pre\nxyz\n") << c.name;
    unlink(r.out.substr(p).c_str());
  }
  const limited_outcome o = under_size_limit(
      UF_FLUSH_AT_END, 0, 0, [&] { printf("%d ", non_advancing("('pre')")); },
      [] { printf("%d", formatted("xyz")); });
  EXPECT_EQ(o.out, "27 0");
  EXPECT_EQ(o.file, "xyz\n");
}

namespace {

// The record of 3,000 (or 100) times ch, and its text, for each kind of
// WRITE: formatted (A); list-directed, one value; NAMELIST, a group of one
// character variable, a record each for its name, the value and the '/'.
struct record_kind {
  const char* name;
  std::function<i32(char, size_t)> write;
  std::function<std::string(char, size_t)> text;
};

i32 namelist_of(char ch, size_t n) {
  static char value[3000];
  static nl_builder::group long_group = [] {
    nl_builder::group g("G");
    g.add("C", NL_CHARACTER, value, nl_builder::group::length(3000));
    return g;
  }();
  static nl_builder::group short_group = [] {
    nl_builder::group g("G");
    g.add("C", NL_CHARACTER, value, nl_builder::group::length(100));
    return g;
  }();
  nl_builder::group& g = n == 3000 ? long_group : short_group;
  memset(value, ch, n);
  namelist_ctl ctl = {30, SF_ERR_RETURN, &at};
  return __f90_snw(&ctl, g.descriptor(), g.addresses());
}

const record_kind record_kinds[] = {
    {"formatted", [](char ch, size_t n) { return formatted(std::string(n, ch)); },
     [](char ch, size_t n) { return std::string(n, ch) + "\n"; }},
    {"list-directed", [](char ch, size_t n) { return list_directed(std::string(n, ch)); },
     [](char ch, size_t n) { return std::string(" ").append(n, ch) + "\n"; }},
    {"NAMELIST", namelist_of,
     [](char ch, size_t n) { return std::string(" &G\n C = ").append(n, ch) + "\n /\n"; }},
};

}  // namespace

// Records of 3,000 'A', 'B', 'C', FLUSH; under a file-size limit, 'D'
// returns 0 and 'E' 27 (EFBIG) at the write-out of its statement's end
// (the unit writes out at every statement's end); the limit lifted, 100
// 'F' return 0. The record of E never arrives when none of it reached the
// file, and follows whole when part of it did: cut in its first line, or
// for NAMELIST in the value's line or just before the '/'.
TEST(FailedWriteOut, FailedRecordGoesUnlessPartOfItIsIn) {
  const posn_stmt flush = {30, SF_ERR_RETURN, &at};
  for (const record_kind& k : record_kinds) {
    std::string abcd;
    for (char ch : {'A', 'B', 'C', 'D'}) abcd += k.text(ch, 3000);
    const std::string e = k.text('E', 3000), f = k.text('F', 100);
    std::vector<size_t> parts = {0, 2, 1000};
    if (std::string(k.name) == "NAMELIST") parts.push_back(e.size() - 3);
    for (size_t part : parts) {
      SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(part) + " bytes of E in");
      const limited_outcome o = under_size_limit(
          UF_FLUSH_AT_END, 0, abcd.size() + part,
          [&] {
            for (char ch : {'A', 'B', 'C'}) k.write(ch, 3000);
            __f2003_flush(&flush);
            const i32 d = k.write('D', 3000);
            printf("%d %d ", d, k.write('E', 3000));
          },
          [&] {
            printf("%d ", k.write('F', 100));
            printf("%d", __f90_close(SF_ERR_RETURN, 30, &at));
          });
      EXPECT_EQ(o.out, "0 27 0 0");
      const std::string expected = part ? abcd + e + f : abcd + f;
      EXPECT_TRUE(o.file == expected)
          << o.file.size() << " bytes, expected " << abcd.size() + (part ? e.size() : 0) + f.size();
    }
  }
}

// A statement of several records whose write-out fails after "pre" went:
// a list-directed one that wraps its values over lines of RECL 80, a
// NAMELIST group of several lines, and a formatted one of two records
// whose second makes the first go (a buffer of 64 bytes). When none of its
// bytes reached the file, none arrive; when part did, all that it placed
// follows, its last line ended: the list and the group whole, and the
// formatted statement's first record, its second lost with its write-out
// (the record it was building).
TEST(FailedWriteOut, StatementOfSeveralLinesGoesOrFollowsWhole) {
  i32 ints[12];
  for (i32& v : ints) v = 123456789;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &ints[0])
      .add("J", NL_INTEGER_4, &ints[1])
      .add("K", NL_INTEGER_4, &ints[2]);
  const std::string x40(40, 'x'), y40(40, 'y');
  const struct {
    const char* name;
    u32 flags;
    u64 buffer;
    std::function<i32()> write;
    std::string text;  // all of its records
    std::string kept;  // what follows once part of it is in
  } cases[] = {
      {"list-directed, wrapped", UF_FLUSH_AT_END, 0,
       [&] {
         unit_block* u;
         __f90_get_numbered_unit_a(&u, 30, nullptr);
         u->recl = 80;
         __f90_release_unit(u);
         list_write_stmt s = {SF_ERR_RETURN, &at, 30, nullptr};
         if (i32 rc = __f90_sslw(&s)) return rc;
         for (i32& v : ints)
           if (i32 rc = __f90_slw_i4(&s, v)) return rc;
         return __f90_eslw(&s);
       },
       "", ""},
      {"NAMELIST", UF_FLUSH_AT_END, 0,
       [&] {
         namelist_ctl ctl = {30, SF_ERR_RETURN, &at};
         return __f90_snw(&ctl, g.descriptor(), g.addresses());
       },
       " &G\n I = 123456789\n J = 123456789\n K = 123456789\n /\n", ""},
      {"formatted, two records", 0, 64,
       [&] {
         fmt_stmt s = formatted_files::statement(30, "(A/A)");
         if (i32 rc = __f90_ssfw(&s)) return rc;
         if (i32 rc = __f90_sfw_ch(&s, x40.data(), 40)) return rc;
         if (i32 rc = __f90_sfw_ch(&s, y40.data(), 40)) return rc;
         return __f90_esfw(&s);
       },
       x40 + "\n" + y40 + "\n", x40 + "\n"},
  };
  for (const auto& c : cases) {
    // What the statement writes without a limit.
    std::string text = c.text;
    if (text.empty()) {
      const limited_outcome o = under_size_limit(
          c.flags, c.buffer, RLIM_INFINITY, [&] { printf("%d", c.write()); }, [] {});
      ASSERT_EQ(o.out, "0") << c.name;
      text = o.file;
    }
    ASSERT_GT(std::count(text.begin(), text.end(), '\n'), 1) << c.name << text;
    const std::string kept = c.kept.empty() ? text : c.kept;
    // Cut before it, after its first byte, after its first line, and just
    // before the newline of its next-to-last line.
    const size_t last = text.rfind('\n', text.size() - 2);
    for (size_t part : {size_t{0}, size_t{1}, text.find('\n') + 1, last}) {
      if (part >= kept.size()) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(part) + " bytes in");
      const limited_outcome o = under_size_limit(
          c.flags, c.buffer, 4 + part,
          [&] {
            const i32 pre = formatted("pre");
            printf("%d %d ", pre, c.write());
          },
          [&] { printf("%d", formatted("post")); });
      EXPECT_EQ(o.out, "0 27 0");
      EXPECT_EQ(o.file, std::string("pre\n").append(part ? kept : "") + "post\n");
    }
  }
}

// A list-directed WRITE whose first buffer of 64 bytes went to the file,
// and whose write-out of the second, full without a newline, then fails at
// the statement's end with nothing sent while the buffer cannot grow for
// the newline that would end its line: the line stays open, its characters
// counted in the column, and the next statement continues it.
TEST(FailedWriteOut, FollowingLineWithoutMemoryForItsNewline) {
  const std::string a63(63, 'a'), b63(63, 'b');
  std::vector<size_t> asked;
  const limited_outcome o = under_size_limit(
      0, 64, 64,
      [&] {
        list_write_stmt s = {SF_ERR_RETURN, &at, 30, nullptr};
        i32 rc = __f90_sslw(&s);
        if (!rc) rc = __f90_slw_ch(&s, a63.data(), 63);
        if (!rc) rc = __f90_slw_ch(&s, b63.data(), 63);
        if (!rc) rc = __f90_slw_ch(&s, "c", 1);
        if (!rc) {
          FailingHeap heap(varn::heap_use::unit_buffer);
          rc = __f90_eslw(&s);
          asked = FailingHeap::asked();
        }
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 30, nullptr);
        const i64 column = u->column;
        __f90_release_unit(u);
        printf("%d %lld %zu ", rc, static_cast<long long>(column), asked.empty() ? 0 : asked[0]);
      },
      [] { printf("%d", list_directed("xyz")); });
  // EFBIG; the buffer was to grow by a block for the newline.
  EXPECT_EQ(o.out, "27 128 128 0");
  EXPECT_EQ(o.file, " " + a63 + b63 + "cxyz\n");
}

// A non-advancing WRITE of "abcdef" on a stream file, then POS= or a READ
// moves away from its open line, and a WRITE fails before it places a
// character: the line was left behind, and nothing ends it where the file
// is now, neither over its first byte (POS=1) nor after what was read.
TEST(FailedStatement, LeavesALineBehindPositioningAlone) {
  auto non_advancing = [] {
    fmt_stmt s = formatted_files::statement(30, "('abcdef')");
    if (i32 rc = __f90_ssfw(&s)) return rc;
    if (i32 rc = __f90_sfw_advance(&s, "NO", 2)) return rc;
    return __f90_esfw(&s);
  };
  auto bad_advance = [](bool pos) {
    fmt_stmt s = formatted_files::statement(30, "('x')");
    if (i32 rc = pos ? __f90_ssfw_pos(&s, 1) : __f90_ssfw(&s)) return rc;
    return __f90_sfw_advance(&s, "MAYBE", 5);
  };
  const struct {
    const char* name;
    std::function<i32()> between, failing;
  } cases[] = {
      {"POS=1 in the failing WRITE", [] { return 0; }, [&] { return bad_advance(true); }},
      {"a READ at POS=2 between",
       [] {
         list_read_stmt r = {30, SF_ERR_RETURN, &at, nullptr, {}};
         if (i32 rc = __f90_sslr_pos(&r, 2)) return rc;
         char c[2];
         if (i32 rc = __f90_slr_ch(&r, c, 2)) return rc;
         return __f90_eslr(&r);
       },
       [&] { return bad_advance(false); }},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      hand_unit::settings h;
      h.unit_flags = UF_CONNECTED | UF_READ | UF_WRITE | UF_STREAM | UF_FORMATTED | UF_REGULAR;
      const hand_unit::connected u = hand_unit::connect(h);
      const i32 one = non_advancing();
      const i32 two = c.between();
      printf("%d %d %d %s", one, two, c.failing(), u.path.c_str());
      __f90_cleanup();
    });
    const size_t p = r.out.find('/');
    ASSERT_NE(p, std::string::npos) << c.name << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, p), "0 0 " + std::to_string(err::bad_advance) + " ") << c.name;
    EXPECT_EQ(hand_unit::slurp(r.out.substr(p)), "abcdef") << c.name;
    unlink(r.out.substr(p).c_str());
  }
}

// A non-advancing WRITE of "abcdef" on a stream file that writes out at
// every statement's end, then a WRITE at POS=1 whose write-out fails with
// nothing sent (a file-size limit of 0): its bytes go, and the line left
// behind keeps its column; nothing ends it over the file's first byte.
TEST(FailedWriteOut, LineLeftBehindKeepsItsColumn) {
  auto r = testsupport::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.unit_flags =
        UF_CONNECTED | UF_READ | UF_WRITE | UF_STREAM | UF_FORMATTED | UF_REGULAR | UF_FLUSH_AT_END;
    const hand_unit::connected u = hand_unit::connect(h);
    fmt_stmt s = formatted_files::statement(30, "('abcdef')");
    i32 one = __f90_ssfw(&s);
    if (!one) one = __f90_sfw_advance(&s, "NO", 2);
    if (!one) one = __f90_esfw(&s);
    const rlimit nothing = {0, RLIM_INFINITY}, any = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &nothing);
    fmt_stmt t = formatted_files::statement(30, "('xyz')");
    i32 two = __f90_ssfw_pos(&t, 1);
    if (!two) two = __f90_esfw(&t);
    setrlimit(RLIMIT_FSIZE, &any);
    printf("%d %d %lld %s", one, two, static_cast<long long>(u.u->column), u.path.c_str());
    __f90_cleanup();
  });
  const size_t p = r.out.find('/');
  ASSERT_NE(p, std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, p), "0 27 6 ");
  EXPECT_EQ(hand_unit::slurp(r.out.substr(p)), "abcdef");
  unlink(r.out.substr(p).c_str());
}

using hand_unit::hand_outcome;
using hand_unit::non_advancing_xy;
using hand_unit::on_hand_unit;
using hand_unit::write_of_kind;

// A non-advancing WRITE of "xy" returned 0; a WRITE of any kind refused at
// its start (POS= past the end of a stream file, POS= on a sequential
// unit, ASYNCHRONOUS='YES' on a unit connected without it) ends that line,
// as every failed WRITE does, and the next WRITE has a record of its own. A
// READ refused at its start changes nothing: the next WRITE continues the
// line.
TEST(FailedStatement, RefusedAtItsStartEndsTheLineLeftOpen) {
  constexpr u32 stream = UF_CONNECTED | UF_READ | UF_WRITE | UF_STREAM | UF_FORMATTED | UF_REGULAR;
  constexpr u32 sequential =
      UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR;
  const i64 past_end = 100, first = 1;
  const struct {
    const char* refusal;
    u32 unit_flags;
    u32 stmt_flags;
    const i64* pos;
    i32 rc;
  } refusals[] = {
      {"POS= past the end", stream, 0, &past_end, err::bad_pos},
      {"POS= on a sequential unit", sequential, 0, &first, err::stream_to_record_unit},
      {"ASYNCHRONOUS='YES'", stream, SF_ASYNC, nullptr, err::async_on_synchronous},
  };
  for (const auto& c : refusals) {
    hand_unit::settings h;
    h.unit_flags = c.unit_flags;
    for (const char* kind : {"formatted", "list-directed", "NAMELIST"}) {
      SCOPED_TRACE(std::string(kind) + " WRITE refused by " + c.refusal);
      const hand_outcome o = on_hand_unit(h, [&] {
        const i32 xy = non_advancing_xy();
        const i32 refused = write_of_kind(kind, c.stmt_flags, c.pos, "zz");
        printf("%d %d %d", xy, refused, write_of_kind("formatted", 0, nullptr, "more"));
      });
      EXPECT_EQ(o.out, "0 " + std::to_string(c.rc) + " 0");
      EXPECT_EQ(o.file, "xy\nmore\n");
    }
    SCOPED_TRACE(std::string("READ refused by ") + c.refusal);
    const hand_outcome o = on_hand_unit(h, [&] {
      const i32 xy = non_advancing_xy();
      list_read_stmt r = {30, SF_ERR_RETURN | c.stmt_flags, &at, nullptr, {}};
      const i32 refused = c.pos ? __f90_sslr_pos(&r, *c.pos) : __f90_sslr(&r);
      printf("%d %d %d", xy, refused, write_of_kind("formatted", 0, nullptr, "more"));
    });
    EXPECT_EQ(o.out, "0 " + std::to_string(c.rc) + " 0");
    EXPECT_EQ(o.file, "xymore\n");
  }
}

namespace {

// The last n bytes of s, all of it when it is shorter.
std::string last_bytes(const std::string& s, size_t n) {
  return s.substr(s.size() - std::min(s.size(), n));
}

}  // namespace

// A non-advancing "xy" on a stream file, written out; under a file-size
// limit a list-directed WRITE of a CHARACTER(9000) value, which goes to the
// file block by block straight from the item, returns EFBIG after 3, 100 or
// 4,000 of its bytes went: with POS=1 they went over the file's first
// bytes, and the torn line is ended all the same, as without POS=.
TEST(FailedWriteOut, LongItemEndsItsTornLineAfterPos) {
  std::string value(9000, ' ');
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('A' + i % 26);
  hand_unit::settings h;
  h.unit_flags = UF_CONNECTED | UF_READ | UF_WRITE | UF_STREAM | UF_FORMATTED | UF_REGULAR;
  for (const bool at_pos : {true, false})
    for (const rlim_t limit : {3, 100, 4000}) {
      SCOPED_TRACE((at_pos ? "POS=1, " : "no POS=, ") + std::to_string(limit) + " bytes in");
      const hand_outcome o = on_hand_unit(h, [&] {
        const i32 xy = non_advancing_xy();
        const posn_stmt flush = {30, SF_ERR_RETURN, &at};
        const i32 flushed = __f2003_flush(&flush);
        const rlimit small = {limit, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &small);
        list_write_stmt s = {SF_ERR_RETURN, &at, 30, nullptr};
        i32 rc = at_pos ? __f90_sslw_pos(&s, 1) : __f90_sslw(&s);
        if (!rc) rc = __f90_slw_ch(&s, value.data(), static_cast<i64>(value.size()));
        if (!rc) rc = __f90_eslw(&s);
        setrlimit(RLIMIT_FSIZE, &none);
        printf("%d %d %d %d", xy, flushed, rc, write_of_kind("formatted", 0, nullptr, "more"));
      });
      EXPECT_EQ(o.out, "0 0 27 0");
      const std::string torn = at_pos ? value.substr(0, limit) : "xy" + value.substr(0, limit - 2);
      const std::string expected = torn + "\nmore\n";
      EXPECT_TRUE(o.file == expected)
          << o.file.size() << " bytes ending \"" << last_bytes(o.file, 12) << "\", expected "
          << expected.size() << " ending \"" << last_bytes(expected, 12) << "\"";
    }
}

// A formatted WRITE of 'xyz' fails at its second item (1215), leaving its
// record pending and the delayed cut of the file still to come; the unit
// then writes out at every statement's end, and the cut is refused
// (EPERM): the WRITE of 'BB' whose cut fails returns the error, its record
// and the one before it sent once, and 'CC' follows them. Without the
// refusal the file ends after 'CC'.
TEST(FailedWriteOut, RefusedDelayedCutSendsNothingTwice) {
  const std::string old = "an older and longer text of the file\n";
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "the cut refused" : "the cut made");
    const hand_outcome o = on_hand_unit({}, [&] {
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 30, nullptr);
      const bool written = write(u->fd, old.data(), old.size()) == static_cast<ssize_t>(old.size());
      lseek(u->fd, 0, SEEK_SET);
      __f90_release_unit(u);
      if (!written) _exit(5);
      __f90_io_delay_ftruncate();
      fmt_stmt s = formatted_files::statement(30, "(A,F5.1)");
      i32 first = __f90_ssfw(&s);
      if (!first) first = __f90_sfw_ch(&s, "xyz", 3);
      if (!first) first = __f90_sfw_ch(&s, "c", 1);
      __f90_set_synchronous_flag(1);
      if (refused) testsupport::refuse_syscall(__NR_ftruncate, EPERM);
      const i32 bb = write_of_kind("formatted", 0, nullptr, "BB");
      const i32 cc = write_of_kind("formatted", 0, nullptr, "CC");
      printf("%d %d %d %d", first, bb, cc, __f90_close(SF_ERR_RETURN, 30, &at));
    });
    EXPECT_EQ(o.out, std::to_string(err::item_descriptor_mismatch) + (refused ? " 1 0 0" : " 0 0 0"));
    const std::string records = "xyz\nBB\nCC\n";
    EXPECT_EQ(o.file, refused ? records + old.substr(records.size()) : records);
  }
}

// A list-directed WRITE of 'ab' on a unit of RECL 6, in whose list a
// function runs a WRITE on the same unit, and whose next item, 1234567, is
// too long for the record (1010); then a WRITE of 'next'. The outer
// statement's exit is its own whatever the nested one did: after a nested
// WRITE that wrote 'inner' its bytes stay with the record the nested one
// ended, and no empty record appears; after one refused at its start its
// bytes go as though nothing had been nested. A nested WRITE that fails on
// its own item leaves the outer statement's line open for its next item.
TEST(FailedStatement, NestedWriteLeavesTheOuterStatementItsOwn) {
  const i64 pos = 1;
  const struct {
    const char* name;
    std::function<i32()> nested;
    i32 nested_rc;
    bool outer_fails;
    std::string file;
  } cases[] = {
      {"a formatted WRITE", [] { return write_of_kind("formatted", 0, nullptr, "inner"); }, 0,
       true, " abinner\nnext\n"},
      {"a list-directed WRITE", [] { return write_of_kind("list-directed", 0, nullptr, "in"); },
       0, true, " abin\nnext\n"},
      {"a WRITE refused at its start",
       [&] { return write_of_kind("list-directed", 0, &pos, "in"); }, err::stream_to_record_unit,
       true, "next\n"},
      {"a formatted WRITE that fails on its item",
       [] {
         fmt_stmt s = formatted_files::statement(30, "(F5.1)");
         if (i32 rc = __f90_ssfw(&s)) return rc;
         return __f90_sfw_ch(&s, "in", 2);
       },
       err::item_descriptor_mismatch, false, " abcd\nnext\n"},
  };
  hand_unit::settings h;
  h.recl = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const hand_outcome o = on_hand_unit(h, [&] {
      list_write_stmt s = {SF_ERR_RETURN, &at, 30, nullptr};
      i32 rc = __f90_sslw(&s);
      if (!rc) rc = __f90_slw_ch(&s, "ab", 2);
      const i32 nested = c.nested();
      if (!rc) rc = c.outer_fails ? __f90_slw_i4(&s, 1234567) : __f90_slw_ch(&s, "cd", 2);
      if (!rc) rc = __f90_eslw(&s);
      printf("%d %d %d", nested, rc, write_of_kind("formatted", 0, nullptr, "next"));
    });
    EXPECT_EQ(o.out, std::to_string(c.nested_rc) + " " +
                         std::to_string(c.outer_fails ? err::record_too_long : err::reentrant_io) +
                         " 0");
    EXPECT_EQ(o.file, c.file);
  }
}
