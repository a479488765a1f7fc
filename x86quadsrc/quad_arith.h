// Binary128 arithmetic, comparisons and conversions on bit patterns.
// Results are rounded in the direction of the caller's MXCSR; no routine
// raises, clears or keeps an IEEE flag. Operands are read completely before
// the result is stored, so a result may alias an operand.
#pragma once
#include <xmmintrin.h>

#include <cstring>

#include "base_conversion.h"

extern "C" {
void _Qadd(quadruple* r, const quadruple* a, const quadruple* b) noexcept;
void _Qsub(quadruple* r, const quadruple* a, const quadruple* b) noexcept;
void _Qmul(quadruple* r, const quadruple* a, const quadruple* b) noexcept;
void _Qdiv(quadruple* r, const quadruple* a, const quadruple* b) noexcept;
void _Qneg(quadruple* r, const quadruple* a) noexcept;
// REAL*16 SQRT for compiled code; the result travels in XMM0.
VARN_EXPORT __float128 __Qsqrt(const quadruple* x) noexcept;

int _Qeq(const quadruple* a, const quadruple* b) noexcept;
int _Qne(const quadruple* a, const quadruple* b) noexcept;
int _Qlt(const quadruple* a, const quadruple* b) noexcept;
int _Qle(const quadruple* a, const quadruple* b) noexcept;
int _Qgt(const quadruple* a, const quadruple* b) noexcept;
int _Qge(const quadruple* a, const quadruple* b) noexcept;

void _Qdtoq(quadruple* r, const double* d) noexcept;
void _Qitoq(quadruple* r, int i) noexcept;
void _Qlltoq(quadruple* r, long long i) noexcept;
void _Qulltoq(quadruple* r, unsigned long long u) noexcept;
double _Qqtod(const quadruple* q) noexcept;
int _Qqtoi(const quadruple* q) noexcept;
long long _Qqtoll(const quadruple* q) noexcept;
unsigned long long _Qqtoull(const quadruple* q) noexcept;
}

// The pieces the routines above share. The whole value is handled as one
// 128-bit integer: bit 127 sign, bits 126-112 biased exponent, 111-0 fraction.
namespace varn::quad {

using u128 = unsigned __int128;

inline constexpr u128 sign_bit = static_cast<u128>(1) << 127;
inline constexpr u128 implicit_bit = static_cast<u128>(1) << 112;
inline constexpr u128 fraction_mask = implicit_bit - 1;
inline constexpr u128 infinity_bits = static_cast<u128>(0x7fff) << 112;
inline constexpr u128 quiet_bit = static_cast<u128>(1) << 111;
inline constexpr u128 max_finite_bits = infinity_bits - 1;
inline constexpr u128 default_nan_bits = ~sign_bit;
inline constexpr i32 exponent_bias = 16383;
inline constexpr i32 max_exponent = 0x7fff;

// Compiled code aligns a REAL*16 only to its 32-bit words.
inline u128 load(const quadruple* q) noexcept {
  u64 w[2];
  std::memcpy(w, q, 16);
  return static_cast<u128>(w[1]) << 64 | w[0];
}

inline void store(quadruple* r, u128 v) noexcept {
  const u64 w[2] = {static_cast<u64>(v), static_cast<u64>(v >> 64)};
  std::memcpy(r, w, 16);
}

inline i32 exponent_of(u128 v) noexcept {
  return static_cast<i32>(static_cast<u64>(v >> 112) & 0x7fff);
}

inline bool is_nan_magnitude(u128 mag) noexcept { return mag > infinity_bits; }

// MXCSR rounding control: 0 nearest, 1 down, 2 up, 3 toward zero.
inline u32 rounding_direction() noexcept { return (_mm_getcsr() >> 13) & 3; }

// What the direction means for a magnitude: 0 nearest even, 1 and 3
// truncate, 2 away from zero.
inline u32 magnitude_mode(u32 direction, bool negative) noexcept {
  return (negative && (direction == 1 || direction == 2)) ? direction ^ 3 : direction;
}

inline i32 leading_zeros(u128 v) noexcept {
  const u64 hi = static_cast<u64>(v >> 64);
  return hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(static_cast<u64>(v));
}

// Overflow of a rounded magnitude: infinity unless it truncates.
inline u128 overflow_magnitude(u32 mode) noexcept {
  return (mode & 1) ? max_finite_bits : infinity_bits;
}

// Rounds and packs a finite magnitude. sig holds the kept bits with the
// implicit bit at 112 (or below it when e is 1, a subnormal); extra holds
// what lies below the last kept place, its bit 63 worth half a unit.
// A biased exponent below 1 denormalises first. The carry of a rounding
// increment runs into the exponent field, which also turns the largest
// subnormal into the smallest normal and the largest finite into infinity.
inline u128 round_pack(i32 e, u128 sig, u64 extra, u32 mode) noexcept {
  if (e < 1) [[unlikely]] {
    const u32 sh = static_cast<u32>(1 - e);
    if (sh < 64) {
      extra = static_cast<u64>(sig) << (64 - sh) | (extra != 0);
      sig >>= sh;
    } else if (sh < 128) {
      const u128 lost = sh == 64 ? 0 : sig << (192 - sh);
      extra = static_cast<u64>(sig >> (sh - 64)) | (lost != 0 || extra != 0);
      sig >>= sh;
    } else {
      extra = (sig != 0 || extra != 0);
      sig = 0;
    }
    e = 1;
  }
  if (e >= max_exponent) return overflow_magnitude(mode);
  u64 inc = 0;
  if (mode == 0)
    inc = (extra > (1ull << 63) || (extra == (1ull << 63) && (static_cast<u64>(sig) & 1)));
  else if (mode == 2)
    inc = extra != 0;
  return (static_cast<u128>(e - 1) << 112) + sig + inc;
}

// The NaN that an operation with at least one NaN operand delivers: the
// only NaN, else the signalling one of the two, else b; always quieted.
inline u128 nan_result(u128 a, u128 b) noexcept {
  const bool a_nan = is_nan_magnitude(a & ~sign_bit);
  const bool b_nan = is_nan_magnitude(b & ~sign_bit);
  u128 pick;
  if (a_nan && b_nan) {
    const bool a_sig = !(a & quiet_bit), b_sig = !(b & quiet_bit);
    pick = (a_sig && !b_sig) ? a : b;
  } else {
    pick = a_nan ? a : b;
  }
  return pick | quiet_bit;
}

// A finite nonzero magnitude as significand (implicit bit at 112) and
// biased exponent; a subnormal is normalised, its exponent dropping below 1.
inline u128 unpack_normalised(u128 mag, i32* e) noexcept {
  const i32 ex = exponent_of(mag);
  if (ex != 0) {
    *e = ex;
    return (mag & fraction_mask) | implicit_bit;
  }
  const i32 sh = leading_zeros(mag) - 15;
  *e = 1 - sh;
  return mag << sh;
}

// The operations on bit patterns, for callers that hold them in registers:
// a + b, or a - b when flip is 0x80000000; a * b; a / b.
u128 add_bits(u128 a, u128 b, u32 flip) noexcept;
u128 mul_bits(u128 a, u128 b) noexcept;
u128 div_bits(u128 a, u128 b) noexcept;

}  // namespace varn::quad
