// The start and the failure exit that BACKSPACE, REWIND, ENDFILE and FLUSH
// share (defined in rewind.cpp).
#pragma once
#include "statements.h"
#include "varn.h"

namespace varn {
// The common start of the positioning statements: initialisation and the
// held unit; 0 or the lookup's error.
i32 posn_start(const posn_stmt* s, unit_block** u) noexcept;
// Gives up the unit and returns err, or reports it with the location line
// first (REWIND, ENDFILE, BACKSPACE) and aborts.
i32 posn_fail(const posn_stmt* s, unit_block* u, i32 err, u64 bytes = 0) noexcept;
}  // namespace varn
