// Sequential and stream formatted READ: the statement frame, the editors
// over the unit's record, and the item entries.
#include <pthread.h>

#include <cstdint>

#include "descriptor_entries.h"
#include "descriptor_input.h"
#include "edit_input.h"
#include "format.h"
#include "format_walk.h"
#include "formatted_read_items.h"
#include "input_handler.h"
#include "input_items.h"
#include "interval_input.h"
#include "real_input.h"
#include "sfr_record.h"
#include "unit_table.h"

namespace varn::sfr {

namespace {
// The layer is built afresh for each call and holds only pointers. The position and flags live in
// the unit and the statement, so the next field continues where this one stopped.
template <class S>
inline i32 read_on_unit(fmt_read_stmt* s, i32 w, void* item) {
  unit_input l{s};
  return rec::read_integer<S>(l, w, item);
}
// The template argument is the number of bits one digit carries: 1 for B, 3 for O and 4 for Z. The
// last argument chooses the byte order of the item.
template <int bits>
inline i32 bits_on_unit(fmt_read_stmt* s, i32 w, void* item, i64 n, bool least_first) {
  unit_input l{s};
  return rec::read_bits<bits>(l, w, static_cast<u8*>(item), n, least_first);
}
template <class Item>
inline i32 logical_on_unit(fmt_read_stmt* s, i32 w, void* item) {
  unit_input l{s};
  return rec::read_logical<Item>(l, w, item);
}
// One reader serves the three REAL sizes; bytes (4, 8 or 16) selects the form stored at target.
inline i32 real_on_unit(fmt_read_stmt* s, i32 w, i32 d, void* target, int bytes) {
  unit_input l{s};
  return rec::read_real(l, w, d, target, bytes);
}
inline i32 count_on_unit(fmt_read_stmt* s, void* item, int bytes) {
  unit_input l{s};
  return rec::read_count(l, item, bytes, true);
}
}  // namespace

i32 rd_iw_i1(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i1_spec>(s, w, p); }
i32 rd_iw_i2(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i2_spec>(s, w, p); }
i32 rd_iw_i4(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i4_spec>(s, w, p); }
i32 rd_iw_i8(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i8_spec>(s, w, p); }
i32 rd_iw_u1(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u1_spec>(s, w, p); }
i32 rd_iw_u2(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u2_spec>(s, w, p); }
i32 rd_iw_u4(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u4_spec>(s, w, p); }
i32 rd_iw_u8(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u8_spec>(s, w, p); }
i32 rd_iw_n(fmt_read_stmt* s, i32 w, void* item, i64 n) noexcept {
  unit_input l{s};
  return rec::read_wide_integer(l, w, static_cast<u8*>(item), n, true);
}
// The false asks for the most significant byte first. The value 258 read into a CHARACTER item of
// 2 bytes is stored as 1, 2, while rd_iw_n on a little-endian machine stores 2, 1.
i32 rd_iw_ch(fmt_read_stmt* s, i32 w, char* item, i64 length) noexcept {
  unit_input l{s};
  return rec::read_wide_integer(l, w, reinterpret_cast<u8*>(item), length, false);
}
i32 rd_bw_n(fmt_read_stmt* s, i32 w, void* p, i64 n) noexcept { return bits_on_unit<1>(s, w, p, n, true); }
i32 rd_ow_n(fmt_read_stmt* s, i32 w, void* p, i64 n) noexcept { return bits_on_unit<3>(s, w, p, n, true); }
i32 rd_zw_n(fmt_read_stmt* s, i32 w, void* p, i64 n) noexcept { return bits_on_unit<4>(s, w, p, n, true); }
// In the CHARACTER forms the digits fill the item from left to right: the Z field 4142 gives a
// 2-byte item the bytes 41 and 42 in hexadecimal, which is AB in ASCII.
i32 rd_bw_ch(fmt_read_stmt* s, i32 w, char* p, i64 n) noexcept { return bits_on_unit<1>(s, w, p, n, false); }
i32 rd_ow_ch(fmt_read_stmt* s, i32 w, char* p, i64 n) noexcept { return bits_on_unit<3>(s, w, p, n, false); }
i32 rd_zw_ch(fmt_read_stmt* s, i32 w, char* p, i64 n) noexcept { return bits_on_unit<4>(s, w, p, n, false); }
i32 rd_aw(fmt_read_stmt* s, i32 w, void* item, i64 length) noexcept {
  unit_input l{s};
  return rec::read_characters(l, w, static_cast<char*>(item), length);
}
i32 rd_logical_1(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u8>(s, w, p); }
i32 rd_logical_2(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u16>(s, w, p); }
i32 rd_logical_4(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u32>(s, w, p); }
i32 rd_logical_8(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u64>(s, w, p); }
// This stops at the decimal record, so the caller can do its own conversion; the rd_flt functions
// go on to a binary REAL.
i32 rd_decimal_record(fmt_read_stmt* s, decimal_record* r, i32 w, i32 d) noexcept {
  unit_input l{s};
  return rec::scan_real(l, w, d, r);
}
i32 rd_flt_r4(fmt_read_stmt* s, i32 w, i32 d, void* t) noexcept { return real_on_unit(s, w, d, t, 4); }
i32 rd_flt_r8(fmt_read_stmt* s, i32 w, i32 d, void* t) noexcept { return real_on_unit(s, w, d, t, 8); }
i32 rd_flt_r16(fmt_read_stmt* s, i32 w, i32 d, void* t) noexcept { return real_on_unit(s, w, d, t, 16); }
i32 rd_interval_record(fmt_read_stmt* s, decimal_record* lower, decimal_record* upper, i32 w,
                       i32 d) noexcept {
  unit_input l{s};
  return rec::read_interval_record(l, lower, upper, w, d);
}
// The 4 is the size of one bound, not of the item, which holds two of them in 8 bytes. The REAL(8)
// form below passes 8 in the same way.
i32 rd_flt_ia8(fmt_read_stmt* s, i32 w, i32 d, float bound[2]) noexcept {
  unit_input l{s};
  return rec::read_interval(l, w, d, bound, 4);
}
i32 rd_flt_ia16(fmt_read_stmt* s, i32 w, i32 d, double bound[2]) noexcept {
  unit_input l{s};
  return rec::read_interval(l, w, d, bound, 8);
}
i32 bad_interval(fmt_read_stmt* s) noexcept {
  unit_input l{s};
  return rec::bad_interval(l);
}
i32 rd_q_4(fmt_read_stmt* s, void* item) noexcept { return count_on_unit(s, item, 4); }
i32 rd_q_8(fmt_read_stmt* s, void* item) noexcept { return count_on_unit(s, item, 8); }

// The answer is checked in steps: the handler's own failure first, then a missing action, then the
// action's value, and last a repeated correction. Only a return of 0 lets the editing go on with
// the character now at p.
i32 usr_err_handler(fmt_read_stmt* s, char* p, i32* action) noexcept {
  unit_block* u = s->unit_ptr;
  u8* const at = reinterpret_cast<u8*>(p);
  // The refused character is saved before the replacement overwrites it, because the check for a
  // repeated correction at the end needs it.
  const u8 bad = *at;
  // The handler is shown the record from the character to its end or newline.
  const u64 left = static_cast<u64>(reinterpret_cast<u8*>(u->record.end) - at);
  const void* nl = memchr(at, '\n', left);
  // The newline itself is not shown. If the refused character and one more stand before the
  // newline, shown is 2; without a newline it is everything up to the record end.
  const u64 shown = nl ? static_cast<u64>(static_cast<const u8*>(nl) - at) : left;
  // A handler that stores no action is refused.
  *action = 0;
  // Nothing in the record has been changed by this function yet, so a failed call or a missing
  // action leaves the character as it was read.
  const handler::answer a = handler::ask(u, {s->unit, s->loc, at, p, shown}, action);
  if (a.err) return input::fail(s, a.err, a.bytes);
  if (*action == 0) return input::fail(s, err::illegal_corr_action);
  *at = static_cast<u8>(a.replacement);
  // Action 1 changes the buffer alone. Action 2 also writes the change to the file, and must come
  // after the store above because write_back is given the place in the buffer.
  if (*action == 2) {
    if (i32 e = handler::write_back(u, at)) return input::fail(s, e);
  } else if (*action != 1) {
    return input::fail(s, err::illegal_corr_action);
  }
  // This stops a handler that goes round in circles: if it turns x into y and then y into x at one
  // place, the second offer of x there ends the statement with 1218. The memory of corrections
  // starts afresh with each field, through new_field.
  if (handler::replaced_before(u, handler::buffer_place(u, at), bad)) return input::fail(s, err::handler_loop);
  return 0;
}

}  // namespace varn::sfr

