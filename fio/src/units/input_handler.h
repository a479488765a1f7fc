// A unit's user input-error handler, as every READ engine on an external
// unit consults it: the call with its twelve arguments, the check that the
// handler left the unit alone, the guard against endless corrections, and
// the write-back of a replacement into the file. What an engine does with
// the answer (which actions it takes, its errors, when it converts again)
// is its own.
#pragma once
#include "error.h"
#include "unit.h"
#include "unit_buffer.h"
#include "varn.h"

namespace varn::handler {

// Installs h on the unit (null removes it), as a program's own routine does
// while it holds the unit; the library itself never installs one. For tests.
inline void install(unit_block* u, unit_error_handler h) noexcept { u->error_handler = h; }

// What the handler is shown besides the unit's own fields (file name, item
// number): the statement's unit number and location, the bad character's
// place in the record buffer (for its file offset), and the text shown from
// it on.
struct question {
  i64 unit;  // -1 for UNIT=*
  const source_location* loc;
  const u8* at;
  const char* text;
  u64 text_length;
};

// err 0: the handler answered with the replacement and the action it
// stored in the caller's word. Otherwise the statement is to fail with err:
// 12 (bytes: the copy that could not be made), or reentrant_io when the
// handler ran I/O on the unit (a nested hold was given back, or the buffer
// or the record moved): nothing may then be stored through pointers taken
// before the call.
struct answer {
  i32 err;
  u64 bytes;
  char replacement;
};
answer ask(unit_block* u, const question& q, i32* action) noexcept;

// Writes the byte at p of the record buffer back into the file where it was
// read, at its offset with pwrite: neither the descriptor's offset nor a
// stream's position moves. 0 or errno.
i32 write_back(unit_block* u, const u8* p) noexcept;

// The place of a replaced character as the guard keeps it: an offset that
// stays true when the buffer moves, from the buffer's base for a character
// of the record buffer, or with in_heap_value into the statement's heap
// value.
inline constexpr i64 in_heap_value = i64{1} << 62;
inline i64 buffer_place(const unit_block* u, const u8* p) noexcept { return buffer::offset(u, p); }

// The guard against a handler that keeps being shown characters it put
// there itself: records c, the character it replaced at place, and says
// whether it had been replaced there before (since the last new_value),
// which ends the statement with 1218.
inline bool replaced_before(unit_block* u, i64 place, u8 c) noexcept {
  u32 n = u->unit_flags2 & UF2_TRIED_COUNT;
  if (place != u->correction_pos) {
    u->correction_pos = place;
    n = 0;
  } else {
    for (u32 i = 0; i < n; ++i)
      if (u->tried_chars[i] == c) return true;
  }
  // Distinct byte values only: the 257th correction at one place repeats.
  u->tried_chars[n] = c;
  u->unit_flags2 = (u->unit_flags2 & ~UF2_TRIED_COUNT) | (n + 1);
  return false;
}

// Every field or value starts the guard afresh.
inline void new_value(unit_block* u) noexcept { u->correction_pos = -1; }

}  // namespace varn::handler
