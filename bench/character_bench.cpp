// Character assignment and comparison beside memcpy and memcmp of the same
// lengths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "character.h"

namespace {

// Measures two library routines against the C calls doing the same work, at 16, 256 and 65536
// bytes. Each benchmark builds its buffers before the timed loop, so allocation stays out of the
// result, and derives a byte rate from iterations times length, which lets the two of a pair be
// compared directly.
void s_copy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> src(n, 'x'), dst(n);
  for (auto _ : state) {
    __f90_s_copy(dst.data(), src.data(), static_cast<i64>(n), static_cast<i64>(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(s_copy)->Arg(16)->Arg(256)->Arg(65536);

void peer_memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> src(n, 'x'), dst(n);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(peer_memcpy)->Arg(16)->Arg(256)->Arg(65536);

// Equal operands: every byte is compared.
void s_cmp(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> a(n, 'x'), b(n, 'x');
  for (auto _ : state) {
    // With both lengths n, the blank padding Fortran applies to a shorter operand has no part in
    // this, and the result is consumed so that the comparison counts as used.
    benchmark::DoNotOptimize(__s_cmp(a.data(), b.data(), static_cast<i64>(n), static_cast<i64>(n)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(s_cmp)->Arg(16)->Arg(256)->Arg(65536);

void peer_memcmp(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> a(n, 'x'), b(n, 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(memcmp(a.data(), b.data(), n));
    benchmark::ClobberMemory();
  }
  // The rate counts n bytes per comparison, although n are read from each operand.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(peer_memcmp)->Arg(16)->Arg(256)->Arg(65536);

}  // namespace