namespace {

using namespace varn;
using input::fail;
using input::free_owned_format;
using sfr::statement;
using sfr::unit_input;

using namespace varn::rec::in;

// An item or per-descriptor entry over the unit's record.
template <class Edit>
[[gnu::always_inline]] inline i32 run(fmt_read_stmt* s, Edit&& edit) {
  unit_input l{s};
  return edit(l);
}

// What both starts do once the unit is held, connected and checked: the
// buffer, the format, the editing modes, and the first record.
[[gnu::always_inline]] inline i32 finish_start(fmt_read_stmt* s) {
  unit_block* u = s->unit_ptr;
  // The buffer comes first because the first record is read through it at the end of this
  // function.
  if (input::read_status r = input::start_buffer(u); __builtin_expect(r.err != 0, 0))
    return fail(s, r.err, r.bytes);
  // A per-descriptor statement does not walk a parsed format, so its format is neither checked nor
  // given a starting op.
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    const i32* f = s->fmt.format;
    if (!parsed_format_usable(f)) return fail(s, err::corrupted_format);
    s->fmt.op_pos = f[1];
  }
  s->edit = {.radix = 10, .scale = 0};
  const u32 uf = u->unit_flags;
  // The unit's BLANK='NULL' bit wins over everything else. Without it, blanks count as zeros if
  // either the unit or the statement asks for that; with neither, the flag is left as it is.
  if (!(uf & UF_BLANK_NULL) && ((uf & UF_BLANK_ZERO) || (s->flags & FR_BLANK_ZERO_ASKED)))
    s->flags |= FR_BLANK_ZERO;
  // The record is read last, when the format position and editing modes are already set. Its
  // failures leave through record_failed and not through fail.
  const input::read_status r = input::first_record(u);
  return __builtin_expect(r.err == 0, 1) ? 0 : input::record_failed(s, r);
}

}  // namespace

