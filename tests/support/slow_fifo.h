// Output to a FIFO that a slow reader drains, for the tests in which a
// signal cuts write-outs short: the FIFO and the file its reader copies it
// to, the reader, held back until a write-out has been cut short, and the
// check that the copy holds whole records.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "child.h"
#include "hand_unit.h"

namespace slow_fifo {

// A FIFO and the file its reader copies it to, in a directory of their own
// that goes with them.
struct files {
  std::string dir, fifo, copy;
  bool made = false;
  explicit files(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    fifo = dir + "/f";
    copy = dir + "/copy";
    made = mkfifo(fifo.c_str(), 0600) == 0;
  }
  ~files() {
    unlink(copy.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
  }
};

// The pipe of the FIFO holds two pages, set before the program opens it.
constexpr int pipe_size = 8192;

// The reader's hold: it reads nothing of the FIFO until the program lets it
// go, which run_statements does once a statement has failed with EINTR.
// With the reader held, the program's records fill the pipe and its next
// write-out waits until a signal cuts it short: the interruption is certain
// however busy the machine, not left to the reader being late.
class hold {
 public:
  explicit hold(int fd) : fd_(fd) {}
  void release() {
    if (fd_ < 0) return;
    ssize_t n;
    while ((n = write(fd_, "g", 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) _exit(6);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// In a process of its own: once let go (or once the program has ended),
// copies the FIFO, read from `in`, to the file, 256 bytes at a time with a
// pause after each, so that the writer waits in nearly every write-out.
// Exits 0 at the FIFO's end.
[[noreturn]] inline void read_slowly(const files& f, int in, int go) {
  char buf[256];
  if (read(go, buf, 1) < 0) _exit(3);
  close(go);
  const int to = open(f.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0) {
    if (write(to, buf, static_cast<size_t>(n)) != n) _exit(1);
    usleep(300);
  }
  _exit(n < 0 ? 2 : 0);
}

struct run_result {
  std::string statuses;  // one character per statement: '0', 'I' (EINTR) or '?'
  std::string tail;      // the results of the statements after them, and how it all ended
  std::string file;      // what the reader got
  std::string err;       // what the processes wrote to standard error
};

// One status character for each of `statements` runs of `statement`. The
// reader is let go at the first EINTR, and at the end in any case, so that
// what follows the statements never waits for it.
inline std::string run_statements(int statements,
                                  const std::function<std::int32_t(int)>& statement,
                                  hold& reader) {
  std::string statuses;
  for (int k = 0; k < statements; ++k) {
    const std::int32_t rc = statement(k);
    statuses += rc == 0 ? '0' : rc == EINTR ? 'I' : '?';
    if (rc == EINTR) reader.release();
  }
  reader.release();
  return statuses;
}

// `op` again while a signal interrupts it, a bounded number of times; its
// last result.
inline std::int32_t retry_interrupted(const std::function<std::int32_t()>& op) {
  std::int32_t rc;
  for (int tries = 0; (rc = op()) == EINTR && tries < 1000000; ++tries) {
  }
  return rc;
}

// In a child of the test: the reader, held, and the program, a process of
// its own so that it can end by exit, which writes to the FIFO while the
// reader drains it. The pipe's size is set before either opens the FIFO.
// `program` opens the FIFO for writing, writes the statuses of its
// statements (run_statements, given the hold), a newline and its results to
// the child's standard output, sends them, and ends the process or returns,
// which ends it by _exit(0). After its results come its wait status and the
// reader's.
inline run_result run_with_slow_reader(const files& f, const std::function<void(hold&)>& program) {
  run_result out;
  if (!f.made) {
    ADD_FAILURE() << "mkfifo";
    return out;
  }
  testsupport::ChildOptions opt;
  opt.timeout_seconds = 60;
  const testsupport::ChildResult r = testsupport::run_in_child(
      [&] {
        const int in = open(f.fifo.c_str(), O_RDONLY | O_NONBLOCK);
        int go[2];
        if (in < 0 || fcntl(in, F_SETPIPE_SZ, pipe_size) != pipe_size ||
            fcntl(in, F_SETFL, 0) != 0 || pipe(go) != 0) {
          printf("no FIFO of %d bytes", pipe_size);
          return;
        }
        const pid_t reader = fork();
        if (reader == 0) {
          close(go[1]);
          read_slowly(f, in, go[0]);
        }
        close(in);
        close(go[0]);
        const pid_t writer = fork();
        if (writer == 0) {
          hold h(go[1]);
          program(h);
          _exit(0);
        }
        close(go[1]);
        int program_status = -1, reader_status = -1;
        waitpid(writer, &program_status, 0);
        waitpid(reader, &reader_status, 0);
        printf("%d %d", program_status, reader_status);
      },
      opt);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const size_t nl = r.out.find('\n');
  if (nl != std::string::npos) {
    out.statuses = r.out.substr(0, nl);
    out.tail = r.out.substr(nl + 1);
  } else {
    ADD_FAILURE() << r.out;
  }
  out.file = hand_unit::slurp(f.copy);
  out.err = r.err;
  return out;
}

// The file is the texts of the statements in order: of every one that
// returned 0 all of it, once, and of those that failed each whole or
// nothing; some failed.
inline void expect_whole_records(const run_result& r, int statements,
                                 const std::function<std::string(int)>& text,
                                 const std::string& tail) {
  ASSERT_EQ(r.statuses.size(), static_cast<size_t>(statements)) << r.statuses;
  EXPECT_EQ(r.tail, tail);
  EXPECT_EQ(r.statuses.find('?'), std::string::npos) << r.statuses;
  EXPECT_NE(r.statuses.find('I'), std::string::npos) << "no write-out was interrupted";
  size_t pos = 0;
  for (int k = 0; k < statements; ++k) {
    const std::string t = text(k);
    if (r.file.compare(pos, t.size(), t) == 0)
      pos += t.size();
    else if (r.statuses[static_cast<size_t>(k)] == '0')
      FAIL() << "statement " << k << " is not at byte " << pos << " of " << r.file.size() << ": "
             << r.file.substr(pos, t.size() + 40);
  }
  EXPECT_EQ(pos, r.file.size()) << r.file.substr(pos, 80);
}

}  // namespace slow_fifo
