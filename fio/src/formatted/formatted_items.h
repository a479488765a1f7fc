// The item entries of a formatted output statement kind, written once: each
// row of the kind's list in formatted.h (VARN_SFW_ITEMS ...) becomes an
// entry that runs its item through run(STMT*, edit), which the kind's file
// defines over its record layer. In a FORTRAN 77 compatible statement every
// item but the unsigned ones takes the kind's item path F77(STMT*, lo, hi,
// chars, size), which edits by the item's size alone.
#pragma once
#include <cstring>
#include <type_traits>

#include "base_conversion.h"
#include "edit_interval.h"
#include "edit_output.h"
#include "formatted.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec::item_entry {

template <int n>
using bits_of = std::conditional_t<
    n == 1, u8, std::conditional_t<n == 2, u16, std::conditional_t<n == 4, u32, u64>>>;

// The item's n bytes on the FORTRAN 77 compatible path; false in any other
// statement.
template <int n, class S, class F77>
[[gnu::always_inline]] inline bool by_size(S* s, F77 f77, const void* item, i32& result) {
  if (__builtin_expect((s->flags & SF_F77_WRITE) == 0, 1)) return false;
  const item_image image(item, n);
  result = f77(s, image.lo(), image.hi(), image.chars(), n);
  return true;
}

template <int, class S, class Run, class F77>
[[gnu::always_inline]] inline i32 character(S* s, Run run, F77 f77, const char* text, i64 len) {
  if (__builtin_expect((s->flags & SF_F77_WRITE) != 0, 0)) {
    const item_image image(text, len);
    return f77(s, image.lo(), image.hi(), text, len < 0 ? 0 : len);
  }
  return run(s, [&](auto& l) { return write_character(l, text, len); });
}

template <int n, int_kind kind, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 integer_of(S* s, Run run, F77 f77, T v) {
  if constexpr (kind != int_kind::unsigned_integer) {
    i32 result;
    if (by_size<n>(s, f77, &v, result)) return result;
  }
  const u64 bits = static_cast<bits_of<n>>(v);
  return run(s, [&](auto& l) { return write_integer<n, kind>(l, bits); });
}
template <int n, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 integer(S* s, Run run, F77 f77, T v) {
  return integer_of<n, int_kind::integer>(s, run, f77, v);
}
template <int n, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 unsigned_integer(S* s, Run run, F77 f77, T v) {
  return integer_of<n, int_kind::unsigned_integer>(s, run, f77, v);
}
template <int n, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 logical(S* s, Run run, F77 f77, T v) {
  return integer_of<n, int_kind::logical>(s, run, f77, v);
}

template <int n, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 real(S* s, Run run, F77 f77, T v) {
  i32 result;
  if (by_size<n>(s, f77, &v, result)) return result;
  return run(s, [&](auto& l) { return write_real<n>(l, &v); });
}
// Compiled code aligns the value only to its 32-bit words.
template <int n, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 real_ref(S* s, Run run, F77 f77, const T* v) {
  T x;
  memcpy(&x, v, sizeof x);
  return real<n>(s, run, f77, x);
}
// A COMPLEX item is two REAL items: the imaginary part walks on to the
// next descriptor.
template <int n, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 two_reals(S* s, Run run, F77 f77, const T* z) {
  using part = std::conditional_t<std::is_same_v<T, quadcomplex>, quadruple, T>;
  static_assert(sizeof(part) * 2 == n);
  part parts[2];
  memcpy(parts, z, sizeof parts);
  if (i32 err = real<n / 2>(s, run, f77, parts[0])) return err;
  return real<n / 2>(s, run, f77, parts[1]);
}
// INTERVAL items: two REAL(4) or two REAL(8) bounds, lower first.
template <int n, class S, class Run, class F77, class T>
[[gnu::always_inline]] inline i32 interval(S* s, Run run, F77, const T* v) {
  return run(s, [&](auto& l) { return write_interval<n>(l, v); });
}

}  // namespace varn::rec::item_entry

// One row of a kind's item list: the entry over the kind's run and its
// FORTRAN 77 compatible item path F77.
#define VARN_FORMATTED_WRITE_ITEM(NAME, EDITING, T, N, STMT, F77)                          \
  i32 NAME(STMT* s, VARN_WRITE_ITEM_PARAMETERS_##EDITING(T)) noexcept {                     \
    return varn::rec::item_entry::EDITING<N>(                                                \
        s, [](STMT* b, auto&& edit) { return run(b, edit); }, F77,                           \
        VARN_WRITE_ITEM_ARGUMENTS_##EDITING);                                                \
  }

// The kind's FORTRAN 77 compatible item path.
#define VARN_FORMATTED_WRITE_F77_ITEM(NAME, STMT)                                           \
  i32 NAME(STMT* s, u64 lo, u64 hi, const char* item, i64 size) noexcept {                  \
    return run(s, [&](auto& l) { return varn::rec::f77compat_item(l, lo, hi, item, size); }); \
  }
