// What direct-access statements, formatted and unformatted, share: where a
// record lies in the file, and the file reads of READ: records read at
// their offsets, and the FORTRAN 77 byte mode's image of the whole file in
// the unit's buffer, kept for the next such statement while the unit's mark
// (UF2_FILE_CACHED) says that nothing has written, corrected or replaced it
// since it was read.
#pragma once
#include "unit.h"
#include "varn.h"

namespace varn::direct {

// Where direct-access record rec of recl bytes starts in the file; false
// when the record does not end within a file offset.
inline bool record_position(i64 rec, i64 recl, i64* at) {
  i64 end;
  return !__builtin_mul_overflow(rec - 1, recl, at) && !__builtin_add_overflow(*at, recl, &end);
}
// The record number after rec.
inline i64 next_record(i64 rec) { return rec < INT64_MAX ? rec + 1 : rec; }

// Reads up to n bytes at file offset at (the descriptor's own offset stays);
// *got is short only at the file's end. An interrupted read is repeated when
// the unit asks for it (UF_RETRY_EINTR). 0 or errno.
int read_at(unit_block* u, u8* to, u64 n, i64 at, u64* got) noexcept;

// The buffer resized to size bytes; an empty one still has an address.
bool resize_buffer(unit_block* u, u64 size) noexcept;

// How loading the image went: err (errno, or 12 with bytes) or a file that
// ended before its size was read; reused when the buffer held it already.
struct image_status {
  i32 err;
  u64 bytes;
  bool short_read;
  bool reused;
};

// The whole file in the buffer, filling all of it, read again unless the
// mark says the buffer holds it unchanged.
image_status load_image(unit_block* u) noexcept;

}  // namespace varn::direct
