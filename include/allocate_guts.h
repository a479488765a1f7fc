// ALLOCATE and DEALLOCATE: the object block and the allocation table of live
// POINTER allocations.
#pragma once
#include <pthread.h>

#include <atomic>

#include "error.h"
#include "varn.h"

// Flags word of the three entries.
enum : i32 {
  ALLOC_POINTER = 1,       // clear: an ALLOCATABLE
  ALLOC_ERROR_RETURN = 2,  // STAT=: errors are returned
  ALLOC_UNTRACKED = 4,     // no table entry, no DEALLOCATE checks
};

inline constexpr int allocation_cell_slots = 6;

struct allocation_entry {
  u64 addr;   // the object's address
  u64 bytes;  // the block's size, the object's plus 16
};

// One bucket cell: the head lives in the sub-table's array, overflow cells
// are chained behind it and always full.
struct allocation_cell {
  i16 count;
  u16 bits;  // bit j: entry j was made by the ALLOCATE of a POINTER
  allocation_entry entry[allocation_cell_slots];
  allocation_cell* next;
};
static_assert(sizeof(allocation_cell) == 112);
static_assert(offsetof(allocation_cell, bits) == 2);
static_assert(offsetof(allocation_cell, entry) == 8);
static_assert(offsetof(allocation_cell, next) == 104);

inline constexpr int allocation_subtables = 4;
inline constexpr u64 allocation_initial_buckets = 2048;
inline constexpr u64 allocation_max_buckets = u64{1} << 31;

extern "C" {
VARN_EXPORT i32 __f90_allocate(void** addr_ptr, u64 nbytes, i32 flags,
                               const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_allocate2(void** addr_ptr, u64 nbytes, i32 flags,
                                const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_deallocate(void** addr_ptr, u64 nbytes, i32 flags,
                                 const source_location* loc) noexcept;
VARN_EXPORT void* _REALLOC(void** p, const i32* size) noexcept;
void __f90_initialize_allocation_table(void) noexcept;
}

namespace varn::alloc {

// The sub-table and the bucket hash of an object address.
constexpr u64 address_hash(u64 a) noexcept {
  u64 h1 = a ^ (a >> 12);
  return h1 ^ (h1 >> 28);
}

// The least overflow-cell count x with size < 7x / 8 (integer division),
// that is 7x >= 8 (size + 1); none when growth would pass the ceiling.
constexpr i64 growth_threshold(u64 size) noexcept {
  if (size * 4 > allocation_max_buckets) return INT64_MAX;
  return static_cast<i64>((8 * (size + 1) + 6) / 7);
}

// Whether an insertion into a sub-table of `size` buckets with `xcells`
// overflow cells grows it fourfold first.
constexpr bool grows(u64 size, u64 xcells) noexcept {
  return xcells >= static_cast<u64>(growth_threshold(size));
}

// A test-only view of one sub-table, read under its lock.
struct subtable_view {
  u64 size;
  u64 mask;
  i64 members;
  i64 xcells;
  i64 longest_chain;  // cells in the longest bucket, head included
};
subtable_view view(int t) noexcept;

// Table operations without an object behind the address, for tests that
// fabricate colliding addresses.
void insert(u64 addr, u64 bytes, bool pointer_bit) noexcept;
// True when found; the recorded size and entry bit come back.
bool remove(u64 addr, u64* bytes, bool* pointer_bit) noexcept;
// Back to the state before the first set-up, every entry dropped: for tests
// that need a table nothing has used, run in a child process of their own.
void reset() noexcept;

}  // namespace varn::alloc
