// The editing of INTERVAL items in formatted output, written once for
// every record layer: the V forms (both bounds in brackets, each rounded
// outward), Y editing (one number whose digits but the last are certain),
// the empty interval, and the choice of the editing by descriptor.
//
// As for REAL values, the fields are laid out by ordinary functions
// (edit_interval.cpp) into w reserved characters; only the reservation, the
// move of the position and the exit are templates over the layer. An
// INTERVAL field is reserved whole or not at all (allocate_whole_field).
// No ROUND= mode, rounding descriptor or FORTRAN 77 setting changes the
// outward rounding of a bound.
#pragma once
#include <cstring>

#include "edit_real.h"
#include "format.h"
#include "format_walk.h"
#include "intervals.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

namespace interval {

// The forms of a V field and of one bound.
enum class form : u8 { e, en, es, f, g };

// Where a field's characters go: p moves past each one stored.
struct sink {
  char* p;
};

// What the interval fields depend on: the sign mode, the scale factor and
// the DECIMAL mode of the statement, and nothing of its rounding or
// FORTRAN 77 bits.
inline real::context context_of(u32 flags, const edit_fields& e) {
  return {flags & (SF_DECIMAL_POINT | SF_DECIMAL_COMMA), e.scale, e.sign_mode};
}

// The fields below store exactly w characters at s (reserved by the
// caller) and return 0, or an error number with s past what they stored.
// item: two REAL(4) (size 8) or two REAL(8) bounds (size 16), lower first.
//
// A V field of width w >= 7 of a non-empty interval.
i32 v_field(sink& s, const real::context& c, i64 w, i64 d, i64 e, form f, const void* item,
            int size);
// The empty interval: [EMPTY, blanks, ] (w >= 7).
void empty_field(sink& s, i64 w);
// The Y field of width w (at least its minimum width) of a non-empty
// interval; e_only: the single-number and point forms take their E form.
i32 y_field(sink& s, const real::context& c, i64 w, i64 d, i64 e, const void* item, int size,
            bool e_only);
// The narrowest Y field that is not asterisks.
// (d + 10 for the F form, whose e is 3; a wider e asks for its own room.)
inline i64 y_minimum_width(i64 d, i64 e, bool e_only) {
  return e_only || e > 3 ? d + e + 7 : d + 10;
}

// One bound in w characters, rounded toward minus (direction 1) or plus
// infinity (direction 2); a REAL(8) bound, and a REAL(4) one in any form
// but E, is asterisks below 7 characters.
i32 bound_r4(sink& s, const real::context& c, form f, i64 w, i64 d, i64 e, u32 direction,
             float x);
i32 bound_r8(sink& s, const real::context& c, form f, i64 w, i64 d, i64 e, u32 direction,
             double x);

// The single-number form of Y editing and the point form of a degenerate
// interval, into w reserved characters.
void y_single_number(sink& s, const real::context& c, const char* digits, i64 decpt, i64 w,
                     i64 e, i64 d, bool negative, bool e_only);
i32 y_point_r4(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool e_only, float x);
i32 y_point_r8(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool e_only, double x);

}  // namespace interval

namespace detail {

// Reserves the w characters of an interval field and has write(sink,
// context) store them. After an error the position and the record's
// high-water mark stand after what was stored, and the layer's exit takes
// over.
template <formatted_record L, class Write>
inline i32 interval_field(L& l, i64 w, Write&& write) {
  cursor& c0 = l.record();
  const i64 kept = (c0.high > c0.pos ? c0.high : c0.pos) - c0.start;
  if (i32 err = allocate_whole_field(l, w)) return err;
  cursor& c = l.record();
  interval::sink s{c.pos};
  if (const i32 err = write(s, interval::context_of(l.flags(), l.edit()))) {
    c.pos = s.p;
    c.high = c.start + kept > s.p ? c.start + kept : s.p;
    return l.fail(err, 0);
  }
  c.pos += w;
  return 0;
}

// The bounds of an item of size bytes, copied (compiled code may align
// them no further than their own kind).
struct interval_item {
  alignas(8) u8 bytes[16];
  interval_item(const void* p, int size) { memcpy(bytes, p, static_cast<size_t>(size)); }
};

}  // namespace detail

// w asterisks, nothing for w = 0; 1072 for w < 0.
template <formatted_record L>
inline i32 fill_by_asterisk(L& l, i64 w) {
  if (w < 0) return l.fail(err::negative_field_width, 0);
  return detail::interval_field(l, w, [&](interval::sink& s, const real::context&) {
    memset(s.p, '*', static_cast<size_t>(w));
    s.p += w;
    return 0;
  });
}

// The empty-interval field; the callers pass w >= 7.
template <formatted_record L>
inline i32 wrt_flt_empty(L& l, i64 w) {
  if (w < 0) return l.fail(err::negative_field_width, 0);
  return detail::interval_field(l, w, [&](interval::sink& s, const real::context&) {
    interval::empty_field(s, w);
    return 0;
  });
}

