// Formatted READ from a CHARACTER variable, a statement per iteration, with
// the format parsed once as compiled code's table would be: INTEGER(4)
// items under I12 and 10I8, REAL(8) items of 17 digits under E25.16 and
// 10E25.16. Beside them gfortran's run-time library reading the same
// records with the same statements, when gfortran was found.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formatted_bench.h"
#include "io.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_internal_read_put(int n, int k, const char* text);
void gf_internal_read_i12(int k, int* value);
void gf_internal_read_10i8(int* values);
void gf_internal_read_e25_16(int k, double* x);
void gf_internal_read_10e25_16(double* values);
}
#endif

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::reals;
using formatted_bench::value;
using formatted_bench::where;

inline fmt_internal_read_stmt block(const parsed& f, char* record, i32 len) {
  return formatted_bench::internal_block<fmt_internal_read_stmt>(f, record, len);
}

// The records the statements read: 1024 of one value each, and one of ten.
struct records {
  std::vector<std::string> i12, e25;
  std::string i8x10, e25x10;
  records() {
    char b[32];
    for (unsigned k = 0; k < 1024; ++k) {
      snprintf(b, sizeof b, "%12d", value(k));
      i12.emplace_back(b);
      snprintf(b, sizeof b, "%25.16E", reals<double>()[k]);
      e25.emplace_back(b);
    }
    for (unsigned k = 0; k < 10; ++k) {
      snprintf(b, sizeof b, "%8d", value(k * 37) % 10000000);
      i8x10 += b;
      snprintf(b, sizeof b, "%25.16E", reals<double>()[k]);
      e25x10 += b;
    }
#ifdef VARN_GFORTRAN_PEERS
    for (unsigned k = 0; k < 1024; ++k) {
      gf_internal_read_put(12, static_cast<int>(k + 1), i12[k].data());
      gf_internal_read_put(25, static_cast<int>(k + 1), e25[k].data());
    }
    gf_internal_read_put(80, 1, i8x10.data());
    gf_internal_read_put(250, 1, e25x10.data());
#endif
  }
};
records& the_records() {
  static records r;
  return r;
}

// READ (c, '(I12)') i with CHARACTER(12) c
void internal_read_i12(benchmark::State& state) {
  const parsed f("(I12)");
  records& r = the_records();
  unsigned i = 0;
  i32 v;
  for (auto _ : state) {
    fmt_internal_read_stmt s = block(f, r.i12[i++ & 1023].data(), 12);
    __f90_sifr(&s);
    __f90_ifr_i4(&s, &v);
    __f90_eifr(&s);
    benchmark::DoNotOptimize(v);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(internal_read_i12);

// READ (c, '(10I8)') a(1:10) with CHARACTER(80) c: the elements one by one.
void internal_read_10i8(benchmark::State& state) {
  const parsed f("(10I8)");
  records& r = the_records();
  i32 a[10];
  for (auto _ : state) {
    fmt_internal_read_stmt s = block(f, r.i8x10.data(), 80);
    __f90_sifr(&s);
    for (i32& v : a) __f90_ifr_i4(&s, &v);
    __f90_eifr(&s);
    benchmark::DoNotOptimize(a);
  }
  count(state, 10, "values/s");
}
BENCHMARK(internal_read_10i8);

// READ (c, '(E25.16)') x with CHARACTER(25) c
void internal_read_e25_16(benchmark::State& state) {
  const parsed f("(E25.16)");
  records& r = the_records();
  unsigned i = 0;
  double x;
  for (auto _ : state) {
    fmt_internal_read_stmt s = block(f, r.e25[i++ & 1023].data(), 25);
    __f90_sifr(&s);
    __f90_ifr_r8(&s, &x);
    __f90_eifr(&s);
    benchmark::DoNotOptimize(x);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(internal_read_e25_16);

// READ (c, '(10E25.16)') x(1:10) with CHARACTER(250) c
void internal_read_10e25_16(benchmark::State& state) {
  const parsed f("(10E25.16)");
  records& r = the_records();
  double x[10];
  for (auto _ : state) {
    fmt_internal_read_stmt s = block(f, r.e25x10.data(), 250);
    __f90_sifr(&s);
    for (double& v : x) __f90_ifr_r8(&s, &v);
    __f90_eifr(&s);
    benchmark::DoNotOptimize(x);
  }
  count(state, 10, "values/s");
}
BENCHMARK(internal_read_10e25_16);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_internal_read_i12(benchmark::State& state) {
  the_records();
  unsigned i = 0;
  int v;
  for (auto _ : state) {
    gf_internal_read_i12(static_cast<int>((i++ & 1023) + 1), &v);
    benchmark::DoNotOptimize(v);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(gfortran_internal_read_i12);

void gfortran_internal_read_10i8(benchmark::State& state) {
  the_records();
  int a[10];
  for (auto _ : state) {
    gf_internal_read_10i8(a);
    benchmark::DoNotOptimize(a);
  }
  count(state, 10, "values/s");
}
BENCHMARK(gfortran_internal_read_10i8);

void gfortran_internal_read_e25_16(benchmark::State& state) {
  the_records();
  unsigned i = 0;
  double x;
  for (auto _ : state) {
    gf_internal_read_e25_16(static_cast<int>((i++ & 1023) + 1), &x);
    benchmark::DoNotOptimize(x);
  }
  count(state, 1, "statements/s");
}
BENCHMARK(gfortran_internal_read_e25_16);

void gfortran_internal_read_10e25_16(benchmark::State& state) {
  the_records();
  double x[10];
  for (auto _ : state) {
    gf_internal_read_10e25_16(x);
    benchmark::DoNotOptimize(x);
  }
  count(state, 10, "values/s");
}
BENCHMARK(gfortran_internal_read_10e25_16);
#endif

}  // namespace
