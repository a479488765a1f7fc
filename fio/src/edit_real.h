// The D, E, EN, ES, F and G editing of REAL values, as the item editing of
// every formatted output engine reaches it: a REAL item, each part of a
// COMPLEX item, and the bits of any other item under a real descriptor.
#pragma once
#include <cstring>

#include "record.h"
#include "varn.h"

namespace varn::rec {

// A value for the real editing: REAL(4), REAL(8) or REAL(16) by its size,
// its bytes in memory order.
struct real_value {
  i32 size;
  alignas(16) u8 bytes[16];
};

inline real_value real_of(const void* p, i32 size) {
  real_value v{size, {}};
  memcpy(v.bytes, p, static_cast<size_t>(size));
  return v;
}

// TEMPORARY, until the real editing is built: every real field is refused
// with 1215. This function is the one place the item editing hands a
// value to the real editing under op (a D, E, EN, ES, F or G descriptor
// the item's row accepts); the real editing replaces its body.
template <formatted_record L>
inline i32 edit_real(L& l, const i32* op, const real_value& v) {
  (void)op;
  (void)v;
  return format_list_item_type_incompat(l);
}

}  // namespace varn::rec
