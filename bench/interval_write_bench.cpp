// Formatted WRITE statements of one INTERVAL item with REAL(8) bounds under
// VE25.16 and Y15.4, beside the same statement of one REAL(8) item under
// ES25.16: a statement per iteration to a regular file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "io.h"
#include "scratch_dir.h"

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

// 1024 intervals whose decimal exponents spread over -30 to 30, some
// negative, of relative widths from 1e-12 to 1e-2.
const std::vector<double>& bounds() {
  static const std::vector<double> v = [] {
    std::mt19937_64 g(32);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> exponent(-30, 30), width(-12, -2);
    std::vector<double> out(2048);
    for (size_t i = 0; i < out.size(); i += 2) {
      const double x = mantissa(g) * std::pow(10.0, exponent(g));
      const double y = x * (1 + std::pow(10.0, width(g)));
      const bool negative = g() & 1;
      out[i] = negative ? -y : x;
      out[i + 1] = negative ? -x : y;
    }
    return out;
  }();
  return v;
}

void run(benchmark::State& state, i64 unit, const char* format, bool interval) {
  enter_scratch_dir();
  const parsed f(format);
  const std::vector<double>& v = bounds();
  size_t i = 0;
  for (auto _ : state) {
    fmt_stmt s = {unit, 0, &where, {0, f.words, f.counters}, nullptr, {}};
    __f90_ssfw(&s);
    const double* b = &v[2 * (i++ & 1023)];
    if (interval)
      __f90_sfw_ia16(&s, b);
    else
      __f90_sfw_r8(&s, b[0]);
    __f90_esfw(&s);
  }
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  __f90_close(0x4, unit, &where);
}

// WRITE (u, '(ES25.16)') x, WRITE (u, '(VE25.16)') iv, WRITE (u, '(Y15.4)') iv;
// VE25.16 leaves each bound 11 columns, too few for its 16 digits, so
// VE51.16 shows the cost of both bounds converted and laid out.
void formatted_es25_16_r8(benchmark::State& state) { run(state, 61, "(ES25.16)", false); }
void formatted_ve25_16_ia16(benchmark::State& state) { run(state, 62, "(VE25.16)", true); }
void formatted_y15_4_ia16(benchmark::State& state) { run(state, 63, "(Y15.4)", true); }
void formatted_ve51_16_ia16(benchmark::State& state) { run(state, 64, "(VE51.16)", true); }
BENCHMARK(formatted_es25_16_r8);
BENCHMARK(formatted_ve51_16_ia16);
BENCHMARK(formatted_ve25_16_ia16);
BENCHMARK(formatted_y15_4_ia16);

}  // namespace
