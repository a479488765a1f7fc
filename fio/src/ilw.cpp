// List-directed output to internal files: the record layer over the
// caller's character storage.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "list_items.h"
#include "statements.h"
#include "unit_statement.h"

namespace {

// Lays list-directed items into the caller's character storage, where a scalar is one record and
// an array has one record per element. The silw entry checks the storage and opens the first
// record; each item entry then wraps the block in an internal_layer and calls varn::listed, which
// places text through that layer; eilw blanks the rest of the current record. The layer holds only
// a pointer, so position, flags and record bounds persist in the block between calls. Behind the
// block lie rank i64 counters and then rank element addresses, which the caller must have
// allocated.
i64* counters(list_internal_write_stmt* s) {
  return reinterpret_cast<i64*>(reinterpret_cast<char*>(s) + sizeof(list_internal_write_stmt));
}
char** elements(list_internal_write_stmt* s) {
  return reinterpret_cast<char**>(counters(s) + s->rank);
}
// The dope vector head: base address, extents, byte strides.
struct dope_head {
  char* base;
  // Only the start of a longer array: rank extents come first, then rank byte strides. With rank
  // 2, dims[0] and dims[1] are extents, dims[2] and dims[3] strides.
  i64 dims[1];
};
// Valid only for rank above 0; for a scalar, storage is the address of the characters themselves.
const i64* extents(list_internal_write_stmt* s) {
  return static_cast<dope_head*>(s->storage)->dims;
}
const i64* strides(list_internal_write_stmt* s) { return extents(s) + s->rank; }

i32 fail(list_internal_write_stmt* s, i32 err) {
  return varn::internal_error(s->flags, s->loc, err);
}

struct internal_layer {
  list_internal_write_stmt* s;

  bool compat() const { return s->flags & SF_F77_WRITE; }
  i64 room() const { return s->rec_end - s->pos; }

  // Leaves no room in the record, so the next value in the default layout has to move to another
  // element.
  void pad() {
    if (s->pos < s->rec_end) {
      memset(s->pos, ' ', static_cast<size_t>(s->rec_end - s->pos));
      s->pos = s->rec_end;
    }
  }

  // 0 or 1060.
  i32 next_record() {
    if (s->rank <= 0) return 1060;
    i64* idx = counters(s);
    char** el = elements(s);
    const i64* ext = extents(s);
    const i64* str = strides(s);
    int d = 0;
    // Counts like an odometer, first dimension fastest. With extents 2 and 3, counters 1,0 become
    // 0,1: the first wraps and the second steps on by its own stride.
    for (; d < s->rank; ++d) {
      if (++idx[d] < ext[d]) break;
      idx[d] = 0;
    }
    if (d == s->rank) return 1060;
    char* addr = el[d] + str[d];
    // el[k] is where dimension k now stands, so the dimensions that wrapped restart from the
    // address just reached.
    for (int k = 0; k <= d; ++k) el[k] = addr;
    s->rec_start = s->pos = addr;
    s->rec_end = addr + s->reclen;
    return 0;
  }

  i32 default_place(const char* t, u64 n) {
    // Strictly less, because the separating blank takes a byte too: with 5 bytes left, at most 4
    // characters fit.
    if (static_cast<i64>(n) < room()) {
      *s->pos++ = ' ';
    } else {
      pad();
      // Tested before moving on, so a value that fits no record together with its blank does not
      // use up an element.
      if (static_cast<i64>(n) >= s->reclen) return fail(s, 1010);
      if (i32 err = next_record()) return fail(s, err);
      *s->pos++ = ' ';
    }
    memcpy(s->pos, t, n);
    s->pos += n;
    // Makes a character value that follows put a blank before itself.
    s->flags &= ~ILW_AFTER_CHAR;
    return 0;
  }

  // The compatible layout never moves to another element.
  i32 compat_place(const char* t, u64 n, int blanks) {
    i64 width = static_cast<i64>(n) + blanks;
    auto store = [&] {
      memset(s->pos, ' ', static_cast<size_t>(blanks));
      s->pos += blanks;
      if (n) memcpy(s->pos, t, n);  // an empty value may come without an address
      s->pos += n;
      return 0;
    };
    i32 err = s->rank == 0 ? 1060 : 1010;
    if (width <= room()) return store();
    // The line break is a newline and a blank inside the same element, so it uses up room as well.
    if (s->pos - s->rec_start >= 2) {
      if (room() <= 0) return fail(s, err);
      *s->pos++ = '\n';
      if (room() <= 0) return fail(s, err);
      *s->pos++ = ' ';
      if (width <= room()) return store();
    }
    // Blanks go first, then as much text as is left: with 3 bytes left, 2 blanks and a 6-character
    // value give both blanks and 1 character, then the error.
    i64 b = blanks < room() ? blanks : (room() > 0 ? room() : 0);
    memset(s->pos, ' ', static_cast<size_t>(b));
    s->pos += b;
    i64 c = static_cast<i64>(n) < room() ? static_cast<i64>(n) : (room() > 0 ? room() : 0);
    memcpy(s->pos, t, static_cast<size_t>(c));
    s->pos += c;
    return fail(s, err);
  }

