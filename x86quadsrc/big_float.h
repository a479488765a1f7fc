// Multi-digit numbers of the REAL*16 decimal conversions: base-10000
// (decimal) or base-65536 (binary) digit vectors, the power tables of 5 and
// of 2 they are scaled by, and the conversion support shared by both
// directions. Nothing here keeps state; the tables are constant.
#pragma once
#include <array>
#include <cstddef>

#include "base_conversion.h"

struct unpacked_quadruple {
  u32 sign;
  u32 fpclass;
  i32 exponent;         // power of two of the top significand bit
  u32 significand[5];   // word 0 most significant; bit 0 of word 4 is sticky
};
static_assert(sizeof(unpacked_quadruple) == 32);

// A record declared on the stack has 256 digit slots; a larger product comes
// from the heap with exactly the slots it needs, so the digits are reached
// through bf_digits() and never through the array member beyond 256.
struct big_float {
  u16 capacity;
  u16 length;     // digits in use; 0 is the value 0
  i16 exponent;   // power of 10 (decimal) or 2 (binary) of the lowest digit
  u16 digits[256];
};
static_assert(sizeof(big_float) == 518);
static_assert(offsetof(big_float, digits) == 6);

inline u16* bf_digits(big_float* b) noexcept {
  return reinterpret_cast<u16*>(reinterpret_cast<unsigned char*>(b) + offsetof(big_float, digits));
}
inline const u16* bf_digits(const big_float* b) noexcept {
  return reinterpret_cast<const u16*>(reinterpret_cast<const unsigned char*>(b) +
                                      offsetof(big_float, digits));
}

// Table shapes: entries, digits in all. Each start array has an offset per
// entry, the end offset and a closing zero; each digit array a closing zero.
namespace bf_tables {
inline constexpr int n10_small = 64, d10_small = 325;
inline constexpr int n10_big = 16, d10_big = 1124;
inline constexpr int n10_huge = 5, d10_huge = 1489;
inline constexpr int n2_small = 176, d2_small = 1248;
inline constexpr int n2_big = 16, d2_big = 1597;
inline constexpr int n2_huge = 6, d2_huge = 3181;
}  // namespace bf_tables

// 5^i, 5^(64 i), 5^(1024 i) in base 65536; 2^i, 2^(176 i), 2^(2816 i) in
// base 10000; least significant digit first.
extern const std::array<u16, bf_tables::n10_small + 2> __x86quad__tbl_10_small_start;
extern const std::array<u16, bf_tables::d10_small + 1> __x86quad__tbl_10_small_digits;
extern const std::array<u16, bf_tables::n10_big + 2> __x86quad__tbl_10_big_start;
extern const std::array<u16, bf_tables::d10_big + 1> __x86quad__tbl_10_big_digits;
extern const std::array<u16, bf_tables::n10_huge + 2> __x86quad__tbl_10_huge_start;
extern const std::array<u16, bf_tables::d10_huge + 1> __x86quad__tbl_10_huge_digits;
extern const std::array<u16, bf_tables::n2_small + 2> __x86quad__tbl_2_small_start;
extern const std::array<u16, bf_tables::d2_small + 1> __x86quad__tbl_2_small_digits;
extern const std::array<u16, bf_tables::n2_big + 2> __x86quad__tbl_2_big_start;
extern const std::array<u16, bf_tables::d2_big + 1> __x86quad__tbl_2_big_digits;
extern const std::array<u16, bf_tables::n2_huge + 2> __x86quad__tbl_2_huge_start;
extern const std::array<u16, bf_tables::d2_huge + 1> __x86quad__tbl_2_huge_digits;

// Receives the products that raise the hardware flags; never read.
extern double __base_conversion_write_only_double;

// A refused power (beyond the tables) comes back as this pointer value.
inline big_float* const bf_power_refused = reinterpret_cast<big_float*>(1);

