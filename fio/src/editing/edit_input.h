// Input editing, written once over the input record layer (record.h): how a
// field of w characters is delimited at the position, what its end past the
// record end means, and I editing into items of every size. The layers of
// sequential, direct-access and internal-file READ run these unchanged.
#pragma once
#include <cstring>

#include "error_numbers.h"
#include "formatted.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

// The field of w characters at the position. A separator (',', or ';'
// under DECIMAL='COMMA') inside the record ends it early and is consumed;
// without one the field covers w positions, of which those past the record
// end are missing.
struct input_field {
  char* begin;
  char* end;      // after its last character inside the record, before a separator
  char* next;     // where the position goes: past the separator, or begin + w
  i64 missing;    // positions past the record end; none when a separator ended it
};

template <input_record L>
[[gnu::always_inline]] inline char separator(L& l) {
  return (l.flags() & SF_DECIMAL_COMMA) ? ';' : ',';
}

// The separator among the n characters from b, or null; the short fields
// of most formats without a call.
[[gnu::always_inline]] inline char* find_separator(char* b, i64 n, char sep) {
  if (n > 16) return static_cast<char*>(memchr(b, sep, static_cast<size_t>(n)));
  for (i64 i = 0; i < n; ++i)
    if (b[i] == sep) return b + i;
  return nullptr;
}

// The field of w positions as it is when no separator ends it early.
template <input_record L>
[[gnu::always_inline]] inline input_field whole_field(L& l, i32 w) {
  auto& c = l.record();
  char* const b = c.pos;
  const i64 in_record = c.end - b;  // negative when a tab went past the end
  if (__builtin_expect(in_record >= w, 1)) return {b, b + w, b + w, 0};
  if (in_record > 0) return {b, c.end, b + w, w - in_record};
  return {b, b, b + w, w};
}

template <input_record L>
[[gnu::always_inline]] inline input_field delimit(L& l, i32 w) {
  const input_field f = whole_field(l, w);
  if (char* q = find_separator(f.begin, f.end - f.begin, separator(l))) return {f.begin, q, q + 1, 0};
  return f;
}

// The width checks every field of I, B, O, Z, L and real input begins
// with: 1072 for w < 0, 1073 for 0, before the record is looked at.
template <input_record L>
[[gnu::always_inline]] inline i32 check_width(L& l, i32 w) {
  if (__builtin_expect(w > 0, 1)) return 0;
  return l.fail(w < 0 ? err::negative_field_width : err::zero_field_width, 0);
}

// The position moves to next, past a field, and the high-water mark with
// it, but never past the record end: a non-advancing READ resumes at the
// mark, and one whose last field has no characters and follows a tab past
// the end leaves the record without an end-of-record condition.
template <input_record L>
[[gnu::always_inline]] inline void move_past(L& l, char* next) {
  auto& c = l.record();
  c.pos = next;
  l.reached(next < c.end ? next : c.end);
}

// The field is done: the position moves past it; a field that ended past
// the record end meets the layer's rule.
template <input_record L>
[[gnu::always_inline]] inline i32 finish_field(L& l, const input_field& f) {
  move_past(l, f.next);
  if (__builtin_expect(f.missing == 0, 1)) return 0;
  return l.past_end();
}

// The first character of the field that is not a blank, or end.
inline char* skip_blanks(char* p, char* end) {
  while (p < end && *p == ' ') ++p;
  return p;
}

// A character of the field as a digit of radix r (2 to 36): its value, or
// blank_digit for a blank, or bad_char when it is not a digit of any radix
// this editor takes (a letter under a radix of 10 or less included);
// values of r and more are for the caller to refuse.
inline constexpr unsigned blank_digit = 0x100;
inline constexpr unsigned bad_char = 0x200;
template <bool decimal>
[[gnu::always_inline]] inline unsigned digit_value(unsigned char ch, unsigned r) {
  const unsigned d = ch - '0';
  if (d < 10) return d;
  if (ch == ' ') return blank_digit;
  if constexpr (!decimal) {
    const unsigned letter = (ch | 0x20u) - 'a';
    if (letter < 26 && r > 10) return letter + 10;
  }
  return bad_char;
}

// What an integer editor makes of a field, scanned in one pass that also
// finds the separator ending it.
template <class V>
struct scanned_integer {
  char* bad;  // the first character it cannot take (err says why), or null
  i32 err;
  char* end;       // the field's end inside the record: its separator, or the limit
  bool separated;  // a separator ended it
  bool any;        // it has a character besides blanks
  bool overflow;
  bool negative;
  V value;
};

