// List-directed output to external units: the statement frame and the
// record layer over the unit's buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "list_items.h"
#include "startup.h"
#include "statements.h"
#include "unit.h"
#include "unit_io.h"
#include "unit_statement.h"

namespace {

// Releases the unit and returns or reports err; without a unit the report
// has no unit and no file line.
i32 fail(list_write_stmt* s, unit_block* u, i32 err, u64 bytes = 0) {
  return varn::unit_error(s->flags, s->unit, s->loc, u, err, bytes, {.unit_line = u != nullptr});
}

i32 write(list_write_stmt* s, const void* p, u64 n) {
  if (s->flags & SF_ERR_RETURN) return __f90_write_r(s->ub, p, n);
  __f90_write_a(s->ub, p, n, s->unit, s->loc);
  return 0;
}

// Hands the unit's pending bytes to the file and empties its buffer; a
// failed write has released the unit.
[[gnu::noinline]] i32 write_out(list_write_stmt* s) {
  unit_block* u = s->ub;
  if (u64 n = static_cast<u64>(u->data_end - u->flush_ptr))
    if (i32 err = write(s, u->flush_ptr, n)) return err;
  u->flush_ptr = u->data_ptr = u->data_end = u->buffer_base;
  return 0;
}

// Text longer than the room in the buffer: what fits fills it, whole
// blocks go to the file straight from the caller's memory, the rest starts
// the emptied buffer.
[[gnu::noinline]] i32 write_long(list_write_stmt* s, const char* t, u64 n) {
  unit_block* u = s->ub;
  if (u->data_end > u->buffer_base) {
    const u64 room = static_cast<u64>(u->buffer_end - u->data_end);
    memcpy(u->data_end, t, room);
    u->data_end += room;
    u->column += static_cast<i64>(room);
    t += room;
    n -= room;
    if (i32 err = write_out(s)) return err;
  }
  for (const u64 block = u->block_size; n >= block; t += block, n -= block) {
    if (i32 err = write(s, t, block)) return err;
    u->column += static_cast<i64>(block);
  }
  memcpy(u->data_end, t, n);
  u->data_end += n;
  u->column += static_cast<i64>(n);
  return 0;
}

// The record layer of list-directed output over a unit's buffer. It
// streams: a full buffer is written out and the record goes on at its
// start, so the column counts the record across write-outs. It works on
// its own copy of the position, which the unit gets back before anything
// that writes, fails or ends the item.
struct unit_layer {
  list_write_stmt* s;
  unit_block* u;
  varn::rec::cursor c;  // start: where the record's part in the buffer begins
  i64 column_before;    // the record's characters before c.start

  static constexpr varn::listed::list_rules rules = {
      .no_separator = LW_NO_SEPARATOR,
      .after_char = LW_AFTER_CHAR,
      .after_char_alike = LW_AFTER_CHAR2,
      .no_leading_blank = LW_NO_LEADING_BLANK,
      .keeps_separator = true,
      .unsigned_compat = true,
      .marks_in_compat = true,
      .late_flags = false,
      .blank_opens_record = false};

  explicit unit_layer(list_write_stmt* st) : s(st), u(st->ub) { load(); }

  void load() {
    char* p = reinterpret_cast<char*>(u->data_end);
    c = {p, p, p, reinterpret_cast<char*>(u->buffer_end)};
    column_before = u->column;
  }
  void store() {
    u->data_end = reinterpret_cast<u8*>(c.pos);
    u->column = column();
  }

  varn::rec::cursor& record() { return c; }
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
    return varn::unit_error(s->flags, s->unit, s->loc, u, err, bytes);
  }
  i32 make_room(u64) {
    store();
    if (i32 err = write_out(s)) return err;
    load();
    return 0;
  }
  i32 put_long(const char* t, u64 n) {
    store();
    if (i32 err = write_long(s, t, n)) return err;
    load();
    return 0;
  }

