// Writing bytes of a unit to its file, and writing out pending output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"

namespace varn {

int flush_unit(unit_block* u) noexcept {
  if (!(u->unit_flags & UF_CONNECTED)) return 0;
  if (int err = varn::write_pending(u)) return err;
  if (u->stream) {
    while (fflush_unlocked(u->stream) != 0 && ferror_unlocked(u->stream)) {
      if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) {
        clearerr_unlocked(u->stream);
        continue;
      }
      return errno ? errno : EIO;
    }
  }
  return 0;
}

}  // namespace varn

namespace {

int write_out(unit_block* u, u8* to, varn::on_interrupt interrupt) {
  u8* const from = varn::buffer::written(u);
  if (from >= to) return 0;
  u64 done;
  int err = varn::write_bytes(u, from, static_cast<u64>(to - from), &done, interrupt);
  varn::buffer::written_out(u, done);
  return err;
}

}  // namespace

namespace varn {

int write_bytes(unit_block* u, const void* from, u64 len, u64* done,
                on_interrupt interrupt) noexcept {
  const bool retry = interrupt == on_interrupt::go_on || (u->unit_flags & UF_RETRY_EINTR);
  const u8* p = static_cast<const u8*>(from);
  u64 sent = 0;
  int err = 0;
  while (sent < len) {
    if (u->stream) {
      size_t n = fwrite_unlocked(p + sent, 1, len - sent, u->stream);
      sent += n;
      if (n == 0 && ferror_unlocked(u->stream)) {
        if (errno == EINTR && retry) {
          clearerr_unlocked(u->stream);
          continue;
        }
        err = errno ? errno : EIO;
        break;
      }
    } else {
      ssize_t n = write(u->fd, p + sent, len - sent);
      if (n < 0) {
        if (errno == EINTR && retry) continue;
        err = errno;
        break;
      }
      sent += static_cast<u64>(n);
    }
  }
  // What went out is where output now continues, whatever was left behind.
  if (sent) u->unit_flags2 &= ~UF2_LINE_BEHIND;
  if (done) *done = sent;
  return err;
}

int write_bytes_at(unit_block* u, const void* from, u64 len, i64 offset) noexcept {
  if (u->stream) {
    const off_t back = ftello(u->stream);
    if (back < 0 || fseeko(u->stream, offset, SEEK_SET) != 0) return errno;
    int err = write_bytes(u, from, len);
    if (fseeko(u->stream, back, SEEK_SET) != 0 && !err) err = errno;
    return err;
  }
  const u8* p = static_cast<const u8*>(from);
  while (len > 0) {
    ssize_t n = pwrite(u->fd, p, len, offset);
    if (n < 0) {
      if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
      return errno;
    }
    p += n;
    offset += n;
    len -= static_cast<u64>(n);
  }
  return 0;
}

int write_pending_to(unit_block* u, u8* to) noexcept {
  return write_out(u, to, on_interrupt::unit_flag);
}

int write_pending(unit_block* u, on_interrupt interrupt) noexcept {
  if (!(u->unit_flags & UF_LAST_WRITE)) return 0;
  return write_out(u, buffer::filled(u), interrupt);
}

}  // namespace varn

extern "C" {

void __f90_write_a(unit_block* u, const void* buf, u64 len, i64 unit,
                   const source_location* loc) noexcept {
  if (len == 0) return;
  if (int err = varn::write_bytes(u, buf, len))
    varn::report_unit_error(unit, loc, u, err);
}

i32 __f90_write_r(unit_block* u, const void* buf, u64 len) noexcept {
  if (len == 0) return 0;
  int err = varn::write_bytes(u, buf, len);
  if (err) {
    varn::drop_failed_statement(u);
    __f90_release_unit(u);
  }
  return err;
}

void __f90_flush_unit_a(unit_block* u, i64 unit, const source_location* loc) noexcept {
  // A preconnected unit's report has no file line.
  if (int err = varn::flush_unit(u))
    varn::report_unit_error(unit, loc, u, err, 0, {.file = varn::file_line::own_name});
}

i32 __f90_flush_unit_r(unit_block* u) noexcept {
  int err = varn::flush_unit(u);
  if (err) {
    varn::drop_failed_statement(u);
    __f90_release_unit(u);
  }
  return err;
}

}  // extern "C"
