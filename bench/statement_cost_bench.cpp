// What a statement costs: one-item list-directed WRITEs against a floor that
// only converts the same value and buffers the same bytes, on one thread and
// on eight (each on its own unit, and all on one), and a cycle of OPEN, one
// WRITE and CLOSE with STATUS='DELETE'. Beside each, gfortran's run-time
// library runs the same statements when gfortran was found. Every unit
// writes its fort.N in a scratch directory, the current directory of the
// process; throughput is items_per_second over real time, summed over the
// threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "bench_units.h"
#include "scratch_dir.h"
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

i32 value_of(u64 n) { return 100000 + static_cast<i32>(n & 0xffff); }

// The statements of this library; the units are opened by their first
// WRITE, as fort.N.
struct varn_statements {
  static void write_i4(i64 unit, i32 v) {
    list_write_stmt s = {0, &where, unit, nullptr};
    __f90_sslw(&s);
    __f90_slw_i4(&s, v);
    __f90_eslw(&s);
  }
  static void write_ch10(i64 unit) {
    list_write_stmt s = {0, &where, unit, nullptr};
    __f90_sslw(&s);
    __f90_slw_ch(&s, text10, 10);
    __f90_eslw(&s);
  }
  static void close_delete(i64 unit) { __f90_close(0x4, unit, &where); }
  static constexpr i64 i4_own = bench_unit::list_write_i4_own;
  static constexpr i64 i4_shared = bench_unit::list_write_i4_shared;
  static constexpr i64 ch10 = bench_unit::list_write_ch10;
};

#ifdef VARN_GFORTRAN_PEERS
struct gfortran_statements {
  static void write_i4(i64 unit, i32 v) { gf_write_i4(static_cast<int>(unit), v); }
  static void write_ch10(i64 unit) { gf_write_ch10(static_cast<int>(unit)); }
  static void close_delete(i64 unit) { gf_close_delete(static_cast<int>(unit)); }
  static constexpr i64 i4_own = bench_unit::gf_write_i4_own;
  static constexpr i64 i4_shared = bench_unit::gf_write_i4_shared;
  static constexpr i64 ch10 = bench_unit::gf_write_ch10;
};
#endif

// Argument 0: each thread on a unit of its own, from own up; 1: all on
// shared, which thread 0 closes at the end.
template <class S, class Statement>
void statements(benchmark::State& state, i64 own, i64 shared_unit, Statement statement) {
  enter_scratch_dir();
  const bool shared = state.range(0);
  const i64 unit = shared ? shared_unit : own + state.thread_index();
  u64 n = 0;
  for (auto _ : state) statement(unit, n++);
  if (!shared || state.thread_index() == 0) S::close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <class S>
void write_i4(benchmark::State& state) {
  statements<S>(state, S::i4_own, S::i4_shared,
                [](i64 unit, u64 n) { S::write_i4(unit, value_of(n)); });
}
template <class S>
void write_ch10(benchmark::State& state) {
  statements<S>(state, S::ch10, S::ch10, [](i64 unit, u64) { S::write_ch10(unit); });
}

// The floor: the same bytes converted and buffered as the unit buffers them
// (two blocks of the file), handed to write(2) when the buffer is full.
template <class Record>
void floor_of(benchmark::State& state, Record record) {
  enter_scratch_dir();
  const std::string name = "floor." + std::to_string(state.thread_index());
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  char buf[8192];
  size_t used = 0;
  u64 n = 0;
  for (auto _ : state) {
    if (used + 16 > sizeof buf) {
      if (write(fd, buf, used) < 0) abort();
      used = 0;
    }
    used = static_cast<size_t>(record(buf + used, n++) - buf);
    benchmark::ClobberMemory();
  }
  ::close(fd);
  unlink(name.c_str());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void floor_i4(benchmark::State& state) {
  floor_of(state, [](char* p, u64 n) {
    *p++ = ' ';
    p = std::to_chars(p, p + 12, value_of(n)).ptr;
    *p++ = '\n';
    return p;
  });
}

void floor_ch10(benchmark::State& state) {
  floor_of(state, [](char* p, u64) {
    *p++ = ' ';
    memcpy(p, text10, 10);
    p[10] = '\n';
    return p + 11;
  });
}

void open_write_delete(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = bench_unit::open_write_delete;
  for (auto _ : state) {
    __f90_open(0x2, unit, "cycle.txt", 9, 0, &where, 0);
    varn_statements::write_i4(unit, 1);
    __f90_close(0x4, unit, &where);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(write_i4<varn_statements>)->Name("list_write_i4")->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(floor_i4)->UseRealTime();
BENCHMARK(write_ch10<varn_statements>)->Name("list_write_ch10")->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(floor_ch10)->UseRealTime();
BENCHMARK(write_i4<varn_statements>)->Name("list_write_i4")->Arg(0)->Threads(8)->UseRealTime();
BENCHMARK(write_i4<varn_statements>)->Name("list_write_i4")->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(open_write_delete)->UseRealTime();

#ifdef VARN_GFORTRAN_PEERS
void gfortran_open_write_delete(benchmark::State& state) {
  enter_scratch_dir();
  for (auto _ : state) gf_open_write_delete(bench_unit::gf_open_write_delete);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(write_i4<gfortran_statements>)->Name("gfortran_write_i4")->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(write_ch10<gfortran_statements>)->Name("gfortran_write_ch10")->Arg(0)->Threads(1)->UseRealTime();
BENCHMARK(write_i4<gfortran_statements>)->Name("gfortran_write_i4")->Arg(0)->Threads(8)->UseRealTime();
BENCHMARK(write_i4<gfortran_statements>)->Name("gfortran_write_i4")->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(gfortran_open_write_delete)->UseRealTime();
#endif

}  // namespace
