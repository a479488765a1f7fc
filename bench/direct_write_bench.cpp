// Direct-access formatted WRITE of 200 000 records into a new file, one
// statement per record and per iteration: RECL 80 under (10I8) in random and
// in record order, RECL 75 under (3ES25.16) in record order. Beside them gfortran's run-time library doing
// the same statements (when gfortran was found), and a plain loop of one
// write(2) of 80 bytes per record, the floor of writing each record at once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
void gf_dfw_open(int unit, int recl);
void gf_dfw_10i8(int unit, int rec, const int* values);
void gf_dfw_3es25_16(int unit, int rec, const double* x);
void gf_close_delete(int unit);
}
#endif

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::record_numbers;
using formatted_bench::where;

constexpr int records = formatted_bench::direct_records;

// Ten values of up to eight characters for each record, some negative.
const int* ten_values(int rec) {
  static const std::vector<int> v = [] {
    std::mt19937 g(8);
    std::uniform_int_distribution<int> d(-9999999, 99999999);
    std::vector<int> out(10 * 1024);
    for (int& x : out) x = d(g);
    return out;
  }();
  return v.data() + 10 * (rec & 1023);
}

const double* three_reals(int rec) {
  const std::vector<double>& r = formatted_bench::reals<double>();
  return r.data() + 3 * (rec % 341);
}

void open_direct(i64 unit, i64 recl) {
  enter_scratch_dir();
  const std::string name = "varn_" + std::to_string(unit) + ".dat";
  // FILE=, RECL=, ACCESS='DIRECT', STATUS='REPLACE', FORM='FORMATTED'.
  if (__f90_open(0x2 | 0x4 | 0x10 | 0x1000 | 0x2000, unit, name.c_str(),
                 static_cast<i64>(name.size()), recl, &where, 0))
    abort();
}

// WRITE (u, '(10I8)', REC=r) a(1:10), the records in the order given.
void direct_10i8(benchmark::State& state, bool random, i64 unit) {
  open_direct(unit, 80);
  const parsed f("(10I8)");
  const std::vector<int>& order = record_numbers(random);
  size_t i = 0;
  for (auto _ : state) {
    const int rec = order[i++];
    const int* a = ten_values(rec);
    fmt_direct_stmt s = {unit, rec, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_sdfw(&s);
    for (int k = 0; k < 10; ++k) __f90_dfw_i4(&s, a[k]);
    __f90_edfw(&s);
  }
  count(state, 1, "records/s");
  __f90_close(0x4, unit, &where);
}
void direct_10i8_random(benchmark::State& state) {
  direct_10i8(state, true, bench_unit::direct_10i8_random);
}
void direct_10i8_in_order(benchmark::State& state) {
  direct_10i8(state, false, bench_unit::direct_10i8_in_order);
}
BENCHMARK(direct_10i8_random)->Iterations(records);
BENCHMARK(direct_10i8_in_order)->Iterations(records);

// WRITE (u, '(3ES25.16)', REC=r) x(1:3), in record order.
void direct_3es25_16_in_order(benchmark::State& state) {
  const i64 unit = bench_unit::direct_3es25_16_in_order;
  open_direct(unit, 75);
  const parsed f("(3ES25.16)");
  int rec = 0;
  for (auto _ : state) {
    ++rec;
    const double* x = three_reals(rec);
    fmt_direct_stmt s = {unit, rec, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_sdfw(&s);
    for (int k = 0; k < 3; ++k) __f90_dfw_r8(&s, x[k]);
    __f90_edfw(&s);
  }
  count(state, 1, "records/s");
  __f90_close(0x4, unit, &where);
}
BENCHMARK(direct_3es25_16_in_order)->Iterations(records);

// One write(2) of a ready record of 80 bytes per record.
void plain_write_per_record(benchmark::State& state) {
  enter_scratch_dir();
  const int fd = open("plain.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  char record[80];
  memset(record, ' ', sizeof record);
  int rec = 0;
  for (auto _ : state) {
    ++rec;
    record[0] = static_cast<char>('0' + rec % 10);
    if (write(fd, record, sizeof record) != sizeof record) abort();
  }
  count(state, 1, "records/s");
  close(fd);
  unlink("plain.dat");
}
BENCHMARK(plain_write_per_record)->Iterations(records);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_direct_10i8(benchmark::State& state, bool random, int unit) {
  enter_scratch_dir();
  gf_dfw_open(unit, 80);
  const std::vector<int>& order = record_numbers(random);
  size_t i = 0;
  for (auto _ : state) {
    const int rec = order[i++];
    gf_dfw_10i8(unit, rec, ten_values(rec));
  }
  count(state, 1, "records/s");
  gf_close_delete(unit);
}
void gfortran_direct_10i8_random(benchmark::State& state) {
  gfortran_direct_10i8(state, true, bench_unit::gf_direct_10i8_random);
}
void gfortran_direct_10i8_in_order(benchmark::State& state) {
  gfortran_direct_10i8(state, false, bench_unit::gf_direct_10i8_in_order);
}
BENCHMARK(gfortran_direct_10i8_random)->Iterations(records);
BENCHMARK(gfortran_direct_10i8_in_order)->Iterations(records);

void gfortran_direct_3es25_16_in_order(benchmark::State& state) {
  const int unit = bench_unit::gf_direct_3es25_16_in_order;
  enter_scratch_dir();
  gf_dfw_open(unit, 75);
  int rec = 0;
  for (auto _ : state) {
    ++rec;
    gf_dfw_3es25_16(unit, rec, three_reals(rec));
  }
  count(state, 1, "records/s");
  gf_close_delete(unit);
}
BENCHMARK(gfortran_direct_3es25_16_in_order)->Iterations(records);
#endif

}  // namespace
