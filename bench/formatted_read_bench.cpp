// Formatted READ of INTEGER(4) items under (I10) from a regular file: one
// item per statement, and fifty (fifty records by reversion); the file is
// rewound at its end. Beside them gfortran's run-time library reading the
// same file with the same statements, when gfortran was found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_read_i10(int unit, int n);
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

void count(benchmark::State& state, int items) {
  state.SetItemsProcessed(state.iterations() * items);
}

void formatted_read_i10(benchmark::State& state) {
  write_data(93);
  const int items = static_cast<int>(state.range(0));
  i32* words;
  i32* counters;
  if (__f90_parse_format(&words, &counters, 1, &where, "(I10)", 5, 0)) abort();
  const posn_stmt rewind = {93, 0, &where};
  i32 values[50];
  for (auto _ : state) {
    fmt_read_stmt s = {93, 0, SF_ERR_RETURN | FR_END_RETURN, &where, {0, words, counters},
                       nullptr, {}};
    i32 rc = __f90_ssfr(&s);
    for (int i = 0; !rc && i < items; ++i) rc = __f90_sfr_i4(&s, &values[i]);
    if (!rc) rc = __f90_esfr(&s);
    if (rc) __f90_rewind(&rewind);
    benchmark::DoNotOptimize(values);
  }
  count(state, items);
  __f90_close(0, 93, &where);
  free(words);
  unlink("fort.93");
}
BENCHMARK(formatted_read_i10)->Arg(1)->Arg(50);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_formatted_read_i10(benchmark::State& state) {
  write_data(94);
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) gf_read_i10(94, items);
  count(state, items);
  gf_read_close(94);
  unlink("fort.94");
}
BENCHMARK(gfortran_formatted_read_i10)->Arg(1)->Arg(50);
#endif

}  // namespace
