// Conversions between binary128 and double and the integer types.
#include <cstring>

#include "quad_arith.h"

using namespace varn::quad;

namespace {

// Exact, since 64 bits fit in the 113-bit significand. Zero leaves early because it has no leading
// one to find. For 5, top is 2: the shift by 110 puts the leading one on bit 112, where the mask
// drops it, and the exponent becomes 16385.
inline u128 from_magnitude(u64 mag, bool negative) noexcept {
  if (mag == 0) return 0;
  const i32 top = 63 - __builtin_clzll(mag);
  const u128 fraction = (static_cast<u128>(mag) << (112 - top)) & fraction_mask;
  return (negative ? sign_bit : 0) | static_cast<u128>(exponent_bias + top) << 112 | fraction;
}

// The integer part of |q| for 1 <= |q| < 2^64 (biased exponent below
// 16383 + 64).
inline u64 integer_part(u128 mag) noexcept {
  const i32 e = exponent_of(mag);
  return static_cast<u64>(((mag & fraction_mask) | implicit_bit) >> (112 - (e - exponent_bias)));
}

// Biased exponents of powers of two, so the range checks below need only an exponent compare;
// infinities and NaNs, with the largest exponent, fail them too.
constexpr i32 e_one = exponent_bias;           // 1 <= |q| < 2
constexpr i32 e_2p31 = exponent_bias + 31;     // 2^31 <= |q| < 2^32
constexpr i32 e_2p63 = exponent_bias + 63;
constexpr i32 e_2p64 = exponent_bias + 64;

}  // namespace

