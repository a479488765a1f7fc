// The layout of list-directed output, written once over its two record
// layers (a unit's buffer, an internal file): the blank before a value, the
// record break, the continuation of a long character value, delimiters, and
// the FORTRAN 77 compatible layout. A layer adds to output_record:
//   bool compat() const;         the compatible layout (statement flag)
//   i64 column() const;          characters of the current record
//   i64 line_end() const;        where a value must end: RECL, the compatible
//                                line width, an element's length
//   i32 line_break();            compatible layout: a newline and the blank
//                                of the next line
//   i32 too_long(u64 n, bool compat);   the refusal of a value that can never
//                                fit a record (0: it may)
//   i32 too_short();             the refusal of a record too short for any
//                                character value (0: none)
//   u64 continuation_room() const;      where the second piece of a complex
//                                value may run without a record break
//   char delimiter() const;      0: character values are not delimited
//   static constexpr list_rules rules;
#pragma once
#include <cstring>

#include "f77_numbers.h"
#include "record.h"
#include "varn.h"

namespace varn::listed {

// Where the two layers' rules differ.
struct list_rules {
  u32 no_separator;      // flag: the next value needs no blank (the record's is there)
  u32 after_char;        // flag: the previous value was an undelimited character value
  u32 after_char_alike;  // flag that reads as after_char and is never changed
  u32 no_leading_blank;  // flag: a record a character value opens has no blank
  bool keeps_separator;  // a blank before a character value is never a record's last
  bool unsigned_compat;  // unsigned values take the compatible layout too
  bool marks_in_compat;  // a compatible character value sets after_char
  bool late_flags;       // the default layout changes the flags once the value is stored
  bool blank_opens_record;  // at a record's start a character value brings its blank even
                            // after another one
  bool interval_compat;     // the compatible layout places the two parts of an INTERVAL
                            // value as two values
  bool interval_room_after;  // the second part of an INTERVAL value must leave a position
                             // of its record free
};

template <class L>
concept list_record = rec::output_record<L> && requires(L& l, const L& cl, u64 n) {
  { cl.compat() } -> std::same_as<bool>;
  { cl.column() } -> std::same_as<i64>;
  { cl.line_end() } -> std::same_as<i64>;
  { l.line_break() } -> std::same_as<i32>;
  { l.too_long(n, true) } -> std::same_as<i32>;
  { l.too_short() } -> std::same_as<i32>;
  { cl.continuation_room() } -> std::same_as<u64>;
  { cl.delimiter() } -> std::same_as<char>;
  { L::rules } -> std::convertible_to<list_rules>;
};

// One value of n characters that is never split (numbers, logicals): its
// blank, a new record first when it does not fit. compat: two blanks, and a
// new line only when the record holds more than its leading blank. store()
// stores the value's characters at the position.
template <list_record L, class Store>
[[gnu::always_inline]] inline i32 place_value_with(L& l, u64 n, bool compat, Store store) {
  constexpr list_rules r = L::rules;
  if (i32 err = l.too_long(n, compat)) return err;
  u32& f = l.flags();
  const u32 flags = f;
  const u32 done = flags & ~(r.no_separator | r.after_char);
  const bool late = r.late_flags && !compat;
  if (!late) f = done;
  if (!compat && (flags & r.no_separator)) return store();
  const u64 blanks = compat ? 2 : 1;
  if (l.column() + static_cast<i64>(blanks + n) > l.line_end()) {
    if (!compat) {
      if (i32 err = l.advance()) return err;
    } else if (l.column() > 1) {
      if (i32 err = l.line_break()) return err;
    }
  }
  if (i32 err = rec::fill(l, blanks)) return err;
  if (i32 err = store()) return err;
  if (late) f = done;
  return 0;
}

template <list_record L>
[[gnu::always_inline]] inline i32 place_value(L& l, const char* t, u64 n, bool compat) {
  return place_value_with(l, n, compat, [&] { return rec::put(l, t, n); });
}

// The second piece of a complex or INTERVAL value follows the first
// directly, on the same record where the layer allows it and `free`
// positions stay after it.
template <list_record L>
[[gnu::always_inline]] inline i32 place_continuation(L& l, const char* t, u64 n, u64 free = 0) {
  constexpr list_rules r = L::rules;
  u32& f = l.flags();
  f |= r.no_separator;
  if (i32 err = l.too_long(n, false)) return err;
  f &= ~(r.no_separator | r.after_char);
  if (n + free > l.continuation_room()) {
    if (i32 err = l.advance()) return err;
    if (i32 err = rec::fill(l, 1)) return err;
  }
  return rec::put(l, t, n);
}

// Compatible layout: a new line first when the record holds more than its
// leading blank and `width` does not fit the line.
template <list_record L>
[[gnu::always_inline]] inline i32 compat_line(L& l, i64 width) {
  if (l.column() + width > l.line_end() && l.column() > 1) return l.line_break();
  return 0;
}

// A fixed-width field of the compatible layout: its leading blanks are the
// separator; only its break length has to fit the line.
template <list_record L>
[[gnu::always_inline]] inline i32 place_field(L& l, const f77::field& fd) {
  constexpr list_rules r = L::rules;
  if (i32 err = compat_line(l, static_cast<i64>(fd.brk))) return err;
  if (i32 err = rec::put(l, fd.text, fd.len)) return err;
  l.flags() &= ~(r.no_separator | r.after_char);
  return 0;
}

template <list_record L>
[[gnu::always_inline]] inline i32 place_complex_f77(L& l, const f77::field& re,
                                                   const f77::field& im, i64 widths,
                                                   char separator) {
  if (i32 err = compat_line(l, widths + 5)) return err;
  if (i32 err = rec::put(l, "  (", 3)) return err;
  if (i32 err = place_field(l, re)) return err;
  if (i32 err = rec::put(l, &separator, 1)) return err;
  if (i32 err = place_field(l, im)) return err;
  return rec::put(l, ")", 1);
}

// Appends a run up to the end of each record (end: the layer's line_end,
// which no item changes) and goes on in the next, which begins with a blank
// when `blank` is set.
template <list_record L>
[[gnu::always_inline]] inline i32 split_run_across(L& l, i64 end, const char* t, u64 n,
                                                   bool blank) {
  for (;;) {
    const i64 room = end - l.column();
    if (static_cast<i64>(n) <= room) return rec::put(l, t, n);
    const u64 k = room > 0 ? static_cast<u64>(room) : 0;
    if (i32 err = rec::put(l, t, k)) return err;
    t += k;
    n -= k;
    if (i32 err = l.advance()) return err;
    if (blank)
      if (i32 err = rec::fill(l, 1)) return err;
  }
}

template <list_record L>
[[gnu::always_inline]] inline i32 split_run(L& l, i64 end, const char* t, u64 n, bool blank) {
  if (static_cast<i64>(n) <= end - l.column()) return rec::put(l, t, n);
  return split_run_across(l, end, t, n, blank);
}

// A delimited value: the delimiter doubled inside, never split from its
// double; continuation records begin with the next character.
template <list_record L>
[[gnu::always_inline]] inline i32 place_delimited(L& l, i64 end, const char* text, u64 n,
                                                  char delim) {
  if (i32 err = rec::put(l, &delim, 1)) return err;
  const char* p = text;
  const char* stop = text + n;
  while (p < stop) {
    const char* q = static_cast<const char*>(memchr(p, delim, static_cast<size_t>(stop - p)));
    const char* run_end = q ? q : stop;
    if (i32 err = split_run(l, end, p, static_cast<u64>(run_end - p), false)) return err;
    if (!q) break;
    if (l.column() + 1 >= end)
      if (i32 err = l.advance()) return err;
    const char pair[2] = {delim, delim};
    if (i32 err = rec::put(l, pair, 2)) return err;
    p = q + 1;
  }
  if (l.column() >= end)
    if (i32 err = l.advance()) return err;
  return rec::put(l, &delim, 1);
}

template <list_record L>
[[gnu::always_inline]] inline i32 place_char(L& l, const char* text, i64 len) {
  constexpr list_rules r = L::rules;
  const char delim = l.delimiter();
  u32& f = l.flags();
  const u32 flags = f;
  // After a character value the next one follows without a blank.
  const bool glued = (flags & (r.after_char | r.after_char_alike)) &&
                     !(r.blank_opens_record && l.column() == 0);
  if (len <= 0) {
    if (!delim && ((flags & r.no_separator) || glued)) return 0;
    len = 0;
  }
  if (i32 err = l.too_short()) return err;
  const u64 n = static_cast<u64>(len);
  const i64 end = l.line_end();
  if (l.compat()) {
    // Never delimited, never preceded by a blank, never split.
    f = (flags & ~r.no_separator) | (r.marks_in_compat ? r.after_char : 0);
    if (i32 err = compat_line(l, len)) return err;
    return rec::put(l, text, n);
  }
  const bool separator = !(flags & r.no_separator) && (delim || !glued);
  const u32 done = (flags & ~(r.no_separator | r.after_char)) | (delim ? 0 : r.after_char);
  if (!r.late_flags) f = done;
  const i64 blank = separator ? 1 : 0;
  const i64 kept = r.keeps_separator ? blank : 0;
  if ((blank || n || delim) && l.column() + kept + 1 > end) {
    if (i32 err = l.advance()) return err;
    if (!(flags & r.no_leading_blank))
      if (i32 err = rec::fill(l, 1)) return err;
  } else if (separator) {
    if (i32 err = rec::fill(l, 1)) return err;
  }
  if (i32 err = delim ? place_delimited(l, end, text, n, delim) : split_run(l, end, text, n, true))
    return err;
  if (r.late_flags) f = done;
  return 0;
}

}  // namespace varn::listed
