// The real and INTERVAL fields by the names of their descriptor and kind,
// over any output layer: the special-value and layout fields with digits
// given, and the editing of one value, as a test drives them one by one.
#pragma once
#include "edit_interval.h"
#include "edit_real.h"

namespace varn::rec {

namespace named_detail {
// Hands real_of the address and byte size of x, so the C++ type of the argument alone picks the
// width: 4 for a float, 8 for a double. The reference binds to the calling wrapper's own
// parameter, which outlives the edit call made in the same expression; a by-value parameter here
// would leave real_of with the address of a local.
template <class T>
inline real_value real_of_value(const T& x) {
  return real_of(&x, sizeof x);
}
}  // namespace named_detail

// The layout runs as a callback that real_field supplies with the field and its context, and
// real_field's result is returned unchanged. The lambda captures the arguments by reference, so
// they are valid only during this call.
template <formatted_record L>
inline i32 wrt_flt_infinity(L& l, i32 w, i32 d, i32 negative) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    // Any nonzero negative counts as a minus sign, not just 1.
    real::infinity_field(f, c, w, d, negative != 0);
  });
}
// Takes no d, unlike the infinity field: nan_field is given the width and the sign alone.
template <formatted_record L>
inline i32 wrt_flt_nan(L& l, i32 w, i32 negative) {
  return detail::real_field(
      l, [&](real::field& f, const real::context& c) { real::nan_field(f, c, w, negative != 0); });
}
template <formatted_record L>
inline i32 wrt_ewde_zero(L& l, i32 w, i32 d, i32 e, i32 letter) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    // The letter travels as an i32 and is narrowed to one character here, so 69 and 'E' are the
    // same request in ASCII.
    real::e_zero_field(f, c, w, d, e, static_cast<char>(letter));
  });
}
// Neither a letter nor a sign can be chosen here, so a test of a signed zero has to go through
// wrt_fwd_zero.
template <formatted_record L>
inline i32 wrt_eswde_zero(L& l, i32 w, i32 d, i32 e) {
  return detail::real_field(
      l, [&](real::field& f, const real::context& c) { real::es_zero_field(f, c, w, d, e); });
}
template <formatted_record L>
inline i32 wrt_fwd_zero(L& l, i32 w, i32 d, i32 negative) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    real::f_zero_field(f, c, w, d, negative != 0);
  });
}
template <formatted_record L>
inline i32 wrt_gwde_zero(L& l, i32 w, i32 d, i32 e) {
  return detail::real_field(
      l, [&](real::field& f, const real::context& c) { real::g_zero_field(f, c, w, d, e); });
}
// The digits and p come ready-made from the caller, so the layout is driven without converting a
// binary value.
template <formatted_record L>
inline i32 wrt_ewd_normal(L& l, i32 w, i32 d, i32 letter, i32 negative, i32 p,
                          const char* digits) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    // With no e from the caller, the exponent width is passed as 2 with the flag false.
    real::e_layout(f, c, w, d, 2, false, static_cast<char>(letter), negative != 0, p, digits);
  });
}
template <formatted_record L>
inline i32 wrt_ewde_normal(L& l, i32 w, i32 d, i32 e, i32 letter, i32 negative, i32 p,
                           const char* digits) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    // The flag is true because e was given. A call with e = 2 therefore differs from
    // wrt_ewd_normal in this flag alone, and the two must not be merged.
    real::e_layout(f, c, w, d, e, true, static_cast<char>(letter), negative != 0, p, digits);
  });
}
template <formatted_record L>
inline i32 wrt_eswd_normal(L& l, i32 w, i32 d, i32 negative, i32 p, const char* digits) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    real::es_layout(f, c, w, d, 2, false, negative != 0, p, digits);
  });
}
template <formatted_record L>
inline i32 wrt_eswde_normal(L& l, i32 w, i32 d, i32 e, i32 negative, i32 p,
                            const char* digits) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    real::es_layout(f, c, w, d, e, true, negative != 0, p, digits);
  });
}
// Takes count and exponent where the E and ES layouts take the single p; both are i32 and
// adjacent, so swapping them compiles silently.
template <formatted_record L>
inline i32 wrt_enwd_normal(L& l, i32 w, i32 d, i32 negative, i32 count, i32 exponent,
                           const char* digits) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    real::en_layout(f, c, w, d, 2, false, negative != 0, count, exponent, digits);
  });
}
template <formatted_record L>
inline i32 wrt_enwde_normal(L& l, i32 w, i32 d, i32 e, i32 negative, i32 count, i32 exponent,
                            const char* digits) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    real::en_layout(f, c, w, d, e, true, negative != 0, count, exponent, digits);
  });
}
// There is no exponent width to pass, so p alone accompanies the digits.
template <formatted_record L>
inline i32 wrt_fwd_normal(L& l, i32 w, i32 d, i32 negative, i32 p, const char* digits) {
  return detail::real_field(l, [&](real::field& f, const real::context& c) {
    real::f_layout(f, c, w, d, negative != 0, p, digits);
  });
}
// From here on the wrappers start from a value instead of digits, and the edit functions do the
// whole job.
template <formatted_record L>
inline i32 wrt_ewd_r4(L& l, i32 w, i32 d, i32 letter, float x) {
  return detail::edit_e(l, w, d, 2, false, letter, named_detail::real_of_value(x));
}
template <formatted_record L>
inline i32 wrt_ewd_r8(L& l, i32 w, i32 d, i32 letter, double x) {
  return detail::edit_e(l, w, d, 2, false, letter, named_detail::real_of_value(x));
}
template <formatted_record L>
inline i32 wrt_ewd_r16(L& l, i32 w, i32 d, i32 letter, quadruple x) {
  return detail::edit_e(l, w, d, 2, false, letter, named_detail::real_of_value(x));
}
template <formatted_record L>
inline i32 wrt_e_r16(L& l, i32 w, i32 d, i32 letter, quadruple x) {
  // The trailing true is the sole difference from wrt_ewd_r16, which leaves that argument at its
  // default.
  return detail::edit_e(l, w, d, 2, false, letter, named_detail::real_of_value(x), true);
}
template <formatted_record L>
inline i32 wrt_ewde_r8(L& l, i32 w, i32 d, i32 e, i32 letter, double x) {
  return detail::edit_e(l, w, d, e, true, letter, named_detail::real_of_value(x));
}
template <formatted_record L>
inline i32 wrt_ewde_r16(L& l, i32 w, i32 d, i32 e, i32 letter, quadruple x) {
  return detail::edit_e(l, w, d, e, true, letter, named_detail::real_of_value(x));
}
template <formatted_record L>
inline i32 wrt_eswd_r8(L& l, i32 w, i32 d, double x) {
  return detail::edit_es(l, w, d, 2, false, named_detail::real_of_value(x));
}
// The caller's e goes with true, as in wrt_eswde_normal; wrt_eswd_r8 passes 2 and false.
template <formatted_record L>
inline i32 wrt_eswde_r8(L& l, i32 w, i32 d, i32 e, double x) {
  return detail::edit_es(l, w, d, e, true, named_detail::real_of_value(x));
}
template <formatted_record L>
inline i32 wrt_enwd_r4(L& l, i32 w, i32 d, float x) {
  return detail::edit_en(l, w, d, 2, false, named_detail::real_of_value(x));
}
template <formatted_record L>
inline i32 wrt_enwde_r8(L& l, i32 w, i32 d, i32 e, double x) {
  return detail::edit_en(l, w, d, e, true, named_detail::real_of_value(x));
}

// The item is passed by address, and 16 is the size of the whole interval, two 8-byte bounds, so
// item must point to two consecutive doubles.
template <formatted_record L>
inline i32 wrt_ewde_ia16(L& l, i32 w, i32 d, i32 e, const double* item) {
  return wrt_v_interval(l, interval::form::e, w, d, e, item, 16);
}
template <formatted_record L>
inline i32 wrt_fwd_ia8(L& l, i32 w, i32 d, const float* item) {
  // F editing has no exponent width, so e is 0; the size 8 covers two 4-byte bounds.
  return wrt_v_interval(l, interval::form::f, w, d, 0, item, 8);
}
template <formatted_record L>
inline i32 wrt_gwde_ia16(L& l, i32 w, i32 d, i32 e, const double* item) {
  return wrt_v_interval(l, interval::form::g, w, d, e, item, 16);
}
// Goes through wrt_y_interval, which takes no form argument; e_only is an integer flag, and any
// nonzero value turns it on.
template <formatted_record L>
inline i32 wrt_ywde_ia8(L& l, i32 w, i32 d, i32 e, const float* item, i32 e_only) {
  return wrt_y_interval(l, w, d, e, item, 8, e_only != 0);
}

}  // namespace varn::rec