// The radix of I editing: R sets it; a radix outside 2 to 36, which only a
// run-time value can bring, reads as 10.
template <input_record L>
[[gnu::always_inline]] inline unsigned input_radix(L& l) {
  return static_cast<unsigned>(usable_radix(l.edit().radix));
}

// The members of the I family with a fixed size: the running value, how it
// overflows, the range stored and the errors.
template <class V, class Item, bool is_signed, int test, u64 top, const V* table>
struct integer_spec {
  using value = V;
  using item = Item;
  static constexpr bool signed_item = is_signed;
  static constexpr i32 bad_error = is_signed ? err::bad_integer_field : err::bad_unsigned_field;
  static constexpr i32 overflow_error =
      is_signed ? err::integer_overflow_on_input : err::unsigned_overflow_on_input;
  // The largest value that may still be multiplied by r; radix 10 has its
  // limit built in.
  template <bool decimal>
  [[gnu::always_inline]] static V limit(unsigned r) {
    if constexpr (decimal)
      return static_cast<V>(top / 10);
    else
      return table[r];
  }
  // One digit step, value * r + d; true when the value overflows. The mark
  // is kept by the caller, so the value past an overflow does not matter.
  template <bool decimal>
  [[gnu::always_inline]] static bool step(V& v, unsigned r, unsigned d) {
    if constexpr (test == 0) {  // the running value is compared after the step
      v = v * r + d;
      return v > top;
    } else if constexpr (test == 1) {  // the limit of the radix is tested first
      const bool over = v > limit<decimal>(r);
      v = v * r + d;
      return over;
    } else {  // the limit first, then the carry of adding the digit
      const bool over = v > limit<decimal>(r);
      return __builtin_add_overflow(v * r, static_cast<V>(d), &v) | over;
    }
  }
  [[gnu::always_inline]] static bool fits(V v, bool negative) {
    if constexpr (is_signed)
      return negative ? v <= static_cast<V>(top) : v < static_cast<V>(top);
    else
      return true;
  }
};

// Scans the field from p up to lim (its w positions, or the record end
// before them) as I editing in radix r under the blank mode: leading
// blanks, a sign, digits, up to a separator. The first offending character
// in field order decides, whatever follows; an overflow is only marked, so
// that a later offending character is still found.
template <class S, bool decimal>
[[gnu::always_inline]] inline scanned_integer<typename S::value> scan_integer(
    char* p, char* lim, char sep, unsigned r, bool bz) {
  using V = typename S::value;
  scanned_integer<V> s{nullptr, 0, lim, false, false, false, false, 0};
  if constexpr (decimal) r = 10;
  while (p < lim && *p == ' ') ++p;
  if (p < lim && *p != sep) {
    s.any = true;
    if (*p == '-' || *p == '+') {
      if (*p == '-') {
        if constexpr (!S::signed_item) {
          s.bad = p;
          s.err = S::bad_error;
          return s;
        }
        s.negative = true;
      }
      ++p;
    }
  }
  for (; p < lim; ++p) {
    unsigned d = digit_value<decimal>(static_cast<unsigned char>(*p), r);
    if (__builtin_expect(d >= r, 0)) {
      if (d == blank_digit) {
        if (!bz) continue;
        d = 0;
      } else if (*p == sep) {
        s.end = p;
        s.separated = true;
        return s;
      } else {
        s.bad = p;
        s.err = d == bad_char ? S::bad_error : i32{err::digit_exceeds_radix};
        return s;
      }
    }
    s.overflow |= S::template step<decimal>(s.value, r, d);
  }
  return s;
}

inline void store_bytes(void* item, const void* v, size_t n) { memcpy(item, v, n); }

// The editor's answer to an offending character: the layer's (the unit's
// input-error handler or the character's error). After a replacement the
// field is looked at again, delimited again when the new character is a
// separator or a blank.
enum class retry { none, convert, delimit };
template <input_record L>
[[gnu::always_inline]] inline i32 offer(L& l, char* bad, i32 err, retry* again) {
  if (i32 st = l.bad_character(bad, err)) return st;
  *again = (*bad == separator(l) || *bad == ' ') ? retry::delimit : retry::convert;
  return 0;
}

