// The walk over a parsed format, written once for every record layer of
// output and of input: it carries out the control edit descriptors, writes
// literal strings (output) or skips or refuses them (input), ends records
// at slashes and at the end of the format (reversion) or reads the next
// ones, and hands the data edit descriptor it stops at to the item entry,
// which edits the item under it and steps past it. The same loop finishes
// the format after the last item. Record changes go through the layer's
// advance; the walk knows no layer.
#pragma once
#include "format.h"
#include "formatted.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

// Where a walk stopped: on 0, the op it stopped at (a data edit descriptor
// for the walk before an item; the end of the format, ':', '$' or a data
// edit descriptor for the walk after the last one) and, at a data edit
// descriptor, the op position after it; on an error the statement is over.
struct walk_stop {
  i32 err;
  const i32* op;
  i32 next;
};

// The end of the format reached with an item pending: the format reverts
// to a new record, once. Passing through the whole reverted part without a
// data edit descriptor is the second reversion in a row, and an error
// instead of a loop: 1216, or 1000 in a FORTRAN 77 compatible statement
// unless the layer has unmatched_reversion_always. No record changes then.
template <walked_record L>
inline i32 end_of_format(L& l) {
  constexpr u32 compatible = input_record<L> ? SF_F77_READ : SF_F77_WRITE;
  constexpr bool format_error = !requires { L::unmatched_reversion_always; };
  u32& f = l.flags();
  if (f & FMT_REVERTED)
    return l.fail(format_error && (f & compatible) ? err::format_error : err::item_without_descriptor, 0);
  f |= FMT_REVERTED;
  return l.advance();
}

// A literal string of n characters, from the record's start at the
// earliest.
template <formatted_record L>
inline i32 write_string(L& l, const char* text, i64 n) {
  cursor& c = l.record();
  if (c.pos < c.start) c.pos = c.start;
  if (i32 err = allocate_field(l, n)) return err;
  return put(l, text, static_cast<u64>(n));
}

// A quoted string or nH: [op, length, characters packed four to a word,
// the first in the lowest-addressed byte].
template <formatted_record L>
inline i32 write_literal(L& l, const i32* op) {
  return write_string(l, reinterpret_cast<const char*>(op + 2), op[1]);
}

// A character string or nH of n characters met on input: an error, but a
// FORTRAN 77 compatible READ skips as many characters of the record (never
// to before its start).
template <input_record L>
inline i32 skip_text(L& l, bool hollerith, i64 n) {
  auto& c = l.record();
  if (c.pos < c.start) c.pos = c.start;
  if (!(l.flags() & SF_F77_READ))
    return l.fail(hollerith ? err::hollerith_on_input : err::string_on_input, 0);
  tab_right(c, n);
  return 0;
}
template <input_record L>
inline i32 skip_literal(L& l, const i32* op) {
  return skip_text(l, op[0] == FOP_H, op[1]);
}

