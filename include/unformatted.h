// The statement blocks that compiled code lays out for unformatted READ and
// WRITE (sequential, stream, BINARY and direct access), the bits of their
// flags words, and their entries.
#pragma once
#include "error.h"
#include "varn.h"

struct unit_block;

// Sequential, stream and BINARY WRITE.
struct unf_stmt {
  i64 unit;
  u32 flags;
  const source_location* loc;
  unit_block* ub;
  u64 count;  // data bytes of the record so far
};
static_assert(sizeof(unf_stmt) == 40);
static_assert(offsetof(unf_stmt, flags) == 8);
static_assert(offsetof(unf_stmt, loc) == 16);
static_assert(offsetof(unf_stmt, ub) == 24);
static_assert(offsetof(unf_stmt, count) == 32);

// Sequential, stream and BINARY READ.
struct unf_read_stmt {
  i64 unit;
  i64 bytes_left;  // data bytes of the record not yet read
  u32 flags;
  const source_location* loc;
  unit_block* ub;
};
static_assert(sizeof(unf_read_stmt) == 40);
static_assert(offsetof(unf_read_stmt, bytes_left) == 8);
static_assert(offsetof(unf_read_stmt, flags) == 16);
static_assert(offsetof(unf_read_stmt, loc) == 24);
static_assert(offsetof(unf_read_stmt, ub) == 32);

// Direct-access READ and WRITE.
struct unf_direct_stmt {
  i64 unit;
  i64 rec;  // record number; in the byte-stream mode a byte position
  u32 flags;
  const source_location* loc;
  unit_block* ub;
};
static_assert(sizeof(unf_direct_stmt) == 40);
static_assert(offsetof(unf_direct_stmt, rec) == 8);
static_assert(offsetof(unf_direct_stmt, flags) == 16);
static_assert(offsetof(unf_direct_stmt, loc) == 24);
static_assert(offsetof(unf_direct_stmt, ub) == 32);

// stmt_flags bits of the unformatted statements, besides those of every kind.
enum : u32 {
  UNF_END = 0x2,            // END=: end of file returns -1
  UNF_EOF_IS_ERROR = 0x10,  // READ: end of file while skipping is 1010
  UNF_CLASS_MASK = 0x700,   // class of the next item
  UNF_SIZE_MASK = 0x7000,   // log2 of the element size of the next block
};
constexpr int UNF_CLASS_SHIFT = 8;
constexpr int UNF_SIZE_SHIFT = 12;
// Item classes.
enum : u32 {
  UNF_PAIR = 4,       // COMPLEX or INTERVAL: the halves reversed apart
  UNF_CHARACTER = 5,  // never reversed
  UNF_UNION = 7,      // only on an unswapped file of alignment kind 4
};

// Padding of a structure: the gap in bytes for each alignment kind.
using pad_table = i32[8];

