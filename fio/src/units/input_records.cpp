// The records of formatted input on a sequential or stream unit.
#include "input_records.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "error_numbers.h"
#include "input_errors.h"
#include "unit_statement.h"

namespace varn::input {

namespace {

// The file has ended: the unread bytes are its last record, else this is
// the end of file and the buffer goes.
read_status at_end_of_file(unit_block* u) {
  u->unit_flags |= UF_EOF_SEEN;
  if (buffer::has_unread(u)) {
    take_record(u, buffer::filled(u), buffer::filled(u) + 1);
    return {0, 0};
  }
  u->unit_flags = (u->unit_flags & ~UF_RECORD_IN_BUFFER) | UF_AT_EOF;
  free_buffer(u);
  return {err::end_of_file, 0};
}

// A read that failed: the bytes of the unfinished record stay unread, so
// that a READ tried again (as IOSTAT=4 after a signal invites)
// reads on from where this one stopped and gets the record whole.
read_status read_error(unit_block* u, int e) {
  u->unit_flags &= ~UF_RECORD_IN_BUFFER;
  return {e ? e : EIO, 0};
}

read_status read_descriptor(unit_block* u) {
  for (;;) {
    while (buffer::filled(u) >= buffer::limit(u))
      if (read_status r = room_after_kept(u, buffer::next(u)); r.err) return r;
    u8* const fresh = buffer::filled(u);
    const i64 n = read_tail(u);
    if (n < 0) return read_error(u, static_cast<int>(-n));
    if (n == 0) return at_end_of_file(u);
    if (auto* nl = static_cast<u8*>(memchr(fresh, '\n', static_cast<size_t>(n)))) {
      take_record(u, nl, nl + 1);
      return {0, 0};
    }
  }
}

read_status read_stream(unit_block* u) {
  for (;;) {
    while (buffer::filled(u) >= buffer::limit(u))
      if (read_status r = room_after_kept(u, buffer::next(u)); r.err) return r;
    const stream_fill f = read_stream_tail(u);
    if (f.err == -1) return at_end_of_file(u);
    if (f.err) return read_error(u, f.err);
    if (f.newline) {
      take_record(u, buffer::filled(u) - 1, buffer::filled(u));
      return {0, 0};
    }
  }
}

}  // namespace

read_status room_after_kept(unit_block* u, u8* keep, u64 step) noexcept {
  if (keep > buffer::base(u)) {
    buffer::compact_from(u, keep);
    return {0, 0};
  }
  const u64 size = buffer::size(u);
  const u64 grown = size < step ? step : size + step;
  if (!buffer::resize(u, grown)) return {err::no_memory, grown};
  u->unit_flags |= UF_BUFFER_GROWN;
  return {0, 0};
}

i64 read_tail(unit_block* u) noexcept {
  for (;;) {
    u8* const at = buffer::filled(u);
    const ssize_t n = read(u->fd, at, static_cast<size_t>(buffer::limit(u) - at));
    if (n >= 0) {
      buffer::fill(u, static_cast<u64>(n));
      return n;
    }
    if (errno != EINTR || !(u->unit_flags & UF_RETRY_EINTR)) return errno ? -errno : -EIO;
  }
}

// The unit's hold has the stream's lock.
stream_fill read_stream_tail(unit_block* u) noexcept {
  FILE* const f = u->stream;
  while (buffer::filled(u) < buffer::limit(u)) {
    const int c = getc_unlocked(f);
    if (c == EOF) {
      if (feof_unlocked(f)) return {-1, false};
      if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) {
        clearerr_unlocked(f);
        continue;
      }
      return {errno ? errno : EIO, false};
    }
    *buffer::filled(u) = static_cast<u8>(c);
    buffer::fill(u, 1);
    if (c == '\n') return {0, true};
  }
  return {0, false};
}

read_status read_record(unit_block* u) noexcept {
  // Once the file has ended, what is left of the buffer is all there is:
  // the file is not read again.
  if (u->unit_flags & UF_EOF_SEEN) return at_end_of_file(u);
  return u->stream ? read_stream(u) : read_descriptor(u);
}

void free_buffer(unit_block* u) noexcept {
  buffer::release(u);
  u->unit_flags &= ~UF_BUFFER_GROWN;
}

read_status shrink_buffer(unit_block* u) noexcept {
  if (!buffer::has_unread(u)) {
    free_buffer(u);
    return {0, 0};
  }
  const u64 n = buffer::unread(u);
  // Kept while the data fills half of it, so that a buffer does not shrink
  // and grow again at every statement.
  if (2 * n >= buffer::size(u)) return {0, 0};
  buffer::compact(u);
  const u64 normal = u->block_size ? u->block_size : 1024;
  const u64 target = n <= normal ? normal : n;
  if (!buffer::resize(u, target)) return {err::no_memory, target};
  if (n <= normal) u->unit_flags &= ~UF_BUFFER_GROWN;
  return {0, 0};
}

read_status new_buffer(unit_block* u) noexcept {
  const u64 size = u->block_size ? u->block_size : 1024;
  if (!new_unit_buffer(u, size)) return {err::no_memory, size};
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_BUFFER_GROWN);
  return {0, 0};
}

read_status restore_buffer(unit_block* u) noexcept {
  if ((u->unit_flags & (UF_BUFFER_GROWN | UF_RECORD_IN_BUFFER)) == UF_BUFFER_GROWN)
    if (read_status r = shrink_buffer(u); r.err) return r;
  if (!buffer::allocated(u)) return new_buffer(u);
  return {0, 0};
}

i32 record_failed(fmt_read_stmt* s, read_status r) noexcept { return fail(s, r.err, r.bytes); }

}  // namespace varn::input
