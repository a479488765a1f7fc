// One-statement formatted WRITEs of literals and positions to a regular
// file, a statement per iteration, with the format parsed once as compiled
// code's table would be; beside them gfortran's run-time library doing the
// same statements, when gfortran was found.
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

void count(benchmark::State& state, int per_iteration) {
  state.counters["statements/s"] = benchmark::Counter(
      static_cast<double>(per_iteration) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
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

#ifdef VARN_GFORTRAN_PEERS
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
