// Internals of the shortest-digit conversion that its tests reach directly.
#pragma once
#include "base_conversion.h"

// -1, 0 or 1 as a < b, a = b, a > b. Each number is an array of 16-bit words,
// least significant first, of which only the words lo..hi count (hi < lo is
// zero); the two ranges need not agree.
int v_cmp(const u16* a, i32 a_hi, i32 a_lo, const u16* b, i32 b_hi, i32 b_lo) noexcept;

// __f_cvt_real worked out on multi-word integers only, without the
// fixed-width shortcuts that __f_cvt_real takes where they give the same
// digits.
void cvt_real_multiword(const u16* mant, i32 nbits, i32 binexp, i32 gap_flag, char* digits,
                        i32* ndigits, i32* exp10) noexcept;

// The shortest digits of f x 2^binexp (f below 2^55) as one integer and the
// exponent of its last digit, when the fast route can settle them and the
// digits do not begin with 0; false sends the caller to __f_cvt_real.
bool shortest_value64(u64 f, i32 binexp, bool gap, u64* value, i32* exp10) noexcept;
