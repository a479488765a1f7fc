// List-directed WRITE of INTEGER(4) items to a regular file: one item per
// statement, and fifty.
#include <benchmark/benchmark.h>

#include "bench_units.h"
#include "io.h"
#include "scratch_dir.h"

namespace {

// Times whole statements: a start call, one call per item and an end call share a statement block
// that is built anew in each iteration. Each item count has its own unit, closed after the loop.
const source_location where = {25, 1, "bench.f90"};

void write_statements(benchmark::State& state) {
  enter_scratch_dir();
  const int items = static_cast<int>(state.range(0));
  const i64 unit = items == 1 ? bench_unit::list_write_1 : bench_unit::list_write_50;
  i32 value = 123456;
  for (auto _ : state) {
    list_write_stmt s = {0, &where, unit, nullptr};
    __f90_sslw(&s);
    // Fifty items run from 123456 to 123505, all of six digits.
    for (int i = 0; i < items; ++i) __f90_slw_i4(&s, value + i);
    __f90_eslw(&s);
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  __f90_close(0x4, unit, &where);
}
BENCHMARK(write_statements)->Arg(1)->Arg(50);

}  // namespace
