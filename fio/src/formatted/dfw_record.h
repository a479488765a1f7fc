// The record layer of direct-access formatted WRITE: one record of RECL
// characters in the unit's buffer, from its base. A field must end
// within the record (1010 otherwise: nothing is ever compacted or written
// out to make room); a record advance blank-fills the record to RECL and
// writes it at once at its place in the file, (record number - 1) x RECL.
//
// The byte-stream mode (a FORTRAN 77 compatible statement on a unit of
// RECL 1): REC is a byte position, and the whole statement's output is one
// record that grows with its furthest field; slashes and reversion start no
// new record, and the end writes exactly the characters produced.
//
// The record's end is the layer's limit: the base + RECL, or in the
// byte-stream mode the buffer's limit, the record's own end being its
// high-water mark. The buffer's positions (unit_buffer.h) stay at its base,
// so that no write-out of pending output ever touches a direct unit's
// record.
#pragma once
#include "formatted.h"
#include "record.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_statement.h"
#include "varn.h"

namespace varn::dfw {

using ::free_owned_format;

// The error exit of the statement: the owned format freed, the unit given
// up, err returned or reported (banner, message, location, unit and file;
// 12 with the bytes requested) with an abort.
i32 fail_statement(fmt_direct_stmt* s, i32 err, u64 bytes = 0) noexcept;

inline unit_statement statement(fmt_direct_stmt* s) noexcept {
  return {s->flags, s->unit_number, s->loc, s->unit};
}

inline bool byte_stream(const fmt_direct_stmt* s) noexcept {
  return (s->flags & SF_F77_WRITE) && s->unit->recl == 1;
}

class direct_record {
 public:
  explicit direct_record(fmt_direct_stmt* st) noexcept : s(st), u(st->unit) {}

  rec::cursor& record() noexcept { return u->record; }
  char* limit() noexcept { return u->record.end; }
  u32& flags() noexcept { return s->flags; }
  rec::edit_fields& edit() noexcept { return s->edit; }
  rec::format_cursor& format() noexcept { return s->fmt; }

  // A field that does not fit the record: 1010; in the byte-stream mode the
  // record grows instead.
  [[gnu::noinline]] i32 make_room(u64 n) noexcept {
    if (!byte_stream(s)) return fail(err::record_too_long, 0);
    return grow(n);
  }
  // '/' and reversion: the record goes to the file and the next begins;
  // nothing in the byte-stream mode.
  i32 advance() noexcept {
    if (byte_stream(s)) return 0;
    return write_record();
  }
  // The end of the statement's output: its last record goes to the file.
  i32 end_transfer() noexcept;
  [[gnu::noinline, gnu::cold]] i32 fail(i32 err, u64 bytes) noexcept {
    return fail_statement(s, err, bytes);
  }

 private:
  // Blank-fills the record to RECL, writes it and starts the next.
  i32 write_record() noexcept;
  // Writes len characters from the buffer's start at the record number's
  // place; the record number moves on by advance_by.
  i32 write_out(u64 len, i64 advance_by) noexcept;
  i32 grow(u64 n) noexcept;

  fmt_direct_stmt* s;
  unit_block* u;
};
static_assert(rec::formatted_record<direct_record>);

}  // namespace varn::dfw
