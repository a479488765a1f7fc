// The exits of formatted READ on a unit.
#include "input_errors.h"

#include "error_numbers.h"
#include "statements.h"
#include "unit_statement.h"

namespace varn::input {

// Both exits for a record that ran out first move the unit past it, while the unit is still held,
// then use fail, which frees the format before unit_error returns or aborts.
i32 fail(fmt_read_stmt* s, i32 err, u64 bytes) noexcept {
  free_owned_format(s);
  return unit_error(s->flags, s->unit, s->loc, s->unit_ptr, err, bytes);
}

i32 end_of_record(fmt_read_stmt* s) noexcept {
  leave_record(s->unit_ptr);
  return fail(s, err::end_of_record);
}

i32 input_stmt_requires_too_much(fmt_read_stmt* s) noexcept {
  leave_record(s->unit_ptr);
  return fail(s, (s->flags & SF_F77_READ) ? i32{err::end_of_file} : i32{err::record_exhausted});
}

}  // namespace varn::input
