// The records of formatted input on a sequential or stream unit: the next
// record of the file made current in the unit's buffer (unit_buffer.h),
// where the editing reads it in place, and the buffer's own upkeep.
//
// The record is what the statement reads: up to its newline, or to the end
// of what was read for a last line without one. Between statements a unit
// that holds a record (UF_RECORD_IN_BUFFER, left by a non-advancing READ)
// has its next byte where the next READ resumes.
#pragma once
#include <cstring>

#include "formatted.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_statement.h"
#include "varn.h"

namespace varn::input {

// How reading a record ended: 0 with a record current; else -1 (end of
// file), an errno value, or 12 with the bytes the buffer could not grow to.
// The unit is still held: the statement's exit comes next.
struct read_status {
  i32 err;
  u64 bytes;
};

// The unread bytes up to end become the current record; the file goes on
// at next.
[[gnu::always_inline]] inline void take_record(unit_block* u, u8* end, u8* next) noexcept {
  u->unit_flags |= UF_RECORD_IN_BUFFER;
  buffer::take_record(u, end, next);
}

// The reads of a unit's file into its buffer's free tail, after what was
// read, that every reader of formatted input shares. An interrupted read
// is repeated, the bytes read kept, when the unit asks for it
// (UF_RETRY_EINTR).
// One read(2) on the descriptor: the bytes read (the buffer filled over
// them), 0 at the end of the file, or -errno.
i64 read_tail(unit_block* u) noexcept;
// A stdio stream byte by byte, never past a newline (what the stream holds
// beyond it belongs to whoever reads it next): until a newline is stored,
// the tail is full, or the stream ends or fails.
struct stream_fill {
  i32 err;       // 0, -1 at the end of the stream, or errno
  bool newline;  // the last byte stored is a newline
};
stream_fill read_stream_tail(unit_block* u) noexcept;

// The buffer grows in steps of this many bytes, the first time straight to
// it, and only when one unfinished record fills it.
constexpr u64 growth_step = 8192;

// Room for at least one more byte after what was read, the bytes from keep
// on (keep <= next: the unfinished record) kept: they move to the base, or,
// when they fill the whole buffer, it grows by step bytes (to step when it
// is smaller) and UF_BUFFER_GROWN marks it. 0, or 12 with the size asked
// for (the buffer is then as it was).
read_status room_after_kept(unit_block* u, u8* keep, u64 step = growth_step) noexcept;

// Reading on from the file once the unread bytes held no newline; only new
// bytes are searched.
read_status read_record(unit_block* u) noexcept;

// The next record of the unit: found among the bytes read ahead when it
// can be, else read from the file (a descriptor in blocks of the free
// space, a stdio stream byte by byte up to the newline).
[[gnu::always_inline]] inline read_status next_record(unit_block* u) noexcept {
  if (buffer::has_unread(u)) {
    if (auto* nl = static_cast<u8*>(memchr(buffer::next(u), '\n', buffer::unread(u)))) {
      take_record(u, nl, nl + 1);
      return {0, 0};
    }
  }
  return read_record(u);
}

// Frees the buffer and forgets its records.
void free_buffer(unit_block* u) noexcept;

// Brings a grown buffer (UF_BUFFER_GROWN) that holds no record back towards
// block_size, unless the data still unread fills half of it: freed when
// nothing is left, else the data moved to the front and the buffer cut to
// block_size, or to the data when that is more.
read_status shrink_buffer(unit_block* u) noexcept;

// A fresh buffer of block_size bytes for a unit that has none; 0, or 12
// with the bytes asked for.
read_status new_buffer(unit_block* u) noexcept;

// The buffer a READ starts with: one that an earlier READ grew is brought
// back towards block_size, unless a record is held in it (its pointers
// would move), and a unit without one gets one.
read_status restore_buffer(unit_block* u) noexcept;
[[gnu::always_inline]] inline read_status start_buffer(unit_block* u) noexcept {
  if (__builtin_expect(!buffer::allocated(u) || (u->unit_flags & UF_BUFFER_GROWN), 0))
    return restore_buffer(u);
  return {0, 0};
}

// The first record of a READ: the rest of one that a non-advancing READ
// left held, from where it stopped (T and TL count from there; the record
// itself is behind), or the next record. A held record consumed whole gives
// its empty rest, or for a last line without newline the end of file.
[[gnu::always_inline]] inline read_status first_record(unit_block* u) noexcept {
  if (u->unit_flags & UF_RECORD_IN_BUFFER) {
    u8* const end = reinterpret_cast<u8*>(u->record.end);
    if (buffer::next(u) < end) {
      buffer::take_record(u, end, end + 1);
      return {0, 0};
    }
  }
  return next_record(u);
}

// A READ's end: a grown buffer that holds no record for the next statement
// is brought back towards block_size; not by a READ inside another one on
// the unit (a function in its input list runs it), which leaves the memory
// where the outer READ goes on reading.
[[gnu::always_inline]] inline read_status settle_buffer(unit_block* u) noexcept {
  if (__builtin_expect((u->unit_flags & (UF_BUFFER_GROWN | UF_RECORD_IN_BUFFER)) == UF_BUFFER_GROWN, 0))
    if (!start::held_before(u)) return shrink_buffer(u);
  return {0, 0};
}

// The exit of a READ inside another one on the unit that may have moved the
// memory where the outer READ's record lay: the outer READ reads on from
// the next byte, in an empty record (a buffer freed has taken the record
// with it).
inline void leave_outer_at_next(unit_block* u) noexcept {
  if (!start::held_before(u) || !buffer::allocated(u)) return;
  u8* const next = buffer::next(u);
  buffer::take_record(u, next, next);
}

// The statement's exit after a record could not be read.
[[gnu::cold]] i32 record_failed(fmt_read_stmt* s, read_status r) noexcept;

// The next record of the statement's unit; a nonzero result has ended the
// statement (the format freed, the unit given up, or the report written).
[[gnu::always_inline]] inline i32 getrec(fmt_read_stmt* s) noexcept {
  const read_status r = next_record(s->unit_ptr);
  return __builtin_expect(r.err == 0, 1) ? 0 : record_failed(s, r);
}

}  // namespace varn::input
