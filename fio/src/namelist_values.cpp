// The values of NAMELIST READ: the readers that fetch the text of the next
// value (null values, repeat counts, comments, the look-ahead for the next
// designator, the end of the group), and the assignment of values to
// scalars, arrays, sections, element runs and derived-type objects.
#include <cstdlib>

#include "edit_input.h"
#include "error_numbers.h"
#include "interval_input.h"
#include "namelist_read.h"
#include "real_grammar.h"
#include "real_input.h"
#include "value_conversions.h"

namespace varn::nlr {

namespace {

constexpr u32 VALUES_END = OBJECT_NEXT | GROUP_ENDED;

bool is_quote(int c) { return c == '\'' || c == '"'; }

void drop_heap_value(state* s) {
  free(s->heap_value);
  s->heap_value = nullptr;
}

// The text of a value as it is collected: in the state's inline buffer,
// then on the heap in steps of 256 bytes.
struct collector {
  state* s;
  char* b;
  u64 n = 0;
  u64 cap = INLINE_TEXT;
  u64 failed = 0;  // the size a growth could not have

  explicit collector(state* st) : s(st), b(st->inline_value) {}
  [[gnu::always_inline]] bool put(int c) {
    if (__builtin_expect(n == cap, 0) && !grow()) return false;
    b[n++] = static_cast<char>(c);
    return true;
  }
  bool grow() {
    if (failed) return false;
    const bool first = b == s->inline_value;
    const u64 size = first ? 256 : cap + 256;
    auto* nb = static_cast<char*>(realloc(first ? nullptr : b, size));
    if (!nb) {
      // nothing more is stored: the value is lost with the rest of its line
      if (!first) drop_heap_value(s);
      b = s->inline_value;
      n = cap = 0;
      failed = size;
      return false;
    }
    if (first) memcpy(nb, s->inline_value, n);
    s->heap_value = b = nb;
    cap = size;
    return true;
  }
  // Back to the inline buffer, empty.
  void reset() {
    drop_heap_value(s);
    b = s->inline_value;
    n = 0;
    cap = INLINE_TEXT;
  }
  i32 done() {
    s->value = b;
    s->value_length = static_cast<i64>(n);
    return 0;
  }
};

// A growth of the text that failed: the rest of the line, then 12.
i32 out_of_memory(state* s, u64 bytes) {
  if (i32 st = skip_to_eor(s, 0)) return st;
  return fail(s, err::no_memory, bytes);
}

// What every reader does first: blanks, comments and a separator that
// belongs to the last value skipped; a null value, the next designator or
// the end of the group taken. *c: the value's first character, or -1 when
// the fetch is done.
i32 fetch_front(state* s, int* out) {
  s->flags &= ~VALUES_END;
  s->repeat = 0;
  s->value = nullptr;
  s->value_length = 0;
  drop_heap_value(s);
  *out = -1;
  const char sep = separator(s->flags);
  i32 st = 0;
  int c;
  for (;;) {
    if ((c = read_character(s, &st)) < 0) return st;
    if (is(c, C_BLANK)) continue;
    if (c == '!') {
      // a comment, to its newline; the end of the input is the end of file
      do
        if ((c = read_character(s, &st)) < 0) return st;
      while (c != '\n');
      continue;
    }
    if (c != sep) break;
    if (!(s->flags & BLANK_ENDED)) {
      s->repeat = 1;
      return 0;
    }
    s->flags &= ~BLANK_ENDED;
  }
  // A value starting with a digit, a sign, a quote or a parenthesis is
  // never a designator.
  if (is(c, C_NAME_START)) {
    put_back(s);
    const int designator = object_oracle(s, &st);
    if (st) return st;
    if (designator) {
      s->flags |= OBJECT_NEXT;
      return 0;
    }
    ++s->unit->data_ptr;
  }
  if (c == '/' || is(c, C_INTRODUCER)) {
    s->flags |= GROUP_ENDED;
    return skip_to_eor(s, 0);
  }
  s->flags |= BLANK_ENDED;
  s->repeat = 1;
  *out = c;
  return 0;
}

// How the character after a value's text ends it: 1 when it is a
// terminator (a blank or tab; a newline or '/', put back; the separator,
// which the value owns), else 0.
int ends_value(state* s, int c, char sep) {
  s->terminator_taken = true;
  if (c == ' ' || c == '\t') return 1;
  if (c == '\n' || c == '/') {
    put_back(s);
    s->terminator_taken = false;
    return 1;
  }
  if (c == sep) {
    s->flags &= ~BLANK_ENDED;
    return 1;
  }
  return 0;
}

// An undelimited text from its next character to its terminator.
i32 undelimited(state* s, collector& v, char sep) {
  i32 st = 0;
  for (;;) {
    const int c = read_character(s, &st);
    if (c < 0) return st;
    if (ends_value(s, c, sep)) return v.done();
    if (!v.put(c)) return out_of_memory(s, v.failed);
  }
}

// Digits already read, then the character d after them. Returns 1 when d is
// '*' and the digits are a repeat count (stored in the state, the text
// emptied), 0 when d is some other character; -1 with *st when it failed.
int repeat_count(state* s, collector& v, int d, i32* st) {
  if (d != '*') return 0;
  u64 r = 0;
  for (u64 i = 0; i < v.n; ++i) {
    const unsigned k = static_cast<unsigned>(v.b[i] - '0');
    if (__builtin_mul_overflow(r, 10u, &r) || __builtin_add_overflow(r, k, &r)) {
      if ((*st = skip_to_eor(s, 0)) == 0) *st = fail(s, err::integer_overflow_on_input);
      return -1;
    }
  }
  s->repeat = r;
  v.reset();
  return 1;
}

// The digits of a value that starts with the digit c; d comes back as the
// first character after them.
i32 digits(state* s, collector& v, int c, int* d) {
  i32 st = 0;
  do {
    if (!v.put(c)) return out_of_memory(s, v.failed);
    if ((c = read_character(s, &st)) < 0) return st;
  } while (is(c, C_DIGIT));
  *d = c;
  return 0;
}

// The character after r*: a terminator gives r null values; c comes back
// as the value's first character, or -1 for the null values.
i32 after_count(state* s, char sep, int* c) {
  i32 st = 0;
  const int e = read_character(s, &st);
  if (e < 0) return st;
  *c = ends_value(s, e, sep) ? -1 : e;
  return 0;
}

// A delimited text from its opening delimiter q (stored) through the
// closing one; a doubled delimiter is kept doubled, newlines are kept.
i32 delimited(state* s, collector& v, int q) {
  if (!v.put(q)) return out_of_memory(s, v.failed);
  i32 st = 0;
  for (;;) {
    int c = read_character(s, &st);
    if (c < 0) return st;
    if (!v.put(c)) return out_of_memory(s, v.failed);
    if (c != q) continue;
    if ((c = read_character(s, &st)) < 0) return st;
    if (c != q) {
      put_back(s);
      s->terminator_taken = false;
      s->flags |= BLANK_ENDED;
      return v.done();
    }
    if (!v.put(c)) return out_of_memory(s, v.failed);
  }
}

// A parenthesised complex text from its '(' through ')', with its blanks,
// newlines and comment lines, checked for its shape: a part, the
// separator, a part, ')'.
i32 parenthesised(state* s, collector& v, char sep) {
  i32 st = 0;
  int c;
  auto next = [&] { return (c = read_character(s, &st)) >= 0; };
  // Blanks, and after a newline comment lines, stored up to the next other
  // character (in c); false when the input failed.
  auto gap = [&](bool line_start) -> bool {
    for (;;) {
      if (!next()) return false;
      if (c == '\n') {
        line_start = true;
      } else if (c == '!' && line_start) {
        do {
          v.put(c);
          if (!next()) return false;
        } while (c != '\n');
      } else if (c != ' ' && c != '\t') {
        return true;
      }
      v.put(c);
    }
  };
  v.put('(');
  for (int part = 0; part < 2; ++part) {
    const int end = part == 0 ? sep : ')';
    if (!gap(false)) return st;
    while (!is(c, C_BLANK) && c != end) {
      v.put(c);
      if (!next()) return st;
    }
    if (c != end) {
      v.put(c);
      if (!gap(c == '\n')) return st;
    }
    if (v.failed) return out_of_memory(s, v.failed);
    if (c != end) {
      if (i32 e = skip_to_eor(s, 0)) return e;
      return fail(s, err::bad_namelist_item, 0, {}, true);
    }
    v.put(c);
  }
  if (v.failed) return out_of_memory(s, v.failed);
  return v.done();
}

// An INTERVAL text from its opening bracket through the closing one: each
// bound's first character whatever it is, the rest of it up to a blank or
// the separator (the second's up to a blank), or through a closing
// bracket; between them blanks, and after a line end comment lines. A '/'
// is a character of the value, as the grammar's table says. Anything else
// where a bracket or the separator is due is 1090.
static_assert(!rec::namelist_interval.slash_ends_brackets);
i32 bracketed_interval(state* s, collector& v, int open, char sep) {
  i32 st = 0;
  int c;
  auto next = [&] { return (c = read_character(s, &st)) >= 0; };
  auto closes = [](int k) { return k == ')' || k == ']'; };
  // Stores c and what follows it while it is a blank (after a line end
  // also a newline or a comment line); false when the input failed.
  auto gap = [&]() -> bool {
    bool line = false;
    for (;;) {
      if (c == '\n') {
        line = true;
      } else if (c == '!' && line) {
        do {
          v.put(c);
          if (!next()) return false;
        } while (c != '\n');
        continue;
      } else if (c != ' ' && c != '\t') {
        return true;
      }
      v.put(c);
      if (!next()) return false;
    }
  };
  auto stray = [&]() -> i32 {
    if (v.failed) return out_of_memory(s, v.failed);
    if (i32 e = skip_to_eor(s, 0)) return e;
    return fail(s, err::bad_namelist_item, 0, {}, true);
  };
  auto finish = [&]() -> i32 {
    if (v.failed) return out_of_memory(s, v.failed);
    return v.done();
  };
  v.put(open);
  for (int bound = 0;; ++bound) {
    if (!next() || !gap()) return st;
    v.put(c);
    for (;;) {
      if (!next()) return st;
      if (is(c, C_BLANK) || (bound == 0 && c == sep)) break;
      v.put(c);
      if (closes(c)) return finish();
    }
    if (!gap()) return st;
    if (closes(c)) {
      v.put(c);
      return finish();
    }
    if (bound == 1 || c != sep) return stray();
    v.put(c);
  }
}

enum class text_kind { simple, character, complex, interval };

// The three readers differ only in what may follow digits and in how a
// value's text may begin.
template <text_kind K>
i32 read_value(state* s) {
  int c;
  if (i32 st = fetch_front(s, &c)) return st;
  if (c < 0) return 0;
  const char sep = separator(s->flags);
  collector v{s};
  // A delimited or parenthesised text, else an undelimited one.
  auto text_from = [&](int first) -> i32 {
    if constexpr (K == text_kind::character)
      if (is_quote(first)) return delimited(s, v, first);
    if constexpr (K == text_kind::complex)
      if (first == '(') return parenthesised(s, v, sep);
    if constexpr (K == text_kind::interval)
      if (first == '(' || first == '[') return bracketed_interval(s, v, first, sep);
    if (!v.put(first)) return out_of_memory(s, v.failed);
    return undelimited(s, v, sep);
  };
  if (!is(c, C_DIGIT)) return text_from(c);
  int d;
  if (i32 st = digits(s, v, c, &d)) return st;
  i32 st = 0;
  const int counted = repeat_count(s, v, d, &st);
  if (counted < 0) return st;
  if (counted) {
    if ((st = after_count(s, sep, &c))) return st;
    return c < 0 ? 0 : text_from(c);
  }
  if constexpr (K == text_kind::character)
    if (s->flags & SF_F77_READ) return fail(s, err::no_star_after_repeat, 0, {}, true);
  if (ends_value(s, d, sep)) return v.done();
  // A delimited or parenthesised part goes on from the digits.
  if ((K == text_kind::character && is_quote(d)) || (K == text_kind::complex && d == '('))
    return text_from(d);
  if (!v.put(d)) return out_of_memory(s, v.failed);
  return undelimited(s, v, sep);
}

}  // namespace

i32 read_simple_value(state* s) noexcept { return read_value<text_kind::simple>(s); }
i32 read_character_value(state* s) noexcept { return read_value<text_kind::character>(s); }
i32 read_complex_value(state* s) noexcept { return read_value<text_kind::complex>(s); }
i32 read_interval_value(state* s) noexcept { return read_value<text_kind::interval>(s); }

namespace {

// A conversion error: the rest of the line, then err with the caret under
// the character at offset at of the value (no caret: at < 0).
i32 bad_value(state* s, i32 err, i64 at) {
  if (i32 st = skip_to_eor(s, 0)) return st;
  return at < 0 ? fail(s, err) : fail_at(s, err, at);
}

constexpr const values::value_rules& rules = values::namelist_rules;

// The outcome of a shared conversion (value_conversions.h): a bad
// character or a range error after the rest of the line.
i32 settle(state* s, const values::converted& c) { return c.err ? bad_value(s, c.err, c.at) : 0; }

template <class S>
i32 convert_integer(state* s, char* address) {
  return settle(s, values::convert_integer<S, rules>(s->value, s->value_length, address));
}

// The rest of the value from r on is read again as input: the read
// position goes back over it (and over the terminator the value took). A
// rest that the window no longer holds is dropped.
void read_again(state* s, const char* r) {
  unit_block* u = s->unit;
  const u64 rest = static_cast<u64>(s->value + s->value_length - r);
  const u64 back = rest + s->terminator_taken;
  if (static_cast<u64>(u->data_ptr - u->flush_ptr) < back) return;
  if (memcmp(u->data_ptr - back, r, rest) != 0) return;
  u->data_ptr -= back;
  s->flags &= ~BLANK_ENDED;
}

// FORTRAN 77 compatible INTEGER(1) values, whose rest is read again when
// the value serves this element alone.
i32 compatible_integer_1(state* s, char* address) {
  const values::converted c = values::convert_f77_int1<rules>(s->value, s->value_length, address);
  if (c.err) return bad_value(s, c.err, c.at);
  if (values::reads_rest<rules>(c, s->value_length, s->repeat)) read_again(s, s->value + c.rest);
  return 0;
}

template <int bytes>
i32 convert_logical(state* s, char* address) {
  return settle(s, values::convert_logical<bytes, rules>(s->value, s->value_length, address,
                                                         s->flags & SF_F77_READ));
}

// Out of line: inlined into the element readers its loop costs more per
// character.
[[gnu::noinline]] i32 convert_character(state* s, char* address, i64 length) {
  values::convert_character<rules>(s->value, s->value_length, address, length);
  return 0;
}

// The decimal symbol of the scanners: ',' under DECIMAL='COMMA' alone.
bool decimal_comma(u32 flags) {
  return (flags & (SF_DECIMAL_COMMA | SF_DECIMAL_POINT)) == SF_DECIMAL_COMMA;
}

// Where a FORTRAN 77 compatible scan that stopped at `at` before the end of
// the text leaves it: after a word or the digits of an exponent the value
// stands; an exponent letter or sign stands when something follows it; a
// character right after the digits of the mantissa stays an error (at
// comes back as the offending one), as does an exponent letter or sign at
// the end (the end comes back).
const char* compatible_stop(const char* t, const char* at, const char* e) {
  auto exponent_mark = [](char c) {
    switch (c | 0x20) {
      case 'e': case 'd': case 'q': return true;
      default: return c == '+' || c == '-';
    }
  };
  if (exponent_mark(*at)) {
    const char* q = at + 1;
    if ((*at | 0x20) != '+' && q < e && (*q == '+' || *q == '-')) ++q;
    return q == e ? e : nullptr;
  }
  const char* q = at;
  while (q > t && is(q[-1], C_DIGIT)) --q;
  return q < at && q - 1 > t && exponent_mark(q[-1]) ? nullptr : at;
}

// get_decimal_record: the text of a REAL value into r by the one real
// grammar of list-directed input; every error is 1084 at once, with the
// caret under the offending character.
i32 get_decimal_record(state* s, const char* start, const char* end, decimal_record* r) {
  const bool f77 = s->flags & SF_F77_READ;
  const lr::real_parse p = lr::parse_real(start, end, {decimal_comma(s->flags), f77, 0}, r);
  const char* bad = p.result == lr::real_parse::ok ? nullptr : p.at;
  if (!bad && f77 && p.at < end && !p.word_end) bad = compatible_stop(start, p.at, end);
  return bad ? bad_value(s, err::bad_real_value, bad - s->value) : 0;
}

// A REAL value of bytes bytes stored at address; an overflow is 1031 when
// the statement asks for it, the element keeping what the conversion
// stored. Inlined: a call for each part costs more than its test.
[[gnu::always_inline]] inline i32 store_real(state* s, const decimal_record& r, char* address,
                                             int bytes) {
  const u32 raised = rec::store_real(r, address, bytes, rec::nan_form::widened_single);
  if ((raised & fp_overflow_mask) && (s->flags & NL_OVERFLOW_ERROR))
    return bad_value(s, err::real_overflow_on_input, -1);
  return 0;
}

template <int bytes>
i32 convert_real(state* s, char* address) {
  decimal_record r;
  if (i32 st = get_decimal_record(s, s->value, s->value + s->value_length, &r)) return st;
  return store_real(s, r, address, bytes);
}

// get_decimal_records: a parenthesised complex text into the records of
// its parts. Newlines and tabs read as blanks, and so do comments between
// the parts, so the one grammar of list-directed input scans it.
i32 get_decimal_records(state* s, const char* start, const char* end, decimal_record* re,
                        decimal_record* im) {
  const u64 n = static_cast<u64>(end - start);
  char small[INLINE_TEXT];
  char* t = n <= sizeof small ? small : static_cast<char*>(malloc(n));
  if (!t) {
    if (i32 st = skip_to_eor(s, 0)) return st;
    return fail(s, err::no_memory, n);
  }
  const char sep = separator(s->flags);
  bool gap = true;
  for (u64 i = 0; i < n; ++i) {
    const char c = start[i];
    t[i] = c;
    if (c == '\n' || c == '\t' || c == ' ') {
      t[i] = ' ';
      gap = true;
    } else if (c == '!' && gap) {
      for (; i < n && start[i] != '\n'; ++i) t[i] = ' ';
      if (i < n) t[i] = ' ';
    } else {
      gap = c == '(' || c == sep;
    }
  }
  const lr::real_parse p = lr::parse_complex(t, t + n, decimal_comma(s->flags), sep, re, im);
  const i64 at = p.at - t;
  if (t != small) free(t);
  if (p.result == lr::real_parse::ok) return 0;
  return bad_value(s, err::bad_complex_value, at);
}

template <int part>
i32 convert_complex(state* s, char* address) {
  decimal_record re, im;
  if (i32 st = get_decimal_records(s, s->value, s->value + s->value_length, &re, &im)) return st;
  if (i32 st = store_real(s, re, address, part)) return st;
  return store_real(s, im, address + part, part);
}


// get_interval_decimal_records: the text of an INTERVAL value by the
// NAMELIST grammar of INTERVAL input (interval_input.h); 1210 skips the
// rest of the line, with the caret under the fault.
i32 get_interval_decimal_records(state* s, const char* start, const char* end,
                                 decimal_record* lower, decimal_record* upper) {
  const char sep = separator(s->flags);
  const rec::interval_parse p = rec::parse_interval_value(
      start, end, rec::namelist_interval, decimal_comma(s->flags) ? ',' : '.', sep, lower, upper);
  return p.ok ? 0 : bad_value(s, p.err, p.at - s->value);
}

// 1211: the caret under the value's first character.
i32 invalid_interval(state* s) { return fail_at(s, err::bad_interval_form, 0); }

// An INTERVAL element with bounds of bytes bytes: [-Inf, +Inf] before 1211.
template <int bytes>
i32 convert_interval(state* s, char* address) {
  decimal_record lower, upper;
  if (i32 st = get_interval_decimal_records(s, s->value, s->value + s->value_length, &lower, &upper))
    return st;
  return rec::store_interval(lower, upper, address, bytes) ? 0 : invalid_interval(s);
}

// The protocol of every scalar element: a value fetched while none is
// current (the object's values end at a designator or the group's end), a
// null value leaves the element, the value's use counted down.
template <class Fetch, class Convert>
[[gnu::always_inline]] inline i32 scalar(state* s, char* address, Fetch fetch, Convert convert) {
  while (s->repeat == 0) {
    if (i32 st = fetch(s)) return st;
    if (s->flags & VALUES_END) return 0;
  }
  if (s->value)
    if (i32 st = convert(s, address)) return st;
  if (--s->repeat == 0) {
    s->value = nullptr;
    drop_heap_value(s);
  }
  return 0;
}

i32 read_array(state* s, char* address, const namelist_array_info& a);
i32 read_record(state* s, char* address, const namelist_record_info& r);

// Calls f with the reader of one element of the type code, a callable
// (state, address) -> i32, so that an array's loop runs with it inlined.
// A code that carries no value reads nothing, not even its value.
template <class F>
[[gnu::always_inline]] inline i32 with_reader(i32 code, namelist_type_info info, F&& f) {
  using S = state*;
  using P = char*;
  auto simple = [](auto convert) {
    return [convert](S s, P p) { return scalar(s, p, read_simple_value, convert); };
  };
  auto complex_reader = [](auto convert) {
    return [convert](S s, P p) { return scalar(s, p, read_complex_value, convert); };
  };
  switch (code) {
    case NL_INTEGER_1:
      return f(simple([](S s, P p) {
        return (s->flags & SF_F77_READ) ? compatible_integer_1(s, p)
                                        : convert_integer<rec::i1_spec>(s, p);
      }));
    case NL_INTEGER_2: return f(simple(convert_integer<rec::i2_spec>));
    case NL_INTEGER_4: return f(simple(convert_integer<rec::i4_spec>));
    case NL_INTEGER_8: return f(simple(convert_integer<rec::i8_spec>));
    case NL_LOGICAL_1: return f(simple(convert_logical<1>));
    case NL_LOGICAL_2: return f(simple(convert_logical<2>));
    case NL_LOGICAL_4: return f(simple(convert_logical<4>));
    case NL_LOGICAL_8: return f(simple(convert_logical<8>));
    case NL_CHARACTER:
      return f([n = info.length](S s, P p) {
        return scalar(s, p, read_character_value,
                      [n](S st, P q) { return convert_character(st, q, n); });
      });
    case NL_REAL_4: return f(simple(convert_real<4>));
    case NL_REAL_8: return f(simple(convert_real<8>));
    case NL_REAL_16: return f(simple(convert_real<16>));
    case NL_COMPLEX_4: return f(complex_reader(convert_complex<4>));
    case NL_COMPLEX_8: return f(complex_reader(convert_complex<8>));
    case NL_COMPLEX_16: return f(complex_reader(convert_complex<16>));
    case NL_ARRAY: return f([a = info.array](S s, P p) { return read_array(s, p, *a); });
    case NL_RECORD: return f([r = info.record](S s, P p) { return read_record(s, p, *r); });
    case NL_INTERVAL_4:
      return f([](S s, P p) { return scalar(s, p, read_interval_value, convert_interval<4>); });
    case NL_INTERVAL_8:
      return f([](S s, P p) { return scalar(s, p, read_interval_value, convert_interval<8>); });
    case NL_UNSIGNED_1: return f(simple(convert_integer<rec::u1_spec>));
    case NL_UNSIGNED_2: return f(simple(convert_integer<rec::u2_spec>));
    case NL_UNSIGNED_4: return f(simple(convert_integer<rec::u4_spec>));
    case NL_UNSIGNED_8: return f(simple(convert_integer<rec::u8_spec>));
    default: return 0;
  }
}

// n elements of one type from p, step bytes apart, to where the object's
// values end.
i32 read_elements(state* s, char* p, i64 n, i64 step, i32 code, namelist_type_info info) {
  return with_reader(code, info, [&](auto one) -> i32 {
    for (i64 i = 0; i < n; ++i, p += step) {
      if (i32 st = one(s, p)) return st;
      if (s->flags & VALUES_END) return 0;
    }
    return 0;
  });
}

i32 read_array(state* s, char* address, const namelist_array_info& a) {
  return read_elements(s, address, a.element_count, a.element_size, a.element_type_code,
                       a.element_info);
}

i32 read_record(state* s, char* address, const namelist_record_info& r) {
  for (i64 i = 0; i < r.n_fields; ++i) {
    const namelist_field& f = r.fields[i];
    if (i32 st = read_variable(s, address + f.offset, f.type_code, f.info)) return st;
    if (s->flags & VALUES_END) return 0;
  }
  return 0;
}

}  // namespace

i32 read_variable(state* s, char* address, i32 type_code, namelist_type_info info) noexcept {
  return with_reader(type_code, info, [&](auto one) { return one(s, address); });
}

i32 read_section(state* s, char* address, const namelist_item* item, var_link* level) noexcept {
  const auto* d = static_cast<const var_dim*>(level);
  const i64 count = d->count;
  const i64 stride = d->stride;
  var_link* const next = level->next;
  if (count <= 0) return 0;
  if (next->next) {
    for (i64 i = 0; i < count; ++i, address += stride) {
      if (i32 st = read_section(s, address, item, next)) return st;
      if (s->flags & (VALUES_END | ELEMENT_RUN)) return 0;
    }
    return 0;
  }
  const auto* f = static_cast<const var_final*>(next);
  char* const first = address + f->offset;
  if (!(s->flags & ELEMENT_RUN)) return read_elements(s, first, count, stride, f->type_code, f->info);
  // An element run: from the designated element to the array's last.
  const namelist_array_info& a = *item->info.array;
  const i64 index = a.element_size > 0 ? f->offset / a.element_size : 0;
  return read_elements(s, first, a.element_count - index, a.element_size, f->type_code, f->info);
}

}  // namespace varn::nlr
