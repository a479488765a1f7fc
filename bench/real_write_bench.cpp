// Shortest digits of REAL(8) values against std::to_chars, and one-item
// list-directed WRITE statements of REAL(8) values to a regular file.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <vector>

#include "base_conversion.h"
#include "bench_units.h"
#include "io.h"
#include "scratch_dir.h"

namespace {

const source_location where = {31, 1, "bench.f90"};

// Redraws while the exponent field is all ones (infinity, NaN) or zero (zero, subnormal).
// cvt_real_r8 relies on this when it sets the implicit leading bit without a test.
std::vector<double> random_doubles() {
  std::mt19937_64 rng(7);
  std::vector<double> v(4096);
  for (auto& x : v) {
    u64 b;
    do b = rng(); while (((b >> 52) & 0x7ff) == 0x7ff || ((b >> 52) & 0x7ff) == 0);
    std::memcpy(&x, &b, 8);
  }
  return v;
}

void cvt_real_r8(benchmark::State& state) {
  const auto v = random_doubles();
  size_t i = 0;
  char d[40];
  i32 n, e;
  for (auto _ : state) {
    u64 b;
    std::memcpy(&b, &v[i++ & 4095], 8);
    // The value is taken apart into a 53-bit integer f, passed as 16-bit words with the lowest
    // first, and a power of two. For 1.0 the field is 1023 and f is 2^52, so the exponent is 1023
    // - 1075 = -52. The sign is dropped.
    const u64 f = (b & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    const u16 w[4] = {static_cast<u16>(f), static_cast<u16>(f >> 16), static_cast<u16>(f >> 32),
                      static_cast<u16>(f >> 48)};
    __f_cvt_real(w, 53, static_cast<i32>((b >> 52) & 0x7ff) - 1075, 0, d, &n, &e);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cvt_real_r8);

void to_chars_r8(benchmark::State& state) {
  const auto v = random_doubles();
  size_t i = 0;
  char d[40];
  for (auto _ : state) {
    // Without a precision argument, to_chars gives the shortest text that reads back as the same
    // double.
    auto r = std::to_chars(d, d + sizeof d, v[i++ & 4095]);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(to_chars_r8);

void write_r8_statements(benchmark::State& state) {
  enter_scratch_dir();
  const auto v = random_doubles();
  const i64 unit = bench_unit::list_write_r8;
  size_t i = 0;
  for (auto _ : state) {
    // Start, item and end calls share this block, which is set up anew for each statement.
    list_write_stmt s = {0, &where, unit, nullptr};
    __f90_sslw(&s);
    __f90_slw_r8(&s, v[i++ & 4095]);
    __f90_eslw(&s);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  __f90_close(0x4, unit, &where);
}
BENCHMARK(write_r8_statements);

}  // namespace
