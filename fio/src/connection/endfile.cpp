// ENDFILE: the file is cut at the unit's position.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "positioning.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"

// Cuts the unit's file at its logical position, and for an unconnected unit creates or empties its
// default file without connecting it. posn_start hands over the unit held; each successful path
// gives the hold back with __f90_release_unit, while failures leave through posn_fail or the flush
// call. The descriptor's offset must first agree with the unit's position, so read-ahead is
// stepped back over or output is flushed before ftruncate.
extern "C" i32 __f90_endfile(const posn_stmt* s) noexcept {
  unit_block* u;
  if (i32 err = varn::posn_start(s, &u)) return err;
  if (!(u->unit_flags & UF_CONNECTED)) {
    // The file of the unit's default name is created or emptied; the unit
    // stays unconnected.
    char name[32];
    snprintf(name, sizeof name, "fort.%lld", static_cast<long long>(s->unit));
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || close(fd) != 0) return varn::posn_fail(s, u, errno);
    __f90_release_unit(u);
    return 0;
  }
  if (!(u->unit_flags & (UF_SEQUENTIAL | UF_STREAM)))
    return varn::posn_fail(s, u, err::endfile_on_direct);
  if (!(u->unit_flags & UF_WRITE)) return varn::posn_fail(s, u, err::endfile_needs_write);
  int fd = u->stream ? fileno(u->stream) : u->fd;
  if (u->unit_flags & UF_LAST_READ) {
    // The descriptor is past the bytes read ahead, so the distance back is zero or negative:
    // offset 4096 with 4000 bytes unread gives -4000, and the cut falls at 96.
    off_t back = varn::buffer::read_ahead_back(u);
    off_t at = lseek(fd, back, SEEK_CUR);
    if (at < 0) return varn::posn_fail(s, u, errno);
    if (ftruncate(fd, at) != 0) return varn::posn_fail(s, u, errno);
    u->unit_flags &= ~UF_LAST_READ;
  } else {
    // Buffered output must reach the file before the offset is taken, or the cut would be too
    // early.
    if (u->unit_flags & UF_LAST_WRITE) {
      if (s->flags & SF_ERR_RETURN) {
        if (i32 err = __f90_flush_unit_r(u)) return err;
      } else {
        __f90_flush_unit_a(u, s->unit, s->loc);
      }
    }
    off_t at = u->stream ? ftello(u->stream) : lseek(fd, 0, SEEK_CUR);
    if (at < 0) return varn::posn_fail(s, u, errno);
    if (ftruncate(fd, at) != 0) return varn::posn_fail(s, u, errno);
  }
  if (u->unit_flags & UF_BUFFER_GROWN) {
    varn::buffer::release(u);
    u->unit_flags &= ~UF_BUFFER_GROWN;
  }
  // A record that a READ left held is gone with the buffer's positions.
  varn::buffer::reset(u);
  u->unit_flags = (u->unit_flags & ~UF_RECORD_IN_BUFFER) | UF_LAST_WRITE | UF_AT_EOF | UF_EOF_SEEN;
  __f90_release_unit(u);
  return 0;
}
