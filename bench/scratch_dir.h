// The benchmarks that open files by name work in a scratch directory of the
// process, entered once and removed at exit.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

inline void enter_scratch_dir() {
  static std::once_flag once;
  static std::string scratch;
  std::call_once(once, [] {
    char tmpl[] = "/tmp/varn-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) abort();
    scratch = tmpl;
    atexit([] { rmdir(scratch.c_str()); });
  });
}
