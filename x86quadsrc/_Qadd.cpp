// Binary128 addition, subtraction and negation.
#include "quad_arith.h"

namespace {

using namespace varn::quad;

// Working room below the last place. Both operands sit 14 bits up, so the
// larger one ends in zero bits and a jammed (odd) smaller one keeps the true
// sum strictly between the same two even neighbours, which is all the
// rounding decision needs, even after one normalising shift either way.
constexpr int room = 14;

struct aligned {
  u128 x, y;
  i32 e;
};

// Both magnitudes with their implicit bits, moved up by `room`; y shifted
// right to x's exponent with everything lost jammed into its lowest bit.
inline aligned align(u128 x, u128 y) noexcept {
  i32 ex = exponent_of(x), ey = exponent_of(y);
  u128 sx = (x & fraction_mask) | (ex ? implicit_bit : 0);
  u128 sy = (y & fraction_mask) | (ey ? implicit_bit : 0);
  ex += ex == 0;
  ey += ey == 0;
  const u32 d = static_cast<u32>(ex - ey);
  sx <<= room;
  sy <<= room;
  if (d >= 128)
    sy = sy != 0;
  else if (d != 0)
    sy = sy >> d | ((sy << (128 - d)) != 0);
  return {sx, sy, ex};
}

inline u128 finish(u128 v, i32 e, u32 sign) noexcept {
  const u32 mode = magnitude_mode(rounding_direction(), sign != 0);
  const u128 mag = round_pack(e, v >> room, static_cast<u64>(v) << (64 - room), mode);
  return mag | static_cast<u128>(sign) << 96;
}

// sign with magnitude |x| + |y|, given |x| >= |y|, both finite.
inline u128 mag_add(u128 x, u128 y, u32 sign) noexcept {
  aligned w = align(x, y);
  u128 sum = w.x + w.y;
  if (sum >> 127) {
    sum = sum >> 1 | (sum & 1);
    ++w.e;
  }
  return finish(sum, w.e, sign);
}

// sign with magnitude |x| - |y|, given |x| >= |y|, both finite.
inline u128 mag_sub(u128 x, u128 y, u32 sign) noexcept {
  aligned w = align(x, y);
  u128 diff = w.x - w.y;
  if (diff == 0) return rounding_direction() == 1 ? sign_bit : 0;
  // Bring the leading one to the implicit position, but not below the
  // subnormal exponent. Past a one-bit cancellation nothing was jammed, so
  // the shift is exact.
  i32 sh = leading_zeros(diff) - 1;
  if (sh > w.e - 1) sh = w.e - 1;
  diff <<= sh;
  return finish(diff, w.e - sh, sign);
}

}  // namespace

// a + (b with its sign bit XORed by flip); a NaN result keeps b's own sign.
u128 varn::quad::add_bits(u128 av, u128 bv, u32 flip) noexcept {
  const u128 am = av & ~sign_bit, bm = bv & ~sign_bit;
  const u32 sa = static_cast<u32>(av >> 96) & 0x80000000u;
  const u32 sb = (static_cast<u32>(bv >> 96) & 0x80000000u) ^ flip;
  const bool b_larger = bm > am;
  const u128 xm = b_larger ? bm : am;
  const u32 sx = b_larger ? sb : sa;
  const u128 ym = b_larger ? am : bm;
  if (xm >= infinity_bits) [[unlikely]] {
    if (is_nan_magnitude(xm) || is_nan_magnitude(ym)) return nan_result(av, bv);
    if (ym == infinity_bits && sa != sb) return default_nan_bits;
    return infinity_bits | static_cast<u128>(sx) << 96;
  }
  return sa == sb ? mag_add(xm, ym, sx) : mag_sub(xm, ym, sx);
}

extern "C" {

void _Qadd(quadruple* r, const quadruple* a, const quadruple* b) noexcept { store(r, add_bits(load(a), load(b), 0)); }

void _Qsub(quadruple* r, const quadruple* a, const quadruple* b) noexcept {
  store(r, add_bits(load(a), load(b), 0x80000000u));
}

void _Qneg(quadruple* r, const quadruple* a) noexcept { store(r, load(a) ^ sign_bit); }

}  // extern "C"
