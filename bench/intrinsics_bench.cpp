// REAL(8) ** INTEGER(4) for small exponents against the C library's pow, and
// COMPLEX(8) division against the compiler's own complex division.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
// Times each run-time entry and its rival over one shared table of random operands. The tables are
// built on first use from fixed seeds and then only read, so both sides of a comparison meet the
// same operands in the same order. DoNotOptimize keeps the unused results from being dropped.
double __pow_di(const double*, const std::int32_t*);
__complex__ double __Fz_div_f(__complex__ double, __complex__ double);
}

namespace {

// Must stay a power of two: the loops wrap with & (kCount - 1), which turns index 4096 into 0.
constexpr size_t kCount = 4096;

struct power_case {
  double x;
  std::int32_t n;
};

const std::vector<power_case>& powers() {
  static const std::vector<power_case> v = [] {
    std::mt19937_64 rng(64);
    std::vector<power_case> r(kCount);
    for (auto& c : r) {
      // The top 53 bits times 2^-53 give [0, 1), so x lies in [0.5, 2); with |n| at most 64 the
      // power cannot overflow.
      c.x = 0.5 + static_cast<double>(rng() >> 11) * 0x1p-53 * 1.5;
      // The remainder 0 to 128 becomes -64 to 64, and zero is drawn again.
      do c.n = static_cast<std::int32_t>(rng() % 129) - 64;
      while (c.n == 0);
    }
    return r;
  }();
  return v;
}

void pow_di_small(benchmark::State& state) {
  const auto& v = powers();
  size_t i = 0;
  for (auto _ : state) {
    const power_case& c = v[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(__pow_di(&c.x, &c.n));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pow_di_small)->Name("pow_di_|n|<=64");

void libm_pow_small(benchmark::State& state) {
  const auto& v = powers();
  size_t i = 0;
  for (auto _ : state) {
    const power_case& c = v[i++ & (kCount - 1)];
    benchmark::DoNotOptimize(std::pow(c.x, static_cast<double>(c.n)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(libm_pow_small)->Name("libm_pow_|n|<=64");

const std::vector<__complex__ double>& complex_values() {
  static const std::vector<__complex__ double> v = [] {
    std::mt19937_64 rng(8);
    std::vector<__complex__ double> r(kCount);
    for (auto& z : r) {
      // A fraction in [-0.5, 0.5) times 2^-20 to 2^20; each part draws its own exponent, so the
      // two can differ widely in size.
      __real__ z = std::ldexp(static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5, static_cast<int>(rng() % 41) - 20);
      __imag__ z = std::ldexp(static_cast<double>(rng() >> 11) * 0x1p-53 - 0.5, static_cast<int>(rng() % 41) - 20);
    }
    return r;
  }();
  return v;
}

void fz_div(benchmark::State& state) {
  const auto& v = complex_values();
  size_t i = 0;
  for (auto _ : state) {
    // Divides each value by its successor; at i = 4095 the divisor is element 0.
    benchmark::DoNotOptimize(__Fz_div_f(v[i & (kCount - 1)], v[(i + 1) & (kCount - 1)]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fz_div)->Name("Fz_div_f");

void compiler_div(benchmark::State& state) {
  const auto& v = complex_values();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v[i & (kCount - 1)] / v[(i + 1) & (kCount - 1)]);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(compiler_div)->Name("compiler_complex_div");

}  // namespace