extern "C" {

// Exact for every finite double, so no rounding direction is consulted.
void _Qdtoq(quadruple* r, const double* d) noexcept {
  u64 bits;
  std::memcpy(&bits, d, sizeof bits);
  const u128 sign = static_cast<u128>(bits >> 63) << 127;
  const i32 e = static_cast<i32>(bits >> 52) & 0x7ff;
  u64 fraction = bits & ((1ull << 52) - 1);
  i32 qe;
  if (e == 0x7ff) {
    qe = max_exponent;
    if (fraction) fraction |= 1ull << 51;  // quieted
  } else if (e != 0) {
    qe = e + (exponent_bias - 1023);
  } else if (fraction == 0) {
    qe = 0;
  } else {
    // A subnormal double is normal in binary128. For fraction 2^51, sh is 1 and qe 15360, which is
    // 2^-1023.
    const i32 sh = __builtin_clzll(fraction) - 11;  // brings the top bit to 52
    fraction = (fraction << sh) & ((1ull << 52) - 1);
    qe = exponent_bias - 1023 + 1 - sh;
  }
  store(r, sign | static_cast<u128>(qe) << 112 | static_cast<u128>(fraction) << 60);
}

void _Qitoq(quadruple* r, int i) noexcept {
  // Widened before the unsigned negation, so INT_MIN yields 2^31 without signed overflow.
  store(r, from_magnitude(i < 0 ? 0 - static_cast<u64>(static_cast<i64>(i)) : static_cast<u64>(i), i < 0));
}

void _Qlltoq(quadruple* r, long long i) noexcept {
  store(r, from_magnitude(i < 0 ? 0 - static_cast<u64>(i) : static_cast<u64>(i), i < 0));
}

void _Qulltoq(quadruple* r, unsigned long long u) noexcept { store(r, from_magnitude(u, false)); }

double _Qqtod(const quadruple* q) noexcept {
  const u128 x = load(q);
  const u128 mag = x & ~sign_bit;
  const u64 sign = static_cast<u64>(x >> 64) & (1ull << 63);
  const i32 e = exponent_of(mag);
  u64 bits;
  if (e == max_exponent) {
    // An infinity stays one; a NaN keeps the top of its payload, quieted.
    bits = sign | 0x7ffull << 52 | static_cast<u64>((mag & fraction_mask) >> 60);
    // Also keeps a NaN whose payload lay wholly in the 60 dropped bits from turning into an
    // infinity.
    if (mag != infinity_bits) bits |= 1ull << 51;
  } else {
    const u32 mode = magnitude_mode(rounding_direction(), sign != 0);
    const i32 de = e - (exponent_bias - 1023);  // biased double exponent
    if (de >= 0x7ff) {
      // Odd modes truncate, so overflow stops at the largest finite double; the others give
      // infinity.
      bits = sign | ((mode & 1) ? 0x7fefffffffffffffull : 0x7ff0000000000000ull);
    } else if (de >= -52) {
      // Normal and subnormal doubles alike: keep 53 bits (fewer below the
      // normal range), round on the rest; a carry runs into the exponent.
      const u128 sig = (mag & fraction_mask) | implicit_bit;
      // Runs from 60 for normal results to 113 at de = -52, where kept is 0 and the leading one
      // becomes the half bit.
      const u32 sh = 60 + static_cast<u32>(de >= 1 ? 0 : 1 - de);
      const u64 kept = static_cast<u64>(sig >> sh);
      // The discarded bits, left-aligned: exactly half a unit is 2^127, so half and below separate
      // ties from the rest.
      const u128 rest = sig << (128 - sh);
      const u64 half = static_cast<u64>(rest >> 64);
      const u64 below = static_cast<u64>(rest) != 0;
      u64 inc = 0;
      if (mode == 0)
        inc = (half > (1ull << 63) || (half == (1ull << 63) && (below || (kept & 1))));
      else if (mode == 2)
        inc = (half | below) != 0;
      // kept holds the implicit bit for normal results and adds one to the exponent, hence the
      // minus 1. For 1.0, 1022 << 52 plus 2^52 gives exponent 1023.
      bits = sign | (((static_cast<u64>(de >= 1 ? de : 1) - 1) << 52) + kept + inc);
    } else {
      // Below half the smallest subnormal, only mode 2 leaves zero, giving that subnormal.
      bits = sign | (mag != 0 && mode == 2);
    }
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Truncates toward zero whatever the rounding direction; NaNs and infinities reach the final
// return.
int _Qqtoi(const quadruple* q) noexcept {
  const u128 x = load(q);
  const u128 mag = x & ~sign_bit;
  const bool negative = (x & sign_bit) != 0;
  const i32 e = exponent_of(mag);
  if (e < e_one) return 0;
  if (e < e_2p31) {
    const u32 v = static_cast<u32>(integer_part(mag));
    return static_cast<int>(negative ? 0u - v : v);
  }
  // Past 2^31 only (-2^31 - 1, -2^31] still converts, to the same bits as
  // every other failure.
  return static_cast<int>(0x80000000u);
}

long long _Qqtoll(const quadruple* q) noexcept {
  const u128 x = load(q);
  const u128 mag = x & ~sign_bit;
  const bool negative = (x & sign_bit) != 0;
  const i32 e = exponent_of(mag);
  if (e < e_one) return 0;
  if (e < e_2p63) {
    const u64 v = integer_part(mag);
    return static_cast<long long>(negative ? 0 - v : v);
  }
  // Also the correct result for -2^63 itself, which the exponent test turns away.
  return static_cast<long long>(0x8000000000000000ull);
}

unsigned long long _Qqtoull(const quadruple* q) noexcept {
  const u128 x = load(q);
  const u128 mag = x & ~sign_bit;
  const bool negative = (x & sign_bit) != 0;
  const i32 e = exponent_of(mag);
  if (e < e_one) return 0;
  // Negative values above -2^63 convert modulo 2^64, so -1 gives 2^64 - 1; the rest of the
  // negatives, magnitudes from 2^64 and NaNs give 2^63.
  if (negative ? e >= e_2p63 : e >= e_2p64) return 0x8000000000000000ull;
  const u64 v = integer_part(mag);
  return negative ? 0 - v : v;
}

}  // extern "C"
