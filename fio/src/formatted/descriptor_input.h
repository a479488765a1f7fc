// The per-descriptor entries of a formatted input engine, written once
// over the input record layer: each reads one field into the item it is
// given, with the editing the parsed path gives its descriptor, or ends the
// data transfer when the list is exhausted. Besides the input layer's
// members an engine's layer has finish_transfer() (the data transfer ends:
// the statement's record is finished) and may have count_item() (a data
// edit descriptor reached counts an item) and new_field().
#pragma once
#include <cstring>

#include "format.h"
#include "format_walk.h"
#include "formatted.h"
#include "input_items.h"
#include "interval_input.h"
#include "per_descriptor.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

template <class L>
concept descriptor_input = input_record<L> && requires(L& l) {
  { l.finish_transfer() } -> std::same_as<i32>;
};

// What a read descriptor does with the kinds of items.
enum class read_family : u8 {
  i,         // I, Iw; B, O, Z without a width
  bits_w,    // Bw, Ow, Zw: every item as its bytes
  a,         // A, Aw: every item as its characters
  l,         // L, Lw: LOGICAL items
  q,         // Q: INTEGER, unsigned and LOGICAL items
  real,      // D, E, EN, ES, F without w.d
  real_wd,   // with w.d: INTERVAL items too
  g,         // G
  g_wd,      // G with w.d: INTERVAL items too
  interval,  // the INTERVAL and Y descriptors
};

namespace detail {

// An INTERVAL item under a real or INTERVAL descriptor with w and d: its
// field, by the one reader of every layer (interval_input.h). A negative w
// is refused before the record is looked at, whatever reached the entry.
// REAL(16) bounds only where the layer takes them (quadruple_intervals()).
template <input_record L>
inline i32 read_interval(L& l, const i32* op, i32 type, void* item) {
  int bytes = type == item_type::interval4 ? 4 : 8;
  if (type == item_type::interval16) {
    if constexpr (!requires { l.quadruple_intervals(); }) return format_list_item_type_incompat(l);
    bytes = 16;
  }
  return rec::read_interval(l, op[1], op[2], item, bytes);
}

template <read_family f, input_record L>
inline i32 read_typed_item(L& l, const i32* op, i32 type, void* item, i64 len) {
  using enum in::item_kind;
  switch (type) {
    case item_type::character:
      return in::edit_character(l, op, static_cast<char*>(item), len);
    case item_type::integer1: return in::edit_item<integer, 1>(l, op, item);
    case item_type::integer2: return in::edit_item<integer, 2>(l, op, item);
    case item_type::integer4: return in::edit_item<integer, 4>(l, op, item);
    case item_type::integer8: return in::edit_item<integer, 8>(l, op, item);
    case item_type::unsigned1: return in::edit_item<unsigned_integer, 1>(l, op, item);
    case item_type::unsigned2: return in::edit_item<unsigned_integer, 2>(l, op, item);
    case item_type::unsigned4: return in::edit_item<unsigned_integer, 4>(l, op, item);
    case item_type::unsigned8: return in::edit_item<unsigned_integer, 8>(l, op, item);
    case item_type::logical1: return in::edit_item<logical, 1>(l, op, item);
    case item_type::logical2: return in::edit_item<logical, 2>(l, op, item);
    case item_type::logical4: return in::edit_item<logical, 4>(l, op, item);
    case item_type::logical8: return in::edit_item<logical, 8>(l, op, item);
    case item_type::real4: return in::edit_item<real, 4>(l, op, item);
    case item_type::real8: return in::edit_item<real, 8>(l, op, item);
    case item_type::real16: return in::edit_item<real, 16>(l, op, item);
    case item_type::interval4:
    case item_type::interval8:
    case item_type::interval16:
      if constexpr (f == read_family::real_wd || f == read_family::g_wd)
        return read_interval(l, op, type, item);
      break;
  }
  // Any other type, the INTERVAL ones among them, is refused before
  // anything is read.
  return format_list_item_type_incompat(l);
}

// Bw, Ow and Zw: the digits of 1, 3 or 4 bits into the item's len bytes,
// a CHARACTER item's first byte the most significant.
template <input_record L>
inline i32 read_bits_of(L& l, const i32* op, i32 type, void* item, i64 len) {
  u8* const bytes = static_cast<u8*>(item);
  const bool least_first = type != item_type::character;
  if (len < 0) len = 0;
  switch (op[0]) {
    case FOP_BW: return read_bits<1>(l, op[1], bytes, len, least_first);
    case FOP_OW: return read_bits<3>(l, op[1], bytes, len, least_first);
    default: return read_bits<4>(l, op[1], bytes, len, least_first);
  }
}

// The field of one data descriptor's entry (read_by_descriptor).
template <read_family f, descriptor_input L>
inline i32 read_descriptor_field(L& l, const i32* op, i32 type, void* item, i64 len) {
  if constexpr (requires { l.count_item(); }) l.count_item();
  l.flags() &= ~FMT_REVERTED;
  if constexpr (requires { l.new_field(); }) l.new_field();
  if (type == item_type::none) return l.finish_transfer();
  if constexpr (f == read_family::interval) {
    if (type == item_type::interval4 || type == item_type::interval8 ||
        type == item_type::interval16)
      return detail::read_interval(l, op, type, item);
    return format_list_item_type_incompat(l);
  }
  if constexpr (f == read_family::a)
    return read_characters(l, op[0] == FOP_A ? len : op[1], static_cast<char*>(item), len);
  if constexpr (f == read_family::bits_w) {
    if (type == item_type::character)
      return in::edit_character(l, op, static_cast<char*>(item), len);
    return detail::read_bits_of(l, op, type, item, len);
  }
  if constexpr (f != read_family::i) {
    if (__builtin_expect((l.flags() & SF_F77_READ) != 0, 0))
      return in::edit_f77(l, op, item, len < 0 ? 0 : len);
  }
  return detail::read_typed_item<f>(l, op, type, item, len);
}

}  // namespace detail