namespace detail {

// The walk before an item stops at the data edit descriptor at p: the
// reverted mark goes, and a field never begins before the record.
template <walked_record L>
[[gnu::always_inline]] inline walk_stop stop_before_item(L& l, i32 p, const i32* op) {
  l.format().op_pos = p;
  l.flags() &= ~FMT_REVERTED;
  // The input-error handler's check of repeated corrections starts afresh
  // at every field.
  if constexpr (requires { l.new_field(); }) l.new_field();
  auto& c = l.record();
  if (c.pos < c.start) c.pos = c.start;
  return {0, op, p + format_op_fixed_length[op[0]]};
}

// The ops that set a mode of editing: BN, BZ, kP, nR, the sign modes, DC,
// DP and the rounding modes.
constexpr bool format_op_is_mode(i32 code) noexcept {
  switch (code) {
    case FOP_BN: case FOP_BZ: case FOP_P: case FOP_RADIX:
    case FOP_SIGN_OLD: case FOP_SS: case FOP_SP: case FOP_SU: case FOP_DC: case FOP_DP:
    case FOP_RU: case FOP_RD: case FOP_RZ: case FOP_RN: case FOP_RC: case FOP_RP:
      return true;
  }
  return false;
}

// The mode a mode op sets; any other op changes nothing. On input the
// modes are the blank interpretation, DECIMAL and ROUND (the sign modes
// are nothing there).
template <walked_record L>
[[gnu::always_inline]] inline void set_mode(L& l, const i32* op) {
  constexpr bool input = input_record<L>;
  u32& f = l.flags();
  switch (op[0]) {
    case FOP_BN:
    case FOP_BZ:
      if constexpr (input) f = op[0] == FOP_BZ ? f | FR_BLANK_ZERO : f & ~FR_BLANK_ZERO;
      break;
    case FOP_P:
      l.edit().scale = op[1];
      break;
    case FOP_RADIX:
      l.edit().radix = op[1];
      break;
    case FOP_SIGN_OLD:
    case FOP_SS:
      if constexpr (!input) l.edit().sign_mode = SIGN_PROCESSOR;
      break;
    case FOP_SP:
      if constexpr (!input) l.edit().sign_mode = SIGN_PLUS;
      break;
    case FOP_SU:
      if constexpr (!input) l.edit().sign_mode = SIGN_UNSIGNED;
      break;
    case FOP_DC:
    case FOP_DP:
      f = (f & ~(SF_DECIMAL_POINT | SF_DECIMAL_COMMA)) |
          (op[0] == FOP_DC ? SF_DECIMAL_COMMA : SF_DECIMAL_POINT);
      break;
    case FOP_RU:
    case FOP_RD:
    case FOP_RZ:
    case FOP_RN:
    case FOP_RC:
    case FOP_RP:
      // The ops RU to RP stand in the order of the modes they select.
      static_assert(FOP_RP - FOP_RU + ROUND_UP == ROUND_PROCESSOR);
      f = (f & ~SF_ROUND_MASK) | (static_cast<u32>(op[0] - FOP_RU + ROUND_UP) << SF_ROUND_SHIFT);
      break;
  }
}

// A counted group whose body meets no data edit descriptor, string or
// record end does the same on every pass: its modes end as one pass leaves
// them, and its tabs make one move of the position, found without walking
// the passes (a format read at run time may repeat such a group 2^31 times
// over, at every level of its nesting).
//
// The move of the position as an offset o from the record start:
// o -> min(max(o + shift, low), high), low and high absent at INT64_MIN
// and INT64_MAX. A move past far_position stops there, far past any
// record: up to it the move is the walk's own.
struct tab_move {
  i64 shift;
  i64 low;
  i64 high;
};
inline constexpr tab_move no_move = {0, INT64_MIN, INT64_MAX};
inline constexpr i64 far_position = INT64_MAX / 2;

// Where m takes the offset o.
inline i64 moved(const tab_move& m, i64 o) {
  if (__builtin_add_overflow(o, m.shift, &o)) o = m.shift > 0 ? INT64_MAX : INT64_MIN;
  return o < m.low ? m.low : o > m.high ? m.high : o;
}

// What all the passes of an idle group do.
struct idle_passes {
  tab_move move;
  bool modes;  // it holds a mode op
};

// The group of the op 2 at p, of a count of 2 or more: the op index after
// its op 3 and what its passes do, when the group is idle (after the last
// item ':' and '$' stop the walk, so they make it not idle); 0 when it is
// not, or when its repeat ops are not as a parser writes them. The group's
// counters are left as its passes leave them.
i32 idle_group(const i32* words, i32* counters, i32 p, bool after_last_item,
               idle_passes* passes) noexcept;

// The idle group from p to next carried out: its modes (before an item),
// its move.
template <bool trailing, walked_record L>
[[gnu::noinline]] void carry_out(L& l, i32 p, i32 next, const idle_passes& g) {
  if (!trailing && g.modes) {
    const i32* const words = l.format().format;
    for (i32 q = p + 3; q < next; q += format_op_fixed_length[words[q]]) set_mode(l, words + q);
  }
  auto& c = l.record();
  c.pos = c.start + moved(g.move, c.pos - c.start);
}

// One loop for both walks, in both directions. Before an item (trailing
// false) it stops at the next data edit descriptor and sets the modes it
// passes; after the last item (trailing true) it stops at the end of the
// format, ':', '$' or a data edit descriptor, and the modes no longer
// matter. On input the format position is written only at the data edit
// descriptor it stops at.
template <bool trailing, walked_record L>
inline walk_stop walk(L& l) {
  constexpr bool input = input_record<L>;
  format_cursor& fc = l.format();
  const i32* const words = fc.format;
  i32 p = fc.op_pos;
  for (;;) {
    const i32* op = words + p;
    switch (op[0]) {
      case FOP_END:
        if constexpr (!input) fc.op_pos = p;
        if constexpr (trailing) return {0, op, 0};
        if (i32 err = end_of_format(l)) return {err, nullptr, 0};
        p = op[1];
        continue;
      case FOP_REPEAT:
        // Most groups begin with a data edit descriptor: no look for an
        // idle one then.
        if (op[2] > 1 && !format_op_is_data(op[3])) {
          idle_passes g;
          if (const i32 next = idle_group(words, fc.counters, p, trailing, &g)) {
            carry_out<trailing>(l, p, next, g);
            p = next;
            continue;
          }
        }
        fc.counters[op[1]] = op[2];
        p += 3;
        continue;
      case FOP_REPEAT_END:
        p = --fc.counters[op[1]] > 0 ? op[2] : p + 3;
        continue;
      case FOP_COLON:
      case FOP_DOLLAR:
        if constexpr (trailing) {
          if constexpr (!input) fc.op_pos = p;
          return {0, op, 0};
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
        // A count below 1 (no parser writes one) changes no record.
        if constexpr (!input) fc.op_pos = p;
        for (i32 k = 0; k < op[1]; ++k)
          if (i32 err = l.advance()) return {err, nullptr, 0};
        p += 2;
        continue;
      case FOP_STRING:
      case FOP_H:
        if constexpr (input) {
          // A negative length (no parser writes one) would step backwards.
          const i32 n = format_op_length(op);
          if (n == 0) return {corrupt_parsed_format(l), nullptr, 0};
          if (i32 err = skip_literal(l, op)) return {err, nullptr, 0};
          p += n;
        } else {
          fc.op_pos = p;
          if (i32 err = write_literal(l, op)) return {err, nullptr, 0};
          p += static_cast<i32>((static_cast<i64>(op[1]) + 11) / 4);
        }
        continue;
      default:
        if (format_op_is_data(op[0])) {
          if constexpr (!input) fc.op_pos = p;
          if constexpr (!trailing) return stop_before_item(l, p, op);
          return {0, op, p + format_op_length(op)};
        }
        if (format_op_is_mode(op[0])) {
          if constexpr (!trailing) set_mode(l, op);
          p += format_op_fixed_length[op[0]];
          continue;
        }
        if constexpr (!input) fc.op_pos = p;
        return {corrupt_parsed_format(l), nullptr, 0};
    }
  }
}

}  // namespace detail

// Before each item: walks the format to the next data edit descriptor, which
// it returns with the op position on it and the reverted mark cleared; on
// input it also reads a new record at a slash and at reversion, and the
// item's position is at the record start at the earliest. The common steps
// without the loop: the format stands on a data edit descriptor of A to Z,
// or on the end of a repeated group that goes back to one.
template <walked_record L>
[[gnu::always_inline]] inline walk_stop to_data_edit_descriptor(L& l) {
  format_cursor& fc = l.format();
  i32 p = fc.op_pos;
  const i32* op = fc.format + p;
  if (op[0] == FOP_REPEAT_END && fc.counters[op[1]] > 1) {
    --fc.counters[op[1]];
    fc.op_pos = p = op[2];
    op = fc.format + p;
  }
  if (__builtin_expect(op[0] >= FOP_A && op[0] <= FOP_ZWM, 1))
    return detail::stop_before_item(l, p, op);
  return detail::walk<false>(l);
}
template <formatted_record L>
[[gnu::always_inline]] inline walk_stop write_to_data_edit_descriptor(L& l) {
  return to_data_edit_descriptor(l);
}
template <input_record L>
[[gnu::always_inline]] inline walk_stop read_to_data_edit_descriptor(L& l) {
  return to_data_edit_descriptor(l);
}

// After the last item: walks on up to the first data edit descriptor, ':',
// '$' or the end of the format, tabs and slashes still acting; the caller
// ends the record or, at '$', keeps an output record open. A format whose
// last item took its last descriptor stands on its end already.
template <walked_record L>
[[gnu::always_inline]] inline walk_stop walk_after_last_item(L& l) {
  const format_cursor& fc = l.format();
  const i32* op = fc.format + fc.op_pos;
  if (op[0] == FOP_END) return {0, op, 0};
  return detail::walk<true>(l);
}

// The item entry has edited its item under the descriptor the walk stopped
// at: the walk goes on after it. Reads nothing of the format, which a
// failed editor may have freed.
template <walked_record L>
[[gnu::always_inline]] inline void past_descriptor(L& l, const walk_stop& w) {
  l.format().op_pos = w.next;
}

// One item entry: the walk to the item's descriptor, edit(op) under it (the
// descriptor's words: code, then w, d or m, e), and once the item is done
// the walk past it; after a failure the position stays on the descriptor.
// 0 or the status that ended the statement.
template <walked_record L, class Edit>
[[gnu::always_inline]] inline i32 edit_next_item(L& l, Edit&& edit) {
  walk_stop w;
  if constexpr (input_record<L>)
    w = read_to_data_edit_descriptor(l);
  else
    w = write_to_data_edit_descriptor(l);
  if (w.err) return w.err;
  const i32 err = edit(w.op);
  if (__builtin_expect(err == 0, 1)) past_descriptor(l, w);
  return err;
}

}  // namespace varn::rec
