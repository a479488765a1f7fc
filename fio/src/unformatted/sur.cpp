// Sequential, stream and BINARY unformatted READ: the statement's start
// with the leading marker, the read buffer that lives on in the unit, the
// item readers, the skip over the rest of a record at the end.
//
// While a READ runs, the bytes from buffer::kept on (the leading marker of
// its record, or a stream READ's first byte) stay in the buffer, which
// grows to hold them, as formatted input keeps its record: a read that
// fails leaves them unread, and the statement tried again (as IOSTAT=4
// after a signal invites) reads the record whole. On a regular file read
// through its descriptor a record that outgrows the buffer is not kept:
// its bytes go straight to the items, and only a fault of the file system
// fails such a read. Between statements nothing is kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input_records.h"
#include "unformatted.h"
#include "unformatted_record.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"

namespace {
using namespace varn;
using unf::record_unit;

unit_statement statement(unf_read_stmt* s) { return {s->flags, s->unit, s->loc, s->ub}; }


i32 fail(unf_read_stmt* s, i32 err, u64 bytes = 0) {
  buffer::keep_from(s->ub, nullptr);
  return unit_error(s->flags, s->unit, s->loc, s->ub, err, bytes);
}

// The exit of a read that failed, or of a buffer that could not grow: what
// was kept of the statement's bytes is unread again.
[[gnu::noinline]] i32 read_failed(unf_read_stmt* s, i32 err, u64 bytes = 0) {
  unit_block* u = s->ub;
  if (u8* const o = buffer::kept(u)) buffer::consume_to(u, o);
  return fail(s, err, bytes);
}

// End of file: the buffer goes (the EOF-seen mark stays until the file is
// positioned again); -1 under END=, or 1010 for a skip that asks for it.
[[gnu::noinline]] i32 end_of_file(unf_read_stmt* s, bool skipping) {
  unit_block* u = s->ub;
  if (u->stream) clearerr_unlocked(u->stream);
  u->unit_flags = (u->unit_flags | UF_AT_EOF) & ~(UF_RECORD_IN_BUFFER | UF_BUFFER_GROWN);
  buffer::release(u);
  return fail(s, skipping && (s->flags & UNF_EOF_IS_ERROR) ? i32{err::record_too_long}
                                                          : i32{err::end_of_file});
}

// One read of the file into to..to+n: the count, 0 at its end, or -1 with errno.
ssize_t read_file(unit_block* u, u8* to, u64 n) {
  if (u->stream) {
    size_t got = fread_unlocked(to, 1, n, u->stream);
    if (got == 0 && ferror_unlocked(u->stream)) return -1;
    return static_cast<ssize_t>(got);
  }
  return read(u->fd, to, n);
}

// A failed read: again after EINTR when the unit asks for it (true), else
// the statement's exit.
bool read_again(unf_read_stmt* s, i32* err) {
  unit_block* u = s->ub;
  const int e = errno ? errno : EIO;
  if (u->stream) clearerr_unlocked(u->stream);
  if (e == EINTR && (u->unit_flags & UF_RETRY_EINTR)) return true;
  *err = read_failed(s, e);
  return false;
}

// A regular file read through its descriptor, whose reads no signal cuts
// short: a record that outgrows the buffer is let go rather than held
// whole, and goes straight to the items.
bool rereadable(const unit_block* u) { return (u->unit_flags & UF_REGULAR) && !u->stream; }

// Room after what was read, once the buffer is full: it starts again at
// its base with the bytes kept moved there, or grows when they fill it
// (doubling, so that a long record is moved a bounded number of times).
i32 room_to_read(unf_read_stmt* s) {
  unit_block* u = s->ub;
  u8* const o = buffer::kept(u);
  if (o == buffer::base(u) && rereadable(u)) buffer::keep_from(u, nullptr);
  if (!buffer::kept(u)) {
    buffer::empty(u);
    return 0;
  }
  const u64 size = buffer::size(u);
  const input::read_status r =
      input::room_after_kept(u, o, size > input::growth_step ? size : input::growth_step);
  if (r.err) return read_failed(s, r.err, r.bytes);
  buffer::keep_from(u, buffer::base(u));
  return 0;
}

// Brings more input into the buffer after what was read (from the base
// when the buffer is used up); 0, or the statement's exit.
i32 fill(unf_read_stmt* s, bool skipping) {
  unit_block* u = s->ub;
  for (;;) {
    if (u->unit_flags & UF_EOF_SEEN) return end_of_file(s, skipping);
    if (buffer::filled(u) == buffer::limit(u))
      if (i32 err = room_to_read(s)) return err;
    u8* const at = buffer::filled(u);
    ssize_t got = read_file(u, at, static_cast<u64>(buffer::limit(u) - at));
    if (got > 0) {
      buffer::fill(u, static_cast<u64>(got));
      return 0;
    }
    i32 err;
    if (got == 0)
      u->unit_flags |= UF_EOF_SEEN;
    else if (!read_again(s, &err))
      return err;
  }
}

// Copies n bytes of input; what the buffer cannot hold goes from the file
// straight to the destination.
i32 fetch(unf_read_stmt* s, u8* to, u64 n) {
  unit_block* u = s->ub;
  for (;;) {
    const u64 held = buffer::unread(u);
    if (n <= held) {
      memcpy(to, buffer::next(u), n);
      buffer::consume(u, n);
      return 0;
    }
    memcpy(to, buffer::next(u), held);
    buffer::consume_all(u);
    to += held;
    n -= held;
    if (n >= buffer::size(u) && !(u->unit_flags & UF_EOF_SEEN) && !buffer::kept(u)) {
      // The system copies fastest to an aligned destination: a few bytes
      // first bring it there.
      const u64 skew = (64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63;
      ssize_t got = read_file(u, to, skew ? skew : n);
      if (got > 0) {
        to += got;
        n -= static_cast<u64>(got);
        continue;
      }
      i32 err;
      if (got == 0)
        u->unit_flags |= UF_EOF_SEEN;
      else if (!read_again(s, &err))
        return err;
      continue;
    }
    if (i32 err = fill(s, false)) return err;
  }
}

// Skips n bytes of input.
i32 skip(unf_read_stmt* s, i64 n) {
  unit_block* u = s->ub;
  while (n > 0) {
    const i64 held = static_cast<i64>(buffer::unread(u));
    if (n <= held) {
      buffer::consume(u, static_cast<u64>(n));
      return 0;
    }
    n -= held;
    buffer::consume_all(u);
    if (i32 err = fill(s, true)) return err;
  }
  return 0;
}

// n bytes of the record; an item that the record's end cuts gets the
// bytes there are, the trailing marker is skipped, and the item fails.
i32 record_bytes(unf_read_stmt* s, u8* to, u64 n) {
  const u64 take = n < static_cast<u64>(s->bytes_left) ? n : static_cast<u64>(s->bytes_left);
  i32 err = take ? fetch(s, to, take) : 0;
  s->bytes_left -= static_cast<i64>(take);
  if (err) return err;
  if (take == n) return 0;
  if (i32 e = skip(s, 4)) return e;
  return fail(s, err::record_too_long);
}

i32 read_plain(unf_read_stmt* s, u8* to, u64 n) {
  return record_unit(s->ub) ? record_bytes(s, to, n) : fetch(s, to, n);
}

template <size_t S>
[[gnu::always_inline]] inline i32 get_item(unf_read_stmt* s, void* to) {
  unit_block* u = s->ub;
  const bool record = record_unit(u);
  if ((!record || s->bytes_left >= static_cast<i64>(S)) && buffer::unread(u) >= S) {
    memcpy(to, buffer::next(u), S);
    buffer::consume(u, S);
    if (record) s->bytes_left -= S;
  } else if (i32 err = read_plain(s, static_cast<u8*>(to), S)) {
    return err;
  }
  if (unf::swapped(u)) unf::reverse_read_item<S>(to, s->flags);
  return 0;
}

// The read buffer: twice the block of a regular file, one block elsewhere.
i32 make_buffer(unf_read_stmt* s) {
  unit_block* u = s->ub;
  struct stat sb;
  if (fstat(descriptor(u), &sb) != 0) return fail(s, errno);
  u64 size = sb.st_blksize > 0 ? static_cast<u64>(sb.st_blksize) : 0;
  if (S_ISREG(sb.st_mode)) size *= 2;
  if (size < 8) size = 8;
  u8* b = static_cast<u8*>(malloc(size));
  if (!b) return fail(s, err::no_memory, size);
  buffer::adopt(u, b, size);
  return 0;
}

// Gathers the four bytes of a leading marker, kept together by the room
// made after them.
[[gnu::noinline]] i32 gather_marker(unf_read_stmt* s) {
  while (buffer::unread(s->ub) < 4)
    if (i32 err = fill(s, false)) return err;
  return 0;
}

// Reads the leading marker. A length with the sign bit set (the first part
// of a record split into parts) is refused, and the marker stays unread.
i32 leading_marker(unf_read_stmt* s) {
  unit_block* u = s->ub;
  buffer::keep_from(u, buffer::next(u));
  if (buffer::unread(u) < 4)
    if (i32 err = gather_marker(s)) return err;
  const i32 length = unf::decode_marker(buffer::next(u), unf::swapped(u));
  if (length < 0) return fail(s, err::record_too_long);
  buffer::consume(u, 4);
  s->bytes_left = length;
  return 0;
}

}  // namespace

extern "C" {

i32 __f90_ssur(unf_read_stmt* s) noexcept {
  if (i32 err = start_on_unit(statement(s), unformatted_read_kind)) return err;
  unit_block* u = s->ub;
  if (!buffer::allocated(u))
    if (i32 err = make_buffer(s)) return err;
  if (record_unit(u)) return leading_marker(s);
  buffer::keep_from(u, buffer::next(u));
  return 0;
}

i32 __f90_ssur_pos(unf_read_stmt* s, i64 pos) noexcept {
  if (i32 err = start_at_pos(statement(s), unformatted_read_kind, pos)) return err;
  unit_block* u = s->ub;
  if (!buffer::allocated(u))
    if (i32 err = make_buffer(s)) return err;
  buffer::keep_from(u, buffer::next(u));
  return 0;
}

i32 __f90_esur(unf_read_stmt* s) noexcept {
  unit_block* u = s->ub;
  if (record_unit(u)) {
    if (s->flags & SF_F77_READ) s->flags |= UNF_EOF_IS_ERROR;
    if (i32 err = skip(s, s->bytes_left + 4)) return err;
  }
  buffer::keep_from(u, nullptr);
  // The record has been read: a buffer that cannot be cut back stays as it
  // is, still marked grown.
  (void)input::settle_buffer(u);
  varn::release_unit(u);
  return 0;
}

VARN_SUR_ITEMS(VARN_UNF_READ_ITEM, unf_read_stmt)

i32 __f90_sur_n(unf_read_stmt* s, void* to, u64 n) noexcept {
  unit_block* u = s->ub;
  if (i32 err = unf::union_refusal(s->flags, u)) return fail(s, err);
  const u64 e = unf::reversal_of(s->flags, u);
  u8* dst = static_cast<u8*>(to);
  if (!e) return read_plain(s, dst, n);
  return unf::get_reversed(dst, n, e, [s](u8* p, u64 len) { return read_plain(s, p, len); });
}

i32 __f90_sur_pad(unf_read_stmt* s, const i32* pads) noexcept {
  const u64 n = unf::pad_count(pads, s->ub);
  if (n == 0) return 0;
  if (!record_unit(s->ub)) return skip(s, static_cast<i64>(n));
  // A gap past the record's end is refused as an item there would be.
  const u64 take = n < static_cast<u64>(s->bytes_left) ? n : static_cast<u64>(s->bytes_left);
  s->bytes_left -= static_cast<i64>(take);
  if (i32 err = skip(s, static_cast<i64>(take))) return err;
  if (take == n) return 0;
  if (i32 err = skip(s, 4)) return err;
  return fail(s, err::record_too_long);
}

}  // extern "C"