  i32 place_number(const char* t, u64 n) {
    if (!compat()) return default_place(t, n);
    s->flags &= ~ILW_AFTER_CHAR;
    return compat_place(t, n, 2);
  }

  // Unsigned values keep the default layout even in a compatible statement, so they may move to
  // another element.
  i32 place_unsigned(const char* t, u64 n) { return default_place(t, n); }

  u32 flags() const { return s->flags; }

  // Compatible layout: never another record; what fits of a field that
  // does not is written before the failure.
  i32 compat_error() { return fail(s, s->rank > 0 ? 1010 : 1060); }

  i32 place_field(const varn::f77::field& f) {
    if (static_cast<i64>(f.len) <= room()) {
      memcpy(s->pos, f.text, f.len);
      s->pos += f.len;
      s->flags &= ~ILW_AFTER_CHAR;
      return 0;
    }
    if (static_cast<i64>(f.brk) > room() && s->pos - s->rec_start > 1) {
      if (room() > 0) *s->pos++ = '\n';
      if (room() > 0) *s->pos++ = ' ';
    }
    // The field is longer than the room here, and a break only lowers the room, so the copy cannot
    // run past the field's text.
    const i64 n = room() > 0 ? room() : 0;
    memcpy(s->pos, f.text, static_cast<size_t>(n));
    s->pos += n;
    return compat_error();
  }

  i32 put_compat_char(char c) {
    if (room() <= 0) return compat_error();
    *s->pos++ = c;
    return 0;
  }

  i32 place_complex_f77(const varn::f77::field& re, const varn::f77::field& im, i64 widths,
                        char separator) {
    // The 5 counts two blanks, two parentheses and the separator; parts of 20 characters in all
    // need 25 bytes.
    if (widths + 5 > room() && s->pos - s->rec_start > 1) {
      if (i32 err = put_compat_char('\n')) return err;
      if (i32 err = put_compat_char(' ')) return err;
    }
    for (char c : {' ', ' ', '('})
      if (i32 err = put_compat_char(c)) return err;
    if (i32 err = place_field(re)) return err;
    if (i32 err = put_compat_char(separator)) return err;
    if (i32 err = place_field(im)) return err;
    return put_compat_char(')');
  }

  // The imaginary part may start the next record, after a blank.
  i32 place_complex(const char* a, u64 na, const char* b, u64 nb) {
    if (i32 err = default_place(a, na)) return err;
    // No blank goes between the parts, so an exact fit is enough here; on a new record the blank
    // makes the limit strict again.
    if (static_cast<i64>(nb) > room()) {
      pad();
      if (static_cast<i64>(nb) >= s->reclen) return fail(s, 1010);
      if (i32 err = next_record()) return fail(s, err);
      *s->pos++ = ' ';
    }
    memcpy(s->pos, b, nb);
    s->pos += nb;
    return 0;
  }

  i32 place_char(const char* text, i64 len) {
    if (len < 0) len = 0;
    if (compat()) return compat_place(text, static_cast<u64>(len), 0);
    // A record needs a blank and at least one character; with length 1 the loop below would fill
    // records with blanks and never advance in the text.
    if (s->reclen < 2) {
      pad();
      return fail(s, 1010);
    }
    // Adjacent character values are not separated: 'AB' then 'CD' gives " ABCD".
    if (s->pos == s->rec_start || !(s->flags & ILW_AFTER_CHAR)) {
      if (room() <= 0)
        if (i32 err = next_record()) return fail(s, err);
      *s->pos++ = ' ';
    }
    // Long text is split over records, each opened with a blank: with length 5, 'ABCDEFG' becomes
    // " ABCD" and " EFG". A record is left only when full, so no padding is needed.
    while (len > 0) {
      if (room() <= 0) {
        if (i32 err = next_record()) return fail(s, err);
        *s->pos++ = ' ';
      }
      i64 k = len < room() ? len : room();
      memcpy(s->pos, text, static_cast<size_t>(k));
      s->pos += k;
      text += k;
      len -= k;
    }
    s->flags |= ILW_AFTER_CHAR;
    return 0;
  }
};

}  // namespace

