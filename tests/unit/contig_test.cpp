// Copy-in and copy-out of array sections: what is handed to the callee, in
// which order the elements arrive, and what comes back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "dope_vector.h"
#include "heap_seam.h"

namespace {

const source_location call_at = {4, 31, "s.f90"};

// A section descriptor of up to rank 7 over caller storage.
struct Section {
  // Word 0 is the base address, followed by rank extents and then rank strides in bytes. Extents
  // {5, 3} with strides {16, 80} give base, 5, 3, 16, 80; the unused words stay zero.
  i64 w[23] = {};
  int rank;
  Section(const void* base, std::initializer_list<i64> extents, std::initializer_list<i64> strides)
      : rank(static_cast<int>(extents.size())) {
    w[0] = reinterpret_cast<intptr_t>(base);
    int d = 0;
    for (i64 e : extents) w[1 + d++] = e;
    d = 0;
    for (i64 s : strides) w[1 + rank + d++] = s;
  }
  // The result points into this object, so the Section must outlive the call that reads it. Since
  // the position of the strides depends on the rank, callees are given the rank separately.
  const dope_vector* dv() const { return reinterpret_cast<const dope_vector*>(w); }
};

// A column-major array of doubles whose element (i, j) is 100 i + j,
// subscripts from 1.
struct Matrix {
  std::vector<double> a;
  int rows;
  Matrix(int m, int n) : a(static_cast<size_t>(m) * n), rows(m) {
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= m; ++i) at(i, j) = 100.0 * i + j;
  }
  // No bounds check. With 10 rows, at(1, 2) is index 10, the first element after column 1.
  double& at(int i, int j) { return a[static_cast<size_t>(j - 1) * rows + (i - 1)]; }
};

// The two results of __f95_make_contig. Tests read the elements through data and hand both
// pointers back to __f95_restore_contig; when no copy was needed, both hold the address of the
// array itself.
struct Contig {
  void* data = nullptr;
  void* block = nullptr;
};

// Each result that comes back should go to __f95_restore_contig with the same descriptor, element
// size and rank.
Contig make(const Section& s, i64 element_size, int copy_in = 1) {
  Contig c;
  __f95_make_contig(s.dv(), &c.data, &c.block, element_size, s.rank, copy_in, &call_at);
  return c;
}

std::vector<double> doubles(const void* p, size_t n) {
  std::vector<double> v(n);
  memcpy(v.data(), p, n * sizeof(double));
  return v;
}

TEST(Contig, NullAndContiguousArraysAreHandedBack) {
  // Strides 16 and 80 would call for a copy of a real array, so it is the null base alone that
  // yields null here.
  Section null_array(nullptr, {5, 3}, {16, 80});
  Contig c = make(null_array, 8);
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(c.block, nullptr);
  __f95_restore_contig(null_array.dv(), c.data, c.block, 8, 2, 1);

  Matrix m(10, 4);
  // Each case can be used in place: the first stride is the element size and the next is 8 x 10 =
  // 80. A first dimension of extent 1 is never stepped through, so its stride may be 12345 or 0 as
  // long as the last stride is 8 x 1.
  struct Case {
    const char* name;
    Section s;
  } cases[] = {
      {"whole array", Section(m.a.data(), {10, 4}, {8, 80})},
      {"leading columns", Section(m.a.data(), {10, 2}, {8, 80})},
      {"rank 1", Section(m.a.data(), {40}, {8})},
      {"rank 1 of extent 0", Section(m.a.data(), {0}, {8})},
      {"1 x 2 with any first stride", Section(m.a.data(), {1, 2}, {12345, 8})},
      {"1 x 2 with a zero first stride", Section(m.a.data(), {1, 2}, {0, 8})},
  };
  for (const auto& k : cases) {
    Contig c = make(k.s, 8);
    EXPECT_EQ(c.data, m.a.data()) << k.name;
    EXPECT_EQ(c.block, m.a.data()) << k.name;
    __f95_restore_contig(k.s.dv(), c.data, c.block, 8, k.s.rank, 1);
  }
}

