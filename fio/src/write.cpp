// Writing bytes of a unit to its file, and writing out pending output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unit.h"
#include "unit_io.h"
#include "unit_statement.h"

namespace {

// 0 or the error number.
int write_all(unit_block* u, const u8* p, u64 len) {
  // A unit with a stream must send its bytes through stdio, or they would overtake bytes still
  // held in the stream's buffer.
  if (u->stream) {
    while (len > 0) {
      size_t n = fwrite_unlocked(p, 1, len, u->stream);
      // A short count is not an error by itself: the accepted bytes are skipped and the rest is
      // tried again. Only a call that moves nothing with the error flag set counts as a failure.
      if (n == 0 && ferror_unlocked(u->stream)) {
        if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) {
          // The stream's error flag is sticky, so it is cleared before the retry; otherwise the
          // old interruption would still show in later ferror checks.
          clearerr_unlocked(u->stream);
          continue;
        }
        // EIO stands in when errno is 0, because callers read 0 as success.
        return errno ? errno : EIO;
      }
      p += n;
      len -= n;
    }
    return 0;
  }
  while (len > 0) {
    // write may take fewer bytes than asked: if 60 of 100 go out, the next turn offers the
    // remaining 40.
    ssize_t n = write(u->fd, p, len);
    if (n < 0) {
      if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
      return errno;
    }
    p += n;
    len -= static_cast<u64>(n);
  }
  return 0;
}


// The order matters: write_pending may put bytes into the stream's buffer, so fflush has to come
// after it. An unconnected unit has nothing to flush and succeeds.
int flush_unit(unit_block* u) {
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

}  // namespace

namespace varn {
// Writes out flush_ptr..data_end, advancing flush_ptr as bytes go.
int write_pending(unit_block* u) noexcept {
  // Only after a write does the range up to data_end hold output that is still owed to the file.
  if (!(u->unit_flags & UF_LAST_WRITE)) return 0;
  while (u->flush_ptr < u->data_end) {
    u64 len = static_cast<u64>(u->data_end - u->flush_ptr);
    if (u->stream) {
      size_t n = fwrite_unlocked(u->flush_ptr, 1, len, u->stream);
      if (n == 0 && ferror_unlocked(u->stream)) {
        if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) {
          clearerr_unlocked(u->stream);
          continue;
        }
        return errno ? errno : EIO;
      }
      u->flush_ptr += n;
    } else {
      ssize_t n = write(u->fd, u->flush_ptr, len);
      if (n < 0) {
        if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
        return errno;
      }
      // Advancing after each piece leaves flush_ptr at the first unwritten byte when an error
      // follows, so a later call resumes there without repeating output.
      u->flush_ptr += n;
    }
  }
  return 0;
}

}  // namespace varn

extern "C" {

void __f90_write_a(unit_block* u, const void* buf, u64 len, i64 unit,
                   const source_location* loc) noexcept {
  if (len == 0) return;
  if (int err = write_all(u, static_cast<const u8*>(buf), len))
    varn::report_unit_error(unit, loc, u, err);
}

// On failure the statement is dropped while the unit is still held, and then the unit is released,
// so the caller must not use it after a nonzero result. On success the unit stays held.
i32 __f90_write_r(unit_block* u, const void* buf, u64 len) noexcept {
  if (len == 0) return 0;
  int err = write_all(u, static_cast<const u8*>(buf), len);
  if (err) {
    varn::drop_failed_statement(u);
    __f90_release_unit(u);
  }
  return err;
}

void __f90_flush_unit_a(unit_block* u, i64 unit, const source_location* loc) noexcept {
  // A preconnected unit's report has no file line.
  if (int err = flush_unit(u))
    varn::report_unit_error(unit, loc, u, err, 0, {.file = varn::file_line::own_name});
}

// The unit is released only on failure; after a 0 result the caller still holds it and must
// release it.
i32 __f90_flush_unit_r(unit_block* u) noexcept {
  int err = flush_unit(u);
  if (err) __f90_release_unit(u);
  return err;
}

}  // extern "C"
