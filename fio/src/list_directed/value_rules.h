// What list-directed READ on a unit, list-directed READ from an internal
// file and NAMELIST READ do differently with the values of their input, in
// one table: the scanner of list_scan.h and list_values.h and the
// conversions of value_conversions.h follow it, and nothing else in them
// tells the readers apart. The brackets of COMPLEX and INTERVAL values
// have a grammar for each (bracket_grammar).
#pragma once
#include "error_numbers.h"
#include "varn.h"

namespace varn::values {

// A value in brackets as a machine over its characters after the opening
// bracket: in each state, what a character of each kind does. A gap is a
// state that a blank leaves as it is.
struct bracket_grammar {
  enum state : u8 { open, first, after_first, after_separator, second, after_second, rest, states };
  enum kind : u8 { blank, separator, slash, closing, other, kinds };
  // Besides a state (the character taken): the value ends with the
  // character, ends before it, or is malformed at it.
  static constexpr u8 ends_with = 0x80, ends_before = 0x81, malformed = 0x82;

  const u8 (*next)[kinds];  // [states][kinds]
  const u8* at_record_end;  // [states]: what a record end does
  bool square;  // '[' opens and ']' closes too, either closing either opening one
  // In a gap after a record end a '!' begins a comment to the end of its
  // record.
  bool comment_lines;
  i32 malformed_error;  // of a malformed value, the position at the fault
};

namespace detail {
using g = bracket_grammar;
// List-directed: a '/' or a closing bracket where the value cannot end
// well ends it all the same, the rest of a malformed value up to a
// terminator going with it, for the conversion to find.
inline constexpr u8 list_brackets[g::states][g::kinds] = {
    /* open */ {g::open, g::first, g::first, g::first, g::first},
    /* first */ {g::after_first, g::after_separator, g::ends_before, g::ends_with, g::first},
    /* after_first */ {g::after_first, g::after_separator, g::rest, g::rest, g::rest},
    /* after_separator */ {g::after_separator, g::ends_before, g::ends_before, g::ends_with, g::second},
    /* second */ {g::after_second, g::ends_before, g::ends_before, g::ends_with, g::second},
    /* after_second */ {g::after_second, g::rest, g::rest, g::ends_with, g::rest},
    /* rest */ {g::ends_before, g::ends_before, g::ends_before, g::ends_with, g::rest},
};
// What a record end does: list-directed COMPLEX values go on with their
// second part in the next record; elsewhere it is a blank. Either way it
// ends the rest of a malformed value.
inline constexpr u8 complex_record_ends[g::states] = {
    g::open, g::after_first, g::after_first, g::after_separator, g::second, g::after_second,
    g::ends_before};
inline constexpr u8 blank_record_ends[g::states] = {
    g::open, g::after_first, g::after_first, g::after_separator, g::after_second, g::after_second,
    g::ends_before};
// NAMELIST COMPLEX: a part, the separator, a part, ')'. A part runs to a
// blank (the first one also to the separator), and anything but the
// separator or ')' after it is malformed.
inline constexpr u8 namelist_complex[g::states][g::kinds] = {
    /* open */ {g::open, g::after_separator, g::first, g::first, g::first},
    /* first */ {g::after_first, g::after_separator, g::first, g::first, g::first},
    /* after_first */ {g::after_first, g::after_separator, g::malformed, g::malformed, g::malformed},
    /* after_separator */ {g::after_separator, g::second, g::second, g::ends_with, g::second},
    /* second */ {g::after_second, g::second, g::second, g::ends_with, g::second},
    /* after_second */ {g::after_second, g::malformed, g::malformed, g::ends_with, g::malformed},
    /* rest */ {g::malformed, g::malformed, g::malformed, g::malformed, g::malformed},
};
// NAMELIST INTERVAL: a bound begins with whatever character comes first,
// and a closing bracket in or after the first bound ends the value.
inline constexpr u8 namelist_interval[g::states][g::kinds] = {
    /* open */ {g::open, g::first, g::first, g::first, g::first},
    /* first */ {g::after_first, g::after_separator, g::first, g::ends_with, g::first},
    /* after_first */ {g::after_first, g::after_separator, g::malformed, g::ends_with, g::malformed},
    /* after_separator */ {g::after_separator, g::second, g::second, g::second, g::second},
    /* second */ {g::after_second, g::second, g::second, g::ends_with, g::second},
    /* after_second */ {g::after_second, g::malformed, g::malformed, g::ends_with, g::malformed},
    /* rest */ {g::malformed, g::malformed, g::malformed, g::malformed, g::malformed},
};
}  // namespace detail

inline constexpr bracket_grammar list_complex_brackets{
    detail::list_brackets, detail::complex_record_ends, false, false, 0};
inline constexpr bracket_grammar list_interval_brackets{
    detail::list_brackets, detail::blank_record_ends, true, false, 0};
inline constexpr bracket_grammar namelist_complex_brackets{
    detail::namelist_complex, detail::blank_record_ends, false, true, err::bad_namelist_item};
inline constexpr bracket_grammar namelist_interval_brackets{
    detail::namelist_interval, detail::blank_record_ends, true, true, err::bad_namelist_item};

struct value_rules {
  // ---- the scan ----
  // A repeat count has 32 or 64 bits; a larger one is 1030, with the input
  // caret under its last digit where shown.
  int count_bits;
  bool count_overflow_shown;
  // At a value position: '!' begins a comment to the end of the record;
  // the look-ahead for an object name and '=' ends the object's values;
  // '&' and '$' end the input as '/' does, and with it the rest of its
  // record.
  bool comments;
  bool object_names;
  bool group_end_takes_record;
  // A delimiter right after leading digits (a quote in a CHARACTER value,
  // '(' in a COMPLEX one) goes on as a delimited value, the digits in
  // front; else digits and what follows them to a terminator are a value.
  bool delimiter_after_digits;
  // The end of the input is no terminator: a value that reaches it is lost
  // with the end of the file, as anywhere inside a value.
  bool values_need_terminator;
  // What a record end leaves in the text of a delimited CHARACTER value
  // (nothing: 0; the conversion drops it) and of a value in brackets.
  char delimited_boundary;
  char bracketed_boundary;
  const bracket_grammar* complex_brackets;
  const bracket_grammar* interval_brackets;

