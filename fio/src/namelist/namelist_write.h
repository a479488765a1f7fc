// The writers of NAMELIST WRITE that its values other than numbers and
// logicals are written with (INTERVAL output places its bounds with them).
// Each runs over the held unit of the statement's list_write_stmt and
// returns 0 or an error number; after an error the unit has been given up.
#pragma once
#include "namelist.h"
#include "statements.h"
#include "varn.h"

namespace varn::namelist {

// A separating blank and the text, on a new record when they do not fit
// RECL; 1010 when no record can hold them.
i32 buffer_block(list_write_stmt* s, const char* text, u64 n) noexcept;
// The text with no separator, on a new record after a blank when it does
// not fit RECL; 1010 when no record can hold it and a blank.
i32 buffer_block2(list_write_stmt* s, const char* text, u64 n) noexcept;
// Ends the current record.
i32 end_record(list_write_stmt* s) noexcept;
// One CHARACTER value: delimited as the unit's DELIM says and split at
// RECL, or in the compatible layout.
i32 write_character(list_write_stmt* s, const char* text, i64 length) noexcept;
// All values of one object.
i32 write_variable(list_write_stmt* s, const char* address, i32 type_code,
                   namelist_type_info info) noexcept;

}  // namespace varn::namelist
