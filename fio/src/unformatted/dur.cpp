// Direct-access unformatted READ: the start reads record REC whole into the
// unit buffer and the items are copied out of it; in the FORTRAN 77
// byte-stream mode (RECL=1) the buffer holds the whole file, kept for the
// next such READ while nothing may have changed the file, and REC is the
// byte position of the first byte.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "direct_files.h"
#include "unformatted.h"
#include "unformatted_record.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"

namespace {
using namespace varn;

unit_statement statement(unf_direct_stmt* s) { return {s->flags, s->unit, s->loc, s->ub}; }

bool byte_stream(const unf_direct_stmt* s) {
  return (s->flags & SF_F77_READ) && s->ub->recl == 1;
}

i32 fail(unf_direct_stmt* s, i32 err, u64 bytes = 0) {
  return unit_error(s->flags, s->unit, s->loc, s->ub, err, bytes);
}

// The end of the byte stream: the next record is the byte after the last
// one handed out.
i32 end_of_file(unf_direct_stmt* s) {
  unit_block* u = s->ub;
  u->next_record = (buffer::next(u) - buffer::written(u)) + 1;
  return fail(s, err::end_of_file);
}

// An item that passes the end of the record or of the file.
[[gnu::noinline]] i32 past_end(unf_direct_stmt* s) {
  return byte_stream(s) ? end_of_file(s) : fail(s, err::record_too_long);
}

inline void moved(unf_direct_stmt* s) {
  unit_block* u = s->ub;
  if (byte_stream(s)) u->next_record = (buffer::next(u) - buffer::written(u)) + 1;
}

// Copies n bytes of the record, or what is left of it and fails.
inline i32 copy_out(unf_direct_stmt* s, u8* to, u64 n) {
  unit_block* u = s->ub;
  const u64 held = buffer::unread(u);
  const u64 k = n <= held ? n : held;
  memcpy(to, buffer::next(u), k);
  buffer::consume(u, k);
  if (k < n) return past_end(s);
  moved(s);
  return 0;
}

// A failed item is reversed too, as far as it was copied.
template <size_t S>
[[gnu::always_inline]] inline i32 get_item(unf_direct_stmt* s, void* to) {
  unit_block* u = s->ub;
  const u64 held = buffer::unread(u);
  const bool whole = held >= S;
  memcpy(to, buffer::next(u), whole ? S : held);
  buffer::consume(u, whole ? S : held);
  if (unf::swapped(u)) unf::reverse_read_item<S>(to, s->flags);
  if (!whole) return past_end(s);
  moved(s);
  return 0;
}

i32 read_record(unf_direct_stmt* s) {
  unit_block* u = s->ub;
  u->unit_flags2 &= ~UF2_FILE_CACHED;
  i64 at;
  if (!direct::record_position(s->rec, u->recl, &at)) return fail(s, err::record_not_in_file);
  const u64 recl = static_cast<u64>(u->recl);
  if (!buffer::allocated(u) || buffer::size(u) < recl)
    if (!direct::resize_buffer(u, recl)) return fail(s, err::no_memory, recl);
  buffer::restart(u);
  u8* const b = buffer::base(u);
  u64 got;
  if (int err = direct::read_at(u, b, recl, at, &got)) return fail(s, err);
  if (got < recl) return fail(s, err::record_not_in_file);
  buffer::fill_to(u, b + recl);
  return 0;
}

i32 read_file(unf_direct_stmt* s) {
  unit_block* u = s->ub;
  const direct::image_status st = direct::load_image(u);
  if (st.err) return fail(s, st.err, st.bytes);
  if (st.short_read) return end_of_file(s);
  // A position past the end is the end: the first item meets it.
  const u64 skip = static_cast<u64>(s->rec - 1);
  buffer::restart(u);
  if (skip <= buffer::size(u))
    buffer::consume(u, skip);
  else
    buffer::consume_all(u);
  return 0;
}

}  // namespace

extern "C" {

i32 __f90_sdur(unf_direct_stmt* s) noexcept {
  if (i32 err = start_on_unit(statement(s), unformatted_direct_read_kind)) return err;
  if (s->rec < 1) return fail(s, err::bad_record_number);
  s->ub->next_record = direct::next_record(s->rec);
  return byte_stream(s) ? read_file(s) : read_record(s);
}

i32 __f90_edur(unf_direct_stmt* s) noexcept {
  unit_block* u = s->ub;
  if (u->unit_flags & UF_NESTED_HOLD) return fail(s, err::reentrant_io);
  varn::release_unit(u);
  return 0;
}

VARN_DUR_ITEMS(VARN_UNF_READ_ITEM, unf_direct_stmt)

i32 __f90_dur_n(unf_direct_stmt* s, void* to, u64 n) noexcept {
  unit_block* u = s->ub;
  if (i32 err = unf::union_refusal(s->flags, u)) return fail(s, err);
  u8* dst = static_cast<u8*>(to);
  const u64 e = unf::reversal_of(s->flags, u);
  if (!e) return copy_out(s, dst, n);
  return unf::get_reversed(dst, n, e, [s](u8* p, u64 len) { return copy_out(s, p, len); });
}

i32 __f90_dur_pad(unf_direct_stmt* s, const i32* pads) noexcept {
  unit_block* u = s->ub;
  const u64 n = unf::pad_count(pads, u);
  if (n == 0) return 0;
  if (n > buffer::unread(u)) {
    buffer::consume_all(u);
    return past_end(s);
  }
  buffer::consume(u, n);
  moved(s);
  return 0;
}

}  // extern "C"
