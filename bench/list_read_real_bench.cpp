// List-directed READ of REAL(8) items: 2*10^6 random values of 17
// significant digits, ten to a record, from a regular file by one statement
// of ten items per record (the file rewound at its end); and one record of
// ten such values read again and again from a character variable, which
// measures the scan and the conversion alone. Beside them gfortran's
// run-time library reading the same file and the same record, when gfortran
// was found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_units.h"
#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_list_read_r8(int unit, int n);
void gf_list_read_close(int unit);
void gf_internal_line(const char* text, int n);
void gf_internal_read_r8(int n);
}
#endif

namespace {

const source_location where = {20, 1, "bench.f90"};
constexpr int per_record = 10;

// The values of the records: magnitudes over 10^-30 to 10^30, either sign.
std::string record(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::string text;
  char field[32];
  for (int i = 0; i < per_record; ++i) {
    const double x = mantissa(gen) * (gen() & 1 ? -1 : 1);
    snprintf(field, sizeof field, "%.16fE%d", x, exponent(gen));
    text += field;
    text += i + 1 == per_record ? "" : i % 3 ? " " : ", ";
  }
  return text;
}

// fort.N in the scratch directory, for the implicit open to find.
std::string write_data(int unit) {
  enter_scratch_dir();
  std::mt19937_64 gen(17);  // the same file for both libraries
  std::string text;
  for (int i = 0; i < 2000000 / per_record; ++i) text += record(gen) + "\n";
  const std::string name = "fort." + std::to_string(unit);
  std::ofstream(name) << text;
  return name;
}

void list_read_r8(benchmark::State& state) {
  const int unit = bench_unit::list_read_r8;
  const std::string name = write_data(unit);
  const posn_stmt rewind = {unit, 0, &where};
  double values[per_record];
  for (auto _ : state) {
    list_read_stmt s = {unit, SF_ERR_RETURN | LR_END_RETURN, &where, nullptr, {}};
    i32 rc = __f90_sslr(&s);
    for (int i = 0; !rc && i < per_record; ++i) rc = __f90_slr_r8(&s, &values[i]);
    if (!rc) rc = __f90_eslr(&s);
    if (rc) __f90_rewind(&rewind);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * per_record);
  __f90_close(0, unit, &where);
  unlink(name.c_str());
}
BENCHMARK(list_read_r8);

void internal_list_read_r8(benchmark::State& state) {
  std::mt19937_64 gen(18);
  std::string line = record(gen);
  double values[per_record];
  for (auto _ : state) {
    list_internal_read_stmt s{};
    s.flags = SF_ERR_RETURN;
    s.loc = &where;
    s.reclen = static_cast<i32>(line.size());
    s.storage = line.data();
    __f90_silr(&s);
    for (int i = 0; i < per_record; ++i) __f90_ilr_r8(&s, &values[i]);
    __f90_eilr(&s);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * per_record);
}
BENCHMARK(internal_list_read_r8);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_list_read_r8(benchmark::State& state) {
  const int unit = bench_unit::gf_list_read_r8;
  const std::string name = write_data(unit);
  for (auto _ : state) gf_list_read_r8(unit, per_record);
  state.SetItemsProcessed(state.iterations() * per_record);
  gf_list_read_close(unit);
  unlink(name.c_str());
}
BENCHMARK(gfortran_list_read_r8);

void gfortran_internal_list_read_r8(benchmark::State& state) {
  std::mt19937_64 gen(18);
  const std::string line = record(gen);
  gf_internal_line(line.data(), static_cast<int>(line.size()));
  for (auto _ : state) gf_internal_read_r8(per_record);
  state.SetItemsProcessed(state.iterations() * per_record);
}
BENCHMARK(gfortran_internal_list_read_r8);
#endif

}  // namespace
