// The record layer of sequential and stream formatted WRITE over a unit's
// buffer, and the statement's error exit. The editing and the format walk
// reach the record only through this layer.
//
// The open record is the unit's record (unit_buffer.h). While a statement
// runs, its high-water mark is where it ends; its end and the end of what
// the buffer holds follow whenever the layer hands the record on (a record
// end, a move, an exit), so read them through the layer. The next field
// blank-fills the gap that a tab left past the mark.
#pragma once
#include <cstdlib>

#include "formatted.h"
#include "record.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "varn.h"
#include "write_out.h"

namespace varn::sfw {

using ::free_owned_format;

// The error exit of the statement: the owned format freed, the rules of a
// failed WRITE (drop_failed_statement: its bytes dropped unless some have
// reached the file or it keeps them, the line they end in ended), the unit
// given up, and err returned or reported with the unit and file lines (12
// with the bytes requested).
i32 fail_statement(fmt_stmt* s, i32 err, u64 bytes = 0) noexcept;

inline unit_statement statement(fmt_stmt* s) noexcept {
  return {s->flags, s->unit, s->loc, s->unit_ptr};
}

class unit_record {
 public:
  explicit unit_record(fmt_stmt* st) noexcept : s(st), u(st->unit_ptr) {}

  rec::cursor& record() noexcept { return u->record; }
  char* limit() noexcept { return reinterpret_cast<char*>(buffer::limit(u)); }
  u32& flags() noexcept { return s->flags; }
  rec::edit_fields& edit() noexcept { return s->edit; }
  rec::format_cursor& format() noexcept { return s->fmt; }

  // Completed records waiting are written out and the open record moves to
  // the front of the buffer; when the n characters still do not fit at the
  // position, the buffer grows by whole blocks until they do.
  [[gnu::noinline]] i32 make_room(u64 n) noexcept;
  // Ends the record: carriage control on a sequential print-form unit, then
  // its newline (the buffer written out first when it is full); the next
  // record begins after it. The common case, a unit in no print form with
  // room for the newline, without a call.
  [[gnu::always_inline]] i32 advance() noexcept {
    u8* end = reinterpret_cast<u8*>(u->record.high);
    if (__builtin_expect((u->unit_flags & UF_PRINT) || end >= buffer::limit(u), 0))
      return advance_slowly();
    u->column = 0;
    newline_at(end);
    return 0;
  }
  // The exit of an error of the statement's own (an edit error, a field
  // too wide, RECL): what it placed stays (keep_own_bytes), its open record
  // ended in the buffer as a record of its own (end_placed_record), so
  // that the next statement never continues it. A failed write-out (the
  // one at the end, or one that makes room or ends a whole record) leaves
  // by fail_statement: the statement's bytes go unless some have reached
  // the file.
  [[gnu::noinline, gnu::cold]] i32 fail(i32 err, u64 bytes) noexcept;
  // The exit of a write-out that failed while the record was unfinished:
  // the record goes, so that the next statement's does not continue a
  // fragment cut wherever the write stopped; the rest leaves as a failed
  // write-out does.
  [[gnu::noinline, gnu::cold]] i32 fail_unfinished(i32 err) noexcept;

  // The open record stays open for the next statement, which continues the
  // line; the column counts its characters.
  void keep_open() noexcept {
    sync();
    u->column += u->record.end - u->record.start;
    buffer::records_done(u);
  }
  // The data transfer of a statement on the per-descriptor path ends here:
  // the record ends, or stays open under ADVANCE='NO'; the next statement
  // on the unit starts after it.
  i32 end_transfer() noexcept {
    if (s->flags & FMT_NON_ADVANCING) {
      keep_open();
    } else if (i32 err = advance()) {
      return err;
    }
    if (u->record.pos < u->record.start) u->record.pos = u->record.start;
    return 0;
  }
  // Brings the record's end, and the end of what the buffer holds, up to
  // its high-water mark.
  void sync() noexcept { buffer::end_at_high(u); }
  // The unit's policy at a statement's end: a unit with a stdio stream, one
  // marked for it, and every unit while the synchronous flag is set have
  // their buffer written out; others when it fills.
  bool writes_out_at_end() const noexcept {
    return u->stream || (u->unit_flags & UF_FLUSH_AT_END) || synchronous_io();
  }
  // Writes out everything the buffer holds and empties it; a failed write
  // ends the statement by fail_statement.
  [[gnu::noinline]] i32 write_out() noexcept;
  // The exit of a statement in whose items the same thread took the unit
  // again (1024): its record ended as a record of its own, which the rules
  // of a failed WRITE keep or drop with the rest of its bytes.
  [[gnu::noinline]] i32 fail_after_nested() noexcept {
    end_placed_record();
    return fail_statement(s, err::reentrant_io);
  }

 private:
  [[gnu::noinline]] i32 advance_slowly() noexcept;
  // Carriage control applies on a sequential unit in print form.
  bool controls_lines() const noexcept {
    return (u->unit_flags & (UF_SEQUENTIAL | UF_PRINT)) == (UF_SEQUENTIAL | UF_PRINT);
  }
  // A record the failing statement added characters to has its carriage
  // control, as any record does before its end, and is ended in the
  // buffer; an empty one is no record.
  void end_placed_record() noexcept;
  // The record of a failing statement, its carriage control done, ends as
  // advance ends a record (its newline, counted), but in the buffer, which
  // grows for the newline when full: it goes with the next write-out, and
  // the exit drops it with the statement's other bytes when none of them
  // has reached the file. Without the memory for the newline the record
  // stays open, counted in the column, as the next statement expects of an
  // open line; so does the record of a statement nested in another's
  // items, which belongs to the outer statement's line.
  void end_in_buffer() noexcept;
  // The record's newline at end; the next record begins after it.
  void newline_at(u8* end) noexcept {
    *end++ = '\n';
    ++u->next_record;
    buffer::open_record_at(u, end);
  }
  i32 grow(u64 n) noexcept;
  // 0, or the error of a step back over the file (the record is then
  // controlled as where the file cannot step back).
  i32 carriage_control(bool continues) noexcept;
  // 0 or an errno value; it fails nothing itself.
  i32 step_back_over_newline(bool* stepped) noexcept;
  // Completed records waiting go to the file and the open record moves to
  // the front of the buffer.
  i32 move_to_front() noexcept;

  fmt_stmt* s;
  unit_block* u;
};
static_assert(rec::formatted_record<unit_record>);

// '$' at the end of the data transfer on the per-descriptor path: the
// record stays open, as under ADVANCE='NO'.
inline i32 keep_record_open(fmt_stmt* s) noexcept {
  unit_record{s}.keep_open();
  return 0;
}

}  // namespace varn::sfw
