// Sequential and stream formatted READ: the statement frame, the editors
// over the unit's record, and the item entries.
#include <pthread.h>

#include <cstdint>

#include "edit_input.h"
#include "format.h"
#include "format_walk.h"
#include "sfr_record.h"

namespace varn::sfr {

namespace {
template <class S>
inline i32 read_on_unit(fmt_read_stmt* s, i32 w, void* item) {
  unit_input l{s};
  return rec::read_integer<S>(l, w, item);
}
}  // namespace

i32 rd_iw_i1(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i1_spec>(s, w, p); }
i32 rd_iw_i2(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i2_spec>(s, w, p); }
i32 rd_iw_i4(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i4_spec>(s, w, p); }
i32 rd_iw_i8(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::i8_spec>(s, w, p); }
i32 rd_iw_u1(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u1_spec>(s, w, p); }
i32 rd_iw_u2(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u2_spec>(s, w, p); }
i32 rd_iw_u4(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u4_spec>(s, w, p); }
i32 rd_iw_u8(fmt_read_stmt* s, i32 w, void* p) noexcept { return read_on_unit<rec::u8_spec>(s, w, p); }
i32 rd_iw_n(fmt_read_stmt* s, i32 w, void* item, i64 n) noexcept {
  unit_input l{s};
  return rec::read_wide_integer(l, w, static_cast<u8*>(item), n, true);
}
i32 rd_iw_ch(fmt_read_stmt* s, i32 w, char* item, i64 length) noexcept {
  unit_input l{s};
  return rec::read_wide_integer(l, w, reinterpret_cast<u8*>(item), length, false);
}

}  // namespace varn::sfr

