// Array descriptors as compiled code lays them out: the word of every
// getter and setter, size, recomputation, the rank guess and ASSOCIATED.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "child.h"
#include "dope_vector.h"

namespace {

// A descriptor seen as the plain words compiled code writes.
struct Words {
  // Rank r takes 2 + 3r words: base, r extents, r strides, origin, r lower bounds. The 23 words
  // therefore hold ranks up to 7, and they start at zero so a stray write shows.
  i64 w[23] = {};
  dope_vector* dv() { return reinterpret_cast<dope_vector*>(w); }
};

TEST(Descriptor, WordsOfEachRoutine) {
  // Rank 3: base, extents 1-3, strides 4-6, origin 7, lower bounds 8-10.
  Words d;
  // Each word holds 100 plus its index, so a getter's result names the word it read: 106 is word
  // 6, the third stride.
  for (int i = 0; i < 11; ++i) d.w[i] = 100 + i;
  const dope_vector* dv = d.dv();
  EXPECT_EQ(__f90_dvget_base_addr(dv), 100);
  EXPECT_EQ(__f90_dvget_extent(dv, 3, 2), 102);
  EXPECT_EQ(__f90_dvget_stride(dv, 3, 1), 104);
  EXPECT_EQ(__f90_dvget_stride(dv, 3, 3), 106);
  EXPECT_EQ(__f90_dvget_vo(dv, 3), 107);
  EXPECT_EQ(__f90_dvget_lowbound(dv, 3, 1), 108);
  EXPECT_EQ(__f90_dvget_lowbound(dv, 3, 3), 110);

  Words s;
  EXPECT_EQ(__f90_dvset_base_addr(s.dv(), 4096), 4096);
  EXPECT_EQ(__f90_dvset_extent(s.dv(), 7, 8, 2, 1), 7);
  // A negative extent is stored, and returned, as 0.
  EXPECT_EQ(__f90_dvset_extent(s.dv(), -5, 8, 2, 2), 0);
  // At rank 2 the strides are words 3 and 4, so this puts 3 * 8 = 24 in word 4, and the next call
  // puts -1 * 4 = -4 in word 3.
  __f90_dvset_stride(s.dv(), 3, 8, 2, 2);  // in elements, stored in bytes
  __f90_dvset_stride(s.dv(), -1, 4, 2, 1);
  __f90_dvset_orig_base(s.dv(), 1234, 2);
  __f90_dvset_lowbound(s.dv(), -9, 8, 2, 2);
  const i64 expected[8] = {4096, 7, 0, -4, 24, 1234, 0, -9};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.w[i], expected[i]) << "word " << i;
  // The words past a rank-2 descriptor must stay untouched.
  for (int i = 8; i < 23; ++i) EXPECT_EQ(s.w[i], 0) << "word " << i;
}

TEST(Descriptor, Size) {
  // The overflow cases miss by exactly one: 2^20 * 2^20 * 2^23 and (huge / 2 + 1) * 2 are both
  // 2^63.
  const i64 huge = INT64_MAX;
  struct Case {
    const char* name;
    std::initializer_list<i64> extents;
    // Both an overflow and a negative operand give -1, but a zero met first wins: {0, -1} gives 0
    // and so does multiplier 0 with extents {4, -1}.
    i64 m, expected;
  } cases[] = {
      {"elements", {10, 20, 30}, 1, 6000},
      {"bytes", {10, 20}, 8, 1600},
      {"zero extent stops the product", {3, 0, huge}, 1, 0},
      {"zero extent before a negative one", {0, -1}, 1, 0},
      {"product beyond 2^63 - 1", {1 << 20, 1 << 20, 1 << 23}, 1, -1},
      {"just fits", {huge}, 1, huge},
      {"bytes beyond 2^63 - 1", {huge / 2 + 1}, 2, -1},
      {"negative extent", {4, -2}, 1, -1},
      {"negative multiplier", {4}, -8, -1},
      {"zero multiplier", {4, -1}, 0, 0},
  };
  for (const auto& c : cases) {
    Words d;
    int r = 0;
    // The increment comes first because word 0 is the base; r ends as the rank.
    for (i64 e : c.extents) d.w[++r] = e;
    EXPECT_EQ(__f90_dvget_size(d.dv(), c.m, r), c.expected) << c.name;
  }
  Words d;
  // With no extents the product is just the multiplier.
  EXPECT_EQ(__f90_dvget_size(d.dv(), 5, 0), 5) << "rank 0";
}

