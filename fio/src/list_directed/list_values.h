// The values of list-directed input besides integers, written once over the
// two record sources (list_scan.h): character values, delimited ones
// gathered over records; logical values; real values through the one real
// grammar (real_grammar.h); complex values gathered over records; and the
// FORTRAN 77 compatible readings of integer items.
#pragma once
#include <cstdlib>
#include <cstring>

#include "base_conversion.h"
#include "heap.h"
#include "interval_input.h"
#include "list_scan.h"
#include "real_grammar.h"
#include "real_input.h"
#include "x87_storage.h"

namespace varn::lr {

namespace detail {

// The text of a value that runs over record ends, in a block of the heap
// that grows by exactly what is appended.
struct heap_text {
  char* text = nullptr;
  i64 length = 0;

  // n characters from p, then the boundary character unless it is 0; false
  // when memory fails (the block then freed, *need the size asked for).
  bool append(const char* p, i64 n, char boundary, u64* need) {
    const int blanks = boundary != 0;
    const i64 total = length + n + blanks;
    if (total == length) return true;
    char* b = static_cast<char*>(heap_realloc(heap_use::value_text, text, static_cast<size_t>(total)));
    if (!b) {
      free(text);
      text = nullptr;
      *need = static_cast<u64>(total);
      return false;
    }
    memcpy(b + length, p, static_cast<size_t>(n));
    if (blanks) b[length + n] = boundary;
    text = b;
    length = total;
    return true;
  }
};

// The record ended inside a value: its text from piece kept, the boundary
// character after it (none: 0), and the next record read. 0, or the status
// of the exit, the text freed.
template <list_source L>
inline i32 continue_value(L& l, heap_text& h, char* piece, char* e, char boundary) {
  u64 need;
  if (!h.append(piece, e - piece, boundary, &need)) return l.out_of_memory(need);
  if (i32 st = l.next_record()) {
    free(h.text);
    return st;
  }
  return 0;
}

// The value ends before end: the text in the record from first, or the
// gathered text with the current record's piece, which the statement then
// owns. Marked as ended by a blank: a separator after it is its own.
template <list_source L>
inline i32 settle_value(L& l, heap_text& h, char* first, char* piece, char* end,
                        count_t<L> repeat) {
  u32& f = l.flags();
  if (h.text) {
    u64 need;
    if (!h.append(piece, end - piece, 0, &need)) return l.out_of_memory(need);
    set_value(l, repeat, h.text, h.length);
    f |= LR_HEAP_VALUE;
  } else {
    set_value(l, repeat, first, end - first);
  }
  f |= LR_BLANK_ENDED;
  return 0;
}

// An undelimited value from first to its terminator at q, which the next
// fetch takes, the value marked as ended by a blank.
template <list_source L>
[[gnu::always_inline]] inline i32 take_undelimited(L& l, char* first, char* q, char* e,
                                                   count_t<L> repeat) {
  if (input_ends_at(l, q, e)) return l.next_record();
  set_value(l, repeat, first, q - first);
  l.flags() |= LR_BLANK_ENDED;
  l.pos() = q;
  return 0;
}

// r* before a value of its own kind: the count, and a null value when a
// terminator follows (the position then left at it). *value: where the
// value begins, null for the null value.
template <list_source L>
inline i32 count_before(L& l, char* v, char* star, char* e, char sep, count_t<L>* r,
                        char** value) {
  if (i32 st = repeat_count(l, v, star, e, sep, r)) return st;
  char* c = star + 1;
  *value = c;
  if (input_ends_at(l, c, e)) return l.next_record();
  if (c == e || is_terminator(*c, sep)) {
    set_value(l, *r, nullptr, 0);
    l.flags() |= LR_BLANK_ENDED;
    l.pos() = c;
    *value = nullptr;
  }
  return 0;
}

// The fetch of the values that a reader of their own delimits: the
// scanner's front, then constant(l, first character, delimiter, repeat
// count) for the value, after r* when a count stands before it. Digits that
// are no repeat count are an undelimited value of their own, or
// digits_error when it is not 0; where the rules say so a delimiter right
// after them (opens) goes on as the value's delimited part.
template <list_source L, class Constant, class Opens>
inline i32 fetch_delimited(L& l, char** scan_start, i32 digits_error, Constant&& constant,
                           Opens&& opens) {
  drop_heap_value(l);
  l.new_value();
  const char sep = separator(l.flags());
  *scan_start = l.pos();
  char* p;
  char* e;
  bool done;
  if (i32 st = value_start(l, scan_start, &p, &e, &done)) return st;
  if (done) return 0;
  if (!is_digit(*p)) return constant(l, p, p, 1);
  char* q = p;
  while (q < e && is_digit(*q)) ++q;
  if (q < e && *q == '*') {
    count_t<L> r = 0;
    char* v;
    if (i32 st = count_before(l, p, q, e, sep, &r, &v)) return st;
    return v ? constant(l, v, v, r) : 0;
  }
  if (digits_error) {
    if (input_ends_at(l, q, e)) return l.next_record();
    // past the character after the digits, where a NAMELIST unit goes on
    l.pos() = q < e ? q + 1 : q;
    return l.fail(digits_error, {});
  }
  if constexpr (L::rules.delimiter_after_digits)
    if (q < e && opens(*q)) return constant(l, p, q, 1);
  return take_to_terminator(l, p, q, e, sep, 1);
}

}  // namespace detail

// ---- character values ----

inline bool is_quote(char c) { return c == '\'' || c == '"'; }

namespace detail {

// The delimiter d that closes a value in q..e, a doubled one being a
// character of the text and one last in its record closing it; or null.
inline char* closing_delimiter(char* q, char* e, char d) {
  while (q < e) {
    char* c = static_cast<char*>(memchr(q, d, static_cast<size_t>(e - q)));
    if (!c) return nullptr;
    if (c + 1 < e && c[1] == d) {
      q = c + 2;
      continue;
    }
    return c;
  }
  return nullptr;
}

// A delimited value that its first record, from first to e, does not
// close, gathered over the records that follow.
template <list_source L>
[[gnu::noinline]] i32 delimited_over_records(L& l, char* first, char* e, char d,
                                             count_t<L> repeat) {
  heap_text h;
  char* piece = first;
  char* c;
  do {
    if (i32 st = continue_value(l, h, piece, e, L::rules.delimited_boundary)) return st;
    piece = l.pos();
    e = l.end();
  } while (!(c = closing_delimiter(piece, e, d)));
  if (input_ends_at(l, c + 1, e)) {
    free(h.text);
    return l.next_record();
  }
  if (i32 st = settle_value(l, h, first, piece, c + 1, repeat)) return st;
  l.pos() = c + 1;
  return 0;
}

}  // namespace detail

// A character value from first: undelimited up to its terminator (the
// position left at it), or from an apostrophe or a quote at open (first,
// or after the digits before it) to the one that closes it, doubled ones
// kept doubled, over as many records as it takes.
template <list_source L>
inline i32 read_character_constant(L& l, char* first, char* open, count_t<L> repeat) {
  // one pointer where digits never stand before a delimiter
  if constexpr (!L::rules.delimiter_after_digits) first = open;
  const char sep = separator(l.flags());
  char* const e = l.end();
  const char d = *open;
  if (!is_quote(d)) return detail::take_undelimited(l, first, detail::terminator_from(first, e, sep), e, repeat);
  char* const c = detail::closing_delimiter(open + 1, e, d);
  if (__builtin_expect(!c, 0)) return detail::delimited_over_records(l, first, e, d, repeat);
  if (detail::input_ends_at(l, c + 1, e)) return l.next_record();
  detail::set_value(l, repeat, first, c + 1 - first);
  l.flags() |= LR_BLANK_ENDED;
  l.pos() = c + 1;
  return 0;
}

// The fetch of character items: the scanner's front, then a repeat count
// or the value itself. Digits that are no repeat count are a value of
// their own, or 1009 in FORTRAN 77 compatible reading.
template <list_source L>
inline i32 read_character_value(L& l, char** scan_start) {
  const i32 digits_error = (l.flags() & SF_F77_READ) ? err::no_star_after_repeat : 0;
  return detail::fetch_delimited(
      l, scan_start, digits_error,
      [](L& m, char* first, char* open, count_t<L> r) {
        return read_character_constant(m, first, open, r);
      },
      is_quote);
}

// CHARACTER(length): the characters between the delimiters, each doubled
// delimiter as one, or the undelimited text; cut or padded with blanks.
// A zero length takes nothing: the value stays for the next item.
struct character_fetch {
  template <list_source L>
  i32 operator()(L& l, char** scan_start) const {
    return read_character_value(l, scan_start);
  }
};

struct character_value {
  i64 length;

