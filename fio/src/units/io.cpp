// Helpers shared by the I/O statements: file names for reports, reading one
// formatted record, IOMSG= texts and byte swapping.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"

extern "C" {

// Serves one record at a time from a unit's buffer, beside small helpers that keep no state of
// their own. The record reader first looks for a newline among bytes left from an earlier read;
// failing that it makes room with grow_buffer, reads from the unit's stream or descriptor, and
// hands the line over with set_record. Its state lies in the unit block, so bytes read past one
// newline are there for the next call.
const char* __f90_copy_filename(const unit_block* u, char* buf) noexcept {
  if (!u->file_name) {
    if (u == &__f90_default_input_unit) return "standard input";
    if (u == &__f90_default_output_unit) return "standard output";
    if (u == &__f90_default_error_unit) return "standard error";
    return nullptr;
  }
  // At most 1024 bytes of the name are taken, so buf needs room for 1025 with the terminator.
  size_t n = strnlen(u->file_name, 1024);
  memcpy(buf, u->file_name, n);
  buf[n] = '\0';
  return buf;
}

void __f90_system_error_a(i32 err, unit_block* u, i64 unit, const source_location* loc) noexcept {
  varn::report_unit_error(unit, loc, u, err);
}

}  // extern "C"

namespace {

// Makes room for at least one more byte after what was read; 0 or 12 with
// *bytes.
int grow_buffer(unit_block* u, u64* bytes) {
  u64 old_size = varn::buffer::size(u);
  u64 step = u->block_size ? u->block_size : 1024;
  // A unit without a buffer yet starts with one block; growth doubles, and is
  // never less than a block, so every read has room.
  u64 size = old_size ? (old_size * 2 > old_size + step ? old_size * 2 : old_size + step) : step;
  bool grown = varn::buffer::resize(u, size);
  // Where doubling fails, one more block may still fit: from 65536 bytes with 4096-byte blocks,
  // 131072 is tried first and then 69632. A first allocation has no smaller size to fall back on.
  if (!grown && old_size) {
    size = old_size + step;
    grown = varn::buffer::resize(u, size);
  }
  if (!grown) {
    *bytes = size;
    return err::no_memory;
  }
  // Whatever frees a grown buffer (REWIND, the next write) must find it.
  if (old_size) u->unit_flags |= UF_BUFFER_GROWN;
  return 0;
}

void set_record(unit_block* u, u8* nl) { varn::buffer::take_record(u, nl, nl + 1); }

}  // namespace

extern "C" i32 __f90_read_sf_record(unit_block* u, u32 flags, i64 unit,
                                    const source_location* loc) noexcept {
  namespace buffer = varn::buffer;
  if (buffer::allocated(u) && buffer::has_unread(u)) {
    if (auto* nl = static_cast<u8*>(memchr(buffer::next(u), '\n', buffer::unread(u)))) {
      set_record(u, nl);
      return 0;
    }
  }
  // Compact: keep the unread bytes at their offset within a block.
  if (buffer::allocated(u) && buffer::filled(u) >= buffer::limit(u) && u->block_size) {
    // The shift is rounded down to whole blocks: with 4096-byte blocks and next at offset 5000 it
    // is 4096, and next lands at 904. A shift of 0 frees nothing, and the loop then grows the
    // buffer.
    u64 shift = static_cast<u64>(buffer::offset(u, buffer::next(u))) / u->block_size * u->block_size;
    if (shift) buffer::shift_down(u, shift);
  }
  int err = 0;
  u64 bytes = 0;
  bool eof = false;
  for (;;) {
    // Each pass needs a free byte: a read of length 0 would return 0 and pass for end of file.
    if (!buffer::allocated(u) || buffer::filled(u) >= buffer::limit(u)) {
      if ((err = grow_buffer(u, &bytes))) break;
    }
    if (u->stream) {
      // One byte at a time, so nothing past the newline is taken from the stream. The unlocked
      // call needs the stream's lock to be held already.
      int c = getc_unlocked(u->stream);
      if (c == EOF) {
        if (feof_unlocked(u->stream)) {
          eof = true;
          break;
        }
        if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) {
          clearerr_unlocked(u->stream);
          continue;
        }
        err = errno ? errno : EIO;
        break;
      }
      *buffer::filled(u) = static_cast<u8>(c);
      buffer::fill(u, 1);
      if (c == '\n') {
        set_record(u, buffer::filled(u) - 1);
        return 0;
      }
    } else {
      u8* const fresh = buffer::filled(u);
      ssize_t n = read(u->fd, fresh, static_cast<size_t>(buffer::limit(u) - fresh));
      if (n < 0) {
        if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
        err = errno;
        break;
      }
      if (n == 0) {
        eof = true;
        break;
      }
      buffer::fill(u, static_cast<u64>(n));
      // Only the fresh bytes are searched, since the unread ones before them were found to hold no
      // newline.
      if (auto* nl = static_cast<u8*>(memchr(fresh, '\n', n))) {
        set_record(u, nl);
        return 0;
      }
    }
  }
  if (eof) {
    // A last line without a newline stays unread in the buffer, and the call still ends in end of
    // file.
    u->unit_flags |= UF_AT_EOF;
    err = err::end_of_file;
  }
  return varn::unit_error(flags, unit, loc, u, err, bytes);
}

