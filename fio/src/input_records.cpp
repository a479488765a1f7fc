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

// The buffer grows in steps of this many bytes, the first time straight to
// it, and only when one unfinished record fills it.
constexpr u64 growth_step = 8192;

// Room for at least one more byte at data_end: the unread bytes move to the
// front, or, when one unfinished record fills the whole buffer, it grows.
// 0, or 12 with the size asked for (the buffer is then as it was).
read_status make_room(unit_block* u) {
  if (u->data_ptr > u->buffer_base) {
    const size_t n = static_cast<size_t>(u->data_end - u->data_ptr);
    memmove(u->buffer_base, u->data_ptr, n);
    u->flush_ptr = u->data_ptr = u->buffer_base;
    u->data_end = u->buffer_base + n;
    return {0, 0};
  }
  const u64 size = static_cast<u64>(u->buffer_end - u->buffer_base);
  const u64 grown = size < growth_step ? growth_step : size + growth_step;
  const ptrdiff_t flush = u->flush_ptr - u->buffer_base;
  const ptrdiff_t unread = u->data_ptr - u->buffer_base;
  const ptrdiff_t end = u->data_end - u->buffer_base;
  auto* b = static_cast<u8*>(realloc(u->buffer_base, grown));
  if (!b) return {err::no_memory, grown};
  u->flush_ptr = b + flush;
  u->data_ptr = b + unread;
  u->data_end = b + end;
  u->buffer_base = b;
  u->buffer_end = b + grown;
  u->unit_flags |= UF_BUFFER_GROWN;
  return {0, 0};
}

// The file has ended: the bytes left after data_ptr are its last record,
// else this is the end of file and the buffer goes.
read_status at_end_of_file(unit_block* u) {
  u->unit_flags |= UF_EOF_SEEN;
  if (u->data_ptr < u->data_end) {
    take_record(u, u->data_end, u->data_end + 1);
    return {0, 0};
  }
  u->unit_flags = (u->unit_flags & ~UF_RECORD_IN_BUFFER) | UF_AT_EOF;
  free_buffer(u);
  return {err::end_of_file, 0};
}

// A read that failed: the bytes of the unfinished record stay after
// data_ptr, so that a READ tried again (as IOSTAT=4 after a signal invites)
// reads on from where this one stopped and gets the record whole.
read_status read_error(unit_block* u, int e) {
  u->unit_flags &= ~UF_RECORD_IN_BUFFER;
  return {e ? e : EIO, 0};
}

read_status read_descriptor(unit_block* u) {
  for (;;) {
    while (u->data_end >= u->buffer_end)
      if (read_status r = make_room(u); r.err) return r;
    u8* const fresh = u->data_end;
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
    while (u->data_end >= u->buffer_end)
      if (read_status r = make_room(u); r.err) return r;
    const stream_fill f = read_stream_tail(u);
    if (f.err == -1) return at_end_of_file(u);
    if (f.err) return read_error(u, f.err);
    if (f.newline) {
      take_record(u, u->data_end - 1, u->data_end);
      return {0, 0};
    }
  }
}

}  // namespace

i64 read_tail(unit_block* u) noexcept {
  for (;;) {
    const ssize_t n = read(u->fd, u->data_end, static_cast<size_t>(u->buffer_end - u->data_end));
    if (n >= 0) {
      u->data_end += n;
      return n;
    }
    if (errno != EINTR || !(u->unit_flags & UF_RETRY_EINTR)) return errno ? -errno : -EIO;
  }
}

// The unit's hold has the stream's lock.
stream_fill read_stream_tail(unit_block* u) noexcept {
  FILE* const f = u->stream;
  while (u->data_end < u->buffer_end) {
    const int c = getc_unlocked(f);
    if (c == EOF) {
      if (feof_unlocked(f)) return {-1, false};
      if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) {
        clearerr_unlocked(f);
        continue;
      }
      return {errno ? errno : EIO, false};
    }
    *u->data_end++ = static_cast<u8>(c);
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
  free(u->buffer_base);
  u->buffer_base = u->buffer_end = u->flush_ptr = u->data_ptr = u->data_end = nullptr;
  u->record_start = u->record_pos = u->record_high = u->record_end = nullptr;
  u->unit_flags &= ~UF_BUFFER_GROWN;
}

read_status shrink_buffer(unit_block* u) noexcept {
  if (u->data_ptr >= u->data_end) {
    free_buffer(u);
    return {0, 0};
  }
  const u64 n = static_cast<u64>(u->data_end - u->data_ptr);
  const u64 size = static_cast<u64>(u->buffer_end - u->buffer_base);
  // Kept while the data fills half of it, so that a buffer does not shrink
  // and grow again at every statement.
  if (2 * n >= size) return {0, 0};
  memmove(u->buffer_base, u->data_ptr, n);
  u->flush_ptr = u->data_ptr = u->buffer_base;
  u->data_end = u->buffer_base + n;
  const u64 normal = u->block_size ? u->block_size : 1024;
  const u64 target = n <= normal ? normal : n;
  auto* b = static_cast<u8*>(realloc(u->buffer_base, target));
  if (!b) return {err::no_memory, target};
  u->buffer_base = u->flush_ptr = u->data_ptr = b;
  u->data_end = b + n;
  u->buffer_end = b + target;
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
  if (!u->buffer_base) return new_buffer(u);
  return {0, 0};
}

i32 record_failed(fmt_read_stmt* s, read_status r) noexcept { return fail(s, r.err, r.bytes); }

}  // namespace varn::input
