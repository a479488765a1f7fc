// The statement blocks that compiled code lays out for list-directed
// output, OPEN, CLOSE and the positioning statements, the bits of their
// flags words, and their entries.
#pragma once
#include "base_conversion.h"
#include "error.h"
#include "error_numbers.h"
#include "varn.h"

struct unit_block;

// Statement blocks of list-directed output, laid out by compiled code.
struct list_write_stmt {
  u32 flags;
  const source_location* loc;
  i64 unit;
  unit_block* ub;
};
static_assert(sizeof(list_write_stmt) == 32);
static_assert(offsetof(list_write_stmt, loc) == 8);
static_assert(offsetof(list_write_stmt, unit) == 16);
static_assert(offsetof(list_write_stmt, ub) == 24);

// Followed in the caller's storage by `rank` i64 index counters and then
// `rank` element pointers.
struct list_internal_write_stmt {
  u32 flags;
  const source_location* loc;
  i32 reclen;
  i32 rank;
  void* storage;
  char* rec_start;
  char* pos;
  char* rec_end;
};
static_assert(sizeof(list_internal_write_stmt) == 56);
static_assert(offsetof(list_internal_write_stmt, reclen) == 16);
static_assert(offsetof(list_internal_write_stmt, rank) == 20);
static_assert(offsetof(list_internal_write_stmt, storage) == 24);
static_assert(offsetof(list_internal_write_stmt, rec_start) == 32);
static_assert(offsetof(list_internal_write_stmt, pos) == 40);
static_assert(offsetof(list_internal_write_stmt, rec_end) == 48);

