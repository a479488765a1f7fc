#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
  const int e = errno;
  std::fprintf(stderr, "testsupport: %s: %s\n", what, std::strerror(e));
  std::fflush(stderr);
  std::abort();
}

[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "testsupport: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// A child made by plain fork (no exec) inherits every descriptor, so the
// parent ends of other live children must be closed there by hand, or those
// children would never see end of file on their stdin.
std::mutex g_fds_mutex;
std::set<int> g_parent_fds;

void track(int fd) {
  std::lock_guard<std::mutex> lock(g_fds_mutex);
  g_parent_fds.insert(fd);
}

void close_tracked(int& fd) noexcept {
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> lock(g_fds_mutex);
    g_parent_fds.erase(fd);
  }
  ::close(fd);
  fd = -1;
}

std::vector<int> tracked_fds() {
  std::lock_guard<std::mutex> lock(g_fds_mutex);
  return {g_parent_fds.begin(), g_parent_fds.end()};
}

void set_nonblocking(int fd) {
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) die("fcntl O_NONBLOCK");
}

Clock::time_point deadline_after(double seconds) {
  if (!(seconds > 0)) return Clock::now();
  seconds = std::min(seconds, 1e7);
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int ms_until(Clock::time_point t, int cap_ms) {
  const auto left = t - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, cap_ms));
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The reader of a stdin pipe may be gone; the test binary must get EPIPE
// rather than die of SIGPIPE, whatever its disposition is.
ssize_t write_without_sigpipe(int fd, const char* p, std::size_t n) {
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t r = ::write(fd, p, n);
  const int e = errno;
  if (r < 0 && e == EPIPE && !already_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return r;
}

// Reads until the pipe is empty; closes it at end of file.
void read_available(int& fd, std::string& sink) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      close_tracked(fd);
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    die("read from child pipe");
  }
}

void child_write(const char* s) {
  const std::size_t n = std::strlen(s);
  std::size_t off = 0;
  while (off < n) {
    const ssize_t w = ::write(2, s + off, n - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    off += static_cast<std::size_t>(w);
  }
}

[[noreturn]] void child_fail(const char* what, int e) {
  child_write("testsupport child: ");
  child_write(what);
  child_write(": ");
  child_write(std::strerror(e));
  child_write("\n");
  _exit(127);
}

// Moves fd out of 0..2 so the dup2 calls below cannot clobber one another.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) child_fail("fcntl F_DUPFD", errno);
  return moved;
}

struct ChildSetup {
  pid_t parent = -1;
  std::vector<int> parent_fds;
  int in = -1;  // -1: leave fd 0 closed
  int out = -1;
  int err = -1;
  bool pty = false;
  const std::string* cwd = nullptr;
  const std::map<std::string, std::optional<std::string>>* env = nullptr;
  const std::function<void()>* fn = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
};