TEST(Descriptor, ContiguousStridesAndOrigin) {
  Words d;
  const i64 base = 0x7f0000001000;
  d.w[0] = base;
  d.w[1] = 10, d.w[2] = 20, d.w[3] = 30;
  d.w[8] = 1, d.w[9] = 2, d.w[10] = -3;
  // Each stride is the one before times its extent: 4, 4 * 10 = 40, 40 * 20 = 800. The last
  // extent, 30, enters none of them.
  __f90_dvrecompute_contig_stride(d.dv(), 4, 3);
  EXPECT_EQ(d.w[4], 4);
  EXPECT_EQ(d.w[5], 40);
  EXPECT_EQ(d.w[6], 800);
  EXPECT_EQ(d.w[7], base - (4 * 1 + 40 * 2 + 800 * -3));

  // Products and sums are 64-bit: a lower bound of 2^32 with stride 8.
  Words e;
  e.w[0] = base;
  e.w[1] = 5;
  e.w[2] = 8;
  // At rank 1 the stride is word 2, the origin word 3 and the lower bound word 4. The product 2^32
  // * 8 = 2^35 would be lost in 32-bit arithmetic.
  e.w[4] = i64{1} << 32;
  __f90_dvrecompute_vo(e.dv(), 1);
  EXPECT_EQ(e.w[3], base - (i64{1} << 35));

  // Rank 0: nothing is touched.
  Words z;
  // At rank 0 word 1 would be the origin, so a recomputation that wrote it would replace the 77.
  z.w[1] = 77;
  __f90_dvrecompute_contig_stride(z.dv(), 4, 0);
  __f90_dvrecompute_vo(z.dv(), 0);
  EXPECT_EQ(z.w[1], 77);
  EXPECT_EQ(z.w[0], 0);
}

// Rank guesses in a child, whose standard error shows the warning.
testsupport::ChildResult guess(const Words& d) {
  // The closure carries its own copy and is mutable because dv() is not const.
  Words copy = d;
  return testsupport::run_in_child(
      [copy]() mutable { printf("%d", __f90_dvguess_rank(copy.dv())); });
}

TEST(Descriptor, RankGuess) {
  // A rank-2 descriptor: base, extents (4, 5), strides (8, 32), origin,
  // lower bounds (1, 1); the words after it fit no other rank.
  Words d;
  const i64 base = 0x10000;
  // The origin fits rank 2: 8 * 1 + 32 * 1 = 40 below the base.
  const i64 tail[23] = {base, 4,   5,    8,    32, base - 40, 1, 1, 3, 9, 27, 81,
                        243,  729, 2187, 6561, 7,  1,         2, 3, 4, 5, 6};
  for (int i = 0; i < 23; ++i) d.w[i] = tail[i];
  auto r = guess(d);
  EXPECT_EQ(r.out, "2");
  EXPECT_EQ(r.err, "");

  // Rank 5 fits as well when its strides meet zero lower bounds and its
  // origin is the base address.
  for (int i = 12; i <= 16; ++i) d.w[i] = 0;
  // At rank 5 the strides are words 6 to 10, the origin word 11 and the lower bounds words 12 to
  // 16. With those bounds zero, nothing is subtracted from the base.
  d.w[11] = base;
  r = guess(d);
  EXPECT_EQ(r.out, "2");
  EXPECT_EQ(r.err, "KV INTERNAL WARNING: more than one reasonable guess at rank, picked 2\n");

  // Nothing fits.
  Words none;
  // All words are positive and rise from 3, so base minus the sum of stride times lower bound can
  // never exceed 3, while every possible origin word does.
  for (int i = 0; i < 23; ++i) none.w[i] = 3 + 2 * i;
  r = guess(none);
  EXPECT_EQ(r.out, "0");
  EXPECT_EQ(r.err, "");
}