  bool keeps_value() const { return length <= 0; }

  template <list_source L>
  i32 operator()(L&, char* t, i64 n, void* item, bad_character&) const {
    values::convert_character<L::rules>(t, n, static_cast<char*>(item), length);
    return 0;
  }
};

// ---- logical values ----

// LOGICAL (value_conversions.h). A bad character is first fetched again
// with the repeat-count check on, so that a handler can mend a count such
// as x*T; not so in FORTRAN 77 compatible reading.
template <class Item>
struct logical_value {
  static constexpr bool check_first = false;

  template <list_source L>
  i32 operator()(L& l, char* t, i64 n, void* item, bad_character& bad) const {
    const bool compat = l.flags() & SF_F77_READ;
    return settle(l, values::convert_logical<sizeof(Item), L::rules>(t, n, item, compat), t, n, bad,
                  !compat);
  }
};

// ---- real values ----

// The record of a value stored in the item's kind, with the widened NaN of
// list-directed input; an overflow is 1031 where the statement asks.
template <int bytes, list_source L>
[[gnu::always_inline]] inline i32 store_list_real(L& l, const decimal_record& r, void* target,
                                                  u32* overflow = nullptr) {
  const u32 exc = rec::store_real(r, target, bytes, rec::nan_form::widened_single);
  const bool over = (exc & fp_overflow_mask) && (l.flags() & LR_REAL_OVERFLOW);
  if (overflow) {
    *overflow = over;
    return 0;
  }
  if (__builtin_expect(over, 0)) {
    l.new_value();
    return l.fail(err::real_overflow_on_input, {});
  }
  return 0;
}

// REAL(4), (8) and (16). After INF, INFINITY or NAN the scan goes on just
// past the word (past a separator there); a FORTRAN 77 compatible value
// this item alone took gives back the characters it did not use.
template <int bytes>
struct real_value {
  template <list_source L>
  [[gnu::always_inline]] i32 operator()(L& l, char* t, i64 n, void* item, bad_character& bad) const {
    u32& f = l.flags();
    const char sep = separator(f);
    char* const e = t + n;
    decimal_record r;
    const real_parse p = parse_real(t, e, {sep == ';', (f & SF_F77_READ) != 0, 0}, &r);
    if (__builtin_expect(p.result != real_parse::ok, 0)) {
      char* at = const_cast<char*>(p.at);
      bad = {at, err::bad_real_value, p.result == real_parse::bad && replaceable(l, at, e)};
      return 0;
    }
    if (__builtin_expect(!(f & LR_HEAP_VALUE), 1)) {
      if (p.word_end) {
        char* w = const_cast<char*>(p.word_end);
        l.pos() = w < l.end() && *w == sep ? w + 1 : w;
      } else if (p.at < e && (f & LR_REST_OF_VALUE)) {
        l.pos() = const_cast<char*>(p.at);
      }
    }
    f &= ~LR_REST_OF_VALUE;
    return store_list_real<bytes>(l, r, item);
  }
};

template <int bytes, list_source L>
[[gnu::always_inline]] inline i32 read_real(L& l, void* item) {
  return read_item(l, item, real_value<bytes>{});
}

// ---- complex values ----

// A value of two parts from first: undelimited up to its terminator (or,
// open_inside, the '(' that makes the rest a bracketed value), or from its
// opening bracket at open (first, or after the digits before it) to where
// its grammar G ends it, over as many records as it takes, each record end
// leaving the rules' boundary character in the text.
template <const values::bracket_grammar& G, list_source L>
inline i32 read_bracketed_constant(L& l, char* first, char* open, count_t<L> repeat,
                                   bool open_inside) {
  using B = values::bracket_grammar;
  if constexpr (!L::rules.delimiter_after_digits) first = open;
  const char sep = separator(l.flags());
  const auto opens = [](char c) { return c == '(' || (G.square && c == '['); };
  char* e = l.end();
  char* p = open;
  if (!opens(*p)) {
    while (p < e && !is_terminator(*p, sep) && !(open_inside && *p == '(')) ++p;
    if (p == e || *p != '(') return detail::take_undelimited(l, first, p, e, repeat);
  }
  const auto kind = [sep](char c) -> u8 {
    if (is_blank(c)) return B::blank;
    if (c == sep) return B::separator;
    if (c == '/') return B::slash;
    if (c == ')' || (G.square && c == ']')) return B::closing;
    return B::other;
  };
  detail::heap_text h;
  char* piece = first;
  char* q = p + 1;
  u8 state = B::open;
  bool line_start = false;  // no character yet since a record end
  u8 to;
  for (;;) {
    if (q >= e) {
      to = G.at_record_end[state];
      if (to & 0x80) break;
      state = to;
      line_start = true;
      if (i32 st = detail::continue_value(l, h, piece, e, L::rules.bracketed_boundary)) return st;
      piece = q = l.pos();
      e = l.end();
      continue;
    }
    const u8 k = kind(*q);
    if constexpr (G.comment_lines)
      if (k != B::blank) {
        // a comment line in a gap
        if (line_start && *q == '!' && G.next[state][B::blank] == state) {
          q = e;
          continue;
        }
        line_start = false;
      }
    to = G.next[state][k];
    if (to & 0x80) break;
    ++q;
    // the rest of a part at once
    if (to == state && k == B::other)
      while (q < e && kind(*q) == B::other) ++q;
    state = to;
  }
  if (to == B::malformed) {
    free(h.text);
    l.pos() = q;
    return l.fail(G.malformed_error, {});
  }
  char* const end = to == B::ends_with ? q + 1 : q;
  if (i32 st = detail::settle_value(l, h, first, piece, end, repeat)) return st;
  l.pos() = end;
  return 0;
}

// A complex value: '(' ... ')', or on a unit undelimited up to a '(' in it.
template <list_source L>
inline i32 read_complex_constant(L& l, char* first, char* open, count_t<L> repeat) {
  return read_bracketed_constant<*L::rules.complex_brackets>(l, first, open, repeat, L::external);
}

namespace detail {

// The fetch of a complex value on a unit with an input-error handler: a
// character that cannot begin a complex value is offered first, without
// the duty to correct it. A replacement that makes a terminator fetches
// again from where the fetch began; another replacement examines the value
// again; CORR_ACTION 0 at a '*' goes on searching, else goes on as without
// a handler; any other answer takes the complex scan from the character
// after the digits (or from the offered character).
template <list_source L>
i32 read_complex_offering(L& l, char** scan_start) {
  u32& f = l.flags();
  const char sep = separator(f);
  const u32 blank_ended = f & LR_BLANK_ENDED;
  *scan_start = l.pos();
  enum outcome { go_on, examine_again, fetch_again, scan_here };
  // The offer of the character at bad: its outcome, or a status.
  const auto offer = [&](char* bad, outcome* o) -> i32 {
    i32 action = 0;
    if (i32 st = l.offer(bad, false, &action)) return st;
    *o = action == 0 ? go_on
         : action != 1 ? scan_here
         : is_terminator(*bad, sep) ? fetch_again
                                    : examine_again;
    return 0;
  };
  for (;;) {
    char* p;
    char* e;
    bool done;
    if (i32 st = value_start(l, scan_start, &p, &e, &done)) return st;
    if (done) return 0;
    outcome o = go_on;
    for (;;) {
      char* q = p;
      while (q < e && is_digit(*q)) ++q;
      if (q > p && q < e && *q == '*') {
        count_t<L> r = 0;
        char* v;
        if (i32 st = count_before(l, p, q, e, sep, &r, &v)) return st;
        if (!v) return 0;
        if (*v != '(') {
          if (i32 st = offer(v, &o)) return st;
          if (o == examine_again) continue;
          if (o == scan_here) r = 1;
        }
        if (o != fetch_again) return read_complex_constant(l, v, v, r);
        break;
      }
      if (q == p && *p == '(') return read_complex_constant(l, p, p, 1);
      if (q == e) return take_to_terminator(l, p, q, e, sep, 1);
      // Digits and a character after them, or a first character that is no
      // digit: each '*' before the value's first terminator or '(' offers
      // that character, and so does the end of the search.
      char* const bad = q > p ? q : p;
      char* t = p;
      o = go_on;
      for (;;) {
        while (t < e && *t != '*' && *t != '(' && !is_terminator(*t, sep)) ++t;
        if (t < e && *t == '*') {
          if (i32 st = offer(bad, &o)) return st;
          if (o != go_on) break;
          ++t;
          continue;
        }
        if (q > p || t < e) {
          if (i32 st = offer(q > p ? p : bad, &o)) return st;
        }
        break;
      }
      if (o == examine_again) continue;
      if (o == fetch_again) break;
      if (o == scan_here) {
        char* const from = is_terminator(*bad, sep) ? p : bad;
        return read_complex_constant(l, from, from, 1);
      }
      if (q > p) return take_to_terminator(l, p, q, e, sep, 1);
      return read_complex_constant(l, p, p, 1);
    }
    // A correction made a terminator: the fetch starts over where it began
    // (the start of the record it read, if it read one).
    l.pos() = *scan_start;
    f = (f & ~LR_BLANK_ENDED) | blank_ended;
  }
}

}  // namespace detail

// The fetch of complex items: the scanner's front, then a repeat count,
// digits that are a (bad) value of their own, or the complex scan.
template <list_source L>
inline i32 read_complex_value(L& l, char** scan_start) {
  if constexpr (L::external)
    if (__builtin_expect(l.has_handler(), 0)) {
      drop_heap_value(l);
      l.new_value();
      return detail::read_complex_offering(l, scan_start);
    }
  return detail::fetch_delimited(
      l, scan_start, 0,
      [](L& m, char* first, char* open, count_t<L> r) {
        return read_complex_constant(m, first, open, r);
      },
      [](char c) { return c == '('; });
}

struct complex_fetch {
  template <list_source L>
  i32 operator()(L& l, char** scan_start) const {
    return read_complex_value(l, scan_start);
  }
};

// COMPLEX with parts of part_bytes each, real part first. A replacement
// never cuts the value: it is parsed again from the '('. With error return
// both parts are stored before an overflow is 1031.
template <int part_bytes>
struct complex_value {
  static constexpr bool cut_on_terminator = false;

