// The record layer of direct-access formatted READ: one record of RECL
// characters read whole into the unit's buffer, where the editing reads it
// in place. What the buffer holds from its base is whole records only, the
// first numbered first_buffered_record: a statement that begins where
// the last one ended reads records ahead, which the statements after it
// take without a read while nothing else used the buffer. Past its end a
// field reads blanks (no end of record, no PAD=, no SIZE=, no high-water
// mark); a bad character goes to the unit's input-error handler; the next
// record is the next RECL bytes of the file, 1066 (end of file in a
// FORTRAN 77 compatible statement) where the file has no whole one; a
// second reversion in a row is 1216 in every statement.
//
// The byte mode (a FORTRAN 77 compatible statement on a unit of RECL 1):
// the record is an image of the whole file, REC its first byte; '/' and
// reversion read nothing, a field that runs past the end of the file is
// the end of file, and the unit's next record number follows each field.
#pragma once
#include "formatted.h"
#include "record.h"
#include "sfr_record.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "varn.h"

namespace varn::dfr {

inline bool byte_mode(const fmt_read_stmt* s) noexcept {
  return (s->flags & SF_F77_READ) && s->unit_ptr->recl == 1;
}

// The next record of the file made current, records after it read ahead
// when asked; a nonzero result has ended the statement.
i32 getrec(fmt_read_stmt* s, bool ahead = false) noexcept;
// The end of the file: the unit's next record number past what was read,
// then -1 under END=, else the report.
[[gnu::cold]] i32 end_of_file(fmt_read_stmt* s) noexcept;
// The character at p offered to the unit's input-error handler.
[[gnu::cold]] i32 offer_to_handler(fmt_read_stmt* s, char* p, i32 err) noexcept;

class direct_input : public sfr::unit_read_layer {
 public:
  using unit_read_layer::unit_read_layer;

  // '/' and reversion.
  i32 advance() noexcept {
    u->column = 0;
    if (byte_mode(s)) return 0;
    return getrec(s);
  }

  void taken(i64) noexcept {}
  void reached(char*) noexcept {}
  // Past the end of the file in the byte mode, a field is the end of file;
  // its item keeps what it had, an A item the characters that exist.
  i32 past_end() noexcept { return byte_mode(s) ? end_of_file(s) : 0; }
  bool keeps_item_past_end() noexcept { return byte_mode(s); }
  i32 bad_character(char* p, i32 err) noexcept {
    if (__builtin_expect(!u->error_handler, 1)) return fail(err, 0);
    return offer_to_handler(s, p, err);
  }
  // The end of the data transfer on the per-descriptor path: the position
  // is raised to the record start; nothing is read.
  i32 finish_transfer() noexcept {
    if (u->record.pos < u->record.start) u->record.pos = u->record.start;
    return 0;
  }
  // Every field in the byte mode leaves the number of the byte the next
  // one begins at as the unit's next record number.
  void field_done() noexcept {
    if (byte_mode(s)) u->next_record = (u->record.pos - u->record.start) + 1;
  }
  // No FORTRAN 77 compatible format error for a second reversion.
  static constexpr bool unmatched_reversion_always = true;
};
static_assert(rec::input_record<direct_input>);

// The FORTRAN 77 compatible item reader: the editing chosen by the op and
// the item's size alone.
i32 dfr_f77compat(fmt_read_stmt* s, void* item, i64 size) noexcept;

}  // namespace varn::dfr
