// ALLOCATE and DEALLOCATE as compiled code calls them: the object blocks,
// every error number and report, and the allocation table behind POINTERs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "allocate_guts.h"
#include "child.h"
#include "heap_seam.h"

namespace {

constexpr i32 POINTER = ALLOC_POINTER;
constexpr i32 STAT = ALLOC_ERROR_RETURN;
constexpr i32 UNTRACKED = ALLOC_UNTRACKED;

const source_location allocate_at = {1, 12, "m.f90"};
const source_location deallocate_at = {6, 20, "m.f90"};
const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
const std::string allocate_line = " Location:  the ALLOCATE statement at line 12 of \"m.f90\"\n";
const std::string deallocate_line =
    " Location:  the DEALLOCATE statement at line 20 of \"m.f90\"\n";

u8 byte_before(void* p) { return static_cast<u8*>(p)[-1]; }

// Keeps the stores into a block that is freed next.
void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

TEST(Allocate, BlocksAreAlignedZeroedAndReleased) {
  for (i32 kind : {0, POINTER, POINTER | UNTRACKED}) {
    for (u64 n : {0ull, 1ull, 17ull, 4096ull}) {
      // A freed block of the same size, dirtied, is the one malloc hands out
      // next, so the zeroing shows.
      void* dirty = malloc(n + 16);
      memset(dirty, 0xab, n + 16);
      keep(dirty);
      free(dirty);
      void* p = nullptr;
      ASSERT_EQ(__f90_allocate(&p, n, kind, &allocate_at), 0) << n;
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
      EXPECT_GE(byte_before(p), 1) << n;
      EXPECT_LE(byte_before(p), 16) << n;
      EXPECT_EQ(std::string(static_cast<char*>(p), n), std::string(n, '\0')) << n;
      EXPECT_EQ(__f90_deallocate(&p, n, kind, &deallocate_at), 0) << n;
      EXPECT_EQ(p, nullptr);
    }
  }
}

TEST(Allocate, ZeroByteObjectsAreDistinct) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(__f90_allocate(&a, 0, POINTER, &allocate_at), 0);
  ASSERT_EQ(__f90_allocate(&b, 0, POINTER, &allocate_at), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(__f90_deallocate(&a, 0, POINTER, &deallocate_at), 0);
  EXPECT_EQ(__f90_deallocate(&b, 0, POINTER, &deallocate_at), 0);
}

TEST(Allocate, SecondVariantLeavesTheBytes) {
  void* dirty = malloc(64 + 16);
  memset(dirty, 0xab, 64 + 16);
  keep(dirty);
  free(dirty);
  void* p = nullptr;
  ASSERT_EQ(__f90_allocate2(&p, 64, 0, &allocate_at), 0);
  // Only when the allocator gave the dirtied block back is there anything
  // to see (a sanitizer's allocator holds freed blocks back).
  if (static_cast<char*>(p) - byte_before(p) == dirty) {
    EXPECT_EQ(std::string(static_cast<char*>(p), 64), std::string(64, '\xab'));
  }
  EXPECT_EQ(__f90_deallocate(&p, 64, 0, &deallocate_at), 0);
}

TEST(Allocate, PointerAllocatedAgainKeepsBothRegistered) {
  void* p = nullptr;
  ASSERT_EQ(__f90_allocate(&p, 8, POINTER, &allocate_at), 0);
  void* first = p;
  ASSERT_EQ(__f90_allocate(&p, 8, POINTER, &allocate_at), 0);
  EXPECT_NE(p, first);
  EXPECT_EQ(__f90_deallocate(&p, 8, POINTER, &deallocate_at), 0);
  EXPECT_EQ(__f90_deallocate(&first, 8, POINTER, &deallocate_at), 0);
}

// A variable with a valid-looking byte before it that ALLOCATE never gave.
struct Foreign {
  alignas(16) u8 storage[48] = {};
  void* p = storage + 16;
  explicit Foreign(u8 before) { storage[15] = before; }
};

TEST(Allocate, ErrorNumbersUnderStat) {
  // ALLOCATABLE already allocated: 1181, the variable keeps its address.
  void* a = nullptr;
  ASSERT_EQ(__f90_allocate(&a, 8, STAT, &allocate_at), 0);
  void* kept = a;
  EXPECT_EQ(__f90_allocate(&a, 8, STAT, &allocate_at), 1181);
  EXPECT_EQ(a, kept);
  EXPECT_EQ(__f90_deallocate(&a, 8, STAT, &deallocate_at), 0);

  // 2^63 - 16 bytes cannot be asked for; one byte less reaches the
  // allocator, which refuses it.
  for (i32 kind : {0, POINTER}) {
    void* v = nullptr;
    EXPECT_EQ(__f90_allocate(&v, (u64{1} << 63) - 16, kind | STAT, &allocate_at), 1220);
    EXPECT_EQ(__f90_allocate(&v, ~u64{0}, kind | STAT, &allocate_at), 1220);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(__f90_allocate(&v, (u64{1} << 63) - 17, kind | STAT, &allocate_at), 12);
    EXPECT_EQ(v, nullptr);
  }
  void* associated = &associated;
  EXPECT_EQ(__f90_allocate(&associated, (u64{1} << 63) - 17, POINTER | STAT, &allocate_at), 12);
  EXPECT_EQ(associated, nullptr);

  // Null variables, with and without bit value 4.
  for (i32 extra : {0, UNTRACKED}) {
    void* v = nullptr;
    EXPECT_EQ(__f90_deallocate(&v, 8, POINTER | STAT | extra, &deallocate_at), 1182) << extra;
    EXPECT_EQ(__f90_deallocate(&v, 8, STAT | extra, &deallocate_at), 1183) << extra;
  }

  // A byte before the object outside 1 to 16: 1183, for POINTERs too, and
  // the variable keeps its value.
  for (u8 before : {u8{0}, u8{17}, u8{0xff}}) {
    Foreign f(before);
    void* v = f.p;
    EXPECT_EQ(__f90_deallocate(&v, 8, STAT, &deallocate_at), 1183) << int(before);
    EXPECT_EQ(v, f.p);
    varn::alloc::insert(reinterpret_cast<uintptr_t>(f.p), 8 + 16, true);
    EXPECT_EQ(__f90_deallocate(&v, 8, POINTER | STAT, &deallocate_at), 1183) << int(before);
    EXPECT_EQ(v, f.p);
  }

  // A POINTER to storage that ALLOCATE never gave: 1185, the storage alone.
  Foreign f(16);
  void* v = f.p;
  EXPECT_EQ(__f90_deallocate(&v, 8, POINTER | STAT, &deallocate_at), 1185);
  EXPECT_EQ(v, f.p);
}

TEST(Allocate, SizeMismatchRemovesTheEntry) {
  void* p = nullptr;
  ASSERT_EQ(__f90_allocate(&p, 32, POINTER, &allocate_at), 0);
  void* object = p;
  EXPECT_EQ(__f90_deallocate(&p, 24, POINTER | STAT, &deallocate_at), 1186);
  EXPECT_EQ(p, object);
  EXPECT_EQ(__f90_deallocate(&p, 32, POINTER | STAT, &deallocate_at), 1185);
  EXPECT_EQ(p, object);
  // Still allocated: released as an untracked object.
  EXPECT_EQ(__f90_deallocate(&p, 32, POINTER | UNTRACKED, &deallocate_at), 0);
}

TEST(Allocate, EntryWithoutThePointerBit) {
  void* p = nullptr;
  ASSERT_EQ(__f90_allocate(&p, 8, POINTER | UNTRACKED, &allocate_at), 0);
  varn::alloc::insert(reinterpret_cast<uintptr_t>(p), 8 + 16, false);
  EXPECT_EQ(__f90_deallocate(&p, 8, POINTER | STAT, &deallocate_at), 1184);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(__f90_deallocate(&p, 8, POINTER | UNTRACKED, &deallocate_at), 0);
}

TEST(Allocate, UntrackedObjects) {
  // Not registered: a checked DEALLOCATE does not know it.
  void* p = nullptr;
  ASSERT_EQ(__f90_allocate(&p, 40, POINTER | UNTRACKED, &allocate_at), 0);
  EXPECT_EQ(__f90_deallocate(&p, 40, POINTER | STAT, &deallocate_at), 1185);
  EXPECT_EQ(__f90_deallocate(&p, 999, POINTER | UNTRACKED, &deallocate_at), 0);
  EXPECT_EQ(p, nullptr);

  // A registered one released untracked leaves no entry behind.
  ASSERT_EQ(__f90_allocate(&p, 40, POINTER, &allocate_at), 0);
  const u64 a = reinterpret_cast<uintptr_t>(p);
  EXPECT_EQ(__f90_deallocate(&p, 1, POINTER | UNTRACKED, &deallocate_at), 0);
  u64 bytes;
  bool bit;
  EXPECT_FALSE(varn::alloc::remove(a, &bytes, &bit));

  // An ALLOCATABLE is never looked up.
  ASSERT_EQ(__f90_allocate(&p, 40, POINTER | UNTRACKED, &allocate_at), 0);
  EXPECT_EQ(__f90_deallocate(&p, 40, 0, &deallocate_at), 0);
}

TEST(Allocate, OutOfMemoryUnderStat) {
  FailingHeap heap(varn::heap_use::object);
  void* p = &p;
  EXPECT_EQ(__f90_allocate(&p, 100, POINTER | STAT, &allocate_at), 12);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(__f90_allocate2(&p, 100, STAT, &allocate_at), 12);
  EXPECT_EQ(FailingHeap::asked(), (std::vector<std::size_t>{116, 116}));
}

struct ReportCase {
  const char* name;
  std::function<void()> body;
  std::string expected_err;
};

TEST(Allocate, Reports) {
  const ReportCase cases[] = {
      {"allocated twice",
       [] {
         void* p = nullptr;
         __f90_allocate(&p, 8, 0, &allocate_at);
         __f90_allocate(&p, 8, 0, &allocate_at);
       },
       banner + " Error 1181:  attempting to allocate an allocated array\n" + allocate_line},
      {"too large",
       [] {
         void* p = nullptr;
         __f90_allocate(&p, ~u64{0} - 15, POINTER, &allocate_at);
       },
       banner +
           " Error 1220:  the number of requested bytes is greater than it is supported on "
           "the target platform\n" +
           allocate_line},
      {"out of memory",
       [] {
         FailingHeap heap(varn::heap_use::object);
         void* p = nullptr;
         __f90_allocate(&p, 1000, POINTER, &allocate_at);
       },
       banner + " Error 12:  " + strerror(12) + "\n" + allocate_line + " Bytes requested:  1016\n"},
      {"null pointer",
       [] {
         void* p = nullptr;
         __f90_deallocate(&p, 8, POINTER, &deallocate_at);
       },
       banner + " Error 1182:  deallocating an unassociated pointer\n" + deallocate_line},
      {"null allocatable",
       [] {
         void* p = nullptr;
         __f90_deallocate(&p, 8, UNTRACKED, &deallocate_at);
       },
       banner + " Error 1183:  deallocating an unallocated allocatable array\n" + deallocate_line},
      {"pointer bit clear",
       [] {
         void* p = nullptr;
         __f90_allocate(&p, 8, POINTER | UNTRACKED, &allocate_at);
         varn::alloc::insert(reinterpret_cast<uintptr_t>(p), 24, false);
         __f90_deallocate(&p, 8, POINTER, &deallocate_at);
       },
       banner + " Error 1184:  deallocating an allocatable array through a pointer\n" +
           deallocate_line},
      {"never allocated",
       [] {
         Foreign f(16);
         __f90_deallocate(&f.p, 8, POINTER, &deallocate_at);
       },
       banner + " Error 1185:  deallocating an object not allocated by an ALLOCATE statement\n" +
           deallocate_line},
      {"part of an object",
       [] {
         void* p = nullptr;
         __f90_allocate(&p, 32, POINTER, &allocate_at);
         __f90_deallocate(&p, 24, POINTER, &deallocate_at);
       },
       banner + " Error 1186:  deallocating a part of an object\n" + deallocate_line +
           " Expected 48 bytes, got 40 bytes\n"},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child(c.body);
    EXPECT_EQ(r.err, c.expected_err) << c.name;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.name;
  }
}

TEST(Allocate, NullVariableAddressStopsTheProgram) {
  for (auto entry : {__f90_allocate, __f90_allocate2, __f90_deallocate}) {
    auto r = testsupport::run_in_child([entry] { entry(nullptr, 8, POINTER | STAT, nullptr); });
    EXPECT_NE(r.err.find("addr_ptr"), std::string::npos) << r.err;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  }
}

TEST(Allocate, Realloc) {
  void* p = malloc(4);
  memcpy(p, "abcd", 4);
  i32 size = 4000;
  void* r = _REALLOC(&p, &size);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(p, r);
  EXPECT_EQ(memcmp(p, "abcd", 4), 0);
  size = 0;  // one byte, not a release
  r = _REALLOC(&p, &size);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*static_cast<char*>(r), 'a');
  free(p);
}

