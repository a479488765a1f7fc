// What every statement on an external unit shares: its error exit, and the
// exit of a statement on an internal file beside it.
#pragma once
#include "error.h"
#include "error_numbers.h"
#include "varn.h"

struct unit_block;

namespace varn {

// Where the file line of a report on a unit takes the name from.
enum class file_line : u8 {
  name,      // the unit's name; "standard output" and the like for the preconnected units
  own_name,  // only the name the unit was connected with
  none,
};

// The lines of a report on a unit besides banner, error line and location.
struct unit_report {
  bool unit_line = true;
  file_line file = file_line::name;
  bool location_first = false;  // the positioning statements' order
};

// The name the unit was connected with, copied into buf (1025 bytes); null
// when it has none (a preconnected unit).
const char* copy_own_name(const unit_block* u, char* buf) noexcept;

// Copies the file name, gives up the unit (u null: none is held), writes
// the report of err with the bytes requested of a failed allocation (0:
// none) and aborts.
VARN_NORETURN void report_unit_error(i64 unit, const source_location* loc, unit_block* u, i32 err,
                                     u64 bytes = 0, unit_report shape = {}) noexcept;

// The error exit of every statement on an external unit: the unit is given
// up (u null: none is held) and err returned when the flags ask for it
// (returns_error), else reported.
i32 unit_error(u32 flags, i64 unit, const source_location* loc, unit_block* u, i32 err,
               u64 bytes = 0, unit_report shape = {}) noexcept;

// The error exit of a statement on an internal file, or of one that holds
// no unit: the report has no unit and no file line.
inline i32 internal_error(u32 flags, const source_location* loc, i32 err, u64 bytes = 0) noexcept {
  return fail_statement(flags, err, loc, {.bytes = bytes});
}

}  // namespace varn
