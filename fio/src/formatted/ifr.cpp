// Formatted READ from internal files: the statement frame, the record
// layer over the caller's character storage, the item entries and the
// per-descriptor entries.
#include "descriptor_entries.h"
#include "descriptor_input.h"
#include "format.h"
#include "format_walk.h"
#include "formatted_read_items.h"
#include "ifr_record.h"
#include "input_items.h"
#include "interval16_items.h"
#include "report.h"

namespace varn::ifr {

i32 next_internal_record(fmt_internal_read_stmt* s) noexcept {
  if (s->rank > 0) {
    internal::block_odometer o(s->odometer, s->rank, s->storage);
    if (char* a = internal::next_element(o, s->rank)) {
      s->record = {a, a, a + s->reclen};
      return 0;
    }
  }
  return fail_statement(s, -1);
}

i32 ifr_f77compat(fmt_internal_read_stmt* s, void* item, i64 size) noexcept {
  internal_input l{s};
  return rec::edit_next_item(l, [&](const i32* op) { return rec::in::edit_f77(l, op, item, size); });
}

}  // namespace varn::ifr

namespace {

using namespace varn;
using ifr::fail_statement;

// An item or per-descriptor entry over the internal record.
template <class Edit>
[[gnu::always_inline]] inline i32 run(fmt_internal_read_stmt* s, Edit&& edit) {
  ifr::internal_input l{s};
  return edit(l);
}

}  // namespace

extern "C" {

i32 __f90_sifr(fmt_internal_read_stmt* s) noexcept {
  const internal::first_record first = internal::find_first_record(
      s->rank, s->storage, s->odometer, (s->flags & ifr::IFR_REC_GIVEN) ? &s->record_number : nullptr);
  if (first.err) return fail_statement(s, first.err);
  // Without END= the end of file is reported at once, whatever the error
  // return; with it the start goes on and returns -1.
  if (first.past_end && !(s->flags & FR_END_RETURN)) report_error(-1, s->loc);
  const bool per_descriptor = s->flags & FMT_PER_DESCRIPTOR;
  if (!per_descriptor && !parsed_format_usable(s->fmt.format))
    return fail_statement(s, err::corrupted_format);
  s->record = {first.at, first.at, first.at + s->reclen};
  if (!per_descriptor) s->fmt.op_pos = s->fmt.format[1];
  s->edit = {.radix = 10, .scale = 0};
  if (s->flags & FR_BLANK_ZERO_ASKED) s->flags |= FR_BLANK_ZERO;
  // A FORTRAN 77 compatible file of empty records has none; elsewhere its
  // fields read blanks.
  if (first.past_end || ((s->flags & SF_F77_READ) && s->reclen == 0)) return fail_statement(s, -1);
  return 0;
}

i32 __f90_eifr(fmt_internal_read_stmt* s) noexcept {
  free_owned_format(s);
  return 0;
}

VARN_IFR_ITEMS(VARN_FORMATTED_READ_ITEM, fmt_internal_read_stmt, varn::ifr::ifr_f77compat)

i32 __f90_ifr_ia32(fmt_internal_read_stmt* s, void* item) noexcept {
  return run(s, [&](auto& l) { return varn::rec::read_interval_item(l, item, 16); });
}

VARN_READ_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_READ, VARN_INTERNAL_ENTRY, fmt_internal_read_stmt)
VARN_IFR_CONTROLS(VARN_DESCRIPTOR_READ_CONTROLS, fmt_internal_read_stmt)

}  // extern "C"
