// The conversions of a value's text into an item, written once for
// list-directed and NAMELIST READ: integers, LOGICAL, CHARACTER and the
// FORTRAN 77 compatible INTEGER(1). Each takes the text, its length and
// the item, knows nothing of where the text came from, and says what it
// came to; each reader routes a bad character or a range error its own way
// (the input caret and a unit's input-error handler, or the rest of the
// line and the value in the report). Where the readers' rules differ, the
// table of value_rules.h says how.
#pragma once
#include <cstring>
#include <type_traits>

#include "edit_input.h"
#include "error_numbers.h"
#include "value_rules.h"
#include "varn.h"

namespace varn::values {

// What a conversion came to: err 0, the item stored; else the error, with
// the offset of the bad character in the text (at < 0: none, a value out of
// range). correctable: an input-error handler may be offered the
// character. rest: where the text a value did not use begins (< 0: none).
struct converted {
  i32 err = 0;
  i64 at = -1;
  bool correctable = false;
  i64 rest = -1;
};

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// ---- integers ----

// An optional sign ('-' only for INTEGER) and decimal digits, accumulated
// with the overflow test of S (edit_input.h), which never lets the value
// wrap before the range is judged.
template <class S>
struct decimal_text {
  typename S::value value = 0;
  bool negative = false;
  bool overflow = false;
  i64 digits = 0;  // where the digits begin: after the sign
  i64 stop = 0;    // the first character that is no digit, or the length
};

template <class S>
[[gnu::always_inline]] inline decimal_text<S> scan_decimal(const char* t, i64 n) {
  bool negative = false;
  i64 i = 0;
  if (n > 0 && (*t == '+' || *t == '-')) {
    if (*t == '-') {
      if constexpr (!S::signed_item) return {};  // stops at the '-'
      negative = true;
    }
    i = 1;
  }
  // The scan's state in locals: built in place, the result stays in memory.
  const i64 digits = i;
  if (__builtin_expect(i == n, 0)) return {0, negative, false, i, i};
  typename S::value v = 0;
  bool overflow = false;
  for (; i < n; ++i) {
    const unsigned k = static_cast<unsigned char>(t[i] - '0');
    if (__builtin_expect(k > 9, 0)) break;
    overflow |= S::template step<true>(v, 10, k);
  }
  return {v, negative, overflow, digits, i};
}

template <class S>
[[gnu::always_inline]] inline void store_decimal(void* item, typename S::value v, bool negative) {
  using V = typename S::value;
  const auto stored = static_cast<typename S::item>(negative ? V{0} - v : v);
  rec::store_bytes(item, &stored, sizeof stored);
}

// The scanned text as a whole into the item: a sign alone (or no text) has
// its caret after it and is offered to no handler; a character that is no
// digit is bad; an INTEGER out of range is stored first when keep_low_bytes.
template <class S, bool keep_low_bytes>
[[gnu::always_inline]] inline converted finish_decimal(const decimal_text<S>& d, i64 n, void* item) {
  constexpr i32 bad = S::signed_item ? err::bad_integer_value : err::bad_unsigned_value;
  if (__builtin_expect(d.stop != n, 0)) return {bad, d.stop, true};
  if (__builtin_expect(d.digits == n, 0)) return {bad, n, false};
  constexpr bool first = keep_low_bytes && S::signed_item;
  if constexpr (first) store_decimal<S>(item, d.value, d.negative);
  if (__builtin_expect(d.overflow || !S::fits(d.value, d.negative), 0)) return {S::overflow_error};
  if constexpr (!first) store_decimal<S>(item, d.value, d.negative);
  return {};
}

template <class S, const value_rules& R>
[[gnu::always_inline]] inline converted convert_integer(const char* t, i64 n, void* item) {
  return finish_decimal<S, R.integer_keeps_low_bytes>(scan_decimal<S>(t, n), n, item);
}

// ---- LOGICAL ----

template <int bytes>
inline void store_logical(void* item, u64 v) {
  using I = std::conditional_t<bytes == 1, u8, std::conditional_t<bytes == 2, u16,
            std::conditional_t<bytes == 4, u32, u64>>>;
  const I x = static_cast<I>(v);
  rec::store_bytes(item, &x, sizeof x);
}

// T or F (either case) after an optional '.', the rest unread; a lone '.'
// has its bad character after it. Under FORTRAN 77 compatible input a text
// that is neither is an integer: digits after a sign where the rules allow
// one (a sign alone or before a non-digit is 0), up to the first other
// character; a negative value reaches 2^(8n-1) in magnitude, a positive
// one 1 less.
template <int bytes, const value_rules& R>
inline converted convert_logical(const char* t, i64 n, void* item, bool compatible) {
  const char* p = t;
  const char* const e = t + n;
  if (*p == '.' && ++p == e) return {err::bad_logical_value, n, true};
  switch (*p) {
    case 'T': case 't': store_logical<bytes>(item, 1); return {};
    case 'F': case 'f': store_logical<bytes>(item, 0); return {};
    default: break;
  }
  if (!compatible) return {err::bad_logical_value, p - t, true};
  if (!R.logical_integer_after_point) p = t;
  bool negative = false;
  if ((R.logical_sign_every_width || bytes == 1) && (*p == '+' || *p == '-')) {
    negative = *p++ == '-';
    if (p == e || !is_digit(*p)) {
      store_logical<bytes>(item, 0);
      return {};
    }
  }
  if (p == e || !is_digit(*p)) return {err::bad_logical_value, p - t, true};
  const u64 limit = (u64{1} << (8 * bytes - 1)) - !negative;
  u64 v = 0;
  for (; p < e && is_digit(*p); ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (v > (limit - d) / 10) return {err::integer_overflow_on_input};
    v = v * 10 + d;
  }
  store_logical<bytes>(item, negative ? u64{0} - v : v);
  return {};
}

// ---- CHARACTER ----

// CHARACTER(length): the characters between the delimiters, each doubled
// delimiter as one and without what the record ends left, or the whole
// undelimited text; cut or padded with blanks.
template <const value_rules& R>
inline void convert_character(const char* t, i64 n, char* out, i64 length) {
  if (length <= 0) return;
  const char* const e = t + n;
  char* o = out;
  char* const full = out + length;
  const char d = *t;
  if (n > 0 && (d == '\'' || d == '"')) {
    for (const char* p = t + 1; p < e && o < full;) {
      const char c = *p++;
      if (c == d) {
        if (p == e || *p != d) break;
        ++p;
      } else if (R.delimited_boundary && c == R.delimited_boundary) {
        continue;
      }
      *o++ = c;
    }
  } else {
    const i64 k = n < length ? n : length;
    memcpy(o, t, static_cast<size_t>(k));
    o += k;
  }
  memset(o, ' ', static_cast<size_t>(full - o));
}

// ---- FORTRAN 77 compatible INTEGER(1) ----

// Digits after an optional sign up to the first other character, which
// begins the rest; a sign alone or before a non-digit is 0, the rest after
// the sign; T, F, .T and .F (the rest unread) are 1 and 0, a lone '.' 0.
// The rest comes back with a range error too.
template <const value_rules& R>
inline converted convert_f77_int1(const char* t, i64 n, void* item) {
  using S = rec::i1_spec;
  const char* p = t;
  const char* const e = t + n;
  bool negative = false;
  const bool sign = *p == '+' || *p == '-';
  if (sign) negative = *p++ == '-';
  u32 v = 0;
  bool overflow = false;
  i64 rest = -1;
  if (p < e && is_digit(*p)) {
    for (; p < e && is_digit(*p); ++p) overflow |= S::step<true>(v, 10, static_cast<unsigned>(*p - '0'));
    if (p < e) rest = p - t;
  } else if (sign) {
    rest = p - t;
  } else if (p < e && !(*p == '.' && ++p == e)) {
    switch (*p) {
      case 'T': case 't': v = 1; break;
      case 'F': case 'f': break;
      default: return {err::bad_integer_value, p - t, true};
    }
  }
  constexpr bool first = R.integer_keeps_low_bytes;
  if constexpr (first) store_decimal<S>(item, v, negative);
  if (overflow || !S::fits(v, negative)) return {err::integer_overflow_on_input, -1, false, rest};
  if constexpr (!first) store_decimal<S>(item, v, negative);
  return {0, -1, false, rest};
}

// Whether the rest a compatible INTEGER(1) value left is read again, for a
// value serving `repeat` more items (this one included).
template <const value_rules& R>
inline bool reads_rest(const converted& c, i64 n, u64 repeat) {
  if (c.rest < 0 || (repeat != 1 && !R.int1_rest_when_repeated)) return false;
  return c.rest < n || R.int1_rest_after_lone_sign;
}

}  // namespace varn::values
