// The walk of formatted input over a parsed format, written once for every
// input record layer: it carries out the control edit descriptors (groups,
// tabs, the blank, decimal, rounding, scale and radix modes), reads the next
// record at slashes and at the end of the format (reversion), and stops at a
// data edit descriptor, which the item entry edits its item under and then
// steps past. The same loop finishes the format after the last item. Record
// changes go through the layer's advance; the walk knows no layer.
#pragma once
#include "format.h"
#include "formatted.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

// Where the input walk stopped: on 0, the op it stopped at (a data edit
// descriptor before an item; the end of the format, ':', '$' or a data edit
// descriptor after the last one) and, at a data edit descriptor, the op
// position after it; on an error the statement is over.
struct input_stop {
  i32 err;
  const i32* op;
  i32 next;
};

// The end of the format reached with an item pending: the format reverts
// to a new record, once. Passing through the whole reverted part without a
// data edit descriptor is the second reversion in a row, and an error
// instead of a loop: 1216, or 1000 in a FORTRAN 77 compatible READ.
template <input_record L>
inline i32 revert_input(L& l) {
  u32& f = l.flags();
  if (f & FMT_REVERTED)
    return l.fail((f & SF_F77_READ) ? err::format_error : err::item_without_descriptor, 0);
  f |= FMT_REVERTED;
  return l.advance();
}

// A quoted string or nH met on input: an error, but a FORTRAN 77
// compatible READ skips as many characters of the record.
template <input_record L>
inline i32 skip_literal(L& l, const i32* op) {
  auto& c = l.record();
  if (c.pos < c.start) c.pos = c.start;
  if (!(l.flags() & SF_F77_READ))
    return l.fail(op[0] == FOP_STRING ? err::string_on_input : err::hollerith_on_input, 0);
  c.pos += op[1];
  return 0;
}

namespace detail {

template <bool trailing, input_record L>
inline input_stop walk_input(L& l) {
  format_cursor& fc = l.format();
  const i32* const words = fc.format;
  i32 p = fc.op_pos;
  for (;;) {
    const i32* op = words + p;
    switch (op[0]) {
      case FOP_END:
        if constexpr (trailing) return {0, op, 0};
        if (i32 err = revert_input(l)) return {err, nullptr, 0};
        p = op[1];
        continue;
      case FOP_REPEAT:
        fc.counters[op[1]] = op[2];
        p += 3;
        continue;
      case FOP_REPEAT_END:
        p = --fc.counters[op[1]] > 0 ? op[2] : p + 3;
        continue;
      case FOP_COLON:
      case FOP_DOLLAR:
        if constexpr (trailing) return {0, op, 0};
        p += 1;
        continue;
      case FOP_BN:
      case FOP_BZ:
        if constexpr (!trailing) {
          u32& f = l.flags();
          f = op[0] == FOP_BZ ? f | FR_BLANK_ZERO : f & ~FR_BLANK_ZERO;
        }
        p += 1;
        continue;
      case FOP_P:
        if constexpr (!trailing) l.edit().scale = op[1];
        p += 2;
        continue;
      case FOP_RADIX:
        if constexpr (!trailing) l.edit().radix = op[1];
        p += 2;
        continue;
      case FOP_SIGN_OLD:
      case FOP_SP:
      case FOP_SS:
      case FOP_SU:
        p += 1;
        continue;
      case FOP_DC:
      case FOP_DP:
        if constexpr (!trailing) {
          u32& f = l.flags();
          f = (f & ~(SF_DECIMAL_POINT | SF_DECIMAL_COMMA)) |
              (op[0] == FOP_DC ? SF_DECIMAL_COMMA : SF_DECIMAL_POINT);
        }
        p += 1;
        continue;
      case FOP_RU:
      case FOP_RD:
      case FOP_RZ:
      case FOP_RN:
      case FOP_RC:
      case FOP_RP:
        // Recorded only: real input rounds as the floating-point
        // environment does.
        if constexpr (!trailing) {
          u32& f = l.flags();
          f = (f & ~SF_ROUND_MASK) | (static_cast<u32>(op[0] - FOP_RU + 1) << SF_ROUND_SHIFT);
        }
        p += 1;
        continue;
      case FOP_T:
        tab_to(l.record(), op[1]);
        p += 2;
        continue;
      case FOP_TL:
        tab_left(l.record(), op[1]);
        p += 2;
        continue;
      case FOP_TR:
      case FOP_X:
        tab_right(l.record(), op[1]);
        p += 2;
        continue;
      case FOP_SLASH:
        for (i32 k = 0; k < op[1]; ++k)
          if (i32 err = l.advance()) return {err, nullptr, 0};
        p += 2;
        continue;
      case FOP_STRING:
      case FOP_H: {
        // A negative length (no parser writes one) would step backwards.
        const i32 n = format_op_length(op);
        if (n == 0) return {l.fail(err::corrupted_format, 0), nullptr, 0};
        if (i32 err = skip_literal(l, op)) return {err, nullptr, 0};
        p += n;
        continue;
      }
      default:
        if (!format_op_is_data(op[0])) return {l.fail(err::corrupted_format, 0), nullptr, 0};
        if constexpr (!trailing) {
          l.flags() &= ~FMT_REVERTED;
          fc.op_pos = p;
          if constexpr (requires { l.new_field(); }) l.new_field();
          auto& c = l.record();
          if (c.pos < c.start) c.pos = c.start;
        }
        return {0, op, p + format_op_length(op)};
    }
  }
}

}  // namespace detail

// Before each item: walks the format to the next data edit descriptor and
// leaves the format position on it, the reverted mark cleared and the
// position at the record start at the earliest.
template <input_record L>
[[gnu::always_inline]] inline input_stop read_to_data_edit_descriptor(L& l) {
  return detail::walk_input<false>(l);
}

// After the last item: walks on up to the first data edit descriptor, ':',
// '$' or the end of the format; tabs and slashes still act, modes no longer
// matter.
template <input_record L>
[[gnu::always_inline]] inline input_stop walk_after_last_input_item(L& l) {
  return detail::walk_input<true>(l);
}

// One item entry: the walk to the item's descriptor, edit(op) under it (the
// descriptor's words: code, then w, d or m, e), and on success the format
// position past it. 0 or the status that ended the statement.
template <input_record L, class Edit>
[[gnu::always_inline]] inline i32 read_next_item(L& l, Edit&& edit) {
  const input_stop w = read_to_data_edit_descriptor(l);
  if (w.err) return w.err;
  const i32 err = edit(w.op);
  if (__builtin_expect(err == 0, 1)) l.format().op_pos = w.next;
  return err;
}

}  // namespace varn::rec