TEST(Contig, EveryOtherRowArrivesInElementOrder) {
  const int n = 3;
  Matrix m(10, n);
  Section s(m.a.data(), {5, n}, {16, 80});  // A(1:10:2, :)
  // With never, the request goes through and the copy can be checked below; the object is here for
  // the sizes that asked() reports.
  FailingHeap sizes(varn::heap_use::copy_buffer, FailingHeap::never);
  Contig c = make(s, 8);
  // One request only: 15 elements of 8 bytes are 120, and 15 spare bytes let the data start on a
  // 16-byte boundary wherever the block begins.
  EXPECT_EQ(FailingHeap::asked(), std::vector<size_t>{40 * n + 15});
  ASSERT_NE(c.data, m.a.data());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c.data) % 16, 0u);
  std::vector<double> expected;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= 9; i += 2) expected.push_back(m.at(i, j));
  EXPECT_EQ(doubles(c.data, 5 * n), expected);
  __f95_restore_contig(s.dv(), c.data, c.block, 8, 2, 0);
}

TEST(Contig, WholeColumnsMoveAsOneBlock) {
  Matrix m(10, 8);
  // Each column is a dense run of 80 bytes, but the next wanted one starts 240 bytes on, three
  // columns away, so the section as a whole still has to be copied.
  Section s(&m.at(1, 2), {10, 3}, {8, 240});  // A(:, 2:8:3)
  Contig c = make(s, 8);
  std::vector<double> expected;
  for (int j : {2, 5, 8})
    for (int i = 1; i <= 10; ++i) expected.push_back(m.at(i, j));
  EXPECT_EQ(doubles(c.data, 30), expected);
  __f95_restore_contig(s.dv(), c.data, c.block, 8, 2, 0);
}

TEST(Contig, ReversedSection) {
  Matrix m(10, 1);
  // The base is the address of the first element in section order, A(10), not the lowest address;
  // stride -8 walks down from there to A(1).
  Section s(&m.at(10, 1), {10}, {-8});  // A(10:1:-1)
  Contig c = make(s, 8);
  ASSERT_NE(c.data, reinterpret_cast<void*>(s.w[0]));
  std::vector<double> expected;
  for (int i = 10; i >= 1; --i) expected.push_back(m.at(i, 1));
  EXPECT_EQ(doubles(c.data, 10), expected);
  __f95_restore_contig(s.dv(), c.data, c.block, 8, 1, 0);
}

TEST(Contig, CopyOutWritesOnlyTheSection) {
  for (int copy_out : {1, 0}) {
    Matrix m(10, 3);
    Matrix before = m;
    Section s(m.a.data(), {5, 3}, {16, 80});
    Contig c = make(s, 8);
    auto* buf = static_cast<double*>(c.data);
    // Each buffer element gets its own negated position, so a value found in the matrix afterwards
    // tells which buffer element it came from.
    for (int k = 0; k < 15; ++k) buf[k] = -k;
    __f95_restore_contig(s.dv(), c.data, c.block, 8, 2, copy_out);
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 10; ++i) {
        const bool in_section = i % 2 == 1;
        // Odd row i of column j is buffer element (i - 1) / 2 + 5 (j - 1). Row 7 of column 2 is
        // element 3 + 5 = 8 and must read -8. Even rows, and the whole matrix when copy_out is 0,
        // keep their old values.
        const double want = copy_out && in_section ? -((i - 1) / 2 + 5 * (j - 1)) : before.at(i, j);
        EXPECT_EQ(m.at(i, j), want) << i << "," << j << " copy_out " << copy_out;
      }
    }
  }
}

TEST(Contig, MatchingLastStrideIsNotEnough) {
  // Extents (3, 2), strides (16, 24), 8-byte elements: the last stride is
  // 8 x 3, yet the elements of a column lie 16 bytes apart.
  double store[8];
  for (int k = 0; k < 8; ++k) store[k] = k;
  Section s(store, {3, 2}, {16, 24});
  Contig c = make(s, 8);
  ASSERT_NE(c.data, static_cast<void*>(store));
  // Column 1 starts at byte 0 and takes elements 0, 2, 4; column 2 starts at byte 24, which is
  // element 3, and takes 3, 5, 7. The columns interleave in storage.
  EXPECT_EQ(doubles(c.data, 6), (std::vector<double>{0, 2, 4, 3, 5, 7}));
  __f95_restore_contig(s.dv(), c.data, c.block, 8, 2, 0);

  // Only the last stride and the signs count beyond that mend.
  struct Case {
    const char* name;
    Section s;
  } copied[] = {
      {"2 x 1 with any last stride", Section(store, {2, 1}, {8, 999})},
      {"negative first stride", Section(store + 1, {1, 2}, {-8, 8})},
      {"rank 1 of extent 0 with a foreign stride", Section(store, {0}, {16})},
  };
  // These hold no gaps between elements, yet a copy is expected. Extent 1 excuses an odd stride in
  // the first dimension only, and not a negative one; extent 0 does not excuse stride 16 where 8
  // is needed.
  for (const auto& k : copied) {
    Contig d = make(k.s, 8);
    EXPECT_NE(d.data, reinterpret_cast<void*>(k.s.w[0])) << k.name;
    __f95_restore_contig(k.s.dv(), d.data, d.block, 8, k.s.rank, 1);
  }
}

