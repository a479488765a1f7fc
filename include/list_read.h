// The statement blocks of list-directed READ, laid out by compiled code, the
// bits of their flags words, and their entries.
#pragma once
#include "error.h"
#include "varn.h"

struct unit_block;

// The current value, carried from one item to the next: how many more
// items it serves (0: the next item fetches one), its text (null for a null
// value) and the text's length. The text lies in the record, or, under
// LR_HEAP_VALUE, is a block of malloc the statement owns.
struct list_value {
  u32 repeat;
  char* text;
  i64 length;
};
static_assert(sizeof(list_value) == 24);
static_assert(offsetof(list_value, text) == 8);
static_assert(offsetof(list_value, length) == 16);

// READ (u, *) and READ *.
struct list_read_stmt {
  i64 unit;  // -1 for UNIT=*, 5 for UNIT=* in a FORTRAN 77 compatible READ
  u32 flags;
  const source_location* loc;
  unit_block* ub;  // the unit held from the start to the end
  list_value value;
};
static_assert(sizeof(list_read_stmt) == 56);
static_assert(offsetof(list_read_stmt, flags) == 8);
static_assert(offsetof(list_read_stmt, loc) == 16);
static_assert(offsetof(list_read_stmt, ub) == 24);
static_assert(offsetof(list_read_stmt, value) == 32);
static_assert(offsetof(list_read_stmt, value.repeat) == 32);
static_assert(offsetof(list_read_stmt, value.text) == 40);
static_assert(offsetof(list_read_stmt, value.length) == 48);

// READ (variable, *): a CHARACTER scalar is one record, an array one record
// per element in array element order. The block is followed in the
// caller's storage by rank i64 index counters, then rank element pointers.
struct list_internal_read_stmt {
  u32 flags;
  const source_location* loc;
  i32 reclen;
  i32 rank;
  void* storage;  // rank 0: the characters; else the dope vector
  // The current record: its first character, the position, its end.
  char* start;
  char* pos;
  char* end;
  list_value value;
};
static_assert(sizeof(list_internal_read_stmt) == 80);
static_assert(offsetof(list_internal_read_stmt, loc) == 8);
static_assert(offsetof(list_internal_read_stmt, reclen) == 16);
static_assert(offsetof(list_internal_read_stmt, rank) == 20);
static_assert(offsetof(list_internal_read_stmt, storage) == 24);
static_assert(offsetof(list_internal_read_stmt, start) == 32);
static_assert(offsetof(list_internal_read_stmt, pos) == 40);
static_assert(offsetof(list_internal_read_stmt, end) == 48);
static_assert(offsetof(list_internal_read_stmt, value) == 56);
static_assert(offsetof(list_internal_read_stmt, value.repeat) == 56);
static_assert(offsetof(list_internal_read_stmt, value.text) == 64);
static_assert(offsetof(list_internal_read_stmt, value.length) == 72);

// Bits of the flags word of list-directed READ besides those of
// statements.h. Compiled code leaves 0x40, 0x80, 0x100 and 0x800 clear at
// the start; the library keeps its state of the statement in them.
inline constexpr u32 LR_END_RETURN = 0x2;     // END=: -1 comes back instead of a report
inline constexpr u32 LR_SLASH_SEEN = 0x40;    // a '/' ended the input of the statement
inline constexpr u32 LR_BLANK_ENDED = 0x80;   // the last value ended at a blank, a tab or a
                                              // record end: a separator after it is its own
inline constexpr u32 LR_HEAP_VALUE = 0x100;   // the value text is the statement's heap block
inline constexpr u32 LR_REAL_OVERFLOW = 0x200;  // a real value that overflows is error 1031
inline constexpr u32 LR_REST_OF_VALUE = 0x800;  // the value may be put back into the record

extern "C" {
VARN_EXPORT i32 __f90_sslr(list_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_sslr_pos(list_read_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_eslr(list_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_slr_i1(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_i2(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_i4(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_i8(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_u1(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_u2(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_u4(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_u8(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_ch(list_read_stmt* s, void* item, i64 length) noexcept;
VARN_EXPORT i32 __f90_slr_l1(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_l2(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_l4(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_l8(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_r4(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_r8(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_r16(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_c4(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_c8(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_c16(list_read_stmt* s, void* item) noexcept;
// INTERVAL items: two REAL(4) or two REAL(8) bounds, lower first.
VARN_EXPORT i32 __f90_slr_ia8(list_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_slr_ia16(list_read_stmt* s, void* item) noexcept;

VARN_EXPORT i32 __f90_silr(list_internal_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_eilr(list_internal_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ilr_i1(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_i2(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_i4(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_i8(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_u1(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_u2(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_u4(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_u8(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_ch(list_internal_read_stmt* s, void* item, i64 length) noexcept;
VARN_EXPORT i32 __f90_ilr_l1(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_l2(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_l4(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_l8(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_r4(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_r8(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_r16(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_c4(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_c8(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_c16(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_ia8(list_internal_read_stmt* s, void* item) noexcept;
VARN_EXPORT i32 __f90_ilr_ia16(list_internal_read_stmt* s, void* item) noexcept;
}