// Iw editing into an item of the size of S::item (rd_iw_i1 .. rd_iw_u8):
// the field delimited, its characters counted and converted in one pass.
template <class S, input_record L>
inline i32 read_integer(L& l, i32 w, void* item) {
  using V = typename S::value;
  if (i32 err = check_width(l, w)) return err;
  auto& c = l.record();
  char* const b = c.pos;
  const i64 in_record = c.end - b;  // negative when a tab went past the end
  char* const lim = in_record >= w ? b + w : in_record > 0 ? c.end : b;
  bool counted = false;
  for (;;) {
    const unsigned r = input_radix(l);
    const bool bz = l.flags() & FR_BLANK_ZERO;
    const char sep = separator(l);
    scanned_integer<V> v = r == 10 ? scan_integer<S, true>(b, lim, sep, 10, bz)
                                   : scan_integer<S, false>(b, lim, sep, r, bz);
    if (__builtin_expect(v.bad != nullptr, 0)) {
      // The field as delimited before any replacement counts.
      if (!counted) {
        char* q = find_separator(v.bad, lim - v.bad, sep);
        l.taken((q ? q : lim) - b);
        counted = true;
      }
      retry again;
      if (i32 st = offer(l, v.bad, v.err, &again)) return st;
      continue;  // scanned again from its start: a separator now ends it early
    }
    if (!counted) l.taken(v.end - b);
    const input_field f = v.separated ? input_field{b, v.end, v.end + 1, 0}
                                      : input_field{b, lim, b + w, (b + w) - lim};
    if (!v.any) {
      // A blank field is zero; an empty one past the end of a PAD='NO'
      // record leaves the item as it was.
      if (!(f.missing && l.keeps_item_past_end())) {
        const typename S::item zero = 0;
        store_bytes(item, &zero, sizeof zero);
      }
      return finish_field(l, f);
    }
    // Under BZ the positions missing past the record end are zeros.
    if (bz)
      for (i64 k = f.missing; k > 0 && v.value != 0 && !v.overflow; --k)
        v.overflow = r == 10 ? S::template step<true>(v.value, 10, 0)
                             : S::template step<false>(v.value, r, 0);
    if (__builtin_expect(v.overflow || !S::fits(v.value, v.negative), 0))
      return l.fail(S::overflow_error, 0);
    const auto stored = static_cast<typename S::item>(v.negative ? V{0} - v.value : v.value);
    store_bytes(item, &stored, sizeof stored);
    return finish_field(l, f);
  }
}

using i1_spec = integer_spec<u32, u8, true, 0, 128, nullptr>;
using i2_spec = integer_spec<u32, u16, true, 0, 32768, nullptr>;
using i4_spec = integer_spec<u32, u32, true, 1, u64{1} << 31, __f95_max_multiplicand_4>;
using i8_spec = integer_spec<u64, u64, true, 1, u64{1} << 63, __f95_max_multiplicand_8>;
using u1_spec = integer_spec<u32, u8, false, 0, 255, nullptr>;
using u2_spec = integer_spec<u32, u16, false, 0, 65535, nullptr>;
using u4_spec = integer_spec<u32, u32, false, 2, 0xffffffffu, __f95_max_multiplicand_u4>;
using u8_spec = integer_spec<u64, u64, false, 2, ~u64{0}, __f95_max_multiplicand_u8>;

// An item of no bytes may come without an address.
inline void clear(u8* item, i64 n) {
  if (n > 0) memset(item, 0, static_cast<size_t>(n));
}

// The n bytes in the opposite order.
inline void reverse_bytes(u8* item, i64 n) {
  for (i64 i = 0, j = n - 1; i < j; ++i, --j) {
    const u8 t = item[i];
    item[i] = item[j];
    item[j] = t;
  }
}

