// Binary128 add, multiply, divide and square root against GCC's __float128
// on the same random normal operands.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <cstring>
#include <random>
#include <vector>

#include "quad_arith.h"

namespace {

constexpr size_t kCount = 1024;

// The function-local static is filled on the first call only, and the fixed seed gives both sides
// of each comparison the same operands in every run.
const std::vector<quadruple>& operands() {
  static const std::vector<quadruple> v = [] {
    std::mt19937_64 rng(11);
    std::vector<quadruple> r(kCount);
    for (auto& q : r) {
      // The mask keeps the sign and the top 48 fraction bits and clears the 15 exponent bits,
      // which then get a biased value of 15383 to 17382, that is 2^-1000 to 2^999.
      q.lo = rng();
      // exponents within +-2^1000 keep every result normal
      q.hi = (rng() & 0x8000ffffffffffffULL) | (u64{16383 - 1000 + rng() % 2000} << 48);
    }
    return r;
  }();
  return v;
}

__float128 as_f128(const quadruple& q) {
  __float128 x;
  std::memcpy(&x, &q, 16);
  return x;
}

template <void (*Op)(quadruple*, const quadruple*, const quadruple*)>
void ours(benchmark::State& state) {
  const auto& v = operands();
  size_t i = 0;
  quadruple r;
  for (auto _ : state) {
    // Neighbouring operands form the pairs. The mask works as a modulus only while kCount is a
    // power of two: at i = 1023 the second operand wraps to v[0].
    Op(&r, &v[i & (kCount - 1)], &v[(i + 1) & (kCount - 1)]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

template <int Kind>
void gcc(benchmark::State& state) {
  std::vector<__float128> v;
  for (const auto& q : operands()) v.push_back(as_f128(q));
  size_t i = 0;
  for (auto _ : state) {
    const __float128 a = v[i & (kCount - 1)], b = v[(i + 1) & (kCount - 1)];
    __float128 r;
    if constexpr (Kind == 0) r = a + b;
    if constexpr (Kind == 1) r = a * b;
    if constexpr (Kind == 2) r = a / b;
    // The random sign bit makes about half the operands negative, whose root would be NaN, hence
    // the magnitude.
    if constexpr (Kind == 3) r = sqrtq(fabsq(a));
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void ours_sqrt(benchmark::State& state) {
  // This must be a copy, as the signs are cleared in it while operands() stays shared and const.
  auto v = operands();
  for (auto& q : v) q.hi &= ~(u64{1} << 63);
  size_t i = 0;
  for (auto _ : state) {
    __float128 r = __Qsqrt(&v[i++ & (kCount - 1)]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ours<_Qadd>)->Name("quad_add/varn");
BENCHMARK(gcc<0>)->Name("quad_add/gcc");
BENCHMARK(ours<_Qmul>)->Name("quad_mul/varn");
BENCHMARK(gcc<1>)->Name("quad_mul/gcc");
BENCHMARK(ours<_Qdiv>)->Name("quad_div/varn");
BENCHMARK(gcc<2>)->Name("quad_div/gcc");
BENCHMARK(ours_sqrt)->Name("quad_sqrt/varn");
BENCHMARK(gcc<3>)->Name("quad_sqrt/gcc");

}  // namespace
