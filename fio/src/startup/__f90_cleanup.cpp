// The walks over the unit table that write out buffered output at clean-up,
// and the clean-up at exit, which reports the output it could not write.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "error.h"
#include "report.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"
#include "write_out.h"

namespace {

int lock(pthread_mutex_t* m, bool nonblocking) {
  return nonblocking ? pthread_mutex_trylock(m) : pthread_mutex_lock(m);
}

// Set by an at-exit handler, which exit runs before it unloads the library:
// the unload clean-up then knows that it runs inside exit, where a lost
// write-out can still decide how the program ends. At a dlclose it cannot.
bool exiting = false;
void note_exit() { exiting = true; }
int exit_status = 0;  // as the parent sees it: the low byte

// stdio drops the bytes of a flush that failed, so a later walk finds
// nothing left of standard output to fail on: the error of the first such
// flush outside the walk at exit waits here for that walk to report it.
int lost_standard_output = 0;

struct walk {
  pthread_t self;
  bool delete_scratch;
  bool nonblocking;
  bool report;
  // The clean-up walks run where the program ends or may end, and nothing
  // after them would write out what a signal interrupted; __f90_flush_all
  // keeps the unit's own rule.
  varn::on_interrupt interrupt;
  // The walk before a report, which ends the statements the thread holds.
  bool abandon_held = false;
  bool unit6_on_stdout = false;
  varn::walk_result result = {};
};

void report_lost_output(const unit_block* u, int err) {
  char name_buf[1025];
  varn::write_report(err, nullptr,
                     {.unit_line = true, .unit = u->unit_number,
                      .file = __f90_copy_filename(u, name_buf)});
}

void visit(unit_block* u, walk& w) {
  if (!u || !(u->unit_flags & UF_CONNECTED)) return;
  const bool held = __atomic_load_n(&u->owner, __ATOMIC_RELAXED) == w.self;
  // A unit that another thread holds is skipped, never waited for.
  if (!varn::try_take_hold(u, w.self)) return;
  // The report may come from any depth of statements nested in others'
  // items, on this unit or on others.
  if (held && w.abandon_held) varn::drop_abandoned_statement(u);
  if (u == &__f90_default_output_unit) w.unit6_on_stdout = u->stream == stdout;
  if (w.delete_scratch && (u->unit_flags & UF_SCRATCH) && u->file_name) {
    varn::remove_scratch_file(u);
    char* name = u->file_name;
    u->file_name = nullptr;
    if (!w.nonblocking) free(name);  // free is not safe inside a signal handler
  } else if (varn::buffer::allocated(u) && !(u->stream && w.nonblocking)) {
    // Without a stream only write(2) runs, which a signal handler may call;
    // a stream is written only outside one. A preconnected unit's buffer
    // holds bytes only after a failed write-out or a failed statement's
    // record, which would otherwise never reach the stream. What does not
    // go stays pending, and the walk at exit tries it again.
    const bool locked = !u->stream || ftrylockfile(u->stream) == 0;
    if (locked) {
      const int err = varn::write_pending(u, w.interrupt);
      if (u->stream) funlockfile(u->stream);
      if (err && w.report) {
        report_lost_output(u, err);
        w.result.lost_output = true;
      }
    }
  }
  bool had_waiters;
  varn::give_back_hold(u, &had_waiters);
}

// Another thread's statement on a preconnected unit holds the lock of its
// stream for as long as the statement lasts, and flushing every stream would
// wait for each lock: the streams of those units are only tried. Every other
// stream is flushed when all three were free (their locks are then this
// thread's, which the flush takes again); the fatal-signal handler flushes
// no others, since the list of all streams has a lock of its own. Standard
// output and standard error, which hold the records of units 6 and 0, are
// flushed first, as those units' write-outs are; what a signal left in them
// waits for the next write-out, which stdio's own flush of every stream
// would lose, were it cut short again.
void flush_streams(walk& w) {
  FILE* const streams[] = {stdin, stdout, stderr};
  bool taken[3];
  bool all = true;
  for (int i = 0; i < 3; ++i) {
    taken[i] = ftrylockfile(streams[i]) == 0;
    all = all && taken[i];
  }
  const bool retry = w.interrupt == varn::on_interrupt::go_on;
  int stdout_err = taken[1] ? varn::flush_stream(stdout, retry) : 0;
  const int stderr_err = taken[2] ? varn::flush_stream(stderr, retry) : 0;
  const bool all_flushed = all && !w.nonblocking && stdout_err != EINTR && stderr_err != EINTR;
  if (all_flushed) fflush(nullptr);
  for (int i = 0; i < 3; ++i)
    if (taken[i]) funlockfile(streams[i]);
  w.result.streams_flushed = all_flushed;

  if (!w.unit6_on_stdout) return;
  if (!w.report) {
    int none = 0;
    if (stdout_err)
      __atomic_compare_exchange_n(&lost_standard_output, &none, stdout_err, false,
                                  __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    return;
  }
  if (!stdout_err) stdout_err = __atomic_exchange_n(&lost_standard_output, 0, __ATOMIC_RELAXED);
  if (stdout_err) {
    report_lost_output(&__f90_default_output_unit, stdout_err);
    w.result.lost_output = true;
  }
}

}  // namespace

namespace varn {

walk_result walk_units(bool delete_scratch, bool nonblocking, bool report,
                       bool abandon_held) noexcept {
  walk w = {varn::this_thread(), delete_scratch, nonblocking, report,
            delete_scratch ? on_interrupt::go_on : on_interrupt::unit_flag, abandon_held};
  if (lock(&__f90_io_master_lock, nonblocking) != 0) {
    flush_streams(w);
    return w.result;
  }
  if (!__atomic_load_n(&__f90_initio_done, __ATOMIC_ACQUIRE)) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    flush_streams(w);
    return w.result;
  }
  visit(&__f90_default_output_unit, w);
  // The static block of unit 6 is in the small table as well: one visit
  // reports its output once.
  for (unit_block* u : __f90_small_unit_pointer_table)
    if (u != &__f90_default_output_unit) visit(u, w);
  for (int b = 0; b < 1024; ++b) {
    visit(__f90_unit_pointer_table[b], w);
    for (chain_node* n = __f90_unit_collision_table[b]; n; n = n->next) visit(n->unit, w);
  }
  pthread_mutex_unlock(&__f90_io_master_lock);
  flush_streams(w);
  return w.result;
}

void clean_up_before_report() noexcept { walk_units(true, false, false, true); }

void arm_exit_report() noexcept { atexit(note_exit); }
void note_exit_status(int status) noexcept { exit_status = status & 0xff; }

}  // namespace varn

extern "C" i32 __f90_cleanup(void) noexcept {
  varn::walk_units(true, false);
  return 0;
}

// Buffered output must reach its files at normal process exit even when the
// program ends without STOP. Inside exit, output that could not be written
// is reported, and the program must not end as a success: once every unit
// and every stdio stream is written out, _exit(1) ends it (or _exit with
// the nonzero code of the STOP that ended it). Of what exit
// still had to do, that skips the unload of the libraries unloaded after
// this one (those it needs, and preloaded ones: their destructors and those
// of their C++ static objects) and the at-exit handlers registered before the
// program started (a sanitizer's leak check among them); the at-exit handlers
// of the program and the C++ static destructors of the program have run. When
// another thread's statement kept a preconnected stream from being flushed,
// exit goes on instead, for the C library to flush the other streams.
__attribute__((destructor)) static void cleanup_at_unload() {
  const varn::walk_result r = varn::walk_units(true, false, exiting);
  if (exiting && r.lost_output && r.streams_flushed) _exit(exit_status ? exit_status : 1);
}
