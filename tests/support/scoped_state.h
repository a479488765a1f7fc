// Guards of process-wide state that a test changes in the test binary's own
// process: each puts back, when it goes out of scope, what it found, so that
// the tests after it (in the same binary run) meet the process as it was.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace testsupport {

// The current directory, changed to `dir` (when given) for the guard's
// life and then back to the one it found, even if that one was renamed.
class scoped_cwd {
 public:
  scoped_cwd() : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (saved_ < 0) std::perror("scoped_cwd: open .");
  }
  explicit scoped_cwd(const std::string& dir) : scoped_cwd() {
    changed_ = ::chdir(dir.c_str()) == 0;
    if (!changed_) std::perror(("scoped_cwd: chdir " + dir).c_str());
  }
  ~scoped_cwd() {
    if (saved_ < 0) return;
    if (::fchdir(saved_) != 0) std::perror("scoped_cwd: fchdir back");
    ::close(saved_);
  }
  scoped_cwd(const scoped_cwd&) = delete;
  scoped_cwd& operator=(const scoped_cwd&) = delete;

  // The change to `dir` was made.
  bool changed() const { return changed_; }

 private:
  int saved_;
  bool changed_ = false;
};

// An environment variable, set to `value` (or unset, with nullopt) for the
// guard's life and then given back the value it had, or unset again.
class scoped_env {
 public:
  explicit scoped_env(std::string name) : name_(std::move(name)) {
    if (const char* v = std::getenv(name_.c_str())) saved_ = v;
  }
  scoped_env(std::string name, const std::optional<std::string>& value) : scoped_env(std::move(name)) {
    set(value);
  }
  ~scoped_env() { set(saved_); }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

  void set(const std::optional<std::string>& value) const {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace testsupport
