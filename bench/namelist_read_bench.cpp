// NAMELIST READ of the files gfortran's run-time library wrote in its own
// layout: 10^5 groups of twelve objects of the usual types read one by one,
// and one array of 10^5 REAL(8) values; beside gfortran reading the same
// files with the same statements in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_units.h"
#include "io.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "namelist_group.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
// Times namelist READ on two text files that the peer library produces before any loop starts.
// Each benchmark makes sure the files exist, opens one on its own unit, reads in a loop and closes
// the unit. The group loop moves through its file one group per iteration, while the array loop
// rewinds after each read. The loops that read through __f90_snr check a few values afterwards, so
// a read that stores nothing is reported as an error.
void gf_nml_write_files(int unit, int groups, int count);
void gf_nml_read_open(int unit, int array);
void gf_nml_read_group(int unit);
void gf_nml_read_array(int unit);
void gf_nml_close(int unit);
}

namespace {

const source_location where = {20, 1, "bench.f90"};
// Serves both as the number of groups put in the file and as the iteration count of the group
// benchmarks, so one run passes through the file once.
constexpr int groups = 100000;
constexpr int array_count = 100000;
using nl_bench::values_per_group;

// The files, written once by gfortran in the scratch directory.
void write_files() {
  // Must come first: the files are written and later opened by relative names, so the current
  // directory has to be the scratch directory.
  enter_scratch_dir();
  // All four benchmarks call this function, but the static initializer lets only the first call
  // write the files.
  static const bool done = [] {
    gf_nml_write_files(bench_unit::gf_namelist_files, groups, array_count);
    return true;
  }();
  (void)done;
}

void open_file(i64 unit, const char* name) {
  const i64 n = static_cast<i64>(strlen(name));
  if (__f90_open(0x2, unit, name, n, 0, &where, 0) != 0) abort();
}

using nl_bench::group_values;

void namelist_group_read(benchmark::State& state) {
  write_files();
  static group_values v;
  static nl_builder::group g("GRP");
  // The member initializers of group_values already hold the numbers checked after the loop;
  // without clearing them the check would pass even if nothing had been read.
  memset(static_cast<void*>(&v), 0, sizeof v);  // every value comes from the file
  static const bool built = [] {
    nl_bench::describe(g, v);
    return true;
  }();
  (void)built;
  const i64 unit = bench_unit::namelist_group_read;
  open_file(unit, "nml_group.txt");
  const posn_stmt rewind = {unit, 0, &where};
  const namelist_ctl c = {unit, u32{SF_ERR_RETURN} | NL_END, &where};
  for (auto _ : state) {
    i32 rc = __f90_snr(&c, g.descriptor(), g.addresses());
    // With NL_END set, the end of the file comes back as -1: rewind and read the first group
    // instead. A second nonzero result is a real failure.
    if (rc == -1) {
      __f90_rewind(&rewind);
      rc = __f90_snr(&c, g.descriptor(), g.addresses());
    }
    if (rc) state.SkipWithError("NAMELIST READ failed");
  }
  benchmark::DoNotOptimize(v);
  __f90_close(0, unit, &where);
  // Samples a scalar, a component of the derived type and the second half of the complex value, so
  // objects from the start to the end of the group are covered.
  if (v.n != 42 || v.t.b != 2.5 || v.z[1] != -2.5) state.SkipWithError("wrong values");
  state.SetItemsProcessed(state.iterations());
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * values_per_group,
                         benchmark::Counter::kIsRate);
}

void namelist_array_read(benchmark::State& state) {
  write_files();
  static std::vector<double> x(array_count);
  static nl_builder::group g("ARR");
  static const bool built = [] {
    g.add("X", NL_ARRAY, x.data(), g.array(NL_REAL_8, {}, {{1, array_count}}));
    return true;
  }();
  (void)built;
  const i64 unit = bench_unit::namelist_array_read;
  open_file(unit, "nml_array.txt");
  const posn_stmt rewind = {unit, 0, &where};
  // NL_END is not requested here: every read starts at the beginning of the file, so any nonzero
  // result counts as a failure.
  const namelist_ctl c = {unit, SF_ERR_RETURN, &where};
  for (auto _ : state) {
    if (__f90_snr(&c, g.descriptor(), g.addresses())) state.SkipWithError("NAMELIST READ failed");
    __f90_rewind(&rewind);
  }
  __f90_close(0, unit, &where);
  // The last element is 0.1 + 100000 * 0.001, about 100.1. The comparison is exact, so the text
  // must carry enough digits to give back the same double.
  if (x[array_count - 1] != 0.1 + array_count * 0.001) state.SkipWithError("wrong values");
  state.SetItemsProcessed(state.iterations() * array_count);
}

BENCHMARK(namelist_group_read)->Iterations(groups);
BENCHMARK(namelist_array_read)->Iterations(10);

void gfortran_namelist_group_read(benchmark::State& state) {
  write_files();
  const int unit = bench_unit::gf_namelist_group_read;
  // The second argument selects the file: 0 here for the groups, 1 in the array benchmark.
  gf_nml_read_open(unit, 0);
  for (auto _ : state) gf_nml_read_group(unit);
  gf_nml_close(unit);
  state.SetItemsProcessed(state.iterations());
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * values_per_group,
                         benchmark::Counter::kIsRate);
}

void gfortran_namelist_array_read(benchmark::State& state) {
  write_files();
  const int unit = bench_unit::gf_namelist_array_read;
  gf_nml_read_open(unit, 1);
  for (auto _ : state) gf_nml_read_array(unit);
  gf_nml_close(unit);
  state.SetItemsProcessed(state.iterations() * array_count);
}

BENCHMARK(gfortran_namelist_group_read)->Iterations(groups);
BENCHMARK(gfortran_namelist_array_read)->Iterations(10);

}  // namespace
#endif