  i32 advance() {
    if (c.pos >= c.end)
      if (i32 err = make_room(1)) return err;
    *c.pos++ = '\n';
    set_column(0);
    return 0;
  }
  i32 line_break() {
    if (c.end - c.pos < 2)
      if (i32 err = make_room(2)) return err;
    // A buffer of one byte (BUFFER=1) takes the two in turn.
    for (char ch : {'\n', ' '}) {
      if (c.pos >= c.end)
        if (i32 err = make_room(1)) return err;
      *c.pos++ = ch;
    }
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

// Runs one item over the unit's layer; what it stored is kept unless it
// failed (the unit is then released).
template <class Item>
[[gnu::always_inline]] inline i32 run(list_write_stmt* s, Item&& item) {
  unit_layer l{s};
  const i32 err = item(l);
  if (err == 0) l.store();
  return err;
}

// Allocates the record buffer when the unit has none; 0 or 12 with *bytes.
i32 ensure_buffer(unit_block* u, u64* bytes) {
  if (u->unit_flags & UF_BUFFER_GROWN) {
    free(u->buffer_base);
    u->buffer_base = nullptr;
    u->unit_flags &= ~UF_BUFFER_GROWN;
  }
  if (u->buffer_base) return 0;
  if (u->block_size == 0) u->block_size = 1024;
  u64 size = u->block_size * ((u->unit_flags & UF_REGULAR) ? 2 : 1);
  auto* b = static_cast<u8*>(malloc(size));
  if (!b) {
    *bytes = size;
    return err::no_memory;
  }
  u->buffer_base = u->flush_ptr = u->data_ptr = u->data_end = b;
  u->buffer_end = b + size;
  return 0;
}

i64 line_width_of(const unit_block* u) {
  if (u->stream == stdout) return __f90_stdout_reclen - 1;
  if (u->stream == stderr) return __f90_stderr_reclen - 1;
  return 80;
}

// The steps both starts share once the unit is connected and checked: the
// buffer, and the leading blank of a record the statement opens.
i32 finish_start(list_write_stmt* s, unit_block* u, bool blank_in_print_form) {
  u64 bytes = 0;
  if (ensure_buffer(u, &bytes)) return fail(s, u, err::no_memory, bytes);
  if (u->column == 0 && !(s->flags & LW_NO_LEADING_BLANK)) {
    unit_layer l{s};
    if (l.c.pos >= l.c.end)
      if (i32 err = l.make_room(1)) return err;
    if (blank_in_print_form || !(u->unit_flags & UF_PRINT)) *l.c.pos++ = ' ';
    l.set_column(1);
    l.store();
  }
  u->line_width = line_width_of(u);
  s->flags |= LW_NO_SEPARATOR;
  return 0;
}

varn::unit_statement statement(list_write_stmt* s) { return {s->flags, s->unit, s->loc, s->ub}; }

}  // namespace

extern "C" {

i32 __f90_sslw(list_write_stmt* s) noexcept {
  if (i32 err = varn::start_on_unit(statement(s), varn::list_write_kind)) return err;
  return finish_start(s, s->ub, false);
}

i32 __f90_sslw_pos(list_write_stmt* s, i64 pos) noexcept {
  if (i32 err = varn::start_at_pos(statement(s), varn::list_write_kind, pos)) return err;
  return finish_start(s, s->ub, true);
}

i32 __f90_eslw(list_write_stmt* s) noexcept {
  unit_block* u = s->ub;
  unit_layer l{s};
  if (l.column() > 0) {
    if (i32 err = l.advance()) return err;  // a failed write-out has released the unit
    l.store();
    u->data_ptr = u->data_end;
  }
  if (u->stream || (u->data_end > u->flush_ptr &&
                    ((u->unit_flags & UF_FLUSH_AT_END) || __f90_get_synchronous_flag())))
    if (i32 err = write_out(s)) return err;
  if (i32 err = varn::end_delayed_truncation(statement(s))) return err;
  __f90_release_unit(u);
  return 0;
}

VARN_LIST_ITEM_ENTRIES(slw, list_write_stmt)

}  // extern "C"
