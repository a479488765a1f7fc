// The per-descriptor entries of a formatted output engine, written once
// over the record layer: each edits the item it is given under the
// descriptor it stands for, with the editing the parsed path gives that
// descriptor (the descriptor's words built here instead of read from a
// parsed format), or ends the data transfer when the list is exhausted.
// Besides the output layer's members an engine's layer has end_transfer():
// the data transfer ends at this point (its record ends, or stays open for
// a non-advancing statement).
#pragma once
#include <cstring>

#include "edit_interval.h"
#include "edit_output.h"
#include "edit_real.h"
#include "format.h"
#include "format_walk.h"
#include "formatted.h"
#include "per_descriptor.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

template <class L>
concept descriptor_record = formatted_record<L> && requires(L& l) {
  { l.end_transfer() } -> std::same_as<i32>;
};

// What a descriptor does with the kinds of items.
enum class family : u8 {
  integer,  // I, B, O, Z: INTERVAL and unknown items write nothing
  bits,     // B: the same, without a FORTRAN 77 compatible path
  a,        // A, Aw: the item's bytes, whatever its type
  l,        // L, Lw: LOGICAL items
  q,        // Q: no output form
  real,     // D, E, EN, ES, F: refuses CHARACTER, LOGICAL and unknown items
  g,        // G: by the item's kind; unknown items write nothing
  interval, // V forms and Y: INTERVAL items alone, without a FORTRAN 77 path
};

namespace detail {

// An INTERVAL item of REAL(4) (type 51) or REAL(8) bounds under a
// descriptor that edits it: the editing the parsed path gives it.
template <formatted_record L>
inline i32 write_interval_item(L& l, const i32* op, i32 type, const void* item) {
  bool refused;
  return edit_interval(l, op, item, type == item_type::interval4 ? 8 : 16, refused);
}

// The real descriptors' defaults on REAL(16): E and D without w.d take the
// exponent of three digits that the FORTRAN 77 compatible path gives them.
template <formatted_record L>
inline i32 descriptor_real(L& l, const i32* op, const real_value& v) {
  return edit_real<true>(l, op, v);
}

// A real descriptor: REAL items, and the bits of integer items as the REAL
// of their size (1 and 2 bytes in the low bytes of a REAL(16)); Dw.dEe
// too, which the parsed path refuses.
template <formatted_record L>
inline i32 write_real_descriptor(L& l, const i32* op, i32 type, const void* item) {
  u64 bits = 0;
  switch (type) {
    case item_type::integer1:
    case item_type::unsigned1:
      memcpy(&bits, item, 1);
      return descriptor_real(l, op, real_of_bits<1>(bits));
    case item_type::integer2:
    case item_type::unsigned2:
      memcpy(&bits, item, 2);
      return descriptor_real(l, op, real_of_bits<2>(bits));
    case item_type::integer4:
    case item_type::unsigned4:
      return descriptor_real(l, op, real_of(item, 4));
    case item_type::integer8:
    case item_type::unsigned8:
      return descriptor_real(l, op, real_of(item, 8));
    case item_type::real4:
      return descriptor_real(l, op, real_of(item, 4));
    case item_type::real8:
      return descriptor_real(l, op, real_of(item, 8));
    case item_type::real16:
      return descriptor_real(l, op, real_of(item, 16));
    case item_type::interval4:
    case item_type::interval8:
      // Only the forms with w.d edit an interval.
      if (op[0] != FOP_D && op[0] != FOP_E && op[0] != FOP_EN && op[0] != FOP_ES &&
          op[0] != FOP_F)
        return write_interval_item(l, op, type, item);
      return format_list_item_type_incompat(l);
    default:
      return format_list_item_type_incompat(l);
  }
}

template <int n, int_kind kind, formatted_record L>
[[gnu::always_inline]] inline i32 integer_item(L& l, const i32* op, const void* item) {
  u64 bits = 0;
  memcpy(&bits, item, n);
  return edit_integer<n, kind>(l, op, bits);
}

// The item by its type under any descriptor but the real ones, with the
// parsed path's editing; unknown types (INTERVAL items among them) do what
// the family says.
template <family f, formatted_record L>
inline i32 write_typed_item(L& l, const i32* op, i32 type, const void* item, i64 len) {
  using enum int_kind;
  switch (type) {
    case item_type::character:
      return edit_character(l, op, static_cast<const char*>(item), len);
    case item_type::integer1: return integer_item<1, integer>(l, op, item);
    case item_type::integer2: return integer_item<2, integer>(l, op, item);
    case item_type::integer4: return integer_item<4, integer>(l, op, item);
    case item_type::integer8: return integer_item<8, integer>(l, op, item);
    case item_type::unsigned1: return integer_item<1, unsigned_integer>(l, op, item);
    case item_type::unsigned2: return integer_item<2, unsigned_integer>(l, op, item);
    case item_type::unsigned4: return integer_item<4, unsigned_integer>(l, op, item);
    case item_type::unsigned8: return integer_item<8, unsigned_integer>(l, op, item);
    case item_type::logical1: return integer_item<1, logical>(l, op, item);
    case item_type::logical2: return integer_item<2, logical>(l, op, item);
    case item_type::logical4: return integer_item<4, logical>(l, op, item);
    case item_type::logical8: return integer_item<8, logical>(l, op, item);
    case item_type::real4: return edit_real_item<4>(l, op, static_cast<const u8*>(item));
    case item_type::real8: return edit_real_item<8>(l, op, static_cast<const u8*>(item));
    case item_type::real16: return edit_real_item<16>(l, op, static_cast<const u8*>(item));
    case item_type::interval4:
    case item_type::interval8:
      if (f == family::g && op[0] != FOP_G) return write_interval_item(l, op, type, item);
      break;
  }
  if constexpr (f == family::l) return format_list_item_type_incompat(l);
  return 0;
}

}  // namespace detail

