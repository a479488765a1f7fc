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
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_layer.h"
#include "unit_statement.h"
#include "unit_table.h"
#include "write_out.h"

namespace varn::listed {

i32 fail_writing(list_write_stmt* s, i32 err, u64 bytes) noexcept {
  return unit_error(s->flags, s->unit, s->loc, s->ub, err, bytes);
}

i32 write_out(list_write_stmt* s) noexcept {
  unit_block* u = s->ub;
  if (int err = write_pending_to(u, buffer::filled(u))) return fail_writing(s, err);
  buffer::empty(u);
  return 0;
}

i32 room_for_more(list_write_stmt* s) noexcept {
  unit_block* u = s->ub;
  u8* const base = buffer::base(u);
  u8* const own = buffer::marked(u) ? buffer::mark(u) : base;
  if (own <= base) return write_out(s);
  if (int err = write_pending_to(u, own)) return fail_writing(s, err);
  buffer::shift_to_base(u, own);
  return 0;
}

i32 write_long(list_write_stmt* s, const char* t, u64 n) noexcept {
  unit_block* u = s->ub;
  if (buffer::marked(u) && buffer::mark(u) > buffer::base(u)) {
    if (i32 err = room_for_more(s)) return err;
    if (n <= buffer::room(u)) {
      buffer::put(u, t, n);
      u->column += static_cast<i64>(n);
      return 0;
    }
  }
  if (buffer::filled(u) > buffer::base(u)) {
    const u64 room = buffer::room(u);
    buffer::put(u, t, room);
    u->column += static_cast<i64>(room);
    t += room;
    n -= room;
    if (i32 err = write_out(s)) return err;
  }
  for (const u64 block = u->block_size; n >= block; t += block, n -= block) {
    u64 done = 0;
    const int err = varn::write_bytes(u, t, block, &done);
    u->column += static_cast<i64>(done);
    if (done) buffer::sent_around(u, u->column);
    if (err) return fail_writing(s, err);
  }
  buffer::put(u, t, n);
  u->column += static_cast<i64>(n);
  return 0;
}

i32 renew_buffer(unit_block* u, u64 regular_blocks, u64* bytes) noexcept {
  varn::drop_grown_buffer(u);
  if (buffer::allocated(u)) return 0;
  if (u->block_size == 0) u->block_size = 1024;
  u64 size = u->block_size * ((u->unit_flags & UF_REGULAR) ? regular_blocks : 1);
  if (!varn::new_unit_buffer(u, size)) {
    *bytes = size;
    return err::no_memory;
  }
  return 0;
}

}  // namespace varn::listed

namespace {

using varn::listed::run;
using varn::listed::statement;
using varn::listed::unit_layer;

// Releases the unit and returns or reports err; without a unit the report
// has no unit and no file line.
i32 fail(list_write_stmt* s, unit_block* u, i32 err, u64 bytes = 0) {
  return varn::unit_error(s->flags, s->unit, s->loc, u, err, bytes, {.unit_line = u != nullptr});
}

// The steps both starts share once the unit is connected and checked: the
// buffer, and the leading blank of a record the statement opens.
i32 finish_start(list_write_stmt* s, unit_block* u, bool blank_in_print_form) {
  u64 bytes = 0;
  if (varn::listed::ensure_buffer(u, 2, &bytes)) return fail(s, u, err::no_memory, bytes);
  if (u->column == 0 && !(s->flags & LW_NO_LEADING_BLANK)) {
    unit_layer l{s};
    if (l.c.pos >= l.c.end)
      if (i32 err = l.make_room(1)) return err;
    if (blank_in_print_form || !(u->unit_flags & UF_PRINT)) *l.c.pos++ = ' ';
    l.set_column(1);
    l.store();
  }
  u->line_width = varn::listed::line_width_of(u, 1);
  s->flags |= LW_NO_SEPARATOR;
  return 0;
}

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
  // The same thread took the unit again inside the statement.
  if (__builtin_expect(u->unit_flags & UF_NESTED_HOLD, 0)) return fail(s, u, err::reentrant_io);
  unit_layer l{s};
  if (l.column() > 0) {
    if (i32 err = l.advance()) return err;  // a failed write-out has released the unit
    l.store();
    varn::buffer::records_done(u);
  }
  // The mark stays through the write-outs of the end: one that fails drops
  // the statement's bytes unless part of them has gone.
  if (i32 err = varn::listed::end_write_out(s)) return err;
  if (i32 err = varn::end_delayed_truncation(u, [s] { return statement(s); })) return err;
  varn::unmark_statement(u);
  varn::release_unit(u);
  return 0;
}

VARN_SLW_ITEMS(VARN_LIST_WRITE_ITEM, list_write_stmt)

}  // extern "C"