namespace {

using namespace varn;
using input::fail;
using input::free_owned_format;
using sfr::statement;
using sfr::unit_input;

// What a data edit descriptor is, as the item entries choose the editing.
enum class descriptor : u8 { refused, q, a, b, o, z, real, g, i, l };

constexpr descriptor descriptor_of(i32 code) {
  switch (code) {
    case FOP_Q: return descriptor::q;
    case FOP_A: case FOP_AW: return descriptor::a;
    case FOP_B: case FOP_BW: case FOP_BWM: return descriptor::b;
    case FOP_O: case FOP_OW: case FOP_OWM: return descriptor::o;
    case FOP_Z: case FOP_ZW: case FOP_ZWM: return descriptor::z;
    case FOP_G: case FOP_GW: case FOP_GWD: case FOP_GWDE: return descriptor::g;
    case FOP_I: case FOP_IW: case FOP_IWM: return descriptor::i;
    case FOP_L: case FOP_LW: return descriptor::l;
  }
  return code >= FOP_D && code <= FOP_FWD ? descriptor::real : descriptor::refused;
}
struct descriptor_table {
  descriptor of[FOP_LAST + 1];
};
constexpr descriptor_table descriptors = [] {
  descriptor_table t{};
  for (i32 c = 0; c <= FOP_LAST; ++c) t.of[c] = descriptor_of(c);
  return t;
}();

// The width of a descriptor: its w, or the item's default when it has none
// (the forms without w are the first of their family).
inline i32 width(const i32* op, i32 first_form, i32 default_width) {
  return op[0] == first_form ? default_width : op[1];
}
// I, O and Z without a width, by the item's size.
constexpr i32 default_integer_width(i64 n) {
  return n == 1 || n == 2 ? 7 : n == 4 ? 12 : n == 8 ? 23 : n == 16 ? 44 : static_cast<i32>(3 * n);
}

enum class item_kind { integer, unsigned_integer, logical };

// The I editor of an item, over the layer the entry has.
template <item_kind K, int N>
[[gnu::always_inline]] inline i32 integer_editor(unit_input& l, i32 w, void* item) {
  if constexpr (K == item_kind::unsigned_integer) {
    if constexpr (N == 1) return rec::read_integer<rec::u1_spec>(l, w, item);
    if constexpr (N == 2) return rec::read_integer<rec::u2_spec>(l, w, item);
    if constexpr (N == 4) return rec::read_integer<rec::u4_spec>(l, w, item);
    if constexpr (N == 8) return rec::read_integer<rec::u8_spec>(l, w, item);
  } else {
    if constexpr (N == 1) return rec::read_integer<rec::i1_spec>(l, w, item);
    if constexpr (N == 2) return rec::read_integer<rec::i2_spec>(l, w, item);
    if constexpr (N == 4) return rec::read_integer<rec::i4_spec>(l, w, item);
    if constexpr (N == 8) return rec::read_integer<rec::i8_spec>(l, w, item);
  }
}

// An INTEGER, unsigned or LOGICAL item of N bytes under the descriptor op.
// B, O, Z, A, L, the real descriptors and G on a LOGICAL item have no
// editing in the library yet: they refuse the item as a descriptor of
// another type does.
template <item_kind K, int N>
inline i32 edit_item(unit_input& l, const i32* op, void* item) {
  switch (descriptors.of[op[0]]) {
    case descriptor::q:
      return rec::read_count(l, item, N, K != item_kind::unsigned_integer);
    case descriptor::g:
      if constexpr (K == item_kind::logical) break;
      return integer_editor<K, N>(l, width(op, FOP_G, default_integer_width(N)), item);
    case descriptor::i:
      return integer_editor<K, N>(l, width(op, FOP_I, default_integer_width(N)), item);
    default:
      break;
  }
  return l.fail(err::item_descriptor_mismatch, 0);
}

template <item_kind K, int N>
inline i32 read_item(fmt_read_stmt* s, void* item) {
  if constexpr (K != item_kind::unsigned_integer) {
    ++s->unit_ptr->item_count;
    if (__builtin_expect(s->flags & SF_F77_READ, 0)) return sfr::sfr_f77compat(s, item, N);
  }
  unit_input l{s};
  return rec::edit_next_item(l, [&](const i32* op) { return edit_item<K, N>(l, op, item); });
}

[[gnu::noinline]] i32 restore_buffer(fmt_read_stmt* s) {
  unit_block* u = s->unit_ptr;
  if ((u->unit_flags & (UF_BUFFER_GROWN | UF_RECORD_IN_BUFFER)) == UF_BUFFER_GROWN)
    if (input::read_status r = input::shrink_buffer(u); r.err) return fail(s, r.err, r.bytes);
  if (!u->buffer_base)
    if (input::read_status r = input::new_buffer(u); r.err) return fail(s, r.err, r.bytes);
  return 0;
}

// What both starts do once the unit is held, connected and checked: the
// buffer, the format, the editing modes, and the first record: the rest of
// one that a non-advancing READ left, or the next of the file.
[[gnu::always_inline]] inline i32 finish_start(fmt_read_stmt* s) {
  unit_block* u = s->unit_ptr;
  if (__builtin_expect(!u->buffer_base || (u->unit_flags & UF_BUFFER_GROWN), 0))
    if (i32 err = restore_buffer(s)) return err;
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    const i32* f = s->fmt.format;
    if (!parsed_format_usable(f)) return fail(s, err::corrupted_format);
    s->fmt.op_pos = f[1];
  }
  s->edit = {.radix = 10, .scale = 0};
  const u32 uf = u->unit_flags;
  if (!(uf & UF_BLANK_NULL) && ((uf & UF_BLANK_ZERO) || (s->flags & FR_BLANK_ZERO_ASKED)))
    s->flags |= FR_BLANK_ZERO;
  if ((uf & UF_RECORD_IN_BUFFER) && u->data_ptr < u->record_end) {
    // T and TL of this statement count from where the earlier one stopped.
    // The record itself is behind: '/' and reversion go to the next one.
    u->record_start = u->record_pos = u->record_high = u->data_ptr;
    u->data_ptr = u->record_end + 1;
    return 0;
  }
  // A held record that the earlier READ consumed whole gives its empty
  // rest (or, for a last line without newline, the end of file).
  return input::getrec(s);
}

}  // namespace

