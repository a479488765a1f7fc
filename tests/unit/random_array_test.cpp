// RANDOM_NUMBER of arrays: the run of scalar values in array element order
// over any layout, the state left behind, and the unallocated harvest.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "child.h"
#include "random_reference.h"
#include "vrandom.h"

namespace {

using namespace rngtest;

constexpr u128 kSeed = words(0x00C0FFEE, 0x12345678, 0x9ABCDEF0, 0x13579BDF);

// Ten REAL(8) values: those of ten scalar calls, and the same state after.
TEST(RandomArray, TenReal8AreTheScalarSequence) {
  put_state(kSeed);
  double scalar[10];
  for (double& v : scalar) v = __f90_random();
  const u128 after = get_state();

  put_state(kSeed);
  double a[10] = {};
  Descriptor d(a, {10}, {8});
  __f90_vrandom(d.get(), 1);
  EXPECT_EQ(0, std::memcmp(a, scalar, sizeof a));
  EXPECT_TRUE(get_state() == after);
}

// Every entry against the model: each element's value or values, untouched
// bytes around and inside the elements, and the steps taken.
TEST(RandomArray, EveryEntry) {
  struct Entry {
    const char* name;
    void (*harvest)(const dope_vector*, i32);
    int element_size;
    int values;  // per element
    int slot;    // bytes from one value to the next within an element
    // Checks the value at p made from state s; the writer of the bytes.
    bool (*check)(const unsigned char* p, u128 s);
    int value_bytes;
    bool ordered;
  };
  auto r4 = [](const unsigned char* p, u128 s) {
    std::uint32_t b;
    std::memcpy(&b, p, 4);
    return b == real4_bits(s);
  };
  auto r8 = [](const unsigned char* p, u128 s) {
    std::uint64_t b;
    std::memcpy(&b, p, 8);
    return b == real8_bits(s);
  };
  auto r16 = [](const unsigned char* p, u128 s) {
    quadruple q;
    std::memcpy(&q, p, 16);
    return quad_bits(q) == real16_bits(s);
  };
  auto rx = [](const unsigned char* p, u128 s) { return x87_bits(p) == x87_of(s); };
  const Entry entries[] = {
      {"vrandomf", __f90_vrandomf, 4, 1, 4, r4, 4, false},
      {"vrandom", __f90_vrandom, 8, 1, 8, r8, 8, false},
      {"vrandomQ", __f90_vrandomQ, 16, 1, 16, r16, 16, false},
      {"vrandoml", __f90_vrandoml, 16, 1, 16, rx, 10, false},
      {"vrandomcf", __f90_vrandomcf, 8, 2, 4, r4, 4, false},
      {"vrandomc", __f90_vrandomc, 16, 2, 8, r8, 8, false},
      {"vrandomcQ", __f90_vrandomcQ, 32, 2, 16, r16, 16, false},
      {"vrandomcl", __f90_vrandomcl, 32, 2, 16, rx, 10, false},
      {"vrandomif", __f90_vrandomif, 8, 2, 4, r4, 4, true},
      {"vrandomi", __f90_vrandomi, 16, 2, 8, r8, 8, true},
  };
  constexpr int n = 7;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    std::vector<unsigned char> mem(static_cast<size_t>(e.element_size * (n + 2)), 0xA5);
    unsigned char* first = mem.data() + e.element_size;
    put_state(kSeed);
    Descriptor d(first, {n}, {e.element_size});
    e.harvest(d.get(), 1);
    Lcg ref{kSeed};
    for (int k = 0; k < n; ++k) {
      const unsigned char* el = first + k * e.element_size;
      u128 s[2];
      for (int v = 0; v < e.values; ++v) s[v] = ref.next();
      if (e.ordered) {
        // The smaller value first; ties keep the order.
        const bool swap = !e.check(el, s[0]);
        if (swap) std::swap(s[0], s[1]);
      }
      for (int v = 0; v < e.values; ++v)
        EXPECT_TRUE(e.check(el + v * e.slot, s[v])) << "element " << k << " value " << v;
      if (e.ordered) {
        float lo4, hi4;
        double lo8, hi8;
        if (e.slot == 4) {
          std::memcpy(&lo4, el, 4), std::memcpy(&hi4, el + 4, 4);
          EXPECT_LE(lo4, hi4);
        } else {
          std::memcpy(&lo8, el, 8), std::memcpy(&hi8, el + 8, 8);
          EXPECT_LE(lo8, hi8);
        }
      }
      for (int v = 0; v < e.values; ++v)
        for (int b = e.value_bytes; b < e.slot; ++b)
          EXPECT_EQ(el[v * e.slot + b], 0xA5) << "byte " << b << " of value " << v;
    }
    for (int b = 0; b < e.element_size; ++b) {
      EXPECT_EQ(mem[static_cast<size_t>(b)], 0xA5);
      EXPECT_EQ(mem[static_cast<size_t>(e.element_size * (n + 1) + b)], 0xA5);
    }
    EXPECT_TRUE(get_state() == ref.s);
  }
}

