// OPEN specifier values given at run time, turned into the bits of the OPEN
// flags word (and, for ASYNCHRONOUS=, ROUND= and DECIMAL=, of a statement's
// flags word).
#include <cstdlib>
#include <cstring>

#include "statements.h"
#include "unit.h"
#include "unit_statement.h"
#include "unit_table.h"

namespace {

// Each entry point matches a blank-padded, length-counted text against fixed keywords and stores
// the matching code in one field of the caller's flags word, leaving the other bits alone. Most go
// through set, which initialises and then lets parse walk a field_spec table. BLANK= and PAD= use
// set_bit, and FILEOPT= has its own scanner because it can carry a number. The same flags word
// also holds SF_ERR_RETURN, which is passed on with every error, so no field may overlap that bit.
struct keyword {
  const char* word;
  u32 code;
};

// Folds ASCII letters only, independent of the locale. Only the text is folded, so table keywords
// must be in capitals.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The text begins with the keyword (letters in any case) and holds only
// blanks after it.
bool matches(const char* text, i64 len, const char* word) {
  // The length check keeps the loop inside the text, which needs no terminating null. Leading
  // blanks are not skipped: "old  " matches OLD, " OLD" does not.
  i64 n = static_cast<i64>(strlen(word));
  if (len < n) return false;
  for (i64 i = 0; i < n; ++i)
    if (upper(text[i]) != word[i]) return false;
  for (i64 i = n; i < len; ++i)
    if (text[i] != ' ') return false;
  return true;
}

// Takes the flags word by value, so callers can pass the word as it was before they cleared a
// field.
i32 fail(u32 word, i32 err, const source_location* loc) {
  return varn::internal_error(word & SF_ERR_RETURN, loc, err);
}

// Returns true on success. On failure *err holds the code to return, and the callers leave the
// flags as they were.
bool init(u32 word, const source_location* loc, i32* err) {
  *err = varn::init_io(word & SF_ERR_RETURN, loc);
  return *err == 0;
}

// What a failed parse leaves in the flags word: the field cleared, or the word exactly as it came
// in.
enum class keep { prepared, unchanged };

struct field_spec {
  u32 field;  // cleared before the code is stored
  i32 null_err;
  i32 other_err;
  keep on_error;
  // Room for six keywords, since the seventh entry must stay null to stop the loop in parse;
  // round_spec uses all six.
  keyword words[7];  // ends at a null word
};

// Does no initialisation itself, so callers must have done it. A null text gives null_err; an
// empty or blank one matches no keyword and gives other_err.
i32 parse(u32* flags, const char* text, i64 len, const source_location* loc,
          const field_spec& f) {
  u32 word = *flags;
  u32 prepared = word & ~f.field;
  auto error = [&](i32 err) {
    if (f.on_error == keep::prepared) *flags = prepared;
    return fail(word, err, loc);
  };
  // Must come before the loop, because matches reads the text without a null check.
  if (!text) return error(f.null_err);
  for (const keyword* k = f.words; k->word; ++k)
    if (matches(text, len, k->word)) {
      *flags = prepared | k->code;
      return 0;
    }
  return error(f.other_err);
}

i32 set(u32* flags, const char* text, i64 len, const source_location* loc, const field_spec& f) {
  i32 err = 0;
  if (!init(*flags, loc, &err)) return err;
  return parse(flags, text, len, loc, f);
}

// The field also covers 0x8000, which only the FORTRAN 77 entry sets for PRINT, so a later FORM=
// value clears it.
const field_spec form_spec = {0xe000, err::unassociated_form, err::unexpected_form, keep::prepared,
                              {{"FORMATTED", 0x2000}, {"UNFORMATTED", 0x4000}, {"BINARY", 0x6000}}};
// 0x98 is the two-bit code 0x18 plus 0x80, the APPEND bit of the FORTRAN 77 entry; any keyword
// here clears that bit too.
const field_spec access_spec = {0x98, err::unassociated_access, err::bad_access, keep::unchanged,
                                {{"SEQUENTIAL", 0x8}, {"DIRECT", 0x10}, {"STREAM", 0x18}}};
const field_spec status_spec = {0x1c00, err::unassociated_status, err::unexpected_status, keep::prepared,
                                {{"OLD", 0x400},
                                 {"NEW", 0x800},
                                 {"UNKNOWN", 0xc00},
                                 {"REPLACE", 0x1000},
                                 {"SCRATCH", 0x1400}}};
// ASIS has code 0, so the result is the same as the cleared field left by an error; only the
// return value tells them apart.
const field_spec position_spec = {0x30000, err::unassociated_position, err::bad_position, keep::prepared,
                                  {{"ASIS", 0}, {"REWIND", 0x10000}, {"APPEND", 0x20000}}};
// READWRITE is the union of the READ and WRITE bits. The order of the words does not matter: READ
// fails on "READWRITE" because the W after it is not a blank.
const field_spec action_spec = {0x300, err::unassociated_action, err::bad_action, keep::prepared,
                                {{"READWRITE", 0x300}, {"READ", 0x100}, {"WRITE", 0x200}}};
const field_spec delim_spec = {0xc0000, err::unassociated_delim, err::bad_delim, keep::prepared,
                               {{"APOSTROPHE", 0x40000}, {"QUOTE", 0xc0000}, {"NONE", 0}}};
const field_spec async_spec = {SF_ASYNC, err::unassociated_asynchronous, err::bad_asynchronous, keep::prepared, {{"YES", SF_ASYNC}, {"NO", 0}}};
// Six codes in steps of 0x800000, that is 1 to 6 in a three-bit field; 0 means that none was
// stored.
const field_spec round_spec = {0x3800000, err::unassociated_round, err::bad_round, keep::prepared,
                               {{"UP", 0x800000},
                                {"DOWN", 0x1000000},
                                {"ZERO", 0x1800000},
                                {"NEAREST", 0x2000000},
                                {"COMPATIBLE", 0x2800000},
                                {"PROCESSOR_DEFINED", 0x3000000}}};
const field_spec decimal_spec = {0x600000, err::unassociated_decimal, err::bad_decimal, keep::prepared,
                                 {{"POINT", 0x200000}, {"COMMA", 0x400000}}};

// BLANK= and PAD= set or clear one bit and leave the word alone on error.
i32 set_bit(u32* flags, const char* text, i64 len, const source_location* loc, u32 bit,
            const char* on, const char* off, i32 null_err, i32 other_err) {
  i32 err = 0;
  u32 word = *flags;
  if (!init(word, loc, &err)) return err;
  if (!text) return fail(word, null_err, loc);
  if (matches(text, len, on)) {
    *flags = word | bit;
    return 0;
  }
  if (matches(text, len, off)) {
    *flags = word & ~bit;
    return 0;
  }
  return fail(word, other_err, loc);
}

bool is_blank(char c) { return c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two bits: 0x20000000 for EOF, 0x40000000 for NOPAD, and both together for BUFFER= with its value
// stored in *dest.
constexpr u32 FILEOPT_FIELD = 0x60000000;

// Accepts EOF, NOPAD or BUFFER=n, with blanks allowed around the equals sign, after the sign and
// between digits. Every error clears the field and leaves *dest untouched.
i32 parse_fileopt(u32* flags, const char* text, i64 len, const source_location* loc, i64* dest) {
  u32 word = *flags;
  u32 prepared = word & ~FILEOPT_FIELD;
  auto error = [&](i32 err) {
    *flags = prepared;
    return fail(word, err, loc);
  };
  if (!text) return error(err::unassociated_fileopt);
  if (len < 3) return error(err::bad_fileopt);
  if (matches(text, len, "EOF")) {
    *flags = prepared | 0x20000000;
    return 0;
  }
  if (matches(text, len, "NOPAD")) {
    *flags = prepared | 0x40000000;
    return 0;
  }
  const char* kw = "BUFFER";
  if (len < 6) return error(err::bad_fileopt);
  // Compared by hand because matches would demand blanks after the word, where an equals sign must
  // follow.
  for (int i = 0; i < 6; ++i)
    if (upper(text[i]) != kw[i]) return error(err::bad_fileopt);
  i64 i = 6;
  while (i < len && is_blank(text[i])) ++i;
  if (i >= len || text[i] != '=') return error(err::bad_fileopt);
  ++i;
  while (i < len && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    while (i < len && is_blank(text[i])) ++i;
  }
  // At least one digit is required, so "BUFFER=" and "BUFFER=-" are errors.
  if (i >= len || !is_digit(text[i])) return error(err::bad_fileopt);
  i64 value = 0;
  bool overflow = false;
  for (; i < len; ++i) {
    // Blanks are skipped, not taken as zeros or as the end: "1 024" gives 1024.
    if (is_blank(text[i])) continue;
    if (!is_digit(text[i])) return error(err::bad_fileopt);
    int d = text[i] - '0';
    // Tests before multiplying, so the sum never overflows: after 922337203685477580 a 7 still
    // fits and gives INT64_MAX, an 8 does not. Scanning goes on after an overflow, so a later bad
    // character is still reported as bad_fileopt.
    if (value > (INT64_MAX - d) / 10)
      overflow = true;
    else
      value = value * 10 + d;
  }
  // Comes before the overflow test, so without a destination even a number too large is accepted.
  if (!dest) {  // accepted, and dropped
    *flags = prepared;
    return 0;
  }
  if (overflow) return error(err::buffer_size_out_of_range);
  *dest = negative ? -value : value;
  *flags = prepared | FILEOPT_FIELD;
  return 0;
}

}  // namespace

extern "C" {

i32 __f90_open_form(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, form_spec);
}

// Adds PRINT to the usual FORM= keywords. The length test comes first so that t[0] is not read
// from an empty text; no keyword is shorter than five characters.
i32 __f90_open_form_f77compat(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  u32 word = *f;
  i32 err = 0;
  if (!init(word, l, &err)) return err;
  if (!t) {
    *f = word & ~0xe000u;
    return fail(word, err::unassociated_form, l);
  }
  if (n < 5 || upper(t[0]) == 'P') {
    if (n >= 5 && matches(t, n, "PRINT")) {
      *f = (word & ~0xe000u) | 0x8000;
      return 0;
    }
    *f = word & ~0xe000u;
    return fail(word, err::unexpected_form, l);
  }
  // Calls parse rather than set, since initialisation has already been done above.
  return parse(f, t, n, l, form_spec);
}

i32 __f90_open_access(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, access_spec);
}

