// Formatted WRITE to a CHARACTER variable, a statement per iteration, with
// the format parsed once as compiled code's table would be: INTEGER(4)
// items under I12, 10I8 and I12 after a repeated group of tabs, REAL(8)
// items under ES25.16 and F20.6; and list-directed WRITE of one INTEGER(4)
// to a CHARACTER(40) variable. The one-INTEGER statements have a floor
// beside them: the same characters made by std::to_chars in the variable,
// blank-padded. Beside them gfortran's run-time library doing the same
// statements, when gfortran was found.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formatted_bench.h"
#include "io.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_internal_i12(int value);
void gf_internal_10i8(const int* values);
void gf_internal_es25_16(double x);
void gf_internal_f20_6(double x);
void gf_internal_10es25_16(const double* values);
void gf_internal_record(int n, char* out);
}
#endif

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::reals;
using formatted_bench::value;
using formatted_bench::where;

inline fmt_internal_stmt block(const parsed& f, char* record, i32 len) {
  return formatted_bench::internal_block<fmt_internal_stmt>(f, record, len);
}

// WRITE (c, format) i with CHARACTER(len) c, len at most 32.
void write_i4(benchmark::State& state, const char* format, i32 len) {
  const parsed f(format);
  char record[32];
  unsigned i = 0;
  for (auto _ : state) {
    fmt_internal_stmt s = block(f, record, len);
    __f90_sifw(&s);
    __f90_ifw_i4(&s, value(i++));
    __f90_eifw(&s);
    benchmark::DoNotOptimize(record);
  }
  count(state, 1, "statements/s");
}

// WRITE (c, '(I12)') i with CHARACTER(12) c
void internal_i12(benchmark::State& state) { write_i4(state, "(I12)", 12); }
BENCHMARK(internal_i12);

// The floor of internal_i12: the digits right-justified in the 12
// characters, blanks before them.
void floor_internal_i12(benchmark::State& state) {
  char record[32];
  unsigned i = 0;
  for (auto _ : state) {
    char t[16];
    const size_t n = static_cast<size_t>(std::to_chars(t, t + sizeof t, value(i++)).ptr - t);
    memset(record, ' ', 12 - n);
    memcpy(record + 12 - n, t, n);
    benchmark::DoNotOptimize(record);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(floor_internal_i12);

// WRITE (c, *) i with CHARACTER(40) c
void internal_list_i4(benchmark::State& state) {
  char record[40];
  unsigned i = 0;
  for (auto _ : state) {
    list_internal_write_stmt s = {0, &where, 40, 0, record, nullptr, nullptr, nullptr};
    __f90_silw(&s);
    __f90_ilw_i4(&s, value(i++));
    __f90_eilw(&s);
    benchmark::DoNotOptimize(record);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(internal_list_i4);

// Its floor: a blank, the digits, blanks to the end.
void floor_internal_list_i4(benchmark::State& state) {
  char record[40];
  unsigned i = 0;
  for (auto _ : state) {
    record[0] = ' ';
    char* end = std::to_chars(record + 1, record + sizeof record, value(i++)).ptr;
    memset(end, ' ', static_cast<size_t>(record + sizeof record - end));
    benchmark::DoNotOptimize(record);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(floor_internal_list_i4);

// WRITE (c, '(12(2X,TL1),I12)') i with CHARACTER(24) c: a group of tabs
// alone before the item, carried out at once.
void internal_tab_group_i12(benchmark::State& state) { write_i4(state, "(12(2X,TL1),I12)", 24); }
BENCHMARK(internal_tab_group_i12);

// WRITE (c, '(10I8)') a(1:10) with CHARACTER(80) c: the elements one by one.
void internal_10i8(benchmark::State& state) {
  const parsed f("(10I8)");
  char record[80];
  int a[10];
  for (unsigned k = 0; k < 10; ++k) a[k] = value(k * 37) % 10000000;
  for (auto _ : state) {
    fmt_internal_stmt s = block(f, record, 80);
    __f90_sifw(&s);
    for (int v : a) __f90_ifw_i4(&s, v);
    __f90_eifw(&s);
    benchmark::DoNotOptimize(record);
  }
  count(state, 10, "values/s");
}
BENCHMARK(internal_10i8);

// WRITE (c, format) x with CHARACTER(len) c, x a REAL(8)
void one_real(benchmark::State& state, const char* format, i32 len) {
  const parsed f(format);
  char record[32];
  const std::vector<double>& v = reals<double>();
  size_t i = 0;
  for (auto _ : state) {
    fmt_internal_stmt s = block(f, record, len);
    __f90_sifw(&s);
    __f90_ifw_r8(&s, v[i++ & 1023]);
    __f90_eifw(&s);
    benchmark::DoNotOptimize(record);
  }
  count(state, 1, "statements/s");
}
void internal_es25_16(benchmark::State& state) { one_real(state, "(ES25.16)", 25); }
BENCHMARK(internal_es25_16);
void internal_f20_6(benchmark::State& state) { one_real(state, "(F20.6)", 20); }
BENCHMARK(internal_f20_6);

// WRITE (c, '(10ES25.16)') x(1:10) with CHARACTER(250) c
void internal_10es25_16(benchmark::State& state) {
  const parsed f("(10ES25.16)");
  char record[250];
  const std::vector<double>& v = reals<double>();
  size_t i = 0;
  for (auto _ : state) {
    fmt_internal_stmt s = block(f, record, 250);
    __f90_sifw(&s);
    for (int k = 0; k < 10; ++k) __f90_ifw_r8(&s, v[i++ & 1023]);
    __f90_eifw(&s);
    benchmark::DoNotOptimize(record);
  }
  count(state, 10, "values/s");
}
BENCHMARK(internal_10es25_16);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_internal_es25_16(benchmark::State& state) {
  const std::vector<double>& v = reals<double>();
  size_t i = 0;
  for (auto _ : state) gf_internal_es25_16(v[i++ & 1023]);
  count(state, 1, "statements/s");
}
BENCHMARK(gfortran_internal_es25_16);

void gfortran_internal_f20_6(benchmark::State& state) {
  const std::vector<double>& v = reals<double>();
  size_t i = 0;
  for (auto _ : state) gf_internal_f20_6(v[i++ & 1023]);
  count(state, 1, "statements/s");
}
BENCHMARK(gfortran_internal_f20_6);

void gfortran_internal_10es25_16(benchmark::State& state) {
  const std::vector<double>& v = reals<double>();
  double x[10];
  size_t i = 0;
  for (auto _ : state) {
    for (double& e : x) e = v[i++ & 1023];
    gf_internal_10es25_16(x);
  }
  count(state, 10, "values/s");
}
BENCHMARK(gfortran_internal_10es25_16);

void gfortran_internal_i12(benchmark::State& state) {
  unsigned i = 0;
  for (auto _ : state) gf_internal_i12(value(i++));
  count(state, 1, "statements/s");
}
BENCHMARK(gfortran_internal_i12);

void gfortran_internal_10i8(benchmark::State& state) {
  int a[10];
  for (unsigned k = 0; k < 10; ++k) a[k] = value(k * 37) % 10000000;
  for (auto _ : state) gf_internal_10i8(a);
  count(state, 10, "values/s");
}
BENCHMARK(gfortran_internal_10i8);
#endif

}  // namespace
