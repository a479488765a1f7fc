// Direct-access formatted READ of 200 000 records of a file written
// beforehand, one statement per record and per iteration, each run after a
// fresh OPEN: RECL 80 under (10I8) in random and in record order, RECL 75
// under (3E25.16) in record order. Beside them gfortran's run-time library
// doing the same statements on the same files (when gfortran was found).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_units.h"
#include "formatted_bench.h"
#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
// Reads fixed-length records by number through two run-time libraries, from the same two files.
// The first benchmark to run creates the files; each then opens one on a unit of its own, reads a
// record per iteration and closes the unit. This library's READ is a start call, one call per item
// and an end call on a shared block, while a peer makes a single call per record. Both sides take
// their shuffled or ascending record numbers from the same vectors.
void gf_dfr_open(int unit, int recl, const char* name, int length);
void gf_dfr_10i8(int unit, int rec, int* values);
void gf_dfr_3e25_16(int unit, int rec, double* x);
void gf_dfr_close(int unit);
}
#endif

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::record_numbers;
using formatted_bench::where;

// Ties together the records in the files, the length of the order vectors and the iterations; a
// larger iteration count would run past all of them.
constexpr int records = formatted_bench::direct_records;

// The two files, written once: ten I8 fields, or three E25.16 fields, per
// record.
const char* integers_file = "varn_read_10i8.dat";
const char* reals_file = "varn_read_3e25.dat";
// Every open passes through here. The scratch directory is entered on each call, because the file
// names are relative, but the files are written on the first call only; fixed seeds give the same
// data in every run.
void write_files() {
  enter_scratch_dir();
  static bool done = false;
  if (done) return;
  done = true;
  std::mt19937 g(9);
  // Both limits take eight characters, -9999999 and 99999999, so ten %8d fields make exactly 80
  // bytes. A wider value would shift every record after it.
  std::uniform_int_distribution<int> d(-9999999, 99999999);
  const std::vector<double>& x = formatted_bench::reals<double>();
  FILE* a = fopen(integers_file, "wb");
  FILE* b = fopen(reals_file, "wb");
  if (!a || !b) abort();
  for (int r = 0; r < records; ++r) {
    for (int k = 0; k < 10; ++k) fprintf(a, "%8d", d(g));
    // Walks the 1024 shared values three at a time and wraps: record index 341 takes elements
    // 1023, 0 and 1. Three fields of 25 make the 75 bytes of RECL, and no newline is written, as
    // direct-access records lie end to end.
    for (int k = 0; k < 3; ++k) fprintf(b, "%25.16E", x[(3 * r + k) % x.size()]);
  }
  fclose(a);
  fclose(b);
}

// Makes sure the files exist first, since STATUS='OLD' needs them, and aborts if the OPEN fails.
void open_direct(i64 unit, const char* name, i64 recl) {
  write_files();
  // FILE=, RECL=, ACCESS='DIRECT', STATUS='OLD', FORM='FORMATTED'.
  if (__f90_open(0x2 | 0x4 | 0x10 | 0x400 | 0x2000, unit, name, static_cast<i64>(strlen(name)),
                 recl, &where, 0))
    abort();
}

// READ (u, '(10I8)', REC=r) a(1:10), the records in the order given.
void direct_read_10i8(benchmark::State& state, bool random, i64 unit) {
  open_direct(unit, integers_file, 80);
  const parsed f("(10I8)");
  const std::vector<int>& order = record_numbers(random);
  size_t i = 0;
  i32 a[10];
  i64 sum = 0;
  for (auto _ : state) {
    // The empty braces zero the fields that are not set below.
    fmt_read_stmt s{};
    s.unit = unit;
    s.rec = order[i++];
    s.loc = &where;
    s.fmt = {0, f.words, f.counters};
    __f90_sdfr(&s);
    for (int k = 0; k < 10; ++k) __f90_dfr_i4(&s, &a[k]);
    __f90_edfr(&s);
    // Uses the last item of each record so that the reads have a visible result. The sum is 64
    // bits wide because 200 000 values near 99999999 reach about 2e13.
    sum += a[9];
  }
  benchmark::DoNotOptimize(sum);
  count(state, 1, "records/s");
  // The file has to outlive this CLOSE: later benchmarks open it again and write_files does not
  // write it twice.
  __f90_close(0, unit, &where);
}
void direct_read_10i8_random(benchmark::State& state) {
  direct_read_10i8(state, true, bench_unit::direct_read_10i8_random);
}
void direct_read_10i8_in_order(benchmark::State& state) {
  direct_read_10i8(state, false, bench_unit::direct_read_10i8_in_order);
}
// The fixed count reads each record once and keeps the index into the order vector in range.
BENCHMARK(direct_read_10i8_random)->Iterations(records);
BENCHMARK(direct_read_10i8_in_order)->Iterations(records);