// Adds APPEND, stored as 0x80 with the 0x18 code cleared. Errors leave the word unchanged, as
// access_spec does.
i32 __f90_open_access_f77compat(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  u32 word = *f;
  i32 err = 0;
  if (!init(word, l, &err)) return err;
  if (!t) return fail(word, err::unassociated_access, l);
  if (n < 6 || upper(t[0]) == 'A') {
    if (n >= 6 && matches(t, n, "APPEND")) {
      *f = (word & ~0x98u) | 0x80;
      return 0;
    }
    return fail(word, err::bad_access, l);
  }
  return parse(f, t, n, l, access_spec);
}

i32 __f90_open_status(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, status_spec);
}

i32 __f90_open_blank(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  // ZERO sets the bit and NULL clears it.
  return set_bit(f, t, n, l, 0x40, "ZERO", "NULL", err::unassociated_blank, err::bad_blank);
}

i32 __f90_open_position(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, position_spec);
}

i32 __f90_open_action(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, action_spec);
}

i32 __f90_open_delim(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, delim_spec);
}

i32 __f90_open_pad(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  // The bit has the inverted sense: NO sets it, and YES clears it.
  return set_bit(f, t, n, l, 0x20, "NO", "YES", err::unassociated_pad, err::bad_pad);
}

// The parse entries skip init_io and the open entries call it first; both share one table, so they
// accept the same words.
i32 __f90_parse_asynchronous(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return parse(f, t, n, l, async_spec);
}
i32 __f90_open_asynchronous(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, async_spec);
}

i32 __f90_parse_round(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return parse(f, t, n, l, round_spec);
}
i32 __f90_open_round(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, round_spec);
}

i32 __f90_parse_decimal(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return parse(f, t, n, l, decimal_spec);
}
i32 __f90_open_decimal(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  return set(f, t, n, l, decimal_spec);
}

i32 __f90_parse_fileopt(u32* f, const char* t, i64 n, const source_location* l, i64* dest) noexcept {
  return parse_fileopt(f, t, n, l, dest);
}
// Has nowhere to put a size, so a well-formed BUFFER=n succeeds but leaves the field clear.
i32 __f90_open_fileopt(u32* f, const char* t, i64 n, const source_location* l) noexcept {
  i32 err = 0;
  if (!init(*f, l, &err)) return err;
  return parse_fileopt(f, t, n, l, nullptr);
}
// Takes a 32-bit length, unlike the other entries, and stores the BUFFER= value through dest.
i32 __f95_open_fileopt(u32* f, const char* t, i32 n, const source_location* l, i64* dest) noexcept {
  i32 err = 0;
  if (!init(*f, l, &err)) return err;
  return parse_fileopt(f, t, n, l, dest);
}

}  // extern "C"
