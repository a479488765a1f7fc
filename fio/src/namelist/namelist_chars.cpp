// The character window of NAMELIST READ over the unit's buffer: a window on
// the file's bytes that keeps every character not yet consumed (and every
// one peeked at) while more are read behind them. Records mean nothing
// here beyond the newline character.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "error_numbers.h"
#include "input_records.h"
#include "namelist_read.h"
#include "unit_statement.h"

namespace varn::nlr {

namespace {

// The buffer reallocated to size bytes; null (the old one kept) on failure.
// The window is laid anew over it (buffer::place).
u8* resize(unit_block* u, u64 size) { return static_cast<u8*>(realloc(buffer::base(u), size)); }

// Makes room behind the kept bytes (the unread ones, and those the
// statement took since its restart point unless its file can be read again
// from there), keeping them at the same offset modulo B so that every read
// starts at the same alignment: 0, or 12 with the size asked for.
i32 room_behind_kept(state* s, u64* bytes) {
  unit_block* u = s->unit;
  s->line_end = nullptr;  // the bytes move
  const u64 B = s->block_size;
  const u64 S = s->normal_size;
  u8* const base = buffer::base(u);
  u8* const next = buffer::next(u);
  u8* from = next;
  if (s->restart) {
    if (u->unit_flags & UF_REGULAR)
      s->dropped += static_cast<u64>(next - s->restart);
    else
      from = s->restart;
  }
  const u64 taken = static_cast<u64>(next - from);
  const u64 cap = buffer::size(u);
  const u64 kept = static_cast<u64>(buffer::filled(u) - from);
  const u64 off = static_cast<u64>(from - base);
  const bool marked = s->restart;
  // The kept bytes now at `at` of the buffer b of size bytes.
  auto place = [&](u8* b, u64 size, u8* at) {
    buffer::place(u, b, size, at + taken, at + kept);
    s->restart = marked ? at : nullptr;
  };
  // The bytes a statement took may fill the buffer with a whole group: it
  // doubles then, so that a long group costs few reallocations.
  auto grown = [&](u64 size) { return taken && size < 2 * cap ? (2 * cap / B + 1) * B : size; };
  if (cap > S) {
    if (kept <= 256) {
      // Back to the normal size, the few kept bytes ending at base + B.
      u8 aside[256];
      memcpy(aside, from, kept);
      buffer::release(u);
      s->restart = nullptr;
      auto* b = static_cast<u8*>(malloc(S));
      if (!b) {
        *bytes = S;
        return err::no_memory;
      }
      u8* at = b + (kept ? B - kept : 0);
      memcpy(at, aside, kept);
      place(b, S, at);
      return 0;
    }
    if (off >= B) {
      u8* to = base + off % B;
      memmove(to, from, kept);
      const u64 need = off % B + kept;
      const u64 size = need < S ? S : (need / B + 1) * B;
      u8* b = resize(u, size);
      u64 held = size;
      if (!b) {
        b = base;  // kept as it is
        held = cap;
      }
      place(b, held, b + off % B);
      return 0;
    }
    const u64 size = grown((cap / B + 1) * B);
    u8* b = resize(u, size);
    if (!b) {
      *bytes = size;
      return err::no_memory;
    }
    place(b, size, b + off);
    return 0;
  }
  if (kept > 0 || cap == 0) {
    if (off < B) {
      u64 size = cap == 0 ? S : grown((cap / B + 1) * B);
      if (size < S) size = S;
      u8* b = resize(u, size);
      if (!b) {
        *bytes = size;
        return err::no_memory;
      }
      place(b, size, b + off);
      return 0;
    }
    u8* to = base + off % B;
    memmove(to, from, kept);
    place(base, cap, to);
    return 0;
  }
  place(base, cap, base);
  return 0;
}

// A read that failed. The read position goes back to the restart point,
// or the file to the bytes dropped since, so that the statement tried
// again (as IOSTAT=4 after a signal invites) reads the group again from
// where this one began.
i32 read_failed(state* s, i32 err) {
  unit_block* u = s->unit;
  if (!s->restart) return fail(s, err);
  if (s->dropped == 0) {
    buffer::consume_to(u, s->restart);
    return fail(s, err);
  }
  const off_t back = static_cast<off_t>(buffer::filled(u) - s->restart) + static_cast<off_t>(s->dropped);
  const bool moved = u->stream ? fseeko(u->stream, -back, SEEK_CUR) == 0
                               : lseek(u->fd, -back, SEEK_CUR) >= 0;
  if (moved) buffer::empty(u);
  return fail(s, err);
}

}  // namespace

i32 refill(state* s) noexcept {
  unit_block* u = s->unit;
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_BUFFER_GROWN);
  if (buffer::filled(u) >= buffer::limit(u)) {
    u64 bytes = 0;
    if (i32 err = room_behind_kept(s, &bytes)) return fail(s, err, bytes);
  }
  if (!u->stream) {
    const i64 n = input::read_tail(u);
    if (n < 0) return read_failed(s, static_cast<i32>(-n));
    if (n == 0) u->unit_flags |= UF_EOF_SEEN;
    return 0;
  }
  // One line at most, so that a terminal answers each typed line.
  const input::stream_fill f = input::read_stream_tail(u);
  if (f.err) clearerr_unlocked(u->stream);
  if (f.err == -1) {
    u->unit_flags |= UF_EOF_SEEN;
    return 0;
  }
  return f.err ? read_failed(s, f.err) : 0;
}

i32 read_more(state* s) noexcept {
  unit_block* u = s->unit;
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_BUFFER_GROWN);
  if (u->unit_flags & UF_EOF_SEEN) return 0;
  return refill(s);
}

int end_of_file(state* s, i32* status) noexcept {
  unit_block* u = s->unit;
  u->unit_flags |= UF_AT_EOF;
  if (s->flags & NL_END) {
    buffer::release(u);
    u->unit_flags &= ~UF_BUFFER_GROWN;
  }
  *status = fail(s, err::end_of_file);
  return -1;
}

int read_character_slow(state* s, i32* status) noexcept {
  unit_block* u = s->unit;
  if (u->unit_flags & (UF_EOF_SEEN | UF_AT_EOF)) return end_of_file(s, status);
  if (i32 err = refill(s)) {
    *status = err;
    return -1;
  }
  if (buffer::has_unread(u)) return buffer::take(u);
  return end_of_file(s, status);
}

int read_irrelevant_character(state* s, i32* status) noexcept {
  unit_block* u = s->unit;
  if (buffer::has_unread(u)) return buffer::take(u);
  if (u->unit_flags & (UF_EOF_SEEN | UF_AT_EOF)) return '\n';
  if (i32 err = refill(s)) {
    *status = err;
    return -1;
  }
  if (buffer::has_unread(u)) return buffer::take(u);
  return '\n';
}

int peek_ahead(state* s, i32* status) noexcept {
  unit_block* u = s->unit;
  for (;;) {
    const u64 have = buffer::unread(u);
    if (s->look_ahead < have) return buffer::next(u)[s->look_ahead++];
    if (u->unit_flags & (UF_EOF_SEEN | UF_AT_EOF)) {
      *status = 0;
      return -1;
    }
    if (i32 err = refill(s)) {
      *status = err;
      return -1;
    }
  }
}

i32 skip_to_eor(state* s, i32 code) noexcept {
  i32 st = 0;
  for (;;) {
    const int c = read_irrelevant_character(s, &st);
    if (c < 0) return st;
    if (c == '\n') return code;
  }
}

}  // namespace varn::nlr
