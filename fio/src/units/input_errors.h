// How a formatted READ on a unit ends early: the end of the file, the end
// of a record in non-advancing input, a record too short under PAD='NO',
// and every error. Each exit frees a format the statement owns, gives up
// the unit, and returns the status or writes the report (banner, message,
// location, unit and file lines, the bytes requested after error 12) and
// aborts. -1 comes back under END= (0x2), -2 under EOR= (0x4), any other
// number under 0x1, whatever else the statement asked for.
#pragma once
#include "formatted.h"
#include "unit.h"
#include "unit_buffer.h"
#include "varn.h"

namespace varn::input {

using ::free_owned_format;

// The exit with err (12: bytes is the size asked for).
[[gnu::cold]] i32 fail(fmt_read_stmt* s, i32 err, u64 bytes = 0) noexcept;

// The unit leaves its record as an advancing READ's end does: the next
// READ starts with the next record.
inline void leave_record(unit_block* u) noexcept {
  u->unit_flags &= ~UF_RECORD_IN_BUFFER;
  u->column = 0;
  buffer::consume_to(u, reinterpret_cast<u8*>(u->record.end) + 1);
}

// A field of a non-advancing READ ran past the record end: -2.
[[gnu::cold]] i32 end_of_record(fmt_read_stmt* s) noexcept;

// A field ran past the end of a PAD='NO' record: 1190, or in a FORTRAN 77
// compatible READ an end of file (-1, returned under END=).
[[gnu::cold]] i32 input_stmt_requires_too_much(fmt_read_stmt* s) noexcept;

}  // namespace varn::input
