// ALLOCATE and DEALLOCATE of POINTERs from many threads at once, from the
// table's first use on; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "allocate_guts.h"

namespace {

constexpr int threads = 8;
const source_location here = {1, 1, "t.f90"};

i64 live_entries() {
  i64 n = 0;
  for (int t = 0; t < allocation_subtables; ++t) n += varn::alloc::view(t).members;
  return n;
}

TEST(AllocateThreads, PointersFromEightThreads) {
  std::barrier start(threads);
  std::atomic<int> failures{0};
  // Phase 1: each thread keeps a ring of live objects, so sub-tables hold
  // entries of every thread while others insert and remove.
  // Phase 2: each thread releases what its neighbour left allocated.
  std::vector<std::vector<void*>> left(threads);
  std::barrier handover(threads);
  std::vector<std::thread> pool;
  for (int id = 0; id < threads; ++id) {
    pool.emplace_back([&, id] {
      start.arrive_and_wait();  // every thread meets the table unset up
      void* ring[16] = {};
      u64 sizes[16] = {};
      for (int i = 0; i < 20000; ++i) {
        const int k = i % 16;
        if (ring[k] &&
            __f90_deallocate(&ring[k], sizes[k], ALLOC_POINTER | ALLOC_ERROR_RETURN, &here) != 0)
          ++failures;
        sizes[k] = static_cast<u64>(8 + (i * 37 + id * 11) % 250);
        if (__f90_allocate(&ring[k], sizes[k], ALLOC_POINTER | ALLOC_ERROR_RETURN, &here) != 0)
          ++failures;
        static_cast<char*>(ring[k])[0] = static_cast<char>(id);
      }
      for (int k = 0; k < 16; ++k) {
        left[id].push_back(ring[k]);
        left[id].push_back(reinterpret_cast<void*>(sizes[k]));
      }
      handover.arrive_and_wait();
      auto& other = left[(id + 1) % threads];
      for (size_t k = 0; k < other.size(); k += 2) {
        if (__f90_deallocate(&other[k], reinterpret_cast<u64>(other[k + 1]),
                             ALLOC_POINTER | ALLOC_ERROR_RETURN, &here) != 0)
          ++failures;
      }
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(live_entries(), 0);
}

}  // namespace
