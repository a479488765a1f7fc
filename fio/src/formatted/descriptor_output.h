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

// One row of a descriptor table: the entry of the engine PICK over its
// layer, run(STMT*, edit), which the engine's file defines as for the item
// entries.
#define VARN_DESCRIPTOR_WRITE(SQ, DI, IN, DISPATCHER, NAME, OPS, FAMILY, OP, RNAME, ROPS, PICK, STMT) \
  i32 PICK(SQ, DI, IN)(STMT* s, VARN_DESCRIPTOR_OPERANDS_##OPS i32 type, const void* item,     \
                       i64 len) noexcept {                                                    \
    const i32 op[] = {OP, VARN_DESCRIPTOR_ARGUMENTS_##OPS};                                   \
    return run(s, [&](auto& l) {                                                              \
      return varn::rec::write_by_descriptor<varn::rec::family::FAMILY>(l, op, type, item, len); \
    });                                                                                       \
  }

// An output engine's control entries over its layer.
#define VARN_DESCRIPTOR_WRITE_CONTROLS(SLASH, H, STR, ENDFMT, STMT)                          \
  i32 SLASH(STMT* s) noexcept {                                                              \
    return run(s, [](auto& l) { return l.advance(); });                                      \
  }                                                                                          \
  i32 H(STMT* s, const char* text, i64 len) noexcept {                                       \
    return run(s, [&](auto& l) { return varn::rec::write_text(l, text, len); });            \
  }                                                                                          \
  i32 STR(STMT* s, const char* text, i64 len) noexcept {                                     \
    return run(s, [&](auto& l) { return varn::rec::write_text(l, text, len); });            \
  }                                                                                          \
  i32 ENDFMT(STMT* s, i32 flag) noexcept {                                                   \
    return run(s, [&](auto& l) { return varn::rec::end_format(l, flag); });                  \
  }
