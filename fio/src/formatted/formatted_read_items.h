// The item entries of a formatted input statement kind, written once: each
// row of the kind's list in formatted.h (VARN_SFR_ITEMS ...) becomes an
// entry that reads its item through run(STMT*, edit), which the kind's
// file defines over its input layer, and in a FORTRAN 77 compatible
// statement through the kind's reader by size F77(STMT*, item, size).
#pragma once
#include "formatted.h"
#include "input_items.h"
#include "interval_input.h"
#include "varn.h"

namespace varn::rec::in::item_entry {

template <int, class L, class F77>
[[gnu::always_inline]] inline i32 character(L& l, F77&& f77, char* item, i64 length) {
  return read_character_item(l, item, length, f77);
}
template <int n, class L, class F77>
[[gnu::always_inline]] inline i32 integer(L& l, F77&& f77, void* item) {
  return read_list_item<item_kind::integer, n>(l, item, f77);
}
template <int n, class L, class F77>
[[gnu::always_inline]] inline i32 unsigned_integer(L& l, F77&& f77, void* item) {
  return read_list_item<item_kind::unsigned_integer, n>(l, item, f77);
}
template <int n, class L, class F77>
[[gnu::always_inline]] inline i32 logical(L& l, F77&& f77, void* item) {
  return read_list_item<item_kind::logical, n>(l, item, f77);
}
template <int n, class L, class F77>
[[gnu::always_inline]] inline i32 real(L& l, F77&& f77, void* item) {
  return read_list_item<item_kind::real, n>(l, item, f77);
}
template <int n, class L, class F77>
[[gnu::always_inline]] inline i32 two_reals(L& l, F77&& f77, void* item) {
  return read_complex_item<n / 2>(l, item, f77);
}
// INTERVAL items: two REAL(4) or two REAL(8) bounds, the lower first; no
// FORTRAN 77 compatible path.
template <int n, class L, class F77>
[[gnu::always_inline]] inline i32 interval(L& l, F77&&, void* item) {
  return read_interval_item(l, item, n / 2);
}

}  // namespace varn::rec::in::item_entry

// One row of a kind's item list: the entry over the kind's run and its
// reader by size F77.
#define VARN_FORMATTED_READ_ITEM(NAME, EDITING, N, STMT, F77)                                \
  i32 NAME(STMT* s, VARN_READ_ITEM_PARAMETERS_##EDITING) noexcept {                           \
    return run(s, [&](auto& l) {                                                              \
      return varn::rec::in::item_entry::EDITING<N>(                                           \
          l, [s](void* p, i64 size) { return F77(s, p, size); },                              \
          VARN_READ_ITEM_ARGUMENTS_##EDITING);                                                \
    });                                                                                       \
  }