  // ---- the conversions ----
  // An INTEGER item out of range is stored before the 1030, so that it
  // holds the value's low-order bytes.
  bool integer_keeps_low_bytes;
  // FORTRAN 77 compatible input: INTEGER(2), (4) and (8) take a real
  // value, truncated.
  bool real_integers;
  // FORTRAN 77 compatible LOGICAL values that are integers: the integer
  // begins after an optional '.' (else the whole text is the integer), and
  // takes a sign at every width (else at LOGICAL(1) alone).
  bool logical_integer_after_point;
  bool logical_sign_every_width;
  // FORTRAN 77 compatible INTEGER(1): the rest of a value that ended early
  // is read again also when the value serves more than one item, and after
  // a sign alone the input is read again from the sign's terminator.
  bool int1_rest_when_repeated;
  bool int1_rest_after_lone_sign;
};

inline constexpr value_rules list_unit_rules{
    .count_bits = 32, .count_overflow_shown = true, .comments = false, .object_names = false,
    .group_end_takes_record = false, .delimiter_after_digits = false,
    .values_need_terminator = false, .delimited_boundary = 0, .bracketed_boundary = ' ',
    .complex_brackets = &list_complex_brackets, .interval_brackets = &list_interval_brackets,
    .integer_keeps_low_bytes = false, .real_integers = true,
    .logical_integer_after_point = true, .logical_sign_every_width = true,
    .int1_rest_when_repeated = true, .int1_rest_after_lone_sign = false};
// As on a unit, but for INTEGER items out of range.
inline constexpr value_rules list_internal_rules = [] {
  value_rules r = list_unit_rules;
  r.integer_keeps_low_bytes = true;
  return r;
}();
// Its records are the lines of the input.
inline constexpr value_rules namelist_rules{
    .count_bits = 64, .count_overflow_shown = false, .comments = true, .object_names = true,
    .group_end_takes_record = true, .delimiter_after_digits = true,
    .values_need_terminator = true, .delimited_boundary = '\n', .bracketed_boundary = '\n',
    .complex_brackets = &namelist_complex_brackets,
    .interval_brackets = &namelist_interval_brackets,
    .integer_keeps_low_bytes = false, .real_integers = false,
    .logical_integer_after_point = false, .logical_sign_every_width = false,
    .int1_rest_when_repeated = false, .int1_rest_after_lone_sign = true};

}  // namespace varn::values