// Addresses built backwards from the hash, so that tests choose the bucket
// they land in.
u64 undo_shift(u64 y, int s) {
  u64 x = y;
  for (int i = 0; i <= 64 / s; ++i) x = y ^ (x >> s);
  return x;
}
u64 address_with_hash(u64 h) { return undo_shift(undo_shift(h, 28), 12); }

// The k-th fabricated address of bucket 0 of sub-table 0 while it has 2048
// buckets; after growth they spread over four buckets.
u64 colliding(u64 k) { return address_with_hash((k + 1) << 13); }

TEST(AllocationTable, FabricatedAddressesCollide) {
  for (u64 k : {0ull, 1ull, 77ull, 100000ull}) {
    const u64 a = colliding(k);
    EXPECT_EQ(varn::alloc::address_hash(a), (k + 1) << 13);
  }
}

TEST(AllocationTable, RemovalKeepsOverflowCellsFull) {
  const int n = 20;
  const auto before = varn::alloc::view(0);
  for (int k = 0; k < n; ++k) varn::alloc::insert(colliding(k), 1000 + k, true);
  auto v = varn::alloc::view(0);
  EXPECT_EQ(v.members, before.members + n);
  EXPECT_EQ(v.xcells, before.xcells + (n - 1) / 6);
  // Out of every cell of the chain, in an order that empties none first.
  const int order[n] = {7, 13, 0, 19, 2, 11, 5, 17, 8, 1, 14, 3, 16, 9, 6, 18, 4, 12, 10, 15};
  int left = n;
  for (int k : order) {
    u64 bytes = 0;
    bool bit = false;
    ASSERT_TRUE(varn::alloc::remove(colliding(k), &bytes, &bit)) << k;
    EXPECT_EQ(bytes, 1000u + k);
    EXPECT_TRUE(bit);
    --left;
    v = varn::alloc::view(0);
    EXPECT_EQ(v.members, before.members + left);
    EXPECT_EQ(v.xcells, before.xcells + (left > 0 ? (left - 1) / 6 : 0)) << left;
    u64 again;
    EXPECT_FALSE(varn::alloc::remove(colliding(k), &again, &bit));
  }
}

