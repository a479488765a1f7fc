// The start and the failure exit that BACKSPACE, REWIND, ENDFILE and FLUSH
// share (defined in rewind.cpp).
#pragma once
#include "statements.h"
#include "varn.h"

namespace varn {
// The common start of the positioning statements and FLUSH: initialisation
// and the held unit; 0, the lookup's error, or 1024 (the unit given up) for
// one that a function in another statement's I/O list runs on its unit and
// that would take the buffer from under that statement: one that moves the
// file, or a FLUSH inside an unformatted WRITE, whose record it would send
// in part.
i32 posn_start(const posn_stmt* s, unit_block** u, bool moves_file = true) noexcept;
// Gives up the unit and returns err, or reports it with the location line
// first (REWIND, ENDFILE, BACKSPACE) and aborts.
i32 posn_fail(const posn_stmt* s, unit_block* u, i32 err, u64 bytes = 0) noexcept;
}  // namespace varn
