// Writing bytes of a unit to its file, and writing out pending output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unit.h"
#include "unit_io.h"

namespace {

// 0 or the error number.
int write_all(unit_block* u, const u8* p, u64 len) {
  if (u->stream) {
    while (len > 0) {
      size_t n = fwrite_unlocked(p, 1, len, u->stream);
      if (n == 0 && ferror_unlocked(u->stream)) {
        if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) {
          clearerr_unlocked(u->stream);
          continue;
        }
        return errno ? errno : EIO;
      }
      p += n;
      len -= n;
    }
    return 0;
  }
  while (len > 0) {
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
      u->flush_ptr += n;
    }
  }
  return 0;
}

void report_unit_error(i32 err, unit_block* u, i64 unit, const source_location* loc) noexcept {
  char name_buf[1025];
  const char* name = u ? __f90_copy_filename(u, name_buf) : nullptr;
  if (u) __f90_release_unit(u);
  __f90_banner();
  __f90_write_message(err);
  __f90_write_loc(loc);
  __f90_write_unit_number(unit);
  __f90_write_filename(name);
  abort();
}
}  // namespace varn

extern "C" {

void __f90_write_a(unit_block* u, const void* buf, u64 len, i64 unit,
                   const source_location* loc) noexcept {
  if (len == 0) return;
  if (int err = write_all(u, static_cast<const u8*>(buf), len))
    varn::report_unit_error(err, u, unit, loc);
}

i32 __f90_write_r(unit_block* u, const void* buf, u64 len) noexcept {
  if (len == 0) return 0;
  int err = write_all(u, static_cast<const u8*>(buf), len);
  if (err) __f90_release_unit(u);
  return err;
}

void __f90_flush_unit_a(unit_block* u, i64 unit, const source_location* loc) noexcept {
  if (int err = flush_unit(u)) {
    // The unit's own name (none for a preconnected unit), copied before the
    // banner's clean-up may free a scratch unit's name.
    char name_buf[1025];
    const char* name = nullptr;
    if (u->file_name) {
      size_t n = strnlen(u->file_name, 1024);
      memcpy(name_buf, u->file_name, n);
      name_buf[n] = '\0';
      name = name_buf;
    }
    __f90_banner();
    __f90_write_message(err);
    __f90_write_loc(loc);
    __f90_write_unit_number(unit);
    __f90_write_filename(name);
    __f90_release_unit(u);
    abort();
  }
}

i32 __f90_flush_unit_r(unit_block* u) noexcept {
  int err = flush_unit(u);
  if (err) __f90_release_unit(u);
  return err;
}

}  // extern "C"