extern "C" {

i32 __f90_silw(list_internal_write_stmt* s) noexcept {
  char* base = s->rank == 0 ? static_cast<char*>(s->storage)
               : s->storage ? static_cast<dope_head*>(s->storage)->base
                            : nullptr;
  // Must precede the extent check, which reads through storage.
  if (!base) return fail(s, 1055);
  // An extent below 1 means there is no first element to open.
  for (int d = 0; d < s->rank; ++d)
    if (extents(s)[d] < 1) return fail(s, 1057);
  for (int d = 0; d < s->rank; ++d) {
    counters(s)[d] = 0;
    elements(s)[d] = base;
  }
  s->rec_start = s->pos = base;
  s->rec_end = base + s->reclen;
  // In the default layout the place functions write this blank themselves.
  if ((s->flags & SF_F77_WRITE) && s->reclen >= 1) *s->pos++ = ' ';
  return 0;
}

// Pads only the current element; elements not reached keep their contents.
i32 __f90_eilw(list_internal_write_stmt* s) noexcept {
  if (s->pos) internal_layer{s}.pad();
  return 0;
}

i32 __f90_ilw_ch(list_internal_write_stmt* s, const char* text, i64 len) noexcept {
  internal_layer l{s};
  return varn::listed::put_char(l, text, len);
}
i32 __f90_ilw_i4(list_internal_write_stmt* s, i32 v) noexcept {
  internal_layer l{s};
  return varn::listed::put_signed(l, v);
}
i32 __f90_ilw_i8(list_internal_write_stmt* s, i64 v) noexcept {
  internal_layer l{s};
  return varn::listed::put_signed(l, v);
}
i32 __f90_ilw_u4(list_internal_write_stmt* s, u32 v) noexcept {
  internal_layer l{s};
  return varn::listed::put_unsigned(l, v);
}
i32 __f90_ilw_u8(list_internal_write_stmt* s, u64 v) noexcept {
  internal_layer l{s};
  return varn::listed::put_unsigned(l, v);
}
i32 __f90_ilw_l1(list_internal_write_stmt* s, i32 v) noexcept {
  internal_layer l{s};
  return varn::listed::put_logical(l, v != 0, true, v);
}
i32 __f90_ilw_l4(list_internal_write_stmt* s, i32 v) noexcept {
  internal_layer l{s};
  return varn::listed::put_logical(l, v != 0, false, v);
}
// The test is made on all 64 bits, so a value with only high bits set still counts as true.
i32 __f90_ilw_l8(list_internal_write_stmt* s, i64 v) noexcept {
  internal_layer l{s};
  return varn::listed::put_logical(l, v != 0, false, 0);
}

i32 __f90_ilw_r4(list_internal_write_stmt* s, float v) noexcept {
  internal_layer l{s};
  return varn::listed::put_real(l, v);
}
i32 __f90_ilw_r8(list_internal_write_stmt* s, double v) noexcept {
  internal_layer l{s};
  return varn::listed::put_real(l, v);
}
i32 __f90_ilw_r16(list_internal_write_stmt* s, quadruple v) noexcept {
  internal_layer l{s};
  return varn::listed::put_real(l, v);
}
i32 __f90_ilw_r16_ref(list_internal_write_stmt* s, const quadruple* v) noexcept {
  internal_layer l{s};
  quadruple q;  // compiled code aligns it only to its 32-bit words
  memcpy(&q, v, sizeof q);
  return varn::listed::put_real(l, q);
}
i32 __f90_ilw_c4(list_internal_write_stmt* s, const float* z) noexcept {
  internal_layer l{s};
  return varn::listed::put_complex(l, z);
}
i32 __f90_ilw_c8(list_internal_write_stmt* s, const double* z) noexcept {
  internal_layer l{s};
  return varn::listed::put_complex(l, z);
}
// The copy turns the item into the array of two reals that put_complex takes, real part first.
i32 __f90_ilw_c16(list_internal_write_stmt* s, const quadcomplex* z) noexcept {
  internal_layer l{s};
  quadruple parts[2];
  memcpy(parts, z, sizeof parts);
  return varn::listed::put_complex(l, parts);
}

}  // extern "C"
