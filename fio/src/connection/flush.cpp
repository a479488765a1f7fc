// FLUSH: a unit's buffered output goes to the system.
#include <cstdlib>

#include "positioning.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"

extern "C" i32 __f2003_flush(const posn_stmt* s) noexcept {
  unit_block* u;
  if (i32 err = varn::posn_start(s, &u, false)) return err;
  if (!(u->unit_flags & UF_CONNECTED)) {
    __f90_release_unit(u);
    return 0;
  }
  if (s->flags & SF_ERR_RETURN) {
    if (i32 err = __f90_flush_unit_r(u)) return err;
  } else {
    __f90_flush_unit_a(u, s->unit, s->loc);
  }
  // Input read ahead stays in the buffer for the next READ: emptying it
  // would lose it, since the file offset lies beyond it. Inside another
  // statement on the unit (a function in its I/O list runs the FLUSH), the
  // positions and the record are that statement's.
  if (!(u->unit_flags & UF_LAST_READ) && !varn::start::held_before(u)) varn::buffer::reset(u);
  __f90_release_unit(u);
  return 0;
}
