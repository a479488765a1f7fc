// Formatted WRITE statements to a regular file, a statement per iteration,
// with the format parsed once as compiled code's table would be: literals
// and positions, INTEGER(4) items under I12, and REAL(8) and REAL(4) items
// under ES24.16 and E15.7. Beside them gfortran's run-time library doing
// the same statements, when gfortran was found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formatted_bench.h"
#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_write_literals(int unit);
void gf_write_nonadvancing_pair(int unit);
void gf_close_delete(int unit);
void gf_write_i12(int unit, int value);
void gf_write_50i12(int unit, const int* values);
void gf_write_es24_16_r8(int unit, double x);
void gf_write_e15_7_r8(int unit, double x);
void gf_write_es24_16_r4(int unit, float x);
void gf_write_e15_7_r4(int unit, float x);
}
#endif

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::reals;
using formatted_bench::value;
using formatted_bench::where;

void write_statement(i64 unit, const parsed& f, const char* advance = nullptr) {
  fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
  __f90_ssfw(&s);
  if (advance) __f90_sfw_advance(&s, advance, 2);
  __f90_esfw(&s);
}

// WRITE (u, '(''abc'',T10,''x'',2X,''yz'')')
void formatted_literals(benchmark::State& state) {
  enter_scratch_dir();
  const parsed f("('abc',T10,'x',2X,'yz')");
  for (auto _ : state) write_statement(41, f);
  count(state, 1);
  __f90_close(0x4, 41, &where);
}
BENCHMARK(formatted_literals);

// WRITE (u, '(''ab'')', ADVANCE='NO') then WRITE (u, '(''cd'')'): two
// statements per iteration.
void formatted_nonadvancing_pair(benchmark::State& state) {
  enter_scratch_dir();
  const parsed ab("('ab')"), cd("('cd')");
  for (auto _ : state) {
    write_statement(42, ab, "NO");
    write_statement(42, cd);
  }
  count(state, 2);
  __f90_close(0x4, 42, &where);
}
BENCHMARK(formatted_nonadvancing_pair);

// WRITE (u, '(I12)') i
void formatted_i12(benchmark::State& state) {
  enter_scratch_dir();
  const parsed f("(I12)");
  unsigned i = 0;
  for (auto _ : state) {
    fmt_stmt s = {43, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    __f90_sfw_i4(&s, value(i++));
    __f90_esfw(&s);
  }
  count(state, 1);
  __f90_close(0x4, 43, &where);
}
BENCHMARK(formatted_i12);

// WRITE (u, '(50I12)') a(1:50): compiled code passes the elements one by
// one.
void formatted_50i12(benchmark::State& state) {
  enter_scratch_dir();
  const parsed f("(50I12)");
  int a[50];
  for (unsigned k = 0; k < 50; ++k) a[k] = value(k * 37);
  for (auto _ : state) {
    fmt_stmt s = {44, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    for (int v : a) __f90_sfw_i4(&s, v);
    __f90_esfw(&s);
  }
  count(state, 50, "items/s");
  __f90_close(0x4, 44, &where);
}
BENCHMARK(formatted_50i12);

template <class T>
void write_reals(benchmark::State& state, i64 unit, const char* format) {
  enter_scratch_dir();
  const parsed f(format);
  const std::vector<T>& v = reals<T>();
  size_t i = 0;
  for (auto _ : state) {
    fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    if constexpr (sizeof(T) == 8)
      __f90_sfw_r8(&s, v[i++ & 1023]);
    else
      __f90_sfw_r4(&s, v[i++ & 1023]);
    __f90_esfw(&s);
  }
  count(state, 1);
  __f90_close(0x4, unit, &where);
}

// WRITE (u, '(ES24.16)') x and WRITE (u, '(E15.7)') x.
void formatted_es24_16_r8(benchmark::State& state) { write_reals<double>(state, 45, "(ES24.16)"); }
void formatted_e15_7_r8(benchmark::State& state) { write_reals<double>(state, 46, "(E15.7)"); }
void formatted_es24_16_r4(benchmark::State& state) { write_reals<float>(state, 47, "(ES24.16)"); }
void formatted_e15_7_r4(benchmark::State& state) { write_reals<float>(state, 48, "(E15.7)"); }
BENCHMARK(formatted_es24_16_r8);
BENCHMARK(formatted_e15_7_r8);
BENCHMARK(formatted_es24_16_r4);
BENCHMARK(formatted_e15_7_r4);

#ifdef VARN_GFORTRAN_PEERS
template <class T, void (*write)(int, T)>
void gfortran_reals(benchmark::State& state, int unit) {
  enter_scratch_dir();
  const std::vector<T>& v = reals<T>();
  size_t i = 0;
  for (auto _ : state) write(unit, v[i++ & 1023]);
  count(state, 1);
  gf_close_delete(unit);
}
void gfortran_formatted_es24_16_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_es24_16_r8>(state, 75);
}
void gfortran_formatted_e15_7_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_e15_7_r8>(state, 76);
}
void gfortran_formatted_es24_16_r4(benchmark::State& state) {
  gfortran_reals<float, gf_write_es24_16_r4>(state, 77);
}
void gfortran_formatted_e15_7_r4(benchmark::State& state) {
  gfortran_reals<float, gf_write_e15_7_r4>(state, 78);
}
BENCHMARK(gfortran_formatted_es24_16_r8);
BENCHMARK(gfortran_formatted_e15_7_r8);
BENCHMARK(gfortran_formatted_es24_16_r4);
BENCHMARK(gfortran_formatted_e15_7_r4);

void gfortran_formatted_i12(benchmark::State& state) {
  enter_scratch_dir();
  unsigned i = 0;
  for (auto _ : state) gf_write_i12(73, value(i++));
  count(state, 1);
  gf_close_delete(73);
}
BENCHMARK(gfortran_formatted_i12);

void gfortran_formatted_50i12(benchmark::State& state) {
  enter_scratch_dir();
  int a[50];
  for (unsigned k = 0; k < 50; ++k) a[k] = value(k * 37);
  for (auto _ : state) gf_write_50i12(74, a);
  count(state, 50, "items/s");
  gf_close_delete(74);
}
BENCHMARK(gfortran_formatted_50i12);

void gfortran_formatted_literals(benchmark::State& state) {
  enter_scratch_dir();
  for (auto _ : state) gf_write_literals(71);
  count(state, 1);
  gf_close_delete(71);
}
BENCHMARK(gfortran_formatted_literals);

void gfortran_formatted_nonadvancing_pair(benchmark::State& state) {
  enter_scratch_dir();
  for (auto _ : state) gf_write_nonadvancing_pair(72);
  count(state, 2);
  gf_close_delete(72);
}
BENCHMARK(gfortran_formatted_nonadvancing_pair);
#endif

}  // namespace