// The integer of any size n, built in place as a base-256 number, most
// significant byte first (rd_iw_n, rd_iw_ch); least_first then turns it
// into the machine's order.
template <input_record L>
inline i32 read_wide_integer(L& l, i32 w, u8* item, i64 n, bool least_first) {
  if (n < 0) n = 0;
  if (i32 err = check_width(l, w)) return err;
  bool counted = false;
  for (;;) {
    const input_field f = delimit(l, w);
    if (!counted) {
      l.taken(f.end - f.begin);
      counted = true;
    }
    for (;;) {
      char* p = skip_blanks(f.begin, f.end);
      if (p == f.end) {
        if (!(f.missing && l.keeps_item_past_end())) clear(item, n);
        return finish_field(l, f);
      }
      clear(item, n);
      bool negative = false;
      if (*p == '-' || *p == '+') negative = *p++ == '-';
      while (p < f.end && (*p == ' ' || *p == '0')) ++p;
      const unsigned r = input_radix(l);
      const bool bz = l.flags() & FR_BLANK_ZERO;
      i64 used = 0;  // bytes of the number so far, from the last one back
      bool overflow = false;
      auto step = [&](unsigned d) {
        unsigned carry = d;
        for (i64 i = n - 1; i >= n - used; --i) {
          const unsigned t = item[i] * r + carry;
          item[i] = static_cast<u8>(t);
          carry = t >> 8;
        }
        if (carry) {
          if (used < n)
            item[n - 1 - used++] = static_cast<u8>(carry);
          else
            overflow = true;
        }
      };
      char* bad = nullptr;
      i32 bad_err = 0;
      for (; p < f.end; ++p) {
        unsigned d = digit_value<false>(static_cast<unsigned char>(*p), r);
        if (d == blank_digit) {
          if (!bz) continue;
          d = 0;
        } else if (d >= r) {
          bad = p;
          bad_err = d == bad_char ? i32{err::bad_integer_field} : i32{err::digit_exceeds_radix};
          break;
        }
        if (!overflow) step(d);
      }
      if (__builtin_expect(bad != nullptr, 0)) {
        retry again;
        if (i32 st = offer(l, bad, bad_err, &again)) return st;
        if (again == retry::convert) continue;
        break;
      }
      if (bz)
        for (i64 k = f.missing; k > 0 && used > 0 && !overflow; --k) step(0);
      if (negative && used > 0) {
        unsigned carry = 1;
        for (i64 i = n - 1; i >= 0; --i) {
          const unsigned t = static_cast<u8>(~item[i]) + carry;
          item[i] = static_cast<u8>(t);
          carry = t >> 8;
        }
      }
      const bool sign_bit = n > 0 && (item[0] & 0x80);
      if (overflow || (used > 0 && sign_bit != negative)) return l.fail(err::integer_overflow_on_input, 0);
      if (least_first) reverse_bytes(item, n);
      return finish_field(l, f);
    }
  }
}

// Q: the characters left in the record, 0 at or past its end; neither the
// position nor the SIZE= count moves. A count above what an item of 1, 2 or
// 4 bytes holds is the overflow error of its kind (the signed limits for
// INTEGER and LOGICAL items); an item of another size takes nothing.
template <input_record L>
inline i32 read_count(L& l, void* item, i64 bytes, bool is_signed) {
  if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) return 0;
  auto& c = l.record();
  const i64 left = c.end > c.pos ? c.end - c.pos : 0;
  if (bytes < 8) {
    const i64 largest = (i64{1} << (8 * bytes - (is_signed ? 1 : 0))) - 1;
    if (left > largest)
      return l.fail(is_signed ? err::integer_overflow_on_input : err::unsigned_overflow_on_input, 0);
  }
  store_bytes(item, &left, static_cast<size_t>(bytes));
  return 0;
}

// B, O and Z: a digit of 1, 3 or 4 bits, or blank_digit, or the error of a
// character that is none (1079 for a decimal digit beyond the descriptor's,
// 1080 for anything else).
template <int bits>
[[gnu::always_inline]] inline unsigned bit_digit(unsigned char ch, i32* err) {
  const unsigned d = ch - '0';
  if (ch == ' ') return blank_digit;
  if constexpr (bits == 4) {
    if (d < 10) return d;
    const unsigned letter = (ch | 0x20u) - 'a';
    if (letter < 6) return letter + 10;
  } else {
    if (d < (1u << bits)) return d;
    if (d < 10) {
      *err = err::digit_exceeds_radix;
      return bad_char;
    }
  }
  *err = err::bad_integer_field;
  return bad_char;
}