// One data descriptor's entry, op its words (the code, then w, then d): an
// item counted, the reverted mark gone, a list that is exhausted finishes
// the record here; a FORTRAN 77 compatible statement reads L, Q, real and G
// fields by the item's size, every other field by its type. A layer with
// field_done() hears of every entry that succeeded.
template <read_family f, descriptor_input L>
inline i32 read_by_descriptor(L& l, const i32* op, i32 type, void* item, i64 len) {
  const i32 st = detail::read_descriptor_field<f>(l, op, type, item, len);
  if constexpr (requires { l.field_done(); })
    if (st == 0) l.field_done();
  return st;
}

// The end of the format with an item left (reversion: the next record) or
// without (the end of the data transfer).
template <descriptor_input L>
inline i32 end_input_format(L& l, i32 type) {
  return type ? end_of_format(l) : l.finish_transfer();
}

}  // namespace varn::rec

// One row of the input descriptor table: the entry of the engine PICK over
// its layer, run(STMT*, edit), which the engine's file defines as for the
// item entries.
#define VARN_DESCRIPTOR_READ(SQ, DI, IN, NAME, OPS, FAMILY, OP, PICK, STMT)                  \
  i32 PICK(SQ, DI, IN)(STMT* s, VARN_DESCRIPTOR_OPERANDS_##OPS i32 type, void* item,           \
                       i64 len) noexcept {                                                    \
    const i32 op[] = {OP, VARN_DESCRIPTOR_ARGUMENTS_##OPS};                                   \
    return run(s, [&](auto& l) {                                                              \
      return varn::rec::read_by_descriptor<varn::rec::read_family::FAMILY>(l, op, type, item, len); \
    });                                                                                       \
  }

// An input engine's control entries over its layer.
#define VARN_DESCRIPTOR_READ_CONTROLS(SLASH, H, STR, ENDFMT, STMT)                           \
  i32 SLASH(STMT* s) noexcept {                                                              \
    return run(s, [](auto& l) { return l.advance(); });                                      \
  }                                                                                          \
  i32 H(STMT* s, const char*, i64 len) noexcept {                                            \
    return run(s, [&](auto& l) { return varn::rec::skip_text(l, true, len); });              \
  }                                                                                          \
  i32 STR(STMT* s, const char*, i64 len) noexcept {                                          \
    return run(s, [&](auto& l) { return varn::rec::skip_text(l, false, len); });             \
  }                                                                                          \
  i32 ENDFMT(STMT* s, i32 type) noexcept {                                                   \
    return run(s, [&](auto& l) { return varn::rec::end_input_format(l, type); });            \
  }
