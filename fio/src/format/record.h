// The record layers: what every engine stores its characters through, or
// reads its fields from, whatever the record is (a unit's buffer, a
// direct-access record, a character variable or array element). A layer
// knows only its own storage, its rule for characters that do not fit (or
// for a field past the record end), its record advance and its error exit;
// the storing, the reservation of fields and the tabs are written here once.
#pragma once
#include <concepts>
#include <cstring>

#include "error_numbers.h"
#include "record_fields.h"
#include "varn.h"

namespace varn::rec {

template <class L>
concept output_record = requires(L& l, u64 n, i32 err, u64 bytes) {
  { l.record() } -> std::same_as<cursor&>;
  { l.limit() } -> std::same_as<char*>;  // the end of the storage behind the position
  // The layer's rule for n characters that do not fit before the limit: 0
  // once it has made room (it may move the storage: read the cursor again),
  // else its error after its exit. A layer that streams its output (a
  // unit's buffer under list-directed output) may make room for fewer.
  { l.make_room(n) } -> std::same_as<i32>;
  { l.advance() } -> std::same_as<i32>;  // ends the record and starts the next
  { l.fail(err, bytes) } -> std::same_as<i32>;  // the exit: returns err or aborts
  { l.flags() } -> std::same_as<u32&>;
};

// Members a layer may add, each for a rule of its own:
//   put_long(t, n)      a run of text that does not fit (put);
//   cut_field(n)        storage for a field that runs past the limit, whose
//                       characters up to it the layer keeps (take_field);
//   make_whole_room(n)  a field that may not be cut (refuse_cut);
//   after_compatible_item(err)  the last word on a FORTRAN 77 compatible
//                       item's result (f77compat_item).

// A record that a format is walked over.
template <class L>
concept formatted_record = output_record<L> && requires(L& l) {
  { l.edit() } -> std::same_as<edit_fields&>;
  { l.format() } -> std::same_as<format_cursor&>;
};

// The input side: a record that fields are read from (a unit's buffer, a
// direct-access record, a character variable or array element). The layer
// knows where its record ends and what a field that runs past the end means
// there; the editing finds its characters through it and nothing else.
template <class L>
concept input_record = requires(L& l, i32 err, u64 bytes, i64 n, char* p) {
  { l.record().start } -> std::same_as<char*&>;  // the left limit of T and TL
  { l.record().pos } -> std::same_as<char*&>;    // may lie past end after T, TR or X
  { l.record().end } -> std::same_as<char*&>;
  { l.advance() } -> std::same_as<i32>;          // the next record: '/', reversion
  { l.fail(err, bytes) } -> std::same_as<i32>;   // the exit: returns err or aborts
  { l.flags() } -> std::same_as<u32&>;
  { l.edit() } -> std::same_as<input_edit_fields&>;
  { l.format() } -> std::same_as<format_cursor&>;
  l.taken(n);      // n characters of the record went into a field (SIZE=)
  l.reached(p);    // a field ended at p, never past end (the high-water mark)
  // A field ended past the record end, the missing positions read as
  // blanks: 0, or the layer's condition (end of record, 1190) after its exit.
  { l.past_end() } -> std::same_as<i32>;
  // Whether an item keeps its contents when its field has no characters
  // and runs past the record end (PAD='NO').
  { l.keeps_item_past_end() } -> std::same_as<bool>;
  // A character at p that the field's editing cannot take, with its error:
  // 0 once the layer has put another in its place (the field is examined
  // again), else the status after the exit.
  { l.bad_character(p, err) } -> std::same_as<i32>;
};

template <output_record L>
[[gnu::always_inline]] inline i64 room(L& l) {
  return l.limit() - l.record().pos;
}

namespace detail {
template <output_record L>
inline i32 store_slow(L& l, const char* t, u64 n, bool blanks) {
  for (;;) {
    cursor& c = l.record();
    const i64 r = room(l);
    const u64 k = r <= 0 ? 0 : n < static_cast<u64>(r) ? n : static_cast<u64>(r);
    if (k) blanks ? memset(c.pos, ' ', k) : memcpy(c.pos, t, k);
    c.pos += k;
    t += k;
    n -= k;
    if (n == 0) return 0;
    if (i32 err = l.make_room(n)) return err;
  }
}
}  // namespace detail

// Copies n characters; the short texts of most values without a call.
[[gnu::always_inline]] inline void copy(char* d, const char* t, u64 n) {
  if (n >= 8 && n <= 16) {
    // Two copies of eight that overlap cover every length in between.
    // GCC 12 at -O3 takes this branch to be reachable from the A editing of
    // a REAL(4) item on a direct-access record, where the length is at most
    // 4, and warns of reading past the item's four bytes: a false positive
    // of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    memcpy(d, t, 8);
    memcpy(d + n - 8, t + n - 8, 8);
#pragma GCC diagnostic pop
  } else if (n >= 4 && n < 8) {
    memcpy(d, t, 4);
    memcpy(d + n - 4, t + n - 4, 4);
  } else if (n < 4) {
    // Stores one by one (a loop would become a call); an empty text may
    // come without an address.
    if (n > 0) d[0] = t[0];
    if (n > 1) d[1] = t[1];
    if (n > 2) d[2] = t[2];
  } else if (n <= 32) {
    memcpy(d, t, 16);
    memcpy(d + n - 16, t + n - 16, 16);
  } else {
    memcpy(d, t, n);
  }
}

// Stores n copies of the character b; short runs without a call.
[[gnu::always_inline]] inline void set(char* d, char b, u64 n) {
  const u64 eight = 0x0101010101010101ull * static_cast<unsigned char>(b);
  const u32 four = static_cast<u32>(eight);
  if (n >= 8 && n <= 16) {
    memcpy(d, &eight, 8);
    memcpy(d + n - 8, &eight, 8);
  } else if (n >= 4 && n < 8) {
    memcpy(d, &four, 4);
    memcpy(d + n - 4, &four, 4);
  } else if (n < 4) {
    if (n > 0) d[0] = b;
    if (n > 1) d[1] = b;
    if (n > 2) d[2] = b;
  } else {
    memset(d, b, n);
  }
}

// Stores n characters at the position and moves it past them. A layer with
// a rule of its own for a run that does not fit (put_long) takes it over.
template <output_record L>
[[gnu::always_inline]] inline i32 put(L& l, const char* t, u64 n) {
  cursor& c = l.record();
  const i64 r = room(l);
  if (__builtin_expect(r >= 0 && n <= static_cast<u64>(r), 1)) {
    copy(c.pos, t, n);
    c.pos += n;
    return 0;
  }
  if constexpr (requires { l.put_long(t, n); })
    return l.put_long(t, n);
  else
    return detail::store_slow(l, t, n, false);
}

// Stores n blanks at the position and moves it past them.
template <output_record L>
[[gnu::always_inline]] inline i32 fill(L& l, u64 n) {
  cursor& c = l.record();
  const i64 r = room(l);
  if (__builtin_expect(r >= 0 && n <= static_cast<u64>(r), 1)) {
    set(c.pos, ' ', n);
    c.pos += n;
    return 0;
  }
  return detail::store_slow(l, nullptr, n, true);
}

// Reserves n characters at the position for one field: 1072 for n < 0; the
// layer makes room when they do not fit; a gap that a tab left behind the
// high-water mark is blank-filled, never at or past the limit; the mark is
// raised over the field. The position does not move: the caller stores the
// field there. A layer that keeps more of its record than the cursor (a
// unit's data end) raises it from the mark.
//
// A layer may let a field run past its limit (make_room returns 0 without
// room: an internal file in a FORTRAN 77 compatible statement cuts such a
// field at its record end). The mark then lies past the limit too, and the
// field is stored through take_field, which hands out storage of the
// layer's own for it.
template <output_record L>
inline i32 allocate_field(L& l, i64 n) {
  if (n < 0) return l.fail(err::negative_field_width, 0);
  if (room(l) < n)
    if (i32 err = l.make_room(static_cast<u64>(n))) return err;
  cursor& c = l.record();
  if (c.high < c.pos) {
    char* const to = c.pos < l.limit() ? c.pos : l.limit();
    if (c.high < to) memset(c.high, ' ', static_cast<size_t>(to - c.high));
    c.high = c.pos;
  }
  if (c.high < c.pos + n) c.high = c.pos + n;
  return 0;
}

// For a field that is stored whole or not at all (the fields of INTERVAL
// editing): a layer that would cut it at its record end refuses it instead
// (make_whole_room). 0 when it may be reserved.
template <output_record L>
inline i32 refuse_cut(L& l, i64 n) {
  if constexpr (requires { { l.make_whole_room(n) } -> std::same_as<i32>; })
    if (n > 0 && room(l) < n) return l.make_whole_room(n);
  return 0;
}
template <output_record L>
inline i32 allocate_whole_field(L& l, i64 n) {
  if (i32 err = refuse_cut(l, n)) return err;
  return allocate_field(l, n);
}

// Reserves a field of n characters and moves the position past them, with
// p where they go: the position, or for a field that runs past the limit
// the layer's own storage (cut_field), of which it keeps what fits once
// the field is stored. 0 or the error after the exit.
template <output_record L>
[[gnu::always_inline]] inline i32 take_field(L& l, i64 n, char*& p) {
  if (i32 err = allocate_field(l, n)) return err;
  cursor& c = l.record();
  p = c.pos;
  if constexpr (requires { { l.cut_field(n) } -> std::same_as<char*>; }) {
    if (__builtin_expect(l.limit() - p < n, 0) && n > 0) {
      p = l.cut_field(n);
      if (!p) return l.fail(err::no_memory, static_cast<u64>(n));
    }
  }
  c.pos += n;
  return 0;
}

// The tabs, on the cursor of an output or an input record.
// Tn: to column n of the record (column 1 for n < 1).
template <class C>
inline void tab_to(C& c, i64 n) {
  c.pos = n > 1 ? c.start + (n - 1) : c.start;
}
// TLn: n columns back, never before the start of the record.
template <class C>
inline void tab_left(C& c, i64 n) {
  c.pos = n < c.pos - c.start ? c.pos - n : c.start;
}
// TRn and nX: n columns on; a negative step acts as TL.
template <class C>
inline void tab_right(C& c, i64 n) {
  if (n < 0)
    tab_left(c, -n);
  else
    c.pos += n;
}

// A record that a parsed format is walked over, in either direction.
template <class L>
concept walked_record = formatted_record<L> || input_record<L>;

// The raisers of the formatted engines' errors, each through the layer's
// exit: the number comes back, or the report is written and the program
// ends.
template <walked_record L>
inline i32 corrupt_parsed_format(L& l) {
  return l.fail(err::corrupted_format, 0);
}
template <walked_record L>
inline i32 out_of_memory(L& l, u64 bytes) {
  return l.fail(err::no_memory, bytes);
}
template <walked_record L>
inline i32 system_error(L& l, i32 number) {
  return l.fail(number, 0);
}
template <walked_record L>
inline i32 format_list_item_type_incompat(L& l) {
  return l.fail(err::item_descriptor_mismatch, 0);
}
// The FORTRAN 77 compatible item path's refusal of a descriptor.
template <output_record L>
inline i32 bad_format(L& l) {
  return l.fail(err::format_error, 0);
}

}  // namespace varn::rec
