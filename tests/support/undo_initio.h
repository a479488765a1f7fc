// The library's one-time I/O initialisation undone, for a child process
// (testsupport::run_in_child) whose test needs the first statement of the
// process to set up the preconnected units: the test binary's earlier tests
// may have run the initialisation in the parent already, which the child
// inherits, and it cannot be undone there.
#pragma once
#include <cstring>

#include "unit.h"

namespace testsupport {

// Takes the preconnected units 0, 5 and 6 back to the blocks of a process
// in which no statement has run yet: the next statement runs the
// initialisation again (from __f90_stdout_reclen and __f90_stderr_reclen as
// they are then). Only in a child that has no other thread: the buffers of
// the blocks are dropped, not freed.
inline void undo_initio_in_child() {
  unit_block* const blocks[] = {&__f90_default_error_unit, &__f90_default_input_unit,
                                &__f90_default_output_unit};
  for (unit_block* u : blocks) {
    for (unit_block*& slot : __f90_small_unit_pointer_table)
      if (slot == u) slot = nullptr;
    std::memset(static_cast<void*>(u), 0, sizeof *u);
  }
  __f90_initio_done = 0;
}

}  // namespace testsupport
