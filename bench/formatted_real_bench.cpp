// One-item formatted WRITEs of REAL values to a regular file, a statement
// per iteration, the format parsed once as compiled code's table would be,
// the values cycling through a table of magnitudes from 1e-30 to 1e30;
// beside them gfortran's run-time library writing the same values, when
// gfortran was found.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_write_es24_16_r8(int unit, double x);
void gf_write_e15_7_r8(int unit, double x);
void gf_write_es24_16_r4(int unit, float x);
void gf_write_e15_7_r4(int unit, float x);
void gf_close_delete(int unit);
}
#endif

namespace {

// Statement blocks hold the address of this location, not a copy, so it sits at namespace scope
// and outlasts each statement.
const source_location where = {25, 1, "bench.f90"};

// Holds the tables of one parsed format while a benchmark runs. Statement blocks borrow both
// pointers, so the object has to outlive the last statement that uses them.
struct parsed {
  i32* words = nullptr;
  i32* counters = nullptr;
  explicit parsed(const char* text) {
    // A nonzero result ends the program, so no loop is timed with a format that failed to parse.
    if (__f90_parse_format(&words, &counters, 1, &where, text, static_cast<i32>(strlen(text)), 0))
      abort();
  }
  ~parsed() { free(words); }
};

// 1024 values whose decimal exponents spread over -30 to 30.
template <class T>
const std::vector<T>& values() {
  // Built on the first call for each T and then kept; the fixed seed gives each run the same
  // numbers.
  static const std::vector<T> v = [] {
    std::mt19937_64 g(16);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<T> out(1024);
    // Magnitudes run from 1e-30 to just under 1e31, inside the normal range of float (about
    // 1.2e-38 to 3.4e38), so the cast to REAL(4) drops digits but neither overflows nor goes
    // subnormal.
    for (T& x : out) x = static_cast<T>((g() & 1 ? -1 : 1) * mantissa(g) * std::pow(10.0, exponent(g)));
    return out;
  }();
  return v;
}

void count(benchmark::State& state) {
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

template <class T>
void write_reals(benchmark::State& state, i64 unit, const char* format) {
  enter_scratch_dir();
  const parsed f(format);
  const std::vector<T>& v = values<T>();
  size_t i = 0;
  for (auto _ : state) {
    // A fresh block per statement carries nothing over from the previous one; only the format
    // tables are shared.
    fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    // The mask relies on the table having 1024 entries: i = 1023 takes the last value and i = 1024
    // takes v[0] again.
    if constexpr (sizeof(T) == 8)
      __f90_sfw_r8(&s, v[i++ & 1023]);
    else
      __f90_sfw_r4(&s, v[i++ & 1023]);
    __f90_esfw(&s);
  }
  count(state);
  __f90_close(0x4, unit, &where);
}

// WRITE (u, '(ES24.16)') x and WRITE (u, '(E15.7)') x.
void formatted_es24_16_r8(benchmark::State& state) { write_reals<double>(state, 43, "(ES24.16)"); }
void formatted_e15_7_r8(benchmark::State& state) { write_reals<double>(state, 44, "(E15.7)"); }
void formatted_es24_16_r4(benchmark::State& state) { write_reals<float>(state, 45, "(ES24.16)"); }
void formatted_e15_7_r4(benchmark::State& state) { write_reals<float>(state, 46, "(E15.7)"); }
BENCHMARK(formatted_es24_16_r8);
BENCHMARK(formatted_e15_7_r8);
BENCHMARK(formatted_es24_16_r4);
BENCHMARK(formatted_e15_7_r4);

#ifdef VARN_GFORTRAN_PEERS
// The peer routine is a template argument, so each instantiation names its callee at compile time.
// Values are taken in the same order as in write_reals.
template <class T, void (*write)(int, T)>
void gfortran_reals(benchmark::State& state, int unit) {
  enter_scratch_dir();
  const std::vector<T>& v = values<T>();
  size_t i = 0;
  for (auto _ : state) write(unit, v[i++ & 1023]);
  count(state);
  gf_close_delete(unit);
}
void gfortran_formatted_es24_16_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_es24_16_r8>(state, 73);
}
void gfortran_formatted_e15_7_r8(benchmark::State& state) {
  gfortran_reals<double, gf_write_e15_7_r8>(state, 74);
}
void gfortran_formatted_es24_16_r4(benchmark::State& state) {
  gfortran_reals<float, gf_write_es24_16_r4>(state, 75);
}
void gfortran_formatted_e15_7_r4(benchmark::State& state) {
  gfortran_reals<float, gf_write_e15_7_r4>(state, 76);
}
BENCHMARK(gfortran_formatted_es24_16_r8);
BENCHMARK(gfortran_formatted_e15_7_r8);
BENCHMARK(gfortran_formatted_es24_16_r4);
BENCHMARK(gfortran_formatted_e15_7_r4);
#endif

}  // namespace
