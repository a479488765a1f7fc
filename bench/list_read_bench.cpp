// List-directed READ of INTEGER(4) items from a regular file: 2*10^6 random
// values, ten to a record, read by one statement of ten items per record,
// and 10^6 records of one value, read by one statement of one item each;
// the file is rewound at its end. Beside them gfortran's run-time library
// reading the same files with the same statements, when gfortran was found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench_units.h"
#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_list_read_i4(int unit, int n);
void gf_list_read_close(int unit);
}
#endif

namespace {

const source_location where = {20, 1, "bench.f90"};

// fort.N in the scratch directory: records of per_record random INTEGER(4)
// values separated by blanks and commas, 2*10^6 values (10^6 for one per
// record), for the implicit open to find.
std::string write_data(int unit, int per_record) {
  enter_scratch_dir();
  const int values = per_record == 1 ? 1000000 : 2000000;
  std::mt19937 gen(static_cast<unsigned>(per_record));  // the same file for both libraries
  std::uniform_int_distribution<i32> any;
  std::string text;
  char field[16];
  for (int i = 0; i < values; ++i) {
    snprintf(field, sizeof field, "%d", any(gen));
    text += field;
    text += (i + 1) % per_record == 0 ? "\n" : i % 3 ? " " : ", ";
  }
  const std::string name = "fort." + std::to_string(unit);
  std::ofstream(name) << text;
  return name;
}

void list_read_i4(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int unit = items == 1 ? bench_unit::list_read_i4_1 : bench_unit::list_read_i4_10;
  const std::string name = write_data(unit, items);
  const posn_stmt rewind = {unit, 0, &where};
  i32 values[10];
  for (auto _ : state) {
    list_read_stmt s = {unit, SF_ERR_RETURN | LR_END_RETURN, &where, nullptr, {}};
    i32 rc = __f90_sslr(&s);
    for (int i = 0; !rc && i < items; ++i) rc = __f90_slr_i4(&s, &values[i]);
    if (!rc) rc = __f90_eslr(&s);
    if (rc) __f90_rewind(&rewind);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * items);
  __f90_close(0, unit, &where);
  unlink(name.c_str());
}
BENCHMARK(list_read_i4)->Arg(1)->Arg(10);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_list_read_i4(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int unit = items == 1 ? bench_unit::gf_list_read_i4_1 : bench_unit::gf_list_read_i4_10;
  const std::string name = write_data(unit, items);
  for (auto _ : state) gf_list_read_i4(unit, items);
  state.SetItemsProcessed(state.iterations() * items);
  gf_list_read_close(unit);
  unlink(name.c_str());
}
BENCHMARK(gfortran_list_read_i4)->Arg(1)->Arg(10);
#endif

}  // namespace
