// Taking and giving back the hold on a unit: every statement does it once.
#include <benchmark/benchmark.h>

#include "bench_units.h"
#include "unit.h"

namespace {

void hold_release(benchmark::State& state) {
  i64 n = state.range(0);
  unit_block* u;
  __f90_get_numbered_unit_r(&u, n);
  u->unit_flags = UF_CONNECTED;  // keeps the block between iterations
  __f90_release_unit(u);
  for (auto _ : state) {
    __f90_get_numbered_unit_r(&u, n);
    benchmark::DoNotOptimize(u);
    __f90_release_unit(u);
  }
}
// A small unit, a large one alone in its bucket, and one behind two newer
// blocks of its bucket.
BENCHMARK(hold_release)
    ->Arg(bench_unit::hold_small)
    ->Arg(bench_unit::hold_alone)
    ->Arg(bench_unit::hold_behind);

void prepare_bucket() {
  for (i64 n : {bench_unit::hold_behind, bench_unit::hold_newer[0], bench_unit::hold_newer[1]}) {
    unit_block* u;
    __f90_get_numbered_unit_r(&u, n);
    u->unit_flags = UF_CONNECTED;
    __f90_release_unit(u);
  }
}
const int prepared = (prepare_bucket(), 0);

}  // namespace
