// The two record sources of list-directed READ (list_scan.h): a unit's
// buffer, where records are read from the file and bad characters go to the
// unit's input-error handler, and an internal file, whose records are the
// elements of a character array.
#pragma once
#include "input_handler.h"
#include "input_records.h"
#include "list_read.h"
#include "list_scan.h"
#include "report.h"
#include "unit.h"
#include "unit_statement.h"
#include "varn.h"

namespace varn::lr {

// The exit of list-directed READ on a unit: a heap value freed, the unit
// given up, err returned, or the report written (location, unit and file
// lines, the bytes asked for after 12, the input caret) and the program
// ended.
[[gnu::cold]] i32 unit_fail(list_read_stmt* s, i32 err, u64 bytes = 0,
                            const input_caret& caret = {}) noexcept;
// The same on an internal file: no unit and no file line.
[[gnu::cold]] i32 internal_fail(list_internal_read_stmt* s, i32 err, u64 bytes = 0,
                                const input_caret& caret = {}) noexcept;

[[gnu::cold]] i32 record_failed(list_read_stmt* s, input::read_status r) noexcept;

// The next record of the statement's unit: 0, -1 at the end of the file
// under END= (the unit given up; without END= it is reported), or an error
// after the exit.
[[gnu::always_inline]] inline i32 get_next_record(list_read_stmt* s) noexcept {
  const input::read_status r = input::next_record(s->ub);
  return __builtin_expect(r.err == 0, 1) ? 0 : record_failed(s, r);
}

// The next element of an internal file as its record: 0, or -1 past the
// last one (returned under END=, else reported).
i32 get_next_record(list_internal_read_stmt* s) noexcept;

// Offers the character at bad to the unit's input-error handler: 0 with
// the handler's CORR_ACTION in *action, the character replaced unless it
// was 0, else the status after the exit (1217 where a correction was due
// and none came, 1218 for a character replaced twice at one position,
// 1024 when the handler ran I/O on the unit, 12, or the error of writing
// the correction back into the file for CORR_ACTION 2).
i32 usr_err_handler(list_read_stmt* s, char* bad, i32* action, bool must_correct) noexcept;

// Writes the byte at bad back into the file where it came from; 0 (also
// for a heap value, which has no place there), or the errno of the write
// after the exit.
i32 write_new_char(list_read_stmt* s, char* bad) noexcept;

class unit_source {
 public:
  explicit unit_source(list_read_stmt* st) noexcept : s(st), u(st->ub) {}

  u32& flags() noexcept { return s->flags; }
  list_value& value() noexcept { return s->value; }
  char*& pos() noexcept { return u->record.pos; }
  char* end() noexcept { return u->record.end; }
  i32 next_record() noexcept { return get_next_record(s); }
  i32 fail(i32 err, const input_caret& caret) noexcept { return unit_fail(s, err, 0, caret); }
  void count_item() noexcept { ++u->item_count; }
  void new_value() noexcept { handler::new_value(u); }
  bool has_handler() noexcept { return u->error_handler != nullptr; }
  i32 offer(char* bad, bool must, i32* action) noexcept {
    return usr_err_handler(s, bad, action, must);
  }
  i32 out_of_memory(u64 bytes) noexcept { return unit_fail(s, err::no_memory, bytes); }
  // A value that serves more items lies in the record it was read from. A
  // READ inside this one on the unit (a function in its input list runs
  // it) takes that record away, maybe with its memory: the rest of the
  // value goes with it.
  void value_kept() noexcept { u->unit_flags2 &= ~UF2_READ_NESTED; }
  bool value_left_behind() const noexcept { return u->unit_flags2 & UF2_READ_NESTED; }
  static constexpr bool external = true;
  static constexpr const values::value_rules& rules = values::list_unit_rules;

 private:
  list_read_stmt* s;
  unit_block* u;
};
static_assert(list_source<unit_source>);

// An internal file has no item counter and no handler.
class internal_source : public without_handler {
 public:
  explicit internal_source(list_internal_read_stmt* st) noexcept : s(st) {}

  u32& flags() noexcept { return s->flags; }
  list_value& value() noexcept { return s->value; }
  char*& pos() noexcept { return s->pos; }
  char* end() noexcept { return s->end; }
  i32 next_record() noexcept { return get_next_record(s); }
  i32 fail(i32 err, const input_caret& caret) noexcept { return internal_fail(s, err, 0, caret); }
  i32 out_of_memory(u64 bytes) noexcept { return internal_fail(s, err::no_memory, bytes); }
  static constexpr bool external = false;
  static constexpr const values::value_rules& rules = values::list_internal_rules;

 private:
  list_internal_read_stmt* s;
};
static_assert(list_source<internal_source>);

}  // namespace varn::lr