TEST(Contig, EmptySectionGetsAnEmptyBuffer) {
  double store[4] = {1, 2, 3, 4};
  Section s(store, {0, 2}, {8, 16});
  FailingHeap sizes(varn::heap_use::copy_buffer, FailingHeap::never);
  Contig c = make(s, 8);
  // No elements means 0 data bytes, and the 15 spare bytes are still requested.
  EXPECT_EQ(FailingHeap::asked(), std::vector<size_t>{15});
  EXPECT_NE(c.data, static_cast<void*>(store));
  __f95_restore_contig(s.dv(), c.data, c.block, 8, 2, 1);
  EXPECT_EQ(store[0], 1);
  EXPECT_EQ(store[3], 4);
}

TEST(Contig, UnalignedStridesAndDeepSections) {
  // Eleven REAL(8) elements 9 bytes apart from an odd address: a run of
  // eight and three left over.
  alignas(16) unsigned char bytes[1 + 9 * 11];
  // Each byte holds its own index, 0 to 99, so a misplaced byte shows up as a wrong value.
  for (size_t k = 0; k < sizeof bytes; ++k) bytes[k] = static_cast<unsigned char>(k);
  Section odd(bytes + 1, {11}, {9});
  Contig c = make(odd, 8);
  std::string want;
  // Compared as bytes: the elements lie at unaligned addresses, and their bit patterns need not be
  // meaningful as doubles.
  for (int k = 0; k < 11; ++k) want.append(reinterpret_cast<char*>(bytes + 1 + 9 * k), 8);
  EXPECT_EQ(std::string(static_cast<char*>(c.data), 88), want);
  // 0xee is 238, above every index stored in bytes, so copied-out bytes cannot be mistaken for old
  // ones.
  memset(c.data, 0xee, 88);
  __f95_restore_contig(odd.dv(), c.data, c.block, 8, 1, 1);
  // Elements take bytes 1 + 9k to 8 + 9k; the bytes between stay.
  for (size_t b = 0; b < sizeof bytes; ++b) EXPECT_EQ(bytes[b], b % 9 == 0 ? b : 0xee) << b;

  // Every other element of a 2 x 2 x ... x 2 rank-7 array of INTEGER(2).
  std::vector<short> a(256);
  for (int k = 0; k < 256; ++k) a[k] = static_cast<short>(k);
  // The strides from dimension 2 on double from 4 to 128 bytes, so element k of the 64 lies at
  // byte 4k, which is a[2k]. The last one is a[126].
  Section deep(a.data(), {1, 2, 2, 2, 2, 2, 2}, {4, 4, 8, 16, 32, 64, 128});
  // Dimension 1 (extent 1, stride 4) does not merge: stride 4 is not 2.
  Contig d = make(deep, 2);
  std::vector<short> got(64), expected;
  memcpy(got.data(), d.data, 128);
  for (int k = 0; k < 64; ++k) expected.push_back(static_cast<short>(2 * k));
  EXPECT_EQ(got, expected);
  __f95_restore_contig(deep.dv(), d.data, d.block, 2, 7, 0);
}

TEST(Contig, OutOfMemoryReportsAndAborts) {
  auto r = testsupport::run_in_child([] {
    // Built inside the child, so the failing allocation and the abort that follows leave the test
    // process untouched.
    FailingHeap heap(varn::heap_use::copy_buffer);
    double store[10] = {};
    Section s(store, {5}, {16});
    make(s, 8);
  });
  EXPECT_EQ(r.err, std::string("\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 12:  ") +
                       strerror(12) + "\n Location:  the CALL statement at line 31 of \"s.f90\"\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);

  // A section larger than memory can hold is out of memory as well.
  r = testsupport::run_in_child([] {
    double store[2] = {};
    // 2^80 elements of 8 bytes do not fit a 64-bit size. A product that wrapped around would come
    // to 0 and ask for a tiny buffer, so the overflow has to be noticed before allocating.
    Section s(store, {i64{1} << 40, i64{1} << 40}, {0, 16});
    make(s, 8);
  });
  EXPECT_NE(r.err.find(" Error 12:  "), std::string::npos) << r.err;
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

}  // namespace