// READ (u, '(3E25.16)', REC=r) x(1:3), in record order.
void direct_read_3e25_16_in_order(benchmark::State& state) {
  const i64 unit = bench_unit::direct_read_3e25_16_in_order;
  open_direct(unit, reals_file, 75);
  const parsed f("(3E25.16)");
  int rec = 0;
  double x[3];
  double sum = 0;
  for (auto _ : state) {
    fmt_read_stmt s{};
    s.unit = unit;
    // Record numbers start at 1, so the increment comes before the use and the last one is 200
    // 000.
    s.rec = ++rec;
    s.loc = &where;
    s.fmt = {0, f.words, f.counters};
    __f90_sdfr(&s);
    for (int k = 0; k < 3; ++k) __f90_dfr_r8(&s, &x[k]);
    __f90_edfr(&s);
    sum += x[2];
  }
  benchmark::DoNotOptimize(sum);
  count(state, 1, "records/s");
  __f90_close(0, unit, &where);
}
BENCHMARK(direct_read_3e25_16_in_order)->Iterations(records);

#ifdef VARN_GFORTRAN_PEERS
// Goes through write_files as well, so a peer can run first or alone. The name's length is passed
// along with it.
void gf_open(int unit, const char* name, int recl) {
  write_files();
  gf_dfr_open(unit, recl, name, static_cast<int>(strlen(name)));
}

void gfortran_direct_read_10i8(benchmark::State& state, bool random, int unit) {
  gf_open(unit, integers_file, 80);
  const std::vector<int>& order = record_numbers(random);
  size_t i = 0;
  int a[10];
  long sum = 0;
  for (auto _ : state) {
    // One call covers the whole statement, where the loop above makes twelve: a start, ten items
    // and an end.
    gf_dfr_10i8(unit, order[i++], a);
    sum += a[9];
  }
  benchmark::DoNotOptimize(sum);
  count(state, 1, "records/s");
  gf_dfr_close(unit);
}
void gfortran_direct_read_10i8_random(benchmark::State& state) {
  gfortran_direct_read_10i8(state, true, bench_unit::gf_direct_read_10i8_random);
}
void gfortran_direct_read_10i8_in_order(benchmark::State& state) {
  gfortran_direct_read_10i8(state, false, bench_unit::gf_direct_read_10i8_in_order);
}
BENCHMARK(gfortran_direct_read_10i8_random)->Iterations(records);
BENCHMARK(gfortran_direct_read_10i8_in_order)->Iterations(records);

void gfortran_direct_read_3e25_16_in_order(benchmark::State& state) {
  const int unit = bench_unit::gf_direct_read_3e25_16_in_order;
  gf_open(unit, reals_file, 75);
  int rec = 0;
  double x[3];
  double sum = 0;
  for (auto _ : state) {
    // The increment comes first here too, so records 1 to 200 000 are read in file order.
    gf_dfr_3e25_16(unit, ++rec, x);
    sum += x[2];
  }
  benchmark::DoNotOptimize(sum);
  count(state, 1, "records/s");
  gf_dfr_close(unit);
}
BENCHMARK(gfortran_direct_read_3e25_16_in_order)->Iterations(records);
#endif

}  // namespace
