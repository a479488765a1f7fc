// The record layer of list-directed output over a unit's buffer, shared by
// list-directed WRITE and NAMELIST WRITE (whose values go through the
// list-directed items): writing the buffer out, the layer the layout runs
// over, the record buffer of a statement's start and the write-out at its
// end.
#pragma once
#include <cstdio>

#include "list_layout.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "varn.h"
#include "write_out.h"

namespace varn::listed {

// The exit of the statement: the unit released, err returned or reported
// (12 with the bytes requested).
[[gnu::noinline, gnu::cold]] i32 fail_writing(list_write_stmt* s, i32 err,
                                              u64 bytes = 0) noexcept;
// Hands the unit's pending bytes to the file and empties its buffer. A
// failed write leaves the bytes that did not go pending and has ended the
// statement by its exit (the unit released).
i32 write_out(list_write_stmt* s) noexcept;
// Room in a full buffer. The bytes of earlier statements go to the file and
// the statement's own move to the front of the buffer; the statement's
// bytes go only once they fill it themselves. 0 or the error of the exit.
i32 room_for_more(list_write_stmt* s) noexcept;
// Text longer than the room in the buffer: after the bytes of earlier
// statements, what fits fills it, whole blocks go to the file straight from
// the caller's memory, the rest starts the emptied buffer.
i32 write_long(list_write_stmt* s, const char* t, u64 n) noexcept;

// The layer over a unit's buffer. It streams: a buffer that the record
// fills is written out and the record goes on at its start, so the column
// counts the record across write-outs. It works on its own copy of the
// position, which the unit gets back before anything that writes, fails or
// ends the item.
struct unit_layer {
  list_write_stmt* s;
  unit_block* u;
  rec::cursor c;       // start: where the record's part in the buffer begins
  i64 column_before;   // the record's characters before c.start

  static constexpr list_rules rules = {
      .no_separator = LW_NO_SEPARATOR,
      .after_char = LW_AFTER_CHAR,
      .after_char_alike = LW_AFTER_CHAR2,
      .no_leading_blank = LW_NO_LEADING_BLANK,
      .keeps_separator = true,
      .unsigned_compat = true,
      .marks_in_compat = true,
      .late_flags = false,
      .blank_opens_record = false,
      .interval_compat = true,
      .interval_room_after = false};

  explicit unit_layer(list_write_stmt* st) : s(st), u(st->ub) { load(); }

  void load() {
    char* p = reinterpret_cast<char*>(buffer::filled(u));
    c = {p, p, p, reinterpret_cast<char*>(buffer::limit(u))};
    column_before = u->column;
  }
  void store() {
    buffer::fill_to(u, reinterpret_cast<u8*>(c.pos));
    u->column = column();
  }

  rec::cursor& record() { return c; }
  char* limit() { return c.end; }
  u32& flags() { return s->flags; }
  bool compat() const { return s->flags & SF_F77_WRITE; }
  i64 column() const { return column_before + (c.pos - c.start); }
  i64 line_end() const { return compat() ? u->line_width : u->recl; }
  void set_column(i64 v) {
    column_before = v;
    c.start = c.pos;
  }

  i32 fail(i32 err, u64 bytes = 0) {
    store();
    return unit_error(s->flags, s->unit, s->loc, u, err, bytes);
  }
  i32 make_room(u64) {
    store();
    if (i32 err = room_for_more(s)) return err;
    load();
    return 0;
  }
  i32 put_long(const char* t, u64 n) {
    store();
    if (i32 err = write_long(s, t, n)) return err;
    load();
    return 0;
  }

  // Every record ended is counted, as formatted WRITE counts its records.
  i32 advance() {
    if (c.pos >= c.end)
      if (i32 err = make_room(1)) return err;
    *c.pos++ = '\n';
    ++u->next_record;
    set_column(0);
    return 0;
  }
  i32 line_break() {
    if (c.end - c.pos < 2)
      if (i32 err = make_room(2)) return err;
    // A buffer of one byte (BUFFER=1) takes the two in turn; the record
    // ends before the room for the blank is made.
    if (i32 err = advance()) return err;
    if (c.pos >= c.end)
      if (i32 err = make_room(1)) return err;
    *c.pos++ = ' ';
    set_column(1);
    return 0;
  }

  // A value and its blank must fit in one record.
  i32 too_long(u64 n, bool) {
    return n + 1 > static_cast<u64>(u->recl) ? fail(err::record_too_long) : 0;
  }
  i32 too_short() { return u->recl < 2 ? fail(err::record_too_long) : 0; }
  // The imaginary part of a complex value stays on its record.
  u64 continuation_room() const { return ~u64{0}; }
  char delimiter() const {
    if (!(u->unit_flags & UF_DELIM)) return 0;
    return (u->unit_flags & UF_DELIM_QUOTE) ? '"' : '\'';
  }
};

// Runs one item over the layer; what it stored is kept unless it failed
// (the unit is then released).
template <class Layer = unit_layer, class Item>
[[gnu::always_inline]] inline i32 run(list_write_stmt* s, Item&& item) {
  Layer l{s};
  const i32 err = item(l);
  if (err == 0) l.store();
  return err;
}

// Frees a buffer an input statement grew and allocates one when the unit
// has none: block_size bytes, times regular_blocks for a regular file. 0,
// or 12 with *bytes the size asked for. A buffer that stays is seen without
// a call.
i32 renew_buffer(unit_block* u, u64 regular_blocks, u64* bytes) noexcept;
[[gnu::always_inline]] inline i32 ensure_buffer(unit_block* u, u64 regular_blocks,
                                                u64* bytes) noexcept {
  if (__builtin_expect(!(u->unit_flags & UF_BUFFER_GROWN) && buffer::allocated(u), 1)) return 0;
  return renew_buffer(u, regular_blocks, bytes);
}

// The end of a statement: the pending bytes go to the file when the unit
// has a stream, writes out at every statement end or the synchronous
// setting is on. 0 or the error of the write (the unit is released).
inline i32 end_write_out(list_write_stmt* s) {
  unit_block* u = s->ub;
  if (u->stream || (buffer::has_pending(u) &&
                    ((u->unit_flags & UF_FLUSH_AT_END) || synchronous_io())))
    return write_out(s);
  return 0;
}

// The line width of the compatible layout: the record length of standard
// output or standard error, else 81, less the margin of the statement kind.
inline i64 line_width_of(const unit_block* u, i64 margin) {
  if (!u->stream) return 81 - margin;
  if (u->stream == stdout) return __f90_stdout_reclen - margin;
  if (u->stream == stderr) return __f90_stderr_reclen - margin;
  return 81 - margin;
}

inline unit_statement statement(list_write_stmt* s) { return {s->flags, s->unit, s->loc, s->ub}; }

}  // namespace varn::listed