  template <list_source L>
  i32 operator()(L& l, char* t, i64 n, void* item, bad_character& bad) const {
    const u32 f = l.flags();
    const char sep = separator(f);
    decimal_record re, im;
    const real_parse p = parse_complex(t, t + n, sep == ';', sep, &re, &im);
    if (p.result != real_parse::ok) {
      char* at = const_cast<char*>(p.at);
      bad = {at, err::bad_complex_value, p.result == real_parse::bad && replaceable(l, at, t + n)};
      return 0;
    }
    u32 over_re, over_im;
    store_list_real<part_bytes>(l, re, item, &over_re);
    if (over_re && !(f & SF_ERR_RETURN)) {
      l.new_value();
      return l.fail(err::real_overflow_on_input, {});
    }
    store_list_real<part_bytes>(l, im, static_cast<char*>(item) + part_bytes, &over_im);
    if (over_re | over_im) {
      l.new_value();
      return l.fail(err::real_overflow_on_input, {});
    }
    return 0;
  }
};

// ---- INTERVAL values ----

// The fetch of INTERVAL items: the scanner's front, then a repeat count,
// digits that are a value of their own, or a value in brackets of either
// kind over as many records as it takes; whether a '/' inside ends it, the
// INTERVAL grammars (interval_input.h) and the brackets' say alike.
namespace detail {
constexpr bool slash_ends(const values::bracket_grammar& g) {
  using G = values::bracket_grammar;
  return g.next[G::first][G::slash] == G::ends_before;
}
static_assert(rec::list_unit_interval.slash_ends_brackets ==
              slash_ends(*values::list_unit_rules.interval_brackets));
static_assert(rec::list_internal_interval.slash_ends_brackets ==
              slash_ends(*values::list_internal_rules.interval_brackets));
static_assert(rec::namelist_interval.slash_ends_brackets ==
              slash_ends(*values::namelist_rules.interval_brackets));
}  // namespace detail

template <list_source L>
inline i32 read_interval_constant(L& l, char* first, char* open, count_t<L> repeat) {
  return read_bracketed_constant<*L::rules.interval_brackets>(l, first, open, repeat, false);
}

struct interval_fetch {
  template <list_source L>
  i32 operator()(L& l, char** scan_start) const {
    return detail::fetch_delimited(
        l, scan_start, 0,
        [](L& m, char* first, char* open, count_t<L> r) {
          return read_interval_constant(m, first, open, r);
        },
        [](char) { return false; });
  }
};

// An INTERVAL with bounds of bytes bytes each (get_interval_decimal_records
// and the outward conversion); a malformed text is 1210 at once with the
// caret under the fault. 1211 leaves [-Inf, +Inf] in the item, counts the
// value's use and puts the caret under its first character.
template <int bytes>
struct interval_value {
  template <list_source L>
  i32 operator()(L& l, char* t, i64 n, void* item, bad_character& bad) const {
    const char sep = separator(l.flags());
    const rec::interval_grammar& g = L::external ? rec::list_unit_interval : rec::list_internal_interval;
    decimal_record lo, hi;
    const rec::interval_parse p =
        rec::parse_interval_value(t, t + n, g, sep == ';' ? ',' : '.', sep, &lo, &hi);
    if (__builtin_expect(!p.ok, 0)) {
      bad = {const_cast<char*>(p.at), p.err, false};
      return 0;
    }
    if (__builtin_expect(rec::store_interval(lo, hi, item, bytes), 1)) return 0;
    auto& v = l.value();
    const bool used_up = --v.repeat == 0;
    const i32 st = l.fail(err::bad_interval_form, {t, n, 0});
    if (used_up) v.text = nullptr;
    return st;
  }
};

// ---- FORTRAN 77 compatible integers ----

template <class S, list_source L>
i32 f77_integer_rest(L& l, char* c, typename S::value digits, bool overflow, bool negative,
                     void* item) {
  using I = typename S::item;
  constexpr bool store_first = L::rules.integer_keeps_low_bytes;
  const auto whole = [&] { values::store_decimal<S>(item, digits, negative); };
  u32& f = l.flags();
  switch (*c) {
    case '+': case '-': case '.': case 'D': case 'd': case 'E': case 'e': case 'Q': case 'q': {
      // The value read again as a real by the REAL item of the size, which
      // takes the current value: the range is judged on the real value,
      // which is then truncated.
      ++l.value().repeat;
      i64 value = 0;
      bool in_range;
      if constexpr (sizeof(I) == 2) {
        float x;
        if (i32 st = read_real<4>(l, &x)) return st;
        in_range = x >= -32768.0f && x <= 32767.0f;
        if (in_range) value = static_cast<i64>(x);
      } else if constexpr (sizeof(I) == 4) {
        double x;
        if (i32 st = read_real<8>(l, &x)) return st;
        in_range = x >= -2147483648.0 && x <= 2147483647.0;
        if (in_range) value = static_cast<i64>(x);
      } else {
        quadruple q;
        if (i32 st = read_real<16>(l, &q)) return st;
        const long double x = quadruple2ldouble(q);
        in_range = x >= -0x1p63L && x <= 0x1p63L - 1;
        if (in_range) value = static_cast<i64>(x);
      }
      f &= ~LR_REST_OF_VALUE;
      if constexpr (store_first) whole();
      if (!in_range) return l.fail(err::integer_overflow_on_input, {});
      const I stored = static_cast<I>(value);
      rec::store_bytes(item, &stored, sizeof stored);
      return 0;
    }
    default:
      break;
  }
  // Anything else ends the value: the rest is the next one when this item
  // alone took it, else dropped.
  if ((f & LR_REST_OF_VALUE) && !(f & LR_HEAP_VALUE)) l.pos() = c;
  f &= ~LR_REST_OF_VALUE;
  if constexpr (store_first) whole();
  if (overflow || !S::fits(digits, negative)) return l.fail(S::overflow_error, {});
  if constexpr (!store_first) whole();
  return 0;
}

// INTEGER(1) in FORTRAN 77 compatible reading (value_conversions.h): the
// rest after the digits, or after a sign, begins the next value, unless the
// value is a heap value.
struct f77_int1_value {
  template <list_source L>
  i32 operator()(L& l, char* t, i64 n, void* item, bad_character& bad) const {
    const values::converted c = values::convert_f77_int1<L::rules>(t, n, item);
    if (values::reads_rest<L::rules>(c, n, l.value().repeat) && !(l.flags() & LR_HEAP_VALUE))
      l.pos() = t + c.rest;
    return settle(l, c, t, n, bad);
  }
};

}  // namespace varn::lr
