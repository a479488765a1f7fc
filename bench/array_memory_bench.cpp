// ALLOCATE/DEALLOCATE of POINTERs and copy-in of array sections, each beside
// the plain library calls that do the same work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocate_guts.h"
#include "dope_vector.h"

namespace {

const source_location here = {1, 1, "b.f90"};

void pointer_allocate_deallocate(benchmark::State& state) {
  void* p = nullptr;
  for (auto _ : state) {
    __f90_allocate(&p, 64, ALLOC_POINTER, &here);
    benchmark::DoNotOptimize(p);
    __f90_deallocate(&p, 64, ALLOC_POINTER, &here);
  }
}
BENCHMARK(pointer_allocate_deallocate);

void pointer_allocate2_deallocate(benchmark::State& state) {
  void* p = nullptr;
  for (auto _ : state) {
    __f90_allocate2(&p, 64, ALLOC_POINTER, &here);
    benchmark::DoNotOptimize(p);
    __f90_deallocate(&p, 64, ALLOC_POINTER, &here);
  }
}
BENCHMARK(pointer_allocate2_deallocate);

// The same block layout and checks without the table: what a POINTER pair
// costs beyond it is the table's insertion, search and removal.
void allocatable_allocate_deallocate(benchmark::State& state) {
  void* p = nullptr;
  for (auto _ : state) {
    __f90_allocate(&p, 64, 0, &here);
    benchmark::DoNotOptimize(p);
    __f90_deallocate(&p, 64, 0, &here);
  }
}
BENCHMARK(allocatable_allocate_deallocate);

void peer_malloc_free(benchmark::State& state) {
  for (auto _ : state) {
    void* p = malloc(64);
    benchmark::DoNotOptimize(p);
    free(p);
  }
}
BENCHMARK(peer_malloc_free);

// The section A(1:rows:2, :) of a rows x cols REAL(8) array.
struct Strided {
  std::vector<double> a;
  i64 w[8];
  Strided(i64 rows, i64 cols) : a(static_cast<size_t>(rows * cols), 1.5) {
    w[0] = reinterpret_cast<intptr_t>(a.data());
    w[1] = rows / 2;
    w[2] = cols;
    w[3] = 16;
    w[4] = 8 * rows;
  }
  const dope_vector* dv() const { return reinterpret_cast<const dope_vector*>(w); }
  i64 bytes() const { return 8 * w[1] * w[2]; }
};

// Bytes moved: 256 KiB (in cache) and 8 MiB (beyond it).
void make_contig_strided(benchmark::State& state) {
  Strided s(512, state.range(0));
  for (auto _ : state) {
    void* data;
    void* block;
    __f95_make_contig(s.dv(), &data, &block, 8, 2, 1, &here);
    benchmark::DoNotOptimize(data);
    __f95_restore_contig(s.dv(), data, block, 8, 2, 0);
  }
  state.SetBytesProcessed(state.iterations() * s.bytes());
}
BENCHMARK(make_contig_strided)->Arg(128)->Arg(4096);

void peer_memcpy_same_bytes(benchmark::State& state) {
  Strided s(512, state.range(0));
  std::vector<char> src(static_cast<size_t>(s.bytes())), dst(src.size());
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * s.bytes());
}
BENCHMARK(peer_memcpy_same_bytes)->Arg(128)->Arg(4096);

}  // namespace
