// The record layer of formatted READ from an internal file: the record is
// the character variable, or one element of a character array, read in
// place from the caller's storage. Past its end a field reads blanks (no
// end of record, no PAD='NO', no SIZE=); a character that a field cannot
// take is its error at once (there is no input-error handler); Infinity
// and NaN fields are held to their spelling; INTERVAL items may have
// REAL(16) bounds; the next record is the next element in array element
// order, and there is none after the last. No unit is held: the error exit
// frees an owned format and reports without unit and file lines.
#pragma once
#include "formatted.h"
#include "internal_records.h"
#include "record.h"
#include "statements.h"
#include "unit_statement.h"
#include "varn.h"

namespace varn::ifr {

// Bits of the block's flags word besides those of every formatted READ.
inline constexpr u32 IFR_REC_GIVEN = 0x10;  // REC=: record_number is valid

// The exit of every error and end of file of the statement: the owned
// format freed, then err returned or reported (banner, message or the end
// of file line, location) with an abort.
[[gnu::noinline, gnu::cold]] inline i32 fail_statement(fmt_internal_read_stmt* s, i32 err,
                                                       u64 bytes = 0) noexcept {
  free_owned_format(s);
  return internal_error(s->flags, s->loc, err, bytes);
}

// The next element of the array as the record, its position at its start:
// 0, or the end of file after the last element and on a variable.
i32 next_internal_record(fmt_internal_read_stmt* s) noexcept;

class internal_input {
 public:
  explicit internal_input(fmt_internal_read_stmt* st) noexcept : s(st) {}

  rec::read_cursor& record() noexcept { return s->record; }
  u32& flags() noexcept { return s->flags; }
  rec::input_edit_fields& edit() noexcept { return s->edit; }
  rec::format_cursor& format() noexcept { return s->fmt; }

  // '/' and reversion.
  i32 advance() noexcept { return next_internal_record(s); }
  i32 fail(i32 err, u64 bytes) noexcept { return fail_statement(s, err, bytes); }

  void taken(i64) noexcept {}
  void reached(char*) noexcept {}
  i32 past_end() noexcept { return 0; }
  bool keeps_item_past_end() noexcept { return false; }
  i32 bad_character(char*, i32 err) noexcept { return fail(err, 0); }
  bool strict_real_names() noexcept { return true; }
  // INTERVAL items with REAL(16) bounds reach only this engine.
  bool quadruple_intervals() noexcept { return true; }
  // The end of the data transfer on the per-descriptor path changes
  // nothing: the record is the caller's, and the position stays.
  i32 finish_transfer() noexcept { return 0; }

 private:
  fmt_internal_read_stmt* s;
};
static_assert(rec::input_record<internal_input>);

// The FORTRAN 77 compatible item reader: the editing chosen by the op and
// the item's size alone.
i32 ifr_f77compat(fmt_internal_read_stmt* s, void* item, i64 size) noexcept;

}  // namespace varn::ifr
