// The compiled form of a FORMAT, shared by the parser, the compiler and every
// formatted engine: a block of signed 32-bit words.
//
//   word 0   PF_MAGIC
//   word 1   index of the first op (4)
//   word 2   (E - 4) + S: op words after the header plus repeat-counter slots
//   word 3   T: bytes of the saved text including its NUL
//   4..E-1   the op program, ending with [FOP_END, reversion index]
//   E..E+S-1 repeat-counter slots, written by the engines
//   E+S..    the FORMAT text from its "(" to the matching ")", then a NUL
//
// The block takes 4 * (E + S + (T + 3) / 4) bytes.
#pragma once
#include <cstdint>

#include "error.h"
#include "varn.h"

// "#FMT" in memory order.
inline constexpr i32 PF_MAGIC = 0x544D4623;

struct parsed_format {
  i32 magic;
  i32 first_op;
  i32 words;        // (E - 4) + S
  i32 text_length;  // T, NUL included
};
static_assert(sizeof(parsed_format) == 16);
static_assert(offsetof(parsed_format, magic) == 0);
static_assert(offsetof(parsed_format, first_op) == 4);
static_assert(offsetof(parsed_format, words) == 8);
static_assert(offsetof(parsed_format, text_length) == 12);

inline constexpr i32 PF_HEADER_WORDS = 4;

// Op codes. Operands follow the code word; w, d, e, m are widths and digit
// counts, p the 1-based position of the descriptor's first letter in the
// saved text (engines step over it unread).
enum format_op : i32 {
  FOP_NONE = 0,        // [0]: rejected
  FOP_END = 1,         // [1, r]: r = op index where reversion resumes
  FOP_REPEAT = 2,      // [2, slot, n]: n is 0 or at least 2
  FOP_REPEAT_END = 3,  // [3, slot, index of the body's first op]
  FOP_COLON = 4,
  FOP_DOLLAR = 5,
  FOP_BN = 6,
  FOP_BZ = 7,
  FOP_P = 8,           // [8, k], k signed
  FOP_RADIX = 9,       // [9, n], 2 <= n <= 36
  FOP_SIGN_OLD = 10,   // never produced: output treats it as S, input skips it
  FOP_SP = 11,
  FOP_SS = 12,         // S and SS
  FOP_SU = 13,
  FOP_T = 14,          // [14, n]
  FOP_TL = 15,
  FOP_TR = 16,
  FOP_X = 17,          // [17, n], n signed
  FOP_SLASH = 18,      // [18, n]: n record ends
  FOP_STRING = 19,     // [19, L, (L + 3) / 4 words of characters]
  FOP_H = 20,          // [20, n, (n + 3) / 4 words of characters]
  FOP_Q = 21,          // [21, 1]
  FOP_A = 22, FOP_AW = 23,
  FOP_B = 24, FOP_BW = 25, FOP_BWM = 26,
  FOP_D = 27, FOP_DW = 28, FOP_DWD = 29, FOP_DWDE = 30,
  FOP_E = 31, FOP_EW = 32, FOP_EWD = 33, FOP_EWDE = 34,
  FOP_EN = 35, FOP_ENW = 36, FOP_ENWD = 37, FOP_ENWDE = 38,
  FOP_ES = 39, FOP_ESW = 40, FOP_ESWD = 41, FOP_ESWDE = 42,
  FOP_F = 43, FOP_FW = 44, FOP_FWD = 45,
  FOP_G = 46, FOP_GW = 47, FOP_GWD = 48, FOP_GWDE = 49,
  FOP_I = 50, FOP_IW = 51, FOP_IWM = 52,
  FOP_L = 53, FOP_LW = 54,
  FOP_O = 55, FOP_OW = 56, FOP_OWM = 57,
  FOP_Z = 58, FOP_ZW = 59, FOP_ZWM = 60,
  // The V forms are the plain codes plus FOP_V_OFFSET. Those without ".d"
  // are rejected by the engines; the parser compiles them to the plain op.
  FOP_VD = 61, FOP_VDW = 62, FOP_VDWD = 63, FOP_VDWDE = 64,
  FOP_VE = 65, FOP_VEW = 66, FOP_VEWD = 67, FOP_VEWDE = 68,
  FOP_VEN = 69, FOP_VENW = 70, FOP_VENWD = 71, FOP_VENWDE = 72,
  FOP_VES = 73, FOP_VESW = 74, FOP_VESWD = 75, FOP_VESWDE = 76,
  FOP_VF = 77, FOP_VFW = 78, FOP_VFWD = 79,
  FOP_VG = 80, FOP_VGW = 81, FOP_VGWD = 82, FOP_VGWDE = 83,
  FOP_YWD = 84, FOP_YWDE = 85,
  FOP_DC = 86,
  FOP_DP = 87,
  FOP_RU = 88, FOP_RD = 89, FOP_RZ = 90, FOP_RN = 91, FOP_RC = 92, FOP_RP = 93,
  FOP_LAST = 93,
};
inline constexpr i32 FOP_V_OFFSET = 34;