// stmt_flags bits of every statement kind.
enum : u32 {
  SF_ERR_RETURN = 0x1,
  SF_UNIT_STAR = 0x8,
  SF_ASYNC = 0x100000,
  SF_DECIMAL_POINT = 0x200000,
  SF_DECIMAL_COMMA = 0x400000,
  SF_ROUND_MASK = 0x3800000,  // the ROUND= mode, 1 to 6
  SF_ROUND_COMPATIBLE = 0x4000000,  // COMPATIBLE rather than PROCESSOR_DEFINED by default
  SF_F77_READ = 0x8000000,
  SF_F77_WRITE = 0x10000000,
};
constexpr int SF_ROUND_SHIFT = 23;
// The ROUND= modes in that field; 0 is none given.
enum round_mode : u32 {
  ROUND_UP = 1,
  ROUND_DOWN = 2,
  ROUND_ZERO = 3,
  ROUND_NEAREST = 4,
  ROUND_COMPATIBLE = 5,
  ROUND_PROCESSOR = 6,  // PROCESSOR_DEFINED
};
// The ROUND= mode of a statement that names none and gets none from its
// unit: COMPATIBLE when the flags ask for it, else PROCESSOR_DEFINED.
constexpr u32 default_round_mode(u32 flags) {
  return (flags & SF_ROUND_COMPATIBLE) ? ROUND_COMPATIBLE : ROUND_PROCESSOR;
}
// The item entries of formatted and list-directed WRITE, one list per
// statement kind: X(entry, editing, type, size, ...) with the editing of
// the item (character, integer, unsigned_integer, logical, real, real_ref
// by address, two_reals for COMPLEX, interval), the type of its value (of
// each part or bound when it comes by address), its size in bytes (0 for
// CHARACTER, whose length comes with it) and the list's further arguments.
// 1- and 2-byte values come in the low bits of a 32-bit argument; INTERVAL
// items are two REAL(4) or two REAL(8) bounds, lower first.
#define VARN_WRITE_ITEM_PARAMETERS_character(T) const T* text, i64 len
#define VARN_WRITE_ITEM_PARAMETERS_integer(T) T v
#define VARN_WRITE_ITEM_PARAMETERS_unsigned_integer(T) T v
#define VARN_WRITE_ITEM_PARAMETERS_logical(T) T v
#define VARN_WRITE_ITEM_PARAMETERS_real(T) T v
#define VARN_WRITE_ITEM_PARAMETERS_real_ref(T) const T* v
#define VARN_WRITE_ITEM_PARAMETERS_two_reals(T) const T* v
#define VARN_WRITE_ITEM_PARAMETERS_interval(T) const T* v
#define VARN_WRITE_ITEM_ARGUMENTS_character text, len
#define VARN_WRITE_ITEM_ARGUMENTS_integer v
#define VARN_WRITE_ITEM_ARGUMENTS_unsigned_integer v
#define VARN_WRITE_ITEM_ARGUMENTS_logical v
#define VARN_WRITE_ITEM_ARGUMENTS_real v
#define VARN_WRITE_ITEM_ARGUMENTS_real_ref v
#define VARN_WRITE_ITEM_ARGUMENTS_two_reals v
#define VARN_WRITE_ITEM_ARGUMENTS_interval v
#define VARN_DECLARE_WRITE_ITEM(NAME, EDITING, T, N, STMT) \
  VARN_EXPORT i32 NAME(STMT* s, VARN_WRITE_ITEM_PARAMETERS_##EDITING(T)) noexcept;

// Bits of list-directed output to external units.
enum : u32 {
  LW_NO_SEPARATOR = 0x10,
  LW_AFTER_CHAR = 0x20,
  LW_NO_LEADING_BLANK = 0x40,
  LW_AFTER_CHAR2 = 0x200,
};
// Bit of list-directed output to internal files.
enum : u32 { ILW_AFTER_CHAR = 0x2 };

extern "C" {
VARN_EXPORT i32 __f90_sslw(list_write_stmt* s) noexcept;
VARN_EXPORT i32 __f90_sslw_pos(list_write_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_eslw(list_write_stmt* s) noexcept;
#define VARN_SLW_ITEMS(X, ...) \
  X(__f90_slw_ch,      character,        char,        0,  __VA_ARGS__)  \
  X(__f90_slw_i4,      integer,          i32,         4,  __VA_ARGS__)  \
  X(__f90_slw_i8,      integer,          i64,         8,  __VA_ARGS__)  \
  X(__f90_slw_u4,      unsigned_integer, u32,         4,  __VA_ARGS__)  \
  X(__f90_slw_u8,      unsigned_integer, u64,         8,  __VA_ARGS__)  \
  X(__f90_slw_l1,      logical,          i32,         1,  __VA_ARGS__)  \
  X(__f90_slw_l4,      logical,          i32,         4,  __VA_ARGS__)  \
  X(__f90_slw_l8,      logical,          i64,         8,  __VA_ARGS__)  \
  X(__f90_slw_r4,      real,             float,       4,  __VA_ARGS__)  \
  X(__f90_slw_r8,      real,             double,      8,  __VA_ARGS__)  \
  X(__f90_slw_r16,     real,             quadruple,   16, __VA_ARGS__)  \
  X(__f90_slw_r16_ref, real_ref,         quadruple,   16, __VA_ARGS__)  \
  X(__f90_slw_c4,      two_reals,        float,       8,  __VA_ARGS__)  \
  X(__f90_slw_c8,      two_reals,        double,      16, __VA_ARGS__)  \
  X(__f90_slw_c16,     two_reals,        quadcomplex, 32, __VA_ARGS__)  \
  X(__f90_slw_ia8,     interval,         float,       8,  __VA_ARGS__)  \
  X(__f90_slw_ia16,    interval,         double,      16, __VA_ARGS__)
VARN_SLW_ITEMS(VARN_DECLARE_WRITE_ITEM, list_write_stmt)

VARN_EXPORT i32 __f90_silw(list_internal_write_stmt* s) noexcept;
VARN_EXPORT i32 __f90_eilw(list_internal_write_stmt* s) noexcept;
#define VARN_ILW_ITEMS(X, ...) \
  X(__f90_ilw_ch,      character,        char,        0,  __VA_ARGS__)  \
  X(__f90_ilw_i4,      integer,          i32,         4,  __VA_ARGS__)  \
  X(__f90_ilw_i8,      integer,          i64,         8,  __VA_ARGS__)  \
  X(__f90_ilw_u4,      unsigned_integer, u32,         4,  __VA_ARGS__)  \
  X(__f90_ilw_u8,      unsigned_integer, u64,         8,  __VA_ARGS__)  \
  X(__f90_ilw_l1,      logical,          i32,         1,  __VA_ARGS__)  \
  X(__f90_ilw_l4,      logical,          i32,         4,  __VA_ARGS__)  \
  X(__f90_ilw_l8,      logical,          i64,         8,  __VA_ARGS__)  \
  X(__f90_ilw_r4,      real,             float,       4,  __VA_ARGS__)  \
  X(__f90_ilw_r8,      real,             double,      8,  __VA_ARGS__)  \
  X(__f90_ilw_r16,     real,             quadruple,   16, __VA_ARGS__)  \
  X(__f90_ilw_r16_ref, real_ref,         quadruple,   16, __VA_ARGS__)  \
  X(__f90_ilw_c4,      two_reals,        float,       8,  __VA_ARGS__)  \
  X(__f90_ilw_c8,      two_reals,        double,      16, __VA_ARGS__)  \
  X(__f90_ilw_c16,     two_reals,        quadcomplex, 32, __VA_ARGS__)  \
  X(__f90_ilw_ia8,     interval,         float,       8,  __VA_ARGS__)  \
  X(__f90_ilw_ia16,    interval,         double,      16, __VA_ARGS__)
VARN_ILW_ITEMS(VARN_DECLARE_WRITE_ITEM, list_internal_write_stmt)
}

// OPEN specifier values given at run time.
extern "C" {
VARN_EXPORT i32 __f90_open_form(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_form_f77compat(u32* f, const char* t, i64 n,
                                          const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_access(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_access_f77compat(u32* f, const char* t, i64 n,
                                            const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_status(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_blank(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_position(u32* f, const char* t, i64 n,
                                    const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_action(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_delim(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_pad(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_asynchronous(u32* f, const char* t, i64 n,
                                        const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_round(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_decimal(u32* f, const char* t, i64 n,
                                   const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_fileopt(u32* f, const char* t, i64 n,
                                   const source_location* l) noexcept;
VARN_EXPORT i32 __f95_open_fileopt(u32* f, const char* t, i32 n, const source_location* l,
                                   i64* dest) noexcept;
VARN_EXPORT i32 __f90_parse_asynchronous(u32* f, const char* t, i64 n,
                                         const source_location* l) noexcept;
VARN_EXPORT i32 __f90_parse_round(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_parse_decimal(u32* f, const char* t, i64 n,
                                    const source_location* l) noexcept;
VARN_EXPORT i32 __f90_parse_fileopt(u32* f, const char* t, i64 n, const source_location* l,
                                    i64* dest) noexcept;

// OPEN and CLOSE.
VARN_EXPORT i32 __f90_open(u32 flags, i64 unit, const char* file, i64 file_length, i64 recl,
                           const source_location* loc, i64 buffer_size) noexcept;
VARN_EXPORT i32 __f90_close(u32 flags, i64 unit, const source_location* loc) noexcept;
VARN_EXPORT void __f90_close_a(i64 unit, u32 flags, const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_close_r(i64 unit, u32 flags) noexcept;
VARN_EXPORT void __f90_close_unit_a(i64 unit, unit_block* u, u32 flags,
                                    const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_close_unit_r(i64 unit, unit_block* u, u32 flags) noexcept;
VARN_EXPORT i32 __f90_close_status(u32* flags, const char* status, i64 length,
                                   const source_location* loc) noexcept;

// Byte-swap settings of unformatted files.
VARN_EXPORT void __f90_set_bsw_files(const char* little, const char* big,
                                     const char* native) noexcept;
}

// The block of BACKSPACE, REWIND, ENDFILE and FLUSH, laid out by compiled
// code.
struct posn_stmt {
  i64 unit;
  u32 flags;  // bit 0: error return
  const source_location* loc;
};
static_assert(sizeof(posn_stmt) == 24);
static_assert(offsetof(posn_stmt, flags) == 8);
static_assert(offsetof(posn_stmt, loc) == 16);

extern "C" {
VARN_EXPORT i32 __f90_backspace(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f90_rewind(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f90_endfile(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f2003_flush(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f95_wait(void) noexcept;
}

namespace varn {
// The common start of the positioning statements and FLUSH: initialisation
// and the held unit; 0, the lookup's error, or 1024 (the unit given up) for
// one that a function in another statement's I/O list runs on its unit and
// that would take the buffer from under that statement: one that moves the
// file, or a FLUSH inside an unformatted WRITE, whose record it would send
// in part.
i32 posn_start(const posn_stmt* s, unit_block** u, bool moves_file = true) noexcept;
// Gives up the unit and returns err, or reports it with the location line
// first (REWIND, ENDFILE, BACKSPACE) and aborts.
i32 posn_fail(const posn_stmt* s, unit_block* u, i32 err, u64 bytes = 0) noexcept;
}  // namespace varn
