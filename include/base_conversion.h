// REAL*16 storage, decimal digit records and the shortest-digit conversion
// shared by the I/O engines, the REAL*16 code and the companion library.
#pragma once
#include "varn.h"

// An IEEE binary128 value as compiled code holds it: 16 bytes, little-endian.
// Passed by value in two integer registers, as the two 64-bit words here.
struct quadruple {
  u64 lo;  // fraction bits 63 to 0 (words 0 and 1)
  u64 hi;  // sign, 15-bit exponent, fraction bits 111 to 64 (words 3 and 2)
};
static_assert(sizeof(quadruple) == 16);

struct quadcomplex {
  quadruple re;
  quadruple im;
};
static_assert(sizeof(quadcomplex) == 32);

enum fp_class_code : u32 {
  fp_zero = 0,
  fp_subnormal = 1,
  fp_normal = 2,
  fp_infinity = 3,
  fp_quiet = 4,
  fp_signaling = 5,
};

struct decimal_record {
  u32 fpclass;   // fp_class_code
  u32 sign;      // nonzero: negative
  i32 exponent;  // power of ten of the last digit
  char ds[512];  // ASCII digits, most significant first, NUL-terminated
  i32 more;      // nonzero digits beyond those stored
  i32 ndigits;
};
static_assert(sizeof(decimal_record) == 532);
static_assert(offsetof(decimal_record, exponent) == 8);
static_assert(offsetof(decimal_record, ds) == 12);
static_assert(offsetof(decimal_record, more) == 524);
static_assert(offsetof(decimal_record, ndigits) == 528);

struct decimal_conversion_mode {
  u32 rounding;  // 0 nearest, 1 toward -inf, 2 toward +inf, 3 toward zero
  u32 form;      // 1 floating (significant digits), 0 fixed (digits after the point)
  i32 ndigits;
};
static_assert(sizeof(decimal_conversion_mode) == 12);

// The exception mask of the decimal conversions.
enum : u32 {
  fp_invalid_mask = 1,
  fp_overflow_mask = 8,
  fp_underflow_mask = 16,
  fp_inexact_mask = 32,
};

extern "C" {
// Shortest decimal digits of mant x 2^binexp (mant: nbits bits in 16-bit
// words, least significant first).
VARN_EXPORT void __f_cvt_real(const u16* mant, i32 nbits, i32 binexp, i32 gap_flag, char* digits,
                              i32* ndigits, i32* exp10) noexcept;
}

// ---- REAL*16 decimal conversions (x86quadsrc/quad_decim.cpp, decimal_quad_bin.cpp) ----
extern "C" {
// *px rounded to a decimal record in pm's direction and form; *ps gets the
// exception mask (1 invalid, 8 overflow, 16 underflow, 32 inexact), whose
// flags are also raised.
VARN_EXPORT void x86_quadruple_to_decimal(const quadruple* px, const decimal_conversion_mode* pm,
                                          decimal_record* pd, u32* ps) noexcept;
// The binary128 value of *pd rounded in pm's direction; mask and flags as above.
VARN_EXPORT void x86_decimal_to_quadruple(quadruple* px, const decimal_conversion_mode* pm,
                                          const decimal_record* pd, u32* ps) noexcept;
// ndigit significant digits (e) or ndigit digits after the point (f) in the
// calling thread's rounding direction; the value is 0.digits x 10^*decpt.
VARN_EXPORT char* x86_qeconvert(const quadruple* value, int ndigit, int* decpt, int* sign,
                                char* buf) noexcept;
VARN_EXPORT char* x86_qfconvert(const quadruple* value, int ndigit, int* decpt, int* sign,
                                char* buf) noexcept;
}
// ---- end of REAL*16 decimal conversions ----