// Digit helpers. A digit-and-carry result has the digit in bits 0-15 and the
// carry in bits 16-31.
u64 __x86quad__umac(u16 a, u16 b, u64 c) noexcept;
u64 __x86quad__prod_10000_b65536(u16 a, u64 c) noexcept;
u32 __x86quad__prodc_b10000(u16 a, u16 b, u64 c) noexcept;
u32 __x86quad__lshift_b10000(u16 a, int s, u64 c) noexcept;
u32 __x86quad__carry_in_b10000(u16 a, u64 c) noexcept;
u16 __x86quad__quorem10000(u64 x, u16* r) noexcept;
u64 __x86quad__longquorem10000(u64 x, u16* r) noexcept;
u16 __x86quad__quorem(u64 x, u16 d, u16* r) noexcept;
void __x86quad__carry_propagate_two(u64 c, u16* p) noexcept;
void __x86quad__carry_propagate_ten(u64 c, u16* p) noexcept;

// Vector and record operations; the caller guarantees the capacity.
void __x86quad__multiply_base_ten_vector(u16 n, const u16* a, const u16* b, u16 out[3]) noexcept;
void __x86quad__multiply_base_two_vector(u16 n, const u16* a, const u16* b, u16 out[3]) noexcept;
void __x86quad__multiply_base_ten(big_float* x, u16 m) noexcept;
void __x86quad__multiply_base_ten_by_two(big_float* x, int s) noexcept;
void __x86quad__multiply_base_two(big_float* x, u16 m, u64 c) noexcept;
void __x86quad__mul_10000short(big_float* x, u64 c) noexcept;
void __x86quad__left_shift_base_two(big_float* x, int s) noexcept;
void __x86quad__copy_big_float_digits(u16* dst, const u16* src, u16 n) noexcept;

// x times base^n (base 10: binary x, 5^n applied and n added to the
// exponent; base 2: decimal x). precision: bits (base 10) or decimal digits
// (base 2) the caller needs; only those and a margin are completed, the
// rest replaced by a sticky 1 in the lowest kept digit. *result: x, a new
// heap record (release with __x86quad__free_big_float), nullptr when memory
// is exhausted, or bf_power_refused beyond the tables. x must be nonzero.
void __x86quad__big_float_times_power(big_float* x, int base, int n, int precision,
                                      big_float** result) noexcept;
void __x86quad__free_big_float(big_float* p) noexcept;

// Raises the hardware flag that an exception mask calls for.
void __x86quad__base_conversion_set_exception(int exceptions) noexcept;
VARN_NORETURN void __x86quad__base_conversion_abort(int error, const char* text) noexcept;

// The rounding direction and exception mask of one running conversion.
struct conversion_state {
  u32 direction;
  u32 exceptions;
};

// Decimal to binary128 steps.
void __x86quad__decimal_to_unpacked(unpacked_quadruple* pu, const decimal_record* pd,
                                    unsigned nbits) noexcept;
void __x86quad__fp_normalize(unpacked_quadruple* pu) noexcept;
void __x86quad__fp_rightshift(unpacked_quadruple* pu, int n) noexcept;
void __x86quad__pack_quadruple(unpacked_quadruple* pu, quadruple* px,
                               conversion_state* state) noexcept;
u32 __x86quad__fp_set_exception(conversion_state* state, int bit) noexcept;

// Binary128 to decimal steps.
fp_class_code __x86quad__class_quadruple(const quadruple* px) noexcept;
void __x86quad__unpack_quadruple_two(const quadruple* px, big_float* integer_part,
                                     big_float* fraction_part) noexcept;
void __x86quad_split_shorten(big_float* b) noexcept;
void __x86quad_unpacked_to_decimal_two(const big_float* integer_part,
                                       const big_float* fraction_part,
                                       const decimal_conversion_mode* pm, decimal_record* pd,
                                       u32* ps) noexcept;
u32 __x86quad__k_quadruple_to_decimal(const quadruple* px, const decimal_conversion_mode* pm,
                                      decimal_record* pd, u32* ps) noexcept;
void __x86quad__four_digits_quick(int n, char out[4]) noexcept;
u64 __x86quad___mul_65536_n(u64 carry, u16* digits, int n) noexcept;
void __x86quad__mul_65536short(u64 carry, u16* digits, u16* length) noexcept;
void __x86quad__left_shift_base_ten(big_float* decimal, int s) noexcept;
u16 __x86quad__right_shift_base_two(big_float* binary, int s, u16* out) noexcept;
