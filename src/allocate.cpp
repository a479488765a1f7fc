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

// Four independent sub-tables. Each has its fields and its lock in cache
// lines of its own: threads on different sub-tables then share no line, and
// an insertion or removal reads one line besides its bucket. Every field is
// guarded by the sub-table's lock; the flag alone is read without a lock.
struct alignas(64) subtable {
  allocation_cell* cells = nullptr;
  u64 mask = 0;
  i64 members = 0;
  i64 xcells = 0;
  // The overflow-cell count from which the next insertion grows the
  // sub-table: one comparison instead of the threshold's arithmetic.
  i64 grow_at = 0;
  u64 size = 0;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
};
constinit subtable tables[allocation_subtables];
constinit std::atomic<i32> allocation_table_initialized{0};

bool table_ready() noexcept {
  return allocation_table_initialized.load(std::memory_order_acquire) != 0;
}

// While the process has a single thread no other thread can come in, and
// the two atomic operations of a lock and an unlock would be most of an
// ALLOCATE's cost; the answer cannot change before the entry returns, as
// only this thread could start another. So the table's steps run without
// the lock then. The set-up always takes the locks.
bool single_threaded() noexcept { return __libc_single_threaded; }

// Every lock of the sub-tables in the mask `held` is given back first, so
// that nothing run at exit, and no other thread, waits forever on one.
[[noreturn, gnu::cold]] void table_overflow(unsigned held) noexcept {
  for (int t = 0; t < allocation_subtables; ++t)
    if (held & (1u << t)) pthread_mutex_unlock(&tables[t].lock);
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

allocation_cell& bucket(allocation_cell* cells, u64 mask, u64 hash) noexcept {
  return cells[(hash >> 2) & mask];
}

// Puts an entry into the head cell of its bucket, first moving a full head
// into a new overflow cell. False when no cell could be had; then nothing
// has changed. Slots at and above the count have their bits clear, so the
// bit is ORed in.
bool put(allocation_cell& h, i64& members, i64& xcells, u64 addr, u64 bytes, bool bit) noexcept {
  if (h.count == allocation_cell_slots) {
    auto* c =
        static_cast<allocation_cell*>(varn::heap_alloc(heap_use::cell, sizeof(allocation_cell)));
    if (!c) return false;
    *c = h;
    h = allocation_cell{};
    h.next = c;
    ++xcells;
  }
  const int j = h.count;
  h.entry[j].addr = addr;
  h.entry[j].bytes = bytes;
  h.bits = static_cast<u16>(h.bits | (unsigned{bit} << j));
  h.count = static_cast<i16>(j + 1);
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

void set_size(subtable& s, allocation_cell* cells, u64 size) noexcept {
  s.cells = cells;
  s.size = size;
  s.mask = size - 1;
  s.grow_at = varn::alloc::growth_threshold(size);
}

// Fourfold growth of sub-table t, whose lock the caller holds. The new array
// is filled on the side and put in place only when complete, so a failure
// leaves the sub-table as it was.
bool grow(int t) noexcept {
  subtable& s = tables[t];
  const u64 old_size = s.size;
  const u64 new_size = old_size * 4;
  VARN_CHECK_AS(!(new_size & (new_size - 1)), "! (new_size & (new_size-1))");
  auto* cells = static_cast<allocation_cell*>(
      varn::heap_zalloc(heap_use::table, new_size * sizeof(allocation_cell)));
  if (!cells) return false;
  const u64 new_mask = new_size - 1;
  const i64 old_member_count = s.members;
  i64 members = 0, xcells = 0;
  allocation_cell* old = s.cells;
  for (u64 b = 0; b < old_size; ++b) {
    for (const allocation_cell* c = &old[b]; c; c = c->next) {
      for (int j = 0; j < c->count; ++j) {
        const u64 a = c->entry[j].addr;
        if (!put(bucket(cells, new_mask, address_hash(a)), members, xcells, a, c->entry[j].bytes,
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
  set_size(s, cells, new_size);
  s.members = members;
  s.xcells = xcells;
  return true;
}

// An insertion, every step, under the sub-table's lock when `locking`.
[[gnu::noinline]] void insert_entry(u64 addr, u64 bytes, bool bit, bool locking) noexcept {
  const u64 h = address_hash(addr);
  const int t = static_cast<int>(h & 3);
  subtable& s = tables[t];
  const unsigned held = locking ? 1u << t : 0;
  if (locking) pthread_mutex_lock(&s.lock);
  if (s.xcells >= s.grow_at && !grow(t)) table_overflow(held);
  if (!put(bucket(s.cells, s.mask, h), s.members, s.xcells, addr, bytes, bit))
    table_overflow(held);
  if (locking) pthread_mutex_unlock(&s.lock);
}

// The insertion of ALLOCATE. Without a lock, and when the sub-table does not
// grow and the head cell has room, it is these few stores; all else goes to
// the full insertion.
[[gnu::always_inline]] inline void enter(u64 addr, u64 bytes) noexcept {
  const bool alone = single_threaded();
  if (alone) {
    const u64 h = address_hash(addr);
    subtable& s = tables[h & 3];
    allocation_cell& c = bucket(s.cells, s.mask, h);
    const int j = c.count;
    if (s.xcells < s.grow_at && j < allocation_cell_slots) [[likely]] {
      c.entry[j].addr = addr;
      c.entry[j].bytes = bytes;
      c.bits = static_cast<u16>(c.bits | (1u << j));
      c.count = static_cast<i16>(j + 1);
      ++s.members;
      return;
    }
  }
  insert_entry(addr, bytes, true, !alone);
}

// What a search and removal found: nothing, or an entry with its recorded
// size and entry bit. Returned in two registers.
struct found_entry {
  u64 bytes;
  int state;  // 0: not found; 1: found, bit clear; 2: found, bit set
};

// Finds an address and takes its entry out; the hole is filled from the head
// cell, so overflow cells stay full. The caller holds the lock if needed.
found_entry take_out_held(subtable& s, u64 hash, u64 addr) noexcept {
  allocation_cell& h = bucket(s.cells, s.mask, hash);
  for (allocation_cell* f = &h; f; f = f->next) {
    for (int j = f->count - 1; j >= 0; --j) {
      if (f->entry[j].addr != addr) continue;
      const found_entry r{f->entry[j].bytes, 1 + ((f->bits >> j) & 1)};
      const int last = h.count - 1;
      if (f != &h || j != last) {
        // Field by field: a 16-byte load of an entry just stored as two
        // words would stall on the store buffer.
        f->entry[j].addr = h.entry[last].addr;
        f->entry[j].bytes = h.entry[last].bytes;
        set_bit(*f, j, (h.bits >> last) & 1);
      }
      set_bit(h, last, false);
      h.count = static_cast<i16>(last);
      if (last == 0 && h.next) {
        allocation_cell* n = h.next;
        h = *n;
        free(n);
        --s.xcells;
      }
      --s.members;
      return r;
    }
  }
  return {0, 0};
}

// The full search and removal, under the sub-table's lock when `locking`.
[[gnu::noinline]] found_entry remove_entry(u64 addr, bool locking) noexcept {
  const u64 hash = address_hash(addr);
  subtable& s = tables[hash & 3];
  if (locking) pthread_mutex_lock(&s.lock);
  const found_entry r = take_out_held(s, hash, addr);
  if (locking) pthread_mutex_unlock(&s.lock);
  return r;
}

// The search and removal of DEALLOCATE in its common case: there is no lock
// to take, the address is the last entry of its head cell (the first slot
// the search looks at), and taking it out empties no head with a chain
// behind it. Then it is these few stores; otherwise nothing has changed and
// the state is `not_tried`, for the full search.
constexpr int not_tried = 3;
[[gnu::always_inline]] inline found_entry quick_take_out(u64 addr) noexcept {
  if (single_threaded()) {
    const u64 h = address_hash(addr);
    subtable& s = tables[h & 3];
    allocation_cell& c = bucket(s.cells, s.mask, h);
    const int last = c.count - 1;
    if (last >= 0 && c.entry[last].addr == addr && (last > 0 || !c.next)) [[likely]] {
      const found_entry r{c.entry[last].bytes, 1 + ((c.bits >> last) & 1)};
      c.bits = static_cast<u16>(c.bits & ~(1u << last));
      c.count = static_cast<i16>(last);
      --s.members;
      return r;
    }
  }
  return {0, not_tried};
}

// With error return the number goes back to compiled code; otherwise the
// report, with the extra line of the errors that have one, and abort.
[[gnu::cold, gnu::noinline]] i32 fail(i32 n, i32 flags, const source_location* loc, u64 a = 0,
                                      u64 b = 0) noexcept {
  if (flags & ALLOC_ERROR_RETURN) return n;
  __f90_banner();
  __f90_write_message(n);
  __f90_write_loc(loc);
  if (n == err::no_memory) __f90_write_bytes_requested(a);
  if (n == err::deallocate_part) __f90_write_byte_discrepancy(a, b);
  abort();
}

// The first use of the table: set it up, then the entry again from the start.
[[gnu::cold, gnu::noinline]] i32 allocate_after_set_up(void** addr_ptr, u64 nbytes, i32 flags,
                                                       const source_location* loc,
                                                       bool zero) noexcept {
  __f90_initialize_allocation_table();
  return (zero ? __f90_allocate : __f90_allocate2)(addr_ptr, nbytes, flags, loc);
}

// memset of an object of up to 64 bytes without the call: two overlapping
// stores of 32, 16, 8 or 4 bytes that cover exactly [p, p + n).
[[gnu::always_inline]] inline void zero_object(u8* p, u64 n) noexcept {
  static constexpr u8 zeros[32] = {};
  if (n > 64) {
    memset(p, 0, n);
  } else if (n > 32) {
    memcpy(p, zeros, 32);
    memcpy(p + n - 32, zeros, 32);
  } else if (n >= 16) {
    memcpy(p, zeros, 16);
    memcpy(p + n - 16, zeros, 16);
  } else if (n >= 8) {
    memcpy(p, zeros, 8);
    memcpy(p + n - 8, zeros, 8);
  } else if (n >= 4) {
    memcpy(p, zeros, 4);
    memcpy(p + n - 4, zeros, 4);
  } else {
    for (u64 i = 0; i < n; ++i) p[i] = 0;
  }
}

[[gnu::always_inline]] inline i32 allocate(void** addr_ptr, u64 nbytes, i32 flags,
                                           const source_location* loc, bool zero) noexcept {
  VARN_CHECK(addr_ptr);
  const bool pointer = flags & ALLOC_POINTER;
  if (pointer) {
    if (!table_ready()) [[unlikely]]
      return allocate_after_set_up(addr_ptr, nbytes, flags, loc, zero);
  } else if (*addr_ptr) {
    return fail(err::allocated_already, flags, loc);
  }
  if (nbytes >= (u64{1} << 63) - 16) [[unlikely]]
    return fail(err::too_many_bytes, flags, loc);
  auto* raw = static_cast<u8*>(varn::heap_alloc(heap_use::object, nbytes + 16));
  if (!raw) [[unlikely]] {
    *addr_ptr = nullptr;
    return fail(err::no_memory, flags, loc, nbytes + 16);
  }
  u8* p = raw + (16 - (reinterpret_cast<uintptr_t>(raw) & 15));
  *addr_ptr = p;
  p[-1] = static_cast<u8>(p - raw);
  // Entered before the zeroing, which no one can see before the return: so
  // less is live across the calls.
  if ((flags & (ALLOC_POINTER | ALLOC_UNTRACKED)) == ALLOC_POINTER)
    enter(reinterpret_cast<uintptr_t>(p), nbytes + 16);
  if (zero) zero_object(p, nbytes);
  return 0;
}

// Step 3 of DEALLOCATE. The variable is set first: then nothing is live
// across the call of free.
[[gnu::always_inline]] inline i32 release(void** addr_ptr, u8* p, i32 flags,
                                          const source_location* loc) noexcept {
  const auto d = static_cast<i8>(p[-1]);
  if (d < 1 || d > 16) [[unlikely]]
    return fail(err::deallocate_unallocated, flags, loc);
  *addr_ptr = nullptr;
  free(p - d);
  return 0;
}

// DEALLOCATE, every case.
[[gnu::noinline]] i32 deallocate(void** addr_ptr, u64 nbytes, i32 flags,
                                 const source_location* loc) noexcept {
  auto* p = static_cast<u8*>(*addr_ptr);
  const bool pointer = flags & ALLOC_POINTER;
  // Also untracked: a null variable has no byte before it to read.
  if (!p)
    return fail(pointer ? err::deallocate_unassociated_pointer : err::deallocate_unallocated, flags,
                loc);
  if (pointer) {
    if (!table_ready()) __f90_initialize_allocation_table();
    const found_entry e = remove_entry(reinterpret_cast<uintptr_t>(p), !single_threaded());
    if (!(flags & ALLOC_UNTRACKED)) {
      if (e.state == 0) return fail(err::deallocate_not_allocated, flags, loc);
      if (e.state == 1) return fail(err::deallocate_allocatable_by_pointer, flags, loc);
      if (e.bytes != nbytes + 16)
        return fail(err::deallocate_part, flags, loc, e.bytes, nbytes + 16);
    }
  }
  return release(addr_ptr, p, flags, loc);
}

}  // namespace

extern "C" {

void __f90_initialize_allocation_table(void) noexcept {
  pthread_mutex_lock(&tables[0].lock);
  if (allocation_table_initialized.load(std::memory_order_relaxed)) {
    pthread_mutex_unlock(&tables[0].lock);
    return;
  }
  for (int t = 1; t < allocation_subtables; ++t) pthread_mutex_lock(&tables[t].lock);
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
    subtable& s = tables[t];
    set_size(s, cells[t], allocation_initial_buckets);
    s.members = 0;
    s.xcells = 0;
    pthread_mutex_unlock(&s.lock);
  }
}

i32 __f90_allocate(void** addr_ptr, u64 nbytes, i32 flags, const source_location* loc) noexcept {
  return allocate(addr_ptr, nbytes, flags, loc, true);
}

i32 __f90_allocate2(void** addr_ptr, u64 nbytes, i32 flags, const source_location* loc) noexcept {
  return allocate(addr_ptr, nbytes, flags, loc, false);
}

// The common cases call nothing before free, so that nothing is kept across
// a call: an ALLOCATABLE, and a tracked POINTER that the quick removal
// finds. Everything else goes the full way, with nothing changed yet.
i32 __f90_deallocate(void** addr_ptr, u64 nbytes, i32 flags, const source_location* loc) noexcept {
  VARN_CHECK(addr_ptr);
  auto* p = static_cast<u8*>(*addr_ptr);
  if (!p) [[unlikely]]
    return deallocate(addr_ptr, nbytes, flags, loc);
  if (flags & ALLOC_POINTER) {
    if ((flags & ALLOC_UNTRACKED) || !table_ready()) [[unlikely]]
      return deallocate(addr_ptr, nbytes, flags, loc);
    const found_entry e = quick_take_out(reinterpret_cast<uintptr_t>(p));
    if (e.state == not_tried) return deallocate(addr_ptr, nbytes, flags, loc);
    if (e.state == 1) [[unlikely]]
      return fail(err::deallocate_allocatable_by_pointer, flags, loc);
    if (e.bytes != nbytes + 16) [[unlikely]]
      return fail(err::deallocate_part, flags, loc, e.bytes, nbytes + 16);
  }
  return release(addr_ptr, p, flags, loc);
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
  if (!table_ready()) __f90_initialize_allocation_table();
  subtable& s = tables[t];
  pthread_mutex_lock(&s.lock);
  subtable_view v{s.size, s.mask, s.members, s.xcells, 0};
  for (u64 b = 0; b < s.size; ++b) {
    i64 n = 0;
    for (const allocation_cell* c = &s.cells[b]; c; c = c->next) ++n;
    if (n > v.longest_chain) v.longest_chain = n;
  }
  pthread_mutex_unlock(&s.lock);
  return v;
}

void insert(u64 addr, u64 bytes, bool pointer_bit) noexcept {
  if (!table_ready()) __f90_initialize_allocation_table();
  insert_entry(addr, bytes, pointer_bit, !single_threaded());
}

bool remove(u64 addr, u64* bytes, bool* pointer_bit) noexcept {
  if (!table_ready()) __f90_initialize_allocation_table();
  const found_entry e = remove_entry(addr, !single_threaded());
  if (e.state == 0) return false;
  *bytes = e.bytes;
  *pointer_bit = e.state == 2;
  return true;
}

void reset() noexcept {
  for (int t = 0; t < allocation_subtables; ++t) pthread_mutex_lock(&tables[t].lock);
  for (int t = allocation_subtables - 1; t >= 0; --t) {
    subtable& s = tables[t];
    if (s.cells) {
      free_chains(s.cells, s.size);
      free(s.cells);
    }
    s.cells = nullptr;
    s.mask = s.size = 0;
    s.members = s.xcells = s.grow_at = 0;
  }
  allocation_table_initialized.store(0, std::memory_order_release);
  for (int t = allocation_subtables - 1; t >= 0; --t) pthread_mutex_unlock(&tables[t].lock);
}

}  // namespace varn::alloc
