// ALLOCATE and DEALLOCATE, and the table of live POINTER allocations.
#include <sys/single_threaded.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allocate_guts.h"
#include "assertion.h"
#include "error_numbers.h"
#include "heap.h"

namespace {

namespace err = varn::err;
using varn::heap_use;
using varn::alloc::address_hash;

// Four independent sub-tables; each field is guarded by the lock of its own
// sub-table, the flag alone is read without a lock.
allocation_cell* allocation_table[allocation_subtables];
u64 allocation_table_size[allocation_subtables];
u64 allocation_table_mask[allocation_subtables];
i64 tstat_members[allocation_subtables];
i64 tstat_xcells[allocation_subtables];
pthread_mutex_t allocate_lock[allocation_subtables] = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER};
std::atomic<i32> allocation_table_initialized{0};

int subtable_of(u64 addr) noexcept { return static_cast<int>(address_hash(addr) & 3); }

// The lock of a sub-table for one insertion, search or removal. While the
// process has a single thread no other thread can come in, and the two
// atomic operations of a lock and an unlock would be most of an ALLOCATE's
// cost; the answer cannot change before the matching give, as only this
// thread could start another. Returns the mask of the lock held, if any.
unsigned take(int t) noexcept {
  if (__libc_single_threaded) return 0;
  pthread_mutex_lock(&allocate_lock[t]);
  return 1u << t;
}

void give(unsigned held) noexcept {
  for (int t = 0; t < allocation_subtables; ++t)
    if (held & (1u << t)) pthread_mutex_unlock(&allocate_lock[t]);
}

// Every lock in `held` is given back first, so that nothing run at exit, and
// no other thread, waits forever on a sub-table.
[[noreturn]] void table_overflow(unsigned held) noexcept {
  give(held);
  fputs("KV ERROR: Fatal Allocation Table Overflow\n", stderr);
  fflush(stderr);
  exit(14);
}

void set_bit(allocation_cell& c, int j, bool on) noexcept {
  if (on)
    c.bits = static_cast<u16>(c.bits | (1u << j));
  else
    c.bits = static_cast<u16>(c.bits & ~(1u << j));
}

// Puts an entry into the head cell of its bucket, first moving a full head
// into a new overflow cell. False when no cell could be had; then nothing
// has changed.
[[gnu::always_inline]] inline bool put(allocation_cell* cells, u64 mask, i64& members, i64& xcells,
                                       u64 addr, u64 bytes, bool bit) noexcept {
  allocation_cell& h = cells[(address_hash(addr) >> 2) & mask];
  if (h.count == allocation_cell_slots) {
    auto* c =
        static_cast<allocation_cell*>(varn::heap_alloc(heap_use::cell, sizeof(allocation_cell)));
    if (!c) return false;
    *c = h;
    h = allocation_cell{};
    h.next = c;
    ++xcells;
  }
  int j = h.count;
  h.entry[j] = {addr, bytes};
  set_bit(h, j, bit);
  ++h.count;
  ++members;
  return true;
}

void free_chains(allocation_cell* cells, u64 size) noexcept {
  for (u64 b = 0; b < size; ++b) {
    for (allocation_cell* c = cells[b].next; c;) {
      allocation_cell* n = c->next;
      free(c);
      c = n;
    }
  }
}

// Fourfold growth of sub-table t, whose lock the caller holds. The new array
// is filled on the side and put in place only when complete, so a failure
// leaves the sub-table as it was.
bool grow(int t) noexcept {
  const u64 old_size = allocation_table_size[t];
  const u64 new_size = old_size * 4;
  VARN_CHECK_AS(!(new_size & (new_size - 1)), "! (new_size & (new_size-1))");
  auto* cells = static_cast<allocation_cell*>(
      varn::heap_zalloc(heap_use::table, new_size * sizeof(allocation_cell)));
  if (!cells) return false;
  const u64 new_mask = new_size - 1;
  const i64 old_member_count = tstat_members[t];
  i64 members = 0, xcells = 0;
  allocation_cell* old = allocation_table[t];
  for (u64 b = 0; b < old_size; ++b) {
    for (const allocation_cell* c = &old[b]; c; c = c->next) {
      for (int j = 0; j < c->count; ++j) {
        if (!put(cells, new_mask, members, xcells, c->entry[j].addr, c->entry[j].bytes,
                 (c->bits >> j) & 1)) {
          free_chains(cells, new_size);
          free(cells);
          return false;
        }
      }
    }
  }
  VARN_CHECK_AS(old_member_count == members, "old_member_count == tstat_members[ht]");
  free_chains(old, old_size);
  free(old);
  allocation_table[t] = cells;
  allocation_table_size[t] = new_size;
  allocation_table_mask[t] = new_mask;
  tstat_members[t] = members;
  tstat_xcells[t] = xcells;
  return true;
}

