// Reads that a signal cuts short: a unit connected to a FIFO whose writer
// sends the input in pieces with pauses between them, while SIGALRM,
// installed without SA_RESTART, keeps arriving.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "child.h"
#include "io.h"
#include "unit.h"

namespace interrupted_fifo {

// Who reads the FIFO, and how often the signal comes.
struct reader {
  // Unit 20, connected for READ with the access and form bits of
  // `connection` and these extra unit flags, and the block size of a
  // BUFFER= specifier, reads its descriptor; with on_stdin the FIFO is
  // standard input and the preconnected unit 5 reads it through its stdio
  // stream.
  u32 unit_flags = 0;
  bool on_stdin = false;
  long period_us = 20000;
  u32 connection = UF_SEQUENTIAL | UF_FORMATTED;
  u64 block_size = 4096;
};

// In a child: the reader of `how`, on a FIFO that `feed` writes from a
// process of its own (given the FIFO's descriptor); `read` runs while the
// timer fires. The signal state is restored afterwards.
inline testsupport::ChildResult run_fed(const reader& how, const std::function<void(int)>& feed,
                                        const std::function<void()>& read) {
  char tmpl[] = "/tmp/varn-fifo-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string fifo = dir + "/f";
  testsupport::ChildResult r;
  if (mkfifo(fifo.c_str(), 0600) == 0)
    r = testsupport::run_in_child([&] {
      const pid_t writer = fork();
      if (writer == 0) {
        feed(open(fifo.c_str(), O_WRONLY));
        _exit(0);
      }
      const int fd = open(fifo.c_str(), O_RDONLY);
      if (how.on_stdin) {
        dup2(fd, 0);
        close(fd);
      }
      __f90_initio_a(nullptr);
      struct sigaction sa {}, old {};
      sa.sa_handler = [](int) {};
      sigaction(SIGALRM, &sa, &old);
      if (!how.on_stdin) {
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 20, nullptr);
        u->fd = fd;
        u->unit_flags = UF_CONNECTED | UF_READ | how.connection | how.unit_flags;
        u->block_size = how.block_size;
        __f90_release_unit(u);
      }
      const struct itimerval every = {{0, how.period_us}, {0, how.period_us}};
      setitimer(ITIMER_REAL, &every, nullptr);
      read();
      const struct itimerval off = {};
      setitimer(ITIMER_REAL, &off, nullptr);
      sigaction(SIGALRM, &old, nullptr);
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    });
  unlink(fifo.c_str());
  rmdir(dir.c_str());
  return r;
}

// The writer sends `first`, and 0.3 s later `second`, under a signal every
// 20 ms: a READ waiting for the second part is interrupted.
inline testsupport::ChildResult run(u32 unit_flags, const std::string& first,
                                    const std::string& second,
                                    const std::function<void()>& read) {
  return run_fed(
      {.unit_flags = unit_flags},
      [&](int fd) {
        if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) _exit(1);
        usleep(300000);
        if (write(fd, second.data(), second.size()) != static_cast<ssize_t>(second.size()))
          _exit(1);
      },
      read);
}

// The input in pieces of 1 to max_piece bytes, a pause of some tens of
// microseconds after each, under a signal every 50 microseconds: reads
// are interrupted anywhere in a record, and often.
inline testsupport::ChildResult storm(reader how, const std::string& input,
                                      const std::function<void()>& read, size_t max_piece = 29) {
  how.period_us = 50;
  return run_fed(
      how,
      [&](int fd) {
        unsigned seed = 12345;
        for (size_t at = 0; at < input.size();) {
          seed = seed * 1103515245u + 12345u;
          size_t n = 1 + (seed >> 16) % max_piece;
          if (n > input.size() - at) n = input.size() - at;
          if (write(fd, input.data() + at, n) != static_cast<ssize_t>(n)) _exit(1);
          at += n;
          const timespec pause = {0, 20000};
          nanosleep(&pause, nullptr);
        }
      },
      read);
}

// A statement run again while it fails with EINTR, as a program does that
// takes IOSTAT=4 for an invitation to try again: its last result. Each
// failure counts in *interrupted.
template <class Statement>
i32 retried(Statement&& statement, long* interrupted) {
  for (;;) {
    const i32 rc = statement();
    if (rc != EINTR) return rc;
    ++*interrupted;
  }
}

}  // namespace interrupted_fifo