// Two descriptors of one rank built from extents and strides.
struct Pair {
  Words a, b;
  // The rank is passed separately because it fixes where the strides begin. Origin and lower
  // bounds stay zero.
  Pair(i64 base, std::initializer_list<i64> extents, std::initializer_list<i64> strides, int rank) {
    a.w[0] = b.w[0] = base;
    int d = 0;
    for (i64 e : extents) a.w[1 + d] = b.w[1 + d] = e, ++d;
    d = 0;
    for (i64 s : strides) a.w[1 + rank + d] = b.w[1 + rank + d] = s, ++d;
  }
};

TEST(Descriptor, Associated) {
  const i64 base = 0x20000;
  {
    Pair p(base, {4, 5}, {8, 32}, 2);
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 8), 1) << "same storage";
    // A null second descriptor asks only whether the first is associated; the null-base case below
    // gives 0.
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, nullptr, 0, 0), 1) << "no target";
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 1, 8), 0) << "ranks differ";
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 4), 0) << "sizes differ";
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 0, p.b.dv(), 2, 0), 0) << "element size 0";
    p.b.w[6] = 5, p.b.w[7] = -5, p.b.w[5] = 99;
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 8), 1)
        << "lower bounds and origins are not compared";
    p.b.w[4] = 40;
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 8), 0) << "strides differ";
    // The stride is put back before the extent changes, so that one difference alone decides the
    // result.
    p.b.w[4] = 32, p.b.w[2] = 4;
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 8), 0) << "extents differ";
    p.b.w[2] = 5, p.b.w[0] = base + 8;
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 8), 0) << "bases differ";
  }
  {
    Pair p(base, {4, 1}, {8, 32}, 2);
    // A dimension of extent 1 is never stepped through, so 1000 against 32 makes no difference.
    p.b.w[4] = 1000;
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 8), 1)
        << "stride of an extent-1 dimension";
  }
  {
    // Even identical descriptors give 0 when an extent is 0.
    Pair p(base, {4, 0}, {8, 32}, 2);
    EXPECT_EQ(__f90_associated(p.a.dv(), 2, 8, p.b.dv(), 2, 8), 0) << "zero-sized section";
  }
  {
    // A zero base means disassociated, and two such descriptors are not associated with each
    // other.
    Pair p(0, {4}, {8}, 1);
    EXPECT_EQ(__f90_associated(p.a.dv(), 1, 8, nullptr, 0, 0), 0) << "disassociated";
    EXPECT_EQ(__f90_associated(p.a.dv(), 1, 8, p.b.dv(), 1, 8), 0) << "disassociated";
  }
  {
    // At rank 0 there are no extents or strides to compare, so the base decides.
    Pair p(base, {}, {}, 0);
    EXPECT_EQ(__f90_associated(p.a.dv(), 0, 4, p.b.dv(), 0, 4), 1) << "scalar";
    p.b.w[0] = base + 4;
    EXPECT_EQ(__f90_associated(p.a.dv(), 0, 4, p.b.dv(), 0, 4), 0) << "other scalar";
  }
  // A null first descriptor aborts the process, so the call runs in a child.
  auto r = testsupport::run_in_child([] { __f90_associated(nullptr, 1, 8, nullptr, 1, 8); });
  EXPECT_NE(r.err.find("dv1"), std::string::npos) << r.err;
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

}  // namespace
