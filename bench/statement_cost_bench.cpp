// What a statement costs: one-item list-directed WRITEs to a file against a
// floor that only converts the same value and buffers the same bytes, on one
// thread and on eight (each on its own unit, and all on one), and a cycle of
// OPEN, one WRITE and CLOSE with STATUS='DELETE'. Beside each, gfortran's
// run-time library runs the same statements when gfortran was found.
// Throughput is items_per_second over real time, summed over the threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "io.h"
#include "statements.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_write_i4(int unit, int value);
void gf_write_ch10(int unit);
void gf_close_delete(int unit);
void gf_open_write_delete(int unit);
}
#endif

namespace {

const source_location where = {25, 1, "bench.f90"};
const char text10[] = "abcdefghij";

// Both libraries open fort.N in the current directory: a scratch directory
// of the process, removed at exit.
std::string scratch;
void enter_scratch_dir() {
  static std::once_flag once;
  std::call_once(once, [] {
    char tmpl[] = "/tmp/varn-statement-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) abort();
    scratch = tmpl;
    atexit([] { rmdir(scratch.c_str()); });
  });
}

i32 value_of(u64 n) { return 100000 + static_cast<i32>(n & 0xffff); }

void write_i4(i64 unit, i32 v) {
  list_write_stmt s = {0, &where, unit, nullptr};
  __f90_sslw(&s);
  __f90_slw_i4(&s, v);
  __f90_eslw(&s);
}

void write_ch10(i64 unit) {
  list_write_stmt s = {0, &where, unit, nullptr};
  __f90_sslw(&s);
  __f90_slw_ch(&s, text10, 10);
  __f90_eslw(&s);
}

void close_delete(i64 unit) { __f90_close(0x4, unit, &where); }

// Arguments: 0 each thread on a unit of its own, 1 all on one unit.
i64 unit_for(const benchmark::State& state, i64 base) {
  return state.range(0) ? base : base + 1 + state.thread_index();
}

void finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void list_write_i4(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = unit_for(state, 30);
  u64 n = 0;
  for (auto _ : state) write_i4(unit, value_of(n++));
  if (!state.range(0) || state.thread_index() == 0) close_delete(unit);
  finish(state);
}

void list_write_ch10(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = unit_for(state, 30);
  for (auto _ : state) write_ch10(unit);
  if (!state.range(0) || state.thread_index() == 0) close_delete(unit);
  finish(state);
}

// The floor: the same bytes converted and buffered as the unit buffers them
// (two blocks of the file), handed to write(2) when the buffer is full.
struct floor_file {
  int fd;
  char buf[8192];
  size_t used = 0;
  std::string name;
  explicit floor_file(int thread) : name("floor." + std::to_string(thread)) {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  ~floor_file() {
    flush();
    close(fd);
    unlink(name.c_str());
  }
  void flush() {
    if (used && write(fd, buf, used) < 0) abort();
    used = 0;
  }
  char* room(size_t n) {
    if (used + n > sizeof buf) flush();
    return buf + used;
  }
};

void floor_i4(benchmark::State& state) {
  enter_scratch_dir();
  floor_file f(state.thread_index());
  u64 n = 0;
  for (auto _ : state) {
    char* p = f.room(16);
    *p++ = ' ';
    p = std::to_chars(p, p + 12, value_of(n++)).ptr;
    *p++ = '\n';
    f.used = static_cast<size_t>(p - f.buf);
  }
  finish(state);
}

void floor_ch10(benchmark::State& state) {
  enter_scratch_dir();
  floor_file f(state.thread_index());
  for (auto _ : state) {
    char* p = f.room(12);
    *p++ = ' ';
    memcpy(p, text10, 10);
    p[10] = '\n';
    f.used += 12;
    benchmark::ClobberMemory();
  }
  finish(state);
}

void open_write_delete(benchmark::State& state) {
  enter_scratch_dir();
  for (auto _ : state) {
    __f90_open(0x2, 40, "cycle.txt", 9, 0, &where, 0);
    write_i4(40, 1);
    __f90_close(0x4, 40, &where);
  }
  finish(state);
}

BENCHMARK(list_write_i4)->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(floor_i4)->Threads(1)->UseRealTime();
BENCHMARK(list_write_ch10)->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(floor_ch10)->Threads(1)->UseRealTime();
BENCHMARK(list_write_i4)->Arg(0)->Threads(8)->UseRealTime();
BENCHMARK(list_write_i4)->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(open_write_delete)->UseRealTime();

#ifdef VARN_GFORTRAN_PEERS
void gfortran_write_i4(benchmark::State& state) {
  enter_scratch_dir();
  const int unit = static_cast<int>(unit_for(state, 60));
  u64 n = 0;
  for (auto _ : state) gf_write_i4(unit, value_of(n++));
  if (!state.range(0) || state.thread_index() == 0) gf_close_delete(unit);
  finish(state);
}

void gfortran_write_ch10(benchmark::State& state) {
  enter_scratch_dir();
  const int unit = static_cast<int>(unit_for(state, 60));
  for (auto _ : state) gf_write_ch10(unit);
  if (!state.range(0) || state.thread_index() == 0) gf_close_delete(unit);
  finish(state);
}

void gfortran_open_write_delete(benchmark::State& state) {
  enter_scratch_dir();
  for (auto _ : state) gf_open_write_delete(70);
  finish(state);
}

BENCHMARK(gfortran_write_i4)->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(gfortran_write_ch10)->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(gfortran_write_i4)->Arg(0)->Threads(8)->UseRealTime();
BENCHMARK(gfortran_write_i4)->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(gfortran_open_write_delete)->UseRealTime();
#endif

}  // namespace