[[noreturn]] void run_child_side(const ChildSetup& s) {
  // A child must not outlive a test binary that crashed or was interrupted.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != s.parent) _exit(126);

  // gtest, sanitizers and the code under test may have changed these; the
  // child must start as a freshly started program would.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  for (int fd : s.parent_fds) ::close(fd);

  if (s.pty) {
    if (setsid() < 0) child_fail("setsid", errno);
    if (ioctl(s.in, TIOCSCTTY, 0) < 0) child_fail("ioctl TIOCSCTTY", errno);
  }
  const int in = above_stdio(s.in);
  const int out = above_stdio(s.out);
  const int err = above_stdio(s.err);
  if (in >= 0) {
    if (dup2(in, 0) < 0) child_fail("dup2 stdin", errno);
  } else {
    ::close(0);
  }
  if (dup2(out, 1) < 0) child_fail("dup2 stdout", errno);
  if (dup2(err, 2) < 0) child_fail("dup2 stderr", errno);
  if (in >= 0) ::close(in);
  ::close(out);
  ::close(err);

  if (!s.cwd->empty() && chdir(s.cwd->c_str()) != 0) child_fail("chdir", errno);

  if (s.argv != nullptr) {
    execve(s.argv[0], s.argv, s.envp);
    child_fail(s.argv[0], errno);
  }

  for (const auto& [name, value] : *s.env) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  try {
    (*s.fn)();
  } catch (...) {
    child_write("testsupport child: exception escaped the child function\n");
    std::abort();
  }
  // _exit skips atexit handlers and static destructors of the test binary,
  // but output the function buffered should still reach the pipes.
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

Child Child::launch(const std::function<void()>* fn, const std::vector<std::string>* argv,
                    const ChildOptions& opt) {
  Child c;
  c.timeout_seconds_ = opt.timeout_seconds;

  // Built before fork so the exec path needs no allocation in the child.
  std::vector<std::string> env_strings;
  std::vector<char*> argp, envp;
  if (argv != nullptr) {
    if (argv->empty()) misuse("run_program/start_program: empty argv");
    for (const std::string& a : *argv) argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      const std::string name =
          eq ? std::string(*e, static_cast<std::size_t>(eq - *e)) : std::string(*e);
      if (opt.env.count(name) == 0) env_strings.emplace_back(*e);
    }
    for (const auto& [name, value] : opt.env) {
      if (value) env_strings.push_back(name + "=" + *value);
    }
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  int out_p[2], err_p[2];
  if (pipe2(out_p, O_CLOEXEC) != 0) die("pipe2");
  if (pipe2(err_p, O_CLOEXEC) != 0) die("pipe2");
  int in_child = -1;
  int in_parent = -1;
  if (opt.stdin_closed) {
    c.stdin_kind_ = Stdin::none;
  } else if (opt.stdin_pty) {
    c.stdin_kind_ = Stdin::pty;
    in_parent = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in_parent < 0) die("posix_openpt");
    if (grantpt(in_parent) != 0) die("grantpt");
    if (unlockpt(in_parent) != 0) die("unlockpt");
    char name[256];
    if (ptsname_r(in_parent, name, sizeof name) != 0) die("ptsname_r");
    // Opened here, not in the child, so the terminal is configured before
    // the child can read from it.
    in_child = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in_child < 0) die("open pty slave");
    termios t;
    if (tcgetattr(in_child, &t) != 0) die("tcgetattr");
    t.c_lflag |= ICANON | ISIG;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    if (tcsetattr(in_child, TCSANOW, &t) != 0) die("tcsetattr");
    c.eof_char_ = static_cast<char>(t.c_cc[VEOF]);
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ioctl(in_child, TIOCSWINSZ, &ws);
    if (opt.stdin_data) c.pending_ = *opt.stdin_data;
  } else if (opt.stdin_data) {
    c.stdin_kind_ = Stdin::pipe;
    int in_p[2];
    if (pipe2(in_p, O_CLOEXEC) != 0) die("pipe2");
    in_child = in_p[0];
    in_parent = in_p[1];
    c.pending_ = *opt.stdin_data;
  } else {
    in_child = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in_child < 0) die("open /dev/null");
  }
  if (c.stdin_kind_ == Stdin::pty && !c.pending_.empty()) {
    const char last = c.pending_.back();
    c.pty_line_start_ = last == '\n' || last == '\r' || last == c.eof_char_;
  }

  set_nonblocking(out_p[0]);
  set_nonblocking(err_p[0]);
  if (in_parent >= 0) set_nonblocking(in_parent);
  track(out_p[0]);
  track(err_p[0]);
  if (in_parent >= 0) track(in_parent);

  ChildSetup s;
  s.parent = getpid();
  s.parent_fds = tracked_fds();
  s.in = in_child;
  s.out = out_p[1];
  s.err = err_p[1];
  s.pty = c.stdin_kind_ == Stdin::pty;
  s.cwd = &opt.cwd;
  s.env = &opt.env;
  s.fn = fn;
  if (argv != nullptr) {
    s.argv = argp.data();
    s.envp = envp.data();
  }

  // Otherwise output the parent buffered would be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) run_child_side(s);

  ::close(out_p[1]);
  ::close(err_p[1]);
  if (in_child >= 0) ::close(in_child);
  c.pid_ = pid;
  c.out_fd_ = out_p[0];
  c.err_fd_ = err_p[0];
  c.in_fd_ = in_parent;
  return c;
}

Child Child::start(const std::function<void()>& fn, const ChildOptions& opt) {
  return launch(&fn, nullptr, opt);
}

Child Child::start_program(const std::vector<std::string>& argv, const ChildOptions& opt) {
  return launch(nullptr, &argv, opt);
}

void Child::take(Child& o) noexcept {
  pid_ = std::exchange(o.pid_, -1);
  out_fd_ = std::exchange(o.out_fd_, -1);
  err_fd_ = std::exchange(o.err_fd_, -1);
  in_fd_ = std::exchange(o.in_fd_, -1);
  stdin_kind_ = std::exchange(o.stdin_kind_, Stdin::none);
  pty_dead_ = o.pty_dead_;
  close_requested_ = o.close_requested_;
  pty_line_start_ = o.pty_line_start_;
  pty_eof_queued_ = o.pty_eof_queued_;
  eof_char_ = o.eof_char_;
  pending_ = std::move(o.pending_);
  o.pending_.clear();
  pending_off_ = std::exchange(o.pending_off_, 0);
  timeout_seconds_ = o.timeout_seconds_;
  reaped_ = std::exchange(o.reaped_, false);
  finished_ = std::exchange(o.finished_, false);
  status_ = o.status_;
  result_ = std::move(o.result_);
  o.result_ = ChildResult{};
}

