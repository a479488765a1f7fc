// Direct-access unformatted WRITE: one record of RECL bytes collected in
// the unit buffer, zero-filled and written at its place by the end call;
// and the FORTRAN 77 byte-stream mode (RECL=1), in which REC is a byte
// position and what the buffer cannot hold goes to the file at once.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "direct_files.h"
#include "interval16_items.h"
#include "unformatted.h"
#include "unformatted_record.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"
#include "write_out.h"

namespace {
using namespace varn;

unit_statement statement(unf_direct_stmt* s) { return {s->flags, s->unit, s->loc, s->ub}; }

bool byte_stream(const unf_direct_stmt* s) {
  return (s->flags & SF_F77_WRITE) && s->ub->recl == 1;
}

// The exit of a failed statement: nothing it collected reaches the file.
i32 fail(unf_direct_stmt* s, i32 err) {
  unit_block* u = s->ub;
  buffer::empty(u);
  return unit_error(s->flags, s->unit, s->loc, u, err);
}

// The byte-stream write: into the buffer while it has room; else what it
// holds goes to the file at byte REC - 1, and the bytes follow it there
// unless they fit in the emptied buffer.
i32 stream_write(unf_direct_stmt* s, const u8* p, u64 n) {
  unit_block* u = s->ub;
  if (n > unf::max_record) return fail(s, err::record_too_long);
  if (n <= buffer::room(u)) {
    buffer::put(u, p, n);
    return 0;
  }
  if (buffer::has_pending(u)) {
    const u64 len = buffer::pending(u);
    if (int err = write_bytes_at(u, buffer::written(u), len, s->rec - 1)) return fail(s, err);
    s->rec += static_cast<i64>(len);
  }
  buffer::empty(u);
  if (n <= u->block_size && n <= buffer::size(u)) {
    buffer::put(u, p, n);
    return 0;
  }
  if (int err = write_bytes_at(u, p, n, s->rec - 1)) return fail(s, err);
  s->rec += static_cast<i64>(n);
  return 0;
}

// Bytes of the record, in file order; in record mode their room is known.
inline i32 put_bytes(unf_direct_stmt* s, const u8* p, u64 n, bool stream) {
  if (stream) return stream_write(s, p, n);
  buffer::put(s->ub, p, n);
  return 0;
}

inline bool fits(const unit_block* u, u64 n) {
  return static_cast<u64>(reinterpret_cast<u8*>(u->record.end) - buffer::filled(u)) >= n;
}

// INTERVAL items take the record-mode road in both modes.
template <size_t S, unf::order O, bool interval = false>
[[gnu::always_inline]] inline i32 put_item(unf_direct_stmt* s, const void* v) {
  unit_block* u = s->ub;
  const u8* p = static_cast<const u8*>(v);
  u8 b[S];
  if (S > 1 && unf::swapped(u)) {
    unf::in_file_order<S, O>(b, v);
    p = b;
  }
  const bool stream = !interval && byte_stream(s);
  if (!stream && !fits(u, S)) return fail(s, err::record_too_long);
  return put_bytes(s, p, S, stream);
}

}  // namespace

extern "C" {

i32 __f90_sduw(unf_direct_stmt* s) noexcept {
  if (i32 err = start_on_unit(statement(s), unformatted_direct_write_kind)) return err;
  unit_block* u = s->ub;
  u->unit_flags2 &= ~UF2_FILE_CACHED;
  if (s->rec < 1) return fail(s, err::bad_record_number);
  const bool stream = byte_stream(s);
  i64 at;
  if (!stream && !direct::record_position(s->rec, u->recl, &at)) return fail(s, EFBIG);
  u->next_record = direct::next_record(s->rec);
  if (stream) {
    if (!buffer::allocated(u)) {
      const u64 size = u->block_size ? u->block_size : 1024;
      u8* b = static_cast<u8*>(malloc(size));
      if (!b) return fail(s, err::no_memory);
      buffer::adopt(u, b, size);
    }
  } else if (!buffer::allocated(u) || buffer::size(u) < static_cast<u64>(u->recl)) {
    // The record window is RECL bytes, whatever buffer an earlier statement left.
    if (!buffer::resize(u, static_cast<u64>(u->recl))) return fail(s, err::no_memory);
  }
  buffer::empty(u);
  u8* const end = stream ? buffer::limit(u) : buffer::base(u) + u->recl;
  u->record.end = reinterpret_cast<char*>(end);
  return 0;
}

i32 __f90_eduw(unf_direct_stmt* s) noexcept {
  unit_block* u = s->ub;
  if (u->unit_flags & UF_NESTED_HOLD) return fail(s, err::reentrant_io);
  int err = 0;
  if (byte_stream(s)) {
    const u64 len = static_cast<u64>(buffer::offset(u, buffer::filled(u)));
    u->next_record = s->rec + static_cast<i64>(len);
    if (len) err = write_bytes_at(u, buffer::base(u), len, s->rec - 1);
  } else {
    u8* const at = buffer::filled(u);
    memset(at, 0, static_cast<size_t>(reinterpret_cast<u8*>(u->record.end) - at));
    err = write_bytes_at(u, buffer::base(u), static_cast<u64>(u->recl), (s->rec - 1) * u->recl);
  }
  if (err) return fail(s, err);
  buffer::empty(u);
  varn::release_unit(u);
  return 0;
}

VARN_DUW_ITEMS(VARN_UNF_WRITE_ITEM, unf_direct_stmt)
VARN_UNF_WRITE_ITEM(__f90_duw_ia32, interval, void, 32, unf_direct_stmt)

i32 __f90_duw_n(unf_direct_stmt* s, const void* v, u64 n) noexcept {
  unit_block* u = s->ub;
  const bool stream = byte_stream(s);
  if (!stream && !fits(u, n)) return fail(s, err::record_too_long);
  if (i32 err = unf::union_refusal(s->flags, u)) return fail(s, err);
  const u8* src = static_cast<const u8*>(v);
  const u64 e = unf::reversal_of(s->flags, u);
  if (!e) return put_bytes(s, src, n, stream);
  return unf::put_reversed(src, n, e,
                           [&](const u8* p, u64 len) { return put_bytes(s, p, len, stream); });
}

i32 __f90_duw_pad(unf_direct_stmt* s, const i32* pads) noexcept {
  unit_block* u = s->ub;
  const u64 n = unf::pad_count(pads, u);
  if (n == 0) return 0;
  if (!byte_stream(s)) {
    if (!fits(u, n)) return fail(s, err::record_too_long);
    buffer::put_zeros(u, n);
    return 0;
  }
  return unf::put_zeros(n, [s](const u8* p, u64 len) { return stream_write(s, p, len); });
}

}  // extern "C"
