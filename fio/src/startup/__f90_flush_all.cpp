/*
 * Writes out pending output through varn::walk_units, waiting for the master lock and keeping
 * scratch files.
 */
#include "startup.h"
#include "unit.h"
#include "unit_table.h"

extern "C" i32 __f90_flush_all(void) noexcept {
  varn::walk_units(false, false);
  return 0;
}