namespace varn::sfr {

i32 sfr_f77compat(fmt_read_stmt* s, void* item, i64 size) noexcept {
  unit_input l{s};
  return rec::edit_next_item(l, [&](const i32* op) -> i32 {
    switch (descriptors.of[op[0]]) {
      case descriptor::q:
        if (size == 1 || size == 2 || size == 4 || size == 8)
          return rec::read_count(l, item, static_cast<int>(size), true);
        return 0;  // nothing stored
      case descriptor::i: {
        const i32 w = width(op, FOP_I, default_integer_width(size == 16 ? 8 : size));
        switch (size) {
          case 1: return rd_iw_i1(s, w, item);
          case 2: return rd_iw_i2(s, w, item);
          case 4: return rd_iw_i4(s, w, item);
          case 8:
          case 16: return rd_iw_i8(s, w, item);  // a 16-byte item takes an INTEGER(8)
          default: return rd_iw_n(s, w, item, size);
        }
      }
      default:
        // B, and every op without editing here, is a format error.
        return l.fail(err::format_error, 0);
    }
  });
}

}  // namespace varn::sfr

extern "C" {

i32 __f90_ssfr(fmt_read_stmt* s) noexcept {
  if (i32 err = start_on_unit(statement(s), formatted_read_kind)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

i32 __f90_ssfr_pos(fmt_read_stmt* s, i64 pos) noexcept {
  if (i32 err = start_at_pos(statement(s), formatted_read_kind, pos)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

i32 __f90_sfr_advance(fmt_read_stmt* s, const char* text, i64 length) noexcept {
  i32 err = err::unassociated_advance;
  if (text) {
    switch (parse_advance(text, length)) {
      case advance_value::no:
        s->flags |= FR_NON_ADVANCING;
        return 0;
      case advance_value::yes:
        if (!(s->flags & (FR_EOR_GIVEN | FR_SIZE_GIVEN))) {
          s->flags &= ~FR_NON_ADVANCING;
          return 0;
        }
        err = (s->flags & FR_EOR_GIVEN) ? err::eor_on_advancing_input : err::size_on_advancing_input;
        break;
      case advance_value::bad:
        err = err::bad_advance;
        break;
    }
  }
  // The report has no unit and no file line; the hold goes as with every
  // exit, when the statement has it.
  free_owned_format(s);
  return unit_error(s->flags, s->unit, s->loc, held_by_caller(s->unit_ptr) ? s->unit_ptr : nullptr,
                    err, 0, {.unit_line = false, .file = file_line::none});
}

i32 __f90_esfr(fmt_read_stmt* s) noexcept {
  unit_block* u = s->unit_ptr;
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    unit_input l{s};
    const rec::walk_stop w = rec::walk_after_last_item(l);
    if (w.err) return w.err;
    sfr::finish_record(s);
  }
  free_owned_format(s);
  if (__builtin_expect((u->unit_flags & (UF_BUFFER_GROWN | UF_RECORD_IN_BUFFER)) == UF_BUFFER_GROWN, 0))
    if (input::read_status r = input::shrink_buffer(u); r.err) return fail(s, r.err, r.bytes);
  __f90_release_unit(u);
  return 0;
}

i32 __f90_sfr_i1(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::integer, 1>(s, item);
}
i32 __f90_sfr_i2(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::integer, 2>(s, item);
}
i32 __f90_sfr_i4(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::integer, 4>(s, item);
}
i32 __f90_sfr_i8(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::integer, 8>(s, item);
}
i32 __f90_sfr_u1(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::unsigned_integer, 1>(s, item);
}
i32 __f90_sfr_u2(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::unsigned_integer, 2>(s, item);
}
i32 __f90_sfr_u4(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::unsigned_integer, 4>(s, item);
}
i32 __f90_sfr_u8(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::unsigned_integer, 8>(s, item);
}
i32 __f90_sfr_l1(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::logical, 1>(s, item);
}
i32 __f90_sfr_l2(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::logical, 2>(s, item);
}
i32 __f90_sfr_l4(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::logical, 4>(s, item);
}
i32 __f90_sfr_l8(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::logical, 8>(s, item);
}

}  // extern "C"
