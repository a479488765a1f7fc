// List-directed WRITE of INTEGER(4) items to a regular file: one item per
// statement, and fifty.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "io.h"
#include "unit.h"

namespace {

const source_location where = {25, 1, "bench.f90"};

// Runs in a scratch directory so the implicit open's fort.N lands there.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char tmpl[] = "/tmp/varn-bench-XXXXXX";
    path = mkdtemp(tmpl);
  }
};

void write_statements(benchmark::State& state) {
  static scratch_dir dir;
  const int items = static_cast<int>(state.range(0));
  const i64 unit = 60 + items;
  std::string cwd = get_current_dir_name();
  if (chdir(dir.path.c_str()) != 0) state.SkipWithError("chdir");
  i32 value = 123456;
  for (auto _ : state) {
    list_write_stmt s = {0, &where, unit, nullptr};
    __f90_sslw(&s);
    for (int i = 0; i < items; ++i) __f90_slw_i4(&s, value + i);
    __f90_eslw(&s);
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  __f90_flush_all();
  unlink(("fort." + std::to_string(unit)).c_str());
  if (chdir(cwd.c_str()) != 0) state.SkipWithError("chdir back");
}
BENCHMARK(write_statements)->Arg(1)->Arg(50);

}  // namespace
