// The A, L, I, B, O and Z editing of formatted output, and the choice of
// the editing by item and descriptor, written once over the record layer
// (record.h): the engines differ only in the layer they pass.
//
// Every routine reserves its field with allocate_field and stores straight
// into it, so a formatted layer's make_room makes room for all of the
// characters it is asked for, or fails. Widths and digit counts are 64-bit;
// a minimum digit count below 0 counts as 0, an item length below 0 as 0.
// Digits above 9 are upper-case letters; the radix of I editing is the
// statement's, 10 where it is not one from 2 to 36.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "decimal_digits.h"
#include "edit_real.h"
#include "format.h"
#include "format_walk.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

template <formatted_record L>
i32 wrt_integer_zero(L& l, i64 w, i64 m, i32 sign_mode);

namespace detail {

template <formatted_record L>
[[gnu::always_inline]] inline bool f77(L& l) {
  return (l.flags() & SF_F77_WRITE) != 0;
}

// The field of a nonzero value of n digits with a sign character (0 for
// none): k = max(m, n) digits, w = 0 the minimal width (nothing at all in a
// FORTRAN 77 compatible statement, where empty_in_f77 says so), w
// asterisks when the sign and the k digits do not fit, else blanks, the
// sign, k - n zeros and the digits, which digits(p) stores from p on.
template <bool empty_in_f77 = true, formatted_record L, class Digits>
[[gnu::always_inline]] inline i32 integer_field(L& l, i64 w, i64 m, char sign, i64 n,
                                                Digits&& digits) {
  const i64 k = m > n ? m : n;
  const i64 need = k + (sign != 0);
  if (w <= 0) {
    if (w < 0) return l.fail(err::negative_field_width, 0);
    if (empty_in_f77 && f77(l)) return 0;
    w = need;
  }
  char* p;
  if (i32 err = take_field(l, w, p)) return err;
  if (__builtin_expect(need > w, 0)) {
    set(p, '*', static_cast<u64>(w));
    return 0;
  }
  set(p, ' ', static_cast<u64>(w - need));
  p += w - need;
  if (sign) *p++ = sign;
  if (k > n) {
    set(p, '0', static_cast<u64>(k - n));
    p += k - n;
  }
  digits(p);
  return 0;
}

// The digits of v in radix r (2 to 36), least significant first; their
// number.
inline int radix_digits(char* buf, u64 v, u32 r) {
  int n = 0;
  do {
    buf[n++] = digits::digit[v % r];
    v /= r;
  } while (v);
  return n;
}

}  // namespace detail

// Lays out a nonzero value's field from its digits, least significant
// first, with the sign character when sign_wanted is nonzero.
template <formatted_record L>
inline i32 wrt_nonzero_integer(L& l, i64 w, i64 m, i32 sign_wanted, char sign_char,
                               const char* digits, i64 count) {
  return detail::integer_field(l, w, m, sign_wanted ? sign_char : 0, count, [&](char* p) {
    for (i64 i = count; i-- > 0;) *p++ = digits[i];
  });
}

// The same without a sign.
template <formatted_record L>
inline i32 wrt_nonzero_unsigned(L& l, i64 w, i64 m, const char* digits, i64 count) {
  return wrt_nonzero_integer(l, w, m, 0, 0, digits, count);
}

// The field of the value zero: never a minus sign, '+' only under SP
// (sign mode 1), m zeros; m = 0 is blanks, and w = 0 the minimal width
// (nothing in a FORTRAN 77 compatible statement).
template <formatted_record L>
i32 wrt_integer_zero(L& l, i64 w, i64 m, i32 sign_mode) {
  if (m < 0) m = 0;
  const i64 plus = sign_mode == SIGN_PLUS;
  if (w == 0) {
    if (detail::f77(l)) return 0;
    w = m == 0 ? 1 : m + plus;
  }
  char* p;
  if (i32 err = take_field(l, w, p)) return err;  // w < 0: 1072
  if (m == 0) {
    set(p, ' ', static_cast<u64>(w));
  } else if (m + plus > w) {
    set(p, '*', static_cast<u64>(w));
  } else {
    set(p, ' ', static_cast<u64>(w - m - plus));
    p += w - m - plus;
    if (plus) *p++ = '+';
    set(p, '0', static_cast<u64>(m));
  }
  return 0;
}

