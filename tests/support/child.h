#pragma once
// Runs test code or a program in a child process and captures exactly what it
// writes to fd 1 and fd 2, plus how it ended.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ChildResult {
  std::string out;      // exact bytes written to fd 1
  std::string err;      // exact bytes written to fd 2
  bool exited = false;  // true: ended by exit; exit_code valid
  int exit_code = -1;
  bool signaled = false;  // true: ended by a signal; signal valid
  int signal = 0;
  bool timed_out = false;  // the helper killed it (SIGKILL) after the timeout
};

struct ChildOptions {
  // Set: the child's stdin is a pipe fed with these bytes, closed once they
  // are written (run_* and finish()); Child keeps it open for write_stdin()
  // until close_stdin() or finish(). Unset: /dev/null. With stdin_pty the
  // bytes are typed into the terminal instead.
  std::optional<std::string> stdin_data;
  bool stdin_closed = false;  // child starts with fd 0 closed (overrides the rest)
  // fd 0 is the slave of a fresh pseudo-terminal, the child's controlling
  // terminal in a session of its own; canonical mode, no echo. fd 1/2 stay pipes.
  bool stdin_pty = false;
  std::string cwd;  // non-empty: chdir there in the child
  std::map<std::string, std::optional<std::string>> env;  // set, or (nullopt) unset, in the child
  double timeout_seconds = 20.0;
};

// Runs fn in a forked child with default signal dispositions and no blocked
// signals. If fn returns, the child flushes C stdio and iostreams and calls
// _exit(0); an exception escaping fn makes it abort().
ChildResult run_in_child(const std::function<void()>& fn, const ChildOptions& opt = {});
// fork + execve of argv[0] (a path, no PATH search) with argv. If the exec
// fails the child reports why on fd 2 and exits with 127.
ChildResult run_program(const std::vector<std::string>& argv, const ChildOptions& opt = {});

// Interactive form: start, then talk to it, then finish.
class Child {
 public:
  static Child start(const std::function<void()>& fn, const ChildOptions& opt = {});
  static Child start_program(const std::vector<std::string>& argv, const ChildOptions& opt = {});
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();  // kills (SIGKILL) and reaps if still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const;
  // Reads output (both pipes, without deadlock) until `text` appears anywhere
  // in everything captured so far on stderr (resp. stdout), or the timeout
  // passes, or that stream reaches end of file. Returns whether it appeared.
  bool wait_for_err(const std::string& text, double timeout_seconds = 10.0);
  bool wait_for_out(const std::string& text, double timeout_seconds = 10.0);
  // Output captured so far.
  const std::string& out() const;
  const std::string& err() const;
  void send_signal(int sig);
  // Writes bytes to the child's stdin (pipe or pty master), reading output
  // meanwhile; returns once written or after opt.timeout_seconds (the rest
  // stays queued for finish()). Bytes for a child that closed its stdin are
  // dropped. Aborts if stdin is not a pipe/pty or was closed by close_stdin().
  void write_stdin(const std::string& bytes);
  // Pipe: closes it once queued bytes are written. Pty: types end-of-file
  // (VEOF; twice after an unfinished line) and keeps the terminal open.
  void close_stdin();
  // Closes stdin as close_stdin() does, then waits for the end (bounded by
  // opt.timeout_seconds from now; then SIGKILL and timed_out=true),
  // collecting all remaining output. Later calls return the same result.
  ChildResult finish();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Stdin { none, pipe, pty };

  Child() = default;
  static Child launch(const std::function<void()>* fn, const std::vector<std::string>* argv,
                      const ChildOptions& opt);
  bool pump(int timeout_ms);
  void service_stdin(short revents);
  void send_pending();
  void settle_stdin();
  void queue_close();
  bool flush_stdin_until(Clock::time_point deadline);
  bool wait_for(const std::string& text, bool on_err, double timeout_seconds);
  void reap(bool block);
  void drain_after_exit();
  void release() noexcept;
  void take(Child& o) noexcept;

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int in_fd_ = -1;  // pipe write end or pty master
  Stdin stdin_kind_ = Stdin::none;
  bool pty_dead_ = false;          // slave side gone: stop polling the master
  bool close_requested_ = false;   // pipe: close once pending_ is written
  bool pty_line_start_ = true;
  bool pty_eof_queued_ = false;
  char eof_char_ = 4;
  std::string pending_;
  std::size_t pending_off_ = 0;
  double timeout_seconds_ = 20.0;
  bool reaped_ = false;
  bool finished_ = false;
  int status_ = 0;
  ChildResult result_;
};

}  // namespace testsupport
