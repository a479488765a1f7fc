// Eight threads harvesting random numbers at once, arrays and scalars: each
// array gets a run of the sequence no other harvest shares, and all values
// together are one run from the state the threads started at. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "random_reference.h"
#include "vrandom.h"

namespace {

using namespace rngtest;

constexpr int threads = 8;
constexpr int harvests = 300;

TEST(RandomThreads, HarvestsGetDisjointRuns) {
  const u128 seed = words(0x51, 0x7, 0xC0DE, 0xF00D);
  put_state(seed);
  std::barrier start(threads);
  std::vector<std::vector<std::vector<double>>> arrays(threads);
  std::vector<std::vector<double>> scalars(threads);
  std::vector<std::thread> pool;
  for (int id = 0; id < threads; ++id) {
    pool.emplace_back([&, id] {
      start.arrive_and_wait();
      for (int h = 0; h < harvests; ++h) {
        // Sizes from 1 to 97; every fourth harvest of odd threads scalar.
        if (id % 2 && h % 4 == 0) {
          scalars[id].push_back(__f90_random());
          continue;
        }
        std::vector<double> a(static_cast<size_t>(1 + (h * 31 + id * 7) % 97));
        Descriptor d(a.data(), {static_cast<i64>(a.size())}, {8});
        __f90_vrandom(d.get(), 1);
        arrays[id].push_back(std::move(a));
      }
    });
  }
  for (auto& t : pool) t.join();

  std::vector<double> all;
  for (int id = 0; id < threads; ++id) {
    for (const auto& a : arrays[id]) all.insert(all.end(), a.begin(), a.end());
    all.insert(all.end(), scalars[id].begin(), scalars[id].end());
  }
  std::vector<double> sequence(all.size());
  Lcg ref{seed};
  std::unordered_map<double, size_t> position;
  for (size_t i = 0; i < sequence.size(); ++i) {
    const std::uint64_t b = real8_bits(ref.next());
    std::memcpy(&sequence[i], &b, 8);
    position.emplace(sequence[i], i);
  }
  EXPECT_TRUE(get_state() == ref.s);

  std::vector<double> sorted_all = all, sorted_sequence = sequence;
  std::sort(sorted_all.begin(), sorted_all.end());
  std::sort(sorted_sequence.begin(), sorted_sequence.end());
  EXPECT_TRUE(sorted_all == sorted_sequence);

  // Each array is a contiguous run.
  int broken = 0;
  for (int id = 0; id < threads; ++id)
    for (const auto& a : arrays[id]) {
      auto it = position.find(a[0]);
      ASSERT_NE(it, position.end());
      const size_t p = it->second;
      ASSERT_LE(p + a.size(), sequence.size());
      broken += !std::equal(a.begin(), a.end(), sequence.begin() + static_cast<std::ptrdiff_t>(p));
    }
  EXPECT_EQ(broken, 0);
}

}  // namespace
