// List-directed READ on sequential and stream units: the statement frame
// and the item entries over the unit's buffer.
#include "input_errors.h"
#include "list_sources.h"
#include "list_values.h"
#include "unit_table.h"

namespace {

using namespace varn;
using lr::unit_fail;
using lr::unit_source;

// Gathers the four fields the shared unit starts work from; both entries below pass it to them.
inline unit_statement statement(list_read_stmt* s) noexcept {
  return {s->flags, s->unit, s->loc, s->ub};
}

// What both starts do once the unit is held, connected and checked: the
// buffer, and the first record (the rest of one a non-advancing formatted
// READ left, or the next of the file).
[[gnu::always_inline]] inline i32 finish_start(list_read_stmt* s) {
  unit_block* u = s->ub;
  // A failure here goes through unit_fail with the byte count of the status, while a failure to
  // get the first record goes through record_failed.
  if (input::read_status r = input::start_buffer(u); __builtin_expect(r.err != 0, 0))
    return unit_fail(s, r.err, r.bytes);
  // Cleared before an item is read, because the end of the statement hands this value to
  // drop_heap_value even when the item list was empty.
  s->value = {0, nullptr, 0};
  const input::read_status r = input::first_record(u);
  return __builtin_expect(r.err == 0, 1) ? 0 : lr::record_failed(s, r);
}

// The source is built anew for each item, so whatever must last from one item to the next has to
// live in the statement or its unit, not in the source.
template <class S>
[[gnu::always_inline]] inline i32 read_integer(list_read_stmt* s, void* item) {
  unit_source l{s};
  return lr::read_item(l, item, lr::integer_value<S>{});
}

// Fetch finds the text of the value and Convert turns it into the item. The default fetch serves
// plain values; CHARACTER, complex and INTERVAL items pass their own, since blanks or separators
// may stand inside their text.
template <class Convert, class Fetch = lr::simple_value>
[[gnu::always_inline]] inline i32 read_value(list_read_stmt* s, void* item, Convert c, Fetch f = {}) {
  unit_source l{s};
  return lr::read_item(l, item, c, f);
}

}  // namespace

namespace varn::lr {

// INTEGER(1) in a FORTRAN 77 compatible READ; not exported.
i32 __f90_slr_i1_f77compat(list_read_stmt* s, void* item) noexcept {
  return read_value(s, item, f77_int1_value{});
}

}  // namespace varn::lr

extern "C" {

// finish_start relies on the unit being held, so an error of the start returns before it.
i32 __f90_sslr(list_read_stmt* s) noexcept {
  if (i32 err = start_on_unit(statement(s), list_read_kind)) return err;
  return finish_start(s);
}

i32 __f90_sslr_pos(list_read_stmt* s, i64 pos) noexcept {
  if (i32 err = start_at_pos(statement(s), list_read_kind, pos)) return err;
  return finish_start(s);
}

// The rest of the record is skipped: the next READ starts with the next one.
i32 __f90_eslr(list_read_stmt* s) noexcept {
  unit_block* u = s->ub;
  input::leave_record(u);
  // Done before the buffer is settled, so that the error return below does not leave the heap
  // value behind.
  lr::drop_heap_value(s->flags, s->value);
  if (input::read_status r = input::settle_buffer(u); __builtin_expect(r.err != 0, 0))
    return unit_fail(s, r.err, r.bytes);
  varn::release_unit(u);
  return 0;
}

i32 __f90_slr_i1(list_read_stmt* s, void* item) noexcept {
  // Only this width tests the flag here. For the text 12AB, convert_f77_int1 takes 12 and reports
  // a rest at offset 2, where the strict scan calls the A a bad character.
  if (__builtin_expect(s->flags & SF_F77_READ, 0)) return lr::__f90_slr_i1_f77compat(s, item);
  return read_integer<rec::i1_spec>(s, item);
}
i32 __f90_slr_i2(list_read_stmt* s, void* item) noexcept { return read_integer<rec::i2_spec>(s, item); }
i32 __f90_slr_i4(list_read_stmt* s, void* item) noexcept { return read_integer<rec::i4_spec>(s, item); }
i32 __f90_slr_i8(list_read_stmt* s, void* item) noexcept { return read_integer<rec::i8_spec>(s, item); }
// The unsigned kinds take a '+' but no '-': scan_decimal stops at offset 0 of -1, which
// finish_decimal reports as a bad unsigned value.
i32 __f90_slr_u1(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u1_spec>(s, item); }
i32 __f90_slr_u2(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u2_spec>(s, item); }
i32 __f90_slr_u4(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u4_spec>(s, item); }
i32 __f90_slr_u8(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u8_spec>(s, item); }

// A length of zero or less stores nothing; shorter text is padded with blanks and longer text is
// cut. 'it''s' read into length 3 gives it'.
i32 __f90_slr_ch(list_read_stmt* s, void* item, i64 length) noexcept {
  return read_value(s, item, lr::character_value{length}, lr::character_fetch{});
}
// The type argument sets the width stored. The first letter after an optional point decides, so
// TOTAL is true.
i32 __f90_slr_l1(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u8>{}); }
i32 __f90_slr_l2(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u16>{}); }
i32 __f90_slr_l4(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u32>{}); }
i32 __f90_slr_l8(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u64>{}); }
i32 __f90_slr_r4(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::real_value<4>{}); }
i32 __f90_slr_r8(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::real_value<8>{}); }
i32 __f90_slr_r16(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::real_value<16>{}); }
// The argument is the size of one part, not of the whole item.
i32 __f90_slr_c4(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::complex_value<4>{}, lr::complex_fetch{}); }
i32 __f90_slr_c8(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::complex_value<8>{}, lr::complex_fetch{}); }
i32 __f90_slr_c16(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::complex_value<16>{}, lr::complex_fetch{}); }
// Here too the argument is the size of one bound: 4 for ia8, 8 for ia16.
i32 __f90_slr_ia8(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::interval_value<4>{}, lr::interval_fetch{}); }
i32 __f90_slr_ia16(list_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::interval_value<8>{}, lr::interval_fetch{}); }

}  // extern "C"