// Whether a statement may walk the block: present, aligned to its words,
// and marked as a parsed format. Its first op is word 1's index.
inline bool parsed_format_usable(const i32* f) noexcept {
  return f && !(reinterpret_cast<uintptr_t>(f) & 3) && f[0] == PF_MAGIC;
}

// Words taken by each op (code word included); strings and Hollerith
// fields take their count from the op.
inline constexpr unsigned char format_op_fixed_length[FOP_LAST + 1] = {
      0, 2, 3, 3, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 2,  // 0..21
      2, 3,                                                            // A
      2, 3, 4,                                                         // B
      2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5,                  // D E EN ES
      2, 3, 4,                                                         // F
      2, 3, 4, 5,                                                      // G
      2, 3, 4, 2, 3, 2, 3, 4, 2, 3, 4,                                 // I L O Z
      2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5,                  // VD VE VEN VES
      2, 3, 4,                                                         // VF
      2, 3, 4, 5,                                                      // VG
      4, 5,                                                            // Y
      1, 1, 1, 1, 1, 1, 1, 1};                                         // DC DP R*

// Words taken by the op at `op`, 0 for a code outside 1 to FOP_LAST.
inline i32 format_op_length(const i32* op) noexcept {
  const i32 code = op[0];
  if (code <= 0 || code > FOP_LAST) return 0;
  if (code == FOP_STRING || code == FOP_H) {
    if (op[1] < 0) return 0;  // a negative count would step backwards
    return static_cast<i32>((static_cast<i64>(op[1]) + 11) / 4);
  }
  return format_op_fixed_length[code];
}

// Codes no builder emits and every engine refuses as a corrupted format:
// none, and the V forms without ".d".
constexpr bool format_op_rejected(i32 code) noexcept {
  switch (code) {
    case FOP_NONE:
    case FOP_VD: case FOP_VDW: case FOP_VE: case FOP_VEW: case FOP_VEN: case FOP_VENW:
    case FOP_VES: case FOP_VESW: case FOP_VF: case FOP_VFW: case FOP_VG: case FOP_VGW:
      return true;
  }
  return code < 0 || code > FOP_LAST;
}

// Codes at which an engine stops to edit an I/O list item.
constexpr bool format_op_is_data(i32 code) noexcept {
  return code >= FOP_Q && code <= FOP_YWDE && !format_op_rejected(code);
}

extern "C" {
// FORMAT text given at run time. rank 0: fmt is the text of len characters;
// rank > 0: fmt is an array descriptor head of 8-byte words (base address,
// rank extents, rank byte strides) of elements of len characters. Results 0,
// 1000, 12 or 1118; the outputs are written only on success and the block
// belongs to the caller (free).
VARN_EXPORT i32 __f90_parse_format(i32** fmt_out, i32** counters_out, i32 return_errors,
                                   const source_location* location, const void* fmt, i32 len,
                                   i32 rank) noexcept;
VARN_EXPORT i32 __f90_parse_format_f77compat(i32** fmt_out, i32** counters_out,
                                             i32 return_errors, const source_location* location,
                                             const void* fmt, i32 len, i32 rank) noexcept;
}