namespace detail {

// I editing in a radix other than 10.
template <formatted_record L>
[[gnu::noinline]] i32 radix_field(L& l, i64 w, i64 m, char sign, u64 magnitude, u32 r) {
  char buf[64];
  const int n = radix_digits(buf, magnitude, r);
  if (sign) return wrt_nonzero_integer(l, w, m, 1, sign, buf, n);
  return wrt_nonzero_unsigned(l, w, m, buf, n);
}

// I editing of a magnitude (of 32 or 64 bits): '-' for a negative value,
// '+' for any other under SP, digits in the statement's radix.
template <formatted_record L, class M>
[[gnu::always_inline]] inline i32 i_field(L& l, i64 w, i64 m, M magnitude, bool negative) {
  const edit_fields& e = l.edit();
  if (magnitude == 0) return wrt_integer_zero(l, w, m, e.sign_mode);
  const char sign = negative ? '-' : e.sign_mode == SIGN_PLUS ? '+' : 0;
  if (__builtin_expect(e.radix == 10, 1)) {
    const int n = digits::length(magnitude);
    return integer_field(l, w, m, sign, n, [&](char* p) __attribute__((always_inline)) {
      digits::put(p + n, magnitude, n);
    });
  }
  return radix_field(l, w, m, sign, magnitude, static_cast<u32>(usable_radix(e.radix)));
}

// B, O or Z editing (1, 3 or 4 bits a digit) of an unsigned value.
template <int bits, formatted_record L>
[[gnu::always_inline]] inline i32 bits_field(L& l, i64 w, i64 m, u64 v) {
  if (v == 0) return wrt_integer_zero(l, w, m, 3);
  const int n = digits::length_pow2<bits>(v);
  return integer_field(l, w, m, 0, n, [&](char* p) { digits::put_pow2<bits>(p + n, v, n); });
}

}  // namespace detail

// Iw.m of integer values: the signed ones under SU as the unsigned number
// of their bits; the unsigned ones with '+' under SP only.
template <formatted_record L>
[[gnu::always_inline]] inline i32 wrt_iwm_i4(L& l, i64 w, i64 m, i32 v) {
  const u32 bits = static_cast<u32>(v);
  if (l.edit().sign_mode == SIGN_UNSIGNED) return detail::i_field(l, w, m, bits, false);
  return detail::i_field(l, w, m, v < 0 ? 0u - bits : bits, v < 0);
}
template <formatted_record L>
[[gnu::always_inline]] inline i32 wrt_iwm_i8(L& l, i64 w, i64 m, i64 v) {
  const u64 bits = static_cast<u64>(v);
  if (l.edit().sign_mode == SIGN_UNSIGNED) return detail::i_field(l, w, m, bits, false);
  return detail::i_field(l, w, m, v < 0 ? 0u - bits : bits, v < 0);
}
template <formatted_record L>
[[gnu::always_inline]] inline i32 wrt_iwm_u4(L& l, i64 w, i64 m, u32 v) {
  return detail::i_field(l, w, m, v, false);
}
template <formatted_record L>
[[gnu::always_inline]] inline i32 wrt_iwm_u8(L& l, i64 w, i64 m, u64 v) {
  return detail::i_field(l, w, m, v, false);
}

