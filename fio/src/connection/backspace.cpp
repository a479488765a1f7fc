// BACKSPACE: back over one record, by a backward scan for newlines in
// formatted files and by the trailing length marker in unformatted ones.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "positioning.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"

namespace {
namespace buffer = varn::buffer;

constexpr u32 EOF_STATE = UF_RECORD_IN_BUFFER | UF_EOF_SEEN | UF_AT_EOF;  // 0xC2

i32 done(unit_block* u) {
  u->unit_flags &= ~EOF_STATE;
  if (u->stream) clearerr_unlocked(u->stream);
  __f90_release_unit(u);
  return 0;
}

off_t offset(unit_block* u) { return u->stream ? ftello(u->stream) : lseek(u->fd, 0, SEEK_CUR); }

int seek(unit_block* u, off_t where, int whence) {
  if (u->stream) return fseeko(u->stream, where, whence) == 0 ? 0 : errno;
  return lseek(u->fd, where, whence) < 0 ? errno : 0;
}

// Reads n bytes at the current offset, fewer only at the end of the data;
// the count, or -1 with errno. A descriptor may return fewer bytes than
// asked before the end: the scan needs the ones just before the position.
ssize_t read_some(unit_block* u, u8* to, size_t n) {
  if (!u->stream) {
    size_t have = 0;
    while (have < n) {
      const ssize_t got = read(u->fd, to + have, n - have);
      if (got < 0) {
        if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
        return -1;
      }
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(have);
  }
  size_t i = 0;
  for (; i < n; ++i) {
    int c = getc_unlocked(u->stream);
    if (c == EOF) {
      if (ferror_unlocked(u->stream)) return -1;
      break;
    }
    to[i] = static_cast<u8>(c);
  }
  return static_cast<ssize_t>(i);
}

// A failed read or seek of the scan: the file goes back to where BACKSPACE
// found it, so that the unit reads on from there, or a BACKSPACE tried
// again starts from the same record.
i32 fail_at(const posn_stmt* s, unit_block* u, off_t p, int err) {
  seek(u, p, SEEK_SET);
  return varn::posn_fail(s, u, err);
}

i32 end_of_file_while_backspacing(const posn_stmt* s, unit_block* u) {
  if (u->stream) {
    u->unit_flags |= UF_AT_EOF | UF_EOF_SEEN;
    u->unit_flags &= ~(UF_LAST_WRITE | UF_LAST_READ | UF_RECORD_IN_BUFFER);
  }
  return varn::posn_fail(s, u, err::eof_while_backspacing);
}

i32 formatted(const posn_stmt* s, unit_block* u) {
  if (!buffer::allocated(u)) {
    auto* b = static_cast<u8*>(malloc(u->block_size));
    if (!b) return varn::posn_fail(s, u, err::no_memory, u->block_size);
    buffer::adopt(u, b, u->block_size);
  }
  buffer::empty(u);
  u8* const base = buffer::base(u);
  off_t p = offset(u);
  if (p < 0) return varn::posn_fail(s, u, errno);
  if (p == 0) return done(u);
  const off_t block = static_cast<off_t>(u->block_size);
  off_t b = p > block ? p - block : 0;
  off_t end = p;
  // The byte just before the position ends the previous record (or belongs
  // to the current one): it is not a boundary.
  bool skip_last = true;
  for (;;) {
    if (int err = seek(u, b, SEEK_SET)) return fail_at(s, u, p, err);
    const size_t want = static_cast<size_t>(end - b);
    ssize_t got = read_some(u, base, want);
    if (got < 0) return fail_at(s, u, p, errno);
    // A descriptor may return fewer bytes; a stream that stops short has
    // reached its end.
    if (got == 0 || (u->stream && static_cast<size_t>(got) < want))
      return end_of_file_while_backspacing(s, u);
    buffer::fill_to(u, base + got);
    ssize_t i = got - (skip_last ? 2 : 1);
    for (; i >= 0; --i)
      if (base[i] == '\n') break;
    if (i >= 0 || b == 0) {
      u->unit_flags |= UF_LAST_READ;
      buffer::consume_to(u, base + (i >= 0 ? i + 1 : 0));
      return done(u);
    }
    end = b;
    b = b > block ? b - block : 0;
    skip_last = false;
  }
}

i32 unformatted(const posn_stmt* s, unit_block* u) {
  buffer::empty(u);
  off_t p = offset(u);
  if (p < 0) return varn::posn_fail(s, u, errno);
  if (p == 0) return done(u);
  if (int err = seek(u, -4, SEEK_CUR)) return varn::posn_fail(s, u, err);
  u8 marker[4];
  size_t have = 0;
  while (have < 4) {
    ssize_t got = read_some(u, marker + have, 4 - have);
    if (got < 0) return fail_at(s, u, p, errno);
    if (got == 0) return end_of_file_while_backspacing(s, u);
    have += static_cast<size_t>(got);
  }
  if (u->unit_flags2 & UF2_SWAP) {
    std::swap(marker[0], marker[3]);
    std::swap(marker[1], marker[2]);
  }
  i32 len;
  memcpy(&len, marker, 4);
  if (int err = seek(u, -(8 + static_cast<off_t>(len)), SEEK_CUR)) return varn::posn_fail(s, u, err);
  return done(u);
}

}  // namespace

extern "C" i32 __f90_backspace(const posn_stmt* s) noexcept {
  unit_block* u;
  if (i32 err = varn::posn_start(s, &u)) return err;
  u32 uf = u->unit_flags;
  if (!(uf & UF_CONNECTED)) {
    __f90_release_unit(u);
    return 0;
  }
  if (!(uf & (UF_SEQUENTIAL | UF_STREAM))) {
    if (u->next_record > 1) --u->next_record;
    __f90_release_unit(u);
    return 0;
  }
  if (uf & UF_BINARY) return varn::posn_fail(s, u, err::backspace_on_binary);
  bool is_formatted = uf & (UF_FORMATTED | UF_PRINT);
  if ((uf & UF_STREAM) && !is_formatted)
    return varn::posn_fail(s, u, err::backspace_on_unformatted_stream);
  u->unit_flags &= ~UF_RECORD_IN_BUFFER;
  u->column = 0;
  if (uf & UF_AT_EOF) return done(u);
  if (!(uf & UF_REGULAR)) return varn::posn_fail(s, u, err::no_backspace_device);
  if (!(uf & UF_READ)) return varn::posn_fail(s, u, err::backspace_needs_read);

  if (uf & UF_LAST_READ) {
    if (buffer::has_unread(u))
      if (int err = seek(u, buffer::read_ahead_back(u), SEEK_CUR)) return varn::posn_fail(s, u, err);
  } else if (uf & UF_LAST_WRITE) {
    if (s->flags & SF_ERR_RETURN) {
      if (i32 err = __f90_flush_unit_r(u)) return err;
    } else {
      __f90_flush_unit_a(u, s->unit, s->loc);
    }
    u->unit_flags &= ~UF_LAST_WRITE;
  }
  if (buffer::allocated(u) && buffer::size(u) != u->block_size) buffer::release(u);
  u->unit_flags &= ~UF_BUFFER_GROWN;
  return is_formatted ? formatted(s, u) : unformatted(s, u);
}
