// The walks over the unit table that write out buffered output at clean-up.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "error.h"
#include "unit.h"
#include "unit_io.h"

namespace {

int lock(pthread_mutex_t* m, bool nonblocking) {
  return nonblocking ? pthread_mutex_trylock(m) : pthread_mutex_lock(m);
}

void visit(unit_block* u, pthread_t self, bool delete_scratch, bool nonblocking) {
  if (!u || !(u->unit_flags & UF_CONNECTED)) return;
  // A unit that another thread holds is skipped, never waited for.
  if (!varn::try_take_hold(u, self)) return;
  if (delete_scratch && (u->unit_flags & UF_SCRATCH) && u->file_name) {
    varn::remove_scratch_file(u);
    char* name = u->file_name;
    u->file_name = nullptr;
    if (!nonblocking) free(name);  // free is not safe inside a signal handler
  } else if (!u->stream && u->buffer_base) {
    // Without a stream only write(2) runs, which a signal handler may call;
    // a failure here has no one to be reported to.
    (void)varn::write_pending(u);
  }
  bool had_waiters;
  varn::give_back_hold(u, &had_waiters);
}

// Another thread's statement on a preconnected unit holds the lock of its
// stream for as long as the statement lasts, and flushing every stream would
// wait for each lock: the streams of those units are only tried. Every other
// stream is flushed when all three were free (their locks are then this
// thread's, which the flush takes again); the fatal-signal handler flushes
// no others, since the list of all streams has a lock of its own.
void flush_streams(bool nonblocking) {
  FILE* const streams[] = {stdin, stdout, stderr};
  bool taken[3];
  bool all = true;
  for (int i = 0; i < 3; ++i) {
    taken[i] = ftrylockfile(streams[i]) == 0;
    all = all && taken[i];
  }
  if (taken[1]) fflush_unlocked(stdout);
  if (all && !nonblocking)
    fflush(nullptr);
  else if (taken[2])
    fflush_unlocked(stderr);
  for (int i = 0; i < 3; ++i)
    if (taken[i]) funlockfile(streams[i]);
}

}  // namespace

namespace varn {

void walk_units(bool delete_scratch, bool nonblocking) noexcept {
  pthread_t self = pthread_self();
  if (lock(&__f90_io_master_lock, nonblocking) != 0) {
    flush_streams(nonblocking);
    return;
  }
  if (!__atomic_load_n(&__f90_initio_done, __ATOMIC_ACQUIRE)) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    flush_streams(nonblocking);
    return;
  }
  visit(&__f90_default_output_unit, self, delete_scratch, nonblocking);
  for (unit_block* u : __f90_small_unit_pointer_table) visit(u, self, delete_scratch, nonblocking);
  for (int b = 0; b < 1024; ++b) {
    visit(__f90_unit_pointer_table[b], self, delete_scratch, nonblocking);
    for (chain_node* n = __f90_unit_collision_table[b]; n; n = n->next)
      visit(n->unit, self, delete_scratch, nonblocking);
  }
  pthread_mutex_unlock(&__f90_io_master_lock);
  flush_streams(nonblocking);
}

}  // namespace varn

extern "C" i32 __f90_cleanup(void) noexcept {
  varn::walk_units(true, false);
  return 0;
}

// Buffered output must reach its files at normal process exit even when the
// program ends without STOP.
__attribute__((destructor)) static void cleanup_at_unload() { __f90_cleanup(); }
