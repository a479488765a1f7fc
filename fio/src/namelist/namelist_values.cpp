// The values of NAMELIST READ: its character window as a record source of
// the list-directed scanner (list_scan.h, list_values.h), which fetches the
// text of the next value (null values, repeat counts, comments, the
// look-ahead for the next designator, the end of the group) by the rules
// of value_rules.h, and the assignment of values to scalars, arrays,
// sections, element runs and derived-type objects.
#include <cstdlib>

#include "edit_input.h"
#include "error_numbers.h"
#include "interval_input.h"
#include "list_values.h"
#include "namelist_read.h"
#include "real_grammar.h"
#include "real_input.h"
#include "report.h"
#include "value_conversions.h"

namespace varn::nlr {

namespace {

constexpr u32 VALUES_END = OBJECT_NEXT | GROUP_ENDED;

char* chars(u8* p) { return reinterpret_cast<char*>(p); }
u8* bytes(char* p) { return reinterpret_cast<u8*>(p); }

// The window as a record source of the list-directed scanner: its records
// are the lines of the input, each whole in the window while the scanner
// looks at it; a last line without a newline ends at the end of the data.
// The scan's position goes back to the window (settle) before anything
// else reads from it.
class window_source : public lr::without_handler {
 public:
  explicit window_source(state* st) noexcept : s(st) {}

  // The line at the read position made current: 0, or the window's status.
  i32 begin() noexcept {
    pos_ = chars(buffer::next(s->unit));
    return line();
  }
  void settle() noexcept { buffer::consume_to(s->unit, bytes(pos_)); }

  u32& flags() noexcept { return s->flags; }
  current_value& value() noexcept { return s->value; }
  char*& pos() noexcept { return pos_; }
  char* end() noexcept { return end_; }
  i32 next_record() noexcept {
    if (last_record()) {
      i32 st = 0;
      end_of_file(s, &st);
      return st;
    }
    pos_ = end_ + 1;
    return line();
  }
  // The scanner's errors as NAMELIST READ raises them: 1009 where the scan
  // stopped, the others after the rest of the line.
  i32 fail(i32 err, const input_caret&) noexcept {
    settle();
    if (err == err::no_star_after_repeat) return nlr::fail(s, err, 0, {}, true);
    if (i32 st = skip_to_eor(s, 0)) return st;
    return nlr::fail(s, err, 0, {}, err == err::bad_namelist_item);
  }
  i32 out_of_memory(u64 bytes) noexcept {
    settle();
    if (i32 st = skip_to_eor(s, 0)) return st;
    return nlr::fail(s, err::no_memory, bytes);
  }
  static constexpr bool external = false;
  static constexpr const values::value_rules& rules = values::namelist_rules;

  bool last_record() noexcept { return end_ == chars(buffer::filled(s->unit)); }
  char* past_record() noexcept { return last_record() ? end_ : end_ + 1; }
  // Whether a designator and '=' begin at the position, the look-ahead's
  // refills moving the line with the window.
  i32 name_follows(bool* name) noexcept {
    *name = false;
    if (!is(*pos_, C_NAME_START)) return 0;
    const i64 rest = end_ - pos_;
    settle();
    i32 st = 0;
    *name = object_oracle(s, &st);
    if (st) return st;
    pos_ = chars(buffer::next(s->unit));
    end_ = pos_ + rest;
    if (*name) s->flags |= OBJECT_NEXT;
    return 0;
  }

 private:
  // The newline that ends the line at pos_, refilling the window until it
  // holds it or the file has ended; known already while the position stays
  // on the line looked at last.
  i32 line() noexcept {
    if (s->line_end && s->line_from <= pos_ && pos_ <= s->line_end) {
      end_ = s->line_end;
      return 0;
    }
    unit_block* u = s->unit;
    buffer::consume_to(u, bytes(pos_));
    u64 scanned = 0;
    for (;;) {
      u8* const from = buffer::next(u) + scanned;
      const u64 unseen = static_cast<u64>(buffer::filled(u) - from);
      if (auto* nl = static_cast<u8*>(memchr(from, '\n', unseen))) {
        end_ = chars(nl);
        break;
      }
      scanned += unseen;
      if (u->unit_flags & (UF_EOF_SEEN | UF_AT_EOF)) {
        end_ = chars(buffer::filled(u));
        break;
      }
      if (i32 err = refill(s)) return err;
    }
    pos_ = s->line_from = chars(buffer::next(u));
    s->line_end = end_;
    return 0;
  }