// One data descriptor's entry, op its words (the code, then w, then m, d
// or e): the reverted mark goes, a list that is exhausted ends the data
// transfer here, a FORTRAN 77 compatible statement edits every item but the
// unsigned ones by its size (the V and Y descriptors have no such path), and
// the item is edited by its type.
namespace detail {

template <family f, formatted_record L>
[[gnu::always_inline]] inline i32 write_item(L& l, const i32* op, i32 type, const void* item,
                                             i64 len, bool compatible) {
  if constexpr (f == family::interval) {
    if (type != item_type::interval4 && type != item_type::interval8)
      return format_list_item_type_incompat(l);
    return write_interval_item(l, op, type, item);
  }
  if constexpr (f == family::q)
    return l.fail(compatible ? err::format_error : err::item_descriptor_mismatch, 0);
  if constexpr (f == family::a) {
    const char* text = static_cast<const char*>(item);
    return op[0] == FOP_A ? wrt_a(l, text, len) : wrt_aw(l, op[1], text, len);
  }
  if constexpr (f != family::bits) {
    if (compatible && !(type >= item_type::unsigned1 && type <= item_type::unsigned8)) {
      const item_image image(item, len);
      return edit_f77(l, op, image.bytes, static_cast<const char*>(item), len);
    }
  }
  if constexpr (f == family::real) return write_real_descriptor(l, op, type, item);
  return write_typed_item<f>(l, op, type, item, len);
}

}  // namespace detail