namespace varn::sfr {

// The walk finds the next data edit descriptor and hands its op to the lambda. No item type is
// passed on, only the address and the size.
i32 sfr_f77compat(fmt_read_stmt* s, void* item, i64 size) noexcept {
  unit_input l{s};
  return rec::edit_next_item(l, [&](const i32* op) { return rec::in::edit_f77(l, op, item, size); });
}

}  // namespace varn::sfr

extern "C" {

i32 __f90_ssfr(fmt_read_stmt* s) noexcept {
  // The start routine gets a view of the flags, unit number, location and unit pointer, but not of
  // the format. An owned format must therefore be freed here when the start fails.
  if (i32 err = start_on_unit(statement(s), formatted_read_kind)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

// This differs from the plain start only in the position handed to start_at_pos; both share
// finish_start from there on.
i32 __f90_ssfr_pos(fmt_read_stmt* s, i64 pos) noexcept {
  if (i32 err = start_at_pos(statement(s), formatted_read_kind, pos)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

i32 __f90_sfr_advance(fmt_read_stmt* s, const char* text, i64 length) noexcept {
  // This error stands when text is null; each refused value below replaces it with its own.
  i32 err = err::unassociated_advance;
  if (text) {
    switch (parse_advance(text, length)) {
      case advance_value::no:
        s->flags |= FR_NON_ADVANCING;
        return 0;
      case advance_value::yes:
        // ADVANCE='YES' is accepted only when neither EOR= nor SIZE= was given. The flag is then
        // cleared, so the statement is advancing whatever the bit held before.
        if (!(s->flags & (FR_EOR_GIVEN | FR_SIZE_GIVEN))) {
          s->flags &= ~FR_NON_ADVANCING;
          return 0;
        }
        // With both EOR= and SIZE= present, the EOR= error is the one reported.
        err = (s->flags & FR_EOR_GIVEN) ? err::eor_on_advancing_input : err::size_on_advancing_input;
        break;
      case advance_value::bad:
        err = err::bad_advance;
        break;
    }
  }
  // The report has no unit and no file line; the hold goes as with every
  // exit, when the statement has it.
  free_owned_format(s);
  // The unit is passed on only when the caller holds it; otherwise null goes in its place.
  return unit_error(s->flags, s->unit, s->loc, held_by_caller(s->unit_ptr) ? s->unit_ptr : nullptr,
                    err, 0, {.unit_line = false, .file = file_line::none});
}

i32 __f90_esfr(fmt_read_stmt* s) noexcept {
  // The unit pointer is taken once at the top and used for the last steps, settling the buffer and
  // releasing the unit.
  unit_block* u = s->unit_ptr;
  // On the per-descriptor path finish_transfer has the task of finishing the record, so it is not
  // done again here.
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    unit_input l{s};
    const rec::walk_stop w = rec::walk_after_last_item(l);
    // A failed walk returns at once, so the record is not finished and the steps below are not
    // reached.
    if (w.err) return w.err;
    sfr::finish_record(s);
  }
  free_owned_format(s);
  // The buffer is settled after the record is finished, as finishing may move the place where the
  // next statement resumes. The unit is released last, so a failure here is still reported while
  // it is held.
  if (input::read_status r = input::settle_buffer(u); __builtin_expect(r.err != 0, 0))
    return fail(s, r.err, r.bytes);
  varn::release_unit(u);
  return 0;
}

VARN_SFR_ITEMS(VARN_FORMATTED_READ_ITEM, fmt_read_stmt, varn::sfr::sfr_f77compat)
VARN_READ_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_READ, VARN_SEQUENTIAL_ENTRY, fmt_read_stmt)
VARN_SFR_CONTROLS(VARN_DESCRIPTOR_READ_CONTROLS, fmt_read_stmt)

}  // extern "C"
