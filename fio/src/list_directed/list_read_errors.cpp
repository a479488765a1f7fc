// The exits of list-directed READ on a unit and on an internal file, and
// what list-directed input does with the answers of a unit's input-error
// handler.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error_numbers.h"
#include "input_handler.h"
#include "list_sources.h"
#include "report.h"
#include "unit_statement.h"

namespace varn::lr {

i32 unit_fail(list_read_stmt* s, i32 err, u64 bytes, const input_caret& caret) noexcept {
  // The report draws the caret from the value before it is freed.
  if (!returns_error(s->flags, err))
    report_unit_error(s->unit, s->loc, s->ub, err, bytes, {.input = caret});
  drop_heap_value(s->flags, s->value);
  return unit_error(s->flags, s->unit, s->loc, s->ub, err, bytes);
}

i32 internal_fail(list_internal_read_stmt* s, i32 err, u64 bytes, const input_caret& caret) noexcept {
  if (!returns_error(s->flags, err)) report_error(err, s->loc, {.bytes = bytes, .input = caret});
  drop_heap_value(s->flags, s->value);
  return err;
}

i32 record_failed(list_read_stmt* s, input::read_status r) noexcept {
  return unit_fail(s, r.err, r.bytes);
}

namespace {

bool in_buffer(const unit_block* u, const char* p) { return buffer::contains(u, p); }

// The place the guard keeps for the character at bad (handler::buffer_place).
i64 correction_key(const list_read_stmt* s, const char* bad) {
  const unit_block* u = s->ub;
  if (in_buffer(u, bad)) return handler::buffer_place(u, reinterpret_cast<const u8*>(bad));
  return (bad - s->value.text) | handler::in_heap_value;
}

// Where the character at bad of a heap value stands in the record buffer:
// searched back from as far before the position as the value has
// characters left, not before the buffer's start.
const u8* place_in_buffer(const list_read_stmt* s, const char* bad) {
  const unit_block* u = s->ub;
  const u8* base = buffer::base(u);
  const u8* end = buffer::filled(u);
  if (!base || end <= base) return end;
  const u8* q =
      reinterpret_cast<const u8*>(u->record.pos) - ((s->value.text + s->value.length) - bad);
  if (q < base) q = base;
  if (q >= end) q = end - 1;
  while (q > base && *q != static_cast<u8>(*bad)) --q;
  return q;
}

}  // namespace

i32 usr_err_handler(list_read_stmt* s, char* bad, i32* action, bool must_correct) noexcept {
  unit_block* u = s->ub;
  // Shown from the bad character to the record's end, or to the heap value's.
  const bool buffered = in_buffer(u, bad);
  const char* text_end = buffered ? u->record.end : s->value.text + s->value.length;
  const u64 shown = text_end > bad ? static_cast<u64>(text_end - bad) : 0;
  const u8* at = buffered ? reinterpret_cast<const u8*>(bad) : place_in_buffer(s, bad);
  // A handler that stores no action made no correction.
  *action = 0;
  const handler::answer a = handler::ask(u, {s->unit, s->loc, at, bad, shown}, action);
  if (a.err) return unit_fail(s, a.err, a.bytes);
  const i32 act = *action;
  if (act == 0) return must_correct ? unit_fail(s, err::illegal_corr_action) : 0;
  const u8 was = static_cast<u8>(*bad);
  *bad = a.replacement;
  // The scanner's offer stores a write-back's replacement and goes on.
  if (act == 2 && !must_correct) return 0;
  if (act != 1 && act != 2) return must_correct ? unit_fail(s, err::illegal_corr_action) : 0;
  if (handler::replaced_before(u, correction_key(s, bad), was)) return unit_fail(s, err::handler_loop);
  return act == 2 ? write_new_char(s, bad) : 0;
}

// A heap value's character has no place in the file to write back to.
i32 write_new_char(list_read_stmt* s, char* bad) noexcept {
  unit_block* u = s->ub;
  if (!in_buffer(u, bad)) return 0;
  if (i32 e = handler::write_back(u, reinterpret_cast<const u8*>(bad))) return unit_fail(s, e);
  return 0;
}

}  // namespace varn::lr