[[gnu::always_inline]] inline void insert_entry(u64 addr, u64 bytes, bool bit) noexcept {
  const int t = subtable_of(addr);
  const unsigned held = take(t);
  if (varn::alloc::grows(allocation_table_size[t], static_cast<u64>(tstat_xcells[t])) && !grow(t))
    table_overflow(held);
  if (!put(allocation_table[t], allocation_table_mask[t], tstat_members[t], tstat_xcells[t], addr,
           bytes, bit))
    table_overflow(held);
  give(held);
}

// Finds an address and takes its entry out; the hole is filled from the head
// cell, so overflow cells stay full.
[[gnu::always_inline]] inline bool remove_locked(int t, u64 addr, u64* bytes, bool* bit) noexcept {
  allocation_cell& h = allocation_table[t][(address_hash(addr) >> 2) & allocation_table_mask[t]];
  for (allocation_cell* f = &h; f; f = f->next) {
    for (int j = f->count - 1; j >= 0; --j) {
      if (f->entry[j].addr != addr) continue;
      *bytes = f->entry[j].bytes;
      *bit = (f->bits >> j) & 1;
      const int last = h.count - 1;
      if (f != &h || j != last) {
        // Field by field: a 16-byte load of an entry just stored as two
        // words would stall on the store buffer.
        f->entry[j].addr = h.entry[last].addr;
        f->entry[j].bytes = h.entry[last].bytes;
        set_bit(*f, j, (h.bits >> last) & 1);
      }
      set_bit(h, last, false);
      --h.count;
      if (h.count == 0 && h.next) {
        allocation_cell* n = h.next;
        h = *n;
        free(n);
        --tstat_xcells[t];
      }
      --tstat_members[t];
      return true;
    }
  }
  return false;
}

void ensure_table() noexcept {
  if (!allocation_table_initialized.load(std::memory_order_acquire))
    __f90_initialize_allocation_table();
}

// With error return the number goes back to compiled code; otherwise the
// report, with the extra line of the errors that have one, and abort.
i32 fail(i32 n, i32 flags, const source_location* loc, u64 a = 0, u64 b = 0) noexcept {
  if (flags & ALLOC_ERROR_RETURN) return n;
  __f90_banner();
  __f90_write_message(n);
  __f90_write_loc(loc);
  if (n == err::no_memory) __f90_write_bytes_requested(a);
  if (n == err::deallocate_part) __f90_write_byte_discrepancy(a, b);
  abort();
}

[[gnu::always_inline]] inline i32 allocate(void** addr_ptr, u64 nbytes, i32 flags,
                                           const source_location* loc, bool zero) noexcept {
  VARN_CHECK(addr_ptr);
  const bool pointer = flags & ALLOC_POINTER;
  if (pointer)
    ensure_table();
  else if (*addr_ptr)
    return fail(err::allocated_already, flags, loc);
  if (nbytes >= (u64{1} << 63) - 16) return fail(err::too_many_bytes, flags, loc);
  const u64 total = nbytes + 16;
  auto* raw = static_cast<u8*>(varn::heap_alloc(heap_use::object, total));
  if (!raw) {
    *addr_ptr = nullptr;
    return fail(err::no_memory, flags, loc, total);
  }
  u8* p = raw + (16 - (reinterpret_cast<uintptr_t>(raw) & 15));
  *addr_ptr = p;
  p[-1] = static_cast<u8>(p - raw);
  if (zero) memset(p, 0, nbytes);
  if (pointer && !(flags & ALLOC_UNTRACKED))
    insert_entry(reinterpret_cast<uintptr_t>(p), total, true);
  return 0;
}

[[gnu::always_inline]] inline bool remove_entry(u64 a, u64* bytes, bool* bit) noexcept {
  const int t = subtable_of(a);
  const unsigned held = take(t);
  const bool found = remove_locked(t, a, bytes, bit);
  give(held);
  return found;
}

}  // namespace

