// The unit table, lookup and creation of unit blocks, and the recursive
// per-thread hold.
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "error_numbers.h"
#include "report.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_table.h"

extern "C" {
unit_block* __f90_small_unit_pointer_table[128];
unit_block* __f90_unit_pointer_table[1024];
chain_node* __f90_unit_collision_table[1024];
pthread_mutex_t __f90_io_master_lock = PTHREAD_MUTEX_INITIALIZER;
}

namespace varn {
namespace {
// Set once the process is registered for expedited memory barriers: the last
// release of a block whose memory stays then frees the hold with a plain
// store, and a waiter makes up for the barrier that store lacks.
bool plain_release = false;
}  // namespace

void wait_for_hold(unit_block* u, pthread_t self, u64 w) noexcept {
  if (__atomic_load_n(&plain_release, __ATOMIC_RELAXED)) {
    // A plain release on another thread may have read the waiter count
    // before this thread's registration reached it: after a barrier on every
    // thread of the process, either that release's free hold is seen here or
    // every later release sees this waiter.
    syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    w = __atomic_load_n(&u->hold_word, __ATOMIC_RELAXED);
  }
  for (;;) {
    if (static_cast<u32>(w) == 0) {
      // Take the hold and leave the waiters in one step.
      if (__atomic_compare_exchange_n(&u->hold_word, &w, w + 1 - HOLD_WAITER, true,
                                      __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        __atomic_store_n(&u->owner, self, __ATOMIC_RELAXED);
        return;
      }
      continue;
    }
    syscall(SYS_futex, &u->hold_count, FUTEX_WAIT_PRIVATE, static_cast<u32>(w), nullptr, nullptr,
            0);
    w = __atomic_load_n(&u->hold_word, __ATOMIC_RELAXED);
  }
}

// The first look is at once; then the looks grow apart, from about half a
// microsecond to some tens, for about half a millisecond in all. Looks far
// apart leave a busy unit to its holder for runs of statements: threads
// taking it in turn at every statement would move the unit's memory between
// processors each time, and a sleeping waiter costs every release a wake-up.
bool spin_for_hold(unit_block* u, pthread_t self) noexcept {
  constexpr int looks = 24;
  constexpr u64 first_gap = 1024, widest_gap = 65536;  // time-stamp counter ticks
  u64 gap = first_gap;
  for (int look = 0; look < looks; ++look) {
    if (look) {
      const u64 until = __rdtsc() + gap;
      while (__rdtsc() < until) __builtin_ia32_pause();
      if (gap < widest_gap) gap *= 2;
    }
    if (take_free_hold(u, self)) return true;
    if (__atomic_load_n(&u->hold_count, __ATOMIC_RELAXED) == HOLD_RETIRED) return false;
  }
  return false;
}

void enable_plain_release() noexcept {
  const bool ok = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  __atomic_store_n(&plain_release, ok, __ATOMIC_RELAXED);
}

namespace {
[[gnu::noinline, gnu::cold]] void wake_waiter(u32* futex_word) {
  // A private futex is keyed by its address alone; waking one whose block
  // is gone already is harmless.
  syscall(SYS_futex, futex_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The last hold of the calling thread given back; whether threads were
// waiting.
[[gnu::always_inline]] inline bool give_back_last_hold(unit_block* u) {
  __atomic_store_n(&u->owner, pthread_t{}, __ATOMIC_RELAXED);
  u32* futex_word = &u->hold_count;
  u64 before;
  if (u->unit_number < 128 && __atomic_load_n(&plain_release, __ATOMIC_RELAXED)) {
    // The block of a unit below 128 is never freed, so its waiter count may
    // be read once the hold is free. A thread that registered as a waiter
    // meanwhile forces a full barrier on this one before it looks at the
    // count again: it sees the hold free, or this read sees it waiting.
    __atomic_store_n(&u->hold_count, 0u, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    before = u64{__atomic_load_n(&u->waiters, __ATOMIC_RELAXED)} << 32;
  } else {
    before = __atomic_fetch_sub(&u->hold_word, 1, __ATOMIC_RELEASE);
  }
  if (__builtin_expect(before >> 32, 0)) {
    wake_waiter(futex_word);
    return true;
  }
  return false;
}
}  // namespace

u32 give_back_hold(unit_block* u, bool* had_waiters) noexcept {
  *had_waiters = false;
  if (static_cast<u32>(__atomic_load_n(&u->hold_word, __ATOMIC_RELAXED)) > 1)
    return static_cast<u32>(__atomic_sub_fetch(&u->hold_word, 1, __ATOMIC_RELAXED));
  *had_waiters = give_back_last_hold(u);
  return 0;
}
}  // namespace varn

namespace varn {
bool is_static_block(const unit_block* u) noexcept {
  return u == &__f90_default_error_unit || u == &__f90_default_input_unit ||
         u == &__f90_default_output_unit;
}
}  // namespace varn

void varn::forget_connection(unit_block* u) noexcept {
  if (u->scratch_dir > 0) close(u->scratch_dir);
  free(u->file_name);
  free(u->buffer_base);
  // The words that other threads read stay whole while the rest is cleared.
  u->unit_flags = 0;
  u->dev = 0;
  u->ino = 0;
  auto clear = [u](size_t from, size_t to) {
    memset(reinterpret_cast<char*>(u) + from, 0, to - from);
  };
  clear(offsetof(unit_block, file_name), offsetof(unit_block, dev));
  clear(offsetof(unit_block, ino) + sizeof u->ino, sizeof(unit_block));
}

namespace {
using varn::is_static_block;

bool valid_unit_number(i64 unit) {
  return unit >= 0 && unit == static_cast<i64>(static_cast<i32>(unit));
}

}  // namespace

unit_block* varn::find_unit(i64 unit) noexcept {
  if (unit < 128) return __f90_small_unit_pointer_table[unit];
  int b = static_cast<int>(unit & 1023);
  unit_block* front = __f90_unit_pointer_table[b];
  if (front && front->unit_number == unit) return front;
  for (chain_node* n = __f90_unit_collision_table[b]; n; n = n->next)
    if (n->unit->unit_number == unit) return n->unit;
  return nullptr;
}

i32 varn::hold_unless_own(unit_block* u, pthread_t self, i32 in_use) noexcept {
  if (__atomic_load_n(&u->owner, __ATOMIC_RELAXED) == self) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    return in_use;
  }
  hold_found_unit(u, self);
  return 0;
}

namespace {
// Blocks of units below 128 that left the table, waiting for the next such
// unit: a lookup without the master lock may still reach them. Their hold
// count is HOLD_RETIRED, which no hold can be taken from. There are never
// more than 128 blocks of those units. Guarded by the master lock.
unit_block* spare_small_blocks[128];
int spare_small_count = 0;

unit_block* new_block(i64 unit) {
  if (unit >= 128 || spare_small_count == 0)
    return static_cast<unit_block*>(calloc(1, sizeof(unit_block)));
  unit_block* u = spare_small_blocks[--spare_small_count];
  // A late lookup reads only the owner and the hold word.
  memset(reinterpret_cast<char*>(u) + offsetof(unit_block, unit_number), 0,
         sizeof(unit_block) - offsetof(unit_block, unit_number));
  return u;
}
}  // namespace

i32 varn::enter_new_unit(i64 unit, pthread_t self, unit_block** out, u64* bytes) noexcept {
  unit_block* u = new_block(unit);
  if (!u) {
    *bytes = sizeof(unit_block);
    return err::no_memory;
  }
  int b = static_cast<int>(unit & 1023);
  chain_node* node = nullptr;
  if (unit >= 128 && __f90_unit_pointer_table[b]) {
    node = static_cast<chain_node*>(malloc(sizeof(chain_node)));
    if (!node) {
      free(u);
      *bytes = sizeof(chain_node);
      return err::no_memory;
    }
  }
  __atomic_store_n(&u->owner, self, __ATOMIC_RELAXED);
  __atomic_store_n(&u->hold_word, u64{1}, __ATOMIC_RELAXED);
  u->unit_number = static_cast<i32>(unit);
  if (unit < 128) {
    varn::set_small_slot(unit, u);
  } else {
    if (node) {
      node->unit = __f90_unit_pointer_table[b];
      node->next = __f90_unit_collision_table[b];
      __f90_unit_collision_table[b] = node;
    }
    __f90_unit_pointer_table[b] = u;
  }
  *out = u;
  return 0;
}

namespace {
using varn::find_unit;


// 0, 1001 or 12 (with *bytes the size of the failed allocation).
i32 get_numbered_unit(unit_block** out, i64 unit, u64* bytes) {
  if (!valid_unit_number(unit)) return err::illegal_unit;
  pthread_t self = varn::this_thread();
  if (unit < 128)
    if ((*out = varn::take_small_unit(unit, self))) return 0;
  pthread_mutex_lock(&__f90_io_master_lock);
  if (unit_block* u = find_unit(unit)) {
    varn::hold_found_unit(u, self);
    *out = u;
    return 0;
  }
  i32 e = varn::enter_new_unit(unit, self, out, bytes);
  pthread_mutex_unlock(&__f90_io_master_lock);
  if (e) return e;
  if (__atomic_load_n(&varn::bsw_init_done, __ATOMIC_ACQUIRE)) varn::set_bsw_on_unit(*out, unit);
  return 0;
}

void get_numbered_unit_or_report(unit_block** out, i64 unit, const source_location* loc) {
  u64 bytes = 0;
  i32 e = get_numbered_unit(out, unit, &bytes);
  if (e == 0) return;
  varn::report_error(e, loc, {.unit_line = e == err::illegal_unit, .unit = unit, .bytes = bytes});
}

// The static blocks are never destroyed: no master lock is needed.
unit_block* get_default_unit(unit_block* u) {
  pthread_t self = varn::this_thread();
  if (!varn::try_take_hold(u, self) && !varn::spin_for_hold(u, self))
    varn::wait_for_hold(u, self, varn::register_waiter(u));
  if (u->stream) flockfile(u->stream);
  return u;
}

// Takes the block out of the table if nobody uses it any more and frees it.
[[gnu::noinline]] void destroy_if_unused(i64 unit) {
  pthread_mutex_lock(&__f90_io_master_lock);
  unit_block* cand = nullptr;
  chain_node* prev = nullptr;  // node before the candidate's node
  chain_node* node = nullptr;  // candidate's node; null: small slot or front
  int b = static_cast<int>(unit & 1023);
  if (unit < 128) {
    cand = __f90_small_unit_pointer_table[unit];
  } else {
    if (!__f90_unit_pointer_table[b] && __f90_unit_collision_table[b]) {
      chain_node* first = __f90_unit_collision_table[b];
      __f90_unit_pointer_table[b] = first->unit;
      __f90_unit_collision_table[b] = first->next;
      free(first);
    }
    unit_block* front = __f90_unit_pointer_table[b];
    if (front && front->unit_number == unit) {
      cand = front;
    } else {
      for (chain_node* n = __f90_unit_collision_table[b]; n; prev = n, n = n->next)
        if (n->unit->unit_number == unit) {
          cand = n->unit;
          node = n;
          break;
        }
    }
  }
  if (!cand) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    return;
  }
  // Nobody can take or wait for a block of 128 and above without the master
  // lock, which this thread holds; a lookup of a smaller unit can take the
  // hold at any moment, and the block retires only if nobody did.
  u64 free_hold = 0;
  if ((cand->unit_flags & UF_CONNECTED) || is_static_block(cand) ||
      !__atomic_compare_exchange_n(&cand->hold_word, &free_hold,
                                   unit < 128 ? u64{varn::HOLD_RETIRED} : 0, false,
                                   __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    return;
  }
  char* name = cand->file_name;
  u8* buffer = cand->buffer_base;
  if (unit < 128) {
    varn::set_small_slot(unit, nullptr);
    spare_small_blocks[spare_small_count++] = cand;
    cand = nullptr;
  } else if (!node) {
    chain_node* first = __f90_unit_collision_table[b];
    if (first) {
      __f90_unit_pointer_table[b] = first->unit;
      __f90_unit_collision_table[b] = first->next;
      free(first);
    } else {
      __f90_unit_pointer_table[b] = nullptr;
    }
  } else {
    if (prev)
      prev->next = node->next;
    else
      __f90_unit_collision_table[b] = node->next;
    free(node);
  }
  pthread_mutex_unlock(&__f90_io_master_lock);
  free(name);
  free(buffer);
  free(cand);
}

}  // namespace

void varn::release_hold(unit_block* u) noexcept {
  if (static_cast<u32>(__atomic_load_n(&u->hold_word, __ATOMIC_RELAXED)) > 1) {
    // A statement nested in another one's on the unit ends, whatever way:
    // the outer statement learns of it at its end, and a formatted WRITE
    // goes on after what it placed.
    varn::buffer::resume_after_nested(u);
    u->unit_flags |= UF_NESTED_HOLD;
    __atomic_sub_fetch(&u->hold_word, 1, __ATOMIC_RELAXED);
    return;
  }
  // Stored only when set: every other thread that wants the unit reads the
  // word beside it. What decides the block's fate is read while it is
  // still held.
  const u32 uf = u->unit_flags;
  if (uf & UF_NESTED_HOLD) u->unit_flags = uf & ~UF_NESTED_HOLD;
  if (__builtin_expect(uf & UF_CONNECTED, 1)) {
    give_back_last_hold(u);
    return;
  }
  const bool keep = is_static_block(u);
  const i64 unit = u->unit_number;
  const bool had_waiters = give_back_last_hold(u);
  // A waiter inherits an unconnected block; otherwise it goes, found again
  // by number under the master lock.
  if (!keep && !had_waiters) destroy_if_unused(unit);
}

extern "C" {

void __f90_get_numbered_unit_a(unit_block** out, i64 unit, const source_location* loc) noexcept {
  get_numbered_unit_or_report(out, unit, loc);
}

void __f90_get_numbered_unit_f(unit_block** out, i64 unit, const source_location* loc) noexcept {
  get_numbered_unit_or_report(out, unit, loc);
}

i32 __f90_get_numbered_unit_r(unit_block** out, i64 unit) noexcept {
  u64 bytes = 0;
  return get_numbered_unit(out, unit, &bytes);
}

unit_block* __f90_get_default_input_unit(void) noexcept {
  return get_default_unit(&__f90_default_input_unit);
}

unit_block* __f90_get_default_output_unit(void) noexcept {
  return get_default_unit(&__f90_default_output_unit);
}

void __f90_release_unit(unit_block* u) noexcept {
  // Keep the stream lock balanced with the get that took it.
  varn::release_unit(u);
}


static i32 new_unit(unit_block** out) {
  auto* u = static_cast<unit_block*>(calloc(1, sizeof(unit_block)));
  if (!u) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    *out = nullptr;
    return err::no_memory;
  }
  *out = u;
  return 0;
}

void __f90_new_unit_a(unit_block** out, const source_location* loc) noexcept {
  if (new_unit(out)) varn::report_error(err::no_memory, loc, {.bytes = sizeof(unit_block)});
}

void __f90_new_unit_f(unit_block** out, const source_location* loc) noexcept {
  if (new_unit(out)) varn::report_error(err::no_memory, loc, {.bytes = sizeof(unit_block)});
}

i32 __f90_new_unit_r(unit_block** out) noexcept { return new_unit(out); }

}  // extern "C"
