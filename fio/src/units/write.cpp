// Writing bytes of a unit to its file, and writing out pending output.
#include <stdio_ext.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "write_out.h"

#ifndef __GLIBC__
#error "units 6 and 0 batch their records in the put area of glibc's FILE: libvarn needs the GNU C library"
#endif

namespace {

bool retries(const unit_block* u, varn::on_interrupt interrupt) {
  return interrupt == varn::on_interrupt::go_on || (u->unit_flags & UF_RETRY_EINTR);
}

// The records of units 6 and 0 go through the buffers of stdout and stderr,
// which keeps them in order with what C code writes there; stdio, however,
// empties its buffer when a flush of its own is cut short and counts the
// bytes as taken. So the library fills and empties those buffers itself, as
// glibc's own putc_unlocked does: the bytes a byte stream holds are
// _IO_write_base .. _IO_write_ptr, and its buffer ends at _IO_buf_end.
namespace held {

inline size_t count(const FILE* s) { return static_cast<size_t>(s->_IO_write_ptr - s->_IO_write_base); }
// The room of the put area: positive only on a fully buffered byte stream
// in put mode (stdio keeps that of a line-buffered or unbuffered one empty,
// so that every byte meets its checks); a wide stream's is not for bytes.
inline ptrdiff_t room(const FILE* s) {
  return s->_mode > 0 ? 0 : s->_IO_write_end - s->_IO_write_ptr;
}
// n bytes from p after those the stream holds.
inline void add(FILE* s, const void* p, size_t n) {
  memcpy(s->_IO_write_ptr, p, n);
  s->_IO_write_ptr += n;
}
// A byte stream that holds nothing put in put mode, its buffer set up and
// its buffering chosen, as for its first byte but without one; 0 or errno.
inline int set_up(FILE* s) {
  if (__overflow(s, EOF) != EOF) return 0;
  const int err = errno ? errno : EIO;
  clearerr_unlocked(s);
  return err;
}
// Bytes reached the descriptor past stdio: it asks the descriptor where it
// stands when it next needs the offset, as after opening, instead of
// counting from an offset that no longer holds. No seek: an appended or
// readable stream costs nothing, and stdio's buffer stays as it is.
inline void moved_on(FILE* s) { s->_offset = -1; }
// A stream whose bytes only stdio may place: a wide one (stdio converts its
// characters), and one that reads, whose descriptor stands where its reading
// left it, ahead of the stream's place.
inline bool stdio_only(FILE* s) {
  return s->_mode > 0 || __freadable(s) || s->_IO_read_end != s->_IO_write_base;
}

}  // namespace held

// Sends what the byte stream holds, then n bytes from p, by writev, over
// short counts and, when `retry`, EINTR; *taken: the count of p's bytes
// that went. What the stream held and did not go stays in it, in order, for
// its next flush.
int send_held_then(FILE* s, const u8* p, u64 n, bool retry, u64* taken) {
  char* const base = s->_IO_write_base;
  const size_t held = held::count(s);
  const int fd = fileno_unlocked(s);
  size_t a = 0;
  u64 b = 0;
  int err = 0;
  while (a < held || b < n) {
    iovec v[2];
    int k = 0;
    if (a < held) v[k++] = {base + a, held - a};
    if (b < n) v[k++] = {const_cast<u8*>(p + b), static_cast<size_t>(n - b)};
    const ssize_t w = k == 1 ? write(fd, v[0].iov_base, v[0].iov_len) : writev(fd, v, k);
    if (w < 0) {
      if (errno == EINTR && retry) continue;
      err = errno;
      break;
    }
    const size_t first = std::min(static_cast<size_t>(w), held - a);
    a += first;
    b += static_cast<u64>(w) - first;
  }
  if (a || b) held::moved_on(s);
  if (a) {
    memmove(base, base + a, held - a);
    s->_IO_write_ptr = base + (held - a);
  }
  *taken = b;
  return err;
}

// Writes len bytes of a unit to its stream, after the bytes the stream
// holds; *done: how many went or the stream took. A record that fits the
// room of a fully buffered stream is copied there. Others, with what the
// stream holds, go to the descriptor in one write as far as the C library
// would send them in one: on a fully buffered stream whole buffers' worth
// (so that the file's blocks stay whole), the rest then copied into the
// emptied buffer; on a line-buffered or unbuffered one (or one whose buffer
// is too small to batch) all of them. A stream that holds nothing and is
// not in put mode is first put there, which sets up its buffer and lets
// stdio choose its buffering (by lines on a terminal). A wide stream's
// characters are flushed by stdio, then the bytes follow them; a stream
// that reads is handed everything.
int write_to_stream_slowly(FILE* s, const u8* p, u64 len, u64* done, bool retry) {
  u64 sent = 0;
  bool set_up = false;
  int err = 0;
  while (sent < len) {
    const u64 rest = len - sent;
    const ptrdiff_t room = held::room(s);
    if (room > 0 && rest < static_cast<u64>(room)) {
      held::add(s, p + sent, static_cast<size_t>(rest));
      sent = len;
      break;
    }
    if (s->_mode > 0) {
      if (fflush_unlocked(s) != 0) {
        err = errno ? errno : EIO;
      } else {
        const ssize_t n = write(fileno_unlocked(s), p + sent, rest);
        if (n < 0) err = errno;
        if (n > 0) {
          sent += static_cast<u64>(n);
          held::moved_on(s);
        }
      }
    } else if (held::stdio_only(s)) {
      errno = 0;
      const size_t n = fwrite_unlocked(p + sent, 1, rest, s);
      sent += n;
      if (n < rest) {
        // A stream that refuses bytes without a reason (one read only) says
        // so as an I/O error.
        err = errno ? errno : EIO;
        clearerr_unlocked(s);
      }
    } else if (!set_up && room <= 0 && held::count(s) == 0) {
      set_up = true;
      err = held::set_up(s);
    } else {
      u64 n = rest;
      const u64 size = __fbufsize(s);
      if (size >= 128 && !__flbf(s)) {
        const u64 before = held::count(s), whole = before + rest - (before + rest) % size;
        n = whole > before ? whole - before : before ? 0 : rest;
      }
      u64 taken;
      err = send_held_then(s, p + sent, n, retry, &taken);
      sent += taken;
    }
    if (!err) continue;
    if (err != EINTR || !retry) break;
    err = 0;
  }
  *done = sent;
  return err;
}

// The usual road, inline: the bytes fit the room that a fully buffered byte
// stream has left, with a byte to spare, which the newline ending a failed
// statement's open line may take later.
inline int write_to_stream(unit_block* u, const u8* p, u64 len, u64* done, bool retry) {
  FILE* const s = u->stream;
  const ptrdiff_t room = held::room(s);
  if (__builtin_expect(room > 0 && len < static_cast<u64>(room), 1)) {
    held::add(s, p, static_cast<size_t>(len));
    *done = len;
    return 0;
  }
  return write_to_stream_slowly(s, p, len, done, retry);
}

int write_out(unit_block* u, u8* to, varn::on_interrupt interrupt) {
  u8* const from = varn::buffer::written(u);
  if (from >= to) return 0;
  u64 done;
  int err = varn::write_bytes(u, from, static_cast<u64>(to - from), &done, interrupt);
  varn::buffer::written_out(u, done);
  return err;
}

}  // namespace

