// REWIND, and the start and reports shared by the positioning statements.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "positioning.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"

namespace varn {

i32 posn_start(const posn_stmt* s, unit_block** u, bool moves_file) noexcept {
  if (i32 err = init_io(s->flags & SF_ERR_RETURN, s->loc)) return err;
  if (s->flags & SF_ERR_RETURN) {
    if (i32 err = __f90_get_numbered_unit_r(u, s->unit)) return err;
  } else {
    __f90_get_numbered_unit_a(u, s->unit, s->loc);
  }
  if (start::held_before(*u) && (moves_file || unf::inside_unfinished_write(*u))) {
    u32 flags = s->flags;
    i64 unit = s->unit;
    return start::nested({flags, unit, s->loc, *u}, {.location_first = true});
  }
  // A copy of the file kept for reading is not trusted past a positioning.
  (*u)->unit_flags2 &= ~UF2_FILE_CACHED;
  return 0;
}

i32 posn_fail(const posn_stmt* s, unit_block* u, i32 err, u64 bytes) noexcept {
  return unit_error(s->flags, s->unit, s->loc, u, err, bytes, {.location_first = true});
}

}  // namespace varn

extern "C" i32 __f90_rewind(const posn_stmt* s) noexcept {
  unit_block* u;
  if (i32 err = varn::posn_start(s, &u)) return err;
  if (!(u->unit_flags & UF_CONNECTED)) {
    __f90_release_unit(u);
    return 0;
  }
  if (!(u->unit_flags & (UF_SEQUENTIAL | UF_STREAM))) {
    u->next_record = 1;
    __f90_release_unit(u);
    return 0;
  }
  if (u->unit_flags & UF_LAST_WRITE) {
    if (s->flags & SF_ERR_RETURN) {
      if (i32 err = __f90_flush_unit_r(u)) return err;
    } else {
      __f90_flush_unit_a(u, s->unit, s->loc);
    }
  }
  // Seek before the buffer goes: on a file that cannot seek, the input read
  // ahead into a grown buffer would otherwise be lost with it.
  int r = u->stream ? fseeko(u->stream, 0, SEEK_SET) : (lseek(u->fd, 0, SEEK_SET) < 0 ? -1 : 0);
  if (r != 0) return varn::posn_fail(s, u, errno);
  if (varn::buffer::allocated(u) &&
      ((u->unit_flags & UF_BUFFER_GROWN) || varn::buffer::size(u) != u->block_size)) {
    varn::buffer::release(u);
    u->unit_flags &= ~UF_BUFFER_GROWN;
  }
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_EOF_SEEN | UF_AT_EOF | UF_LAST_READ | UF_LAST_WRITE);
  u->column = 0;
  varn::buffer::reset(u);
  __f90_release_unit(u);
  return 0;
}
