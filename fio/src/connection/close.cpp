// CLOSE: disconnecting a unit and disposing of its file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report.h"
#include "statements.h"
#include "unit.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"
#include "write_out.h"

namespace {

constexpr u32 CLOSE_STATUS = 0x6;
constexpr u32 CLOSE_KEEP = 0x2;
constexpr u32 CLOSE_DELETE = 0x4;
constexpr u32 CLOSE_F77 = 0x18000000;

constexpr varn::unit_report close_report = {.file = varn::file_line::own_name};

int close_file(unit_block* u) {
  if (u->stream) {
    const int err = varn::flush_stream(u, varn::on_interrupt::go_on);
    // fclose takes the stream lock that the hold already has: it is
    // recursive for this thread.
    const int e = fclose(u->stream) == 0 ? 0 : errno;
    return err ? err : e;
  }
  return close(u->fd) == 0 ? 0 : errno;
}

// STATUS disposal; 0 or the error.
int dispose(unit_block* u, u32 flags) {
  u32 status = flags & CLOSE_STATUS;
  bool scratch = u->unit_flags & UF_SCRATCH;
  bool f77 = flags & CLOSE_F77;
  int err = 0;
  if (status == CLOSE_STATUS) return err::impossible_status;
  if (status == CLOSE_KEEP) {
    if (scratch && !f77) return err::keep_for_scratch;
    return 0;
  }
  if (status == CLOSE_DELETE || scratch) {
    if (scratch)
      err = varn::remove_scratch_file(u);
    else if (u->file_name && unlink(u->file_name) != 0)
      err = errno;
  }
  return f77 ? 0 : err;
}

i32 close_unit(i64 unit, unit_block* u, u32 flags, const source_location* loc, bool fatal) {
  // The unit goes whatever happens here, and with it what is still
  // pending: a signal is no reason to lose records reported as written.
  int err = varn::write_pending(u, varn::on_interrupt::go_on);
  if (err && fatal) varn::report_unit_error(unit, loc, u, err, 0, close_report);
  int e = close_file(u);
  if (!err) err = e;
  u->stream = nullptr;  // gone, whatever fclose said
  if (err && fatal) varn::report_unit_error(unit, loc, u, err, 0, close_report);
  e = dispose(u, flags);
  if (!err) err = e;
  if (err && fatal) {
    char name_buf[1025];
    const char* name = varn::copy_own_name(u, name_buf);
    varn::forget_connection(u);
    __f90_release_unit(u);
    varn::report_error(err, loc, {.unit_line = true, .unit = unit, .file = name});
  }
  varn::forget_connection(u);
  return err;
}

// Finds and holds the unit; 0 with *out null when there is nothing to close.
i32 hold_for_close(i64 unit, u32 flags, unit_block** out, bool* was_static) {
  *out = nullptr;
  if (unit < 0 || unit != static_cast<i64>(static_cast<i32>(unit))) return err::illegal_unit;
  if (unit == 0 && (flags & CLOSE_F77)) return err::illegal_unit;
  pthread_t self = varn::this_thread();
  pthread_mutex_lock(&__f90_io_master_lock);
  unit_block* u = varn::find_unit(unit);
  if (!u) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    return 0;
  }
  // The calling thread's own statement is using the unit: refused without
  // a second hold, so the stream lock stays balanced.
  *out = u;
  if (i32 e = varn::hold_unless_own(u, self, err::close_unit_in_use)) return e;
  *was_static = varn::is_static_block(u);
  if (*was_static) {
    // A default unit keeps its stream; only its number stops naming it.
    pthread_mutex_lock(&__f90_io_master_lock);
    if (unit < 128 && __f90_small_unit_pointer_table[unit] == u) varn::set_small_slot(unit, nullptr);
    pthread_mutex_unlock(&__f90_io_master_lock);
  }
  return 0;
}

i32 close_statement(i64 unit, u32 flags, const source_location* loc, bool fatal) {
  unit_block* u;
  bool was_static = false;
  i32 err = hold_for_close(unit, flags, &u, &was_static);
  if (err) {
    if (!fatal) return err;
    char name_buf[1025];
    const char* name = u ? varn::copy_own_name(u, name_buf) : nullptr;
    varn::report_error(err, loc, {.unit_line = true, .unit = unit, .file = name});
  }
  if (!u) return 0;
  if (was_static) {
    // As for any unit, a signal does not cut short the write-out of CLOSE.
    if (fatal) {
      varn::flush_unit_a(u, unit, loc, varn::on_interrupt::go_on);
    } else if (i32 e = varn::flush_unit_r(u, varn::on_interrupt::go_on)) {
      return e;  // the write-out gave up the hold
    }
    __f90_release_unit(u);
    return 0;
  }
  if (u->unit_flags & UF_CONNECTED) err = close_unit(unit, u, flags, loc, fatal);
  __f90_release_unit(u);
  return err;
}

}  // namespace

namespace varn {
int remove_scratch_file(const unit_block* u) noexcept {
  if (!u->file_name) return 0;
  if (u->scratch_dir > 0) {
    const char* base = strrchr(u->file_name, '/');
    base = base ? base + 1 : u->file_name;
    return unlinkat(u->scratch_dir, base, 0) == 0 ? 0 : errno;
  }
  return unlink(u->file_name) == 0 ? 0 : errno;
}
}  // namespace varn

extern "C" {

i32 __f90_close(u32 flags, i64 unit, const source_location* loc) noexcept {
  const bool fatal = !(flags & SF_ERR_RETURN);
  if (i32 err = varn::init_io(!fatal, loc)) return err;
  i32 err = close_statement(unit, flags, fatal ? loc : nullptr, fatal);
  return fatal ? 0 : err;
}

void __f90_close_a(i64 unit, u32 flags, const source_location* loc) noexcept {
  close_statement(unit, flags, loc, true);
}

i32 __f90_close_r(i64 unit, u32 flags) noexcept {
  return close_statement(unit, flags, nullptr, false);
}

void __f90_close_unit_a(i64 unit, unit_block* u, u32 flags, const source_location* loc) noexcept {
  close_unit(unit, u, flags, loc, true);
}

i32 __f90_close_unit_r(i64 unit, unit_block* u, u32 flags) noexcept {
  return close_unit(unit, u, flags, nullptr, false);
}

i32 __f90_close_status(u32* flags, const char* status, i64 length,
                       const source_location* loc) noexcept {
  *flags &= ~CLOSE_STATUS;
  if (i32 err = varn::init_io(*flags & SF_ERR_RETURN, loc)) return err;
  auto is = [&](const char* word) {
    i64 n = static_cast<i64>(strlen(word));
    if (length < n) return false;
    for (i64 i = 0; i < n; ++i)
      if ((status[i] & ~0x20) != word[i]) return false;
    for (i64 i = n; i < length; ++i)
      if (status[i] != ' ') return false;
    return true;
  };
  i32 err = 0;
  if (!status)
    err = err::unassociated_status;
  else if (is("KEEP"))
    *flags |= CLOSE_KEEP;
  else if (is("DELETE"))
    *flags |= CLOSE_DELETE;
  else
    err = err::bad_close_status;
  if (!err) return 0;
  return varn::internal_error(*flags, loc, err);
}

}  // extern "C"