// Bw, Ow and Zw editing (rd_bw_n .. rd_zw_ch): the field's digits as a bit
// pattern of n bytes, assembled from its least significant end a byte at a
// time, the most significant byte first in the item; least_first then turns
// it into the machine's order. The whole field is examined before a byte is
// placed, so a bad character wins over an overflow. A pattern that needs
// more than n bytes is 1030, except that a FORTRAN 77 compatible READ keeps
// the low bytes of an O or Z field.
template <int bits, input_record L>
inline i32 read_bits(L& l, i32 w, u8* item, i64 n, bool least_first) {
  if (n < 0) n = 0;
  if (i32 err = check_width(l, w)) return err;
  bool counted = false;
  for (;;) {
    const input_field f = delimit(l, w);
    if (!counted) {
      l.taken(f.end - f.begin);
      counted = true;
    }
    for (;;) {
      char* first = f.begin;
      while (first < f.end && (*first == ' ' || *first == '0')) ++first;
      if (first == f.end) {
        if (!(f.missing && l.keeps_item_past_end())) clear(item, n);
        return finish_field(l, f);
      }
      char* bad = nullptr;
      i32 bad_err = 0;
      for (char* p = first; p < f.end; ++p)
        if (bit_digit<bits>(static_cast<unsigned char>(*p), &bad_err) == bad_char) {
          bad = p;
          break;
        }
      if (__builtin_expect(bad != nullptr, 0)) {
        retry again;
        if (i32 st = offer(l, bad, bad_err, &again)) return st;
        if (again == retry::convert) continue;
        break;
      }
      const bool bz = l.flags() & FR_BLANK_ZERO;
      u32 pending = 0;  // bits not yet placed, the lowest first
      int held = 0;
      i64 placed = 0;   // bytes placed, from the last one back
      bool overflow = false;
      auto digit = [&](unsigned d) {
        pending |= d << held;
        held += bits;
        if (held >= 8) {
          if (placed == n) return false;
          item[n - 1 - placed++] = static_cast<u8>(pending);
          pending >>= 8;
          held -= 8;
        }
        return true;
      };
      // Under BZ the positions missing past the record end are zeros.
      if (bz)
        for (i64 k = f.missing; k > 0 && !overflow; --k) overflow = !digit(0);
      for (char* p = f.end; p > first && !overflow;) {
        --p;
        i32 unused;
        unsigned d = bit_digit<bits>(static_cast<unsigned char>(*p), &unused);
        if (d == blank_digit) {
          if (!bz) continue;
          d = 0;
        }
        overflow = !digit(d);
      }
      if (!overflow && pending != 0) {
        if (placed == n)
          overflow = true;
        else
          item[n - 1 - placed++] = static_cast<u8>(pending);
      }
      if (overflow) {
        if (bits == 1 || !(l.flags() & SF_F77_READ)) return l.fail(err::integer_overflow_on_input, 0);
      } else {
        clear(item, n - placed);
      }
      if (least_first) reverse_bytes(item, n);
      return finish_field(l, f);
    }
  }
}

// Aw editing (rd_aw): the w positions at the position, characters all, no
// separator; an item shorter than the field takes its rightmost len
// positions, a longer one is filled with blanks, except past the end of a
// PAD='NO' record, where it keeps the rest of its contents. w = 0 takes
// nothing and fills the item.
template <input_record L>
inline i32 read_characters(L& l, i64 w, char* item, i64 len) {
  if (__builtin_expect(w < 0, 0)) return l.fail(err::negative_field_width, 0);
  if (len < 0) len = 0;
  auto& c = l.record();
  char* const b = c.pos;
  const i64 in_record = c.end - b;  // negative when a tab went past the end
  const i64 k = in_record >= w ? w : in_record > 0 ? in_record : 0;
  if (k) l.taken(k);
  const i64 from = len >= w ? 0 : w - len;  // the first position taken
  const i64 copied = k > from ? k - from : 0;
  copy(item, b + from, static_cast<u64>(copied));
  const input_field f{b, b + k, b + w, w - k};
  if (len > copied && !(f.missing && l.keeps_item_past_end()))
    memset(item + copied, ' ', static_cast<size_t>(len - copied));
  return finish_field(l, f);
}

// Lw editing (rd_logical_1 .. rd_logical_8): the first nonblank character,
// or the one after a leading '.', decides: T or F in either case; the rest
// of the field is not looked at. A blank field is false.
template <class Item, input_record L>
inline i32 read_logical(L& l, i32 w, void* item) {
  if (i32 err = check_width(l, w)) return err;
  bool counted = false;
  for (;;) {
    const input_field f = delimit(l, w);
    if (!counted) {
      l.taken(f.end - f.begin);
      counted = true;
    }
    for (;;) {
      char* p = skip_blanks(f.begin, f.end);
      Item v = 0;
      if (p == f.end) {
        if (!(f.missing && l.keeps_item_past_end())) store_bytes(item, &v, sizeof v);
        return finish_field(l, f);
      }
      if (*p == '.') {
        p = skip_blanks(p + 1, f.end);
        if (p == f.end) {
          store_bytes(item, &v, sizeof v);
          return finish_field(l, f);
        }
      }
      const char letter = static_cast<char>(*p | 0x20);
      if (__builtin_expect(letter != 't' && letter != 'f', 0)) {
        retry again;
        if (i32 st = offer(l, p, err::bad_logical_field, &again)) return st;
        if (again == retry::convert) continue;
        break;
      }
      v = letter == 't';
      store_bytes(item, &v, sizeof v);
      return finish_field(l, f);
    }
  }
}

}  // namespace varn::rec