  state* s;
  char* pos_ = nullptr;
  char* end_ = nullptr;
};
static_assert(lr::list_source<window_source>);
// The scanner's marks are the statement's working bits.
static_assert(GROUP_ENDED == LR_SLASH_SEEN && BLANK_ENDED == LR_BLANK_ENDED);
static_assert(!(LR_HEAP_VALUE & (OBJECT_NEXT | GROUP_ENDED | BLANK_ENDED | ELEMENT_RUN)));

// One fetch of the scanner: a value, null values, the next designator or
// the end of the group.
template <class Fetch>
i32 fetch(state* s, Fetch&& f) {
  s->flags &= ~OBJECT_NEXT;
  window_source l{s};
  if (i32 st = l.begin()) return st;
  char* scan_start = nullptr;
  if (i32 st = f(l, &scan_start)) return st;
  l.settle();
  return 0;
}

}  // namespace

i32 read_simple_value(state* s) noexcept {
  return fetch(s, [](window_source& l, char** c) { return lr::read_simple_value(l, c); });
}
i32 read_character_value(state* s) noexcept {
  return fetch(s, [](window_source& l, char** c) { return lr::read_character_value(l, c); });
}
i32 read_complex_value(state* s) noexcept {
  return fetch(s, [](window_source& l, char** c) { return lr::read_complex_value(l, c); });
}
i32 read_interval_value(state* s) noexcept {
  return fetch(s, [](window_source& l, char** c) { return lr::interval_fetch{}(l, c); });
}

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
  return settle(s, values::convert_integer<S, rules>(s->value.text, s->value.length, address));
}

// The rest of the value from r on, in the window before the read
// position, is read again as input. (A heap value has no rest: after r*
// it begins with its delimiter, which no integer takes.)
void read_again(state* s, const char* r) {
  if (s->flags & LR_HEAP_VALUE) return;
  buffer::consume_to(s->unit, reinterpret_cast<u8*>(const_cast<char*>(r)));
  s->flags &= ~BLANK_ENDED;
}

// FORTRAN 77 compatible INTEGER(1) values, whose rest is read again when
// the value serves this element alone.
i32 compatible_integer_1(state* s, char* address) {
  const values::converted c = values::convert_f77_int1<rules>(s->value.text, s->value.length, address);
  if (c.err) return bad_value(s, c.err, c.at);
  if (values::reads_rest<rules>(c, s->value.length, s->value.repeat)) read_again(s, s->value.text + c.rest);
  return 0;
}

template <int bytes>
i32 convert_logical(state* s, char* address) {
  return settle(s, values::convert_logical<bytes, rules>(s->value.text, s->value.length, address,
                                                         s->flags & SF_F77_READ));
}

// Out of line: inlined into the element readers its loop costs more per
// character.
[[gnu::noinline]] i32 convert_character(state* s, char* address, i64 length) {
  values::convert_character<rules>(s->value.text, s->value.length, address, length);
  return 0;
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
  const lr::real_parse p = lr::parse_real(start, end, {separator(s->flags) == ';', f77, 0}, r);
  const char* bad = p.result == lr::real_parse::ok ? nullptr : p.at;
  if (!bad && f77 && p.at < end && !p.word_end) bad = compatible_stop(start, p.at, end);
  return bad ? bad_value(s, err::bad_real_value, bad - s->value.text) : 0;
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
  if (i32 st = get_decimal_record(s, s->value.text, s->value.text + s->value.length, &r)) return st;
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
  const lr::real_parse p = lr::parse_complex(t, t + n, sep == ';', sep, re, im);
  const i64 at = p.at - t;
  if (t != small) free(t);
  if (p.result == lr::real_parse::ok) return 0;
  return bad_value(s, err::bad_complex_value, at);
}

template <int part>
i32 convert_complex(state* s, char* address) {
  decimal_record re, im;
  if (i32 st = get_decimal_records(s, s->value.text, s->value.text + s->value.length, &re, &im)) return st;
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
      start, end, rec::namelist_interval, sep == ';' ? ',' : '.', sep, lower, upper);
  return p.ok ? 0 : bad_value(s, p.err, p.at - s->value.text);
}

// 1211: the caret under the value's first character.
i32 invalid_interval(state* s) { return fail_at(s, err::bad_interval_form, 0); }

// An INTERVAL element with bounds of bytes bytes: [-Inf, +Inf] before 1211.
template <int bytes>
i32 convert_interval(state* s, char* address) {
  decimal_record lower, upper;
  if (i32 st = get_interval_decimal_records(s, s->value.text, s->value.text + s->value.length, &lower, &upper))
    return st;
  return rec::store_interval(lower, upper, address, bytes) ? 0 : invalid_interval(s);
}

// The protocol of every scalar element: a value fetched while none is
// current (the object's values end at a designator or the group's end), a
// null value leaves the element, the value's use counted down.
template <class Fetch, class Convert>
[[gnu::always_inline]] inline i32 scalar(state* s, char* address, Fetch fetch, Convert convert) {
  while (s->value.repeat == 0) {
    if (i32 st = fetch(s)) return st;
    if (s->flags & VALUES_END) return 0;
  }
  if (s->value.text)
    if (i32 st = convert(s, address)) return st;
  if (--s->value.repeat == 0) {
    lr::drop_heap_value(s->flags, s->value);
    s->value.text = nullptr;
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
