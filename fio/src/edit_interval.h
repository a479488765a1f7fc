// The INTERVAL items of formatted WRITE under the descriptor the walk
// stopped at, over any record layer: A, B, I, O and Z give a field of
// asterisks, the real, V and Y descriptors the interval editing.
#pragma once
#include "edit_output.h"
#include "format.h"
#include "format_walk.h"
#include "record.h"
#include "varn.h"

namespace varn::rec {

// w asterisks in a field that is stored whole or not at all.
template <formatted_record L>
inline i32 fill_by_asterisk(L& l, i64 w) {
  if (i32 err = refuse_cut(l, w)) return err;
  char* p;
  if (i32 err = take_field(l, w, p)) return err;
  set(p, '*', static_cast<u64>(w));
  return 0;
}

// An INTERVAL item of n bytes (8: two REAL(4) bounds, 16: two REAL(8)) at
// p, lower bound first. The op position moves past a descriptor the item
// takes also when its editing failed; a descriptor it does not take is
// 1215 with the position on it.
template <int n, formatted_record L>
inline i32 write_interval(L& l, const void* p) {
  (void)p;
  const walk_stop w = write_to_data_edit_descriptor(l);
  if (w.err) return w.err;
  const i32* op = w.op;
  i32 err;
  switch (op[0]) {
    case FOP_A:
    case FOP_B:
    case FOP_I:
    case FOP_O:
    case FOP_Z:
      err = fill_by_asterisk(l, n);
      break;
    case FOP_AW:
    case FOP_BW:
    case FOP_IW:
    case FOP_OW:
    case FOP_ZW:
    case FOP_BWM:
    case FOP_IWM:
    case FOP_OWM:
    case FOP_ZWM:
      err = fill_by_asterisk(l, op[1]);
      break;
    default:
      // TEMPORARY, until the interval editing is built: the real, V and Y
      // descriptors are refused like those the item does not take.
      return format_list_item_type_incompat(l);
  }
  past_descriptor(l, w);
  return err;
}

}  // namespace varn::rec
