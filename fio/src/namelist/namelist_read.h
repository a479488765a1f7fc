// NAMELIST READ: the state of one statement, the character window over the
// unit's buffer, object designators resolved into walks over storage, the
// value readers and the assignment. All of it runs under the unit the
// statement holds; every failure has given the unit up (state.unit null)
// before its status comes back.
#pragma once
#include <cstring>

#include "error.h"
#include "list_scan.h"
#include "namelist.h"
#include "report.h"
#include "statements.h"
#include "unit.h"
#include "unit_buffer.h"
#include "varn.h"

namespace varn::nlr {

// Working bits of the state's flags (clear in what compiled code passes).
enum : u32 {
  OBJECT_NEXT = 0x10,    // a designator and '=' follow: the current object's values end
  GROUP_ENDED = 0x40,    // '/', '&' or '$' met
  BLANK_ENDED = 0x80,    // the last value ended at a blank or a line end: one separator
                         // after it is its own
  ELEMENT_RUN = 0x800,   // an element designator without a section: the values run on to
                         // the array's last element
};

// The resolved designator: a chain, in walk order, of one record per
// selected dimension whose start and end differ (the outermost array level
// first; within a level the last dimension first), then the final record.
struct var_link {
  var_link* prev;
  var_link* next;  // null only on the final record
};
struct var_dim : var_link {
  i64 stride;  // bytes between selected elements of the dimension
  i64 count;   // selected elements, at least 1
};
struct var_final : var_link {
  i64 offset;  // from the object's address to the first selected byte
  i32 type_code;
  namelist_type_info info;  // a substring's length after a substring
};
inline constexpr u64 VAR_INFO_SIZE = sizeof(var_final);

inline constexpr u64 INLINE_TEXT = 128;

// The current value, as the list-directed scanner leaves it: how many more
// elements it serves (0: the next element fetches one), its text (null for
// a null value) and the text's length. The text lies in the window, or,
// under LR_HEAP_VALUE, is a block of the heap that the statement owns.
struct current_value {
  u64 repeat;
  char* text;
  i64 length;
};

struct name_index;

struct state {
  unit_block* unit;  // null once given up
  u64 look_ahead;    // characters peeked beyond the read position
  // Where the statement began in the window: a failed read goes back to it,
  // so that the statement tried again reads the whole group. The window
  // keeps the bytes from there on, except on a regular file, which is read
  // again from `dropped` bytes before it. Null: nothing goes back.
  u8* restart;
  u64 dropped;
  i64 unit_number;   // -1 for the default input unit
  const source_location* loc;
  u32 flags;
  u64 block_size;   // B: the refill granule
  u64 normal_size;  // S: the buffer's size when not grown
  char* heap_name;  // owned
  char* name;       // the designator text, NUL-terminated
  i32 item_index;
  var_link* top;
  var_final* last;
  current_value value;
  // The stretch of the window from line_from to line_end holds no newline,
  // and line_end is one or the end of the data of a file that has ended:
  // the line the scanner looked at last. Null once the window's bytes move.
  char* line_from;
  char* line_end;
  void* var_block;    // owned: the records of the chain
  // Items the statement's searches for names passed over one by one; past
  // twice the group's size its names are hashed for the rest of the
  // statement.
  u64 names_passed;
  name_index* names;  // owned
  char inline_name[INLINE_TEXT];
  u64 name_capacity;  // of the buffer the name text is collected in
  // The records of a designator with few dimensions, without an allocation.
  alignas(var_final) char inline_var[VAR_INFO_SIZE + 7 * sizeof(var_dim)];
};

// The value separator, as list-directed input has it.
using lr::separator;

// Character classes of the input.
enum : u8 { C_BLANK = 1, C_INTRODUCER = 2, C_DIGIT = 4, C_NAME_START = 8, C_SIGN = 16 };
struct class_table {
  u8 v[256];
};
// Bytes 128 to 255 are of no class.
inline constexpr class_table char_class = [] {
  class_table t{};
  t.v[' '] = t.v['\t'] = t.v['\n'] = C_BLANK;
  t.v['$'] = t.v['&'] = C_INTRODUCER;
  for (int c = '0'; c <= '9'; ++c) t.v[c] = C_DIGIT;
  for (int c = 'A'; c <= 'Z'; ++c) t.v[c] = t.v[c + 0x20] = C_NAME_START;
  t.v['_'] = C_NAME_START;
  t.v['+'] = t.v['-'] = C_SIGN;
  return t;
}();
inline bool is(int c, u8 cls) { return char_class.v[static_cast<u8>(c)] & cls; }
inline bool is_name_char(int c) { return is(c, C_NAME_START | C_DIGIT); }
inline int upper(int c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// The exit of every failure: the unit given up, err returned under error
// return, else the report (the bytes asked for after 12; the caret lines on
// the value text when caret.text is set) and the end of the program.
// record_held: the unit's record-held flag is cleared first.
[[gnu::cold]] i32 fail(state* s, i32 err, u64 bytes = 0, const input_caret& caret = {},
                       bool record_held = false) noexcept;
// The same with the caret under the character at offset `at` of the value.
[[gnu::cold]] i32 fail_at(state* s, i32 err, i64 at) noexcept;

// The character window. Characters come back as 0 .. 255; -1 is the end or
// a failure, with *status -1 (end of file under END=) or the error, the
// unit given up either way. Without END= the end of file is reported.
i32 refill(state* s) noexcept;
i32 read_more(state* s) noexcept;
[[gnu::cold]] int end_of_file(state* s, i32* status) noexcept;
[[gnu::cold]] int read_character_slow(state* s, i32* status) noexcept;
[[gnu::always_inline]] inline int read_character(state* s, i32* status) noexcept {
  unit_block* u = s->unit;
  if (__builtin_expect(buffer::has_unread(u), 1)) return buffer::take(u);
  return read_character_slow(s, status);
}
// The same with the end of the input read as a newline.
int read_irrelevant_character(state* s, i32* status) noexcept;
// The character at the read position plus the look-ahead offset, which
// grows by one; -1 with *status 0 at the end of the input (nothing given
// up), or with the error.
int peek_ahead(state* s, i32* status) noexcept;
// The rest of the line discarded (the end of the input ends it); code, or
// the error of a read.
i32 skip_to_eor(state* s, i32 code) noexcept;
// The character just read is read again next.
inline void put_back(state* s) noexcept { buffer::give_back(s->unit, 1); }

// The group's header found in the input: 0, or the status of the window.
i32 read_group_name(state* s, const namelist_group* g) noexcept;

// Designators.
i32 read_name(state* s) noexcept;
i32 parse_name(state* s, const namelist_group* g) noexcept;
i32 parse_number(state* s, const char** cursor, i64* result) noexcept;
// 1 when a designator and '=' stand ahead; consumes nothing.
int object_oracle(state* s, i32* status) noexcept;

// Values, fetched by the list-directed scanner over the window.
i32 read_simple_value(state* s) noexcept;
i32 read_character_value(state* s) noexcept;
i32 read_complex_value(state* s) noexcept;
// An INTERVAL value: undelimited, or in brackets over lines and comments.
i32 read_interval_value(state* s) noexcept;
i32 read_variable(state* s, char* address, i32 type_code, namelist_type_info info) noexcept;
i32 read_section(state* s, char* address, const namelist_item* item, var_link* level) noexcept;

// Frees what the state owns.
void free_owned(state* s) noexcept;

}  // namespace varn::nlr