Child::Child(Child&& o) noexcept { take(o); }

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    release();
    take(o);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() noexcept {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  close_tracked(out_fd_);
  close_tracked(err_fd_);
  close_tracked(in_fd_);
}

pid_t Child::pid() const { return pid_; }
const std::string& Child::out() const { return result_.out; }
const std::string& Child::err() const { return result_.err; }

void Child::send_signal(int sig) {
  if (pid_ <= 0) misuse("send_signal on an empty Child");
  if (reaped_) return;
  if (::kill(pid_, sig) != 0) die("kill");
}

// One poll over everything still open; false if there was nothing to poll.
bool Child::pump(int timeout_ms) {
  pollfd p[3];
  int n = 0;
  int io = -1, ie = -1, ii = -1;
  if (out_fd_ >= 0) {
    io = n;
    p[n++] = {out_fd_, POLLIN, 0};
  }
  if (err_fd_ >= 0) {
    ie = n;
    p[n++] = {err_fd_, POLLIN, 0};
  }
  short in_events = 0;
  if (in_fd_ >= 0 && !pty_dead_) {
    if (pending_off_ < pending_.size()) in_events |= POLLOUT;
    // Anything that comes back on the master is drained so it never fills.
    if (stdin_kind_ == Stdin::pty) in_events |= POLLIN;
  }
  if (in_events != 0) {
    ii = n;
    p[n++] = {in_fd_, in_events, 0};
  }
  if (n == 0) return false;
  const int r = poll(p, static_cast<nfds_t>(n), timeout_ms);
  if (r < 0) {
    if (errno == EINTR) return true;
    die("poll");
  }
  if (io >= 0 && p[io].revents != 0) read_available(out_fd_, result_.out);
  if (ie >= 0 && p[ie].revents != 0) read_available(err_fd_, result_.err);
  if (ii >= 0 && p[ii].revents != 0) service_stdin(p[ii].revents);
  settle_stdin();
  return true;
}

void Child::service_stdin(short revents) {
  if (stdin_kind_ == Stdin::pty) {
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EIO or end of file: no slave is open any more. The master itself
        // stays open until the child is reaped, so it gets no SIGHUP.
        pty_dead_ = true;
        break;
      }
    }
    if (revents & POLLHUP) pty_dead_ = true;
    if (pty_dead_) {
      pending_.clear();
      pending_off_ = 0;
      return;
    }
  } else if (revents & POLLERR) {
    // The child closed its end: nobody will read the rest.
    pending_.clear();
    pending_off_ = 0;
    close_tracked(in_fd_);
    return;
  }
  if (revents & POLLOUT) send_pending();
}

void Child::send_pending() {
  while (in_fd_ >= 0 && pending_off_ < pending_.size()) {
    const char* p = pending_.data() + pending_off_;
    const std::size_t left = pending_.size() - pending_off_;
    const ssize_t n = stdin_kind_ == Stdin::pipe ? write_without_sigpipe(in_fd_, p, left)
                                                 : ::write(in_fd_, p, left);
    if (n > 0) {
      pending_off_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && (errno == EPIPE || errno == EIO)) {
      pending_.clear();
      pending_off_ = 0;
      if (stdin_kind_ == Stdin::pipe) {
        close_tracked(in_fd_);
      } else {
        pty_dead_ = true;
      }
      return;
    }
    die("write to child stdin");
  }
  if (pending_off_ >= pending_.size()) {
    pending_.clear();
    pending_off_ = 0;
  }
}

void Child::settle_stdin() {
  if (stdin_kind_ == Stdin::pipe && close_requested_ && in_fd_ >= 0 &&
      pending_off_ >= pending_.size()) {
    close_tracked(in_fd_);
  }
}

void Child::queue_close() {
  if (stdin_kind_ == Stdin::pipe) {
    close_requested_ = true;
    settle_stdin();
  } else if (stdin_kind_ == Stdin::pty && !pty_eof_queued_ && !pty_dead_ && in_fd_ >= 0) {
    // VEOF only ends input at the start of a line; after a partial line the
    // first one just hands that line over.
    if (!pty_line_start_) pending_ += eof_char_;
    pending_ += eof_char_;
    pty_line_start_ = true;
    pty_eof_queued_ = true;
  }
}

// Pumps until queued stdin bytes are gone; false if the deadline came first.
bool Child::flush_stdin_until(Clock::time_point deadline) {
  for (;;) {
    settle_stdin();
    const bool done = in_fd_ < 0 || pty_dead_ ||
                      (pending_off_ >= pending_.size() &&
                       !(stdin_kind_ == Stdin::pipe && close_requested_));
    if (done) return true;
    if (Clock::now() >= deadline) return false;
    if (!pump(ms_until(deadline, 1000))) return true;
  }
}

