// The statement blocks of formatted WRITE and READ, laid out by compiled
// code: sequential and stream, direct access, internal files. Each is made
// of the runs of record_fields.h, pinned where the block keeps them.
#pragma once
#include <cstdlib>

#include "base_conversion.h"
#include "error.h"
#include "record_fields.h"
#include "statements.h"
#include "varn.h"

struct unit_block;

// Bits of the flags word that every formatted block keeps alike, besides
// those of statements.h.
inline constexpr u32 FMT_G_EDITING = 0x2;  // an F or E field of G editing: the scale factor
                                          // moves no point, and a FORTRAN 77 Infinity
                                          // takes the descriptor's d as it stands
inline constexpr u32 FMT_NON_ADVANCING = 0x10;    // ADVANCE='NO'
inline constexpr u32 FMT_OWNED_FORMAT = 0x100;    // the library frees the format at the end
                                                  // or on failure
inline constexpr u32 FMT_PER_DESCRIPTOR = 0x1000;  // no parsed format: compiled code calls
                                                   // one entry per edit descriptor
inline constexpr u32 FMT_REVERTED = 0x2000;  // the format reverted since the last data edit
                                             // descriptor

// Frees a run-time format that the statement owns (flags FMT_OWNED_FORMAT)
// and forgets it; every block of a formatted statement has the two fields.
template <class Block>
inline void free_owned_format(Block* s) noexcept {
  if (s->flags & FMT_OWNED_FORMAT) {
    free(s->fmt.format);
    s->fmt.format = nullptr;
  }
}