// A V field: VD and VE (form e), VEN, VES, VF and VG of an INTERVAL item of
// size 8 or 16 (the bounds REAL(4) or REAL(8)); e = 3 for a descriptor
// without one.
template <formatted_record L>
inline i32 wrt_v_interval(L& l, interval::form f, i64 w, i64 d, i64 e, const void* item,
                          int size) {
  if (w < 0 || d < 0 || e < 0) return corrupt_parsed_format(l);
  if (w < 7) return fill_by_asterisk(l, w);
  const detail::interval_item v(item, size);
  if (interval::is_empty(v.bytes, size)) return wrt_flt_empty(l, w);
  return detail::interval_field(l, w, [&](interval::sink& s, const real::context& c) {
    return interval::v_field(s, c, w, d, e, f, v.bytes, size);
  });
}

// Y editing of an INTERVAL item, and the editing an INTERVAL item gets
// under D, E, EN, ES, F and G with w.d or w.dEe.
template <formatted_record L>
inline i32 wrt_y_interval(L& l, i64 w, i64 d, i64 e, const void* item, int size, bool e_only) {
  if (w < 0 || d < 0 || e < 0) return corrupt_parsed_format(l);
  if (w < interval::y_minimum_width(d, e, e_only)) return fill_by_asterisk(l, w);
  const detail::interval_item v(item, size);
  if (interval::is_empty(v.bytes, size)) return wrt_flt_empty(l, w);
  return detail::interval_field(l, w, [&](interval::sink& s, const real::context& c) {
    return interval::y_field(s, c, w, d, e, v.bytes, size, e_only);
  });
}

// The editing of an INTERVAL item of size 8 or 16 under the descriptor op
// (its words: the code, then w, then d or m, then e); refused: whether the
// descriptor refused the item (1215), which leaves the format on it.
template <formatted_record L>
inline i32 edit_interval(L& l, const i32* op, const void* item, int size, bool& refused) {
  using interval::form;
  refused = false;
  switch (op[0]) {
    case FOP_A:
    case FOP_B:
    case FOP_I:
    case FOP_O:
    case FOP_Z:
      return fill_by_asterisk(l, size);
    case FOP_AW:
    case FOP_BW:
    case FOP_IW:
    case FOP_OW:
    case FOP_ZW:
    case FOP_BWM:
    case FOP_IWM:
    case FOP_OWM:
    case FOP_ZWM:
      return fill_by_asterisk(l, op[1]);
    case FOP_DWD:
    case FOP_EWD:
    case FOP_ENWD:
    case FOP_ESWD:
      return wrt_y_interval(l, op[1], op[2], 3, item, size, true);
    case FOP_DWDE:
    case FOP_EWDE:
    case FOP_ENWDE:
    case FOP_ESWDE:
    case FOP_GWDE:
    case FOP_YWDE:
      return wrt_y_interval(l, op[1], op[2], op[3], item, size, true);
    case FOP_FWD:
    case FOP_GWD:
    case FOP_YWD:
      return wrt_y_interval(l, op[1], op[2], 3, item, size, false);
    case FOP_VDWD:
    case FOP_VEWD:
      return wrt_v_interval(l, form::e, op[1], op[2], 3, item, size);
    case FOP_VDWDE:
    case FOP_VEWDE:
      return wrt_v_interval(l, form::e, op[1], op[2], op[3], item, size);
    case FOP_VENWD:
      return wrt_v_interval(l, form::en, op[1], op[2], 3, item, size);
    case FOP_VENWDE:
      return wrt_v_interval(l, form::en, op[1], op[2], op[3], item, size);
    case FOP_VESWD:
      return wrt_v_interval(l, form::es, op[1], op[2], 3, item, size);
    case FOP_VESWDE:
      return wrt_v_interval(l, form::es, op[1], op[2], op[3], item, size);
    case FOP_VFWD:
      return wrt_v_interval(l, form::f, op[1], op[2], 0, item, size);
    case FOP_VGWD:
      return wrt_v_interval(l, form::g, op[1], op[2], 3, item, size);
    case FOP_VGWDE:
      return wrt_v_interval(l, form::g, op[1], op[2], op[3], item, size);
    default:
      refused = true;
      return format_list_item_type_incompat(l);
  }
}

// The item entry of an INTERVAL item: the walk to its descriptor, the
// editing, and the walk past the descriptor, also when the editing failed
// but not when the descriptor refused the item.
template <int size, formatted_record L>
inline i32 write_interval(L& l, const void* item) {
  const walk_stop w = write_to_data_edit_descriptor(l);
  if (w.err) return w.err;
  bool refused;
  const i32 err = edit_interval(l, w.op, item, size, refused);
  if (!refused) past_descriptor(l, w);
  return err;
}

}  // namespace varn::rec
