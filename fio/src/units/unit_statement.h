// What every statement on an external unit shares: the start (lookup and
// hold, implicit open, the connection checks, the modes the unit lends the
// statement, the turn between reading and writing), the delayed truncation
// at its end, its error exit, and the exit of a statement on an internal
// file beside it.
#pragma once
#include <cstdlib>

#include "error.h"
#include "error_numbers.h"
#include "report.h"
#include "startup.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_table.h"
#include "varn.h"

namespace varn {

// Where the file line of a report on a unit takes the name from.
enum class file_line : u8 {
  name,      // the unit's name; "standard output" and the like for the preconnected units
  own_name,  // only the name the unit was connected with
  none,
};

// The lines of a report on a unit besides banner, error line and location.
struct unit_report {
  bool unit_line = true;
  file_line file = file_line::name;
  bool location_first = false;  // the positioning statements' order
  input_caret input = {};  // the text around a bad character of list-directed input
};

// The name the unit was connected with, copied into buf (1025 bytes); null
// when it has none (a preconnected unit).
const char* copy_own_name(const unit_block* u, char* buf) noexcept;

// Copies the file name, gives up the unit (u null: none is held), writes
// the report of err with the bytes requested of a failed allocation (0:
// none) and aborts.
VARN_NORETURN void report_unit_error(i64 unit, const source_location* loc, unit_block* u, i32 err,
                                     u64 bytes = 0, unit_report shape = {}) noexcept;

// The error exit of every statement on an external unit: the unit is given
// up (u null: none is held) and err returned when the flags ask for it
// (returns_error), else reported.
i32 unit_error(u32 flags, i64 unit, const source_location* loc, unit_block* u, i32 err,
               u64 bytes = 0, unit_report shape = {}) noexcept;

// The error exit of a statement on an internal file, or of one that holds
// no unit: the report has no unit and no file line.
inline i32 internal_error(u32 flags, const source_location* loc, i32 err, u64 bytes = 0) noexcept {
  return fail_statement(flags, err, loc, {.bytes = bytes});
}

// The fields every statement block on a unit has, wherever it keeps them.
struct unit_statement {
  u32& flags;
  i64& unit;
  const source_location* loc;
  unit_block*& ub;
};

// What a statement kind asks of its unit, as the start checks it.
enum class access_rule : u8 {
  sequential,  // SEQUENTIAL or STREAM, else 1005
  stream,      // STREAM, else 1168 (the starts with POS=)
  direct,      // neither: SEQUENTIAL gives 1004, STREAM 1170
};
// Moving the file back over input read ahead before the first write.
enum class step_back : u8 {
  none,
  discard_buffer,  // the buffer starts empty
  keep_buffer,     // writing continues where reading stopped in the buffer
};
// Cutting a regular sequential file at the first write after positioning.
enum class truncation : u8 {
  none,
  at_start,      // when the statement starts
  delayable,     // at its end instead while __f90_io_delay_ftrunc is set
};

struct statement_kind {
  bool input;                // READ: the default input unit, READ allowed (1029)
  bool formatted;            // FORMATTED or print form, else form_error; else neither (1003)
  i32 form_error;            // 1002, 1058 (list-directed input) or 1003
  access_rule access;        // without POS=; with it always stream
  bool pos_form_first;       // with POS= the form is checked before the access
  u32 star_by_number;        // the compatibility bit under which UNIT=* is unit 6 (5 for
                             // input) by number; 0: none
  i32 unconnected;           // 0: open the unit implicitly; else the error of an unconnected unit
  file_line unconnected_file;
  bool star_pos_unit_line;   // the unit line in the report of UNIT=* with POS= (1153)
  bool pos_upper_bound;      // POS= no further than one past the end of the file (fstat)
  u32 opened_set, opened_clear;  // unit_flags after an implicit open
  i64 opened_recl;
  bool opened_inquire_recl;  // INQUIRE's RECL too (0 in a compatibility mode)
  bool decimal;              // DECIMAL= defaults to the unit's mode
  bool round;                // ROUND= defaults to the unit's mode, else a default
  step_back back;
  truncation truncate;
  bool write_out_first;      // input: the unit's pending output is written out first
  bool refuse_nested = false;  // a unit the calling thread holds already: 1024
  bool star_closed_bare = false;  // a closed default unit's report has no unit line
  bool star_closed_unconnected = false;  // a closed default unit is an unconnected one
  bool form_first = false;   // without POS= too, the form is checked before the access
  bool marks = false;        // follows the rules of a failed WRITE (mark_statement)
  bool open_record = false;  // its open record is the unit's (UF2_MARK_RECORD)
};

// The statement kinds, as their starts differ.
inline constexpr statement_kind list_write_kind = {
    .input = false, .formatted = true, .form_error = err::formatted_on_unformatted,
    .access = access_rule::sequential, .pos_form_first = false, .star_by_number = SF_F77_WRITE,
    .unconnected = 0, .unconnected_file = file_line::name, .star_pos_unit_line = false,
    .pos_upper_bound = true, .opened_set = UF_SEQUENTIAL | UF_FORMATTED, .opened_clear = 0,
    .opened_recl = 2147483646, .opened_inquire_recl = true, .decimal = true, .round = false,
    .back = step_back::discard_buffer, .truncate = truncation::delayable,
    .write_out_first = false, .marks = true};
inline constexpr statement_kind formatted_write_kind = [] {
  statement_kind k = list_write_kind;
  k.star_pos_unit_line = true;
  k.round = true;
  k.open_record = true;
  return k;
}();
inline constexpr statement_kind formatted_read_kind = {
    .input = true, .formatted = true, .form_error = err::formatted_on_unformatted,
    .access = access_rule::sequential, .pos_form_first = true, .star_by_number = SF_F77_READ,
    .unconnected = 0, .unconnected_file = file_line::name, .star_pos_unit_line = true,
    .pos_upper_bound = true, .opened_set = UF_SEQUENTIAL | UF_FORMATTED, .opened_clear = 0,
    .opened_recl = 2147483646, .opened_inquire_recl = true, .decimal = true, .round = false,
    .back = step_back::none, .truncate = truncation::none, .write_out_first = true};
inline constexpr statement_kind list_read_kind = [] {
  statement_kind k = formatted_read_kind;
  k.form_error = err::list_on_unformatted;
  k.pos_form_first = false;
  return k;
}();
inline constexpr statement_kind namelist_write_kind = [] {
  statement_kind k = list_write_kind;
  k.form_error = err::namelist_on_unformatted;
  k.star_pos_unit_line = true;
  return k;
}();
inline constexpr statement_kind namelist_read_kind = [] {
  statement_kind k = formatted_read_kind;
  k.form_error = err::namelist_on_unformatted;
  k.star_pos_unit_line = false;
  k.form_first = true;
  return k;
}();
inline constexpr statement_kind direct_write_kind = {
    .input = false, .formatted = true, .form_error = err::formatted_on_unformatted,
    .access = access_rule::direct, .pos_form_first = false, .star_by_number = 0,
    .unconnected = err::direct_write_unconnected, .unconnected_file = file_line::none,
    .star_pos_unit_line = false, .pos_upper_bound = false, .opened_set = 0, .opened_clear = 0,
    .opened_recl = 0, .opened_inquire_recl = false, .decimal = true, .round = true,
    .back = step_back::none, .truncate = truncation::none, .write_out_first = false};
inline constexpr statement_kind direct_read_kind = [] {
  statement_kind k = direct_write_kind;
  k.input = true;
  k.unconnected = err::direct_read_unconnected;
  k.round = false;
  return k;
}();
inline constexpr statement_kind unformatted_write_kind = {
    .input = false, .formatted = false, .form_error = err::unformatted_on_formatted,
    .access = access_rule::sequential, .pos_form_first = false, .star_by_number = 0,
    .unconnected = 0, .unconnected_file = file_line::name, .star_pos_unit_line = true,
    .pos_upper_bound = false, .opened_set = UF_SEQUENTIAL, .opened_clear = UF_FORMATTED | UF_PRINT,
    .opened_recl = 2147483647, .opened_inquire_recl = false, .decimal = false, .round = false,
    .back = step_back::keep_buffer, .truncate = truncation::delayable, .write_out_first = false,
    .refuse_nested = true};
inline constexpr statement_kind unformatted_read_kind = {
    .input = true, .formatted = false, .form_error = err::unformatted_on_formatted,
    .access = access_rule::sequential, .pos_form_first = false, .star_by_number = 0,
    .unconnected = 0, .unconnected_file = file_line::name, .star_pos_unit_line = true,
    .pos_upper_bound = true, .opened_set = UF_SEQUENTIAL, .opened_clear = UF_FORMATTED | UF_PRINT,
    .opened_recl = 2147483647, .opened_inquire_recl = false, .decimal = false, .round = false,
    .back = step_back::none, .truncate = truncation::none, .write_out_first = true,
    .refuse_nested = true, .star_closed_bare = true};
inline constexpr statement_kind unformatted_direct_write_kind = {
    .input = false, .formatted = false, .form_error = err::unformatted_on_formatted,
    .access = access_rule::direct, .pos_form_first = false, .star_by_number = 0,
    .unconnected = err::direct_write_unconnected, .unconnected_file = file_line::name,
    .star_pos_unit_line = false, .pos_upper_bound = false, .opened_set = 0, .opened_clear = 0,
    .opened_recl = 0, .opened_inquire_recl = false, .decimal = false, .round = false,
    .back = step_back::none, .truncate = truncation::none, .write_out_first = false,
    .refuse_nested = true, .star_closed_unconnected = true};
inline constexpr statement_kind unformatted_direct_read_kind = [] {
  statement_kind k = unformatted_direct_write_kind;
  k.input = true;
  k.unconnected = err::direct_read_unconnected;
  return k;
}();

// The parts of a start off its usual road. They take the statement by
// value, so that the usual road never lays it out in memory.
namespace start {
// The error exit of a start: a WRITE of any kind, unless nested, ends a
// line left open (end_line_left_open); a READ changes nothing.
i32 fail(unit_statement st, const statement_kind& k, unit_block* u, i32 err,
         unit_report shape = {}) noexcept;
i32 default_unit_closed(unit_statement st, const statement_kind& k) noexcept;
i32 unconnected(unit_statement st, const statement_kind& k) noexcept;
i32 refused(unit_statement st, const statement_kind& k, access_rule access,
            bool form_first) noexcept;
i32 turn(unit_statement st, const statement_kind& k) noexcept;
i32 position(unit_statement st, const statement_kind& k, i64 pos) noexcept;
i32 truncate_at_end(unit_statement st) noexcept;
// The refusal of a statement that the calling thread runs on the unit
// inside another one's (a function in its I/O list): 1024, before it has
// touched the unit's buffer, position or flags.
i32 nested(unit_statement st, unit_report shape = {}) noexcept;

// Whether the calling thread held the unit before this statement took it.
inline bool held_before(const unit_block* u) {
  return __atomic_load_n(&u->hold_count, __ATOMIC_RELAXED) > 1;
}

// The unit of the statement, held for the calling thread; the default unit
// of UNIT=* must be connected.
[[gnu::always_inline]] inline i32 take_unit(const unit_statement& st, const statement_kind& k) {
  const u32 f = st.flags;
  if (__builtin_expect(f & SF_UNIT_STAR, 0)) {
    if (f & k.star_by_number) {
      st.flags = f & ~SF_UNIT_STAR;
      st.unit = k.input ? 5 : 6;
    } else {
      st.unit = -1;
      unit_block* const u =
          k.input ? __f90_get_default_input_unit() : __f90_get_default_output_unit();
      st.ub = u;
      return (u->unit_flags & UF_CONNECTED) ? 0 : default_unit_closed(st, k);
    }
  }
  // A unit below 128 found at once; anything else (and errors) takes the
  // lookup's whole road.
  const i64 unit = st.unit;
  if (unit >= 0 && unit < 128)
    if ((st.ub = take_small_unit(unit, varn::this_thread()))) return 0;
  if (st.flags & SF_ERR_RETURN) return __f90_get_numbered_unit_r(&st.ub, unit);
  __f90_get_numbered_unit_a(&st.ub, unit, st.loc);
  return 0;
}

// The connection checks (the first that fails decides, in the kind's order)
// and the modes the unit lends the statement; uf is the unit's flags.
[[gnu::always_inline]] inline i32 check(const unit_statement& st, const statement_kind& k,
                                        unit_block* u, u32 uf, access_rule access,
                                        bool form_first) {
  // The usual connection of each kind passes in one compare: the direction,
  // the access the rule asks for first, and the form without the print form.
  const u32 direction = k.input ? u32{UF_READ} : u32{UF_WRITE};
  const u32 usual_access = access == access_rule::sequential ? u32{UF_SEQUENTIAL}
                           : access == access_rule::stream   ? u32{UF_STREAM}
                                                             : 0;
  const u32 usual = direction | usual_access | (k.formatted ? u32{UF_FORMATTED} : 0);
  const u32 shape = direction | UF_SEQUENTIAL | UF_STREAM | UF_FORMATTED | UF_PRINT;
  const bool usual_shape = (uf & shape) == usual;
  const bool access_ok = access == access_rule::sequential ? uf & (UF_SEQUENTIAL | UF_STREAM)
                         : access == access_rule::stream   ? uf & UF_STREAM
                                                           : !(uf & (UF_SEQUENTIAL | UF_STREAM));
  if (!usual_shape && (!(uf & direction) || !access_ok ||
                       k.formatted != bool(uf & (UF_FORMATTED | UF_PRINT))))
    return refused(st, k, access, form_first);
  if ((st.flags & SF_ASYNC) && !(uf & UF_ASYNCHRONOUS)) return refused(st, k, access, form_first);
  if (k.decimal || k.round) {
    u32 f = st.flags;
    if (k.decimal && !(f & (SF_DECIMAL_POINT | SF_DECIMAL_COMMA)))
      f |= (uf & UF_DECIMAL_COMMA) ? SF_DECIMAL_COMMA : SF_DECIMAL_POINT;
    if (k.round && !(f & SF_ROUND_MASK)) {
      u32 mode = (uf & UF_ROUND_MASK) >> UF_ROUND_SHIFT;
      if (mode < ROUND_UP || mode > ROUND_PROCESSOR) mode = default_round_mode(f);
      f |= mode << SF_ROUND_SHIFT;
    }
    st.flags = f;
  }
  if (k.input) u->item_count = 0;
  return 0;
}
}  // namespace start

// The rules a failed WRITE follows, in one place for every kind and the
// shared start.
//
// The shared start marks a formatted, list-directed or NAMELIST WRITE on a
// sequential or stream unit (a kind that `marks`) once it has the unit:
// where its bytes begin, the column there, and how many statements had
// begun nested in others on the unit (buffer::mark, unit_buffer.h). Every
// exit runs drop_failed_statement before it gives the unit up, and for a
// marked statement that follows two rules:
//  - its bytes: when none of them has reached the file, none is written
//    later, and the unit's column and record count are those before it;
//    once part of them has, or a statement nested in its items has begun
//    on the unit, or the statement keeps them (keep_own_bytes: a formatted
//    WRITE's own errors), all that it placed follows, so that the file
//    keeps whole records, and the column is the one its engine counted
//    (never one read from the text, which may hold newline characters);
//  - the line: the line that the pending bytes end in, its own or one that
//    an earlier statement left open, is ended (end_line_left_open), so that
//    the next statement begins a record of its own.
// A WRITE of any kind refused at the shared start, before the mark,
// follows the second rule. A statement nested in another's items on the
// same unit neither marks nor, when it returns its error, follows either
// rule: the bytes and the open line are the outer statement's. One whose
// error ends the program applies the outer statement's rules, and the
// clean-up before the report those of every statement the thread holds
// (drop_abandoned_statement), so that it writes out whole records only.
inline void mark_statement(unit_block* u, bool open_record) noexcept {
  u->mark_offset = buffer::offset(u, buffer::filled(u));
  u->mark_column = u->column;
  u->mark_next_record = u->next_record;
  u->mark_nested = u->nested_starts;
  u->unit_flags2 = (u->unit_flags2 & ~(UF2_MARK_KEPT | UF2_MARK_RECORD)) | UF2_DROP_ON_FAILURE |
                   (open_record ? u32{UF2_MARK_RECORD} : 0);
}
// The end of a statement that succeeded: the mark goes, unless it is an
// outer statement's.
inline void unmark_statement(unit_block* u) noexcept {
  if (!start::held_before(u)) u->unit_flags2 &= ~(UF2_DROP_ON_FAILURE | UF2_MARK_KEPT);
}
// The statement's error keeps what it placed.
inline void keep_own_bytes(unit_block* u) noexcept {
  if (buffer::marked(u) && !start::held_before(u)) u->unit_flags2 |= UF2_MARK_KEPT;
}
// The exit of every failed statement while it holds the unit (aborting:
// its error ends the program). Nothing for a statement that is not marked.
void drop_failed_statement(unit_block* u, bool aborting = false) noexcept;
// The statement that the calling thread holds u for is ended by another
// one's error, whose report ends the program: the rules of its own failure
// (a marked WRITE's, an unformatted WRITE's unfinished record dropped), so
// that the clean-up before the report writes out whole records only.
void drop_abandoned_statement(unit_block* u) noexcept;
// The record that the pending bytes end in is ended by a newline after
// them (the buffer compacted, or grown by a block, UF_BUFFER_GROWN, when it
// is full), counted in next_record, and the next record opens after it at
// column 0. False, nothing changed, without the memory for the newline.
bool end_record_in_buffer(unit_block* u) noexcept;
// The same for a line that the pending bytes end in, left open (a column
// other than 0); not where positioning or a READ left that line behind and
// nothing was written since. Without the memory for the newline the line
// stays open, counted in the column. Whether a line was ended.
bool end_line_left_open(unit_block* u) noexcept;

namespace start {
// A start that succeeded: a statement nested in another's items is
// counted, which tells the outer one that its bytes may no longer be the
// last, places its bytes after those of an outer formatted WRITE's open
// record (buffer::hand_over_record), and, a READ, tells the outer READ that
// its record has gone (UF2_READ_NESTED); any other of a kind that marks is
// marked.
[[gnu::always_inline]] inline void begun(unit_block* u, const statement_kind& k, bool nested) {
  if (__builtin_expect(nested, 0)) {
    ++u->nested_starts;
    if (k.input) u->unit_flags2 |= UF2_READ_NESTED;
    buffer::hand_over_record(u);
  } else if (k.marks) {
    mark_statement(u, k.open_record);
  }
}
}  // namespace start

// Starts a statement on its unit: the one-time initialisation, the unit
// held for the calling thread (st.ub), connected implicitly when the kind
// allows, checked, given its modes and turned to reading or writing. 0, or
// the error of the statement's exit (the unit is given up).
[[gnu::always_inline]] inline i32 start_on_unit(const unit_statement& st,
                                                const statement_kind& k) noexcept {
  if (i32 err = init_io(st.flags & SF_ERR_RETURN, st.loc)) return err;
  if (i32 err = start::take_unit(st, k)) return err;
  // The unit's flags are read once: only the holder changes them.
  unit_block* const u = st.ub;
  const bool nested = start::held_before(u);
  if (k.refuse_nested && nested) return start::nested(st);
  u32 uf = u->unit_flags;
  if (__builtin_expect(!(uf & UF_CONNECTED), 0)) {
    if (i32 err = start::unconnected(st, k)) return err;
    uf = u->unit_flags;
  }
  if (i32 err = start::check(st, k, u, uf, k.access, k.form_first)) return err;
  // Between two statements of the same direction nothing needs doing. The
  // turn would take the buffer from under the statement that holds the
  // unit around this one: a READ inside a WRITE, a WRITE inside a READ.
  const u32 last = uf & (UF_LAST_READ | UF_LAST_WRITE);
  if (last != (k.input ? UF_LAST_READ : UF_LAST_WRITE)) {
    if (__builtin_expect(nested, 0)) return start::nested(st);
    if (i32 err = start::turn(st, k)) return err;
  }
  start::begun(u, k, nested);
  return 0;
}

// The same for a statement with POS= on a stream-access unit: no implicit
// connection; the file is positioned at byte pos (1-based).
inline i32 start_at_pos(const unit_statement& st, const statement_kind& k, i64 pos) noexcept {
  if (i32 err = init_io(st.flags & SF_ERR_RETURN, st.loc)) return err;
  if (st.flags & SF_UNIT_STAR)
    return start::fail(st, k, nullptr, err::stream_to_default_unit,
                       {.unit_line = k.star_pos_unit_line});
  if (i32 err = start::take_unit(st, k)) return err;
  unit_block* const u = st.ub;
  const bool nested = start::held_before(u);
  if (k.refuse_nested && nested) return start::nested(st);
  const u32 uf = u->unit_flags;
  if (!(uf & UF_CONNECTED)) return start::fail(st, k, u, err::stream_to_unconnected);
  if (i32 err = start::check(st, k, u, uf, access_rule::stream, k.pos_form_first)) return err;
  // Positioning empties the buffer of the statement around this one.
  if (nested) return start::nested(st);
  if (i32 err = start::position(st, k, pos)) return err;
  start::begun(u, k, nested);
  return 0;
}

// The end of a statement on a unit whose file is to be cut when it ends:
// the pending output is written out and the file cut at the offset. 0 or the
// error of the exit. The statement (statement() makes it) is only needed
// then.
template <class Statement>
[[gnu::always_inline]] inline i32 end_delayed_truncation(const unit_block* u,
                                                         Statement&& statement) noexcept {
  if (__builtin_expect(!(u->unit_flags2 & UF2_DELAYED_TRUNCATE), 1)) return 0;
  return start::truncate_at_end(statement());
}

// The value of ADVANCE=: 'YES' or 'NO' in any case, with trailing blanks
// only; anything else is bad.
enum class advance_value { yes, no, bad };
advance_value parse_advance(const char* text, i64 length) noexcept;

// Whether the calling thread holds the unit (null: none): compiled code may
// give ADVANCE= before the start has taken the statement's unit.
inline bool held_by_caller(const unit_block* u) noexcept {
  return u && __atomic_load_n(&u->owner, __ATOMIC_RELAXED) == varn::this_thread();
}

// The descriptor of a unit's file: its stream's when it has one.
int descriptor(const unit_block* u) noexcept;

// Gives the unit a new, empty buffer of n bytes; false when it cannot be
// had.
inline bool new_unit_buffer(unit_block* u, u64 n) noexcept {
  auto* b = static_cast<u8*>(malloc(n));
  if (!b) return false;
  buffer::adopt(u, b, n);
  return true;
}

// A buffer that reading grew is given back when output takes the unit, with
// what the reading side knew of it (a record held, end of file seen); one
// that still holds output stays until that has gone out.
inline void drop_grown_buffer(unit_block* u) noexcept {
  if (!(u->unit_flags & UF_BUFFER_GROWN) || buffer::has_pending(u)) return;
  buffer::release(u);
  u->unit_flags &= ~(UF_BUFFER_GROWN | UF_RECORD_IN_BUFFER | UF_EOF_SEEN);
}

namespace unf {
// Drops the record that an unformatted WRITE on the unit is building, as
// its failure would: called before a report that a statement nested in it,
// or any other, raises, so that the clean-up writes out whole records only.
// Unformatted WRITE defines it; drop_abandoned_statement is its caller.
void drop_unfinished_write(unit_block* u) noexcept;
// Whether the calling thread runs a statement inside an unformatted WRITE
// on the unit, whose unfinished record goes to the file whole or not at
// all: a write-out of the unit's output would send part of it, with a
// leading marker still to be filled in.
inline bool inside_unfinished_write(const unit_block* u) noexcept {
  const u32 uf = u->unit_flags;
  return start::held_before(u) && !(uf & (UF_FORMATTED | UF_PRINT)) && (uf & UF_LAST_WRITE);
}
}  // namespace unf

}  // namespace varn
