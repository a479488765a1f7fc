// Binary128 arithmetic for the trigonometric kernels and the reduction, on
// bit patterns held in registers. The rounding direction is read once per
// call of a function instead of once per operation, and the common case,
// normal operands with a normal result, is worked inline on 64-bit words.
// Everything else (zeros, subnormals, infinities, NaNs, results at the ends
// of the range) goes to the general routines, so each result is the same
// bit pattern they give.
#pragma once
#include <x86intrin.h>

#include <bit>
#include <cstddef>

#include "long_double.h"

#define VARN_KERNEL_INLINE inline __attribute__((always_inline))

namespace varn::real16 {

// The value's bits, and back. In memory each pair of words is the other
// way round from a 64-bit half, so a half is one load and one rotation.
// The same bits as to_bits and from_bits of long_double.h, whose word by
// word form stays there: the operators' callers (exp, log, pow) take more
// instructions with this one, the kernels fewer.
struct word_pairs {
  u64 high, low;
};
static_assert(sizeof(word_pairs) == sizeof(long_double));

constexpr quad::u128 bits_of(const long_double& x) noexcept {
  const word_pairs p = std::bit_cast<word_pairs>(x);
  return static_cast<quad::u128>(std::rotl(p.high, 32)) << 64 | std::rotl(p.low, 32);
}
constexpr long_double value_of(quad::u128 v) noexcept {
  return std::bit_cast<long_double>(
      word_pairs{std::rotl(static_cast<u64>(v >> 64), 32), std::rotl(static_cast<u64>(v), 32)});
}

class kernel_arith {
 public:
  using u128 = quad::u128;

  kernel_arith() noexcept {
    dir_ = quad::rounding_direction();
    // Added to the bits below the last place (bit 63 worth half a unit),
    // the carry out is the rounding increment: half a unit less one for
    // nearest, plus the last bit so that a tie goes to even; all ones for
    // away from zero; nothing for toward zero.
    constexpr u64 half_less = ~0ull >> 1, all = ~0ull;
    switch (dir_) {
      case 0:
        bias_[0] = bias_[1] = half_less;
        even_ = 1;
        break;
      case 1:
        bias_[0] = 0;
        bias_[1] = all;
        even_ = 0;
        break;
      case 2:
        bias_[0] = all;
        bias_[1] = 0;
        even_ = 0;
        break;
      default:
        bias_[0] = bias_[1] = 0;
        even_ = 0;
        break;
    }
  }

  VARN_KERNEL_INLINE u128 add(u128 a, u128 b) const noexcept { return sum(a, b, 0); }
  VARN_KERNEL_INLINE u128 sub(u128 a, u128 b) const noexcept { return sum(a, b, ld_sign); }
  VARN_KERNEL_INLINE u128 mul(u128 a, u128 b) const noexcept;
  u128 div(u128 a, u128 b) const noexcept { return quad::div_bits(a, b); }

  // A finite magnitude rounded: (sh, sl) holds the significand with its
  // implicit bit at 112 and e is its biased exponent (1 or more, and below
  // 0x7ffe); rest is what lies below the last place, bit 63 worth half a
  // unit, lower bits jammed; sign is bit 63 of the result's high word.
  VARN_KERNEL_INLINE u128 rounded(u32 e, u64 sh, u64 sl, u64 rest, u64 sign) const noexcept {
    return round(e, sh, sl, rest, sign);
  }
  // x - x: +0, or -0 when rounding down.
  u128 exact_zero() const noexcept { return dir_ == 1 ? sign_bit : 0; }

  // c[0] + z (c[1] + z (... + z c[N-1])), innermost first, as written.
  template <std::size_t N>
  VARN_KERNEL_INLINE u128 horner(u128 z, const u128 (&c)[N]) const noexcept {
    u128 r = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;) r = add(c[i], mul(z, r));
    return r;
  }

 private:
  static constexpr u128 sign_bit = quad::sign_bit;
  static constexpr u128 fraction_mask = quad::fraction_mask;
  static constexpr u128 implicit_bit = quad::implicit_bit;

