// What every statement on an external unit shares.
#include "unit_statement.h"

#include <cstring>

#include "unit.h"
#include "unit_io.h"

namespace varn {

// Failing statements end through unit_error, which either releases the unit and returns err or
// hands over to report_unit_error. That one puts the name in a buffer on its own stack, releases
// the unit and aborts with the report. A null unit skips both copy and release.
const char* copy_own_name(const unit_block* u, char* buf) noexcept {
  if (!u->file_name) return nullptr;
  // A longer name is cut, so the terminator lands at buf[1024] at most.
  size_t n = strnlen(u->file_name, 1024);
  memcpy(buf, u->file_name, n);
  buf[n] = '\0';
  return buf;
}

void report_unit_error(i64 unit, const source_location* loc, unit_block* u, i32 err, u64 bytes,
                       unit_report shape) noexcept {
  // Copied before the release: the banner's clean-up may free a scratch
  // unit's name.
  char name_buf[1025];
  const char* name = nullptr;
  if (u && shape.file == file_line::name) name = __f90_copy_filename(u, name_buf);
  if (u && shape.file == file_line::own_name) name = copy_own_name(u, name_buf);
  if (u) __f90_release_unit(u);
  report_error(err, loc,
               {.unit_line = shape.unit_line,
                .unit = unit,
                .file = name,
                .bytes = bytes,
                .location_first = shape.location_first});
}

i32 unit_error(u32 flags, i64 unit, const source_location* loc, unit_block* u, i32 err, u64 bytes,
               unit_report shape) noexcept {
  // Does not come back, so the unit is released once.
  if (!returns_error(flags, err)) report_unit_error(unit, loc, u, err, bytes, shape);
  if (u) __f90_release_unit(u);
  return err;
}

}  // namespace varn