template <family f, descriptor_record L>
inline i32 write_by_descriptor(L& l, const i32* op, i32 type, const void* item, i64 len) {
  l.flags() &= ~FMT_REVERTED;
  // The end of the list comes first, so that it never reaches an item path
  // with a null item.
  if (type == item_type::none) return l.end_transfer();
  const bool compatible = (l.flags() & SF_F77_WRITE) != 0;
  // The fields edited by the item's size, and those of A and Aw: once output
  // of the statement was cut, the layer has the last word. B and Q have no
  // compatible form, nor have V and Y; unsigned items keep the ordinary one.
  constexpr bool sized = f != family::bits && f != family::q && f != family::interval;
  if (__builtin_expect(compatible, 0) && sized &&
      (f == family::a || !(type >= item_type::unsigned1 && type <= item_type::unsigned8)))
    return compatible_item_result(l, detail::write_item<f>(l, op, type, item, len, true));
  return detail::write_item<f>(l, op, type, item, len, compatible);
}

// nH and a string; a layer that cuts them at its record end has the last
// word, as on a FORTRAN 77 compatible item.
template <descriptor_record L>
inline i32 write_text(L& l, const char* text, i64 len) {
  return compatible_item_result(l, write_string(l, text, len));
}

// The control entries: '/', nH and strings, the end of the format with
// items left (reversion) or without (the end of the data transfer).
template <descriptor_record L>
inline i32 end_format(L& l, i32 items_left) {
  return items_left ? end_of_format(l) : l.end_transfer();
}

}  // namespace varn::rec

// The per-descriptor entries of output engine K over its layer: run(STMT*,
// edit), which the engine's file defines as for the item entries.
#define VARN_DESCRIPTOR_WRITE(K, STMT, NAME, FAMILY, OPERANDS, ...)                         \
  i32 __f95_##K##_##NAME(STMT* s, VARN_DESCRIPTOR_OPERANDS_##OPERANDS i32 type,             \
                         const void* item, i64 len) noexcept {                              \
    const i32 op[] = {__VA_ARGS__};                                                         \
    return run(s, [&](auto& l) {                                                            \
      return varn::rec::write_by_descriptor<varn::rec::family::FAMILY>(l, op, type, item, len); \
    });                                                                                     \
  }

