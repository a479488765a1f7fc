// Direct-access formatted READ: the statement frame, the record layer of
// fixed-length records read whole at their place in the file, the item
// entries and the per-descriptor entries.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "descriptor_entries.h"
#include "descriptor_input.h"
#include "dfr_record.h"
#include "direct_files.h"
#include "format.h"
#include "format_walk.h"
#include "formatted_read_items.h"
#include "input_items.h"
#include "sfr_record.h"
#include "unit_table.h"

namespace varn::dfr {

namespace {

// No whole record at the file offset: 1066, or in a FORTRAN 77 compatible
// statement the end of file.
[[gnu::cold, gnu::noinline]] i32 no_record(fmt_read_stmt* s) noexcept {
  if (s->flags & SF_F77_READ) return end_of_file(s);
  return input::fail(s, err::record_not_in_file);
}

}  // namespace

i32 end_of_file(fmt_read_stmt* s) noexcept {
  unit_block* u = s->unit_ptr;
  if (byte_mode(s)) {
    u->record.pos = u->record.end;
    u->next_record = (u->record.end - u->record.start) + 1;
  } else {
    u->next_record = direct::next_record(u->next_record);
  }
  return input::fail(s, err::end_of_file);
}

namespace {

// A statement that begins where the last one on the unit ended reads
// records ahead for the statements after it, up to this many bytes.
constexpr u64 read_ahead_bytes = 32768;

// Record n among the whole records read ahead into the buffer, or null.
inline char* buffered_record(unit_block* u, i64 n, u64 recl) {
  const i64 first = u->first_buffered_record;
  if (first < 1 || n < first || recl == 0 || (u->unit_flags2 & UF2_FILE_CACHED)) return nullptr;
  const u64 held = static_cast<u64>(buffer::offset(u, buffer::filled(u))) / recl;
  const u64 k = static_cast<u64>(n - first);
  return k < held ? reinterpret_cast<char*>(buffer::base(u)) + k * recl : nullptr;
}

}  // namespace

// The record numbered next_record: found among the records read ahead, or
// RECL bytes at (next_record - 1) x RECL read with one call where the system
// allows (with ahead, as many whole records more as read_ahead_bytes hold);
// the descriptor's offset is left alone, so that nothing is sought.
i32 getrec(fmt_read_stmt* s, bool ahead) noexcept {
  unit_block* u = s->unit_ptr;
  const u64 recl = static_cast<u64>(u->recl);
  const i64 n = u->next_record;
  char* r = buffered_record(u, n, recl);
  if (!r) {
    i64 at;
    if (!direct::record_position(n, u->recl, &at)) return no_record(s);
    u64 want = recl;
    if (ahead && recl > 0 && recl < read_ahead_bytes &&
        static_cast<u64>(INT64_MAX - at) >= read_ahead_bytes) {
      const u64 more = read_ahead_bytes / recl * recl;
      if (buffer::size(u) >= more || direct::resize_buffer(u, more))
        want = more;
    }
    u->first_buffered_record = 0;
    u64 got;
    u8* const b = buffer::base(u);
    if (int e = direct::read_at(u, b, want, at, &got)) return input::fail(s, e);
    if (got < recl) return no_record(s);
    u->first_buffered_record = n;
    buffer::fill_to(u, b + (recl ? got / recl * recl : 0));
    r = reinterpret_cast<char*>(b);
  }
  u->next_record = direct::next_record(n);
  u->record = {r, r, r, r + recl};
  return 0;
}

i32 offer_to_handler(fmt_read_stmt* s, char* p, i32) noexcept {
  unit_block* u = s->unit_ptr;
  // A corrected record or image is no longer the file's.
  u->unit_flags2 &= ~UF2_FILE_CACHED;
  u->first_buffered_record = 0;
  // The handler and its write-back find a character's file offset from the
  // descriptor's, taken as the offset of the end of what was read, which
  // the reads at an offset do not keep: it is put there first. The image of
  // the byte mode starts at offset 0; a record at (record number - 1) x RECL.
  const u8* const start = reinterpret_cast<const u8*>(u->record.start);
  const i64 end = byte_mode(s) ? buffer::offset(u, buffer::filled(u))
                               : (u->next_record - 2) * u->recl + (buffer::filled(u) - start);
  const bool placed = u->stream ? fseeko(u->stream, end, SEEK_SET) == 0 : lseek(u->fd, end, SEEK_SET) >= 0;
  if (!placed) return input::fail(s, errno);
  i32 action;
  return sfr::usr_err_handler(s, p, &action);
}

i32 dfr_f77compat(fmt_read_stmt* s, void* item, i64 size) noexcept {
  direct_input l{s};
  const i32 st = rec::edit_next_item(l, [&](const i32* op) { return rec::in::edit_f77(l, op, item, size); });
  if (st == 0) l.field_done();
  return st;
}

}  // namespace varn::dfr

