// Formatted WRITE to internal files: the statement frame, the record layer
// over the caller's character storage, and the item entries.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "descriptor_entries.h"
#include "descriptor_output.h"
#include "edit_interval.h"
#include "format.h"
#include "format_walk.h"
#include "formatted_items.h"
#include "ifw_record.h"
#include "report.h"

namespace varn::ifw {

// A cut field is edited whole in this blank-filled storage, and only what fits is copied into the
// record later. The layer holds one such field at a time, so an earlier one is stored first. With
// 2 characters left in the record and n = 5, all 5 are edited here and the first 2 reach the
// record.
char* internal_record::cut_field(i64 n) noexcept {
  keep_cut();
  char* p = static_cast<char*>(malloc(static_cast<size_t>(n)));
  if (!p) return nullptr;
  memset(p, ' ', static_cast<size_t>(n));
  cut_ = p;
  // The place is noted now because the copy happens later, when the record position may have moved
  // on.
  cut_at_ = s->record.pos;
  cut_length_ = n;
  return p;
}

void internal_record::keep_cut() noexcept {
  if (!cut_) return;
  // The room is zero or negative when the field began at or past the record end. Nothing is copied
  // then, but the storage is still freed.
  const i64 room = s->record.end - cut_at_;
  if (room > 0) memcpy(cut_at_, cut_, static_cast<size_t>(std::min(room, cut_length_)));
  drop_cut();
}

i32 internal_record::put_long(const char* t, u64 n) noexcept {
  if (!(s->flags & SF_F77_WRITE)) return fail(err::record_too_long, 0);
  keep_cut();
  rec::cursor& c = s->record;
  const i64 room = c.end - c.pos;
  // The sign is tested before the cast: a negative room turned into u64 would be huge, and all n
  // characters would be copied past the record.
  if (room > 0) memcpy(c.pos, t, static_cast<size_t>(std::min(static_cast<u64>(room), n)));
  // The position may end beyond the record. With room 3 and n = 8 it stops 5 past the end, and a
  // later string there stores nothing.
  c.pos += n;
  return 0;
}

i32 internal_record::advance() noexcept {
  // A waiting field must be stored while the record still has its old end, since its room is
  // measured against it.
  keep_cut();
  rec::cursor& c = s->record;
  if (c.high < c.end) {
    memset(c.high, ' ', static_cast<size_t>(c.end - c.high));
    c.high = c.end;
  }
  // The blanks above are written before this test, so the last record is filled even when there is
  // no next one.
  if (s->rank <= 0) return fail(err::past_internal_file_end, 0);
  internal::block_odometer o = odometer(s);
  char* a = internal::next_element(o, s->rank);
  if (!a) return fail(err::past_internal_file_end, 0);
  c = {a, a, a, a + s->reclen};
  return 0;
}

}  // namespace varn::ifw

namespace {

using varn::ifw::fail_statement;
using varn::ifw::IFW_END_GIVEN;
using varn::ifw::IFW_REC_GIVEN;

// An item over the internal record.
template <class Edit>
[[gnu::always_inline]] inline i32 run(fmt_internal_stmt* s, Edit&& edit) {
  // When this object goes out of scope, its destructor stores any cut field still waiting.
  varn::ifw::internal_record l{s};
  return edit(l);
}

}  // namespace

extern "C" {

i32 __f90_sifw(fmt_internal_stmt* s) noexcept {
  // END= is read here alone: the same bit marks G editing in progress to
  // the real editing.
  const u32 given = s->flags;
  s->flags &= ~(IFW_END_GIVEN | IFW_REC_GIVEN);
  const varn::internal::first_record first = varn::internal::find_first_record(
      s->rank, s->storage, s->odometer, (given & IFW_REC_GIVEN) ? &s->first_record : nullptr);
  if (first.err) return fail_statement(s, first.err);
  // Without END= the end of file is reported whatever the error return.
  if (first.past_end && !(given & IFW_END_GIVEN)) varn::report_error(-1, s->loc);
  const bool per_descriptor = s->flags & FMT_PER_DESCRIPTOR;
  if (!per_descriptor && !parsed_format_usable(s->fmt.format))
    return fail_statement(s, err::corrupted_format);
  s->record = {first.at, first.at, first.at, first.at + s->reclen};
  if (!per_descriptor) s->fmt.op_pos = s->fmt.format[1];
  s->edit = {.radix = 10, .scale = 0, .sign_mode = SIGN_PROCESSOR};
  // A rounding mode already present in the flags is kept; the default is put in only when those
  // bits are all zero.
  if (!(s->flags & SF_ROUND_MASK)) s->flags |= default_round_mode(s->flags) << SF_ROUND_SHIFT;
  if (first.past_end) {
    // The statement ends here: compiled code calls nothing more.
    free_owned_format(s);
    return -1;
  }
  return 0;
}

i32 __f90_eifw(fmt_internal_stmt* s) noexcept {
  i32 err = 0;
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    // On the per-descriptor path this block is skipped, as end_transfer finishes the record there.
    // When the walk fails, the record is not filled with blanks.
    varn::ifw::internal_record l{s};
    err = varn::rec::walk_after_last_item(l).err;
    if (!err) l.finish();
  }
  free_owned_format(s);
  return err;
}

VARN_FORMATTED_WRITE_F77_ITEM(__f90_ifw_f77compat, fmt_internal_stmt)
VARN_IFW_ITEMS(VARN_FORMATTED_WRITE_ITEM, fmt_internal_stmt, __f90_ifw_f77compat)
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_WRITE, VARN_INTERNAL_ENTRY, fmt_internal_stmt)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_WRITE, VARN_INTERNAL_ENTRY, fmt_internal_stmt)
VARN_IFW_CONTROLS(VARN_DESCRIPTOR_WRITE_CONTROLS, fmt_internal_stmt)

}  // extern "C"
