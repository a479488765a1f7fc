// The input record layer of sequential and stream formatted READ over a
// unit's buffer (input_records.h), and the editors of the statement's
// fields over it. The editing and the format walk reach the record only
// through this layer.
#pragma once
#include "base_conversion.h"
#include "formatted.h"
#include "input_errors.h"
#include "input_handler.h"
#include "input_records.h"
#include "record.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_statement.h"
#include "varn.h"

namespace varn::sfr {

// The unit's input-error handler offered the character at p of the record
// (usr_err_handler): 0 once it has put its replacement there (and, for
// action 2, into the file); else the statement has failed: 1217 for an
// action that is neither 1 nor 2, 1218 for a character it had replaced
// there already, 1024 when the handler ran I/O on the unit, 12 or a system
// error. *action receives the handler's answer.
i32 usr_err_handler(fmt_read_stmt* s, char* p, i32* action) noexcept;

inline unit_statement statement(fmt_read_stmt* s) noexcept {
  return {s->flags, s->unit, s->loc, s->unit_ptr};
}

// What every READ layer over a unit's record shares: the block's fields,
// the exit, and the unit's input-error handler's part.
class unit_read_layer {
 public:
  explicit unit_read_layer(fmt_read_stmt* st) noexcept : s(st), u(st->unit_ptr) {}

  rec::cursor& record() noexcept { return u->record; }
  u32& flags() noexcept { return s->flags; }
  rec::input_edit_fields& edit() noexcept { return s->edit; }
  rec::format_cursor& format() noexcept { return s->fmt; }
  i32 fail(i32 err, u64 bytes) noexcept { return input::fail(s, err, bytes); }

  // Whether characters that are no part of a value (after INF or NAN) go to
  // a handler.
  bool corrects() noexcept { return u->error_handler != nullptr; }
  // Every field starts the handler's check for repeated corrections afresh.
  void new_field() noexcept { handler::new_value(u); }
  // A data edit descriptor reached counts an item (the handler is shown
  // its number).
  void count_item() noexcept { ++u->item_count; }

 protected:
  fmt_read_stmt* s;
  unit_block* u;
};

class unit_input : public unit_read_layer {
 public:
  using unit_read_layer::unit_read_layer;

  // '/' and reversion: the record is finished and the next one read.
  i32 advance() noexcept {
    u->column = 0;
    return input::getrec(s);
  }

