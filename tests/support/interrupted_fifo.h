// Reads that a signal cuts short: a unit connected to a FIFO whose writer
// pauses between two pieces of the input while SIGALRM, installed without
// SA_RESTART, arrives every 20 ms.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "child.h"
#include "io.h"
#include "unit.h"

namespace interrupted_fifo {

// In a child: unit 20, connected for formatted sequential READ with the
// extra unit flags, reads a FIFO that gets `first` and 0.3 s later
// `second`; `read` runs while the timer fires.
inline testsupport::ChildResult run(u32 unit_flags, const std::string& first,
                                    const std::string& second,
                                    const std::function<void()>& read) {
  char tmpl[] = "/tmp/varn-fifo-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string fifo = dir + "/f";
  testsupport::ChildResult r;
  if (mkfifo(fifo.c_str(), 0600) == 0)
    r = testsupport::run_in_child([&] {
      const pid_t writer = fork();
      if (writer == 0) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) _exit(1);
        usleep(300000);
        if (write(fd, second.data(), second.size()) != static_cast<ssize_t>(second.size()))
          _exit(1);
        _exit(0);
      }
      __f90_initio_a(nullptr);
      struct sigaction sa {};
      sa.sa_handler = [](int) {};
      sigaction(SIGALRM, &sa, nullptr);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 20, nullptr);
      u->fd = open(fifo.c_str(), O_RDONLY);
      u->unit_flags = UF_CONNECTED | UF_READ | UF_SEQUENTIAL | UF_FORMATTED | unit_flags;
      u->block_size = 4096;
      __f90_release_unit(u);
      const struct itimerval every = {{0, 20000}, {0, 20000}};
      setitimer(ITIMER_REAL, &every, nullptr);
      read();
      const struct itimerval off = {};
      setitimer(ITIMER_REAL, &off, nullptr);
    });
  unlink(fifo.c_str());
  rmdir(dir.c_str());
  return r;
}

}  // namespace interrupted_fifo