// The k-th fabricated address in the same sub-table and bucket as a, at the
// sub-table's present size.
u64 neighbour(u64 a, u64 k) {
  const u64 h = varn::alloc::address_hash(a);
  const u64 buckets = varn::alloc::view(static_cast<int>(h & 3)).mask + 1;
  return address_with_hash(h + (k + 1) * (buckets << 2));
}

// A POINTER object with fabricated neighbours in its bucket, made before
// its ALLOCATE and after it, so that its entry lies anywhere in the bucket:
// DEALLOCATE finds it there and leaves every neighbour in place.
struct NeighbourCase {
  const char* name;
  int before, after;  // neighbours entered before and after the ALLOCATE
  u64 deallocate_bytes;
  i32 expected;
};

TEST(AllocationTable, ObjectsAmongNeighboursInTheirBucket) {
  const NeighbourCase cases[] = {
      {"alone", 0, 0, 32, 0},
      {"under one newer", 0, 1, 32, 0},
      {"under five newer", 0, 5, 32, 0},
      {"in an overflow cell", 0, 6, 32, 0},
      {"deep in the chain", 0, 13, 32, 0},
      {"last of a full head", 5, 0, 32, 0},
      {"alone in a head with a chain", 6, 0, 32, 0},
      {"last of a head with a chain", 9, 0, 32, 0},
      {"part of an object in the head", 0, 0, 24, 1186},
      {"part of an object in an overflow cell", 0, 6, 24, 1186},
      {"part of an object alone in a head with a chain", 6, 0, 24, 1186},
  };
  int other_blocks = 0;
  for (const auto& c : cases) {
    // Neighbours made before need the object's address before its ALLOCATE:
    // a first one, untracked, shows it, and the allocator gives the same
    // block again.
    void* p = nullptr;
    ASSERT_EQ(__f90_allocate(&p, 32, c.before > 0 ? POINTER | UNTRACKED : POINTER, &allocate_at),
              0);
    const u64 a = reinterpret_cast<uintptr_t>(p);
    const int t = static_cast<int>(varn::alloc::address_hash(a) & 3);
    auto fresh = varn::alloc::view(t);
    int k = 0;
    if (c.before == 0) {
      --fresh.members;  // the object's own entry
    } else {
      ASSERT_EQ(__f90_deallocate(&p, 32, POINTER | UNTRACKED, &deallocate_at), 0);
      for (; k < c.before; ++k) varn::alloc::insert(neighbour(a, k), 1000 + k, true);
      ASSERT_EQ(__f90_allocate(&p, 32, POINTER, &allocate_at), 0);
      if (reinterpret_cast<uintptr_t>(p) != a) {
        // A sanitizer's allocator holds freed blocks back: nothing to see.
        ++other_blocks;
        for (int j = 0; j < k; ++j) {
          u64 bytes;
          bool bit;
          varn::alloc::remove(neighbour(a, j), &bytes, &bit);
        }
        EXPECT_EQ(__f90_deallocate(&p, 32, POINTER, &deallocate_at), 0);
        continue;
      }
    }
    for (; k < c.before + c.after; ++k) varn::alloc::insert(neighbour(a, k), 1000 + k, true);
    EXPECT_EQ(varn::alloc::view(t).members, fresh.members + k + 1) << c.name;

    EXPECT_EQ(__f90_deallocate(&p, c.deallocate_bytes, POINTER | STAT, &deallocate_at),
              c.expected)
        << c.name;
    if (c.expected != 0) {
      // The entry is gone all the same, the object still allocated.
      EXPECT_EQ(__f90_deallocate(&p, 32, POINTER | STAT, &deallocate_at), 1185) << c.name;
      EXPECT_EQ(__f90_deallocate(&p, 32, POINTER | UNTRACKED, &deallocate_at), 0) << c.name;
    }
    EXPECT_EQ(p, nullptr) << c.name;
    auto v = varn::alloc::view(t);
    EXPECT_EQ(v.members, fresh.members + k) << c.name;
    EXPECT_EQ(v.xcells, fresh.xcells + (k > 0 ? (k - 1) / 6 : 0)) << c.name;
    for (int j = 0; j < k; ++j) {
      u64 bytes = 0;
      bool bit = false;
      EXPECT_TRUE(varn::alloc::remove(neighbour(a, j), &bytes, &bit)) << c.name << " " << j;
      EXPECT_EQ(bytes, 1000u + j) << c.name << " " << j;
    }
    v = varn::alloc::view(t);
    EXPECT_EQ(v.members, fresh.members) << c.name;
    EXPECT_EQ(v.xcells, fresh.xcells) << c.name;
  }
#ifndef __SANITIZE_ADDRESS__
  EXPECT_EQ(other_blocks, 0) << "the allocator did not give the same block again";
#endif
}