extern "C" {

void __f90_initialize_allocation_table(void) noexcept {
  pthread_mutex_lock(&allocate_lock[0]);
  if (allocation_table_initialized.load(std::memory_order_relaxed)) {
    pthread_mutex_unlock(&allocate_lock[0]);
    return;
  }
  for (int t = 1; t < allocation_subtables; ++t) pthread_mutex_lock(&allocate_lock[t]);
  // All four arrays first: without them the flag stays clear and the table
  // untouched.
  allocation_cell* cells[allocation_subtables];
  for (int t = 0; t < allocation_subtables; ++t) {
    cells[t] = static_cast<allocation_cell*>(
        varn::heap_zalloc(heap_use::table, allocation_initial_buckets * sizeof(allocation_cell)));
    if (!cells[t]) {
      for (int k = 0; k < t; ++k) free(cells[k]);
      table_overflow(0xf);
    }
  }
  allocation_table_initialized.store(1, std::memory_order_release);
  for (int t = allocation_subtables - 1; t >= 0; --t) {
    allocation_table[t] = cells[t];
    allocation_table_size[t] = allocation_initial_buckets;
    allocation_table_mask[t] = allocation_initial_buckets - 1;
    tstat_members[t] = 0;
    tstat_xcells[t] = 0;
    pthread_mutex_unlock(&allocate_lock[t]);
  }
}

i32 __f90_allocate(void** addr_ptr, u64 nbytes, i32 flags, const source_location* loc) noexcept {
  return allocate(addr_ptr, nbytes, flags, loc, true);
}

i32 __f90_allocate2(void** addr_ptr, u64 nbytes, i32 flags, const source_location* loc) noexcept {
  return allocate(addr_ptr, nbytes, flags, loc, false);
}

i32 __f90_deallocate(void** addr_ptr, u64 nbytes, i32 flags, const source_location* loc) noexcept {
  VARN_CHECK(addr_ptr);
  auto* p = static_cast<u8*>(*addr_ptr);
  const bool pointer = flags & ALLOC_POINTER;
  // Also untracked: a null variable has no byte before it to read.
  if (!p)
    return fail(pointer ? err::deallocate_unassociated_pointer : err::deallocate_unallocated, flags,
                loc);
  if (pointer) {
    ensure_table();
    u64 bytes = 0;
    bool bit = false;
    const bool found = remove_entry(reinterpret_cast<uintptr_t>(p), &bytes, &bit);
    if (!(flags & ALLOC_UNTRACKED)) {
      if (!found) return fail(err::deallocate_not_allocated, flags, loc);
      if (!bit) return fail(err::deallocate_allocatable_by_pointer, flags, loc);
      if (bytes != nbytes + 16) return fail(err::deallocate_part, flags, loc, bytes, nbytes + 16);
    }
  }
  const auto d = static_cast<i8>(p[-1]);
  if (d < 1 || d > 16) return fail(err::deallocate_unallocated, flags, loc);
  free(p - d);
  *addr_ptr = nullptr;
  return 0;
}

void* _REALLOC(void** p, const i32* size) noexcept {
  const i64 n = *size;
  void* r = realloc(*p, n == 0 ? 1 : static_cast<size_t>(n));
  *p = r;
  return r;
}

}  // extern "C"

namespace varn::alloc {

subtable_view view(int t) noexcept {
  ensure_table();
  pthread_mutex_lock(&allocate_lock[t]);
  subtable_view v{allocation_table_size[t], allocation_table_mask[t], tstat_members[t],
                  tstat_xcells[t], 0};
  for (u64 b = 0; b < allocation_table_size[t]; ++b) {
    i64 n = 0;
    for (const allocation_cell* c = &allocation_table[t][b]; c; c = c->next) ++n;
    if (n > v.longest_chain) v.longest_chain = n;
  }
  pthread_mutex_unlock(&allocate_lock[t]);
  return v;
}

void insert(u64 addr, u64 bytes, bool pointer_bit) noexcept {
  ensure_table();
  insert_entry(addr, bytes, pointer_bit);
}

bool remove(u64 addr, u64* bytes, bool* pointer_bit) noexcept {
  ensure_table();
  return remove_entry(addr, bytes, pointer_bit);
}

}  // namespace varn::alloc
