// Character assignment, comparison and the character intrinsics. A string is
// the address of its first byte and a length; a length below 1 is empty.
#pragma once
#include "varn.h"

extern "C" {
// Fortran assignment cuts a longer source and pads a shorter one with blanks: "ab" into four bytes
// gives "ab  ". No NUL is involved.
VARN_EXPORT void __f90_s_copy(char* dst, const char* src, i64 dst_len, i64 src_len) noexcept;
// Here the count and both lengths come by address, unlike in __f90_s_copy.
VARN_EXPORT void __f95_repad_a2(char* dst, const char* src, const i64* n, const i64* dst_len,
                                const i64* src_len) noexcept;
// Fortran compares strings of unequal length as if the shorter were padded with blanks, so "ab"
// equals "ab  ".
VARN_EXPORT i32 __s_cmp(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i32 __l_ge(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i32 __l_gt(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i32 __l_le(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i32 __l_lt(const char* a, const char* b, i64 la, i64 lb) noexcept;
// The __ll_ forms take the same operands as the __l_ ones and differ in returning a 64-bit result.
VARN_EXPORT i64 __ll_ge(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i64 __ll_gt(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i64 __ll_le(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i64 __ll_lt(const char* a, const char* b, i64 la, i64 lb) noexcept;
VARN_EXPORT i32 __i_len(const char* s, i32 len) noexcept;
VARN_EXPORT i64 __il_len(const char* s, i64 len) noexcept;
// LEN_TRIM leaves out trailing blanks: "ab  " gives 2 and an all-blank string 0. The result is 64
// bits wide even though this form takes a 32-bit length.
VARN_EXPORT i64 __f90_len_trim_(const char* s, i32 len) noexcept;
VARN_EXPORT i64 __f90_len_trim_a(const char* s, i64 len) noexcept;
VARN_EXPORT i64 __f90_llen_trim_(const char* s, i64 len) noexcept;

// Leading blanks move to the end, so "  ab" becomes "ab  ". The result's length comes before the
// source's.
VARN_EXPORT void _F90_ADJUSTL(char* result, const char* s, i32 result_len, i32 len) noexcept;
VARN_EXPORT void _F90_ADJUSTL_8(char* result, const char* s, i64 result_len, i64 len) noexcept;
VARN_EXPORT void _F90_ADJUSTR(char* result, const char* s, i32 result_len, i32 len) noexcept;
VARN_EXPORT void _F90_ADJUSTR_8(char* result, const char* s, i64 result_len, i64 len) noexcept;

// INDEX counts from 1 and gives 0 when there is no match. Both lengths follow both strings here.
VARN_EXPORT i32 __i_indx(const char* s, const char* sub, i64 len, i64 sublen) noexcept;
VARN_EXPORT i64 __il_indx(const char* s, const char* sub, i64 len, i64 sublen) noexcept;
// In this family each length follows its own string, and back asks for the last match: "an" in
// "banana" is at 2, or at 4 with back set.
VARN_EXPORT i32 __f_index(const char* s, i32 len, const char* sub, i32 sublen, i32 back) noexcept;
// The substring length is still 32 bits in this form; the two below widen it, and the last also
// widens back.
VARN_EXPORT i64 __f_index_8(const char* s, i64 len, const char* sub, i32 sublen, i32 back) noexcept;
VARN_EXPORT i64 __f_index_8a(const char* s, i64 len, const char* sub, i64 sublen,
                             i32 back) noexcept;
VARN_EXPORT i64 __f_index_a(const char* s, i64 len, const char* sub, i64 sublen, i64 back) noexcept;

// SCAN finds a character that is in the set: "FORTRAN" with "TR" gives 3, or 5 from the back.
VARN_EXPORT i64 __f_scan(const char* s, i64 len, const char* set, i64 setlen, i64 back) noexcept;
VARN_EXPORT i64 __f_scan_8(const char* s, i64 len, const char* set, i64 setlen, i64 back) noexcept;
// VERIFY finds a character that is not in the set, and 0 means there is none: "ABBA" with "A"
// gives 2, or 3 from the back.
VARN_EXPORT i32 __f_verify(const char* s, i32 len, const char* set, i32 setlen, i32 back) noexcept;
VARN_EXPORT i64 __f_verify_8(const char* s, i64 len, const char* set, i64 setlen,
                             i32 back) noexcept;
VARN_EXPORT i64 __f_verify_a(const char* s, i64 len, const char* set, i64 setlen,
                             i64 back) noexcept;

// TRIM and REPEAT hand the caller a heap block, released with free.
VARN_EXPORT void __f_trim(char** result, const char* s, i32 len, i32* result_len) noexcept;
VARN_EXPORT void __f_repeat(char** result, const char* s, const i32* ncopies, i32 len,
                            i32* result_len) noexcept;
// The result length is 64 bits because the product can outgrow 32: 65536 copies of 65536 bytes
// make 4294967296.
VARN_EXPORT void __f_repeat_8(char** result, const char* s, const i64* ncopies, i32 len,
                              i64* result_len) noexcept;
}
