// A unit's buffer: one block of memory and the pointers into it that every
// transfer moves. The engines read and move them only through the
// operations here; each operation that moves one keeps the order below,
// checked after it in debug builds.
//
//   base <= written <= filled <= limit
//   input: base <= next <= filled
//
//   base .. limit  the memory; both null while the unit has none, and then
//                  written and filled are null too.
//   written        the first byte not yet written to the file: the output
//                  pending write-out is written .. filled.
//   next           input: the next unread byte, where the next record of
//                  the file begins. Output: the start of the open record;
//                  the bytes before it are completed records, each ended
//                  by its newline. A write-out may send part of the open
//                  record too, so written may lie past next.
//   filled         input: the end of what was read from the file. Output:
//                  where the next byte goes.
//
// One exception on input: after the last line of a file without a newline,
// next is filled + 1, past the newline the line lacks, so that nothing past
// filled is ever read. Output relies on no bound of next: the write-out and
// the drop of a failed statement go by written, filled and the mark.
//
// The current record is u->record (rec::cursor), start .. end within the
// buffer, except where an engine lays its record elsewhere (a direct-access
// record of RECL bytes, NAMELIST READ's window). A current input record has
// start <= high <= end, and next lies past it. An output record's position
// may lie past its high-water mark after T, TR or X, and past limit too;
// nothing is ever stored at or past limit.
//
// What a caller must keep true, beyond the order above:
//
//   the mark       While a formatted, list-directed or NAMELIST WRITE runs
//                  (UF2_DROP_ON_FAILURE, set by the shared start for the
//                  statement that took the unit's first hold), mark() is
//                  where its bytes begin and mark_column the column there:
//                  its exit drops what follows when none of it has reached
//                  the file. The operations here keep it true: a write-out
//                  past it keeps the statement's bytes (UF2_MARK_KEPT, all
//                  that it placed then follows), and when bytes leave the
//                  buffer's front (a move to the base, emptying, freeing)
//                  a mark past them moves down with the rest, one among
//                  them stops at the base with the column of the line
//                  there. Growth keeps it, as an offset. Output sent
//                  around the buffer, straight from a caller's memory, is
//                  told with sent_around. No caller sets the mark but the
//                  shared start; nothing may drop bytes before it but its
//                  exit. A marked formatted WRITE's open record is not yet
//                  part of what the buffer holds (UF2_MARK_RECORD): a
//                  statement that begins inside its items gets it handed
//                  over first (hand_over_record), and the WRITE goes on
//                  after what that one placed (resume_after_nested).
//   kept           While an unformatted READ runs, kept() (the storage of
//                  record.start: that READ keeps no record there) is where
//                  the bytes it keeps for a READ tried again begin, at or
//                  before next. The compactions take it as their `keep`,
//                  and the READ sets it again after every compaction and
//                  growth (to the base, where they leave those bytes).
//   line behind    UF2_LINE_BEHIND: positioning or a READ left an open line
//                  behind, so nothing may end that line where output now
//                  goes. The write layer clears it whenever bytes reach the
//                  file: output then continues where they went.
#pragma once
#include <cstdlib>
#include <cstring>

#include "assertion.h"
#include "heap.h"
#include "unit.h"
#include "varn.h"

// A check of the order and rules above, on in debug builds only.
#ifndef NDEBUG
#define VARN_BUFFER_CHECK(e, text) VARN_CHECK_AS(e, text)
#else
#define VARN_BUFFER_CHECK(e, text) ((void)0)
#endif

