// The runs of fields that the statement blocks of the formatted engines and
// a unit's record lay out alike: one struct each, so that the format walk and
// the editing take one type whatever block they run on.
#pragma once
#include "varn.h"

// The sign modes of output editing, in edit_fields::sign_mode.
inline constexpr i32 SIGN_PLUS = 1;       // SP: a plus sign before a non-negative value
inline constexpr i32 SIGN_PROCESSOR = 2;  // S and SS, and at the statement start: none
inline constexpr i32 SIGN_UNSIGNED = 3;   // SU: integer fields take the bits unsigned

namespace varn::rec {

// The current output record: its first character, the position, the
// high-water mark (everything from start up to it has been written or
// blank-filled) and its end. pos may lie past end after T, TR or X; nothing
// is ever stored at or past the layer's limit.
struct cursor {
  char* start;
  char* pos;
  char* high;
  char* end;
};
static_assert(sizeof(cursor) == 32);

// The current record of an internal file being read; it has no high-water
// mark.
struct read_cursor {
  char* start;
  char* pos;
  char* end;
};
static_assert(sizeof(read_cursor) == 24);

// The editing state of output: R, P and the sign mode (SIGN_PLUS ...).
struct edit_fields {
  i32 radix;
  i32 scale;
  i32 sign_mode;
};
static_assert(sizeof(edit_fields) == 12);

// The radix that editing uses for the statement's: its own from 2 to 36,
// else 10. The parser admits only those, but compiled code may store any
// value, and a radix of 0 or 1 would never end a division loop and one
// above 36 would read past the digit characters.
constexpr i32 usable_radix(i32 radix) { return radix >= 2 && radix <= 36 ? radix : 10; }

// The editing state of input: R and P.
struct input_edit_fields {
  i32 radix;
  i32 scale;
};
static_assert(sizeof(input_edit_fields) == 8);

// Where the walk over a parsed format is: the index of the next op in the
// format's words, the format, and its repeat counters.
struct format_cursor {
  i32 op_pos;
  i32* format;
  i32* counters;
};
static_assert(sizeof(format_cursor) == 24);
static_assert(offsetof(format_cursor, format) == 8);
static_assert(offsetof(format_cursor, counters) == 16);

}  // namespace varn::rec