namespace {

using namespace varn;
using dfr::byte_mode;
using dfr::direct_input;
using input::fail;

// An item or per-descriptor entry over the unit's record.
template <class Edit>
[[gnu::always_inline]] inline i32 run(fmt_read_stmt* s, Edit&& edit) {
  direct_input l{s};
  return edit(l);
}

// The byte mode's record: the image of the whole file, its position at
// byte REC (the end for a REC past it). A reused image counts no record
// read.
[[gnu::noinline]] i32 start_image(fmt_read_stmt* s) {
  unit_block* u = s->unit_ptr;
  const direct::image_status st = direct::load_image(u);
  if (st.err) return fail(s, st.err, st.bytes);
  char* const b = reinterpret_cast<char*>(buffer::base(u));
  const u64 size = buffer::size(u);
  buffer::restart(u);
  u->first_buffered_record = 0;
  u->record = {b, b + size, b, b + size};
  if (st.short_read) return dfr::end_of_file(s);
  if (!st.reused) u->next_record = direct::next_record(u->next_record);
  const u64 skip = static_cast<u64>(s->rec - 1);
  if (skip < size) u->record.pos = b + skip;
  return 0;
}

// Once the unit is held, connected and checked: the format, REC=, the
// editing modes, the buffer and the first record.
[[gnu::always_inline]] inline i32 finish_start(fmt_read_stmt* s) {
  unit_block* u = s->unit_ptr;
  if (__builtin_expect(u->unit_flags & UF_BUFFER_GROWN, 0)) {
    u->first_buffered_record = 0;
    buffer::release(u);
    u->unit_flags &= ~UF_BUFFER_GROWN;
    u->unit_flags2 &= ~UF2_FILE_CACHED;
  }
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    const i32* f = s->fmt.format;
    if (!parsed_format_usable(f)) return fail(s, err::corrupted_format);
    s->fmt.op_pos = f[1];
  }
  if (s->rec < 1) return fail(s, err::bad_record_number);
  // Records are read ahead for a statement that begins where the last one
  // ended.
  const bool follows = s->rec == u->next_record;
  u->next_record = s->rec;
  s->edit = {.radix = 10, .scale = 0};
  const u32 uf = u->unit_flags;
  if (!(uf & UF_BLANK_NULL) && ((uf & UF_BLANK_ZERO) || (s->flags & FR_BLANK_ZERO_ASKED)))
    s->flags |= FR_BLANK_ZERO;
  if (__builtin_expect(byte_mode(s), 0)) return start_image(s);
  // Only whole records of RECL bytes are read into the buffer: an image of
  // the file is replaced, and so is a buffer too small for a record.
  const u64 recl = static_cast<u64>(u->recl);
  if (__builtin_expect(
          !buffer::allocated(u) || (u->unit_flags2 & UF2_FILE_CACHED) || buffer::size(u) < recl, 0)) {
    u->unit_flags2 &= ~UF2_FILE_CACHED;
    u->first_buffered_record = 0;
    if (!direct::resize_buffer(u, recl)) return fail(s, err::no_memory, recl);
  }
  buffer::restart(u);
  return dfr::getrec(s, follows);
}

}  // namespace

extern "C" {

i32 __f90_sdfr(fmt_read_stmt* s) noexcept {
  if (i32 err = start_on_unit(sfr::statement(s), direct_read_kind)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

i32 __f90_edfr(fmt_read_stmt* s) noexcept {
  unit_block* u = s->unit_ptr;
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    direct_input l{s};
    const rec::walk_stop w = rec::walk_after_last_item(l);
    if (w.err) return w.err;
    l.finish_transfer();
  }
  free_owned_format(s);
  varn::release_unit(u);
  return 0;
}

VARN_DFR_ITEMS(VARN_FORMATTED_READ_ITEM, fmt_read_stmt, varn::dfr::dfr_f77compat)

VARN_READ_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_READ, VARN_DIRECT_ENTRY, fmt_read_stmt)
VARN_DFR_CONTROLS(VARN_DESCRIPTOR_READ_CONTROLS, fmt_read_stmt)

}  // extern "C"
