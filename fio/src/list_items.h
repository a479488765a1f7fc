// Rendering of list-directed output values, shared by every record layer
// (a unit's buffer, an internal file). A layer provides:
//   bool compat() const;                          FORTRAN 77 compatible layout
//   i32 place_number(const char* t, u64 n);       integers, logicals, reals
//   i32 place_unsigned(const char* t, u64 n);     unsigned integers
//   i32 place_char(const char* t, i64 len);       character values
//   i32 place_complex(const char* a, u64 na, const char* b, u64 nb);
//                                                 the two pieces of a complex
//   i32 place_field(const f77::field&);            compatible layout of a REAL
//   i32 place_complex_f77(const f77::field& re, const f77::field& im,
//                         i64 widths, char separator);
#pragma once
#include "base_conversion.h"
#include "decimal_digits.h"
#include "f77_numbers.h"
#include "statements.h"
#include "varn.h"

// The bits of a REAL(16) value in long_double word order, as two 64-bit
// words: the word with sign and exponent in the low half of `first`.
struct ld_bits {
  u64 first;
  u64 second;
};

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

inline number_text signed_text(i64 v) {
  number_text t;
  // The magnitude of the most negative value only exists unsigned.
  digits(t, v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v), v < 0);
  return t;
}

inline number_text unsigned_text(u64 v) {
  number_text t;
  digits(t, v, false);
  return t;
}

template <class Layer>
i32 put_signed(Layer& l, i64 v) {
  number_text t = signed_text(v);
  return l.place_number(t.p, t.n);
}

template <class Layer>
i32 put_unsigned(Layer& l, u64 v) {
  number_text t = unsigned_text(v);
  return l.place_unsigned(t.p, t.n);
}

// LOGICAL(1) is written as its integer value in the compatible layout.
template <class Layer>
i32 put_logical(Layer& l, bool value, bool one_byte, i32 raw) {
  if (one_byte && l.compat()) return put_signed(l, raw);
  const char c = value ? 'T' : 'F';
  return l.place_number(&c, 1);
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

template <class Layer, class T>
i32 put_real(Layer& l, T v) {
  if (l.compat()) {
    f77::field f;
    f77::make_field(f, v, decimal_mark(l.flags()));
    return l.place_field(f);
  }
  char t[48];
  const u64 n = render(t, v, decimal_mark(l.flags()));
  return l.place_number(t, n);
}

// "(" real part, separator; then imaginary part ")".
template <class Layer, class T>
i32 put_complex(Layer& l, const T* z) {
  const char mark = decimal_mark(l.flags());
  if (l.compat()) {
    f77::field re, im;
    f77::make_field(re, z[0], mark);
    f77::make_field(im, z[1], mark);
    return l.place_complex_f77(re, im, f77::width_of(z[0]) + f77::width_of(z[1]),
                               mark == ',' ? ';' : ',');
  }
  char a[48], b[48];
  a[0] = '(';
  u64 na = 1 + render(a + 1, z[0], mark);
  a[na++] = mark == ',' ? ';' : ',';
  u64 nb = render(b, z[1], mark);
  b[nb++] = ')';
  return l.place_complex(a, na, b, nb);
}

template <class Layer>
i32 put_char(Layer& l, const char* text, i64 len) {
  return l.place_char(text, len);
}

}  // namespace varn::listed
