// NAMELIST WRITE: a group of twelve objects of the usual types, and one
// array of 10^5 REAL(8) values, written to /dev/null; beside the same
// statements through gfortran's run-time library when it is built.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "io.h"
#include "namelist.h"
#include "namelist_builder.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_nml_open(int unit, int count);
void gf_nml_group(int unit);
void gf_nml_array(int unit);
void gf_nml_close(int unit);
}
#endif

namespace {

const source_location where = {25, 1, "bench.f90"};
constexpr int array_count = 100000;

struct rec_t {
  i32 a;
  double b;
  char c[4];
};

// The values of the peer's group.
struct group_values {
  i32 n = 42, m = -7;
  i16 k = 300;
  i64 big = 1234567890123;
  float r4 = 1.5f;
  double r8 = 0.1;
  i32 ia[6] = {1, 2, 3, 4, 5, 6};
  double ra[4] = {0.5, 1.25, -3.0, 1e10};
  char name[12] = {'n', 'a', 'm', 'e', 'l', 'i', 's', 't', '_', '1', '2', 'c'};
  i32 flag = 1;
  double z[2] = {1.0, -2.5};
  rec_t t = {3, 2.5, {'a', 'b', 'c', 'd'}};
};
// Values per group: one per scalar, per element and per component.
constexpr int values_per_group = 22;

void open_null(i64 unit) {
  if (__f90_open(0x2, unit, "/dev/null", 9, 0, &where, 0) != 0) abort();
}

void namelist_group_write(benchmark::State& state) {
  static group_values v;
  static nl_builder::group g("GRP");
  static const bool built = [] {
    auto t = g.record({{"A", offsetof(rec_t, a), NL_INTEGER_4},
                       {"B", offsetof(rec_t, b), NL_REAL_8},
                       {"C", offsetof(rec_t, c), NL_CHARACTER, g.length(4)}});
    g.add("N", NL_INTEGER_4, &v.n).add("M", NL_INTEGER_4, &v.m).add("K", NL_INTEGER_2, &v.k)
        .add("BIG", NL_INTEGER_8, &v.big).add("R4", NL_REAL_4, &v.r4).add("R8", NL_REAL_8, &v.r8)
        .add("IA", NL_ARRAY, v.ia, g.array(NL_INTEGER_4, {}, {{1, 6}}))
        .add("RA", NL_ARRAY, v.ra, g.array(NL_REAL_8, {}, {{1, 4}}))
        .add("NAME", NL_CHARACTER, v.name, g.length(12)).add("FLAG", NL_LOGICAL_4, &v.flag)
        .add("Z", NL_COMPLEX_8, v.z).add("T", NL_RECORD, &v.t, t);
    return true;
  }();
  (void)built;
  open_null(81);
  const namelist_ctl c = {81, 0, &where};
  for (auto _ : state) __f90_snw(&c, g.descriptor(), g.addresses());
  __f90_close(0, 81, &where);
  state.SetItemsProcessed(state.iterations());
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * values_per_group,
                         benchmark::Counter::kIsRate);
}

void namelist_array_write(benchmark::State& state) {
  static std::vector<double> x = [] {
    std::vector<double> a(array_count);
    for (int i = 0; i < array_count; ++i) a[i] = 0.1 + (i + 1) * 0.001;
    return a;
  }();
  static nl_builder::group g("ARR");
  static const bool built = [] {
    g.add("X", NL_ARRAY, x.data(), g.array(NL_REAL_8, {}, {{1, array_count}}));
    return true;
  }();
  (void)built;
  open_null(82);
  const namelist_ctl c = {82, 0, &where};
  for (auto _ : state) __f90_snw(&c, g.descriptor(), g.addresses());
  __f90_close(0, 82, &where);
  state.SetItemsProcessed(state.iterations() * array_count);
}

BENCHMARK(namelist_group_write)->Iterations(100000);
BENCHMARK(namelist_array_write)->Iterations(20);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_namelist_group_write(benchmark::State& state) {
  gf_nml_open(83, array_count);
  for (auto _ : state) gf_nml_group(83);
  gf_nml_close(83);
  state.SetItemsProcessed(state.iterations());
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * values_per_group,
                         benchmark::Counter::kIsRate);
}

void gfortran_namelist_array_write(benchmark::State& state) {
  gf_nml_open(84, array_count);
  for (auto _ : state) gf_nml_array(84);
  gf_nml_close(84);
  state.SetItemsProcessed(state.iterations() * array_count);
}

BENCHMARK(gfortran_namelist_group_write)->Iterations(100000);
BENCHMARK(gfortran_namelist_array_write)->Iterations(20);
#endif

}  // namespace