  // Biased exponents 1 to 0x7ffd: normal, and far enough from the top that
  // neither a carry nor a rounding increment needs the overflow rule.
  static bool ordinary(u32 e) noexcept { return e - 1 < 0x7ffd; }

  // (sh, sl) has the implicit bit at 112 and e is the biased exponent;
  // rest is what lies below the last place, its bit 63 worth half a unit;
  // sign is bit 63 of the high word.
  VARN_KERNEL_INLINE u128 round(u32 e, u64 sh, u64 sl, u64 rest, u64 sign) const noexcept {
    const u64 bias = bias_[sign >> 63] + (sl & even_);
    unsigned long long ignored, lo;
    const unsigned char inc = _addcarry_u64(0, rest, bias, &ignored);
    const unsigned char carry = _addcarry_u64(inc, sl, 0, &lo);
    const u64 hi = (sh + (static_cast<u64>(e - 1) << 48) + carry) | sign;
    return static_cast<u128>(hi) << 64 | lo;
  }

  VARN_KERNEL_INLINE u128 sum(u128 a, u128 b, u32 flip) const noexcept;

  u32 dir_;
  u64 bias_[2];  // for a positive and a negative result
  u64 even_;
};

// a + (b with its sign bit XORed by flip), on the two words of each
// operand. Both significands move up by 14 bits; the smaller one, shifted
// right, jams what it loses into its lowest bit, which keeps every
// rounding decision. The sum or difference then has its leading bit at
// 127 - lz, lz 0 or 1 for a sum.
VARN_KERNEL_INLINE quad::u128 kernel_arith::sum(u128 a, u128 b, u32 flip) const noexcept {
  constexpr u64 sign64 = 1ull << 63, field = (1ull << 48) - 1, implicit = 1ull << 48;
  const u64 ah = static_cast<u64>(a >> 64), al = static_cast<u64>(a);
  const u64 bh = static_cast<u64>(b >> 64) ^ static_cast<u64>(flip) << 32, bl = static_cast<u64>(b);
  const u64 amh = ah & ~sign64, bmh = bh & ~sign64;
  const u32 ea = static_cast<u32>(amh >> 48), eb = static_cast<u32>(bmh >> 48);
  if (!ordinary(ea) || !ordinary(eb)) [[unlikely]] {
    // x + 0 and 0 + x are x exactly for a nonzero finite x.
    if ((bmh | bl) == 0 && ordinary(ea)) return a;
    if ((amh | al) == 0 && ordinary(eb)) return static_cast<u128>(bh) << 64 | bl;
    return quad::add_bits(a, b, flip);
  }
  const bool b_larger = (static_cast<u128>(bmh) << 64 | bl) > (static_cast<u128>(amh) << 64 | al);
  const u64 xh = b_larger ? bmh : amh, xl = b_larger ? bl : al;
  const u64 yh = b_larger ? amh : bmh, yl = b_larger ? al : bl;
  const u64 sign = (b_larger ? bh : ah) & sign64;
  const u32 e = b_larger ? eb : ea;
  const u32 d = e - (b_larger ? ea : eb);
  const u64 mxh = ((xh & field) | implicit) << 14 | xl >> 50, mxl = xl << 14;
  const u64 myh = ((yh & field) | implicit) << 14 | yl >> 50, myl = yl << 14;
  // y >> d; (w << (63 - k)) << 1 is w << (64 - k), and 0 for k = 0.
  u64 sh, sl, lost;
  if (d < 64) {
    sh = myh >> d;
    sl = myl >> d | (myh << (63 - d)) << 1;
    lost = (myl << (63 - d)) << 1;
  } else if (d < 128) {
    const u32 k = d - 64;
    sh = 0;
    sl = myh >> k;
    lost = myl | (myh << (63 - k)) << 1;
  } else {
    sh = sl = 0;
    lost = 1;
  }
  sl |= lost != 0;
  // Both the sum and the difference, the signs choosing without a branch.
  unsigned long long ph, pl, qh, ql;
  _addcarry_u64(_addcarry_u64(0, mxl, sl, &pl), mxh, sh, &ph);
  _subborrow_u64(_subborrow_u64(0, mxl, sl, &ql), mxh, sh, &qh);
  const bool opposite = (ah ^ bh) >> 63;
  const u64 vh = opposite ? qh : ph, vl = opposite ? ql : pl;
  const u128 v = static_cast<u128>(vh) << 64 | vl;
  if (vh == 0) [[unlikely]] {
    if (vl == 0) return exact_zero();
    // As below, and exact.
    const u32 lz = 64 + static_cast<u32>(__builtin_clzll(vl));
    if (e < lz) return quad::add_bits(a, b, flip);
    return ((static_cast<u128>(e - lz) << 112) + (v << (lz - 15))) | static_cast<u128>(sign) << 64;
  }
  const u32 lz = static_cast<u32>(__builtin_clzll(vh));
  if (lz > 15 || lz > e) [[unlikely]] {
    // A cancellation of more than 14 bits: only when nothing was jammed,
    // so the difference is exact and needs no rounding.
    if (e < lz) return quad::add_bits(a, b, flip);
    return ((static_cast<u128>(e - lz) << 112) + (v << (lz - 15))) | static_cast<u128>(sign) << 64;
  }
  // The significand is v >> s, s = 15 - lz; the s bits below it the rest.
  const u32 s = 15 - lz;
  return round(e + 1 - lz, vh >> s, vl >> s | (vh << (63 - s)) << 1, (vl << (63 - s)) << 1, sign);
}

