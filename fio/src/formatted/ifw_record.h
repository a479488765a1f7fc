// The record layer of formatted WRITE to an internal file: the record is
// the character variable, or one element of a character array, in the
// caller's storage. It never grows: a field that does not fit the rest of
// the record is 1010, except that a FORTRAN 77 compatible statement stores
// what fits of it, drops the rest and marks the statement; the compatible
// item path then fails the item with 1010. Nothing is ever stored at or
// past the record end, and no unit is held: the error exit frees an owned
// format and reports without unit and file lines.
#pragma once
#include <cstdlib>
#include <cstring>

#include "formatted.h"
#include "internal_records.h"
#include "record.h"
#include "statements.h"
#include "unit_statement.h"
#include "varn.h"

namespace varn::ifw {

// Bits of the block's flags word besides those of every formatted block.
inline constexpr u32 IFW_END_GIVEN = 0x2;   // on entry: END= (afterwards G editing's own)
inline constexpr u32 IFW_REC_GIVEN = 0x10;  // on entry: REC= (first_record is valid)
inline constexpr u32 IFW_CUT = 0x10;        // afterwards: a FORTRAN 77 compatible field or
                                            // string was cut at a record end
// The cut takes the bit of REC=, which compiled code sets: the start reads
// REC= and clears its bit before any field is edited, and nothing else of
// the statement reads the bit.
static_assert(IFW_CUT == IFW_REC_GIVEN);
static_assert((IFW_CUT & (SF_ERR_RETURN | FMT_OWNED_FORMAT | FMT_PER_DESCRIPTOR | FMT_REVERTED |
                          SF_DECIMAL_POINT | SF_DECIMAL_COMMA | SF_ROUND_MASK | SF_F77_WRITE)) == 0);

// The exit of every error of the statement: the owned format freed, then
// err returned or reported (banner, message, location) with an abort.
[[gnu::noinline, gnu::cold]] inline i32 fail_statement(fmt_internal_stmt* s, i32 err,
                                                       u64 bytes = 0) noexcept {
  free_owned_format(s);
  return internal_error(s->flags, s->loc, err, bytes);
}

// The odometer over the array's elements in the block.
inline internal::block_odometer odometer(fmt_internal_stmt* s) noexcept {
  return {s->odometer, s->rank, s->storage};
}

class internal_record {
 public:
  explicit internal_record(fmt_internal_stmt* st) noexcept : s(st) {}
  ~internal_record() {
    if (__builtin_expect(cut_ != nullptr, 0)) keep_cut();
  }
  internal_record(const internal_record&) = delete;
  internal_record& operator=(const internal_record&) = delete;

  rec::cursor& record() noexcept { return s->record; }
  char* limit() noexcept { return s->record.end; }
  u32& flags() noexcept { return s->flags; }
  rec::edit_fields& edit() noexcept { return s->edit; }
  rec::format_cursor& format() noexcept { return s->fmt; }

  // A field longer than the rest of the record: 1010, or in a FORTRAN 77
  // compatible statement the mark of a cut, and the field goes on to be
  // stored up to the record end.
  i32 make_room(u64) noexcept {
    if (s->flags & SF_F77_WRITE) {
      s->flags |= IFW_CUT;
      return 0;
    }
    return fail(err::record_too_long, 0);
  }
  // A field that is never cut: 1010 in every mode.
  i32 make_whole_room(i64) noexcept { return fail(err::record_too_long, 0); }
  // Where a field of n characters that runs past the record end is stored:
  // storage of the layer's own, whose characters up to the record end go
  // into the record once the field is stored; null without memory.
  [[gnu::noinline, gnu::cold]] char* cut_field(i64 n) noexcept;
  // A string that runs past the record end (a FORTRAN 77 compatible one):
  // what fits is stored, the position moves past the whole.
  [[gnu::noinline, gnu::cold]] i32 put_long(const char* t, u64 n) noexcept;

  // Blanks to the record end, then the next element in array element
  // order; 1060 on a variable and after the last element.
  [[gnu::noinline]] i32 advance() noexcept;
  // Blanks from the high-water mark to the record end; a position before
  // the record (after a negative TR or X) back at its start.
  void finish() noexcept {
    rec::cursor& c = s->record;
    if (c.high < c.end) {
      memset(c.high, ' ', static_cast<size_t>(c.end - c.high));
      c.high = c.end;
    }
    if (c.pos < c.start) c.pos = c.start;
  }

  // The data transfer of a statement on the per-descriptor path ends here:
  // the record is finished, and stays the statement's last.
  i32 end_transfer() noexcept {
    finish();
    return 0;
  }

  // Nothing of a field whose editing failed after its reservation is kept.
  [[gnu::noinline, gnu::cold]] i32 fail(i32 err, u64 bytes) noexcept {
    drop_cut();
    return fail_statement(s, err, bytes);
  }

  // The check of a FORTRAN 77 compatible item once it is edited (or its
  // descriptor refused with 1000): 1010 when output of the statement has
  // been cut, now or before.
  i32 after_compatible_item(i32 err) noexcept {
    if ((err == 0 || err == err::format_error) && (s->flags & IFW_CUT)) {
      keep_cut();
      return fail(err::record_too_long, 0);
    }
    return err;
  }

 private:
  void keep_cut() noexcept;
  void drop_cut() noexcept {
    free(cut_);
    cut_ = nullptr;
  }

  fmt_internal_stmt* s;
  char* cut_ = nullptr;     // a field cut at the record end, stored whole here
  char* cut_at_ = nullptr;  // where it begins in the record
  i64 cut_length_ = 0;
};
static_assert(rec::formatted_record<internal_record>);

}  // namespace varn::ifw
