// Rendering of list-directed output values, shared by every record layer
// (a unit's buffer, an internal file). A layer provides:
//   bool compat() const;                          FORTRAN 77 compatible layout
//   i32 place_number(const char* t, u64 n);       integers, logicals, reals
//   i32 place_unsigned(const char* t, u64 n);     unsigned integers
//   i32 place_char(const char* t, i64 len);       character values
#pragma once
#include "varn.h"

namespace varn::listed {

struct number_text {
  char buf[24];
  const char* p;
  u64 n;
};

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void digits(number_text& t, u64 v, bool negative) {
  char* end = t.buf + sizeof t.buf;
  char* p = end;
  while (v >= 100) {
    const char* d = digit_pairs + 2 * (v % 100);
    v /= 100;
    *--p = d[1];
    *--p = d[0];
  }
  if (v >= 10) {
    const char* d = digit_pairs + 2 * v;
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

template <class Layer>
i32 put_char(Layer& l, const char* text, i64 len) {
  return l.place_char(text, len);
}

}  // namespace varn::listed
