// NAMELIST WRITE: a group of twelve objects of the usual types, and one
// array of 10^5 REAL(8) values, written to /dev/null; beside the same
// statements through gfortran's run-time library when it is built.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "bench_units.h"
#include "io.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "namelist_group.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
// Times a namelist WRITE as one call that takes a control block, a group descriptor and the
// addresses of the objects. Each benchmark describes its group once, opens its unit on the null
// device, repeats the call and closes the unit. The peers run the same loop through their own
// open, write and close entries.
void gf_nml_open(int unit, int count);
void gf_nml_group(int unit);
void gf_nml_array(int unit);
void gf_nml_close(int unit);
}
#endif

namespace {

const source_location where = {25, 1, "bench.f90"};
constexpr int array_count = 100000;

using nl_bench::group_values;
using nl_bench::values_per_group;

// The 9 is the length of the path, which is passed beside the text; a failed open ends the
// program, since no timing would mean anything.
void open_null(i64 unit) {
  if (__f90_open(0x2, unit, "/dev/null", 9, 0, &where, 0) != 0) abort();
}

void namelist_group_write(benchmark::State& state) {
  static group_values v;
  static nl_builder::group g("GRP");
  // The library may enter this function more than once, for instance for repetitions; the static
  // initializer runs once, so the twelve objects are not added to the static group again.
  static const bool built = [] {
    nl_bench::describe(g, v);
    return true;
  }();
  (void)built;
  const i64 unit = bench_unit::namelist_group_write;
  open_null(unit);
  const namelist_ctl c = {unit, 0, &where};
  for (auto _ : state) __f90_snw(&c, g.descriptor(), g.addresses());
  __f90_close(0, unit, &where);
  state.SetItemsProcessed(state.iterations());
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * values_per_group,
                         benchmark::Counter::kIsRate);
}

void namelist_array_write(benchmark::State& state) {
  static std::vector<double> x = [] {
    std::vector<double> a(array_count);
    // Runs from 0.101 at i = 0 to 100.1 at the last element.
    for (int i = 0; i < array_count; ++i) a[i] = 0.1 + (i + 1) * 0.001;
    return a;
  }();
  static nl_builder::group g("ARR");
  static const bool built = [] {
    // The group is given x.data(), so x must not be resized afterwards, and the bounds 1 to
    // array_count must match its size.
    g.add("X", NL_ARRAY, x.data(), g.array(NL_REAL_8, {}, {{1, array_count}}));
    return true;
  }();
  (void)built;
  const i64 unit = bench_unit::namelist_array_write;
  open_null(unit);
  const namelist_ctl c = {unit, 0, &where};
  for (auto _ : state) __f90_snw(&c, g.descriptor(), g.addresses());
  __f90_close(0, unit, &where);
  state.SetItemsProcessed(state.iterations() * array_count);
}

BENCHMARK(namelist_group_write)->Iterations(100000);
// Each iteration writes the whole array, so 20 of them make 2,000,000 values.
BENCHMARK(namelist_array_write)->Iterations(20);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_namelist_group_write(benchmark::State& state) {
  const int unit = bench_unit::gf_namelist_group_write;
  gf_nml_open(unit, array_count);
  for (auto _ : state) gf_nml_group(unit);
  gf_nml_close(unit);
  state.SetItemsProcessed(state.iterations());
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * values_per_group,
                         benchmark::Counter::kIsRate);
}

void gfortran_namelist_array_write(benchmark::State& state) {
  const int unit = bench_unit::gf_namelist_array_write;
  gf_nml_open(unit, array_count);
  for (auto _ : state) gf_nml_array(unit);
  gf_nml_close(unit);
  state.SetItemsProcessed(state.iterations() * array_count);
}

BENCHMARK(gfortran_namelist_group_write)->Iterations(100000);
BENCHMARK(gfortran_namelist_array_write)->Iterations(20);
#endif

}  // namespace
