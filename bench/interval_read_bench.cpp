// List-directed READ of INTERVAL items with REAL(8) bounds beside the two
// REAL(8) values each stands for: one record of ten intervals '[lo,hi]' of
// 17 significant digits, and one record of the same twenty numbers, read
// again and again from a character variable, so that the scan and the
// conversions alone are measured. An item of the first is one interval, of
// the second two values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "io.h"

namespace {

const source_location where = {20, 1, "bench.f90"};
constexpr int per_record = 10;

struct records {
  std::string intervals, values;
};
records make_records() {
  std::mt19937_64 gen(33);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  records r;
  char lo[32], hi[32];
  for (int i = 0; i < per_record; ++i) {
    const int x = exponent(gen);
    const double a = mantissa(gen), b = a + mantissa(gen);
    snprintf(lo, sizeof lo, "%.16fE%d", a, x);
    snprintf(hi, sizeof hi, "%.16fE%d", b, x);
    r.intervals += std::string(i ? " " : "") + "[" + lo + "," + hi + "]";
    r.values += std::string(i ? " " : "") + lo + " " + hi;
  }
  return r;
}

list_internal_read_stmt start(std::string& line) {
  list_internal_read_stmt s{};
  s.flags = SF_ERR_RETURN;
  s.loc = &where;
  s.reclen = static_cast<i32>(line.size());
  s.storage = line.data();
  __f90_silr(&s);
  return s;
}

void internal_list_read_ia16(benchmark::State& state) {
  std::string line = make_records().intervals;
  double bounds[per_record][2];
  for (auto _ : state) {
    list_internal_read_stmt s = start(line);
    for (int i = 0; i < per_record; ++i) __f90_ilr_ia16(&s, bounds[i]);
    __f90_eilr(&s);
    benchmark::DoNotOptimize(bounds);
  }
  state.SetItemsProcessed(state.iterations() * per_record);
}
BENCHMARK(internal_list_read_ia16);

void internal_list_read_two_r8(benchmark::State& state) {
  std::string line = make_records().values;
  double values[per_record][2];
  for (auto _ : state) {
    list_internal_read_stmt s = start(line);
    for (int i = 0; i < per_record; ++i) {
      __f90_ilr_r8(&s, &values[i][0]);
      __f90_ilr_r8(&s, &values[i][1]);
    }
    __f90_eilr(&s);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * per_record);
}
BENCHMARK(internal_list_read_two_r8);

}  // namespace
