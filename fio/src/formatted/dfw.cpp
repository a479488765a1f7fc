// Direct-access formatted WRITE: the statement frame and the record layer
// of fixed-length records, each written at its place as soon as the format
// leaves it.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "descriptor_entries.h"
#include "descriptor_output.h"
#include "dfw_record.h"
#include "direct_files.h"
#include "edit_interval.h"
#include "format.h"
#include "format_walk.h"
#include "formatted_items.h"
#include "unit_io.h"
#include "unit_table.h"
#include "write_out.h"

namespace varn::dfw {

i32 fail_statement(fmt_direct_stmt* s, i32 err, u64 bytes) noexcept {
  free_owned_format(s);
  return unit_error(s->flags, s->unit_number, s->loc, s->unit, err, bytes);
}

i32 direct_record::write_out(u64 len, i64 advance_by) noexcept {
  i64 at, end;
  if (!direct::record_position(u->next_record, u->recl, &at) ||
      __builtin_add_overflow(at, static_cast<i64>(len), &end))
    return fail(EFBIG, 0);
  if (int err = write_bytes_at(u, buffer::base(u), len, at)) return fail(err, 0);
  u->next_record = __builtin_add_overflow(u->next_record, advance_by, &end) ? INT64_MAX : end;
  return 0;
}

i32 direct_record::write_record() noexcept {
  rec::cursor& c = u->record;
  if (c.high < c.end) memset(c.high, ' ', static_cast<size_t>(c.end - c.high));
  if (i32 err = write_out(static_cast<u64>(u->recl), 1)) return err;
  char* const b = reinterpret_cast<char*>(buffer::base(u));
  c = {b, b, b, b + u->recl};
  return 0;
}

i32 direct_record::end_transfer() noexcept {
  if (!byte_stream(s)) return write_record();
  // The characters produced; a statement that produced none writes one
  // blank.
  rec::cursor& c = u->record;
  if (c.high == c.start) *c.high++ = ' ';
  const i64 len = c.high - c.start;
  if (i32 err = write_out(static_cast<u64>(len), len)) return err;
  c.pos = c.high = c.start;
  return 0;
}

// To at least the position's offset and n characters more, and by half the
// buffer at least, so that a record built of many short fields is copied a
// few times only. After a failure the unit keeps its buffer.
i32 direct_record::grow(u64 n) noexcept {
  rec::cursor& c = u->record;
  char* const old = reinterpret_cast<char*>(buffer::base(u));
  const u64 size = buffer::size(u);
  const u64 at = static_cast<u64>(c.pos - old);
  u64 need, total;
  if (__builtin_add_overflow(at, n, &need) || __builtin_add_overflow(need, size / 2 + 512, &total) ||
      total > static_cast<u64>(PTRDIFF_MAX))
    return fail(err::no_memory, UINT64_MAX);
  const ptrdiff_t pos = c.pos - old, high = c.high - old;
  if (!buffer::resize(u, total)) return fail(err::no_memory, total);
  buffer::empty(u);
  char* const grown = reinterpret_cast<char*>(buffer::base(u));
  c = {grown, grown + pos, grown + high, grown + total};
  return 0;
}

}  // namespace varn::dfw

namespace {

using varn::dfw::byte_stream;
using varn::dfw::fail_statement;
using varn::dfw::free_owned_format;

// The record buffer: RECL bytes at least, or a byte-stream record's 512 to
// begin with. A buffer that reading grew, or that holds a byte-stream READ's
// image of the file, is replaced; so is one too small for a record, whatever
// left it. Nothing but the record ever lives in it.
[[gnu::noinline]] i32 new_buffer(fmt_direct_stmt* s, u64 size) {
  unit_block* u = s->unit;
  u8* b = static_cast<u8*>(malloc(size));
  if (!b) return fail_statement(s, err::no_memory, size);
  varn::buffer::release(u);
  varn::buffer::adopt(u, b, size);
  u->unit_flags &= ~UF_BUFFER_GROWN;
  return 0;
}

[[gnu::always_inline]] inline i32 finish_start(fmt_direct_stmt* s) {
  unit_block* u = s->unit;
  const bool stream = byte_stream(s);
  const u64 need = stream ? 1 : static_cast<u64>(u->recl);
  const bool image = u->unit_flags2 & UF2_FILE_CACHED;
  // Whatever this statement writes makes a byte-stream READ's image stale;
  // and since the unit now counts as written, nothing of what reading left
  // in the buffer may look like output waiting for the file, even when the
  // new buffer cannot be had.
  u->unit_flags2 &= ~UF2_FILE_CACHED;
  varn::buffer::empty(u);
  if (__builtin_expect(!varn::buffer::allocated(u) || image || (u->unit_flags & UF_BUFFER_GROWN) ||
                           varn::buffer::size(u) < need,
                       0))
    if (i32 err = new_buffer(s, stream ? 512 : need)) return err;
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    const i32* f = s->fmt.format;
    if (!parsed_format_usable(f)) return fail_statement(s, err::corrupted_format);
    s->fmt.op_pos = f[1];
  }
  if (s->rec < 1) return fail_statement(s, err::bad_record_number);
  i64 at;
  if (!varn::direct::record_position(s->rec, u->recl, &at)) return fail_statement(s, EFBIG);
  u->next_record = s->rec;
  s->edit = {.radix = 10, .scale = 0, .sign_mode = SIGN_PROCESSOR};
  char* b = reinterpret_cast<char*>(varn::buffer::base(u));
  u->record = {b, b, b, stream ? reinterpret_cast<char*>(varn::buffer::limit(u)) : b + u->recl};
  return 0;
}

// An item over the unit's record.
template <class Edit>
[[gnu::always_inline]] inline i32 run(fmt_direct_stmt* s, Edit&& edit) {
  varn::dfw::direct_record l{s};
  return edit(l);
}

}  // namespace

extern "C" {

i32 __f90_sdfw(fmt_direct_stmt* s) noexcept {
  if (i32 err = varn::start_on_unit(varn::dfw::statement(s), varn::direct_write_kind)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

i32 __f90_edfw(fmt_direct_stmt* s) noexcept {
  unit_block* u = s->unit;
  // The same thread took the unit again inside the statement.
  if (__builtin_expect(u->unit_flags & UF_NESTED_HOLD, 0))
    return fail_statement(s, err::reentrant_io);
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    varn::dfw::direct_record l{s};
    const varn::rec::walk_stop w = varn::rec::walk_after_last_item(l);
    if (w.err) return w.err;
    if (i32 err = l.end_transfer()) return err;
  }
  free_owned_format(s);
  varn::release_unit(u);
  return 0;
}

VARN_FORMATTED_WRITE_F77_ITEM(__f90_dfw_f77compat, fmt_direct_stmt)
VARN_DFW_ITEMS(VARN_FORMATTED_WRITE_ITEM, fmt_direct_stmt, __f90_dfw_f77compat)
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_WRITE, VARN_DIRECT_ENTRY, fmt_direct_stmt)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_WRITE, VARN_DIRECT_ENTRY, fmt_direct_stmt)
VARN_DFW_CONTROLS(VARN_DESCRIPTOR_WRITE_CONTROLS, fmt_direct_stmt)

}  // extern "C"
