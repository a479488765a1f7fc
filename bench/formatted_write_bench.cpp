// Formatted WRITE statements to a regular file, a statement per iteration,
// with the format parsed once as compiled code's table would be: literals
// and positions, INTEGER(4) items under I12, REAL(8) and REAL(4) items
// under ES24.16 and E15.7, REAL(8) items under F12.4 and G15.7, INTERVAL
// items under VE and Y. Beside them gfortran's run-time library doing the
// same statements, when gfortran was found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_units.h"
#include "formatted_bench.h"
#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_write_literals(int unit);
void gf_write_nonadvancing_pair(int unit);
void gf_close_delete(int unit);
void gf_write_i12(int unit, int value);
void gf_write_50i12(int unit, const int* values);
void gf_write_es24_16_r8(int unit, double x);
void gf_write_e15_7_r8(int unit, double x);
void gf_write_es24_16_r4(int unit, float x);
void gf_write_e15_7_r4(int unit, float x);
void gf_write_f12_4_r8(int unit, double x);
void gf_write_g15_7_r8(int unit, double x);
}
#endif

namespace {

using formatted_bench::count;
using formatted_bench::parsed;
using formatted_bench::reals;
using formatted_bench::value;
using formatted_bench::where;

// Runs a whole WRITE that has no data items: the start and end calls alone carry out the format. A
// null advance leaves the specifier out. The length passed with it is fixed at 2, so a caller may
// give only a two-character value such as "NO".
void write_statement(i64 unit, const parsed& f, const char* advance = nullptr) {
  fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
  __f90_ssfw(&s);
  if (advance) __f90_sfw_advance(&s, advance, 2);
  __f90_esfw(&s);
}

// WRITE (u, '(''abc'',T10,''x'',2X,''yz'')')
void formatted_literals(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = bench_unit::formatted_literals;
  // With no items the record is the same each time: abc in columns 1 to 3, x in column 10 after
  // the tab, columns 11 and 12 skipped, yz in 13 and 14.
  const parsed f("('abc',T10,'x',2X,'yz')");
  for (auto _ : state) write_statement(unit, f);
  count(state, 1);
  __f90_close(0x4, unit, &where);
}
BENCHMARK(formatted_literals);

// WRITE (u, '(''ab'')', ADVANCE='NO') then WRITE (u, '(''cd'')'): two
// statements per iteration.
void formatted_nonadvancing_pair(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = bench_unit::formatted_nonadvancing_pair;
  const parsed ab("('ab')"), cd("('cd')");
  for (auto _ : state) {
    // ADVANCE='NO' leaves the record open, so the next statement continues it and each iteration
    // completes one record, abcd. The order matters: the advancing statement has to come second to
    // end the record.
    write_statement(unit, ab, "NO");
    write_statement(unit, cd);
  }
  // Two statements ran per iteration, so the rate stays per statement and compares with the
  // one-statement benchmarks.
  count(state, 2);
  __f90_close(0x4, unit, &where);
}
BENCHMARK(formatted_nonadvancing_pair);

// WRITE (u, '(I12)') i
void formatted_i12(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = bench_unit::formatted_i12;
  const parsed f("(I12)");
  // Unsigned, so that the counter wraps with defined behaviour however many iterations the library
  // asks for.
  unsigned i = 0;
  for (auto _ : state) {
    fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    // The value is computed inside the timed loop; gfortran_formatted_i12 does the same from the
    // same start, so both sides bear that cost and write the same sequence.
    __f90_sfw_i4(&s, value(i++));
    __f90_esfw(&s);
  }
  count(state, 1);
  __f90_close(0x4, unit, &where);
}
BENCHMARK(formatted_i12);

// WRITE (u, '(50I12)') a(1:50): compiled code passes the elements one by
// one.
void formatted_50i12(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = bench_unit::formatted_50i12;
  const parsed f("(50I12)");
  int a[50];
  // Filled before timing starts, with arguments 0, 37, 74 and so on up to 49 * 37 = 1813.
  // gfortran_formatted_50i12 uses the same formula, so the two write equal records.
  for (unsigned k = 0; k < 50; ++k) a[k] = value(k * 37);
  for (auto _ : state) {
    fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    for (int v : a) __f90_sfw_i4(&s, v);
    __f90_esfw(&s);
  }
  // Counts items, not statements: one iteration adds 50.
  count(state, 50, "items/s");
  __f90_close(0x4, unit, &where);
}
BENCHMARK(formatted_50i12);

// Times one REAL item per statement, with the entry point picked at compile time from the size of
// T. Setting fixed selects another table of values; a gfortran peer has to be given the same
// setting, or the two sides would format different numbers.
template <class T, bool fixed = false>
void write_reals(benchmark::State& state, i64 unit, const char* format) {
  enter_scratch_dir();
  const parsed f(format);
  // Only the chosen table is asked for, and this happens before the loop, so building it on first
  // use is not timed.
  const std::vector<T>& v = fixed ? reals<T, -3, 5>() : reals<T>();
  size_t i = 0;
  for (auto _ : state) {
    fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    if constexpr (sizeof(T) == 8)
      __f90_sfw_r8(&s, v[i++ & 1023]);
    else
      __f90_sfw_r4(&s, v[i++ & 1023]);
    __f90_esfw(&s);
  }
  count(state, 1);
  // Closing comes after the loop and outside the timing. The library may call a benchmark several
  // times while it settles the iteration count, and each call then begins with the unit
  // unconnected.
  __f90_close(0x4, unit, &where);
}

// WRITE (u, '(ES24.16)') x and WRITE (u, '(E15.7)') x.
void formatted_es24_16_r8(benchmark::State& state) {
  write_reals<double>(state, bench_unit::formatted_es24_16_r8, "(ES24.16)");
}
void formatted_e15_7_r8(benchmark::State& state) {
  write_reals<double>(state, bench_unit::formatted_e15_7_r8, "(E15.7)");
}
void formatted_es24_16_r4(benchmark::State& state) {
  write_reals<float>(state, bench_unit::formatted_es24_16_r4, "(ES24.16)");
}
void formatted_e15_7_r4(benchmark::State& state) {
  write_reals<float>(state, bench_unit::formatted_e15_7_r4, "(E15.7)");
}
BENCHMARK(formatted_es24_16_r8);
BENCHMARK(formatted_e15_7_r8);
BENCHMARK(formatted_es24_16_r4);
BENCHMARK(formatted_e15_7_r4);

// INTERVAL items with REAL(8) bounds: 1024 intervals of relative widths
// from 1e-12 to 1e-2 around the REAL(8) values above, beside the same
// statement of one REAL(8) under ES25.16.
const std::vector<double>& interval_bounds() {
  // Bounds lie flat in one vector, the lower of interval i at 2 * i and the upper at 2 * i + 1,
  // which is the layout write_intervals indexes.
  static const std::vector<double> v = [] {
    std::mt19937_64 g(32);
    std::uniform_int_distribution<int> width(-12, -2);
    const std::vector<double>& x = reals<double>();
    std::vector<double> out(2 * x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      // Works on the magnitude, so b is the bound farther from zero. Even the smallest relative
      // width, 1e-12, is far above the REAL(8) spacing of about 2e-16, so b does not round back to
      // a.
      const double a = std::fabs(x[i]), b = a * (1 + std::pow(10.0, width(g)));
      // For a negative value the bounds are mirrored and swapped to keep lower before upper: x =
      // -2 with width 1e-2 gives a = 2 and b = 2.02, stored as -2.02 and -2.
      out[2 * i] = x[i] < 0 ? -b : a;
      out[2 * i + 1] = x[i] < 0 ? -a : b;
    }
    return out;
  }();
  return v;
}

void write_intervals(benchmark::State& state, i64 unit, const char* format) {
  enter_scratch_dir();
  const parsed f(format);
  const std::vector<double>& v = interval_bounds();
  size_t i = 0;
  for (auto _ : state) {
    fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    // An interval goes by the address of its lower bound, with the upper right behind it. The mask
    // applies to the interval number before doubling: i = 1025 gives interval 1, hence v[2] and
    // v[3].
    __f90_sfw_ia16(&s, &v[2 * (i++ & 1023)]);
    __f90_esfw(&s);
  }
  count(state, 1);
  __f90_close(0x4, unit, &where);
}

// WRITE (u, '(ES25.16)') x beside WRITE (u, '(VE25.16)') iv and WRITE (u,
// '(Y15.4)') iv. VE25.16 leaves each bound 11 columns, too few for its 16
// digits; VE51.16 shows both bounds converted and laid out.
void formatted_es25_16_r8(benchmark::State& state) {
  write_reals<double>(state, bench_unit::formatted_es25_16_r8, "(ES25.16)");
}
void formatted_ve25_16_ia16(benchmark::State& state) {
  write_intervals(state, bench_unit::formatted_ve25_16_ia16, "(VE25.16)");
}
// Brackets and comma take 3 of the 51 columns, leaving 24 for each bound; a signed value with 16
// decimals and a two-digit exponent needs 23.
void formatted_ve51_16_ia16(benchmark::State& state) {
  write_intervals(state, bench_unit::formatted_ve51_16_ia16, "(VE51.16)");
}
void formatted_y15_4_ia16(benchmark::State& state) {
  write_intervals(state, bench_unit::formatted_y15_4_ia16, "(Y15.4)");
}
BENCHMARK(formatted_es25_16_r8);
BENCHMARK(formatted_ve25_16_ia16);
BENCHMARK(formatted_ve51_16_ia16);
BENCHMARK(formatted_y15_4_ia16);

// WRITE (u, '(F12.4)') x and WRITE (u, '(G15.7)') x.
void formatted_f12_4_r8(benchmark::State& state) {
  // F12.4 has room for a sign and six integer digits, as in -999999.9999; larger magnitudes would
  // come out as asterisks, so this one sets fixed.
  write_reals<double, true>(state, bench_unit::formatted_f12_4_r8, "(F12.4)");
}
void formatted_g15_7_r8(benchmark::State& state) {
  // G editing prints magnitudes from about 0.1 up to 1e7 in F form and others in E form, so the
  // mix of values in the table decides which path is timed.
  write_reals<double>(state, bench_unit::formatted_g15_7_r8, "(G15.7)");
}
BENCHMARK(formatted_f12_4_r8);
BENCHMARK(formatted_g15_7_r8);

#ifdef VARN_GFORTRAN_PEERS
// Counterpart of write_reals: the same table, order and mask, with the whole statement behind one
// call to the peer routine.
template <class T, void (*write)(int, T), bool fixed = false>
void gfortran_reals(benchmark::State& state, int unit) {
  enter_scratch_dir();
  const std::vector<T>& v = fixed ? reals<T, -3, 5>() : reals<T>();
  size_t i = 0;
  for (auto _ : state) write(unit, v[i++ & 1023]);
  count(state, 1);
  gf_close_delete(unit);
}
void gfortran_formatted_es24_16_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_es24_16_r8>(state, bench_unit::gf_formatted_es24_16_r8);
}
void gfortran_formatted_e15_7_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_e15_7_r8>(state, bench_unit::gf_formatted_e15_7_r8);
}
void gfortran_formatted_es24_16_r4(benchmark::State& state) {
  gfortran_reals<float, gf_write_es24_16_r4>(state, bench_unit::gf_formatted_es24_16_r4);
}
void gfortran_formatted_e15_7_r4(benchmark::State& state) {
  gfortran_reals<float, gf_write_e15_7_r4>(state, bench_unit::gf_formatted_e15_7_r4);
}
BENCHMARK(gfortran_formatted_es24_16_r8);
BENCHMARK(gfortran_formatted_e15_7_r8);
BENCHMARK(gfortran_formatted_es24_16_r4);
BENCHMARK(gfortran_formatted_e15_7_r4);
void gfortran_formatted_f12_4_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_f12_4_r8, true>(state, bench_unit::gf_formatted_f12_4_r8);
}
void gfortran_formatted_g15_7_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_g15_7_r8>(state, bench_unit::gf_formatted_g15_7_r8);
}
BENCHMARK(gfortran_formatted_f12_4_r8);
BENCHMARK(gfortran_formatted_g15_7_r8);

