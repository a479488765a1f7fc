// The character window of NAMELIST READ over the unit's buffer: a window on
// the file's bytes that keeps every character not yet consumed (and every
// one peeked at) while more are read behind them. Records mean nothing
// here beyond the newline character.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "error_numbers.h"
#include "input_records.h"
#include "namelist_read.h"
#include "unit_statement.h"

namespace varn::nlr {

namespace {

void set_all(unit_block* u, u8* base, u64 size, u8* pos, u8* end) {
  u->buffer_base = base;
  u->buffer_end = base ? base + size : nullptr;
  u->flush_ptr = u->data_ptr = pos;
  u->data_end = end;
}

void forget_buffer(unit_block* u) {
  set_all(u, nullptr, 0, nullptr, nullptr);
  u->record_start = u->record_pos = u->record_high = u->record_end = nullptr;
}

// The buffer reallocated to size bytes; null (the old one kept) on failure.
u8* resize(unit_block* u, u64 size) { return static_cast<u8*>(realloc(u->buffer_base, size)); }

// Makes room behind the unread bytes, keeping them at the same offset
// modulo B so that every read starts at the same alignment: 0, or 12 with
// the size asked for.
i32 make_room(state* s, u64* bytes) {
  unit_block* u = s->unit;
  const u64 B = s->block_size;
  const u64 S = s->normal_size;
  u8* const base = u->buffer_base;
  const u64 cap = static_cast<u64>(u->buffer_end - base);
  const u64 unread = static_cast<u64>(u->data_end - u->data_ptr);
  const u64 off = static_cast<u64>(u->data_ptr - base);
  if (cap > S) {
    if (unread <= 256) {
      // Back to the normal size, the few unread bytes ending at base + B.
      u8 aside[256];
      memcpy(aside, u->data_ptr, unread);
      free(base);
      forget_buffer(u);
      auto* b = static_cast<u8*>(malloc(S));
      if (!b) {
        *bytes = S;
        return err::no_memory;
      }
      u8* at = b + (unread ? B - unread : 0);
      memcpy(at, aside, unread);
      set_all(u, b, S, at, at + unread);
      return 0;
    }
    if (off >= B) {
      u8* to = base + off % B;
      memmove(to, u->data_ptr, unread);
      const u64 need = off % B + unread;
      const u64 size = need < S ? S : (need / B + 1) * B;
      u8* b = resize(u, size);
      u64 held = size;
      if (!b) {
        b = base;  // kept as it is
        held = cap;
      }
      set_all(u, b, held, b + off % B, b + need);
      return 0;
    }
    const u64 size = (cap / B + 1) * B;
    u8* b = resize(u, size);
    if (!b) {
      *bytes = size;
      return err::no_memory;
    }
    set_all(u, b, size, b + off, b + off + unread);
    return 0;
  }
  if (unread > 0 || cap == 0) {
    if (off < B) {
      u64 size = cap == 0 ? S : (cap / B + 1) * B;
      if (size < S) size = S;
      u8* b = resize(u, size);
      if (!b) {
        *bytes = size;
        return err::no_memory;
      }
      set_all(u, b, size, b + off, b + off + unread);
      return 0;
    }
    u8* to = base + off % B;
    memmove(to, u->data_ptr, unread);
    set_all(u, base, cap, to, to + unread);
    return 0;
  }
  set_all(u, base, cap, base, base);
  return 0;
}

}  // namespace

i32 refill(state* s) noexcept {
  unit_block* u = s->unit;
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_BUFFER_GROWN);
  if (u->data_end >= u->buffer_end) {
    u64 bytes = 0;
    if (i32 err = make_room(s, &bytes)) return fail(s, err, bytes);
  }
  if (!u->stream) {
    const i64 n = input::read_tail(u);
    if (n < 0) return fail(s, static_cast<i32>(-n));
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
  return f.err ? fail(s, f.err) : 0;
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
    free(u->buffer_base);
    forget_buffer(u);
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
  if (u->data_ptr < u->data_end) return *u->data_ptr++;
  return end_of_file(s, status);
}

int read_irrelevant_character(state* s, i32* status) noexcept {
  unit_block* u = s->unit;
  if (u->data_ptr < u->data_end) return *u->data_ptr++;
  if (u->unit_flags & (UF_EOF_SEEN | UF_AT_EOF)) return '\n';
  if (i32 err = refill(s)) {
    *status = err;
    return -1;
  }
  if (u->data_ptr < u->data_end) return *u->data_ptr++;
  return '\n';
}

int peek_ahead(state* s, i32* status) noexcept {
  unit_block* u = s->unit;
  for (;;) {
    const u64 have = static_cast<u64>(u->data_end - u->data_ptr);
    if (s->look_ahead < have) return u->data_ptr[s->look_ahead++];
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
