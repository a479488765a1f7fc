// Formatted READ of INTEGER(4) items under (I10) and of REAL(8) items under
// (F12.4) and (ES24.16) from a regular file: one item per statement, and
// fifty (fifty records by reversion); the file is rewound at its end.
// Beside them gfortran's run-time library reading the same file with the
// same statements, when gfortran was found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_units.h"
#include "formatted_bench.h"
#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_read_i10(int unit, int n);
void gf_read_f12_4(int unit, int n);
void gf_read_es24_16(int unit, int n);
void gf_read_close(int unit);
}
#endif

namespace {

const source_location where = {20, 1, "bench.f90"};

// fort.N in the scratch directory: 100000 records of one right-justified
// INTEGER(4) field of ten characters, for the implicit open to find.
void write_data(int unit) {
  enter_scratch_dir();
  std::string text;
  char field[16];
  for (int i = 0; i < 100000; ++i) {
    snprintf(field, sizeof field, "%10d\n", (i * 7919 % 1000000) * (i % 3 ? 1 : -1) * 997);
    text += field;
  }
  std::ofstream("fort." + std::to_string(unit)) << text;
}

// fort.N: 100000 records of one REAL(8) field as F12.4 or ES24.16 write
// it (the two-digit exponent of ES has the shape of printf's %E).
void write_reals(int unit, bool es) {
  enter_scratch_dir();
  std::string text;
  char field[40];
  for (int i = 0; i < 100000; ++i) {
    const double v = (i * 7919 % 1000003) / 97.0 * (i % 3 ? 1 : -1);
    if (es)
      snprintf(field, sizeof field, "%24.16E\n", v * 1e-3);
    else
      snprintf(field, sizeof field, "%12.4f\n", v);
    text += field;
  }
  std::ofstream("fort." + std::to_string(unit)) << text;
}

void count(benchmark::State& state, int items) {
  state.SetItemsProcessed(state.iterations() * items);
}

// READ (unit, format) values(1:n) with the item entry of T, the file
// rewound at its end; the file is removed afterwards.
template <class T>
void read_items(benchmark::State& state, int unit, const char* format,
                i32 (*entry)(fmt_read_stmt*, void*)) {
  const int items = static_cast<int>(state.range(0));
  const formatted_bench::parsed f(format);
  const posn_stmt rewind = {unit, 0, &where};
  T values[50];
  for (auto _ : state) {
    fmt_read_stmt s = {unit, 0, SF_ERR_RETURN | FR_END_RETURN, &where, {0, f.words, f.counters},
                       nullptr, {}};
    i32 rc = __f90_ssfr(&s);
    for (int i = 0; !rc && i < items; ++i) rc = entry(&s, &values[i]);
    if (!rc) rc = __f90_esfr(&s);
    if (rc) __f90_rewind(&rewind);
    benchmark::DoNotOptimize(values);
  }
  count(state, items);
  __f90_close(0, unit, &where);
  unlink(("fort." + std::to_string(unit)).c_str());
}

void formatted_read_i10(benchmark::State& state) {
  const int unit = bench_unit::formatted_read_i10;
  write_data(unit);
  read_items<i32>(state, unit, "(I10)", __f90_sfr_i4);
}
BENCHMARK(formatted_read_i10)->Arg(1)->Arg(50);

void formatted_read_f12_4(benchmark::State& state) {
  const int unit = bench_unit::formatted_read_f12_4;
  write_reals(unit, false);
  read_items<double>(state, unit, "(F12.4)", __f90_sfr_r8);
}
BENCHMARK(formatted_read_f12_4)->Arg(1)->Arg(50);

void formatted_read_es24_16(benchmark::State& state) {
  const int unit = bench_unit::formatted_read_es24_16;
  write_reals(unit, true);
  read_items<double>(state, unit, "(ES24.16)", __f90_sfr_r8);
}
BENCHMARK(formatted_read_es24_16)->Arg(1)->Arg(50);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_formatted_read_i10(benchmark::State& state) {
  const int unit = bench_unit::gf_formatted_read_i10;
  write_data(unit);
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) gf_read_i10(unit, items);
  count(state, items);
  gf_read_close(unit);
  unlink(("fort." + std::to_string(unit)).c_str());
}
BENCHMARK(gfortran_formatted_read_i10)->Arg(1)->Arg(50);

void gfortran_reals(benchmark::State& state, int unit, bool es) {
  write_reals(unit, es);
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) (es ? gf_read_es24_16 : gf_read_f12_4)(unit, items);
  count(state, items);
  gf_read_close(unit);
  unlink(("fort." + std::to_string(unit)).c_str());
}

void gfortran_formatted_read_f12_4(benchmark::State& state) {
  gfortran_reals(state, bench_unit::gf_formatted_read_f12_4, false);
}
BENCHMARK(gfortran_formatted_read_f12_4)->Arg(1)->Arg(50);

void gfortran_formatted_read_es24_16(benchmark::State& state) {
  gfortran_reals(state, bench_unit::gf_formatted_read_es24_16, true);
}
BENCHMARK(gfortran_formatted_read_es24_16)->Arg(1)->Arg(50);
#endif

}  // namespace