// Runs a test body in a child process, on a table that nothing has used yet
// whatever ran before in this process. The body's failures show on the
// child's standard output and make it end with status 1.
void on_fresh_table(const std::function<void()>& body) {
  testsupport::ChildOptions opt;
  opt.timeout_seconds = 60;
  auto r = testsupport::run_in_child(
      [&body] {
        varn::alloc::reset();
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      opt);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.out << r.err;
}

TEST(AllocationTable, GrowsFourfoldAtTheOverflowThreshold) {
  on_fresh_table([] {
    const auto fresh = varn::alloc::view(0);
    ASSERT_EQ(fresh.size, 2048u);
    ASSERT_EQ(fresh.xcells, 0);
    // One bucket: n entries need (n - 1) / 6 overflow cells.
    u64 n = 0;
    while (varn::alloc::view(0).xcells < 2342) varn::alloc::insert(colliding(n++), 16, true);
    EXPECT_EQ(n, 2342u * 6 + 1);
    auto v = varn::alloc::view(0);
    EXPECT_EQ(v.size, 2048u) << "2341 overflow cells are not enough to grow";
    EXPECT_EQ(v.longest_chain, 2343);

    varn::alloc::insert(colliding(n++), 16, true);
    v = varn::alloc::view(0);
    EXPECT_EQ(v.size, 8192u);
    EXPECT_EQ(v.mask, 8191u);
    EXPECT_EQ(v.members, fresh.members + static_cast<i64>(n));
    // The bucket's entries now spread over four buckets: 3514, 3514, 3513
    // and 3513 of them.
    EXPECT_EQ(v.longest_chain, 586);
    EXPECT_EQ(v.xcells, 4 * 585);

    // Every entry moved with its size and bit.
    for (u64 k = 0; k < n; ++k) {
      u64 bytes = 0;
      bool bit = false;
      ASSERT_TRUE(varn::alloc::remove(colliding(k), &bytes, &bit)) << k;
      EXPECT_EQ(bytes, 16u);
      EXPECT_TRUE(bit);
    }
    v = varn::alloc::view(0);
    EXPECT_EQ(v.members, fresh.members);
    EXPECT_EQ(v.xcells, 0);
  });
}

// Every sub-table at the threshold: the ALLOCATE of a POINTER grows the one
// its address hashes to, and only that one.
TEST(AllocationTable, AllocateGrowsItsSubTableAtTheThreshold) {
  on_fresh_table([] {
    for (u64 t = 0; t < allocation_subtables; ++t) {
      for (u64 k = 0; varn::alloc::view(static_cast<int>(t)).xcells < 2342; ++k)
        varn::alloc::insert(address_with_hash(((k + 1) << 13) | t), 16, true);
    }
    void* p = nullptr;
    ASSERT_EQ(__f90_allocate(&p, 8, POINTER, &allocate_at), 0);
    const int grown = static_cast<int>(varn::alloc::address_hash(reinterpret_cast<uintptr_t>(p)) & 3);
    for (int t = 0; t < allocation_subtables; ++t) {
      const auto v = varn::alloc::view(t);
      EXPECT_EQ(v.size, t == grown ? 8192u : 2048u) << t;
      EXPECT_EQ(v.members, 2342 * 6 + 1 + (t == grown)) << t;
    }
    EXPECT_EQ(__f90_deallocate(&p, 8, POINTER, &deallocate_at), 0);
  });
}

TEST(AllocationTable, GrowthThresholdAndCeiling) {
  struct Case {
    u64 size, xcells;
    bool grows;
  } cases[] = {
      {2048, 0, false},
      {2048, 2341, false},
      {2048, 2342, true},
      {8192, 9363, false},
      {8192, 9364, true},
      {u64{1} << 29, u64{1} << 40, true},   // to 2^31 buckets
      {u64{1} << 31, u64{1} << 40, false},  // never beyond
  };
  for (const auto& c : cases)
    EXPECT_EQ(varn::alloc::grows(c.size, c.xcells), c.grows) << c.size << " " << c.xcells;

  // The one comparison the table makes agrees with size < 7 x / 8 (integer
  // division) and the ceiling, around the threshold of every size there is.
  for (u64 size = allocation_initial_buckets; size <= allocation_max_buckets; size *= 4) {
    const u64 near = 8 * (size + 1) / 7;
    for (u64 x = near - 3; x <= near + 3; ++x) {
      const bool formula = size < (7 * x) / 8 && size * 4 <= allocation_max_buckets;
      EXPECT_EQ(varn::alloc::grows(size, x), formula) << size << " " << x;
    }
  }
}

// The table cannot get its storage: the message, status 14, and no lock of
// the table left held for what runs at exit.
struct ExhaustionCase {
  const char* name;
  varn::heap_use use;
  std::function<void()> body;
};

TEST(AllocationTable, ExhaustionEndsWithStatus14) {
  const ExhaustionCase cases[] = {
      {"set-up", varn::heap_use::table,
       [] {
         void* p = nullptr;
         __f90_allocate(&p, 8, POINTER | STAT, &allocate_at);
       }},
      {"overflow cell", varn::heap_use::cell,
       [] {
         for (u64 k = 0; k < 7; ++k) varn::alloc::insert(colliding(k), 16, true);
       }},
      {"growth", varn::heap_use::table,
       [] {
         for (u64 k = 0; k < 2342 * 6 + 2; ++k) varn::alloc::insert(colliding(k), 16, true);
       }},
  };
  for (const auto& c : cases) {
    testsupport::ChildOptions opt;
    opt.timeout_seconds = 10;
    auto r = testsupport::run_in_child(
        [&c] {
          // Whatever ran before in this process: the set-up case needs a
          // table not yet set up, the others one of 2048 buckets.
          varn::alloc::reset();
          // A second thread, gone by now, makes the process take every
          // sub-table lock for real.
          std::thread([] {}).join();
          // Growth lets the four arrays of the set-up through.
          FailingHeap heap(c.use, c.use == varn::heap_use::table && c.name[0] == 'g' ? 4 : 0);
          atexit([] {
            varn::heap_fails = nullptr;
            for (int t = 0; t < allocation_subtables; ++t) {
              auto v = varn::alloc::view(t);
              fprintf(stderr, "sub-table %d: %llu buckets\n", t,
                      static_cast<unsigned long long>(v.size));
            }
          });
          c.body();
          fprintf(stderr, "not reached\n");
        },
        opt);
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_TRUE(r.exited && r.exit_code == 14) << c.name << " " << r.exit_code;
    EXPECT_EQ(r.err,
              "KV ERROR: Fatal Allocation Table Overflow\n"
              "sub-table 0: 2048 buckets\n"
              "sub-table 1: 2048 buckets\n"
              "sub-table 2: 2048 buckets\n"
              "sub-table 3: 2048 buckets\n")
        << c.name;
  }
}

}  // namespace
