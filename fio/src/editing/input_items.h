// The editing each kind of item gets under a data edit descriptor on
// input, over any input record layer: the item entries of every READ
// engine run these after the walk, and the per-descriptor entries with the
// words of the descriptor they stand for.
#pragma once
#include <cstring>

#include "base_conversion.h"
#include "edit_input.h"
#include "format.h"
#include "format_walk.h"
#include "real_input.h"
#include "record.h"
#include "varn.h"

namespace varn::rec::in {

// What a data edit descriptor is, as the item entries choose the editing.
enum class descriptor : u8 { refused, q, a, b, o, z, real, g, i, l };

constexpr descriptor descriptor_of(i32 code) {
  switch (code) {
    case FOP_Q: return descriptor::q;
    case FOP_A: case FOP_AW: return descriptor::a;
    case FOP_B: case FOP_BW: case FOP_BWM: return descriptor::b;
    case FOP_O: case FOP_OW: case FOP_OWM: return descriptor::o;
    case FOP_Z: case FOP_ZW: case FOP_ZWM: return descriptor::z;
    case FOP_G: case FOP_GW: case FOP_GWD: case FOP_GWDE: return descriptor::g;
    case FOP_I: case FOP_IW: case FOP_IWM: return descriptor::i;
    case FOP_L: case FOP_LW: return descriptor::l;
  }
  return code >= FOP_D && code <= FOP_FWD ? descriptor::real : descriptor::refused;
}
struct descriptor_table {
  descriptor of[FOP_LAST + 1];
};
constexpr descriptor_table descriptors = [] {
  descriptor_table t{};
  for (i32 c = 0; c <= FOP_LAST; ++c) t.of[c] = descriptor_of(c);
  return t;
}();

// The width of a descriptor: its w, or the item's default when it has none
// (the forms without w are the first of their family).
inline i32 width(const i32* op, i32 first_form, i32 default_width) {
  return op[0] == first_form ? default_width : op[1];
}
// A default width that a long CHARACTER item would take past 32 bits.
constexpr i32 capped(i64 w) { return w > 0x7fffffff ? 0x7fffffff : static_cast<i32>(w); }
// I, O and Z without a width, by the item's size; O and Z on items of
// other sizes (a FORTRAN 77 compatible READ) take the digits of their bits.
constexpr i32 default_integer_width(i64 n) {
  return n == 1 || n == 2 ? 7 : n == 4 ? 12 : n == 8 ? 23 : n == 16 ? 44 : capped(3 * n);
}
constexpr bool table_size(i64 n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 16; }
constexpr i32 default_octal_width(i64 n) {
  return table_size(n) ? default_integer_width(n) : n <= 0 ? 1 : capped((8 * n + 2) / 3);
}
constexpr i32 default_hex_width(i64 n) {
  return table_size(n) ? default_integer_width(n) : n <= 0 ? 1 : capped(2 * n);
}

// w and d of a real descriptor: the item's defaults without w, d = 0 with
// w alone; e plays no part on input.
struct real_width {
  i32 w, d;
};
inline real_width real_width_of(const i32* op, i64 n) {
  const i32 c = op[0];
  const i32 form = c >= FOP_G ? c - FOP_G : c >= FOP_F ? c - FOP_F : (c - FOP_D) % 4;
  if (form == 0) return n == 4 ? real_width{15, 7} : n == 8 ? real_width{25, 16} : real_width{42, 33};
  return {op[1], form == 1 ? 0 : op[2]};
}

// A real field into an item of n bytes: a REAL of its size, or for 1 and 2
// bytes the low bytes of a REAL(16), stored only when the whole read
// succeeds.
template <int N, input_record L>
inline i32 real_editor(L& l, const i32* op, void* item) {
  const real_width rw = real_width_of(op, N);
  if constexpr (N == 4 || N == 8 || N == 16) {
    return read_real(l, rw.w, rw.d, item, N);
  } else {
    quadruple t{0, 0};
    const i32 st = read_real(l, rw.w, rw.d, &t, 16);
    if (st == 0) memcpy(item, &t, N);
    return st;
  }
}

enum class item_kind { integer, unsigned_integer, logical, real };

// The I editor of an item, over the layer the entry has: REAL items take
// the integer's bits, REAL(16) ones through the editor of any size.
template <item_kind K, int N, input_record L>
[[gnu::always_inline]] inline i32 integer_editor(L& l, i32 w, void* item) {
  if constexpr (K == item_kind::unsigned_integer) {
    if constexpr (N == 1) return read_integer<u1_spec>(l, w, item);
    if constexpr (N == 2) return read_integer<u2_spec>(l, w, item);
    if constexpr (N == 4) return read_integer<u4_spec>(l, w, item);
    if constexpr (N == 8) return read_integer<u8_spec>(l, w, item);
  } else {
    if constexpr (N == 1) return read_integer<i1_spec>(l, w, item);
    if constexpr (N == 2) return read_integer<i2_spec>(l, w, item);
    if constexpr (N == 4) return read_integer<i4_spec>(l, w, item);
    if constexpr (N == 8) return read_integer<i8_spec>(l, w, item);
    if constexpr (N == 16) return read_wide_integer(l, w, static_cast<u8*>(item), 16, true);
  }
}

template <int N, input_record L>
[[gnu::always_inline]] inline i32 logical_editor(L& l, i32 w, void* item) {
  if constexpr (N == 1) return read_logical<u8>(l, w, item);
  if constexpr (N == 2) return read_logical<u16>(l, w, item);
  if constexpr (N == 4) return read_logical<u32>(l, w, item);
  if constexpr (N == 8) return read_logical<u64>(l, w, item);
}

// An INTEGER, unsigned, LOGICAL or REAL item of N bytes under the
// descriptor op. A descriptor never converts between integer and real
// values: I, B, O and Z give a REAL item their bits, A its characters, a
// real descriptor an INTEGER item the bits of a REAL of its size.
template <item_kind K, int N, input_record L>
inline i32 edit_item(L& l, const i32* op, void* item) {
  u8* const bytes = static_cast<u8*>(item);
  switch (descriptors.of[op[0]]) {
    case descriptor::q:
      if constexpr (K == item_kind::real) break;
      else return read_count(l, item, N, K != item_kind::unsigned_integer);
    case descriptor::a:
      return read_characters(l, width(op, FOP_A, N), static_cast<char*>(item), N);
    case descriptor::b:
      return read_bits<1>(l, width(op, FOP_B, 8 * N), bytes, N, true);
    case descriptor::o:
      return read_bits<3>(l, width(op, FOP_O, default_integer_width(N)), bytes, N, true);
    case descriptor::z:
      return read_bits<4>(l, width(op, FOP_Z, default_integer_width(N)), bytes, N, true);
    case descriptor::real:
      if constexpr (K == item_kind::logical) break;
      else return real_editor<N>(l, op, item);
    case descriptor::g:
      if constexpr (K == item_kind::logical) return logical_editor<N>(l, width(op, FOP_G, 2), item);
      else if constexpr (K == item_kind::real) return real_editor<N>(l, op, item);
      else return integer_editor<K, N>(l, width(op, FOP_G, default_integer_width(N)), item);
    case descriptor::i:
      return integer_editor<K == item_kind::real ? item_kind::integer : K, N>(
          l, width(op, FOP_I, default_integer_width(N)), item);
    case descriptor::l:
      if constexpr (K == item_kind::logical) return logical_editor<N>(l, width(op, FOP_L, 2), item);
      else break;
    default:
      break;
  }
  return l.fail(err::item_descriptor_mismatch, 0);
}

// A CHARACTER item of len characters: A and G copy, B, O, Z and I read the
// characters as one number, first byte most significant.
template <input_record L>
inline i32 edit_character(L& l, const i32* op, char* item, i64 len) {
  const i64 c = len < 0 ? 0 : len;
  u8* const bytes = reinterpret_cast<u8*>(item);
  switch (descriptors.of[op[0]]) {
    case descriptor::a:
      return read_characters(l, op[0] == FOP_A ? c : op[1], item, c);
    case descriptor::g:
      return read_characters(l, op[0] == FOP_G ? c : op[1], item, c);
    case descriptor::b:
      return read_bits<1>(l, width(op, FOP_B, c ? capped(8 * c) : 1), bytes, c, false);
    case descriptor::o:
      return read_bits<3>(l, width(op, FOP_O, c ? capped((8 * c + 2) / 3) : 1), bytes, c, false);
    case descriptor::z:
      return read_bits<4>(l, width(op, FOP_Z, c ? capped(2 * c) : 1), bytes, c, false);
    case descriptor::i:
      return read_wide_integer(l, width(op, FOP_I, c == 1 ? 4 : capped(3 * c)), bytes, c, false);
    default:
      return l.fail(err::item_descriptor_mismatch, 0);
  }
}

// The FORTRAN 77 compatible editing of an item of size bytes, chosen by
// the descriptor and the size alone.
template <input_record L>
inline i32 edit_f77(L& l, const i32* op, void* item, i64 size) {
  u8* const bytes = static_cast<u8*>(item);
  switch (descriptors.of[op[0]]) {
    case descriptor::q:
      return read_count(l, item, size, true);  // other sizes take nothing
    case descriptor::a:
      return read_characters(l, op[0] == FOP_A ? size : op[1], static_cast<char*>(item), size);
    case descriptor::real:
    case descriptor::g: {
      const real_width rw = real_width_of(op, size);
      if (size == 4 || size == 8 || size == 16) return read_real(l, rw.w, rw.d, item, size);
      // Any other size: the first bytes of a REAL(16), once it has a value.
      quadruple t{0, 0};
      bool stored = false;
      const i32 st = read_real(l, rw.w, rw.d, &t, 16, &stored);
      if (stored && size > 0) memcpy(item, &t, static_cast<size_t>(size < 16 ? size : 16));
      return st;
    }
    case descriptor::i: {
      const i32 w = width(op, FOP_I, default_integer_width(size == 16 ? 8 : size));
      switch (size) {
        case 1: return read_integer<i1_spec>(l, w, item);
        case 2: return read_integer<i2_spec>(l, w, item);
        case 4: return read_integer<i4_spec>(l, w, item);
        case 8:
        case 16: return read_integer<i8_spec>(l, w, item);  // an INTEGER(8) in its first bytes
        default: return read_wide_integer(l, w, bytes, size, true);
      }
    }
    case descriptor::l: {
      const i32 w = width(op, FOP_L, 2);
      switch (size) {
        case 1: return read_logical<u8>(l, w, item);
        case 2: return read_logical<u16>(l, w, item);
        case 4: return read_logical<u32>(l, w, item);
        case 8: return read_logical<u64>(l, w, item);
        default: {
          // An item of another size: its last byte alone holds the value.
          constexpr u64 none = ~u64{0};
          u64 t = none;
          const i32 st = read_logical<u64>(l, w, &t);
          if (t != none && size > 0) bytes[size - 1] = t != 0;
          return st;
        }
      }
    }
    case descriptor::o:
      return read_bits<3>(l, width(op, FOP_O, default_octal_width(size)), bytes, size, true);
    case descriptor::z:
      return read_bits<4>(l, width(op, FOP_Z, default_hex_width(size)), bytes, size, true);
    default:
      // B, and every op without editing here, is a format error.
      return l.fail(err::format_error, 0);
  }
}

// One item of the I/O list, as every READ engine's item entries read it:
// the walk to the next data edit descriptor and the item's editing under
// it, through the layer l. A FORTRAN 77 compatible statement hands every
// item but an unsigned one to f77(item, size), the engine's reader by
// size. A layer that counts the items of a statement counts it
// (count_item) unless it is the second part of a COMPLEX item.
template <item_kind K, int N, bool counted = true, input_record L, class F77>
[[gnu::always_inline]] inline i32 read_list_item(L& l, void* item, F77&& f77) {
  if constexpr (K != item_kind::unsigned_integer) {
    if constexpr (counted && requires { l.count_item(); }) l.count_item();
    if (__builtin_expect((l.flags() & SF_F77_READ) != 0, 0)) return f77(item, i64{N});
  }
  return edit_next_item(l, [&](const i32* op) { return edit_item<K, N>(l, op, item); });
}

// A COMPLEX item: two REAL items of N bytes, each under its own
// descriptor, counted as one; the imaginary part is not read after a
// failed real part.
template <int N, input_record L, class F77>
[[gnu::always_inline]] inline i32 read_complex_item(L& l, void* item, F77&& f77) {
  if (i32 err = read_list_item<item_kind::real, N>(l, item, f77)) return err;
  return read_list_item<item_kind::real, N, false>(l, static_cast<u8*>(item) + N, f77);
}

// A CHARACTER item of length characters.
template <input_record L, class F77>
[[gnu::always_inline]] inline i32 read_character_item(L& l, char* item, i64 length, F77&& f77) {
  if constexpr (requires { l.count_item(); }) l.count_item();
  if (__builtin_expect((l.flags() & SF_F77_READ) != 0, 0)) return f77(item, length);
  return edit_next_item(l, [&](const i32* op) { return edit_character(l, op, item, length); });
}

}  // namespace varn::rec::in
