// INTERVAL input, written once for formatted, list-directed and NAMELIST
// READ: the grammars of a value side by side, the bound scanner and the
// value parser they share, the single-number widening, the outward
// conversion into an item, and the formatted field reader over any input
// record layer (record.h). Only the field reader and the item editing are
// templates; the scans and the conversions are ordinary functions.
#pragma once
#include "base_conversion.h"
#include "edit_input.h"
#include "error_numbers.h"
#include "format.h"
#include "format_walk.h"
#include "formatted.h"
#include "record.h"
#include "varn.h"

namespace varn::rec {

// What the three kinds of READ make of an INTERVAL value. Everything else
// (brackets, the separator between the bounds, EMPTY, INF, the widening of
// a single number, the outward rounding) is the same in all of them.
struct interval_grammar {
  bool tab_is_blank;
  bool newline_is_blank;     // and '!' starts a comment wherever blanks may stand
  bool blanks_inside_bound;  // skipped anywhere in a number, exponent included
  bool field_scaled;         // d and kP place the digits of a bound without exponent
  bool words_need_room;      // INF is a word only where three characters remain,
                             // INFINITY only where more than three follow INF
  bool digit_required;       // a number has a digit (a zero counts)
  bool exponent_needs_digits;
  bool bare_sign_exponent;   // 1.5+3 is 1.5E3
  bool nan_bound;            // NAN is a bound without value (1211); else its N is
                             // a character no bound may have
  i32 bad_character;         // the error of such a character: 1081 goes to a
                             // unit's input-error handler first, 1210 is at once
  bool repeat_counts;        // r*value
  bool slash_ends_brackets;  // a '/' inside brackets ends the value's text
};

inline constexpr interval_grammar formatted_interval{
    .tab_is_blank = false, .newline_is_blank = false, .blanks_inside_bound = true,
    .field_scaled = true, .words_need_room = true, .digit_required = false,
    .exponent_needs_digits = false, .bare_sign_exponent = true, .nan_bound = false,
    .bad_character = err::bad_real_field, .repeat_counts = false, .slash_ends_brackets = false};
inline constexpr interval_grammar list_unit_interval{
    .tab_is_blank = true, .newline_is_blank = false, .blanks_inside_bound = false,
    .field_scaled = false, .words_need_room = false, .digit_required = true,
    .exponent_needs_digits = true, .bare_sign_exponent = true, .nan_bound = true,
    .bad_character = err::bad_interval_value, .repeat_counts = true, .slash_ends_brackets = true};
inline constexpr interval_grammar list_internal_interval{
    .tab_is_blank = true, .newline_is_blank = false, .blanks_inside_bound = false,
    .field_scaled = false, .words_need_room = false, .digit_required = true,
    .exponent_needs_digits = true, .bare_sign_exponent = false, .nan_bound = true,
    .bad_character = err::bad_interval_value, .repeat_counts = true, .slash_ends_brackets = true};
inline constexpr interval_grammar namelist_interval{
    .tab_is_blank = true, .newline_is_blank = true, .blanks_inside_bound = false,
    .field_scaled = false, .words_need_room = false, .digit_required = true,
    .exponent_needs_digits = true, .bare_sign_exponent = true, .nan_bound = true,
    .bad_character = err::bad_interval_value, .repeat_counts = true, .slash_ends_brackets = false};

// Where the parse of a value's text stopped: ok, or the character at which
// it failed (the end of the text when it ran out), with the error.
struct interval_parse {
  bool ok;
  i32 err;  // 1210, or the grammar's bad_character inside a formatted bound
  const char* at;
};

// The text [t, e) of a list-directed or NAMELIST value: '[lo,hi]',
// '(lo,hi)' (either closing bracket closes either opening one), '[x]',
// '[EMPTY]', or a single number, which is widened by one unit of its last
// digit each way. point and separator: '.' and ',', or ',' and ';'.
interval_parse parse_interval_value(const char* t, const char* e, const interval_grammar& g,
                                    char point, char separator, decimal_record* lower,
                                    decimal_record* upper) noexcept;

// A formatted field: its characters in the record, the symbols, d and kP.
struct interval_field {
  const char* begin;
  const char* end;
  char separator;
  char point;
  i32 d;
  i32 scale;
};
// How the scan of a field ended: ok with the end of its text (a separator
// outside the brackets ends it early, separated); or a fault at `at`,
// correctable (a unit's handler may replace the character) or not.
struct field_scan {
  enum outcome : u8 { ok, fault, correctable } result;
  i32 err;
  const char* at;
  const char* text_end;
  bool separated;
};
field_scan scan_interval_field(const interval_field& f, decimal_record* lower,
                               decimal_record* upper) noexcept;

// The two records stored as the bounds of an item with bounds of bytes
// bytes (4, 8 or 16): the empty pattern for the empty mark; the lower bound
// rounded toward minus infinity, the upper toward plus infinity; two equal
// infinities narrowed to the largest finite value on one side. False for a
// NaN bound or a lower bound above the upper one: the item then holds
// [-Inf, +Inf].
bool store_interval(const decimal_record& lower, const decimal_record& upper, void* item,
                    int bytes) noexcept;

// 1210: the raiser of a malformed INTERVAL field, through the layer's exit.
template <input_record L>
[[gnu::cold]] inline i32 bad_interval(L& l) {
  return l.fail(err::bad_interval_value, 0);
}

// The INTERVAL field of width w at the position into its two records
// (rd_interval_record): 1072 for w or d below 0 before the record is
// looked at, 1073 for w = 0; a correctable fault goes to the layer, and
// after a replacement the whole field is scanned again. The position moves
// past the field (or past the separator that ended it). A field that runs
// past the record end reads the missing characters as blanks, also under
// PAD='NO', except where the layer reads non-advancing (non_advancing()):
// there it meets the end of the record (-2).
template <input_record L>
inline i32 read_interval_record(L& l, decimal_record* lower, decimal_record* upper, i32 w, i32 d) {
  if (__builtin_expect(w <= 0 || d < 0, 0))
    return l.fail(w < 0 || d < 0 ? err::negative_field_width : err::zero_field_width, 0);
  const bool comma = l.flags() & SF_DECIMAL_COMMA;
  for (;;) {
    const input_field f = whole_field(l, w);
    const field_scan s = scan_interval_field(
        {f.begin, f.end, separator(l), comma ? ',' : '.', d, l.edit().scale}, lower, upper);
    if (__builtin_expect(s.result == field_scan::ok, 1)) {
      char* const text_end = const_cast<char*>(s.text_end);
      l.taken(text_end - f.begin);
      const input_field done = s.separated ? input_field{f.begin, text_end, text_end + 1, 0} : f;
      move_past(l, done.next);
      if constexpr (requires { l.non_advancing(); })
        if (__builtin_expect(done.missing != 0, 0) && l.non_advancing()) return l.past_end();
      return 0;
    }
    if (s.result == field_scan::fault) return bad_interval(l);
    if (i32 st = l.bad_character(const_cast<char*>(s.at), s.err)) return st;
  }
}

// rd_flt_ia8, rd_flt_ia16, rd_flt_ia32: the field, then its bounds into
// the item of 2 * bytes bytes; nothing is stored after an error, [-Inf, +Inf] before
// 1211.
template <input_record L>
inline i32 read_interval(L& l, i32 w, i32 d, void* item, int bytes) {
  decimal_record lower, upper;
  if (i32 st = read_interval_record(l, &lower, &upper, w, d)) return st;
  if (__builtin_expect(!store_interval(lower, upper, item, bytes), 0))
    return l.fail(err::bad_interval_form, 0);
  return 0;
}

// An INTERVAL item with bounds of bytes bytes under the data edit
// descriptor op: A and the bit descriptors take its bytes, I an INTEGER(4)
// in its first four, the real and INTERVAL descriptors with w.d its field;
// every other descriptor is 1215.
template <input_record L>
inline i32 edit_interval_item(L& l, const i32* op, void* item, int bytes) {
  u8* const b = static_cast<u8*>(item);
  const i64 n = 2 * bytes;
  switch (op[0]) {
    case FOP_A: return read_characters(l, n, static_cast<char*>(item), n);
    case FOP_AW: return read_characters(l, op[1], static_cast<char*>(item), n);
    case FOP_B: return read_bits<1>(l, 0, b, n, true);
    case FOP_BW: case FOP_BWM: return read_bits<1>(l, op[1], b, n, true);
    case FOP_O: return read_bits<3>(l, 0, b, n, true);
    case FOP_OW: case FOP_OWM: return read_bits<3>(l, op[1], b, n, true);
    case FOP_Z: return read_bits<4>(l, 0, b, n, true);
    case FOP_ZW: case FOP_ZWM: return read_bits<4>(l, op[1], b, n, true);
    case FOP_I: return read_integer<i4_spec>(l, 0, item);
    case FOP_IW: case FOP_IWM: return read_integer<i4_spec>(l, op[1], item);
    case FOP_DWD: case FOP_DWDE: case FOP_EWD: case FOP_EWDE: case FOP_ENWD: case FOP_ENWDE:
    case FOP_ESWD: case FOP_ESWDE: case FOP_FWD: case FOP_GWD: case FOP_GWDE:
    case FOP_VDWD: case FOP_VDWDE: case FOP_VEWD: case FOP_VEWDE: case FOP_VENWD:
    case FOP_VENWDE: case FOP_VESWD: case FOP_VESWDE: case FOP_VFWD: case FOP_VGWD:
    case FOP_VGWDE: case FOP_YWD: case FOP_YWDE:
      return read_interval(l, op[1], op[2], item, bytes);
    default:
      return format_list_item_type_incompat(l);
  }
}

// An INTERVAL item entry (__f90_sfr_ia8 ...): counted where the layer
// counts items, then edited by the descriptor the walk reaches.
template <input_record L>
inline i32 read_interval_item(L& l, void* item, int bytes) {
  if constexpr (requires { l.count_item(); }) l.count_item();
  return edit_next_item(l, [&](const i32* op) { return edit_interval_item(l, op, item, bytes); });
}

}  // namespace varn::rec