void gfortran_formatted_i12(benchmark::State& state) {
  const int unit = bench_unit::gf_formatted_i12;
  enter_scratch_dir();
  unsigned i = 0;
  for (auto _ : state) gf_write_i12(unit, value(i++));
  count(state, 1);
  gf_close_delete(unit);
}
BENCHMARK(gfortran_formatted_i12);

void gfortran_formatted_50i12(benchmark::State& state) {
  const int unit = bench_unit::gf_formatted_50i12;
  enter_scratch_dir();
  int a[50];
  for (unsigned k = 0; k < 50; ++k) a[k] = value(k * 37);
  // The array is handed over in a single call, whereas formatted_50i12 makes one library call per
  // element.
  for (auto _ : state) gf_write_50i12(unit, a);
  count(state, 50, "items/s");
  gf_close_delete(unit);
}
BENCHMARK(gfortran_formatted_50i12);

void gfortran_formatted_literals(benchmark::State& state) {
  const int unit = bench_unit::gf_formatted_literals;
  enter_scratch_dir();
  for (auto _ : state) gf_write_literals(unit);
  count(state, 1);
  gf_close_delete(unit);
}
BENCHMARK(gfortran_formatted_literals);

void gfortran_formatted_nonadvancing_pair(benchmark::State& state) {
  const int unit = bench_unit::gf_formatted_nonadvancing_pair;
  enter_scratch_dir();
  for (auto _ : state) gf_write_nonadvancing_pair(unit);
  // One call stands for the pair of statements, so it counts as two, as in
  // formatted_nonadvancing_pair.
  count(state, 2);
  gf_close_delete(unit);
}
BENCHMARK(gfortran_formatted_nonadvancing_pair);
#endif

}  // namespace
