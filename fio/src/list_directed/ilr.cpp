// List-directed READ from internal files: the statement frame, the record
// source over the elements of a character array, and the item entries.
#include "internal_records.h"
#include "list_sources.h"
#include "list_values.h"

namespace {

using namespace varn;
using lr::internal_fail;
using lr::internal_source;

// The index counters and element pointers follow the block in the
// caller's storage; an array only.
internal::block_odometer odometer(list_internal_read_stmt* s) {
  // This view is rebuilt for each new record, so the position within the array has to live in the
  // words after the block, which the caller must provide and leave alone until the statement ends.
  return {reinterpret_cast<char*>(s) + sizeof(list_internal_read_stmt), s->rank, s->storage};
}

// Makes the element at a the current record, with reading at its first character and end one past
// its last. The three pointers must change together, since they describe one element.
void take_record(list_internal_read_stmt* s, char* a) {
  s->start = s->pos = a;
  s->end = a + s->reclen;
}

// An INTEGER item holds the low-order bytes of an out-of-range value; an
// unsigned one is left as it was.
template <class S>
[[gnu::always_inline]] inline i32 read_integer(list_internal_read_stmt* s, void* item) {
  internal_source l{s};
  return lr::read_item(l, item, lr::integer_value<S>{});
}

// The item kinds differ only in the two objects handed to lr::read_item. Kinds made of a single
// plain value use the default fetch; character, complex and interval items pass their own.
template <class Convert, class Fetch = lr::simple_value>
[[gnu::always_inline]] inline i32 read_value(list_internal_read_stmt* s, void* item, Convert c,
                                             Fetch f = {}) {
  internal_source l{s};
  return lr::read_item(l, item, c, f);
}

}  // namespace

namespace varn::lr {

// INTEGER(1) in a FORTRAN 77 compatible READ; not exported. The item holds
// the low-order byte of an out-of-range value.
i32 __f90_ilr_i1_f77compat(list_internal_read_stmt* s, void* item) noexcept {
  return read_value(s, item, f77_int1_value{});
}


// Moves reading on to the next array element. A variable has rank 0 and is a single record, so
// asking for a second one is already the end of the file, just as it is after the last element of
// an array. In both cases the record pointers are not moved here before the failure is raised.
i32 get_next_record(list_internal_read_stmt* s) noexcept {
  if (s->rank > 0) {
    internal::block_odometer o = odometer(s);
    if (char* a = internal::next_element(o, s->rank)) {
      take_record(s, a);
      return 0;
    }
  }
  return internal_fail(s, err::end_of_file);
}

}  // namespace varn::lr

extern "C" {

// Starts the statement and has to run before any item entry, because it sets the record the items
// read from. The words after the block are handed over here for an array, and get_next_record
// later steps through the same words.
i32 __f90_silr(list_internal_read_stmt* s) noexcept {
  const internal::first_record first = internal::find_first_record(
      s->rank, s->storage, reinterpret_cast<char*>(s) + sizeof(list_internal_read_stmt), nullptr);
  // Leaves before any record is set, so no item may be read after a failed start.
  if (first.err) return internal_fail(s, first.err);
  take_record(s, first.at);
  // The value outlives the single item calls and is handed to drop_heap_value at the end. Clearing
  // it here gives __f90_eilr a defined value even when the statement reads no items.
  s->value = {0, nullptr, 0};
  return 0;
}

// Gives back what the held value may still own on the heap. It returns 0 in every case, so errors
// are seen only from the start and item entries.
i32 __f90_eilr(list_internal_read_stmt* s) noexcept {
  lr::drop_heap_value(s->flags, s->value);
  return 0;
}

i32 __f90_ilr_i1(list_internal_read_stmt* s, void* item) noexcept {
  // INTEGER(1) is the one kind here whose conversion depends on the FORTRAN 77 flag, and the flag
  // is tested on every call because it belongs to the statement.
  if (__builtin_expect(s->flags & SF_F77_READ, 0)) return lr::__f90_ilr_i1_f77compat(s, item);
  return read_integer<rec::i1_spec>(s, item);
}
i32 __f90_ilr_i2(list_internal_read_stmt* s, void* item) noexcept { return read_integer<rec::i2_spec>(s, item); }
// The item arrives as an untyped pointer, so the spec named here is all that tells the reader
// which integer kind to store; it has to match the variable behind the pointer.
i32 __f90_ilr_i4(list_internal_read_stmt* s, void* item) noexcept { return read_integer<rec::i4_spec>(s, item); }
i32 __f90_ilr_i8(list_internal_read_stmt* s, void* item) noexcept { return read_integer<rec::i8_spec>(s, item); }
i32 __f90_ilr_u1(list_internal_read_stmt* s, void* item) noexcept { return read_integer<rec::u1_spec>(s, item); }
i32 __f90_ilr_u2(list_internal_read_stmt* s, void* item) noexcept { return read_integer<rec::u2_spec>(s, item); }
i32 __f90_ilr_u4(list_internal_read_stmt* s, void* item) noexcept { return read_integer<rec::u4_spec>(s, item); }
i32 __f90_ilr_u8(list_internal_read_stmt* s, void* item) noexcept { return read_integer<rec::u8_spec>(s, item); }

// The length of the CHARACTER item comes from the caller and travels inside the converter, as
// read_item itself receives only the address.
i32 __f90_ilr_ch(list_internal_read_stmt* s, void* item, i64 length) noexcept {
  return read_value(s, item, lr::character_value{length}, lr::character_fetch{});
}
// The unsigned type sets the storage size of the LOGICAL, from one byte here to eight for l8.
i32 __f90_ilr_l1(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u8>{}); }
i32 __f90_ilr_l2(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u16>{}); }
i32 __f90_ilr_l4(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u32>{}); }
i32 __f90_ilr_l8(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::logical_value<u64>{}); }
i32 __f90_ilr_r4(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::real_value<4>{}); }
i32 __f90_ilr_r8(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::real_value<8>{}); }
i32 __f90_ilr_r16(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::real_value<16>{}); }
// The number is the size of one part, as in real_value, so complex_value<4> serves an item of two
// REAL(4) parts, 8 bytes in all.
i32 __f90_ilr_c4(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::complex_value<4>{}, lr::complex_fetch{}); }
i32 __f90_ilr_c8(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::complex_value<8>{}, lr::complex_fetch{}); }
i32 __f90_ilr_c16(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::complex_value<16>{}, lr::complex_fetch{}); }
// Here the entry name counts the whole interval and the template argument one bound: ia8 holds two
// bounds of 4 bytes, ia16 two of 8.
i32 __f90_ilr_ia8(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::interval_value<4>{}, lr::interval_fetch{}); }
i32 __f90_ilr_ia16(list_internal_read_stmt* s, void* item) noexcept { return read_value(s, item, lr::interval_value<8>{}, lr::interval_fetch{}); }

}  // extern "C"
