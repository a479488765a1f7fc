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

extern "C" {
VARN_EXPORT i32 __f90_ssuw(unf_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ssuw_pos(unf_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_esuw(unf_stmt* s) noexcept;
VARN_EXPORT i32 __f90_suw_i1(unf_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_suw_i2(unf_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_suw_i4(unf_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_suw_i8(unf_stmt* s, i64 v) noexcept;
VARN_EXPORT i32 __f90_suw_r4(unf_stmt* s, float v) noexcept;
VARN_EXPORT i32 __f90_suw_r8(unf_stmt* s, double v) noexcept;
VARN_EXPORT i32 __f90_suw_r16(unf_stmt* s, u64 lo, u64 hi) noexcept;
VARN_EXPORT i32 __f90_suw_r16_ref(unf_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_suw_c4(unf_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_suw_c8(unf_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_suw_c16(unf_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_suw_ia8(unf_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_suw_ia16(unf_stmt* s, const void* v) noexcept;
i32 __f90_suw_ia32(unf_stmt* s, const void* v) noexcept;  // the library's own
VARN_EXPORT i32 __f90_suw_n(unf_stmt* s, const void* v, u64 n) noexcept;
VARN_EXPORT i32 __f90_suw_pad(unf_stmt* s, const i32* pads) noexcept;

VARN_EXPORT i32 __f90_ssur(unf_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ssur_pos(unf_read_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_esur(unf_read_stmt* s) noexcept;
VARN_EXPORT i32 __f90_sur_1(unf_read_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_sur_2(unf_read_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_sur_4(unf_read_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_sur_8(unf_read_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_sur_16(unf_read_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_sur_32(unf_read_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_sur_n(unf_read_stmt* s, void* to, u64 n) noexcept;
VARN_EXPORT i32 __f90_sur_pad(unf_read_stmt* s, const i32* pads) noexcept;

VARN_EXPORT i32 __f90_sduw(unf_direct_stmt* s) noexcept;
VARN_EXPORT i32 __f90_eduw(unf_direct_stmt* s) noexcept;
VARN_EXPORT i32 __f90_duw_i1(unf_direct_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_duw_i2(unf_direct_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_duw_i4(unf_direct_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_duw_i8(unf_direct_stmt* s, i64 v) noexcept;
VARN_EXPORT i32 __f90_duw_r4(unf_direct_stmt* s, float v) noexcept;
VARN_EXPORT i32 __f90_duw_r8(unf_direct_stmt* s, double v) noexcept;
VARN_EXPORT i32 __f90_duw_r16(unf_direct_stmt* s, u64 lo, u64 hi) noexcept;
VARN_EXPORT i32 __f90_duw_r16_ref(unf_direct_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_duw_c4(unf_direct_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_duw_c8(unf_direct_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_duw_c16(unf_direct_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_duw_ia8(unf_direct_stmt* s, const void* v) noexcept;
VARN_EXPORT i32 __f90_duw_ia16(unf_direct_stmt* s, const void* v) noexcept;
i32 __f90_duw_ia32(unf_direct_stmt* s, const void* v) noexcept;  // the library's own
VARN_EXPORT i32 __f90_duw_n(unf_direct_stmt* s, const void* v, u64 n) noexcept;
VARN_EXPORT i32 __f90_duw_pad(unf_direct_stmt* s, const i32* pads) noexcept;

VARN_EXPORT i32 __f90_sdur(unf_direct_stmt* s) noexcept;
VARN_EXPORT i32 __f90_edur(unf_direct_stmt* s) noexcept;
VARN_EXPORT i32 __f90_dur_1(unf_direct_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_dur_2(unf_direct_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_dur_4(unf_direct_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_dur_8(unf_direct_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_dur_16(unf_direct_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_dur_32(unf_direct_stmt* s, void* to) noexcept;
VARN_EXPORT i32 __f90_dur_n(unf_direct_stmt* s, void* to, u64 n) noexcept;
VARN_EXPORT i32 __f90_dur_pad(unf_direct_stmt* s, const i32* pads) noexcept;
}