// The item entries of unformatted WRITE, one list per statement kind:
// X(entry, transfer, type, size, ...): integer and real values by value
// (1- and 2-byte ones in the low bits of a 32-bit argument), real_halves a
// REAL(16) value as its two 64-bit halves, low first; by address whole (a
// REAL(16) value), halves (COMPLEX) or interval; size the item's bytes.
#define VARN_UNF_WRITE_PARAMETERS_integer(T) T v
#define VARN_UNF_WRITE_PARAMETERS_real(T) T v
#define VARN_UNF_WRITE_PARAMETERS_real_halves(T) T lo, T hi
#define VARN_UNF_WRITE_PARAMETERS_whole(T) const T* v
#define VARN_UNF_WRITE_PARAMETERS_halves(T) const T* v
#define VARN_UNF_WRITE_PARAMETERS_interval(T) const T* v
#define VARN_DECLARE_UNF_WRITE_ITEM(NAME, TRANSFER, T, N, STMT) \
  VARN_EXPORT i32 NAME(STMT* s, VARN_UNF_WRITE_PARAMETERS_##TRANSFER(T)) noexcept;
// ... and of unformatted READ: X(entry, size, ...), an item of size bytes.
#define VARN_DECLARE_UNF_READ_ITEM(NAME, N, STMT) VARN_EXPORT i32 NAME(STMT* s, void* to) noexcept;

extern "C" {
VARN_EXPORT i32 __f90_ssuw(unf_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ssuw_pos(unf_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_esuw(unf_stmt* s) noexcept;
#define VARN_SUW_ITEMS(X, ...) \
  X(__f90_suw_i1,      integer,     i32,    1,  __VA_ARGS__)  \
  X(__f90_suw_i2,      integer,     i32,    2,  __VA_ARGS__)  \
  X(__f90_suw_i4,      integer,     i32,    4,  __VA_ARGS__)  \
  X(__f90_suw_i8,      integer,     i64,    8,  __VA_ARGS__)  \
  X(__f90_suw_r4,      real,        float,  4,  __VA_ARGS__)  \
  X(__f90_suw_r8,      real,        double, 8,  __VA_ARGS__)  \
  X(__f90_suw_r16,     real_halves, u64,    16, __VA_ARGS__)  \
  X(__f90_suw_r16_ref, whole,       void,   16, __VA_ARGS__)  \
  X(__f90_suw_c4,      halves,      void,   8,  __VA_ARGS__)  \
  X(__f90_suw_c8,      halves,      void,   16, __VA_ARGS__)  \
  X(__f90_suw_c16,     halves,      void,   32, __VA_ARGS__)  \
  X(__f90_suw_ia8,     interval,    void,   8,  __VA_ARGS__)  \
  X(__f90_suw_ia16,    interval,    void,   16, __VA_ARGS__)
VARN_SUW_ITEMS(VARN_DECLARE_UNF_WRITE_ITEM, unf_stmt)
VARN_EXPORT i32 __f90_suw_n(unf_stmt* s, const void* v, u64 n) noexcept;
VARN_EXPORT i32 __f90_suw_pad(unf_stmt* s, const i32* pads) noexcept;

VARN_EXPORT i32 __f90_ssur(unf_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ssur_pos(unf_read_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_esur(unf_read_stmt* s) noexcept;
#define VARN_SUR_ITEMS(X, ...) \
  X(__f90_sur_1,  1,  __VA_ARGS__)  \
  X(__f90_sur_2,  2,  __VA_ARGS__)  \
  X(__f90_sur_4,  4,  __VA_ARGS__)  \
  X(__f90_sur_8,  8,  __VA_ARGS__)  \
  X(__f90_sur_16, 16, __VA_ARGS__)  \
  X(__f90_sur_32, 32, __VA_ARGS__)
VARN_SUR_ITEMS(VARN_DECLARE_UNF_READ_ITEM, unf_read_stmt)
VARN_EXPORT i32 __f90_sur_n(unf_read_stmt* s, void* to, u64 n) noexcept;
VARN_EXPORT i32 __f90_sur_pad(unf_read_stmt* s, const i32* pads) noexcept;

VARN_EXPORT i32 __f90_sduw(unf_direct_stmt* s) noexcept;
VARN_EXPORT i32 __f90_eduw(unf_direct_stmt* s) noexcept;
#define VARN_DUW_ITEMS(X, ...) \
  X(__f90_duw_i1,      integer,     i32,    1,  __VA_ARGS__)  \
  X(__f90_duw_i2,      integer,     i32,    2,  __VA_ARGS__)  \
  X(__f90_duw_i4,      integer,     i32,    4,  __VA_ARGS__)  \
  X(__f90_duw_i8,      integer,     i64,    8,  __VA_ARGS__)  \
  X(__f90_duw_r4,      real,        float,  4,  __VA_ARGS__)  \
  X(__f90_duw_r8,      real,        double, 8,  __VA_ARGS__)  \
  X(__f90_duw_r16,     real_halves, u64,    16, __VA_ARGS__)  \
  X(__f90_duw_r16_ref, whole,       void,   16, __VA_ARGS__)  \
  X(__f90_duw_c4,      halves,      void,   8,  __VA_ARGS__)  \
  X(__f90_duw_c8,      halves,      void,   16, __VA_ARGS__)  \
  X(__f90_duw_c16,     halves,      void,   32, __VA_ARGS__)  \
  X(__f90_duw_ia8,     interval,    void,   8,  __VA_ARGS__)  \
  X(__f90_duw_ia16,    interval,    void,   16, __VA_ARGS__)
VARN_DUW_ITEMS(VARN_DECLARE_UNF_WRITE_ITEM, unf_direct_stmt)
VARN_EXPORT i32 __f90_duw_n(unf_direct_stmt* s, const void* v, u64 n) noexcept;
VARN_EXPORT i32 __f90_duw_pad(unf_direct_stmt* s, const i32* pads) noexcept;

VARN_EXPORT i32 __f90_sdur(unf_direct_stmt* s) noexcept;
VARN_EXPORT i32 __f90_edur(unf_direct_stmt* s) noexcept;
#define VARN_DUR_ITEMS(X, ...) \
  X(__f90_dur_1,  1,  __VA_ARGS__)  \
  X(__f90_dur_2,  2,  __VA_ARGS__)  \
  X(__f90_dur_4,  4,  __VA_ARGS__)  \
  X(__f90_dur_8,  8,  __VA_ARGS__)  \
  X(__f90_dur_16, 16, __VA_ARGS__)  \
  X(__f90_dur_32, 32, __VA_ARGS__)
VARN_DUR_ITEMS(VARN_DECLARE_UNF_READ_ITEM, unf_direct_stmt)
VARN_EXPORT i32 __f90_dur_n(unf_direct_stmt* s, void* to, u64 n) noexcept;
VARN_EXPORT i32 __f90_dur_pad(unf_direct_stmt* s, const i32* pads) noexcept;
}
