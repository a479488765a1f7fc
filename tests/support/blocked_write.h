// A signal sent to a thread while it is in write(2) on a pipe with no room
// and no reader draining it: the write waits, and the signal cuts it short
// with nothing sent. The moment is seen in /proc, not guessed by a timer.
#pragma once
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace blocked_write {

// Whether thread tid of this process is in write(2) or writev(2) on fd. A
// signal that comes once it is, on a pipe that is full and stays full, finds
// the write waiting or about to wait, and ends it with EINTR.
inline bool in_write(pid_t tid, int fd) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string nr, arg;
  f >> nr >> arg;
  char want[32];
  snprintf(want, sizeof want, "%#x", fd);
  return (nr == "1" || nr == "20") && arg == want;
}

// While it lives: sends `sig` to the thread that made it, once, as soon as
// that thread is in write(2) on fd. Its end stops the watch, whether or not
// the signal went.
class interrupt_when_in_write {
 public:
  interrupt_when_in_write(int fd, int sig)
      : watcher_([this, fd, sig, target = pthread_self(), tid = gettid()] {
          while (!stop_.load()) {
            if (in_write(tid, fd)) {
              pthread_kill(target, sig);
              return;
            }
            sched_yield();
          }
        }) {}
  ~interrupt_when_in_write() {
    stop_.store(true);
    watcher_.join();
  }
  interrupt_when_in_write(const interrupt_when_in_write&) = delete;
  interrupt_when_in_write& operator=(const interrupt_when_in_write&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

}  // namespace blocked_write
