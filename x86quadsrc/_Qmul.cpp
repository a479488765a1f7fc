// Binary128 multiplication.
#include "quad_arith.h"

using namespace varn::quad;

u128 varn::quad::mul_bits(u128 av, u128 bv) noexcept {
  const u128 am = av & ~sign_bit, bm = bv & ~sign_bit;
  const u128 sign = (av ^ bv) & sign_bit;
  if (am >= infinity_bits || bm >= infinity_bits) [[unlikely]] {
    if (is_nan_magnitude(am) || is_nan_magnitude(bm)) return nan_result(av, bv);
    // NaNs are gone by now, so a zero here faces an infinity, an invalid product.
    if (am == 0 || bm == 0) return default_nan_bits;
    return infinity_bits | sign;
  }
  if (am == 0 || bm == 0) return sign;
  i32 ea, eb;
  // With a's leading bit at 127 and b's at 113 the upper half of the
  // 256-bit product holds 113 or 114 significant bits.
  const u128 x = unpack_normalised(am, &ea) << 15;
  // The leading ones multiply to 2^240, bit 112 of the upper half.
  const u128 y = unpack_normalised(bm, &eb) << 1;
  i32 e = ea + eb - exponent_bias;
  const u64 x1 = static_cast<u64>(x >> 64), x0 = static_cast<u64>(x);
  const u64 y1 = static_cast<u64>(y >> 64), y0 = static_cast<u64>(y);
  const u128 p00 = static_cast<u128>(x0) * y0;
  const u128 p01 = static_cast<u128>(x0) * y1;
  const u128 p10 = static_cast<u128>(x1) * y0;
  const u128 p11 = static_cast<u128>(x1) * y1;
  // Three terms below 2^64, so the sum cannot overflow; its top part carries into hi.
  const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  // The product bits below hi, with the lowest 64 collapsed into bit 0 as a sticky bit.
  u64 extra = static_cast<u64>(mid) | (static_cast<u64>(p00) != 0);
  if (hi >> 113) {
    // The significands' product reached 2, as 1.5 * 1.5 = 2.25 does. hi's lowest bit moves to the
    // top of extra, and the bit extra loses stays sticky.
    extra = static_cast<u64>(hi) << 63 | extra >> 1 | (extra & 1);
    hi >>= 1;
    ++e;
  }
  const u32 mode = magnitude_mode(rounding_direction(), sign != 0);
  return round_pack(e, hi, extra, mode) | sign;
}

extern "C" void _Qmul(quadruple* r, const quadruple* a, const quadruple* b) noexcept {
  store(r, mul_bits(load(a), load(b)));
}
