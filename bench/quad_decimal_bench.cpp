// REAL*16 decimal conversions: 34 significant digits of a binary128 value
// and a 34-digit decimal string back to binary128, on values of ordinary
// size and on values near the ends of the exponent range.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <cstring>
#include <random>
#include <vector>

#include "base_conversion.h"

namespace {

using u128 = unsigned __int128;

// Draws 256 positive values whose biased exponents are spread evenly over lo_exp to hi_exp, both
// included. Bounds within 1 and 32766 keep them normal, since 0 and 32767 encode zeros,
// subnormals, infinities and NaNs. The loops index with & 255, so the count and that mask must
// change together. The fixed seed gives equal bounds equal values.
std::vector<quadruple> sample(int lo_exp, int hi_exp) {
  std::mt19937_64 rng(42);
  std::vector<quadruple> v(256);
  for (auto& q : v) {
    const u64 ex = static_cast<u64>(lo_exp + static_cast<int>(rng() % (hi_exp - lo_exp + 1)));
    q.lo = rng();
    q.hi = ex << 48 | (rng() & 0xffffffffffffull);
  }
  return v;
}

void to_decimal(benchmark::State& state) {
  // Argument 1 takes biased exponents 1 to 400, values from 2^-16382 to just under 2^-15982;
  // argument 0 stays between 2^-60 and 2^61.
  const auto values = state.range(0) ? sample(1, 400) : sample(16383 - 60, 16383 + 60);
  const decimal_conversion_mode mode{0, 1, 34};
  decimal_record d;
  u32 mask;
  size_t i = 0;
  for (auto _ : state) {
    x86_quadruple_to_decimal(&values[i++ & 255], &mode, &d, &mask);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(to_decimal)->Arg(0)->Arg(1)->ArgName("tiny");

void from_decimal(benchmark::State& state) {
  const auto values = state.range(0) ? sample(1, 400) : sample(16383 - 60, 16383 + 60);
  const decimal_conversion_mode mode{0, 1, 34};
  // The records are made before the timed loop, so that only the way back to binary is measured.
  std::vector<decimal_record> records(values.size());
  u32 mask;
  for (size_t k = 0; k < values.size(); ++k)
    x86_quadruple_to_decimal(&values[k], &mode, &records[k], &mask);
  quadruple q;
  size_t i = 0;
  for (auto _ : state) {
    x86_decimal_to_quadruple(&q, &mode, &records[i++ & 255], &mask);
    benchmark::DoNotOptimize(q);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(from_decimal)->Arg(0)->Arg(1)->ArgName("tiny");

// 36 digits over the whole exponent range, against libquadmath.
const std::vector<quadruple>& wide() {
  // Biased exponents 1 to 32766 are all those of normal numbers. The static lets the four 36-digit
  // benchmarks work on one set of values.
  static const std::vector<quadruple> v = sample(1, 32766);
  return v;
}

void to_decimal_36(benchmark::State& state) {
  const auto& values = wide();
  const decimal_conversion_mode mode{0, 1, 36};
  decimal_record d;
  u32 mask;
  size_t i = 0;
  for (auto _ : state) {
    x86_quadruple_to_decimal(&values[i++ & 255], &mode, &d, &mask);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(to_decimal_36);

void quadmath_snprintf_36(benchmark::State& state) {
  const auto& values = wide();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    __float128 x;
    std::memcpy(&x, &values[i++ & 255], 16);
    // One digit before the point and 35 after it make the 36 significant digits of to_decimal_36.
    // The longest text, with an exponent such as e-4932, has 43 characters and fits the buffer.
    quadmath_snprintf(buf, sizeof buf, "%.35Qe", x);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(quadmath_snprintf_36);

void from_decimal_36(benchmark::State& state) {
  const auto& values = wide();
  const decimal_conversion_mode mode{0, 1, 36};
  std::vector<decimal_record> records(values.size());
  u32 mask;
  // Each record holds its value rounded to 36 digits, as do the texts that strtoflt128_36 reads.
  for (size_t k = 0; k < values.size(); ++k) x86_quadruple_to_decimal(&values[k], &mode, &records[k], &mask);
  quadruple q;
  size_t i = 0;
  for (auto _ : state) {
    x86_decimal_to_quadruple(&q, &mode, &records[i++ & 255], &mask);
    benchmark::DoNotOptimize(q);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(from_decimal_36);

void strtoflt128_36(benchmark::State& state) {
  // Formatting is done ahead of the loop, which leaves only the parsing to be timed.
  std::vector<std::string> texts;
  for (const auto& q : wide()) {
    __float128 x;
    std::memcpy(&x, &q, 16);
    char buf[64];
    quadmath_snprintf(buf, sizeof buf, "%.35Qe", x);
    texts.emplace_back(buf);
  }
  size_t i = 0;
  for (auto _ : state) {
    __float128 x = strtoflt128(texts[i++ & 255].c_str(), nullptr);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(strtoflt128_36);

}  // namespace
