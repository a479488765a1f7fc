// PRINT *, and WRITE (6, '(A)') of a line of about 100 characters to
// standard output, redirected for the loop to a regular file or to a pipe
// that a thread drains: unit 6 writes through the stdio stream, whose buffer
// batches the records. Standard output must not be a terminal when the
// program starts, or stdio buffers it by lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "formatted_bench.h"
#include "io.h"
#include "scratch_dir.h"
#include "statements.h"
#include "unit.h"

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::where;

enum class target { file, pipe };

// 78 characters: a list-directed record of them fits the 80 of standard
// output's line; the formatted record takes 22 more.
const char line[] =
    "The quick brown fox jumps over the lazy dog, and the lazy dog sleeps on. 01234";
const char tail[] = " and twenty-two more..";

// Standard output goes to the target while the object lives. Unit 6 was
// set up on what standard output was when the program started: it is told
// whether the target is a regular file, as a unit set up on it would be.
class redirected_stdout {
 public:
  explicit redirected_stdout(target t) : kind(t) {
    fflush(stdout);
    saved = dup(1);
    int to = -1;
    if (t == target::file) {
      to = open("print.out", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    } else {
      int p[2];
      if (pipe(p) != 0) abort();
      reader = p[0];
      to = p[1];
      drainer = std::thread([fd = reader] {
        static char sink[65536];
        while (read(fd, sink, sizeof sink) > 0) {
        }
      });
    }
    if (to < 0 || saved < 0 || dup2(to, 1) < 0) abort();
    close(to);
    unit6 = set_regular(t == target::file);
  }
  ~redirected_stdout() {
    const posn_stmt flush = {6, 0, &where};
    __f2003_flush(&flush);
    set_regular(unit6);
    dup2(saved, 1);
    close(saved);
    if (drainer.joinable()) {
      drainer.join();
      close(reader);
    }
  }
  // A file that the loop keeps small: it is cut back now and then, outside
  // the timing; the append mode puts every write at its end.
  void keep_small(benchmark::State& state) {
    if (kind != target::file || (++statements & 0xffff) != 0) return;
    state.PauseTiming();
    if (ftruncate(1, 0) != 0) abort();
    state.ResumeTiming();
  }

 private:
  static bool set_regular(bool regular) {
    unit_block* u = nullptr;
    __f90_get_numbered_unit_a(&u, 6, &where);
    const bool was = u->unit_flags & UF_REGULAR;
    u->unit_flags = regular ? u->unit_flags | UF_REGULAR : u->unit_flags & ~UF_REGULAR;
    __f90_release_unit(u);
    return was;
  }
  target kind;
  int saved = -1;
  int reader = -1;
  bool unit6 = false;
  u64 statements = 0;
  std::thread drainer;
};

bool line_buffered(benchmark::State& state) {
  __f90_initio_a(&where);
  if (!__flbf(stdout)) return false;
  state.SkipWithError("standard output is line buffered: start the program with it redirected");
  return true;
}

// PRINT *, line
void print_list(benchmark::State& state, target t) {
  enter_scratch_dir();
  if (line_buffered(state)) return;
  redirected_stdout out(t);
  for (auto _ : state) {
    list_write_stmt s = {SF_UNIT_STAR, &where, 6, nullptr};
    __f90_sslw(&s);
    __f90_slw_ch(&s, line, sizeof line - 1);
    __f90_eslw(&s);
    out.keep_small(state);
  }
  count(state, 1);
}
BENCHMARK_CAPTURE(print_list, file, target::file);
BENCHMARK_CAPTURE(print_list, pipe, target::pipe);

// WRITE (6, '(A,A)') line, tail
void write6_a(benchmark::State& state, target t) {
  enter_scratch_dir();
  if (line_buffered(state)) return;
  const parsed f("(A,A)");
  redirected_stdout out(t);
  for (auto _ : state) {
    fmt_stmt s = {6, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    __f90_sfw_ch(&s, line, sizeof line - 1);
    __f90_sfw_ch(&s, tail, sizeof tail - 1);
    __f90_esfw(&s);
    out.keep_small(state);
  }
  count(state, 1);
}
BENCHMARK_CAPTURE(write6_a, file, target::file);
BENCHMARK_CAPTURE(write6_a, pipe, target::pipe);

}  // namespace
