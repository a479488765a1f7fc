// The items of list-directed output: each value rendered as text and laid
// out over the record layer of its statement (list_layout.h).
#pragma once
#include <type_traits>

#include "base_conversion.h"
#include "decimal_digits.h"
#include "f77_numbers.h"
#include "intervals.h"
#include "list_layout.h"
#include "statements.h"
#include "varn.h"

// The bits of a REAL(16) value in long_double word order, as two 64-bit
// words: the word with sign and exponent in the low half of `first`.
struct ld_bits {
  u64 first;
  u64 second;
};

// Text of one INTERVAL bound rounded toward minus (direction 1) or plus
// infinity (direction 2), at most 24 characters; decimal_symbol '.' or ','.
void convert_single_ia(char* buffer, long* length, int direction, int decimal_symbol,
                       float value);
void convert_double_ia(char* buffer, long* length, int direction, int decimal_symbol,
                       double value);

// Text of a REAL(8) or REAL(16) value with the given decimal mark; the
// length is stored and, for REAL(8), also returned.
u64 convert_double(char* buffer, u64* length, char mark, double value);
void convert_quadruple(ld_bits value, char* buffer, u64* length, char mark);

namespace varn::listed {

struct number_text {
  char buf[24];
  const char* p;
  u64 n;
};

inline void digits(number_text& t, u64 v, bool negative) {
  char* end = t.buf + sizeof t.buf;
  char* p = end;
  while (v >= 100) {
    const char* d = varn::digits::pairs + 2 * (v % 100);
    v /= 100;
    *--p = d[1];
    *--p = d[0];
  }
  if (v >= 10) {
    const char* d = varn::digits::pairs + 2 * v;
    *--p = d[1];
    *--p = d[0];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  if (negative) *--p = '-';
  t.p = p;
  t.n = static_cast<u64>(end - p);
}

// The digits of an integer go straight to their place in the record when
// it has room for them: read back from a copy, bytes stored one or two at a
// time cost a stall each.
template <list_record Layer, class M>
[[gnu::always_inline]] inline i32 put_integer(Layer& l, M magnitude, bool negative,
                                              bool compat) {
  const int length = varn::digits::length(magnitude);
  const u64 n = static_cast<u64>(length) + negative;
  return place_value_with(l, n, compat, [&] [[gnu::always_inline]] {
    rec::cursor& c = l.record();
    if (rec::room(l) < static_cast<i64>(n)) {
      number_text t;
      digits(t, magnitude, negative);
      return rec::put(l, t.p, t.n);
    }
    if (negative) *c.pos = '-';
    varn::digits::put(c.pos + n, magnitude, length);
    c.pos += n;
    return 0;
  });
}

// Values of 32 bits keep their magnitude in 32 bits.
template <class T>
using magnitude_of = std::conditional_t<(sizeof(T) <= 4), u32, u64>;

template <list_record Layer, class T>
[[gnu::always_inline]] inline i32 put_signed(Layer& l, T v) {
  // The magnitude of the most negative value only exists unsigned.
  using M = magnitude_of<T>;
  return put_integer(l, v < 0 ? M{0} - static_cast<M>(v) : static_cast<M>(v), v < 0, l.compat());
}

template <list_record Layer, class T>
[[gnu::always_inline]] inline i32 put_unsigned(Layer& l, T v) {
  return put_integer(l, static_cast<magnitude_of<T>>(v), false,
                     l.compat() && Layer::rules.unsigned_compat);
}

// LOGICAL(1) is written as its integer value in the compatible layout.
template <list_record Layer>
[[gnu::always_inline]] inline i32 put_logical(Layer& l, bool value, bool one_byte, i32 raw) {
  if (one_byte && l.compat()) return put_signed(l, raw);
  const char c = value ? 'T' : 'F';
  return place_value(l, &c, 1, l.compat());
}

// Texts of one REAL value; at most 15, 24 and 44 characters.
u64 render_real4(char* t, float v, char mark);
u64 render_real8(char* t, double v, char mark);
u64 render_real16(char* t, quadruple q, char mark);

inline char decimal_mark(u32 flags) {
  return (flags & (SF_DECIMAL_POINT | SF_DECIMAL_COMMA)) == SF_DECIMAL_COMMA ? ',' : '.';
}

inline u64 render(char* t, float v, char mark) { return render_real4(t, v, mark); }
inline u64 render(char* t, double v, char mark) { return render_real8(t, v, mark); }
inline u64 render(char* t, quadruple v, char mark) { return render_real16(t, v, mark); }

template <list_record Layer, class T>
[[gnu::always_inline]] inline i32 put_real(Layer& l, T v) {
  if (l.compat()) {
    f77::field f;
    f77::make_field(f, v, decimal_mark(l.flags()));
    return place_field(l, f);
  }
  char t[48];
  const u64 n = render(t, v, decimal_mark(l.flags()));
  return place_value(l, t, n, false);
}

// "(" real part, separator; then imaginary part ")".
template <list_record Layer, class T>
[[gnu::always_inline]] inline i32 put_complex(Layer& l, const T* z) {
  const char mark = decimal_mark(l.flags());
  if (l.compat()) {
    f77::field re, im;
    f77::make_field(re, z[0], mark);
    f77::make_field(im, z[1], mark);
    return place_complex_f77(l, re, im, f77::width_of(z[0]) + f77::width_of(z[1]),
                             mark == ',' ? ';' : ',');
  }
  char a[48], b[48];
  a[0] = '(';
  u64 na = 1 + render(a + 1, z[0], mark);
  a[na++] = mark == ',' ? ';' : ',';
  u64 nb = render(b, z[1], mark);
  b[nb++] = ')';
  if (i32 err = place_value(l, a, na, false)) return err;
  return place_continuation(l, b, nb);
}

inline void convert_ia(char* b, long* n, int direction, char mark, float v) {
  convert_single_ia(b, n, direction, mark, v);
}
inline void convert_ia(char* b, long* n, int direction, char mark, double v) {
  convert_double_ia(b, n, direction, mark, v);
}

// "[" lower bound, separator; then upper bound "]", which stays on the
// record of the first part; "[EMPTY]" when both bounds are NaN. The bounds
// are rounded outward whatever the statement's rounding or FORTRAN 77
// settings; the compatible layout only places the parts.
template <list_record Layer, class T>
inline i32 put_interval(Layer& l, const T* bounds) {
  T b[2];
  memcpy(b, bounds, sizeof b);
  const bool compat = l.compat() && Layer::rules.interval_compat;
  if (rec::interval::is_empty(b, sizeof b)) return place_value(l, "[EMPTY]", 7, compat);
  const char mark = decimal_mark(l.flags());
  char first[48], second[48];  // at most 26 and 25
  long nf, ns;
  first[0] = '[';
  convert_ia(first + 1, &nf, 1, mark, b[0]);
  first[++nf] = mark == ',' ? ';' : ',';
  ++nf;
  convert_ia(second, &ns, 2, mark, b[1]);
  second[ns++] = ']';
  if (i32 err = place_value(l, first, static_cast<u64>(nf), compat)) return err;
  if (compat) return place_value(l, second, static_cast<u64>(ns), true);
  return place_continuation(l, second, static_cast<u64>(ns), Layer::rules.interval_room_after);
}

template <list_record Layer>
[[gnu::always_inline]] inline i32 put_char(Layer& l, const char* text, i64 len) {
  return place_char(l, text, len);
}

}  // namespace varn::listed

namespace varn::listed::item_entry {

template <int, list_record Layer>
[[gnu::always_inline]] inline i32 character(Layer& l, const char* text, i64 len) {
  return put_char(l, text, len);
}
template <int, list_record Layer, class T>
[[gnu::always_inline]] inline i32 integer(Layer& l, T v) {
  return put_signed(l, v);
}
template <int, list_record Layer, class T>
[[gnu::always_inline]] inline i32 unsigned_integer(Layer& l, T v) {
  return put_unsigned(l, v);
}
// LOGICAL(1) keeps its byte; LOGICAL(8) passes no value on.
template <int n, list_record Layer, class T>
[[gnu::always_inline]] inline i32 logical(Layer& l, T v) {
  if constexpr (n == 8)
    return put_logical(l, v != 0, false, 0);
  else
    return put_logical(l, v != 0, n == 1, v);
}
template <int, list_record Layer, class T>
[[gnu::always_inline]] inline i32 real(Layer& l, T v) {
  return put_real(l, v);
}
// Compiled code aligns the value only to its 32-bit words.
template <int, list_record Layer, class T>
[[gnu::always_inline]] inline i32 real_ref(Layer& l, const T* v) {
  T x;
  memcpy(&x, v, sizeof x);
  return put_real(l, x);
}
template <int, list_record Layer, class T>
[[gnu::always_inline]] inline i32 two_reals(Layer& l, const T* z) {
  if constexpr (std::is_same_v<T, quadcomplex>) {
    quadruple parts[2];
    memcpy(parts, z, sizeof parts);
    return put_complex(l, parts);
  } else {
    return put_complex(l, z);
  }
}
template <int, list_record Layer, class T>
[[gnu::always_inline]] inline i32 interval(Layer& l, const T* bounds) {
  return put_interval(l, bounds);
}

}  // namespace varn::listed::item_entry

// One row of a list-directed output statement kind's item list
// (VARN_SLW_ITEMS ...): the entry, running its item through run(STMT*,
// item), which the kind's file defines over its record layer.
#define VARN_LIST_WRITE_ITEM(NAME, EDITING, T, N, STMT)                                     \
  i32 NAME(STMT* s, VARN_WRITE_ITEM_PARAMETERS_##EDITING(T)) noexcept {                     \
    return run(s, [&](auto& l) {                                                             \
      return varn::listed::item_entry::EDITING<N>(l, VARN_WRITE_ITEM_ARGUMENTS_##EDITING);   \
    });                                                                                      \
  }
