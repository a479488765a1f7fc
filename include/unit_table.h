// The library's own side of the unit table: the hold on a unit and its
// lookups, the upkeep of the table and of a unit's connection, the set-up
// of the preconnected units and the walk at clean-up. Not installed:
// compiled code takes and gives back units through the entries of unit.h.
#pragma once
#include <pthread.h>

#include <cstdio>

#include "error.h"
#include "unit.h"
#include "varn.h"

namespace varn {
// The calling thread's pthread_t, read inline: on x86-64 the thread pointer
// is the thread's descriptor, which is the id pthread_self returns, and
// every statement needs it once, without the call into the C library.
inline pthread_t this_thread() noexcept {
  return reinterpret_cast<pthread_t>(__builtin_thread_pointer());
}

constexpr u64 HOLD_WAITER = u64{1} << 32;
// The hold count of a block of a unit below 128 that has left the table.
constexpr u32 HOLD_RETIRED = 0xffffffff;

// Takes the hold when nobody has it; never waits.
inline bool take_free_hold(unit_block* u, pthread_t self) {
  // The word read as its two halves: the last release stored the count
  // alone, and a load of the whole word straight after that store would
  // wait for it to leave the store buffer. The exchange checks the halves
  // together.
  u64 w = u64{__atomic_load_n(&u->waiters, __ATOMIC_RELAXED)} << 32 |
          __atomic_load_n(&u->hold_count, __ATOMIC_RELAXED);
  while (static_cast<u32>(w) == 0) {
    if (__atomic_compare_exchange_n(&u->hold_word, &w, w + 1, true, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) {
      __atomic_store_n(&u->owner, self, __ATOMIC_RELAXED);
      return true;
    }
  }
  return false;
}
// Takes a hold when the unit is free or already the caller's; never waits.
inline bool try_take_hold(unit_block* u, pthread_t self) {
  if (__atomic_load_n(&u->owner, __ATOMIC_RELAXED) == self) {
    __atomic_add_fetch(&u->hold_word, 1, __ATOMIC_RELAXED);
    return true;
  }
  return take_free_hold(u, self);
}
// Waits a little for a hold that another thread's statement has, without
// sleeping: statements are short, and a sleeping waiter costs the holder a
// wake-up at every release. False when the hold did not come free (or the
// block has left the table).
bool spin_for_hold(unit_block* u, pthread_t self) noexcept;
// Registers the caller as a waiter; returns the hold word after that.
inline u64 register_waiter(unit_block* u) {
  return __atomic_add_fetch(&u->hold_word, HOLD_WAITER, __ATOMIC_RELAXED);
}
// Sleeps until the hold is free and takes it; w is what register_waiter
// returned.
void wait_for_hold(unit_block* u, pthread_t self, u64 w) noexcept;
// Takes the hold of a block found in the table, waiting while another
// thread's statement has it, and then its stream's lock. The master lock is
// held on entry and released here.
inline void hold_found_unit(unit_block* u, pthread_t self) noexcept {
  if (try_take_hold(u, self)) {
    pthread_mutex_unlock(&__f90_io_master_lock);
  } else {
    // Registered before the master lock goes: the block then outlives the wait.
    u64 w = register_waiter(u);
    pthread_mutex_unlock(&__f90_io_master_lock);
    wait_for_hold(u, self, w);
  }
  if (u->stream) flockfile(u->stream);
}
// Gives back one hold of the calling thread; after the last one a block
// that may be freed is not touched again. Returns the holds that remain
// and, for the last one, whether threads were waiting.
u32 give_back_hold(unit_block* u, bool* had_waiters) noexcept;
// Lets the last release of a block that is never freed do without an atomic
// read-modify-write, when the host offers process-wide barriers to waiters;
// the one-time initialisation calls it.
void enable_plain_release() noexcept;

// Gives up one hold of the calling thread, not its stream's lock; the last
// one of a block that nothing connected destroys it.
void release_hold(unit_block* u) noexcept;
// What __f90_release_unit does, without the call for the statement ends:
// the stream's lock, then the hold.
inline void release_unit(unit_block* u) noexcept {
  if (u->stream) funlockfile(u->stream);
  release_hold(u);
}

// The block of a unit below 128, held, found without the master lock: the
// slot read, the hold taken (waiting a little while another thread's
// statement has it) and the slot read again under the hold. Null when the
// slot is empty or changed meanwhile, or the hold did not come free: the
// lookup then goes through the master lock.
inline unit_block* take_small_unit(i64 unit, pthread_t self) noexcept {
  unit_block* const* slot = &__f90_small_unit_pointer_table[unit];
  unit_block* u = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (!u) return nullptr;
  if (__atomic_load_n(&u->owner, __ATOMIC_RELAXED) == self) {
    // A statement of this thread holds the block: it stays where it is.
    if (__atomic_load_n(slot, __ATOMIC_ACQUIRE) != u) return nullptr;
    __atomic_add_fetch(&u->hold_word, 1, __ATOMIC_RELAXED);
  } else {
    if (!take_free_hold(u, self) && !spin_for_hold(u, self)) return nullptr;
    if (__atomic_load_n(slot, __ATOMIC_ACQUIRE) != u) {
      release_hold(u);
      return nullptr;
    }
  }
  if (u->stream) flockfile(u->stream);
  return u;
}

// The one-time I/O initialisation every statement begins with: 0, or the
// error of a failed one when errors are returned.
inline i32 init_io(bool return_errors, const source_location* loc) noexcept {
  if (__builtin_expect(__atomic_load_n(&__f90_initio_done, __ATOMIC_ACQUIRE), 1)) return 0;
  if (return_errors) return __f90_initio_r();
  __f90_initio_a(loc);
  return 0;
}

// Enters a block in the slot of a unit below 128, or with null takes it
// out; the master lock is held. Lookups read the slots without it.
inline void set_small_slot(i64 unit, unit_block* u) noexcept {
  __atomic_store_n(&__f90_small_unit_pointer_table[unit], u, __ATOMIC_RELEASE);
}

// The block of a unit number in the table, or null; the master lock is held.
unit_block* find_unit(i64 unit) noexcept;
// The same for OPEN and CLOSE, which refuse with in_use (and without a
// second hold) a unit that the calling thread's own statement is using.
i32 hold_unless_own(unit_block* u, pthread_t self, i32 in_use) noexcept;
// Creates the block of a unit number, held by the caller, and enters it in
// the table; the master lock is held and stays held. 0, or 12 with *bytes
// the size of the failed allocation (nothing is entered).
i32 enter_new_unit(i64 unit, pthread_t self, unit_block** out, u64* bytes) noexcept;
bool is_static_block(const unit_block* u) noexcept;
// Ends a unit's connection in its block: closes the directory of a scratch
// file, frees the name and the buffer, and zeroes everything from unit_flags
// to the end of the block.
void forget_connection(unit_block* u) noexcept;
// Removes a scratch unit's file where it was created; 0 or errno.
int remove_scratch_file(const unit_block* u) noexcept;

// Applies the byte-swap settings to a unit that a lookup created (matched as
// "fort.N"), or that OPEN connected with the given name (null: none).
void set_bsw_on_unit(unit_block* u, i64 unit) noexcept;
void apply_bsw(unit_block* u, const char* name, i64 unit) noexcept;
extern bool bsw_init_done;

// Sets up one preconnected unit from its stream and raw descriptor; getfl
// stands for fcntl(F_GETFL) so that its failure can be exercised.
void setup_preconnected(unit_block* u, FILE* s, int raw_fd, i64 recl,
                        int (*getfl)(int fd)) noexcept;

// What a walk of the unit table at clean-up found.
struct walk_result {
  bool lost_output = false;      // a unit's write-out failed (only a reporting walk says)
  bool streams_flushed = false;  // every stdio stream was flushed
};
// Walk of the unit table at clean-up: writes out pending output (and with
// delete_scratch removes scratch files). nonblocking skips every lock it
// cannot take at once, for the fatal-signal handler; report writes the
// report of each unit whose output could not be written, for the walk at
// exit; abandon_held first applies the rules of a failed statement to the
// statement of each unit the calling thread holds, for the walk before a
// report (clean_up_before_report).
walk_result walk_units(bool delete_scratch, bool nonblocking, bool report = false,
                       bool abandon_held = false) noexcept;
// Lets the unload clean-up know when it runs inside exit; the one-time
// initialisation calls it.
void arm_exit_report() noexcept;
// The status STOP hands to exit, kept for the clean-up at exit: output lost
// there turns a status of 0 into 1 but leaves a nonzero STOP code as it is.
void note_exit_status(int status) noexcept;
}  // namespace varn
