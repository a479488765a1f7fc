// The item entries of a formatted output statement kind K with block STMT,
// each running its item through run(STMT*, item), which the kind's file
// defines over its record layer. In a FORTRAN 77 compatible statement
// every item but the unsigned ones takes the kind's item path
// __f90_K_f77compat, which edits by the item's size alone.
#pragma once
#include <cstring>

#include "base_conversion.h"
#include "edit_interval.h"
#include "edit_output.h"
#include "statements.h"
#include "varn.h"

// Generates the output item entries of one statement kind, so that kinds differ only in the run
// they supply. Except for unsigned items, a scalar entry first tests SF_F77_WRITE: when it is set,
// the value's bytes go through an item_image to the kind's f77compat entry, otherwise run gets a
// lambda that calls the writer for the item's type and size on the layer. Complex entries call the
// real entry once per part and so inherit that choice. The macro here returns from the function it
// stands in, so it must come before any output of the item; image_ lives until that call is done.
#define VARN_F77_ITEM(K, s, value, size)                                                   \
  if (__builtin_expect(((s)->flags & SF_F77_WRITE) != 0, 0)) {                             \
    const varn::rec::item_image image_(value, size);                                      \
    return __f90_##K##_f77compat(s, image_.lo(), image_.hi(), image_.chars(), size);       \
  }

// T is the argument type and n the item's size, and the two differ for small items: i1 arrives as
// an i32. The cast through bits_type cuts the value to n bytes and zero-extends it, so -1 as i1
// reaches write_integer as 255, not as 64 one bits; the writer has to take the sign from n and the
// kind. The compatible path instead gets the address of v with size n, which names the low-order
// bytes only on a little-endian machine. The lambda holds bits by reference, so run must finish
// with it before it returns.
#define VARN_INTEGER_ITEM_ENTRY(K, STMT, T, suffix, n, kind, bits_type)                   \
  i32 __f90_##K##_##suffix(STMT* s, T v) noexcept {                                        \
    if constexpr (varn::rec::int_kind::kind != varn::rec::int_kind::unsigned_integer) {   \
      VARN_F77_ITEM(K, s, &v, n)                                                          \
    }                                                                                      \
    const u64 bits = static_cast<bits_type>(v);                                            \
    return run(s, [&](auto& l) {                                                           \
      return varn::rec::write_integer<n, varn::rec::int_kind::kind>(l, bits);              \
    });                                                                                    \
  }

// Expand this where run for STMT is already declared. The f77compat entry comes first because the
// entries below call it. A character item passes its own text there, with a negative length turned
// into 0, while write_character gets the length as it came. A complex entry copies both parts
// before editing, then returns at once if the real part fails, so the imaginary part uses no
// descriptor after an error. The number given to write_interval is the size of the whole pair: 8
// for two 4-byte bounds, 16 for two 8-byte ones.
#define VARN_FORMATTED_ITEM_ENTRIES(K, STMT)                                               \
  i32 __f90_##K##_f77compat(STMT* s, u64 lo, u64 hi, const char* item, i64 size) noexcept {\
    return run(s, [&](auto& l) { return varn::rec::f77compat_item(l, lo, hi, item, size); });\
  }                                                                                        \
  i32 __f90_##K##_ch(STMT* s, const char* text, i64 len) noexcept {                        \
    if (__builtin_expect((s->flags & SF_F77_WRITE) != 0, 0)) {                             \
      const varn::rec::item_image image_(text, len);                                      \
      return __f90_##K##_f77compat(s, image_.lo(), image_.hi(), text, len < 0 ? 0 : len);  \
    }                                                                                      \
    return run(s, [&](auto& l) { return varn::rec::write_character(l, text, len); });      \
  }                                                                                        \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i32, i1, 1, integer, u8)                                \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i32, i2, 2, integer, u16)                               \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i32, i4, 4, integer, u32)                               \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i64, i8, 8, integer, u64)                               \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, u32, u1, 1, unsigned_integer, u8)                       \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, u32, u2, 2, unsigned_integer, u16)                      \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, u32, u4, 4, unsigned_integer, u32)                      \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, u64, u8, 8, unsigned_integer, u64)                      \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i32, l1, 1, logical, u8)                                \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i32, l2, 2, logical, u16)                               \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i32, l4, 4, logical, u32)                               \
  VARN_INTEGER_ITEM_ENTRY(K, STMT, i64, l8, 8, logical, u64)                               \
  i32 __f90_##K##_r4(STMT* s, float v) noexcept {                                          \
    VARN_F77_ITEM(K, s, &v, 4)                                                             \
    return run(s, [&](auto& l) { return varn::rec::write_real<4>(l, &v); });               \
  }                                                                                        \
  i32 __f90_##K##_r8(STMT* s, double v) noexcept {                                         \
    VARN_F77_ITEM(K, s, &v, 8)                                                             \
    return run(s, [&](auto& l) { return varn::rec::write_real<8>(l, &v); });               \
  }                                                                                        \
  i32 __f90_##K##_r16(STMT* s, quadruple v) noexcept {                                     \
    VARN_F77_ITEM(K, s, &v, 16)                                                            \
    return run(s, [&](auto& l) { return varn::rec::write_real<16>(l, &v); });              \
  }                                                                                        \
  /* compiled code aligns the value only to its 32-bit words */                            \
  i32 __f90_##K##_r16_ref(STMT* s, const quadruple* v) noexcept {                          \
    quadruple q;                                                                           \
    memcpy(&q, v, sizeof q);                                                               \
    return __f90_##K##_r16(s, q);                                                          \
  }                                                                                        \
  /* A COMPLEX item is two REAL items: the imaginary part walks on to the */               \
  /* next descriptor. */                                                                   \
  i32 __f90_##K##_c4(STMT* s, const float* z) noexcept {                                   \
    float parts[2];                                                                        \
    memcpy(parts, z, sizeof parts);                                                        \
    if (i32 err = __f90_##K##_r4(s, parts[0])) return err;                                 \
    return __f90_##K##_r4(s, parts[1]);                                                    \
  }                                                                                        \
  i32 __f90_##K##_c8(STMT* s, const double* z) noexcept {                                  \
    double parts[2];                                                                       \
    memcpy(parts, z, sizeof parts);                                                        \
    if (i32 err = __f90_##K##_r8(s, parts[0])) return err;                                 \
    return __f90_##K##_r8(s, parts[1]);                                                    \
  }                                                                                        \
  /* INTERVAL items: two REAL(4) or two REAL(8) bounds, lower first */                      \
  i32 __f90_##K##_ia8(STMT* s, const float* v) noexcept {                                  \
    return run(s, [&](auto& l) { return varn::rec::write_interval<8>(l, v); });            \
  }                                                                                        \
  i32 __f90_##K##_ia16(STMT* s, const double* v) noexcept {                                \
    return run(s, [&](auto& l) { return varn::rec::write_interval<16>(l, v); });           \
  }                                                                                        \
  i32 __f90_##K##_c16(STMT* s, const quadcomplex* z) noexcept {                            \
    quadcomplex parts;                                                                     \
    memcpy(&parts, z, sizeof parts);                                                       \
    if (i32 err = __f90_##K##_r16(s, parts.re)) return err;                                \
    return __f90_##K##_r16(s, parts.im);                                                   \
  }
