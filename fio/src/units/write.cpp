// Writing bytes of a unit to its file, and writing out pending output.
#include <stdio_ext.h>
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

namespace {

bool retries(const unit_block* u, varn::on_interrupt interrupt) {
  return interrupt == varn::on_interrupt::go_on || (u->unit_flags & UF_RETRY_EINTR);
}

// stdio keeps the file offset that a seek gave it and counts only its own
// writes in it; without one it asks the descriptor. After bytes went past
// it, with its buffer empty, it is given the descriptor's.
void resync_offset(FILE* s, int fd) {
  if (s->_offset == -1) return;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= 0) fseeko(s, at, SEEK_SET);
}

// Puts n bytes that lie in the stream's own buffer, at or after the place
// where its next byte goes, back into it: stdio only copies them, which it
// may not do from the buffer onto itself.
void put_back(FILE* s, const char* from, size_t n) {
  char chunk[512];
  for (size_t at = 0; at < n; at += sizeof chunk) {
    const size_t k = std::min(n - at, sizeof chunk);
    memcpy(chunk, from + at, k);
    if (fwrite_unlocked(chunk, 1, k, s) != k) return;
  }
}

// Writes out what the byte stream s holds by write(2), after EINTR again
// when `retry`; what does not go is put back, in order. When the flush
// fails before the first of the last `own` bytes, which are the caller's,
// those are dropped instead, and *dropped says so.
int flush_buffer(FILE* s, bool retry, size_t own, bool* dropped) {
  const size_t pending = __fpending(s);
  const int fd = fileno_unlocked(s);
  const char* const from = s->_IO_write_base;
  size_t sent = 0;
  int err = 0;
  while (sent < pending) {
    const ssize_t n = write(fd, from + sent, pending - sent);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
    } else if (errno != EINTR || !retry) {
      err = errno;
      break;
    }
  }
  __fpurge(s);
  if (sent) resync_offset(s, fd);
  if (!err) return 0;
  const size_t keep = own && sent <= pending - own ? pending - own : pending;
  if (dropped) *dropped = keep < pending;
  put_back(s, from + sent, keep - sent);
  return err;
}

// stdio flushes its buffer before it takes bytes that do not fit, or at a
// newline, and a flush of its own that a signal or an error cuts short
// empties the buffer all the same, its bytes counted as taken: it is never
// left one to do. Bytes that fit are copied. Others first fill the buffer,
// which goes out whole, as stdio's flush would send it, so that the file's
// blocks stay whole; they count as sent once the first of them has. Into an
// empty buffer, whole buffers' worth go straight to the descriptor, and all
// of them on a stream that flushes at each newline or holds wide
// characters, once what it held has gone. A stream whose buffer is not set
// up yet, or that is not writing, is handed one byte, which it keeps or
// writes whole, and is asked again; an unbuffered one writes every byte
// itself, with exact counts. Only stdio knows where the descriptor of a
// stream that also reads must stand: it is handed everything.
int write_to_stream(unit_block* u, const u8* p, u64 len, u64* done, bool retry) {
  FILE* const s = u->stream;
  const bool reads = u->unit_flags & UF_READ;
  auto straight = [s] { return s->_mode > 0 || __flbf(s); };
  u64 sent = 0;
  int err = 0;
  while (sent < len) {
    const u64 rest = len - sent;
    const ptrdiff_t room = s->_IO_write_end - s->_IO_write_ptr;
    size_t want = 0;
    if (reads || (room > 0 && rest <= static_cast<u64>(room) && !straight())) {
      want = rest;
    } else if (__fpending(s) != 0) {
      if (straight()) {
        err = varn::flush_stream(s, retry);
      } else if (room > 0) {
        const size_t n = fwrite_unlocked(p + sent, 1, static_cast<size_t>(room), s);
        bool dropped = false;
        err = flush_buffer(s, retry, n, &dropped);
        if (!dropped) sent += n;
      } else {
        err = flush_buffer(s, retry, 0, nullptr);
      }
    } else if (room <= 0 && !straight()) {
      want = __fbufsize(s) == 1 ? rest : 1;
    } else {
      const u64 size = __fbufsize(s);
      u64 whole = straight() || size < 128 ? rest : rest - rest % size;
      // A put area shorter than the buffer would leave less than a buffer
      // that does not fit: it goes straight too.
      if (whole == 0) whole = rest;
      const int fd = fileno_unlocked(s);
      const ssize_t n = write(fd, p + sent, whole);
      if (n >= 0) {
        sent += static_cast<u64>(n);
        if (n > 0) resync_offset(s, fd);
      } else {
        err = errno;
      }
    }
    if (want) {
      const size_t n = fwrite_unlocked(p + sent, 1, want, s);
      sent += n;
      if (n < want) {
        err = errno ? errno : EIO;
        clearerr_unlocked(s);
      }
    }
    if (!err) continue;
    if (err != EINTR || !retry) break;
    err = 0;
  }
  *done = sent;
  return err;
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
  // With nothing pending stdio's flush loses nothing: it only moves the
  // descriptor back over what a read stream read ahead. A wide stream's
  // bytes are stdio's to count, and so are those of a stream that reads,
  // whose descriptor may stand elsewhere than its buffer begins.
  if (__fpending(s) == 0 || s->_mode > 0 || __freadable(s))
    return fflush_unlocked(s) == 0 ? 0 : errno ? errno : EIO;
  return flush_buffer(s, retry, 0, nullptr);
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
