// NAMELIST READ of one group of N INTEGER(4) scalars, N = 10 to 10^4, each
// object named once in the input, in a shuffled order: the cost of an
// object should not grow with the group. Beside it the floor: the same
// group and the same text, but every designator names the group's first
// object, which any way of finding names finds at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_units.h"
#include "io.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "scratch_dir.h"

namespace {

const source_location where = {20, 1, "bench.f90"};
constexpr int sizes[] = {10, 100, 1000, 10000};

// Names of one length, so that the floor's text is as long as the other.
std::string name_of(int i) {
  char b[16];
  snprintf(b, sizeof b, "V%05d", i + 1);
  return b;
}

struct big_group {
  std::vector<i32> values;
  nl_builder::group g{"BIG"};
  explicit big_group(int n) : values(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) g.add(name_of(i), NL_INTEGER_4, &values[static_cast<size_t>(i)]);
  }
};

big_group& group_of(int n) {
  static std::deque<big_group> groups;
  for (auto& b : groups)
    if (static_cast<int>(b.values.size()) == n) return b;
  return groups.emplace_back(n);
}

// Copies of the group's statement text, about 1 MB in all: object i gets
// i + 1, or (floor) the first object gets each value in turn.
std::string write_file(int unit, int n, bool floor) {
  enter_scratch_dir();
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(n)));
  std::string group = "&BIG\n";
  for (int i : order) group += " " + name_of(floor ? 0 : i) + "=" + std::to_string(i + 1) + ",\n";
  group += "/\n";
  std::string text;
  while (text.size() < (1u << 20)) text += group;
  const std::string name = "names_" + std::to_string(unit) + ".txt";
  std::ofstream(name) << text;
  return name;
}

void read_group(benchmark::State& state, int first_unit, bool floor) {
  const int n = static_cast<int>(state.range(0));
  const i64 unit = first_unit + (std::find(std::begin(sizes), std::end(sizes), n) - sizes);
  const std::string file = write_file(static_cast<int>(unit), n, floor);
  big_group& b = group_of(n);
  std::fill(b.values.begin(), b.values.end(), 0);
  const i64 length = static_cast<i64>(file.size());
  if (__f90_open(0x2, unit, file.c_str(), length, 0, &where, 0) != 0) abort();
  const posn_stmt rewind = {unit, 0, &where};
  const namelist_ctl c = {unit, u32{SF_ERR_RETURN} | NL_END, &where};
  for (auto _ : state) {
    i32 rc = __f90_snr(&c, b.g.descriptor(), b.g.addresses());
    if (rc == -1) {
      __f90_rewind(&rewind);
      rc = __f90_snr(&c, b.g.descriptor(), b.g.addresses());
    }
    if (rc) state.SkipWithError("NAMELIST READ failed");
  }
  __f90_close(0, unit, &where);
  unlink(file.c_str());
  // The floor's first object keeps the value of its last designator.
  for (int i = 0; i < n; ++i) {
    const i32 v = b.values[static_cast<size_t>(i)];
    if (floor ? (i == 0 ? v == 0 : v != 0) : v != i + 1) {
      state.SkipWithError("wrong values");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_object"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void namelist_read_names(benchmark::State& state) {
  read_group(state, bench_unit::namelist_read_names, false);
}
void namelist_read_names_floor(benchmark::State& state) {
  read_group(state, bench_unit::namelist_read_names_floor, true);
}

BENCHMARK(namelist_read_names)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(namelist_read_names_floor)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
