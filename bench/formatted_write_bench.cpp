// Formatted WRITE statements to a regular file, a statement per iteration,
// with the format parsed once as compiled code's table would be: literals
// and positions, and INTEGER(4) items under I12. Beside them gfortran's
// run-time library doing the same statements, when gfortran was found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "io.h"
#include "scratch_dir.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_write_literals(int unit);
void gf_write_nonadvancing_pair(int unit);
void gf_close_delete(int unit);
void gf_write_i12(int unit, int value);
void gf_write_50i12(int unit, const int* values);
}
#endif

namespace {

const source_location where = {25, 1, "bench.f90"};

struct parsed {
  i32* words = nullptr;
  i32* counters = nullptr;
  explicit parsed(const char* text) {
    if (__f90_parse_format(&words, &counters, 1, &where, text, static_cast<i32>(strlen(text)), 0))
      abort();
  }
  ~parsed() { free(words); }
};

void write_statement(i64 unit, const parsed& f, const char* advance = nullptr) {
  fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
  __f90_ssfw(&s);
  if (advance) __f90_sfw_advance(&s, advance, 2);
  __f90_esfw(&s);
}

void count(benchmark::State& state, int per_iteration, const char* what = "statements/s") {
  state.counters[what] = benchmark::Counter(
      static_cast<double>(per_iteration) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Values of one to ten digits, some negative.
int value(unsigned i) {
  static const int values[8] = {7, -42, 123456, 2147483647, -1000000, 31337, -2147483647 - 1, 0};
  return values[i % 8] + static_cast<int>(i & 0xF0);
}

// WRITE (u, '(''abc'',T10,''x'',2X,''yz'')')
void formatted_literals(benchmark::State& state) {
  enter_scratch_dir();
  const parsed f("('abc',T10,'x',2X,'yz')");
  for (auto _ : state) write_statement(41, f);
  count(state, 1);
  __f90_close(0x4, 41, &where);
}
BENCHMARK(formatted_literals);

// WRITE (u, '(''ab'')', ADVANCE='NO') then WRITE (u, '(''cd'')'): two
// statements per iteration.
void formatted_nonadvancing_pair(benchmark::State& state) {
  enter_scratch_dir();
  const parsed ab("('ab')"), cd("('cd')");
  for (auto _ : state) {
    write_statement(42, ab, "NO");
    write_statement(42, cd);
  }
  count(state, 2);
  __f90_close(0x4, 42, &where);
}
BENCHMARK(formatted_nonadvancing_pair);

// WRITE (u, '(I12)') i
void formatted_i12(benchmark::State& state) {
  enter_scratch_dir();
  const parsed f("(I12)");
  unsigned i = 0;
  for (auto _ : state) {
    fmt_stmt s = {43, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    __f90_sfw_i4(&s, value(i++));
    __f90_esfw(&s);
  }
  count(state, 1);
  __f90_close(0x4, 43, &where);
}
BENCHMARK(formatted_i12);

// WRITE (u, '(50I12)') a(1:50): compiled code passes the elements one by
// one.
void formatted_50i12(benchmark::State& state) {
  enter_scratch_dir();
  const parsed f("(50I12)");
  int a[50];
  for (unsigned k = 0; k < 50; ++k) a[k] = value(k * 37);
  for (auto _ : state) {
    fmt_stmt s = {44, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    for (int v : a) __f90_sfw_i4(&s, v);
    __f90_esfw(&s);
  }
  count(state, 50, "items/s");
  __f90_close(0x4, 44, &where);
}
BENCHMARK(formatted_50i12);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_formatted_i12(benchmark::State& state) {
  enter_scratch_dir();
  unsigned i = 0;
  for (auto _ : state) gf_write_i12(73, value(i++));
  count(state, 1);
  gf_close_delete(73);
}
BENCHMARK(gfortran_formatted_i12);

void gfortran_formatted_50i12(benchmark::State& state) {
  enter_scratch_dir();
  int a[50];
  for (unsigned k = 0; k < 50; ++k) a[k] = value(k * 37);
  for (auto _ : state) gf_write_50i12(74, a);
  count(state, 50, "items/s");
  gf_close_delete(74);
}
BENCHMARK(gfortran_formatted_50i12);

void gfortran_formatted_literals(benchmark::State& state) {
  enter_scratch_dir();
  for (auto _ : state) gf_write_literals(71);
  count(state, 1);
  gf_close_delete(71);
}
BENCHMARK(gfortran_formatted_literals);

void gfortran_formatted_nonadvancing_pair(benchmark::State& state) {
  enter_scratch_dir();
  for (auto _ : state) gf_write_nonadvancing_pair(72);
  count(state, 2);
  gf_close_delete(72);
}
BENCHMARK(gfortran_formatted_nonadvancing_pair);
#endif

}  // namespace
