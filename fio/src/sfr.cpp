// Sequential and stream formatted READ: the statement frame, the editors
// over the unit's record, and the item entries.
#include <pthread.h>

#include <cstdint>

#include "edit_input.h"
#include "format.h"
#include "format_walk.h"
#include "input_handler.h"
#include "real_input.h"
#include "sfr_record.h"

namespace varn::sfr {

namespace {
template <class S>
inline i32 read_on_unit(fmt_read_stmt* s, i32 w, void* item) {
  unit_input l{s};
  return rec::read_integer<S>(l, w, item);
}
template <int bits>
inline i32 bits_on_unit(fmt_read_stmt* s, i32 w, void* item, i64 n, bool least_first) {
  unit_input l{s};
  return rec::read_bits<bits>(l, w, static_cast<u8*>(item), n, least_first);
}
template <class Item>
inline i32 logical_on_unit(fmt_read_stmt* s, i32 w, void* item) {
  unit_input l{s};
  return rec::read_logical<Item>(l, w, item);
}
inline i32 real_on_unit(fmt_read_stmt* s, i32 w, i32 d, void* target, int bytes) {
  unit_input l{s};
  return rec::read_real(l, w, d, target, bytes);
}
inline i32 count_on_unit(fmt_read_stmt* s, void* item, int bytes) {
  unit_input l{s};
  return rec::read_count(l, item, bytes, true);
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
i32 rd_bw_n(fmt_read_stmt* s, i32 w, void* p, i64 n) noexcept { return bits_on_unit<1>(s, w, p, n, true); }
i32 rd_ow_n(fmt_read_stmt* s, i32 w, void* p, i64 n) noexcept { return bits_on_unit<3>(s, w, p, n, true); }
i32 rd_zw_n(fmt_read_stmt* s, i32 w, void* p, i64 n) noexcept { return bits_on_unit<4>(s, w, p, n, true); }
i32 rd_bw_ch(fmt_read_stmt* s, i32 w, char* p, i64 n) noexcept { return bits_on_unit<1>(s, w, p, n, false); }
i32 rd_ow_ch(fmt_read_stmt* s, i32 w, char* p, i64 n) noexcept { return bits_on_unit<3>(s, w, p, n, false); }
i32 rd_zw_ch(fmt_read_stmt* s, i32 w, char* p, i64 n) noexcept { return bits_on_unit<4>(s, w, p, n, false); }
i32 rd_aw(fmt_read_stmt* s, i32 w, void* item, i64 length) noexcept {
  unit_input l{s};
  return rec::read_characters(l, w, static_cast<char*>(item), length);
}
i32 rd_logical_1(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u8>(s, w, p); }
i32 rd_logical_2(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u16>(s, w, p); }
i32 rd_logical_4(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u32>(s, w, p); }
i32 rd_logical_8(fmt_read_stmt* s, i32 w, void* p) noexcept { return logical_on_unit<u64>(s, w, p); }
i32 rd_decimal_record(fmt_read_stmt* s, decimal_record* r, i32 w, i32 d) noexcept {
  unit_input l{s};
  return rec::scan_real(l, w, d, r);
}
i32 rd_flt_r4(fmt_read_stmt* s, i32 w, i32 d, void* t) noexcept { return real_on_unit(s, w, d, t, 4); }
i32 rd_flt_r8(fmt_read_stmt* s, i32 w, i32 d, void* t) noexcept { return real_on_unit(s, w, d, t, 8); }
i32 rd_flt_r16(fmt_read_stmt* s, i32 w, i32 d, void* t) noexcept { return real_on_unit(s, w, d, t, 16); }
i32 rd_q_4(fmt_read_stmt* s, void* item) noexcept { return count_on_unit(s, item, 4); }
i32 rd_q_8(fmt_read_stmt* s, void* item) noexcept { return count_on_unit(s, item, 8); }

i32 usr_err_handler(fmt_read_stmt* s, char* p, i32* action) noexcept {
  unit_block* u = s->unit_ptr;
  u8* const at = reinterpret_cast<u8*>(p);
  const u8 bad = *at;
  // The handler is shown the record from the character to its end or newline.
  const u64 left = static_cast<u64>(u->record_end - at);
  const void* nl = memchr(at, '\n', left);
  const u64 shown = nl ? static_cast<u64>(static_cast<const u8*>(nl) - at) : left;
  // A handler that stores no action is refused.
  *action = 0;
  const handler::answer a = handler::ask(u, {s->unit, s->loc, at, p, shown}, action);
  if (a.err) return input::fail(s, a.err, a.bytes);
  if (*action == 0) return input::fail(s, err::illegal_corr_action);
  *at = static_cast<u8>(a.replacement);
  if (*action == 2) {
    if (i32 e = handler::write_back(u, at)) return input::fail(s, e);
  } else if (*action != 1) {
    return input::fail(s, err::illegal_corr_action);
  }
  if (handler::replaced_before(u, handler::buffer_place(u, at), bad)) return input::fail(s, err::handler_loop);
  return 0;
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
// A default width that a long CHARACTER item would take past 32 bits.
constexpr i32 capped(i64 w) { return w > 0x7fffffff ? 0x7fffffff : static_cast<i32>(w); }
// I, O and Z without a width, by the item's size; O and Z on items of
// other sizes (a FORTRAN 77 compatible READ) take the digits of their bits.
constexpr i32 default_integer_width(i64 n) {
  return n == 1 || n == 2 ? 7 : n == 4 ? 12 : n == 8 ? 23 : n == 16 ? 44 : capped(3 * n);
}
constexpr bool table_size(i64 n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 16; }
constexpr i32 default_octal_width(i64 n) {
  return table_size(n) ? default_integer_width(n) : n <= 0 ? 1 : capped((8 * n + 2) / 3);
}
constexpr i32 default_hex_width(i64 n) {
  return table_size(n) ? default_integer_width(n) : n <= 0 ? 1 : capped(2 * n);
}

// w and d of a real descriptor: the item's defaults without w, d = 0 with
// w alone; e plays no part on input.
struct real_width {
  i32 w, d;
};
inline real_width real_width_of(const i32* op, i64 n) {
  const i32 c = op[0];
  const i32 form = c >= FOP_G ? c - FOP_G : c >= FOP_F ? c - FOP_F : (c - FOP_D) % 4;
  if (form == 0) return n == 4 ? real_width{15, 7} : n == 8 ? real_width{25, 16} : real_width{42, 33};
  return {op[1], form == 1 ? 0 : op[2]};
}

// A real field into an item of n bytes: a REAL of its size, or for 1 and 2
// bytes the low bytes of a REAL(16), stored only when the whole read
// succeeds.
template <int N>
inline i32 real_editor(unit_input& l, const i32* op, void* item) {
  const real_width rw = real_width_of(op, N);
  if constexpr (N == 4 || N == 8 || N == 16) {
    return rec::read_real(l, rw.w, rw.d, item, N);
  } else {
    quadruple t{0, 0};
    const i32 st = rec::read_real(l, rw.w, rw.d, &t, 16);
    if (st == 0) memcpy(item, &t, N);
    return st;
  }
}

enum class item_kind { integer, unsigned_integer, logical, real };

// The I editor of an item, over the layer the entry has: REAL items take
// the integer's bits, REAL(16) ones through the editor of any size.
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
    if constexpr (N == 16) return rec::read_wide_integer(l, w, static_cast<u8*>(item), 16, true);
  }
}

template <int N>
[[gnu::always_inline]] inline i32 logical_editor(unit_input& l, i32 w, void* item) {
  if constexpr (N == 1) return rec::read_logical<u8>(l, w, item);
  if constexpr (N == 2) return rec::read_logical<u16>(l, w, item);
  if constexpr (N == 4) return rec::read_logical<u32>(l, w, item);
  if constexpr (N == 8) return rec::read_logical<u64>(l, w, item);
}

// An INTEGER, unsigned, LOGICAL or REAL item of N bytes under the
// descriptor op. A descriptor never converts between integer and real
// values: I, B, O and Z give a REAL item their bits, A its characters, a
// real descriptor an INTEGER item the bits of a REAL of its size.
template <item_kind K, int N>
inline i32 edit_item(unit_input& l, const i32* op, void* item) {
  u8* const bytes = static_cast<u8*>(item);
  switch (descriptors.of[op[0]]) {
    case descriptor::q:
      if constexpr (K == item_kind::real) break;
      else return rec::read_count(l, item, N, K != item_kind::unsigned_integer);
    case descriptor::a:
      return rec::read_characters(l, width(op, FOP_A, N), static_cast<char*>(item), N);
    case descriptor::b:
      return rec::read_bits<1>(l, width(op, FOP_B, 8 * N), bytes, N, true);
    case descriptor::o:
      return rec::read_bits<3>(l, width(op, FOP_O, default_integer_width(N)), bytes, N, true);
    case descriptor::z:
      return rec::read_bits<4>(l, width(op, FOP_Z, default_integer_width(N)), bytes, N, true);
    case descriptor::real:
      if constexpr (K == item_kind::logical) break;
      else return real_editor<N>(l, op, item);
    case descriptor::g:
      if constexpr (K == item_kind::logical) return logical_editor<N>(l, width(op, FOP_G, 2), item);
      else if constexpr (K == item_kind::real) return real_editor<N>(l, op, item);
      else return integer_editor<K, N>(l, width(op, FOP_G, default_integer_width(N)), item);
    case descriptor::i:
      return integer_editor<K == item_kind::real ? item_kind::integer : K, N>(
          l, width(op, FOP_I, default_integer_width(N)), item);
    case descriptor::l:
      if constexpr (K == item_kind::logical) return logical_editor<N>(l, width(op, FOP_L, 2), item);
      else break;
    default:
      break;
  }
  return l.fail(err::item_descriptor_mismatch, 0);
}

// A CHARACTER item of len characters: A and G copy, B, O, Z and I read the
// characters as one number, first byte most significant.
inline i32 edit_character(unit_input& l, const i32* op, char* item, i64 len) {
  const i64 c = len < 0 ? 0 : len;
  u8* const bytes = reinterpret_cast<u8*>(item);
  switch (descriptors.of[op[0]]) {
    case descriptor::a:
      return rec::read_characters(l, op[0] == FOP_A ? c : op[1], item, c);
    case descriptor::g:
      return rec::read_characters(l, op[0] == FOP_G ? c : op[1], item, c);
    case descriptor::b:
      return rec::read_bits<1>(l, width(op, FOP_B, c ? capped(8 * c) : 1), bytes, c, false);
    case descriptor::o:
      return rec::read_bits<3>(l, width(op, FOP_O, c ? capped((8 * c + 2) / 3) : 1), bytes, c, false);
    case descriptor::z:
      return rec::read_bits<4>(l, width(op, FOP_Z, c ? capped(2 * c) : 1), bytes, c, false);
    case descriptor::i:
      return rec::read_wide_integer(l, width(op, FOP_I, c == 1 ? 4 : capped(3 * c)), bytes, c, false);
    default:
      return l.fail(err::item_descriptor_mismatch, 0);
  }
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

// A COMPLEX item: two REAL items, each under its own descriptor, counted
// as one.
template <int N>
inline i32 read_complex(fmt_read_stmt* s, void* item) {
  if (i32 err = read_item<item_kind::real, N>(s, item)) return err;
  --s->unit_ptr->item_count;
  return read_item<item_kind::real, N>(s, static_cast<u8*>(item) + N);
}

// What both starts do once the unit is held, connected and checked: the
// buffer, the format, the editing modes, and the first record.
[[gnu::always_inline]] inline i32 finish_start(fmt_read_stmt* s) {
  unit_block* u = s->unit_ptr;
  if (input::read_status r = input::start_buffer(u); __builtin_expect(r.err != 0, 0))
    return fail(s, r.err, r.bytes);
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    const i32* f = s->fmt.format;
    if (!parsed_format_usable(f)) return fail(s, err::corrupted_format);
    s->fmt.op_pos = f[1];
  }
  s->edit = {.radix = 10, .scale = 0};
  const u32 uf = u->unit_flags;
  if (!(uf & UF_BLANK_NULL) && ((uf & UF_BLANK_ZERO) || (s->flags & FR_BLANK_ZERO_ASKED)))
    s->flags |= FR_BLANK_ZERO;
  const input::read_status r = input::first_record(u);
  return __builtin_expect(r.err == 0, 1) ? 0 : input::record_failed(s, r);
}

}  // namespace

namespace varn::sfr {

i32 sfr_f77compat(fmt_read_stmt* s, void* item, i64 size) noexcept {
  unit_input l{s};
  u8* const bytes = static_cast<u8*>(item);
  return rec::edit_next_item(l, [&](const i32* op) -> i32 {
    switch (descriptors.of[op[0]]) {
      case descriptor::q:
        return rec::read_count(l, item, size, true);  // other sizes take nothing
      case descriptor::a:
        return rec::read_characters(l, op[0] == FOP_A ? size : op[1], static_cast<char*>(item), size);
      case descriptor::real:
      case descriptor::g: {
        const real_width rw = real_width_of(op, size);
        if (size == 4 || size == 8 || size == 16) return rec::read_real(l, rw.w, rw.d, item, size);
        // Any other size: the first bytes of a REAL(16), once it has a value.
        quadruple t{0, 0};
        bool stored = false;
        const i32 st = rec::read_real(l, rw.w, rw.d, &t, 16, &stored);
        if (stored && size > 0) memcpy(item, &t, static_cast<size_t>(size < 16 ? size : 16));
        return st;
      }
      case descriptor::i: {
        const i32 w = width(op, FOP_I, default_integer_width(size == 16 ? 8 : size));
        switch (size) {
          case 1: return rec::read_integer<rec::i1_spec>(l, w, item);
          case 2: return rec::read_integer<rec::i2_spec>(l, w, item);
          case 4: return rec::read_integer<rec::i4_spec>(l, w, item);
          case 8:
          case 16: return rec::read_integer<rec::i8_spec>(l, w, item);  // an INTEGER(8) in its first bytes
          default: return rec::read_wide_integer(l, w, bytes, size, true);
        }
      }
      case descriptor::l: {
        const i32 w = width(op, FOP_L, 2);
        switch (size) {
          case 1: return rec::read_logical<u8>(l, w, item);
          case 2: return rec::read_logical<u16>(l, w, item);
          case 4: return rec::read_logical<u32>(l, w, item);
          case 8: return rec::read_logical<u64>(l, w, item);
          default: {
            // An item of another size: its last byte alone holds the value.
            constexpr u64 none = ~u64{0};
            u64 t = none;
            const i32 st = rec::read_logical<u64>(l, w, &t);
            if (t != none && size > 0) bytes[size - 1] = t != 0;
            return st;
          }
        }
      }
      case descriptor::o:
        return rec::read_bits<3>(l, width(op, FOP_O, default_octal_width(size)), bytes, size, true);
      case descriptor::z:
        return rec::read_bits<4>(l, width(op, FOP_Z, default_hex_width(size)), bytes, size, true);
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
  if (input::read_status r = input::settle_buffer(u); __builtin_expect(r.err != 0, 0))
    return fail(s, r.err, r.bytes);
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
i32 __f90_sfr_r4(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::real, 4>(s, item);
}
i32 __f90_sfr_r8(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::real, 8>(s, item);
}
i32 __f90_sfr_r16(fmt_read_stmt* s, void* item) noexcept {
  return read_item<item_kind::real, 16>(s, item);
}
i32 __f90_sfr_c4(fmt_read_stmt* s, void* item) noexcept { return read_complex<4>(s, item); }
i32 __f90_sfr_c8(fmt_read_stmt* s, void* item) noexcept { return read_complex<8>(s, item); }
i32 __f90_sfr_c16(fmt_read_stmt* s, void* item) noexcept { return read_complex<16>(s, item); }
i32 __f90_sfr_ch(fmt_read_stmt* s, char* item, i64 length) noexcept {
  ++s->unit_ptr->item_count;
  if (__builtin_expect(s->flags & SF_F77_READ, 0)) return sfr::sfr_f77compat(s, item, length);
  unit_input l{s};
  return rec::edit_next_item(l, [&](const i32* op) { return edit_character(l, op, item, length); });
}

}  // extern "C"