// Bw.m, Ow.m and Zw.m: the value's bits as an unsigned number, no sign.
template <formatted_record L>
inline i32 wrt_bwm_i4(L& l, i64 w, i64 m, u32 v) {
  return detail::bits_field<1>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_owm_i4(L& l, i64 w, i64 m, u32 v) {
  return detail::bits_field<3>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_zwm_i4(L& l, i64 w, i64 m, u32 v) {
  return detail::bits_field<4>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_bwm_i8(L& l, i64 w, i64 m, u64 v) {
  return detail::bits_field<1>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_owm_i8(L& l, i64 w, i64 m, u64 v) {
  return detail::bits_field<3>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_zwm_i8(L& l, i64 w, i64 m, u64 v) {
  return detail::bits_field<4>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_bwm_u4(L& l, i64 w, i64 m, u32 v) {
  return detail::bits_field<1>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_owm_u4(L& l, i64 w, i64 m, u32 v) {
  return detail::bits_field<3>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_zwm_u4(L& l, i64 w, i64 m, u32 v) {
  return detail::bits_field<4>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_bwm_u8(L& l, i64 w, i64 m, u64 v) {
  return detail::bits_field<1>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_owm_u8(L& l, i64 w, i64 m, u64 v) {
  return detail::bits_field<3>(l, w, m, v);
}
template <formatted_record L>
inline i32 wrt_zwm_u8(L& l, i64 w, i64 m, u64 v) {
  return detail::bits_field<4>(l, w, m, v);
}

// B, O, Z and I editing of an item's bytes read as one number. The _ch
// routines take a CHARACTER item's bytes, the first the most significant;
// the _n routines the bytes of a numeric item in memory order, which they
// reverse in place (the caller passes a copy) before they read them as
// the _ch ones do.
namespace detail {

inline const u8* skip_zero_bytes(const u8* p, i64& n) {
  if (n < 0) n = 0;
  while (n > 0 && *p == 0) {
    ++p;
    --n;
  }
  return p;
}

inline u8* reversed(char* item, i64 n) {
  u8* p = reinterpret_cast<u8*>(item);
  if (n > 0) std::reverse(p, p + n);
  return p;
}

// The digits of a magnitude of n bytes (n > 8, most significant first) in
// radix r, least significant first, into buf; their number. Each pass
// divides by the largest power of r that fits a 32-bit word and gives as
// many digits.
inline i64 long_radix_digits(char* buf, u32* words, const u8* p, i64 n, bool negative, u32 r) {
  const i64 nw = (n + 3) / 4;
  const i64 lead = n - 4 * (nw - 1);
  u32 w0 = negative ? ~u32{0} : 0;
  for (i64 i = 0; i < lead; ++i) w0 = w0 << 8 | p[i];
  words[0] = w0;
  for (i64 i = 1; i < nw; ++i) {
    const u8* q = p + lead + 4 * (i - 1);
    words[i] = u32{q[0]} << 24 | u32{q[1]} << 16 | u32{q[2]} << 8 | q[3];
  }
  if (negative) {
    // Two's complement negation, the carry from the least significant word.
    u32 carry = 1;
    for (i64 i = nw; i-- > 0;) {
      const u32 x = ~words[i] + carry;
      carry = carry && x == 0;
      words[i] = x;
    }
  }
  u64 chunk = r;
  int per_chunk = 1;
  while (chunk * r <= (u64{1} << 32)) {
    chunk *= r;
    ++per_chunk;
  }
  i64 first = 0, count = 0;
  while (first < nw && words[first] == 0) ++first;
  while (first < nw) {
    u64 rem = 0;
    for (i64 i = first; i < nw; ++i) {
      const u64 cur = rem << 32 | words[i];
      words[i] = static_cast<u32>(cur / chunk);
      rem = cur % chunk;
    }
    while (first < nw && words[first] == 0) ++first;
    if (first < nw) {
      for (int d = 0; d < per_chunk; ++d) {
        buf[count++] = digits::digit[rem % r];
        rem /= r;
      }
    } else {
      while (rem) {
        buf[count++] = digits::digit[rem % r];
        rem /= r;
      }
    }
  }
  return count;
}

// I editing of a magnitude of more than 8 bytes: its words and its digits
// on the stack for short items, on the heap (12 when there is none) for
// long ones.
template <formatted_record L>
[[gnu::noinline]] i32 long_i_field(L& l, i64 w, i64 m, const u8* p, i64 n, bool negative,
                                   char sign) {
  const u32 r = static_cast<u32>(usable_radix(l.edit().radix));
  const i64 nw = (n + 3) / 4;
  const i64 cap = 8 * n / (31 - __builtin_clz(r)) + 2;
  u32 stack_words[16];
  char stack_digits[8 * 64 + 2];
  u32* words = stack_words;
  char* buf = stack_digits;
  if (nw > static_cast<i64>(std::size(stack_words))) {
    words = static_cast<u32*>(malloc(static_cast<size_t>(nw) * 4));
    if (!words) return out_of_memory(l, static_cast<u64>(nw) * 4);
  }
  if (cap > static_cast<i64>(sizeof stack_digits)) {
    buf = static_cast<char*>(malloc(static_cast<size_t>(cap)));
    if (!buf) {
      if (words != stack_words) free(words);
      return out_of_memory(l, static_cast<u64>(cap));
    }
  }
  const i64 count = long_radix_digits(buf, words, p, n, negative, r);
  if (w == -1) w = count + 2;
  const i32 err = wrt_nonzero_integer(l, w, m, sign != 0, sign, buf, count);
  if (words != stack_words) free(words);
  if (buf != stack_digits) free(buf);
  return err;
}

// Iw.m of bytes read as a two's-complement number (under SU as an unsigned
// one); w = -1, where it is allowed, is the width of the digits and 2 (3
// for the value zero).
template <formatted_record L>
inline i32 i_of_bytes(L& l, i64 w, i64 m, const u8* p, i64 n, bool minimal_allowed) {
  if (w < 0 && !(minimal_allowed && w == -1)) return l.fail(err::negative_field_width, 0);
  const i32 mode = l.edit().sign_mode;
  bool negative = false;
  if (mode == SIGN_UNSIGNED) {
    p = skip_zero_bytes(p, n);
  } else {
    if (n < 0) n = 0;
    // Redundant sign bytes: a 0x00 before a byte whose top bit is clear
    // (or before nothing), a 0xFF before one whose top bit is set.
    while (n > 0 && ((p[0] == 0 && (n == 1 || !(p[1] & 0x80))) ||
                     (p[0] == 0xFF && n > 1 && (p[1] & 0x80)))) {
      ++p;
      --n;
    }
    negative = n > 0 && (p[0] & 0x80);
  }
  if (n == 0) return wrt_integer_zero(l, w == -1 ? 3 : w, m, mode);
  const char sign = negative ? '-' : mode == SIGN_PLUS ? '+' : 0;
  if (n > 8) return long_i_field(l, w, m, p, n, negative, sign);
  u64 v = negative ? ~u64{0} : 0;
  for (i64 i = 0; i < n; ++i) v = v << 8 | p[i];
  const u64 magnitude = negative ? 0 - v : v;
  if (w == -1) {
    const i32 r = usable_radix(l.edit().radix);
    char buf[64];
    w = (r == 10 ? digits::length(magnitude) : radix_digits(buf, magnitude, static_cast<u32>(r))) +
        2;
  }
  return i_field(l, w, m, magnitude, negative);
}

}  // namespace detail

template <formatted_record L>
inline i32 wrt_bwm_ch(L& l, i64 w, i64 m, const char* item, i64 len) {
  i64 n = len;
  const u8* p = detail::skip_zero_bytes(reinterpret_cast<const u8*>(item), n);
  if (n == 0) return wrt_integer_zero(l, w, m, 3);
  const int h = 31 - __builtin_clz(p[0]);
  // B writes its minimal field in a FORTRAN 77 compatible statement too.
  return detail::integer_field<false>(l, w, m, 0, 8 * (n - 1) + h + 1, [&](char* q) {
    for (int b = h; b >= 0; --b) *q++ = static_cast<char>('0' + ((p[0] >> b) & 1));
    for (i64 i = 1; i < n; ++i)
      for (int b = 7; b >= 0; --b) *q++ = static_cast<char>('0' + ((p[i] >> b) & 1));
  });
}

template <formatted_record L>
inline i32 wrt_owm_ch(L& l, i64 w, i64 m, const char* item, i64 len) {
  i64 n = len;
  const u8* p = detail::skip_zero_bytes(reinterpret_cast<const u8*>(item), n);
  if (n == 0) return wrt_integer_zero(l, w, m, 3);
  // Groups of three bytes, eight digits each, from the least significant
  // end; the leading group of one to three bytes has its own digits.
  const i64 groups = (n - 1) / 3;
  const i64 lead = n - 3 * groups;
  u32 v = 0;
  for (i64 i = 0; i < lead; ++i) v = v << 8 | p[i];
  const int j = digits::length_pow2<3>(v);
  return detail::integer_field(l, w, m, 0, j + 8 * groups, [&](char* q) {
    digits::put_pow2<3>(q + j, v, j);
    q += j;
    for (const u8* g = p + lead; g < p + n; g += 3, q += 8)
      digits::put_pow2<3>(q + 8, u32{g[0]} << 16 | u32{g[1]} << 8 | g[2], 8);
  });
}

template <formatted_record L>
inline i32 wrt_zwm_ch(L& l, i64 w, i64 m, const char* item, i64 len) {
  i64 n = len;
  const u8* p = detail::skip_zero_bytes(reinterpret_cast<const u8*>(item), n);
  if (n == 0) return wrt_integer_zero(l, w, m, 3);
  const bool high = p[0] >= 16;
  return detail::integer_field(l, w, m, 0, 2 * n - 1 + high, [&](char* q) {
    if (high) *q++ = digits::digit[p[0] >> 4];
    *q++ = digits::digit[p[0] & 15];
    for (i64 i = 1; i < n; ++i) {
      *q++ = digits::digit[p[i] >> 4];
      *q++ = digits::digit[p[i] & 15];
    }
  });
}

template <formatted_record L>
inline i32 wrt_iwm_ch(L& l, i64 w, i64 m, const char* item, i64 len) {
  return detail::i_of_bytes(l, w, m, reinterpret_cast<const u8*>(item), len, true);
}

template <formatted_record L>
inline i32 wrt_bwm_n(L& l, i64 w, i64 m, char* item, i64 len) {
  detail::reversed(item, len);
  return wrt_bwm_ch(l, w, m, item, len);
}
template <formatted_record L>
inline i32 wrt_owm_n(L& l, i64 w, i64 m, char* item, i64 len) {
  detail::reversed(item, len);
  return wrt_owm_ch(l, w, m, item, len);
}
template <formatted_record L>
inline i32 wrt_zwm_n(L& l, i64 w, i64 m, char* item, i64 len) {
  detail::reversed(item, len);
  return wrt_zwm_ch(l, w, m, item, len);
}
template <formatted_record L>
inline i32 wrt_iwm_n(L& l, i64 w, i64 m, char* item, i64 len) {
  return detail::i_of_bytes(l, w, m, detail::reversed(item, len), len, false);
}

// A without a width: the whole value.
template <formatted_record L>
inline i32 wrt_a(L& l, const char* text, i64 len) {
  if (len < 1) return 0;
  char* p;
  if (i32 err = take_field(l, len, p)) return err;
  copy(p, text, static_cast<u64>(len));
  return 0;
}

// Aw: a value shorter than w right-justified, a longer one cut after w.
template <formatted_record L>
inline i32 wrt_aw(L& l, i64 w, const char* text, i64 len) {
  if (w < 0) return l.fail(err::negative_field_width, 0);
  if (w == 0) return 0;
  if (len < 0) len = 0;
  char* p;
  if (i32 err = take_field(l, w, p)) return err;
  if (len < w) {
    set(p, ' ', static_cast<u64>(w - len));
    copy(p + (w - len), text, static_cast<u64>(len));
  } else {
    copy(p, text, static_cast<u64>(w));
  }
  return 0;
}

namespace detail {

// Lw: w - 1 blanks and T or F; a width of 0 is an error, except in a
// FORTRAN 77 compatible statement, where it is 1.
template <formatted_record L>
inline i32 logical_field(L& l, i64 w, bool value) {
  if (w <= 0) {
    if (w < 0) return l.fail(err::negative_field_width, 0);
    if (!f77(l)) return l.fail(err::zero_field_width, 0);
    w = 1;
  }
  char* p;
  if (i32 err = take_field(l, w, p)) return err;
  set(p, ' ', static_cast<u64>(w - 1));
  p[w - 1] = value ? 'T' : 'F';
  return 0;
}

}  // namespace detail

template <formatted_record L>
inline i32 wrt_logical_l4(L& l, i64 w, u32 v) {
  return detail::logical_field(l, w, v != 0);
}
template <formatted_record L>
inline i32 wrt_logical_l8(L& l, i64 w, u64 v) {
  return detail::logical_field(l, w, v != 0);
}
// Lw of an item of any length: true when any of its bytes is not 0.
template <formatted_record L>
inline i32 wrt_lwm_ch(L& l, i64 w, const char* item, i64 len) {
  bool value = false;
  for (i64 i = 0; i < len && !value; ++i) value = item[i] != 0;
  return detail::logical_field(l, w, value);
}

// ---------------------------------------------------------------------------
// The editing an item gets under the descriptor op (its words: the code,
// then w, then m, d or e), by the item's kind. The per-type item entries
// run these after the walk; a per-descriptor entry may build the words of
// its descriptor and run them the same way.

namespace detail {

// The width and minimum digit count of a form of B, O, Z or I: first is
// the code of the form without a width, which takes the default width.
struct width_and_digits {
  i64 w;
  i64 m;
};
[[gnu::always_inline]] inline width_and_digits integer_form(const i32* op, i32 first,
                                                            i64 default_width) {
  switch (op[0] - first) {
    case 0: return {default_width, 1};
    case 1: return {op[1], 1};
    default: return {op[1], op[2]};
  }
}

// D, E, EN, ES and F in every form but Dw.dEe, which only the FORTRAN 77
// compatible path takes.
constexpr bool is_real_form(i32 code) {
  return code >= FOP_D && code <= FOP_FWD && code != FOP_DWDE;
}

}  // namespace detail

// CHARACTER items: A and G as A; B, O, Z and I of the bytes.
template <formatted_record L>
inline i32 edit_character(L& l, const i32* op, const char* p, i64 len) {
  if (len < 0) len = 0;
  switch (op[0]) {
    case FOP_A:
    case FOP_G:
      return wrt_a(l, p, len);
    case FOP_AW:
    case FOP_GW:
    case FOP_GWD:
    case FOP_GWDE:
      return wrt_aw(l, op[1], p, len);
    case FOP_B:
    case FOP_BW:
    case FOP_BWM: {
      const auto [w, m] = detail::integer_form(op, FOP_B, len ? 8 * len + 1 : 2);
      return wrt_bwm_ch(l, w, m, p, len);
    }
    case FOP_O:
    case FOP_OW:
    case FOP_OWM: {
      const auto [w, m] = detail::integer_form(op, FOP_O, len ? (8 * len + 2) / 3 + 1 : 2);
      return wrt_owm_ch(l, w, m, p, len);
    }
    case FOP_Z:
    case FOP_ZW:
    case FOP_ZWM: {
      const auto [w, m] = detail::integer_form(op, FOP_Z, len ? 2 * len + 1 : 2);
      return wrt_zwm_ch(l, w, m, p, len);
    }
    case FOP_I:
    case FOP_IW:
    case FOP_IWM: {
      // I without a width: the digits' own.
      const auto [w, m] = detail::integer_form(op, FOP_I, -1);
      return wrt_iwm_ch(l, w, m, p, len);
    }
    default:
      return format_list_item_type_incompat(l);
  }
}

enum class int_kind { integer, unsigned_integer, logical };

namespace detail {

// I editing of an integer item of n bytes: 1- and 2-byte values widened
// with their sign, except under SU and for unsigned items.
template <int n, int_kind kind, formatted_record L>
[[gnu::always_inline]] inline i32 integer_i(L& l, i64 w, i64 m, u64 bits) {
  if constexpr (kind == int_kind::unsigned_integer) {
    if constexpr (n == 8)
      return wrt_iwm_u8(l, w, m, bits);
    else
      return wrt_iwm_u4(l, w, m, static_cast<u32>(bits));
  } else if constexpr (n == 8) {
    return wrt_iwm_i8(l, w, m, static_cast<i64>(bits));
  } else if constexpr (n == 4) {
    return wrt_iwm_i4(l, w, m, static_cast<i32>(bits));
  } else {
    using narrow = std::conditional_t<n == 1, i8, i16>;
    const i32 v = l.edit().sign_mode == SIGN_UNSIGNED ? static_cast<i32>(bits)
                                          : static_cast<i32>(static_cast<narrow>(bits));
    return wrt_iwm_i4(l, w, m, v);
  }
}

// B (1 bit a digit), O (3) or Z (4) of an integer item's bits.
template <int bits, int n, int_kind kind, formatted_record L>
inline i32 integer_bits(L& l, i64 w, i64 m, u64 v) {
  constexpr bool wide = n == 8, sign_free = kind == int_kind::unsigned_integer;
  if constexpr (bits == 1) {
    if constexpr (wide) return sign_free ? wrt_bwm_u8(l, w, m, v) : wrt_bwm_i8(l, w, m, v);
    else return sign_free ? wrt_bwm_u4(l, w, m, static_cast<u32>(v))
                          : wrt_bwm_i4(l, w, m, static_cast<u32>(v));
  } else if constexpr (bits == 3) {
    if constexpr (wide) return sign_free ? wrt_owm_u8(l, w, m, v) : wrt_owm_i8(l, w, m, v);
    else return sign_free ? wrt_owm_u4(l, w, m, static_cast<u32>(v))
                          : wrt_owm_i4(l, w, m, static_cast<u32>(v));
  } else {
    if constexpr (wide) return sign_free ? wrt_zwm_u8(l, w, m, v) : wrt_zwm_i8(l, w, m, v);
    else return sign_free ? wrt_zwm_u4(l, w, m, static_cast<u32>(v))
                          : wrt_zwm_i4(l, w, m, static_cast<u32>(v));
  }
}

// The bits of an item of n bytes as a REAL: 4 and 8 bytes as the REAL of
// that size, 1 and 2 bytes in the low bytes of a REAL(16).
template <int n>
inline real_value real_of_bits(u64 bits) {
  real_value v{n == 4 || n == 8 ? n : 16, {}};
  memcpy(v.bytes, &bits, n);
  return v;
}

}  // namespace detail

// INTEGER, unsigned and LOGICAL items of n bytes; bits holds the item's
// bytes, zero-extended.
template <int n, int_kind kind, formatted_record L>
[[gnu::always_inline]] inline i32 edit_integer(L& l, const i32* op, u64 bits) {
  constexpr i64 width = n == 8 ? 23 : n == 4 ? 12 : 7;  // I, O, Z and G
  constexpr i64 b_width = 8 * n + 1;
  constexpr bool logical = kind == int_kind::logical;
  // The forms of I editing (G of an integer is I) meet at one field.
  i64 w, m = 1;
  switch (op[0]) {
    case FOP_I:
      w = width;
      break;
    case FOP_IW:
      w = op[1];
      break;
    case FOP_IWM:
      w = op[1];
      m = op[2];
      break;
    case FOP_G:
      if constexpr (logical) return detail::logical_field(l, 2, bits != 0);
      w = width;
      break;
    case FOP_GW:
    case FOP_GWD:
    case FOP_GWDE:
      if constexpr (logical) return detail::logical_field(l, op[1], bits != 0);
      w = op[1];
      break;
    case FOP_B:
    case FOP_BW:
    case FOP_BWM: {
      const auto [bw, bm] = detail::integer_form(op, FOP_B, b_width);
      return detail::integer_bits<1, n, kind>(l, bw, bm, bits);
    }
    case FOP_O:
    case FOP_OW:
    case FOP_OWM: {
      const auto [ow, om] = detail::integer_form(op, FOP_O, width);
      return detail::integer_bits<3, n, kind>(l, ow, om, bits);
    }
    case FOP_Z:
    case FOP_ZW:
    case FOP_ZWM: {
      const auto [zw, zm] = detail::integer_form(op, FOP_Z, width);
      return detail::integer_bits<4, n, kind>(l, zw, zm, bits);
    }
    case FOP_A:  // the item's bytes in storage order
      return wrt_a(l, reinterpret_cast<const char*>(&bits), n);
    case FOP_AW:
      return wrt_aw(l, op[1], reinterpret_cast<const char*>(&bits), n);
    case FOP_L:
      if constexpr (logical) return detail::logical_field(l, 2, bits != 0);
      return format_list_item_type_incompat(l);
    case FOP_LW:
      if constexpr (logical) return detail::logical_field(l, op[1], bits != 0);
      return format_list_item_type_incompat(l);
    default:
      // The real descriptors edit the item's bits; Dw.dEe takes none.
      if (!logical && detail::is_real_form(op[0]))
        return edit_real(l, op, detail::real_of_bits<n>(bits));
      return format_list_item_type_incompat(l);
  }
  return detail::integer_i<n, kind>(l, w, m, bits);
}

// REAL items of n bytes (4, 8 or 16) and each part of a COMPLEX item,
// their bytes in memory order.
template <int n, formatted_record L>
inline i32 edit_real_item(L& l, const i32* op, const u8* bytes) {
  constexpr i64 width = n == 4 ? 12 : n == 8 ? 23 : 44;  // I, O and Z
  constexpr i64 b_width = 8 * n + 1;
  const char* text = reinterpret_cast<const char*>(bytes);
  char copy[n];  // the _n routines reverse their bytes
  memcpy(copy, bytes, n);
  switch (op[0]) {
    case FOP_A:
      return wrt_a(l, text, n);
    case FOP_AW:
      return wrt_aw(l, op[1], text, n);
    case FOP_B:
    case FOP_BW:
    case FOP_BWM: {
      const auto [w, m] = detail::integer_form(op, FOP_B, b_width);
      return wrt_bwm_n(l, w, m, copy, n);
    }
    case FOP_O:
    case FOP_OW:
    case FOP_OWM: {
      const auto [w, m] = detail::integer_form(op, FOP_O, width);
      return wrt_owm_n(l, w, m, copy, n);
    }
    case FOP_Z:
    case FOP_ZW:
    case FOP_ZWM: {
      const auto [w, m] = detail::integer_form(op, FOP_Z, width);
      return wrt_zwm_n(l, w, m, copy, n);
    }
    case FOP_I:
    case FOP_IW:
    case FOP_IWM: {
      const auto [w, m] = detail::integer_form(op, FOP_I, width);
      return wrt_iwm_n(l, w, m, copy, n);
    }
    case FOP_G:
    case FOP_GW:
    case FOP_GWD:
    case FOP_GWDE:
      return edit_real(l, op, real_of(bytes, n));
    default:
      if (detail::is_real_form(op[0])) return edit_real(l, op, real_of(bytes, n));
      return format_list_item_type_incompat(l);
  }
}

// The FORTRAN 77 compatible editing of an item of size bytes, chosen by
// the descriptor and the size alone: image holds the item's first 16
// bytes over zeros, item is its storage (a CHARACTER item's own, the image
// for any other).
template <formatted_record L>
inline i32 edit_f77(L& l, const i32* op, const u8* image, const char* item, i64 size) {
  if (size < 0) size = 0;
  const i32 code = op[0];
  if (code < FOP_A || code > FOP_ZWM) return bad_format(l);
  u64 v8;
  u32 v4;
  u16 v2;
  memcpy(&v8, image, 8);
  memcpy(&v4, image, 4);
  memcpy(&v2, image, 2);
  const u8 v1 = image[0];
  switch (code) {
    case FOP_A:
      return wrt_a(l, item, size);
    case FOP_AW:
      return wrt_aw(l, op[1], item, size);
    case FOP_B:
    case FOP_BW:
    case FOP_BWM:
      return bad_format(l);
    case FOP_I:
    case FOP_IW:
    case FOP_IWM: {
      // The value of 1, 2, 4 or 8 bytes that the size gives.
      const i64 width = size == 1 || size == 2 || size == 3 ? 7 : size >= 4 && size < 8 ? 12 : 23;
      const auto [w, m] = detail::integer_form(op, FOP_I, width);
      const bool su = l.edit().sign_mode == SIGN_UNSIGNED;
      if (size == 1) return wrt_iwm_i4(l, w, m, su ? i32{v1} : i32{static_cast<i8>(v1)});
      if (size == 2 || size == 3)
        return wrt_iwm_i4(l, w, m, su ? i32{v2} : i32{static_cast<i16>(v2)});
      if (size >= 4 && size < 8) return wrt_iwm_i4(l, w, m, static_cast<i32>(v4));
      return wrt_iwm_i8(l, w, m, static_cast<i64>(v8));
    }
    case FOP_O:
    case FOP_OW:
    case FOP_OWM:
    case FOP_Z:
    case FOP_ZW:
    case FOP_ZWM: {
      const bool octal = code <= FOP_OWM;
      if (size == 1 || size == 2 || size == 4 || size == 8) {
        const auto [w, m] =
            detail::integer_form(op, octal ? FOP_O : FOP_Z, size == 8 ? 23 : size == 4 ? 12 : 7);
        const u64 v = size == 1 ? v1 : size == 2 ? v2 : size == 4 ? v4 : v8;
        if (size == 8) return octal ? wrt_owm_i8(l, w, m, v) : wrt_zwm_i8(l, w, m, v);
        return octal ? wrt_owm_i4(l, w, m, static_cast<u32>(v))
                     : wrt_zwm_i4(l, w, m, static_cast<u32>(v));
      }
      // Any other size: the bytes as a string.
      const i64 character = octal ? (8 * size + 2) / 3 + 1 : 2 * size + 1;
      const auto [w, m] = detail::integer_form(
          op, octal ? FOP_O : FOP_Z,
          size == 0 ? 2 : size == 3 ? 12 : size < 8 ? 23 : std::max<i64>(44, character));
      return octal ? wrt_owm_ch(l, w, m, item, size) : wrt_zwm_ch(l, w, m, item, size);
    }
    case FOP_L:
    case FOP_LW: {
      const i64 w = code == FOP_L ? 2 : op[1];
      if (size > 8) return wrt_lwm_ch(l, w, item, size);
      if (size == 8) return wrt_logical_l8(l, w, v8);
      return wrt_logical_l4(l, w, v4);  // judged by the first four bytes
    }
    default:
      // Every real descriptor, G included, on the REAL of the size: 4, 8,
      // or for any other the REAL(16) image, by this path's rules.
      return edit_real<true>(l, op,
                             real_of(image, size == 4 || size == 8 ? static_cast<i32>(size) : 16));
  }
}

// ---------------------------------------------------------------------------
// The item entries over a layer: the walk to the item's descriptor, the
// editing, the walk past it.

template <formatted_record L>
[[gnu::always_inline]] inline i32 write_character(L& l, const char* p, i64 len) {
  return edit_next_item(l, [&](const i32* op) { return edit_character(l, op, p, len); });
}

template <int n, int_kind kind, formatted_record L>
[[gnu::always_inline]] inline i32 write_integer(L& l, u64 bits) {
  return edit_next_item(l, [&](const i32* op) { return edit_integer<n, kind>(l, op, bits); });
}

template <int n, formatted_record L>
inline i32 write_real(L& l, const void* value) {
  u8 bytes[n];
  memcpy(bytes, value, n);
  return edit_next_item(l, [&](const i32* op) { return edit_real_item<n>(l, op, bytes); });
}

// The result of an item of a FORTRAN 77 compatible statement: a layer that
// cuts fields at its record end has the last word on it
// (after_compatible_item): output of the statement that was cut makes the
// item fail.
template <formatted_record L>
[[gnu::always_inline]] inline i32 compatible_item_result(L& l, i32 err) {
  if constexpr (requires { { l.after_compatible_item(err) } -> std::same_as<i32>; })
    return l.after_compatible_item(err);
  else
    return err;
}

// The FORTRAN 77 compatible item path: the image in two halves, bytes 0 to
// 7 first.
template <formatted_record L>
inline i32 f77compat_item(L& l, u64 lo, u64 hi, const char* item, i64 size) {
  u8 image[16];
  memcpy(image, &lo, 8);
  memcpy(image + 8, &hi, 8);
  const walk_stop w = write_to_data_edit_descriptor(l);
  if (w.err) return w.err;
  const i32 err = edit_f77(l, w.op, image, item, size);
  if (__builtin_expect(err == 0, 1)) past_descriptor(l, w);
  return compatible_item_result(l, err);
}

// The image an item hands to that path: its first min(size, 16) bytes
// over sixteen zeros.
struct item_image {
  alignas(8) u8 bytes[16] = {};
  item_image(const void* p, i64 size) {
    const i64 n = size < 0 ? 0 : size > 16 ? 16 : size;
    if (n) memcpy(bytes, p, static_cast<size_t>(n));
  }
  u64 lo() const {
    u64 v;
    memcpy(&v, bytes, 8);
    return v;
  }
  u64 hi() const {
    u64 v;
    memcpy(&v, bytes + 8, 8);
    return v;
  }
  const char* chars() const { return reinterpret_cast<const char*>(bytes); }
};

}  // namespace varn::rec
