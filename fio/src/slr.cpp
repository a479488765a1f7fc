// List-directed READ on sequential and stream units: the statement frame
// and the item entries over the unit's buffer.
#include "input_errors.h"
#include "list_sources.h"

namespace {

using namespace varn;
using lr::unit_fail;
using lr::unit_source;

inline unit_statement statement(list_read_stmt* s) noexcept {
  return {s->flags, s->unit, s->loc, s->ub};
}

// What both starts do once the unit is held, connected and checked: the
// buffer, and the first record (the rest of one a non-advancing formatted
// READ left, or the next of the file).
[[gnu::always_inline]] inline i32 finish_start(list_read_stmt* s) {
  unit_block* u = s->ub;
  if (input::read_status r = input::start_buffer(u); __builtin_expect(r.err != 0, 0))
    return unit_fail(s, r.err, r.bytes);
  s->value = {0, nullptr, 0};
  const input::read_status r = input::first_record(u);
  return __builtin_expect(r.err == 0, 1) ? 0 : lr::record_failed(s, r);
}

template <class S>
[[gnu::always_inline]] inline i32 read_integer(list_read_stmt* s, void* item) {
  unit_source l{s};
  return lr::read_item(l, item, lr::integer_value<S, false>{});
}

}  // namespace

extern "C" {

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
  lr::drop_heap_value(s->flags, s->value);
  if (input::read_status r = input::settle_buffer(u); __builtin_expect(r.err != 0, 0))
    return unit_fail(s, r.err, r.bytes);
  __f90_release_unit(u);
  return 0;
}

i32 __f90_slr_i1(list_read_stmt* s, void* item) noexcept { return read_integer<rec::i1_spec>(s, item); }
i32 __f90_slr_i2(list_read_stmt* s, void* item) noexcept { return read_integer<rec::i2_spec>(s, item); }
i32 __f90_slr_i4(list_read_stmt* s, void* item) noexcept { return read_integer<rec::i4_spec>(s, item); }
i32 __f90_slr_i8(list_read_stmt* s, void* item) noexcept { return read_integer<rec::i8_spec>(s, item); }
i32 __f90_slr_u1(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u1_spec>(s, item); }
i32 __f90_slr_u2(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u2_spec>(s, item); }
i32 __f90_slr_u4(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u4_spec>(s, item); }
i32 __f90_slr_u8(list_read_stmt* s, void* item) noexcept { return read_integer<rec::u8_spec>(s, item); }

}  // extern "C"
