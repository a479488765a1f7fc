// List-directed input, written once over its two record sources (a unit's
// buffer, a character variable or array): the value scanner, the protocol
// every item entry follows around its conversion, and the conversion of
// integer values. A source knows only its record advance, its reports and
// whether it offers bad characters to an input-error handler. NAMELIST
// READ scans its values with the same scanner, its character window the
// source, the lines of its input the records; where its rules differ the
// table of value_rules.h says so.
#pragma once
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "edit_input.h"
#include "error.h"
#include "error_numbers.h"
#include "list_read.h"
#include "report.h"
#include "statements.h"
#include "value_conversions.h"
#include "varn.h"

namespace varn::lr {

template <class L>
concept list_source = requires(L& l, i32 err, char* p, bool must, i32* action,
                               const input_caret& caret) {
  { l.flags() } -> std::same_as<u32&>;
  // The current value: how many more items it serves, its text, its length.
  { l.value().repeat } -> std::same_as<std::conditional_t<L::rules.count_bits == 64, u64, u32>&>;
  { l.value().text } -> std::same_as<char*&>;
  { l.value().length } -> std::same_as<i64&>;
  { l.pos() } -> std::same_as<char*&>;  // the scan position in the current record
  { l.end() } -> std::same_as<char*>;   // the current record's end
  // The next record made current: 0, or (end of file, a failed read) the
  // status after the statement's exit.
  { l.next_record() } -> std::same_as<i32>;
  // The exit with err; a caret with text adds the input lines to a report.
  { l.fail(err, caret) } -> std::same_as<i32>;
  l.count_item();  // the item counter a handler is given
  l.new_value();   // the handler's check of repeated corrections starts afresh
  { l.has_handler() } -> std::same_as<bool>;
  // A bad character offered to the handler: 0 (its answer in *action, the
  // character replaced unless the answer was 0), else the status after the
  // exit. must: the answer has to be a correction.
  { l.offer(p, must, action) } -> std::same_as<i32>;
  // The exit with 12 for bytes that could not be had.
  { l.out_of_memory(u64{}) } -> std::same_as<i32>;
  // A unit's records (a '(' inside an undelimited value starts a complex one).
  { L::external } -> std::convertible_to<bool>;
  // What its conversions make of a value's text (value_conversions.h).
  { L::rules } -> std::convertible_to<const values::value_rules&>;
};

// The part of a source without an input-error handler and without an item
// counter for one.
struct without_handler {
  void count_item() noexcept {}
  void new_value() noexcept {}
  bool has_handler() const noexcept { return false; }
  i32 offer(char*, bool, i32*) noexcept { return 0; }
};

// The value separator: ';' under DECIMAL='COMMA' alone, else ','.
inline char separator(u32 flags) {
  return (flags & (SF_DECIMAL_COMMA | SF_DECIMAL_POINT)) == SF_DECIMAL_COMMA ? ';' : ',';
}
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
using values::is_digit;
// What ends a value: a blank, a tab, the separator or '/' (and the record end).
inline bool is_terminator(char c, char sep) { return is_blank(c) || c == sep || c == '/'; }

// The repeat count of a source's values.
template <class L>
using count_t = std::remove_reference_t<decltype(std::declval<L&>().value().repeat)>;

// Frees a heap value and forgets it.
template <class V>
inline void drop_heap_value(u32& flags, V& v) {
  if (__builtin_expect(!(flags & LR_HEAP_VALUE), 1)) return;
  free(v.text);
  v.text = nullptr;
  flags &= ~LR_HEAP_VALUE;
}
template <list_source L>
inline void drop_heap_value(L& l) {
  drop_heap_value(l.flags(), l.value());
}

namespace detail {

template <list_source L>
inline void set_value(L& l, count_t<L> repeat, char* text, i64 length) {
  auto& v = l.value();
  v.repeat = repeat;
  v.text = text;
  v.length = length;
}

// The position and the blank-ended mark after a value (or a null value
// after r*) whose text stops at q: at the record end and at a blank the
// value ended with a blank (the position past the blank); a separator is
// consumed; a slash is left for the next fetch.
template <list_source L>
[[gnu::always_inline]] inline void after_value(L& l, char* q, char* e, char sep) {
  u32& f = l.flags();
  if (q == e) {
    f |= LR_BLANK_ENDED;
    l.pos() = e;
  } else if (is_blank(*q)) {
    f |= LR_BLANK_ENDED;
    l.pos() = q + 1;
  } else {
    f &= ~LR_BLANK_ENDED;
    l.pos() = *q == sep ? q + 1 : q;
  }
}

// The first terminator at or after q (or e), eight characters at a time
// while the record has them: a byte equal to one of the four has its high
// bit set in the mask, and the lowest such bit is exact.
[[gnu::always_inline]] inline char* terminator_from(char* q, char* e, char sep) {
  constexpr u64 ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const auto equal = [](u64 v, u64 c) {
    const u64 x = v ^ c;
    return (x - ones) & ~x & highs;
  };
  while (e - q >= 8) {
    u64 v;
    memcpy(&v, q, 8);
    const u64 m = equal(v, ones * ' ') | equal(v, ones * '\t') |
                  equal(v, ones * static_cast<u8>(sep)) | equal(v, ones * '/');
    if (m) return q + (__builtin_ctzll(m) >> 3);
    q += 8;
  }
  while (q < e && !is_terminator(*q, sep)) ++q;
  return q;
}

// Whether a value that reaches q, where its record ends at e, is cut off
// there by the end of the input (value_rules::values_need_terminator).
template <list_source L>
[[gnu::always_inline]] inline bool input_ends_at(L& l, const char* q, const char* e) {
  if constexpr (L::rules.values_need_terminator)
    return q == e && l.last_record();
  else
    return false;
}

// A value from v (not a terminator) to its first terminator at q or after.
template <list_source L>
[[gnu::always_inline]] inline i32 take_to_terminator(L& l, char* v, char* q, char* e, char sep,
                                                     count_t<L> repeat) {
  q = terminator_from(q, e, sep);
  if (input_ends_at(l, q, e)) return l.next_record();
  set_value(l, repeat, v, q - v);
  after_value(l, q, e, sep);
  return 0;
}


// The repeat count of the digits from v to the '*' at star into *r: 0, or
// 1030 for a count beyond its bits (never one that wrapped).
template <list_source L>
inline i32 repeat_count(L& l, char* v, char* star, char* e, char sep, count_t<L>* r) {
  count_t<L> n = 0;
  for (char* p = v; p < star; ++p) {
    if (__builtin_mul_overflow(n, 10u, &n) ||
        __builtin_add_overflow(n, static_cast<unsigned>(*p - '0'), &n)) {
      if constexpr (!L::rules.count_overflow_shown) return l.fail(err::integer_overflow_on_input, {});
      const char* t = terminator_from(star + 1, e, sep);
      return l.fail(err::integer_overflow_on_input, {v, t - v, (star - 1) - v});
    }
  }
  *r = n;
  return 0;
}

// r*: the digits from v to the '*' at star are the count; a null value
// follows when a terminator does, else the value c.
template <list_source L>
inline i32 repeated(L& l, char* v, char* star, char* e, char sep) {
  count_t<L> r = 0;
  if (i32 st = repeat_count(l, v, star, e, sep, &r)) return st;
  char* c = star + 1;
  if (c < e && !is_terminator(*c, sep)) return take_to_terminator(l, c, c + 1, e, sep, r);
  if (input_ends_at(l, c, e)) return l.next_record();
  set_value(l, r, nullptr, 0);
  after_value(l, c, e, sep);
  return 0;
}

// A value that looks like a repeat count with a bad character (the
// character at bad, before the first terminator, with a '*' after it) is
// offered to the handler without the duty to correct it. restart: the
// handler replaced it (CORR_ACTION 1) and the value is scanned again; else
// it is taken as it stands. No '*': nothing is offered.
template <list_source L>
[[gnu::noinline]] i32 offer_count(L& l, char* bad, char* e, char sep, bool* restart) {
  *restart = false;
  char* q = bad + 1;
  for (;;) {
    while (q < e && *q != '*' && !is_terminator(*q, sep)) ++q;
    if (q == e || *q != '*') return 0;
    i32 action = 0;
    if (i32 st = l.offer(bad, false, &action)) return st;
    if (action == 1) {
      *restart = true;
      return 0;
    }
    if (action != 0) return 0;
    ++q;  // a later '*' offers the same character again
  }
}

// The front every fetch shares: blanks, tabs and record ends skipped, a
// separator after a value that ended with a blank passed over, another
// separator taken as a null value, the slash taken; where the rules have
// them, comments skipped and the next object's name or the group's end
// taken. Returns 0 with *p at the first character of a value (*done
// false), or with the null value, the slash or the name taken (*done
// true); else the status of the source's exit. *scan_start: where the
// fetch began, or the start of the record it read.
template <list_source L>
[[gnu::always_inline]] inline i32 value_start(L& l, char** scan_start, char** p_out, char** e_out,
                                              bool* done) {
  u32& f = l.flags();
  const char sep = separator(f);
  char* p = l.pos();
  char* e = l.end();
  for (;;) {
    if (__builtin_expect(p >= e, 0)) {
      if (i32 st = l.next_record()) return st;
      p = l.pos();
      e = l.end();
      *scan_start = p;
      continue;
    }
    const char c = *p;
    if (is_blank(c)) {
      ++p;
      continue;
    }
    if (c == sep) {
      // The separator after a value that ended with a blank is its own.
      if (f & LR_BLANK_ENDED) {
        f &= ~LR_BLANK_ENDED;
        ++p;
        continue;
      }
      set_value(l, 1, nullptr, 0);
      l.pos() = p + 1;
      *done = true;
      return 0;
    }
    if (c == '/' || (L::rules.group_end_takes_record && (c == '&' || c == '$'))) {
      f |= LR_SLASH_SEEN;
      set_value(l, 0, nullptr, 0);
      if constexpr (L::rules.group_end_takes_record)
        l.pos() = l.past_record();
      else
        l.pos() = p + 1;
      *done = true;
      return 0;
    }
    if constexpr (L::rules.comments)
      if (c == '!') {
        p = e;
        continue;
      }
    if constexpr (L::rules.object_names) {
      // The look-ahead may move the record.
      bool name = false;
      l.pos() = p;
      if (i32 st = l.name_follows(&name)) return st;
      if (name) {
        set_value(l, 0, nullptr, 0);
        *done = true;
        return 0;
      }
      p = l.pos();
      e = l.end();
    }
    *p_out = p;
    *e_out = e;
    *done = false;
    return 0;
  }
}

}  // namespace detail

// Fetches the next value of the statement into its value fields: a value
// (repeat count 1, or r for r*c), a null value (text null), or the slash
// (LR_SLASH_SEEN, repeat count 0). Records are read as the scan needs them.
// *scan_start: on entry nonzero asks for the repeat-count check of a value
// that starts with a bad character (only with a handler); on return where
// this fetch began, the position it was called at or the start of the
// record it read. 0, or the status of the source's exit.
template <list_source L>
inline i32 read_simple_value(L& l, char** scan_start) {
  drop_heap_value(l);
  l.new_value();
  const char sep = separator(l.flags());
  const bool check_first = *scan_start != nullptr;
  *scan_start = l.pos();
  char* p;
  char* e;
  bool done;
  if (i32 st = detail::value_start(l, scan_start, &p, &e, &done)) return st;
  if (done) return 0;
  for (;;) {
    char* q = p;
    while (q < e && is_digit(*q)) ++q;
    if (q < e && *q == '*' && q > p) return detail::repeated(l, p, q, e, sep);
    // digits followed by a bad character, or a value that starts with one,
    // that a '*' later in it makes a repeat count gone wrong
    if (__builtin_expect(q < e && !is_terminator(*q, sep) && l.has_handler(), 0) &&
        (q > p || check_first)) {
      bool restart;
      if (i32 st = detail::offer_count(l, q, e, sep, &restart)) return st;
      // at p, which may now be a blank or a count
      if (restart) {
        l.pos() = p;
        if (i32 st = detail::value_start(l, scan_start, &p, &e, &done)) return st;
        if (done) return 0;
        continue;
      }
    }
    return detail::take_to_terminator(l, p, q, e, sep, 1);
  }
}

// A character of a value that its item's conversion cannot take.
struct bad_character {
  char* at = nullptr;  // null: none
  i32 err = 0;
  bool correctable = false;  // the handler may be offered it
  // The value is first fetched again with the repeat-count check on, so
  // that the handler may mend a repeat count (logical values).
  bool refetch_first = false;
};

// Whether a bad character at may be replaced: a character of the value, or
// the one after it in the record. Past a heap value, or at the record's
// end, there is nothing to replace.
template <list_source L>
[[gnu::always_inline]] inline bool replaceable(L& l, const char* at, const char* text_end) {
  return at < text_end || (!(l.flags() & LR_HEAP_VALUE) && at < l.end());
}

// The item protocol of every entry around its conversion: the item
// counted, nothing after the slash, a value fetched when the current one is
// used up, a null value keeps the item, a null address with a value is
// 1068, a bad character goes to the handler's correction loop (or its
// error), and the value's use counted down. While the conversion runs,
// LR_REST_OF_VALUE says that this call fetched the value and it serves
// this item alone.
//   convert(l, text, length, item, bad): 0 (stored, or bad set), else the
//   status after the exit.
//   fetch(l, &scan_start): the next value, as read_simple_value takes it;
//   the items whose values are delimited otherwise bring their own.
// What a conversion may add:
//   C::check_first = false: the first fetch does not check a value that
//     begins with a bad character for a repeat count;
//   C::cut_on_terminator = false: a replacement never cuts the value short;
//   convert.keeps_value(): the item takes nothing and leaves the value.
struct simple_value {
  template <list_source L>
  [[gnu::always_inline]] i32 operator()(L& l, char** scan_start) const {
    return read_simple_value(l, scan_start);
  }
};

template <list_source L, class Convert, class Fetch = simple_value>
[[gnu::always_inline]] inline i32 read_item(L& l, void* item, Convert&& convert,
                                            Fetch&& fetch = {}) {
  using C = std::remove_cvref_t<Convert>;
  l.count_item();
  u32& f = l.flags();
  if (f & LR_SLASH_SEEN) return 0;
  auto& v = l.value();
  if constexpr (requires { l.value_left_behind(); })
    if (v.repeat != 0 && v.text && !(f & LR_HEAP_VALUE) && l.value_left_behind()) {
      v.repeat = 0;
      v.text = nullptr;
    }
  const bool fetched = v.repeat == 0;
  bool check = true;
  if constexpr (requires { C::check_first; }) check = C::check_first;
  bool cut = true;
  if constexpr (requires { C::cut_on_terminator; }) cut = C::cut_on_terminator;
  char* scan_start = nullptr;
  u32 blank_ended = 0;
  const auto fetch_again = [&] {
    l.pos() = scan_start;
    f = (f & ~LR_BLANK_ENDED) | blank_ended;
    v.repeat = 0;
  };
  for (;;) {
    while (v.repeat == 0) {
      blank_ended = f & LR_BLANK_ENDED;
      char* cell = check ? reinterpret_cast<char*>(1) : nullptr;
      if (i32 st = fetch(l, &cell)) return st;
      scan_start = cell;
      if (f & LR_SLASH_SEEN) return 0;
    }
    if constexpr (requires { convert.keeps_value(); })
      if (convert.keeps_value()) return 0;
    if (!v.text) break;
    if (__builtin_expect(!item, 0)) {
      drop_heap_value(l);
      return l.fail(err::unassociated_input_variable, {});
    }
    if (fetched && v.repeat == 1) f |= LR_REST_OF_VALUE;
    bad_character bad;
    const i32 st = convert(l, v.text, v.length, item, bad);
    f &= ~LR_REST_OF_VALUE;
    if (st) return st;
    if (__builtin_expect(bad.at == nullptr, 1)) break;
    if (!bad.correctable || !l.has_handler())
      return l.fail(bad.err, {v.text, v.length, bad.at - v.text});
    if (bad.refetch_first && fetched && !check) {
      check = true;
      fetch_again();
      continue;
    }
    i32 action;
    if (i32 st2 = l.offer(bad.at, true, &action)) return st2;
    // A value this item fetched that the replacement cuts short is
    // fetched again from where the fetch began.
    if (cut && fetched && is_terminator(*bad.at, separator(f))) {
      if (bad.refetch_first) check = false;
      fetch_again();
    }
  }
  l.new_value();
  if (--v.repeat == 0) {
    drop_heap_value(l);
    v.text = nullptr;
  } else if constexpr (requires { l.value_kept(); }) {
    l.value_kept();
  }
  return 0;
}

// The outcome of a shared conversion (value_conversions.h) in the terms of
// the item protocol: a bad character for the correction loop (offered to a
// handler only where it may be replaced), a range error at once.
template <list_source L>
[[gnu::always_inline]] inline i32 settle(L& l, const values::converted& c, char* t, i64 n,
                                         bad_character& bad, bool refetch_first = false) {
  if (__builtin_expect(c.err == 0, 1)) return 0;
  if (c.at < 0) return l.fail(c.err, {});
  bad = {t + c.at, c.err, c.correctable && replaceable(l, t + c.at, t + n), refetch_first};
  return 0;
}

// The FORTRAN 77 compatible rest of an INTEGER(2), (4) or (8) value from
// the character c on, after the digits scanned before it (list_values.h).
template <class S, list_source L>
i32 f77_integer_rest(L& l, char* c, typename S::value digits, bool overflow, bool negative,
                     void* item);

// Integer and unsigned values (value_conversions.h). An internal file's
// INTEGER item is stored before the range test, so that 1030 leaves the
// low-order bytes there; every other item keeps its value.
template <class S>
struct integer_value {
  template <list_source L>
  [[gnu::always_inline]] i32 operator()(L& l, char* t, i64 n, void* item,
                                        bad_character& bad) const {
    const values::decimal_text<S> d = values::scan_decimal<S>(t, n);
    // FORTRAN 77 compatible reading goes on after digits, or at a '.'.
    if constexpr (S::signed_item && sizeof(typename S::item) > 1 && L::rules.real_integers)
      if (__builtin_expect(d.stop < n, 0) && (l.flags() & SF_F77_READ) &&
          (d.stop > d.digits || t[d.stop] == '.'))
        return f77_integer_rest<S>(l, t + d.stop, d.value, d.overflow, d.negative, item);
    return settle(l, values::finish_decimal<S, L::rules.integer_keeps_low_bytes>(d, n, item), t, n,
                  bad);
  }
};

}  // namespace varn::lr