// The item entries of formatted READ, one list per statement kind:
// X(entry, editing, size, ...) as for WRITE, every item by address.
#define VARN_READ_ITEM_PARAMETERS_character char* item, i64 length
#define VARN_READ_ITEM_PARAMETERS_integer void* item
#define VARN_READ_ITEM_PARAMETERS_unsigned_integer void* item
#define VARN_READ_ITEM_PARAMETERS_logical void* item
#define VARN_READ_ITEM_PARAMETERS_real void* item
#define VARN_READ_ITEM_PARAMETERS_two_reals void* item
#define VARN_READ_ITEM_PARAMETERS_interval void* item
#define VARN_READ_ITEM_ARGUMENTS_character item, length
#define VARN_READ_ITEM_ARGUMENTS_integer item
#define VARN_READ_ITEM_ARGUMENTS_unsigned_integer item
#define VARN_READ_ITEM_ARGUMENTS_logical item
#define VARN_READ_ITEM_ARGUMENTS_real item
#define VARN_READ_ITEM_ARGUMENTS_two_reals item
#define VARN_READ_ITEM_ARGUMENTS_interval item
#define VARN_DECLARE_READ_ITEM(NAME, EDITING, N, STMT) \
  VARN_EXPORT i32 NAME(STMT* s, VARN_READ_ITEM_PARAMETERS_##EDITING) noexcept;

// Sequential and stream formatted WRITE and PRINT.
struct fmt_stmt {
  i64 unit;
  u32 flags;
  const source_location* loc;
  varn::rec::format_cursor fmt;  // fmt_pos, fmt, counters
  unit_block* unit_ptr;
  varn::rec::edit_fields edit;  // radix, scale, sign_mode
};
static_assert(sizeof(fmt_stmt) == 72);
static_assert(offsetof(fmt_stmt, flags) == 8);
static_assert(offsetof(fmt_stmt, loc) == 16);
static_assert(offsetof(fmt_stmt, fmt) == 24);
static_assert(offsetof(fmt_stmt, unit_ptr) == 48);
static_assert(offsetof(fmt_stmt, edit) == 56);
static_assert(offsetof(fmt_stmt, fmt.op_pos) == 24);
static_assert(offsetof(fmt_stmt, fmt.format) == 32);
static_assert(offsetof(fmt_stmt, fmt.counters) == 40);
static_assert(offsetof(fmt_stmt, edit.radix) == 56);
static_assert(offsetof(fmt_stmt, edit.scale) == 60);
static_assert(offsetof(fmt_stmt, edit.sign_mode) == 64);

extern "C" {
VARN_EXPORT i32 __f90_ssfw(fmt_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ssfw_pos(fmt_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_esfw(fmt_stmt* s) noexcept;
VARN_EXPORT i32 __f90_sfw_advance(fmt_stmt* s, const char* text, i64 length) noexcept;

// The items: each is edited under the format's next data edit descriptor.
#define VARN_SFW_ITEMS(X, ...) \
  X(__f90_sfw_ch,      character,        char,        0,  __VA_ARGS__)  \
  X(__f90_sfw_i1,      integer,          i32,         1,  __VA_ARGS__)  \
  X(__f90_sfw_i2,      integer,          i32,         2,  __VA_ARGS__)  \
  X(__f90_sfw_i4,      integer,          i32,         4,  __VA_ARGS__)  \
  X(__f90_sfw_i8,      integer,          i64,         8,  __VA_ARGS__)  \
  X(__f90_sfw_u1,      unsigned_integer, u32,         1,  __VA_ARGS__)  \
  X(__f90_sfw_u2,      unsigned_integer, u32,         2,  __VA_ARGS__)  \
  X(__f90_sfw_u4,      unsigned_integer, u32,         4,  __VA_ARGS__)  \
  X(__f90_sfw_u8,      unsigned_integer, u64,         8,  __VA_ARGS__)  \
  X(__f90_sfw_l1,      logical,          i32,         1,  __VA_ARGS__)  \
  X(__f90_sfw_l2,      logical,          i32,         2,  __VA_ARGS__)  \
  X(__f90_sfw_l4,      logical,          i32,         4,  __VA_ARGS__)  \
  X(__f90_sfw_l8,      logical,          i64,         8,  __VA_ARGS__)  \
  X(__f90_sfw_r4,      real,             float,       4,  __VA_ARGS__)  \
  X(__f90_sfw_r8,      real,             double,      8,  __VA_ARGS__)  \
  X(__f90_sfw_r16,     real,             quadruple,   16, __VA_ARGS__)  \
  X(__f90_sfw_r16_ref, real_ref,         quadruple,   16, __VA_ARGS__)  \
  X(__f90_sfw_c4,      two_reals,        float,       8,  __VA_ARGS__)  \
  X(__f90_sfw_c8,      two_reals,        double,      16, __VA_ARGS__)  \
  X(__f90_sfw_c16,     two_reals,        quadcomplex, 32, __VA_ARGS__)  \
  X(__f90_sfw_ia8,     interval,         float,       8,  __VA_ARGS__)  \
  X(__f90_sfw_ia16,    interval,         double,      16, __VA_ARGS__)
VARN_SFW_ITEMS(VARN_DECLARE_WRITE_ITEM, fmt_stmt)
}

// Sequential, stream and direct-access formatted READ; the direct-access
// statement keeps REC= where the sequential one counts SIZE=.
struct fmt_read_stmt {
  i64 unit;
  union {
    i64 size_count;  // sequential: the SIZE= count
    i64 rec;         // direct access: REC=, or the first byte in the byte mode
  };
  u32 flags;
  const source_location* loc;
  varn::rec::format_cursor fmt;
  unit_block* unit_ptr;
  varn::rec::input_edit_fields edit;  // radix, scale
};
static_assert(sizeof(fmt_read_stmt) == 72);
static_assert(offsetof(fmt_read_stmt, size_count) == 8);
static_assert(offsetof(fmt_read_stmt, rec) == 8);
static_assert(offsetof(fmt_read_stmt, flags) == 16);
static_assert(offsetof(fmt_read_stmt, loc) == 24);
static_assert(offsetof(fmt_read_stmt, fmt) == 32);
static_assert(offsetof(fmt_read_stmt, unit_ptr) == 56);
static_assert(offsetof(fmt_read_stmt, edit) == 64);
static_assert(offsetof(fmt_read_stmt, fmt.op_pos) == 32);
static_assert(offsetof(fmt_read_stmt, fmt.format) == 40);
static_assert(offsetof(fmt_read_stmt, fmt.counters) == 48);
static_assert(offsetof(fmt_read_stmt, edit.radix) == 64);
static_assert(offsetof(fmt_read_stmt, edit.scale) == 68);

// Bits of the flags word of formatted READ, besides FMT_OWNED_FORMAT,
// FMT_PER_DESCRIPTOR and FMT_REVERTED: a READ's 0x10 is EOR= (its
// non-advancing bit is 0x40).
inline constexpr u32 FR_END_RETURN = 0x2;       // END=: -1 comes back instead of a report
inline constexpr u32 FR_EOR_RETURN = 0x4;       // EOR=: -2 comes back instead of a report
inline constexpr u32 FR_EOR_GIVEN = 0x10;       // EOR= is present (refused with ADVANCE='YES')
inline constexpr u32 FR_SIZE_GIVEN = 0x20;      // SIZE= is present (refused with ADVANCE='YES')
inline constexpr u32 FR_NON_ADVANCING = 0x40;   // ADVANCE='NO'
inline constexpr u32 FR_BLANK_ZERO = 0x80;      // BZ in force: blanks in numeric fields are zeros
inline constexpr u32 FR_REAL_OVERFLOW = 0x200;  // a real value that overflows is error 1031
inline constexpr u32 FR_BLANK_ZERO_ASKED = 0x800;  // BZ unless the unit has BLANK='NULL'

extern "C" {
VARN_EXPORT i32 __f90_ssfr(fmt_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ssfr_pos(fmt_read_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_sfr_advance(fmt_read_stmt* s, const char* text, i64 length) noexcept;
VARN_EXPORT i32 __f90_esfr(fmt_read_stmt* s) noexcept;
#define VARN_SFR_ITEMS(X, ...) \
  X(__f90_sfr_ch,   character,        0,  __VA_ARGS__)  \
  X(__f90_sfr_i1,   integer,          1,  __VA_ARGS__)  \
  X(__f90_sfr_i2,   integer,          2,  __VA_ARGS__)  \
  X(__f90_sfr_i4,   integer,          4,  __VA_ARGS__)  \
  X(__f90_sfr_i8,   integer,          8,  __VA_ARGS__)  \
  X(__f90_sfr_u1,   unsigned_integer, 1,  __VA_ARGS__)  \
  X(__f90_sfr_u2,   unsigned_integer, 2,  __VA_ARGS__)  \
  X(__f90_sfr_u4,   unsigned_integer, 4,  __VA_ARGS__)  \
  X(__f90_sfr_u8,   unsigned_integer, 8,  __VA_ARGS__)  \
  X(__f90_sfr_l1,   logical,          1,  __VA_ARGS__)  \
  X(__f90_sfr_l2,   logical,          2,  __VA_ARGS__)  \
  X(__f90_sfr_l4,   logical,          4,  __VA_ARGS__)  \
  X(__f90_sfr_l8,   logical,          8,  __VA_ARGS__)  \
  X(__f90_sfr_r4,   real,             4,  __VA_ARGS__)  \
  X(__f90_sfr_r8,   real,             8,  __VA_ARGS__)  \
  X(__f90_sfr_r16,  real,             16, __VA_ARGS__)  \
  X(__f90_sfr_c4,   two_reals,        8,  __VA_ARGS__)  \
  X(__f90_sfr_c8,   two_reals,        16, __VA_ARGS__)  \
  X(__f90_sfr_c16,  two_reals,        32, __VA_ARGS__)  \
  X(__f90_sfr_ia8,  interval,         8,  __VA_ARGS__)  \
  X(__f90_sfr_ia16, interval,         16, __VA_ARGS__)
VARN_SFR_ITEMS(VARN_DECLARE_READ_ITEM, fmt_read_stmt)

// Direct-access formatted READ: records of RECL characters read whole; in
// a FORTRAN 77 compatible statement on a unit of RECL 1 the record is the
// whole file and REC its first byte.
VARN_EXPORT i32 __f90_sdfr(fmt_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_edfr(fmt_read_stmt* s) noexcept;
#define VARN_DFR_ITEMS(X, ...) \
  X(__f90_dfr_ch,   character,        0,  __VA_ARGS__)  \
  X(__f90_dfr_i1,   integer,          1,  __VA_ARGS__)  \
  X(__f90_dfr_i2,   integer,          2,  __VA_ARGS__)  \
  X(__f90_dfr_i4,   integer,          4,  __VA_ARGS__)  \
  X(__f90_dfr_i8,   integer,          8,  __VA_ARGS__)  \
  X(__f90_dfr_u1,   unsigned_integer, 1,  __VA_ARGS__)  \
  X(__f90_dfr_u2,   unsigned_integer, 2,  __VA_ARGS__)  \
  X(__f90_dfr_u4,   unsigned_integer, 4,  __VA_ARGS__)  \
  X(__f90_dfr_u8,   unsigned_integer, 8,  __VA_ARGS__)  \
  X(__f90_dfr_l1,   logical,          1,  __VA_ARGS__)  \
  X(__f90_dfr_l2,   logical,          2,  __VA_ARGS__)  \
  X(__f90_dfr_l4,   logical,          4,  __VA_ARGS__)  \
  X(__f90_dfr_l8,   logical,          8,  __VA_ARGS__)  \
  X(__f90_dfr_r4,   real,             4,  __VA_ARGS__)  \
  X(__f90_dfr_r8,   real,             8,  __VA_ARGS__)  \
  X(__f90_dfr_r16,  real,             16, __VA_ARGS__)  \
  X(__f90_dfr_c4,   two_reals,        8,  __VA_ARGS__)  \
  X(__f90_dfr_c8,   two_reals,        16, __VA_ARGS__)  \
  X(__f90_dfr_c16,  two_reals,        32, __VA_ARGS__)  \
  X(__f90_dfr_ia8,  interval,         8,  __VA_ARGS__)  \
  X(__f90_dfr_ia16, interval,         16, __VA_ARGS__)
VARN_DFR_ITEMS(VARN_DECLARE_READ_ITEM, fmt_read_stmt)

// The largest magnitude that integer input may still multiply by the radix
// (the index), for 4- and 8-byte signed and unsigned items.
VARN_EXPORT extern const u32 __f95_max_multiplicand_4[37];
VARN_EXPORT extern const u64 __f95_max_multiplicand_8[37];
VARN_EXPORT extern const u32 __f95_max_multiplicand_u4[37];
VARN_EXPORT extern const u64 __f95_max_multiplicand_u8[37];
}

// Direct-access formatted WRITE.
struct fmt_direct_stmt {
  i64 unit_number;
  i64 rec;
  u32 flags;
  const source_location* loc;
  varn::rec::format_cursor fmt;
  unit_block* unit;
  varn::rec::edit_fields edit;
};
static_assert(sizeof(fmt_direct_stmt) == 80);
static_assert(offsetof(fmt_direct_stmt, rec) == 8);
static_assert(offsetof(fmt_direct_stmt, flags) == 16);
static_assert(offsetof(fmt_direct_stmt, loc) == 24);
static_assert(offsetof(fmt_direct_stmt, fmt) == 32);
static_assert(offsetof(fmt_direct_stmt, unit) == 56);
static_assert(offsetof(fmt_direct_stmt, edit) == 64);
static_assert(offsetof(fmt_direct_stmt, fmt.op_pos) == 32);
static_assert(offsetof(fmt_direct_stmt, fmt.format) == 40);
static_assert(offsetof(fmt_direct_stmt, fmt.counters) == 48);
static_assert(offsetof(fmt_direct_stmt, edit.radix) == 64);
static_assert(offsetof(fmt_direct_stmt, edit.scale) == 68);
static_assert(offsetof(fmt_direct_stmt, edit.sign_mode) == 72);

extern "C" {
VARN_EXPORT i32 __f90_sdfw(fmt_direct_stmt* s) noexcept;
VARN_EXPORT i32 __f90_edfw(fmt_direct_stmt* s) noexcept;
// The items, as on sequential units; each record goes to the file as the
// format leaves it.
#define VARN_DFW_ITEMS(X, ...) \
  X(__f90_dfw_ch,      character,        char,        0,  __VA_ARGS__)  \
  X(__f90_dfw_i1,      integer,          i32,         1,  __VA_ARGS__)  \
  X(__f90_dfw_i2,      integer,          i32,         2,  __VA_ARGS__)  \
  X(__f90_dfw_i4,      integer,          i32,         4,  __VA_ARGS__)  \
  X(__f90_dfw_i8,      integer,          i64,         8,  __VA_ARGS__)  \
  X(__f90_dfw_u1,      unsigned_integer, u32,         1,  __VA_ARGS__)  \
  X(__f90_dfw_u2,      unsigned_integer, u32,         2,  __VA_ARGS__)  \
  X(__f90_dfw_u4,      unsigned_integer, u32,         4,  __VA_ARGS__)  \
  X(__f90_dfw_u8,      unsigned_integer, u64,         8,  __VA_ARGS__)  \
  X(__f90_dfw_l1,      logical,          i32,         1,  __VA_ARGS__)  \
  X(__f90_dfw_l2,      logical,          i32,         2,  __VA_ARGS__)  \
  X(__f90_dfw_l4,      logical,          i32,         4,  __VA_ARGS__)  \
  X(__f90_dfw_l8,      logical,          i64,         8,  __VA_ARGS__)  \
  X(__f90_dfw_r4,      real,             float,       4,  __VA_ARGS__)  \
  X(__f90_dfw_r8,      real,             double,      8,  __VA_ARGS__)  \
  X(__f90_dfw_r16,     real,             quadruple,   16, __VA_ARGS__)  \
  X(__f90_dfw_r16_ref, real_ref,         quadruple,   16, __VA_ARGS__)  \
  X(__f90_dfw_c4,      two_reals,        float,       8,  __VA_ARGS__)  \
  X(__f90_dfw_c8,      two_reals,        double,      16, __VA_ARGS__)  \
  X(__f90_dfw_c16,     two_reals,        quadcomplex, 32, __VA_ARGS__)  \
  X(__f90_dfw_ia8,     interval,         float,       8,  __VA_ARGS__)  \
  X(__f90_dfw_ia16,    interval,         double,      16, __VA_ARGS__)
VARN_DFW_ITEMS(VARN_DECLARE_WRITE_ITEM, fmt_direct_stmt)
}

// Room for the odometer of an internal file of rank 7: the index counters,
// then as many element pointers.
inline constexpr int internal_odometer_words = 14;

// Formatted WRITE to an internal file.
struct fmt_internal_stmt {
  u32 flags;
  const source_location* loc;
  i32 reclen;
  i32 rank;
  void* storage;  // rank 0: the characters; else the dope vector head
  varn::rec::format_cursor fmt;
  varn::rec::edit_fields edit;
  varn::rec::cursor record;
  i64 odometer[internal_odometer_words];
  i64 first_record;  // REC=, read when flags has 0x10 on entry
};
static_assert(sizeof(fmt_internal_stmt) == 224);
static_assert(offsetof(fmt_internal_stmt, loc) == 8);
static_assert(offsetof(fmt_internal_stmt, reclen) == 16);
static_assert(offsetof(fmt_internal_stmt, rank) == 20);
static_assert(offsetof(fmt_internal_stmt, storage) == 24);
static_assert(offsetof(fmt_internal_stmt, fmt) == 32);
static_assert(offsetof(fmt_internal_stmt, edit) == 56);
static_assert(offsetof(fmt_internal_stmt, record) == 72);
static_assert(offsetof(fmt_internal_stmt, odometer) == 104);
static_assert(offsetof(fmt_internal_stmt, first_record) == 216);

extern "C" {
VARN_EXPORT i32 __f90_sifw(fmt_internal_stmt* s) noexcept;
VARN_EXPORT i32 __f90_eifw(fmt_internal_stmt* s) noexcept;
#define VARN_IFW_ITEMS(X, ...) \
  X(__f90_ifw_ch,      character,        char,        0,  __VA_ARGS__)  \
  X(__f90_ifw_i1,      integer,          i32,         1,  __VA_ARGS__)  \
  X(__f90_ifw_i2,      integer,          i32,         2,  __VA_ARGS__)  \
  X(__f90_ifw_i4,      integer,          i32,         4,  __VA_ARGS__)  \
  X(__f90_ifw_i8,      integer,          i64,         8,  __VA_ARGS__)  \
  X(__f90_ifw_u1,      unsigned_integer, u32,         1,  __VA_ARGS__)  \
  X(__f90_ifw_u2,      unsigned_integer, u32,         2,  __VA_ARGS__)  \
  X(__f90_ifw_u4,      unsigned_integer, u32,         4,  __VA_ARGS__)  \
  X(__f90_ifw_u8,      unsigned_integer, u64,         8,  __VA_ARGS__)  \
  X(__f90_ifw_l1,      logical,          i32,         1,  __VA_ARGS__)  \
  X(__f90_ifw_l2,      logical,          i32,         2,  __VA_ARGS__)  \
  X(__f90_ifw_l4,      logical,          i32,         4,  __VA_ARGS__)  \
  X(__f90_ifw_l8,      logical,          i64,         8,  __VA_ARGS__)  \
  X(__f90_ifw_r4,      real,             float,       4,  __VA_ARGS__)  \
  X(__f90_ifw_r8,      real,             double,      8,  __VA_ARGS__)  \
  X(__f90_ifw_r16,     real,             quadruple,   16, __VA_ARGS__)  \
  X(__f90_ifw_r16_ref, real_ref,         quadruple,   16, __VA_ARGS__)  \
  X(__f90_ifw_c4,      two_reals,        float,       8,  __VA_ARGS__)  \
  X(__f90_ifw_c8,      two_reals,        double,      16, __VA_ARGS__)  \
  X(__f90_ifw_c16,     two_reals,        quadcomplex, 32, __VA_ARGS__)  \
  X(__f90_ifw_ia8,     interval,         float,       8,  __VA_ARGS__)  \
  X(__f90_ifw_ia16,    interval,         double,      16, __VA_ARGS__)
VARN_IFW_ITEMS(VARN_DECLARE_WRITE_ITEM, fmt_internal_stmt)
}

// Formatted READ from an internal file.
struct fmt_internal_read_stmt {
  u32 flags;
  const source_location* loc;
  i32 reclen;
  i32 rank;
  void* storage;
  varn::rec::format_cursor fmt;
  varn::rec::input_edit_fields edit;
  varn::rec::read_cursor record;
  i64 odometer[internal_odometer_words];
  i64 record_number;  // REC=, read when flags has 0x10
};
static_assert(sizeof(fmt_internal_read_stmt) == 208);
static_assert(offsetof(fmt_internal_read_stmt, loc) == 8);
static_assert(offsetof(fmt_internal_read_stmt, reclen) == 16);
static_assert(offsetof(fmt_internal_read_stmt, rank) == 20);
static_assert(offsetof(fmt_internal_read_stmt, storage) == 24);
static_assert(offsetof(fmt_internal_read_stmt, fmt) == 32);
static_assert(offsetof(fmt_internal_read_stmt, fmt.format) == 40);
static_assert(offsetof(fmt_internal_read_stmt, fmt.counters) == 48);
static_assert(offsetof(fmt_internal_read_stmt, edit.scale) == 60);
static_assert(offsetof(fmt_internal_read_stmt, record.pos) == 72);
static_assert(offsetof(fmt_internal_read_stmt, record.end) == 80);
static_assert(offsetof(fmt_internal_read_stmt, edit) == 56);
static_assert(offsetof(fmt_internal_read_stmt, record) == 64);
static_assert(offsetof(fmt_internal_read_stmt, odometer) == 88);
static_assert(offsetof(fmt_internal_read_stmt, record_number) == 200);

// Its flags are those of formatted READ (FR_END_RETURN, FR_BLANK_ZERO ...);
// 0x10 is REC= given. Records past the end of the file are end of file
// (-1), returned only under END=.
extern "C" {
VARN_EXPORT i32 __f90_sifr(fmt_internal_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_eifr(fmt_internal_read_stmt* s) noexcept;
#define VARN_IFR_ITEMS(X, ...) \
  X(__f90_ifr_ch,   character,        0,  __VA_ARGS__)  \
  X(__f90_ifr_i1,   integer,          1,  __VA_ARGS__)  \
  X(__f90_ifr_i2,   integer,          2,  __VA_ARGS__)  \
  X(__f90_ifr_i4,   integer,          4,  __VA_ARGS__)  \
  X(__f90_ifr_i8,   integer,          8,  __VA_ARGS__)  \
  X(__f90_ifr_u1,   unsigned_integer, 1,  __VA_ARGS__)  \
  X(__f90_ifr_u2,   unsigned_integer, 2,  __VA_ARGS__)  \
  X(__f90_ifr_u4,   unsigned_integer, 4,  __VA_ARGS__)  \
  X(__f90_ifr_u8,   unsigned_integer, 8,  __VA_ARGS__)  \
  X(__f90_ifr_l1,   logical,          1,  __VA_ARGS__)  \
  X(__f90_ifr_l2,   logical,          2,  __VA_ARGS__)  \
  X(__f90_ifr_l4,   logical,          4,  __VA_ARGS__)  \
  X(__f90_ifr_l8,   logical,          8,  __VA_ARGS__)  \
  X(__f90_ifr_r4,   real,             4,  __VA_ARGS__)  \
  X(__f90_ifr_r8,   real,             8,  __VA_ARGS__)  \
  X(__f90_ifr_r16,  real,             16, __VA_ARGS__)  \
  X(__f90_ifr_c4,   two_reals,        8,  __VA_ARGS__)  \
  X(__f90_ifr_c8,   two_reals,        16, __VA_ARGS__)  \
  X(__f90_ifr_c16,  two_reals,        32, __VA_ARGS__)  \
  X(__f90_ifr_ia8,  interval,         8,  __VA_ARGS__)  \
  X(__f90_ifr_ia16, interval,         16, __VA_ARGS__)
VARN_IFR_ITEMS(VARN_DECLARE_READ_ITEM, fmt_internal_read_stmt)
}