// Extents (2, 3) laid out transposed in memory: the values still go in the
// order (1,1), (2,1), (1,2), (2,2), (1,3), (2,3).
TEST(RandomArray, RankTwoInArrayElementOrder) {
  put_state(kSeed);
  float m[6] = {};
  Descriptor d(m, {2, 3}, {12, 4});  // element (i, j) at 3(i-1) + (j-1)
  __f90_vrandomf(d.get(), 2);
  Lcg ref{kSeed};
  const int memory_index[6] = {0, 3, 1, 4, 2, 5};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m[memory_index[k]]), real4_bits(ref.next())) << k;
}

// A(10:1:-2): the run in the section's order, the skipped elements untouched.
TEST(RandomArray, ReversedSection) {
  put_state(kSeed);
  double a[10];
  for (double& v : a) v = -1;
  Descriptor d(a + 9, {5}, {-16});
  __f90_vrandom(d.get(), 1);
  Lcg ref{kSeed};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[9 - 2 * k]), real8_bits(ref.next())) << k;
    EXPECT_EQ(a[8 - 2 * k], -1);
  }
  EXPECT_TRUE(get_state() == ref.s);
}

// A rank-3 section with gaps in every dimension and a negative stride.
TEST(RandomArray, RankThreeSection) {
  put_state(kSeed);
  std::vector<double> a(4 * 5 * 6, -1);
  // A(1:4:3, 5:1:-2, 2:6:2) of a 4 x 5 x 6 array: extents 2, 3, 3.
  auto at = [](int i, int j, int k) { return i + 4 * (j + 5 * k); };
  Descriptor d(a.data() + at(0, 4, 1), {2, 3, 3}, {3 * 8, -2 * 4 * 8, 2 * 20 * 8});
  __f90_vrandom(d.get(), 3);
  Lcg ref{kSeed};
  int filled = 0;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i) {
        const double v = a[static_cast<size_t>(at(3 * i, 4 - 2 * j, 1 + 2 * k))];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), real8_bits(ref.next()));
        ++filled;
      }
  int untouched = 0;
  for (double v : a) untouched += v == -1;
  EXPECT_EQ(untouched, 120 - filled);
}

TEST(RandomArray, ComplexTakesTwoStepsPerElement) {
  put_state(kSeed);
  const double first = __f90_random(), second = __f90_random();
  put_state(kSeed);
  double z[2 * 6];
  Descriptor d(z, {6}, {16});
  __f90_vrandomc(d.get(), 1);
  EXPECT_EQ(z[0], first);
  EXPECT_EQ(z[1], second);
  u32 state[4];
  varn::rng::store(state, kSeed);
  __f90_random_skip(12, state);
  EXPECT_TRUE(get_state() == varn::rng::load(state));
}

// The two numbers two scalar calls give, in increasing order.
TEST(RandomArray, IntervalsHoldTheScalarPairInOrder) {
  put_state(kSeed);
  double scalar[2 * 50];
  for (double& v : scalar) v = __f90_random();
  put_state(kSeed);
  double iv[2 * 50];
  Descriptor d(iv, {50}, {16});
  __f90_vrandomi(d.get(), 1);
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(iv[2 * k], std::min(scalar[2 * k], scalar[2 * k + 1])) << k;
    EXPECT_EQ(iv[2 * k + 1], std::max(scalar[2 * k], scalar[2 * k + 1])) << k;
  }
}

TEST(RandomArray, RankZeroIsOneElement) {
  put_state(kSeed);
  double x[2] = {-1, -1};
  Descriptor d(x, {}, {});
  __f90_vrandom(d.get(), 0);
  Lcg ref{kSeed};
  EXPECT_EQ(std::bit_cast<std::uint64_t>(x[0]), real8_bits(ref.next()));
  EXPECT_EQ(x[1], -1);
  EXPECT_TRUE(get_state() == ref.s);
}

// A zero extent in any dimension: nothing written, the state as it was, and
// the lock not taken (the harvest returns while this thread holds it).
TEST(RandomArray, ZeroExtentChangesNothing) {
  testsupport::ChildOptions opt;
  opt.timeout_seconds = 10;
  auto r = testsupport::run_in_child(
      [] {
        put_state(kSeed);
        double a[6] = {-1, -1, -1, -1, -1, -1};
        Descriptor d(a, {3, 0, 2}, {8, 24, 0});
        __f90_get_random_lock();
        __f90_vrandom(d.get(), 3);
        Descriptor n(a, {-4}, {8});
        __f90_vrandomc(n.get(), 1);
        __f90_release_random_lock();
        int untouched = 0;
        for (double v : a) untouched += v == -1;
        printf("%d %d\n", untouched, get_state() == kSeed);
      },
      opt);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "6 1\n");
}

TEST(RandomArray, UnallocatedHarvestStopsTheProgram) {
  for (auto entry : {__f90_vrandomf, __f90_vrandom, __f90_vrandomQ, __f90_vrandoml, __f90_vrandomcf,
                     __f90_vrandomc, __f90_vrandomcQ, __f90_vrandomcl, __f90_vrandomif,
                     __f90_vrandomi}) {
    auto r = testsupport::run_in_child([entry] {
      Descriptor d(nullptr, {0}, {8});  // even with no elements
      entry(d.get(), 1);
      fputs("returned\n", stderr);
    });
    EXPECT_EQ(r.err, " Error 1192:  unallocated array passed to array intrinsic function\n");
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  }
}

}  // namespace
