// RANDOM_NUMBER: the scalar entries with and without the lock, and array
// harvests of 10^6 REAL(8) elements contiguous and strided, beside an inline
// step of the same generator and std::mt19937_64.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "random.h"
#include "vrandom.h"

namespace {

void scalar_random_locked(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(__f90_random());
}
BENCHMARK(scalar_random_locked);

void scalar_random_unlocked(benchmark::State& state) {
  // The lock is held around the whole loop because the unlocked entry leaves locking to its
  // caller. Taking it once outside the loop also keeps its cost out of the time per call, and it
  // must be released for the benchmarks that lock at each call.
  __f90_get_random_lock();
  for (auto _ : state) benchmark::DoNotOptimize(__f90_random_unlocked());
  __f90_release_random_lock();
}
BENCHMARK(scalar_random_unlocked);

void scalar_randomf_locked(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(__f90_randomf());
}
BENCHMARK(scalar_randomf_locked);

void scalar_randomQ_locked(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(__f90_randomQ());
}
BENCHMARK(scalar_randomQ_locked);

// The same step and REAL(8) value inline, with no call and no lock.
void peer_inline_int128_step(benchmark::State& state) {
  unsigned __int128 s = 12345;
  for (auto _ : state) {
    // Unsigned arithmetic wraps, so the state advances modulo 2^128.
    s = s * 0x5851F42D4C957F2Du + varn::rng::increment;
    // The shift by 75 leaves the top 53 bits of the state, which a double holds exactly; scaling
    // by 2^-53 gives values from 0 to 1 - 2^-53.
    benchmark::DoNotOptimize(static_cast<double>(static_cast<std::int64_t>(s >> 75)) * 0x1p-53);
  }
}
BENCHMARK(peer_inline_int128_step);

void peer_mt19937_64(benchmark::State& state) {
  std::mt19937_64 g(12345);
  for (auto _ : state) benchmark::DoNotOptimize(static_cast<double>(g() >> 11) * 0x1p-53);
}
BENCHMARK(peer_mt19937_64);

constexpr i64 kElements = 1000000;

void harvest_real8(benchmark::State& state) {
  const i64 step = state.range(0);  // 1: contiguous; 2: every other element
  // With step 2 the array has 2000000 doubles and the last one written is at index 1999998.
  std::vector<double> a(static_cast<size_t>(kElements * step));
  dope_vector dv{};
  dv.base_addr = reinterpret_cast<i64>(a.data());
  dv.extent(1) = kElements;
  // The stride is in bytes: 8 for adjacent elements, 16 for every other one.
  dv.stride(1, 1) = 8 * step;
  for (auto _ : state) {
    __f90_vrandom(&dv, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
  // A rate that is then inverted is time per element, in seconds: 10 iterations in 0.02 s give
  // 2e-9, printed as 2n.
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kElements),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(harvest_real8)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void peer_mt19937_64_array(benchmark::State& state) {
  std::vector<double> a(static_cast<size_t>(kElements));
  std::mt19937_64 g(12345);
  for (auto _ : state) {
    for (double& v : a) v = static_cast<double>(g() >> 11) * 0x1p-53;
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kElements),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(peer_mt19937_64_array)->Unit(benchmark::kMillisecond);

}  // namespace
