// The file reads of direct-access READ statements.
#include "direct_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "error_numbers.h"
#include "unit_buffer.h"
#include "unit_statement.h"

namespace varn::direct {

// Bytes are fetched at an explicit file offset, through the unit's stream when it has one, else
// with pread. load_image builds on this to bring the file into the buffer from offset 0, and skips
// the reading while the cached mark is set and the buffer size equals the file's.
int read_at(unit_block* u, u8* to, u64 n, i64 at, u64* got) noexcept {
  *got = 0;
  if (u->stream) {
    if (fseeko(u->stream, at, SEEK_SET) != 0) return errno;
    for (;;) {
      *got += fread_unlocked(to + *got, 1, n - *got, u->stream);
      // A short count without an error is the end of the file, which the caller sees from *got.
      if (*got == n || !ferror_unlocked(u->stream)) return 0;
      const int e = errno ? errno : EIO;
      clearerr_unlocked(u->stream);
      if (e != EINTR || !(u->unit_flags & UF_RETRY_EINTR)) return e;
    }
  }
  while (*got < n) {
    // After 40 of 100 bytes from offset 200, this asks for 60 more at 240.
    ssize_t r = pread(u->fd, to + *got, n - *got, at + static_cast<i64>(*got));
    if (r < 0) {
      if (errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
      return errno;
    }
    if (r == 0) break;
    *got += static_cast<u64>(r);
  }
  return 0;
}

bool resize_buffer(unit_block* u, u64 size) noexcept { return buffer::resize(u, size); }

image_status load_image(unit_block* u) noexcept {
  struct stat sb;
  if (fstat(descriptor(u), &sb) != 0) return {errno, 0, false, false};
  const u64 size = static_cast<u64>(sb.st_size);
  if ((u->unit_flags2 & UF2_FILE_CACHED) && buffer::allocated(u) && buffer::size(u) == size) {
    buffer::fill_to(u, buffer::limit(u));
    return {0, 0, false, true};
  }
  // Cleared before the buffer is touched, so a failed resize or a short read leaves no mark on
  // incomplete contents.
  u->unit_flags2 &= ~UF2_FILE_CACHED;
  if (!buffer::allocated(u) || buffer::size(u) != size)
    if (!resize_buffer(u, size)) return {err::no_memory, size, false, false};
  buffer::empty(u);
  u64 got;
  if (int err = read_at(u, buffer::base(u), size, 0, &got)) return {err, 0, false, false};
  if (got < size) return {0, 0, true, false};
  buffer::fill_to(u, buffer::limit(u));
  u->unit_flags2 |= UF2_FILE_CACHED;
  return {0, 0, false, false};
}

}  // namespace varn::direct