  void taken(i64 n) noexcept { s->size_count += n; }
  void reached(char* p) noexcept {
    if (u->record.high < p) u->record.high = p;
  }
  // Past the record end a non-advancing READ meets the end of the record
  // and a PAD='NO' unit has too little data; PAD='YES' reads blanks.
  i32 past_end() noexcept {
    if (s->flags & FR_NON_ADVANCING) return input::end_of_record(s);
    if (u->unit_flags & UF_PAD_NO) return input::input_stmt_requires_too_much(s);
    return 0;
  }
  bool keeps_item_past_end() noexcept { return u->unit_flags & UF_PAD_NO; }
  bool non_advancing() noexcept { return s->flags & FR_NON_ADVANCING; }
  // The unit's input-error handler is offered the character before its
  // error is raised; without one the error ends the statement.
  i32 bad_character(char* p, i32 err) noexcept {
    if (__builtin_expect(!u->error_handler, 1)) return fail(err, 0);
    i32 action;
    return usr_err_handler(s, p, &action);
  }
  // The end of the data transfer on the per-descriptor path finishes the
  // statement's record.
  i32 finish_transfer() noexcept;
};
static_assert(rec::input_record<unit_input>);

// The statement's record is finished: a non-advancing READ keeps it for
// the next statement, which resumes where the furthest field ended; an
// advancing one leaves it, the unread rest skipped unseen.
inline void finish_record(fmt_read_stmt* s) noexcept {
  unit_block* u = s->unit_ptr;
  if (s->flags & FR_NON_ADVANCING) {
    buffer::consume_to(u, reinterpret_cast<u8*>(u->record.high));
    u->unit_flags |= UF_RECORD_IN_BUFFER;
  } else {
    input::leave_record(u);
  }
  if (u->record.pos < u->record.start) u->record.pos = u->record.start;
}

inline i32 unit_input::finish_transfer() noexcept {
  finish_record(s);
  return 0;
}

// The I editors over a unit's record: w the field width, the item at any
// alignment, n its size in bytes.
i32 rd_iw_i1(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_iw_i2(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_iw_i4(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_iw_i8(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_iw_u1(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_iw_u2(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_iw_u4(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_iw_u8(fmt_read_stmt* s, i32 w, void* item) noexcept;
// An integer of n bytes in the machine's order (a REAL(16) item).
i32 rd_iw_n(fmt_read_stmt* s, i32 w, void* item, i64 n) noexcept;
// A CHARACTER item read as one integer, its first byte most significant.
i32 rd_iw_ch(fmt_read_stmt* s, i32 w, char* item, i64 length) noexcept;

// B, O and Z into an item of n bytes in the machine's order, or into a
// CHARACTER item, its first byte most significant.
i32 rd_bw_n(fmt_read_stmt* s, i32 w, void* item, i64 n) noexcept;
i32 rd_ow_n(fmt_read_stmt* s, i32 w, void* item, i64 n) noexcept;
i32 rd_zw_n(fmt_read_stmt* s, i32 w, void* item, i64 n) noexcept;
i32 rd_bw_ch(fmt_read_stmt* s, i32 w, char* item, i64 length) noexcept;
i32 rd_ow_ch(fmt_read_stmt* s, i32 w, char* item, i64 length) noexcept;
i32 rd_zw_ch(fmt_read_stmt* s, i32 w, char* item, i64 length) noexcept;
// Aw into the length bytes of an item of any type.
i32 rd_aw(fmt_read_stmt* s, i32 w, void* item, i64 length) noexcept;
// Lw into a LOGICAL item of 1, 2, 4 or 8 bytes.
i32 rd_logical_1(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_logical_2(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_logical_4(fmt_read_stmt* s, i32 w, void* item) noexcept;
i32 rd_logical_8(fmt_read_stmt* s, i32 w, void* item) noexcept;
// A real field of width w and d fraction digits into a decimal record (the
// digit count -1: no value), and the same turned into the REAL(4), REAL(8)
// or REAL(16) at target.
i32 rd_decimal_record(fmt_read_stmt* s, decimal_record* r, i32 w, i32 d) noexcept;
i32 rd_flt_r4(fmt_read_stmt* s, i32 w, i32 d, void* target) noexcept;
i32 rd_flt_r8(fmt_read_stmt* s, i32 w, i32 d, void* target) noexcept;
i32 rd_flt_r16(fmt_read_stmt* s, i32 w, i32 d, void* target) noexcept;
// The INTERVAL field of width w (d fraction digits without a decimal
// symbol) into its two decimal records, and the same turned into the
// bounds of an item with REAL(4) or REAL(8) bounds; bad_interval raises
// 1210 for a malformed field.
i32 rd_interval_record(fmt_read_stmt* s, decimal_record* lower, decimal_record* upper, i32 w,
                       i32 d) noexcept;
i32 rd_flt_ia8(fmt_read_stmt* s, i32 w, i32 d, float bound[2]) noexcept;
i32 rd_flt_ia16(fmt_read_stmt* s, i32 w, i32 d, double bound[2]) noexcept;
i32 bad_interval(fmt_read_stmt* s) noexcept;
// Q into an INTEGER(4) or INTEGER(8) item.
i32 rd_q_4(fmt_read_stmt* s, void* item) noexcept;
i32 rd_q_8(fmt_read_stmt* s, void* item) noexcept;

// The FORTRAN 77 compatible item reader: the editing chosen by the op and
// the item's size alone.
i32 sfr_f77compat(fmt_read_stmt* s, void* item, i64 size) noexcept;

}  // namespace varn::sfr
