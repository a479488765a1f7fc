// The item entries of a formatted input statement kind K with block STMT,
// written once: each reads its item through run(STMT*, edit), which the
// kind's file defines over its input layer, and in a FORTRAN 77
// compatible statement through the kind's reader by size,
// varn::K::K_f77compat(STMT*, item, size).
#pragma once
#include "input_items.h"
#include "varn.h"

// Generates the input item entries of one statement kind, each a single call of run with a lambda
// that reads into the caller's item. Unlike the output entries, these do not test for the
// compatible mode themselves: they hand the reader a callable that leads to the kind's f77compat
// reader, and the choice is made further down. That callable captures the statement pointer by
// value and takes address and size from the reader. The item arrives as an untyped address, so
// kind and n are all that tells i4, u4, l4 and r4 apart; a wrong pair here would still compile.
#define VARN_READ_ITEM_ENTRY(K, STMT, suffix, kind, n)                                      \
  i32 __f90_##K##_##suffix(STMT* s, void* item) noexcept {                                  \
    return run(s, [&](auto& l) {                                                            \
      return varn::rec::in::read_list_item<varn::rec::in::item_kind::kind, n>(               \
          l, item, [s](void* p, i64 size) { return varn::K::K##_f77compat(s, p, size); });  \
    });                                                                                     \
  }
// n is the size of one part, not of the whole item: c4 stands for two 4-byte reals, 8 bytes of
// storage. Both parts are read within one call of run, whereas the output side enters run once for
// each part.
#define VARN_READ_COMPLEX_ENTRY(K, STMT, suffix, n)                                         \
  i32 __f90_##K##_##suffix(STMT* s, void* item) noexcept {                                  \
    return run(s, [&](auto& l) {                                                            \
      return varn::rec::in::read_complex_item<n>(                                           \
          l, item, [s](void* p, i64 size) { return varn::K::K##_f77compat(s, p, size); });  \
    });                                                                                     \
  }

// Before this is expanded, the kind must have declared both run for STMT and K_f77compat in
// namespace varn::K, since the entries name them directly. A character item is the one whose size
// is known only at run time; its length is passed on unchanged, with no clamping of a negative
// value here. A further item type needs one more line with its suffix, kind and size.
#define VARN_FORMATTED_READ_ITEM_ENTRIES(K, STMT)                                           \
  i32 __f90_##K##_ch(STMT* s, char* item, i64 length) noexcept {                            \
    return run(s, [&](auto& l) {                                                            \
      return varn::rec::in::read_character_item(                                            \
          l, item, length, [s](void* p, i64 size) { return varn::K::K##_f77compat(s, p, size); }); \
    });                                                                                     \
  }                                                                                         \
  VARN_READ_ITEM_ENTRY(K, STMT, i1, integer, 1)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, i2, integer, 2)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, i4, integer, 4)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, i8, integer, 8)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, u1, unsigned_integer, 1)                                    \
  VARN_READ_ITEM_ENTRY(K, STMT, u2, unsigned_integer, 2)                                    \
  VARN_READ_ITEM_ENTRY(K, STMT, u4, unsigned_integer, 4)                                    \
  VARN_READ_ITEM_ENTRY(K, STMT, u8, unsigned_integer, 8)                                    \
  VARN_READ_ITEM_ENTRY(K, STMT, l1, logical, 1)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, l2, logical, 2)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, l4, logical, 4)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, l8, logical, 8)                                             \
  VARN_READ_ITEM_ENTRY(K, STMT, r4, real, 4)                                                \
  VARN_READ_ITEM_ENTRY(K, STMT, r8, real, 8)                                                \
  VARN_READ_ITEM_ENTRY(K, STMT, r16, real, 16)                                              \
  VARN_READ_COMPLEX_ENTRY(K, STMT, c4, 4)                                                   \
  VARN_READ_COMPLEX_ENTRY(K, STMT, c8, 8)                                                   \
  VARN_READ_COMPLEX_ENTRY(K, STMT, c16, 16)