VARN_KERNEL_INLINE quad::u128 kernel_arith::mul(u128 a, u128 b) const noexcept {
  constexpr u64 sign64 = 1ull << 63, field = (1ull << 48) - 1, implicit = 1ull << 48;
  const u64 ah = static_cast<u64>(a >> 64), bh = static_cast<u64>(b >> 64);
  const u32 ea = static_cast<u32>(ah >> 48) & 0x7fff, eb = static_cast<u32>(bh >> 48) & 0x7fff;
  const u32 e = ea + eb - quad::exponent_bias;
  if (!ordinary(ea) || !ordinary(eb) || !ordinary(e)) [[unlikely]]
    return quad::mul_bits(a, b);
  const u64 x1 = (ah & field) | implicit, x0 = static_cast<u64>(a);
  const u64 y1 = (bh & field) | implicit, y0 = static_cast<u64>(b);
  // The 226-bit product as (hh, hl) (bits 128 and up), m (bits 64 to 127)
  // and the lowest word, of which only whether it is zero matters.
  const u128 p00 = static_cast<u128>(x0) * y0;
  const u128 p01 = static_cast<u128>(x0) * y1;
  const u128 p10 = static_cast<u128>(x1) * y0;
  const u128 p11 = static_cast<u128>(x1) * y1;
  unsigned long long m, hl, hh;
  unsigned char c = _addcarry_u64(0, static_cast<u64>(p00 >> 64), static_cast<u64>(p01), &m);
  c = _addcarry_u64(c, static_cast<u64>(p11), static_cast<u64>(p01 >> 64), &hl);
  _addcarry_u64(c, static_cast<u64>(p11 >> 64), 0, &hh);
  c = _addcarry_u64(0, m, static_cast<u64>(p10), &m);
  c = _addcarry_u64(c, hl, static_cast<u64>(p10 >> 64), &hl);
  _addcarry_u64(c, hh, 0, &hh);
  // The product's leading bit is at 224 + n; the significand is the 113
  // bits from it, shifted up by k = 16 - n into (sh, sl).
  const u32 n = static_cast<u32>(hh >> 33);
  const u32 k = 16 - n;
  const u64 sh = hh << k | hl >> (64 - k);
  const u64 sl = hl << k | m >> (64 - k);
  const u64 rest = m << k | (static_cast<u64>(p00) != 0);
  return round(e + n, sh, sl, rest, (ah ^ bh) & sign64);
}

}  // namespace varn::real16

#undef VARN_KERNEL_INLINE