#define VARN_DESCRIPTOR_WRITE_ENTRIES(K, STMT)                                              \
  VARN_DESCRIPTOR_WRITE(K, STMT, I, integer, none, FOP_I)                                   \
  VARN_DESCRIPTOR_WRITE(K, STMT, Iwm, integer, wd, FOP_IWM, w, d)                           \
  VARN_DESCRIPTOR_WRITE(K, STMT, B, bits, none, FOP_B)                                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, Bwm, bits, wd, FOP_BWM, w, d)                              \
  VARN_DESCRIPTOR_WRITE(K, STMT, O, integer, none, FOP_O)                                   \
  VARN_DESCRIPTOR_WRITE(K, STMT, Owm, integer, wd, FOP_OWM, w, d)                           \
  VARN_DESCRIPTOR_WRITE(K, STMT, Z, integer, none, FOP_Z)                                   \
  VARN_DESCRIPTOR_WRITE(K, STMT, Zwm, integer, wd, FOP_ZWM, w, d)                           \
  VARN_DESCRIPTOR_WRITE(K, STMT, A, a, none, FOP_A)                                         \
  VARN_DESCRIPTOR_WRITE(K, STMT, Aw, a, w, FOP_AW, w)                                       \
  VARN_DESCRIPTOR_WRITE(K, STMT, L, l, none, FOP_L)                                         \
  VARN_DESCRIPTOR_WRITE(K, STMT, Lw, l, w, FOP_LW, w)                                       \
  VARN_DESCRIPTOR_WRITE(K, STMT, Q, q, none, FOP_Q)                                         \
  VARN_DESCRIPTOR_WRITE(K, STMT, D, real, none, FOP_D)                                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, Dwd, real, wd, FOP_DWD, w, d)                              \
  VARN_DESCRIPTOR_WRITE(K, STMT, Dwde, real, wde, FOP_DWDE, w, d, e)                        \
  VARN_DESCRIPTOR_WRITE(K, STMT, E, real, none, FOP_E)                                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, Ewd, real, wd, FOP_EWD, w, d)                              \
  VARN_DESCRIPTOR_WRITE(K, STMT, Ewde, real, wde, FOP_EWDE, w, d, e)                        \
  VARN_DESCRIPTOR_WRITE(K, STMT, EN, real, none, FOP_EN)                                    \
  VARN_DESCRIPTOR_WRITE(K, STMT, ENwd, real, wd, FOP_ENWD, w, d)                            \
  VARN_DESCRIPTOR_WRITE(K, STMT, ENwde, real, wde, FOP_ENWDE, w, d, e)                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, ES, real, none, FOP_ES)                                    \
  VARN_DESCRIPTOR_WRITE(K, STMT, ESwd, real, wd, FOP_ESWD, w, d)                            \
  VARN_DESCRIPTOR_WRITE(K, STMT, ESwde, real, wde, FOP_ESWDE, w, d, e)                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, F, real, none, FOP_F)                                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, Fwd, real, wd, FOP_FWD, w, d)                              \
  VARN_DESCRIPTOR_WRITE(K, STMT, G, g, none, FOP_G)                                         \
  VARN_DESCRIPTOR_WRITE(K, STMT, Gwd, g, wd, FOP_GWD, w, d)                                 \
  VARN_DESCRIPTOR_WRITE(K, STMT, Gwde, g, wde, FOP_GWDE, w, d, e)                           \
  VARN_DESCRIPTOR_WRITE(K, STMT, VDwd, interval, wd, FOP_VDWD, w, d)                        \
  VARN_DESCRIPTOR_WRITE(K, STMT, VDwde, interval, wde, FOP_VDWDE, w, d, e)                  \
  VARN_DESCRIPTOR_WRITE(K, STMT, VEwd, interval, wd, FOP_VEWD, w, d)                        \
  VARN_DESCRIPTOR_WRITE(K, STMT, VEwde, interval, wde, FOP_VEWDE, w, d, e)                  \
  VARN_DESCRIPTOR_WRITE(K, STMT, VENwd, interval, wd, FOP_VENWD, w, d)                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, VENwde, interval, wde, FOP_VENWDE, w, d, e)                \
  VARN_DESCRIPTOR_WRITE(K, STMT, VESwd, interval, wd, FOP_VESWD, w, d)                      \
  VARN_DESCRIPTOR_WRITE(K, STMT, VESwde, interval, wde, FOP_VESWDE, w, d, e)                \
  VARN_DESCRIPTOR_WRITE(K, STMT, VFwd, interval, wd, FOP_VFWD, w, d)                        \
  VARN_DESCRIPTOR_WRITE(K, STMT, VGwd, interval, wd, FOP_VGWD, w, d)                        \
  VARN_DESCRIPTOR_WRITE(K, STMT, VGwde, interval, wde, FOP_VGWDE, w, d, e)                  \
  VARN_DESCRIPTOR_WRITE(K, STMT, Ywd, interval, wd, FOP_YWD, w, d)                          \
  VARN_DESCRIPTOR_WRITE(K, STMT, Ywde, interval, wde, FOP_YWDE, w, d, e)                    \
  i32 __f95_##K##_Slash(STMT* s) noexcept {                                                 \
    return run(s, [](auto& l) { return l.advance(); });                                     \
  }                                                                                         \
  i32 __f95_##K##_H(STMT* s, const char* text, i64 len) noexcept {                          \
    return run(s, [&](auto& l) { return varn::rec::write_text(l, text, len); });          \
  }                                                                                         \
  i32 __f95_##K##_Str(STMT* s, const char* text, i64 len) noexcept {                        \
    return run(s, [&](auto& l) { return varn::rec::write_text(l, text, len); });          \
  }                                                                                         \
  i32 __f95_##K##_Endfmt(STMT* s, i32 flag) noexcept {                                      \
    return run(s, [&](auto& l) { return varn::rec::end_format(l, flag); });                 \
  }