void Child::write_stdin(const std::string& bytes) {
  if (pid_ <= 0) misuse("write_stdin on an empty Child");
  if (stdin_kind_ == Stdin::none) {
    misuse("write_stdin: the child's stdin is neither a pipe nor a pty "
           "(set stdin_data, possibly empty, or stdin_pty)");
  }
  if (stdin_kind_ == Stdin::pipe && close_requested_) misuse("write_stdin after close_stdin");
  if (bytes.empty()) return;
  if (in_fd_ < 0 || pty_dead_ || reaped_) return;
  pending_ += bytes;
  if (stdin_kind_ == Stdin::pty) {
    const char last = bytes.back();
    pty_line_start_ = last == '\n' || last == '\r' || last == eof_char_;
    pty_eof_queued_ = false;
  }
  flush_stdin_until(deadline_after(timeout_seconds_));
}

void Child::close_stdin() {
  if (pid_ <= 0) misuse("close_stdin on an empty Child");
  queue_close();
  flush_stdin_until(deadline_after(timeout_seconds_));
}

bool Child::wait_for(const std::string& text, bool on_err, double timeout_seconds) {
  if (pid_ <= 0) misuse("wait_for on an empty Child");
  const std::string& s = on_err ? result_.err : result_.out;
  const int& fd = on_err ? err_fd_ : out_fd_;
  const auto deadline = deadline_after(timeout_seconds);
  std::size_t from = 0;
  for (;;) {
    if (s.find(text, from) != std::string::npos) return true;
    from = s.size() >= text.size() ? s.size() - text.size() + 1 : 0;
    if (fd < 0 || Clock::now() >= deadline) return false;
    pump(ms_until(deadline, 1000));
  }
}

bool Child::wait_for_err(const std::string& text, double timeout_seconds) {
  return wait_for(text, true, timeout_seconds);
}

bool Child::wait_for_out(const std::string& text, double timeout_seconds) {
  return wait_for(text, false, timeout_seconds);
}

void Child::reap(bool block) {
  for (;;) {
    const pid_t r = waitpid(pid_, &status_, block ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return;
    }
    if (r == 0) return;
    if (errno == EINTR) continue;
    // ECHILD here usually means someone else reaped it (SIGCHLD ignored or a
    // handler calling waitpid(-1)); its status is lost.
    die("waitpid");
  }
}

// Once the child is gone everything it wrote is already in the pipes, so
// only a descendant still holding them open can delay end of file; give that
// a short idle grace rather than wait for it.
void Child::drain_after_exit() {
  const auto hard = Clock::now() + std::chrono::seconds(2);
  auto idle = Clock::now() + std::chrono::milliseconds(100);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < std::min(hard, idle)) {
    const std::size_t before = result_.out.size() + result_.err.size();
    pump(ms_until(std::min(hard, idle), 100));
    if (result_.out.size() + result_.err.size() != before) {
      idle = Clock::now() + std::chrono::milliseconds(100);
    }
  }
}

ChildResult Child::finish() {
  if (finished_) return result_;
  if (pid_ <= 0) misuse("finish on an empty Child");
  queue_close();
  const auto deadline = deadline_after(timeout_seconds_);
  int nap = 1;
  for (;;) {
    if (!reaped_) reap(false);
    if (reaped_) break;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      reap(true);
      result_.timed_out = true;
      break;
    }
    // While the pipes are open a short cap lets an exit be noticed even when
    // a descendant keeps them open; afterwards back off gently.
    const bool pipes_open = out_fd_ >= 0 || err_fd_ >= 0;
    const bool stdin_live = in_fd_ >= 0 && !pty_dead_ &&
                            (stdin_kind_ == Stdin::pty || pending_off_ < pending_.size());
    if (pipes_open) {
      pump(ms_until(deadline, 50));
    } else {
      if (stdin_live) {
        pump(ms_until(deadline, nap));
      } else {
        sleep_ms(ms_until(deadline, nap));
      }
      nap = std::min(nap * 2, 10);
    }
  }
  drain_after_exit();
  close_tracked(out_fd_);
  close_tracked(err_fd_);
  close_tracked(in_fd_);
  pending_.clear();
  pending_off_ = 0;
  if (WIFEXITED(status_)) {
    result_.exited = true;
    result_.exit_code = WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    result_.signaled = true;
    result_.signal = WTERMSIG(status_);
  }
  finished_ = true;
  return result_;
}

ChildResult run_in_child(const std::function<void()>& fn, const ChildOptions& opt) {
  return Child::start(fn, opt).finish();
}

ChildResult run_program(const std::vector<std::string>& argv, const ChildOptions& opt) {
  return Child::start_program(argv, opt).finish();
}

}  // namespace testsupport