namespace varn::buffer {

// The order above (next's bound for input only: output does not rely on
// it); a no-op outside debug builds.
inline void check(const unit_block* u) noexcept {
#ifndef NDEBUG
  if (!u->buffer_base) {
    VARN_CHECK_AS(!u->buffer_end && !u->flush_ptr && !u->data_end,
                  "a unit without a buffer has no buffer pointers");
    return;
  }
  VARN_CHECK_AS(u->buffer_base <= u->flush_ptr && u->flush_ptr <= u->data_end &&
                    u->data_end <= u->buffer_end,
                "base <= written <= filled <= limit");
  VARN_CHECK_AS(!(u->unit_flags2 & UF2_DROP_ON_FAILURE) ||
                    (u->mark_offset >= 0 && u->buffer_base + u->mark_offset <= u->data_end),
                "base <= mark <= filled");
#else
  (void)u;
#endif
}
inline void check_input(const unit_block* u) noexcept {
#ifndef NDEBUG
  check(u);
  VARN_CHECK_AS(u->buffer_base <= u->data_ptr && u->data_ptr <= u->data_end + 1,
                "base <= next <= filled (+ 1 past a last line without newline)");
#else
  (void)u;
#endif
}
// And for a current input record.
inline void check_input_record(const unit_block* u) noexcept {
#ifndef NDEBUG
  check_input(u);
  VARN_CHECK_AS(u->record.start <= u->record.high && u->record.high <= u->record.end,
                "record start <= high <= end");
#else
  (void)u;
#endif
}

// The memory.
inline bool allocated(const unit_block* u) noexcept { return u->buffer_base != nullptr; }
inline u8* base(const unit_block* u) noexcept { return u->buffer_base; }
inline u8* limit(const unit_block* u) noexcept { return u->buffer_end; }
inline u64 size(const unit_block* u) noexcept {
  return static_cast<u64>(u->buffer_end - u->buffer_base);
}
// A place in the buffer as an offset from its base, which stays true when
// the buffer moves.
inline i64 offset(const unit_block* u, const void* p) noexcept {
  return static_cast<const u8*>(p) - u->buffer_base;
}
inline bool contains(const unit_block* u, const void* p) noexcept {
  return p >= static_cast<const void*>(u->buffer_base) && p < static_cast<const void*>(u->buffer_end);
}

// The failure mark (see the top): whether it is set, where it lies, and
// the column of the line at p, at or past it.
inline bool marked(const unit_block* u) noexcept { return u->unit_flags2 & UF2_DROP_ON_FAILURE; }
inline u8* mark(const unit_block* u) noexcept { return u->buffer_base + u->mark_offset; }
inline i64 column_at(const unit_block* u, const u8* p) noexcept {
  const u8* const m = mark(u);
  if (p <= m) return u->mark_column;
  const void* nl = memrchr(m, '\n', static_cast<size_t>(p - m));
  return nl ? p - (static_cast<const u8*>(nl) + 1) : u->mark_column + (p - m);
}
// The bytes before p leave the buffer's front, those from p on about to
// move to the base: a mark at or past p moves with them, one before it
// stops at the base with the column at p (0 after a record's newline, the
// common case, without a search). Call before the bytes move.
[[gnu::always_inline]] inline void front_leaves(unit_block* u, const u8* p) noexcept {
  if (!marked(u)) return;
  const u8* const m = mark(u);
  if (m >= p) {
    u->mark_offset = m - p;
    return;
  }
  u->mark_column = p[-1] == '\n' ? 0 : column_at(u, p);
  u->mark_offset = 0;
}
// New memory of size bytes at b, empty (the record is left alone).
inline void adopt(unit_block* u, u8* b, u64 size) noexcept {
  u->buffer_base = u->flush_ptr = u->data_ptr = u->data_end = b;
  u->buffer_end = b + size;
  u->mark_offset = 0;
  check(u);
}
// A unit that has no memory and no record.
inline void none(unit_block* u) noexcept {
  u->buffer_base = u->buffer_end = u->flush_ptr = u->data_ptr = u->data_end = nullptr;
  u->record = {};
  u->mark_offset = 0;
}
// The memory freed; nothing left.
inline void release(unit_block* u) noexcept {
  front_leaves(u, u->data_end);
  free(u->buffer_base);
  none(u);
}
// The memory resized to size bytes (allocated when there is none; never
// less than one byte is asked for): every position keeps its offset, those
// past a smaller size stop at its limit. False, the buffer as it was, when
// realloc fails. Out of line: its callers' common paths keep their
// registers.
[[gnu::noinline]] inline bool resize(unit_block* u, u64 size) noexcept {
  u8* const old = u->buffer_base;
  auto at = [old, size](const u8* p) {
    const u64 k = static_cast<u64>(p - old);
    return k < size ? k : size;
  };
  const u64 w = at(u->flush_ptr), n = at(u->data_ptr), f = at(u->data_end);
  auto* b = static_cast<u8*>(heap_realloc(heap_use::unit_buffer, old, size ? size : 1));
  if (!b) return false;
  u->buffer_base = b;
  u->buffer_end = b + size;
  u->flush_ptr = b + w;
  u->data_ptr = b + n;
  u->data_end = b + f;
  if (static_cast<u64>(u->mark_offset) > size) u->mark_offset = static_cast<i64>(size);
  check(u);
  return true;
}
// The memory resized to size bytes, bigger than before: every position and
// the record keep their offsets.
[[gnu::noinline]] inline bool grow_with_record(unit_block* u, u64 size) noexcept {
  const char* const o = reinterpret_cast<const char*>(u->buffer_base);
  rec::cursor& c = u->record;
  const ptrdiff_t cs = c.start - o, cp = c.pos - o, ch = c.high - o, ce = c.end - o;
  if (!resize(u, size)) return false;
  char* const nb = reinterpret_cast<char*>(u->buffer_base);
  c = {nb + cs, nb + cp, nb + ch, nb + ce};
  return true;
}

// The positions.
inline u8* written(const unit_block* u) noexcept { return u->flush_ptr; }
inline u8* next(const unit_block* u) noexcept { return u->data_ptr; }
inline u8* filled(const unit_block* u) noexcept { return u->data_end; }
// Output: the bytes pending write-out, and whether there are any.
inline u64 pending(const unit_block* u) noexcept {
  return static_cast<u64>(u->data_end - u->flush_ptr);
}
inline bool has_pending(const unit_block* u) noexcept { return u->flush_ptr < u->data_end; }
// Input: whether bytes read are left unread, and how many.
inline bool has_unread(const unit_block* u) noexcept { return u->data_ptr < u->data_end; }
inline u64 unread(const unit_block* u) noexcept {
  return static_cast<u64>(u->data_end - u->data_ptr);
}
// Input: what the file's offset lies ahead of the next unread byte, as a
// step back (0 or negative).
inline i64 read_ahead_back(const unit_block* u) noexcept {
  return u->data_ptr < u->data_end ? u->data_ptr - u->data_end : 0;
}
// Output: the room left after filled.
inline u64 room(const unit_block* u) noexcept { return static_cast<u64>(u->buffer_end - u->data_end); }

// Either direction.
// Nothing written, nothing read: every position at the base.
inline void empty(unit_block* u) noexcept {
  front_leaves(u, u->data_end);
  u->flush_ptr = u->data_ptr = u->data_end = u->buffer_base;
  check(u);
}
// The same, and the record empty at the base: the state a positioning
// leaves for a transfer in either direction.
inline void reset(unit_block* u) noexcept {
  empty(u);
  char* const b = reinterpret_cast<char*>(u->buffer_base);
  u->record = {b, b, b, b};
}
// Nothing written, nothing taken: written and next at the base, what was
// read kept.
inline void restart(unit_block* u) noexcept {
  u->flush_ptr = u->data_ptr = u->buffer_base;
  check_input(u);
}
// n more bytes stand at filled: read from the file, or placed by output.
inline void fill(unit_block* u, u64 n) noexcept {
  u->data_end += n;
  check(u);
}
// What the buffer holds ends at p.
inline void fill_to(unit_block* u, u8* p) noexcept {
  u->data_end = p;
  check(u);
}
// The bytes from `from` to filled moved to the base, written and next
// there (the callers check).
inline void move_to_base(unit_block* u, u8* from) noexcept {
  const u64 n = static_cast<u64>(u->data_end - from);
  front_leaves(u, from);
  memmove(u->buffer_base, from, n);
  u->flush_ptr = u->data_ptr = u->buffer_base;
  u->data_end = u->buffer_base + n;
}

// Output.
// Output: n bytes from p placed at filled (n <= room).
inline void put(unit_block* u, const void* p, u64 n) noexcept {
  memcpy(u->data_end, p, n);
  u->data_end += n;
  check(u);
}
// Output: n zero bytes placed at filled (n <= room).
inline void put_zeros(unit_block* u, u64 n) noexcept {
  memset(u->data_end, 0, n);
  u->data_end += n;
  check(u);
}
// Output: n bytes of the file's pending output have been written; those
// of a marked statement are its to keep.
inline void written_out(unit_block* u, u64 n) noexcept {
  u->flush_ptr += n;
  if (marked(u) && u->flush_ptr > mark(u)) u->unit_flags2 |= UF2_MARK_KEPT;
  check(u);
}
// Output: bytes that follow all the buffer holds (none of it pending) went
// to the file around it, from the caller's memory, and the line goes on at
// `column`: a marked statement keeps what it placed, and its mark, at
// filled, has that column.
inline void sent_around(unit_block* u, i64 column) noexcept {
  VARN_BUFFER_CHECK(u->flush_ptr == u->data_end, "nothing pending before bytes sent around it");
  if (!marked(u)) return;
  u->unit_flags2 |= UF2_MARK_KEPT;
  u->mark_offset = offset(u, u->data_end);
  u->mark_column = column;
}
// Output: a new record opens at filled, where the last one ended.
[[gnu::always_inline]] inline void open_record(unit_block* u) noexcept {
  char* const p = reinterpret_cast<char*>(u->data_end);
  u->record = {p, p, p, p};
}
// Output: the record before p is complete; the next one opens at p.
[[gnu::always_inline]] inline void open_record_at(unit_block* u, u8* p) noexcept {
  u->data_ptr = u->data_end = p;
  char* const c = reinterpret_cast<char*>(p);
  u->record = {c, c, c, c};
  check(u);
}
// Output: the open record ends at its high-water mark, and so does what
// the buffer holds.
[[gnu::always_inline]] inline void end_at_high(unit_block* u) noexcept {
  u->record.end = u->record.high;
  u->data_end = reinterpret_cast<u8*>(u->record.high);
  check(u);
}
// Output: everything placed so far belongs to completed records, or to a
// line the next statement continues.
inline void records_done(unit_block* u) noexcept {
  u->data_ptr = u->data_end;
  check(u);
}
// Output: the marked statement is a formatted WRITE, whose open record
// (start .. high) is the unit's record and not yet part of what the buffer
// holds.
inline bool record_marked(const unit_block* u) noexcept {
  return (u->unit_flags2 & (UF2_DROP_ON_FAILURE | UF2_MARK_RECORD)) ==
         (UF2_DROP_ON_FAILURE | UF2_MARK_RECORD);
}
// Output: a statement begins inside the marked formatted WRITE's items (a
// function in its I/O list runs it): what the WRITE placed in its record
// becomes part of what the buffer holds, as a line left open, so that the
// nested statement's bytes follow it; the record starts anew, empty, where
// they go.
inline void hand_over_record(unit_block* u) noexcept {
  if (!record_marked(u)) return;
  const rec::cursor& c = u->record;
  if (c.high > c.start) {
    u->column += c.high - c.start;
    end_at_high(u);
  }
  records_done(u);
  open_record(u);
}
// Output: a statement nested in the marked formatted WRITE's items has
// ended. A record left empty where the hand-over put it, while the nested
// statement placed or sent bytes that its own record did not take, opens
// again where the buffer's bytes end: the WRITE goes on after them.
inline void resume_after_nested(unit_block* u) noexcept {
  if (!record_marked(u)) return;
  const rec::cursor& c = u->record;
  if (c.start == c.pos && c.pos == c.high && c.start != reinterpret_cast<char*>(u->data_end))
    open_record(u);
}
// Output: the open record starts at p; the bytes before it are completed
// records.
inline void records_done_to(unit_block* u, u8* p) noexcept {
  u->data_ptr = p;
  check(u);
}
// Output: the last n bytes placed taken back.
inline void take_back(unit_block* u, u64 n) noexcept {
  u->data_end -= n;
  check(u);
}
// Output: what the buffer holds ends at p (p <= filled: bytes dropped),
// the open record starting no later.
inline void cut_at(unit_block* u, u8* p) noexcept {
  VARN_BUFFER_CHECK(!marked(u) || p >= mark(u), "only the exit drops a marked statement's bytes");
  u->data_end = p;
  if (u->data_ptr > p) u->data_ptr = p;
  check(u);
}
// Output: the bytes before from have gone to the file; those from it on
// move to the base, the open record's start with them (to the base when
// it lay before from), and so do any that went already.
inline void shift_to_base(unit_block* u, u8* from) noexcept {
  VARN_BUFFER_CHECK(u->flush_ptr >= from, "the bytes before the shift have gone");
  u8* const b = u->buffer_base;
  const ptrdiff_t shift = from - b;
  front_leaves(u, from);
  memmove(b, from, static_cast<size_t>(u->data_end - from));
  u->data_end -= shift;
  u->data_ptr = u->data_ptr > from ? u->data_ptr - shift : b;
  u->flush_ptr -= shift;
  check(u);
}
// Output: the bytes before the open record have gone to the file; the
// record, up to its high-water mark, moves to the base with its cursor.
inline void record_to_base(unit_block* u) noexcept {
  rec::cursor& c = u->record;
  const ptrdiff_t shift = c.start - reinterpret_cast<char*>(u->buffer_base);
  u->data_end = reinterpret_cast<u8*>(c.high);
  shift_to_base(u, reinterpret_cast<u8*>(c.start));
  c = {c.start - shift, c.pos - shift, c.high - shift, c.high - shift};
}
// Output: the pending bytes moved to the base, the open record starting
// there.
inline void pending_to_base(unit_block* u) noexcept {
  move_to_base(u, u->flush_ptr);
  check(u);
}
// Output: n bytes from p added after the pending bytes. Where they do not
// fit, the pending bytes move to the base, and then the buffer grows to
// hold at least `grow` more (UF_BUFFER_GROWN, so that it is given back once
// they have gone). False without the memory: nothing added, and the open
// record's start is left for the caller to settle.
inline bool add_pending(unit_block* u, const void* p, u64 n, u64 grow = 0) noexcept {
  if (n == 0) return true;
  if (room(u) < n && written(u) > base(u)) pending_to_base(u);
  if (room(u) < n) {
    if (!resize(u, static_cast<u64>(offset(u, filled(u))) + (grow > n ? grow : n))) return false;
    u->unit_flags |= UF_BUFFER_GROWN;
  }
  put(u, p, n);
  return true;
}
// Output: a newline after the pending bytes, ending the record they end
// in; a full buffer grows by more bytes. False without the memory.
inline bool end_pending_line(unit_block* u, u64 more) noexcept {
  if (!add_pending(u, "\n", 1, more)) return false;
  records_done(u);
  return true;
}
// Output after input: what was read and not taken is dropped, and output
// goes on at next (at the base when that is the limit).
inline void output_at_next(unit_block* u) noexcept {
  if (u->data_ptr == u->buffer_end) u->data_ptr = u->buffer_base;
  u->flush_ptr = u->data_end = u->data_ptr;
  check(u);
}

// Input.
// Input: where the bytes an unformatted READ keeps unread for a statement
// tried again begin (at or before next); null: none are kept.
inline u8* kept(const unit_block* u) noexcept { return u->record_start; }
inline void keep_from(unit_block* u, u8* p) noexcept { u->record_start = p; }
// Input: the bytes from keep on (keep <= next: some of them taken) moved
// to the base, next with them, nothing written before them.
inline void compact_from(unit_block* u, u8* keep) noexcept {
  const ptrdiff_t taken = u->data_ptr - keep;
  move_to_base(u, keep);
  u->data_ptr += taken;
  check_input(u);
}
// Input: the unread bytes moved to the base, nothing written before them.
inline void compact(unit_block* u) noexcept { compact_from(u, u->data_ptr); }
// Input: the unread bytes moved down by shift bytes, nothing written after
// them.
inline void shift_down(unit_block* u, u64 shift) noexcept {
  memmove(u->data_ptr - shift, u->data_ptr, unread(u));
  u->data_ptr -= shift;
  u->data_end -= shift;
  if (u->flush_ptr > u->data_ptr) u->flush_ptr = u->data_ptr;
  check_input(u);
}
// Input: n bytes after next taken.
inline void consume(unit_block* u, u64 n) noexcept {
  u->data_ptr += n;
  check_input(u);
}
// Input: everything up to p taken (p may lie before next: bytes given back).
inline void consume_to(unit_block* u, u8* p) noexcept {
  u->data_ptr = p;
  check_input(u);
}
// Input: every byte read taken.
inline void consume_all(unit_block* u) noexcept { consume_to(u, u->data_end); }
// Input: the next unread byte, taken.
[[gnu::always_inline]] inline u8 take(unit_block* u) noexcept {
  const u8 c = *u->data_ptr++;
  check_input(u);
  return c;
}
// Input: the last n bytes taken are unread again.
inline void give_back(unit_block* u, u64 n) noexcept {
  u->data_ptr -= n;
  check_input(u);
}
// Input: nothing before next is kept for writing (written moves to it).
inline void forget_before_next(unit_block* u) noexcept {
  u->flush_ptr = u->data_ptr;
  check_input(u);
}
// Input: the memory is b of size bytes (null: none), read up to filled and
// taken up to next, nothing before next kept: a window that an engine lays
// over its own bytes.
inline void place(unit_block* u, u8* b, u64 size, u8* next, u8* filled) noexcept {
  u->buffer_base = b;
  u->buffer_end = b ? b + size : nullptr;
  u->flush_ptr = u->data_ptr = next;
  u->data_end = filled;
  check_input(u);
}
// Input: next .. end becomes the current record, read from its start;
// the file goes on at after.
[[gnu::always_inline]] inline void take_record(unit_block* u, u8* end, u8* after) noexcept {
  char* const s = reinterpret_cast<char*>(u->data_ptr);
  u->record = {s, s, s, reinterpret_cast<char*>(end)};
  u->data_ptr = after;
  check_input_record(u);
}

}  // namespace varn::buffer