extern "C" {

void __f90_assign_iomsg(i32 err, char* msg, i32 len) noexcept {
  if (len <= 0) return;
  const char* text = err == -1 ? __f90_mfmt(2) : err == -2 ? __f90_mfmt(3) : varn::error_text(err);
  if (!text || !*text) text = __f90_mfmt(13);
  if (!text) text = "";
  i32 i = 0;
  // The text is cut at its first newline or at len; blanks fill what is left, and no terminator is
  // stored.
  for (; i < len && text[i] && text[i] != '\n'; ++i) msg[i] = text[i];
  if (i < len) memset(msg + i, ' ', static_cast<size_t>(len - i));
}

// The count is in bytes, and an incomplete last element is left alone: 10 bytes at size 4 swap 8.
// Each element is loaded whole before it is stored, so dst may equal src. Any other size copies
// nothing.
void __f90_swapbuff(void* dst, const void* src, i32 count, u32 size) noexcept {
  if (size != 2 && size != 4 && size != 8 && size != 16) return;
  auto* d = static_cast<u8*>(dst);
  auto* s = static_cast<const u8*>(src);
  i64 n = count;
  i64 i = 0;
  switch (size) {
    case 2:
      for (; i + 2 <= n; i += 2) {
        u16 v;
        memcpy(&v, s + i, 2);
        v = __builtin_bswap16(v);
        memcpy(d + i, &v, 2);
      }
      break;
    case 4:
      for (; i + 4 <= n; i += 4) {
        u32 v;
        memcpy(&v, s + i, 4);
        v = __builtin_bswap32(v);
        memcpy(d + i, &v, 4);
      }
      break;
    case 8:
      for (; i + 8 <= n; i += 8) {
        u64 v;
        memcpy(&v, s + i, 8);
        v = __builtin_bswap64(v);
        memcpy(d + i, &v, 8);
      }
      break;
    case 16:
      for (; i + 16 <= n; i += 16) {
        u64 lo, hi;
        memcpy(&lo, s + i, 8);
        memcpy(&hi, s + i + 8, 8);
        lo = __builtin_bswap64(lo);
        hi = __builtin_bswap64(hi);
        memcpy(d + i, &hi, 8);
        memcpy(d + i + 8, &lo, 8);
      }
      break;
  }
}

i32 __f90_io_malloc(void** out, u32 flags, u64 size, const source_location* loc) noexcept {
  void* p = malloc(size);
  if (p) {
    *out = p;
    return 0;
  }
  return varn::internal_error(flags & SF_ERR_RETURN, loc, err::no_memory, size);
}

}  // extern "C"
