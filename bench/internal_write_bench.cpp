// Formatted WRITE to a CHARACTER variable, a statement per iteration, with
// the format parsed once as compiled code's table would be: INTEGER(4)
// items under I12 and 10I8. Beside them gfortran's run-time library doing
// the same statements, when gfortran was found.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "formatted_bench.h"
#include "io.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_internal_i12(int value);
void gf_internal_10i8(const int* values);
void gf_internal_record(int n, char* out);
}
#endif

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::value;
using formatted_bench::where;

// The block as compiled code fills it before the start.
fmt_internal_stmt block(const parsed& f, char* record, i32 len) {
  fmt_internal_stmt s;
  s.flags = 0;
  s.loc = &where;
  s.reclen = len;
  s.rank = 0;
  s.storage = record;
  s.fmt = {0, f.words, f.counters};
  return s;
}

// WRITE (c, '(I12)') i with CHARACTER(12) c
void internal_i12(benchmark::State& state) {
  const parsed f("(I12)");
  char record[12];
  unsigned i = 0;
  for (auto _ : state) {
    fmt_internal_stmt s = block(f, record, 12);
    __f90_sifw(&s);
    __f90_ifw_i4(&s, value(i++));
    __f90_eifw(&s);
    benchmark::DoNotOptimize(record);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(internal_i12);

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

#ifdef VARN_GFORTRAN_PEERS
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