namespace varn {

int write_bytes(unit_block* u, const void* from, u64 len, u64* done,
                on_interrupt interrupt) noexcept {
  const bool retry = retries(u, interrupt);
  const u8* p = static_cast<const u8*>(from);
  u64 sent = 0;
  int err = 0;
  if (u->stream) {
    err = write_to_stream(u, p, len, &sent, retry);
  } else {
    while (sent < len) {
      ssize_t n = write(u->fd, p + sent, len - sent);
      if (n < 0) {
        if (errno == EINTR && retry) continue;
        err = errno;
        break;
      }
      sent += static_cast<u64>(n);
    }
  }
  // What went out is where output now continues, whatever was left behind.
  if (sent) u->unit_flags2 &= ~UF2_LINE_BEHIND;
  if (done) *done = sent;
  return err;
}

int flush_stream(FILE* s, bool retry) noexcept {
  // With nothing held stdio's flush loses nothing: it only steps the
  // descriptor back over what a stream that reads read ahead.
  if (held::stdio_only(s) || held::count(s) == 0)
    return fflush_unlocked(s) == 0 ? 0 : errno ? errno : EIO;
  u64 taken;
  return send_held_then(s, nullptr, 0, retry, &taken);
}

void pass_pending_to_stream(unit_block* u) noexcept {
  FILE* const s = u->stream;
  if (!s || !(u->unit_flags & UF_LAST_WRITE) || !buffer::has_pending(u) || held::stdio_only(s))
    return;
  if (held::count(s) == 0 && held::set_up(s) != 0) return;
  const size_t space = static_cast<size_t>(s->_IO_buf_end - s->_IO_write_ptr);
  const size_t n = static_cast<size_t>(std::min<u64>(buffer::pending(u), space));
  if (n == 0) return;
  held::add(s, buffer::written(u), n);
  buffer::written_out(u, n);
  u->unit_flags2 &= ~UF2_LINE_BEHIND;
}

int flush_stream(unit_block* u, on_interrupt interrupt) noexcept {
  return flush_stream(u->stream, retries(u, interrupt));
}

int flush_unit(unit_block* u, on_interrupt interrupt) noexcept {
  if (!(u->unit_flags & UF_CONNECTED)) return 0;
  if (int err = write_pending(u, interrupt)) return err;
  return u->stream ? flush_stream(u, interrupt) : 0;
}

int write_bytes_at(unit_block* u, const void* from, u64 len, i64 offset) noexcept {
  if (u->stream) {
    if (int err = flush_stream(u)) return err;
    const off_t back = ftello(u->stream);
    if (back < 0 || fseeko(u->stream, offset, SEEK_SET) != 0) return errno;
    int err = write_bytes(u, from, len);
    if (fseeko(u->stream, back, SEEK_SET) != 0 && !err) err = errno;
    return err;
  }
  const u8* p = static_cast<const u8*>(from);
  while (len > 0) {
    ssize_t n = pwrite(u->fd, p, len, offset);
    if (n < 0) {
      if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
      return errno;
    }
    p += n;
    offset += n;
    len -= static_cast<u64>(n);
  }
  return 0;
}

int write_pending_to(unit_block* u, u8* to) noexcept {
  return write_out(u, to, on_interrupt::unit_flag);
}

int write_pending(unit_block* u, on_interrupt interrupt) noexcept {
  if (!(u->unit_flags & UF_LAST_WRITE)) return 0;
  return write_out(u, buffer::filled(u), interrupt);
}

void flush_unit_a(unit_block* u, i64 unit, const source_location* loc,
                  on_interrupt interrupt) noexcept {
  // A preconnected unit's report has no file line.
  if (int err = flush_unit(u, interrupt))
    report_unit_error(unit, loc, u, err, 0, {.file = file_line::own_name});
}

i32 flush_unit_r(unit_block* u, on_interrupt interrupt) noexcept {
  int err = flush_unit(u, interrupt);
  if (err) {
    drop_failed_statement(u);
    __f90_release_unit(u);
  }
  return err;
}

}  // namespace varn

extern "C" {

void __f90_write_a(unit_block* u, const void* buf, u64 len, i64 unit,
                   const source_location* loc) noexcept {
  if (len == 0) return;
  if (int err = varn::write_bytes(u, buf, len))
    varn::report_unit_error(unit, loc, u, err);
}

i32 __f90_write_r(unit_block* u, const void* buf, u64 len) noexcept {
  if (len == 0) return 0;
  int err = varn::write_bytes(u, buf, len);
  if (err) {
    varn::drop_failed_statement(u);
    __f90_release_unit(u);
  }
  return err;
}

void __f90_flush_unit_a(unit_block* u, i64 unit, const source_location* loc) noexcept {
  varn::flush_unit_a(u, unit, loc);
}

i32 __f90_flush_unit_r(unit_block* u) noexcept { return varn::flush_unit_r(u); }

}  // extern "C"
