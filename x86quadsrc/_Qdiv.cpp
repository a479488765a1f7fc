// Binary128 division.
#include "quad_arith.h"

using namespace varn::quad;

namespace {

// (hi:lo) / d for hi < d, one hardware division.
inline u64 divide_2by1(u64 hi, u64 lo, u64 d, u64* rem) noexcept {
  u64 q, r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
}

// One quotient digit of (u2:u1:0) / d, d normalised (bit 127 set) and
// (u2:u1) < d; *rem receives the remainder. The estimate from the top
// words is at most two too large.
inline u64 quotient_digit(u128 u, u128 d, u128* rem) noexcept {
  const u64 d1 = static_cast<u64>(d >> 64), d0 = static_cast<u64>(d);
  u64 rh;
  u64 q = divide_2by1(static_cast<u64>(u >> 64), static_cast<u64>(u), d1, &rh);
  const u128 m = static_cast<u128>(q) * d0;
  u128 rr = static_cast<u128>(rh) << 64;
  if (rr < m) {
    --q;
    rr += d;
    if (rr >= d && rr < m) {  // no carry out of the first correction
      --q;
      rr += d;
    }
  }
  *rem = rr - m;
  return q;
}

}  // namespace

u128 varn::quad::div_bits(u128 av, u128 bv) noexcept {
  const u128 am = av & ~sign_bit, bm = bv & ~sign_bit;
  const u128 sign = (av ^ bv) & sign_bit;
  if (am >= infinity_bits || bm >= infinity_bits) [[unlikely]] {
    if (is_nan_magnitude(am) || is_nan_magnitude(bm)) return nan_result(av, bv);
    if (am == bm) return default_nan_bits;
    return (am == infinity_bits ? infinity_bits : 0) | sign;
  }
  if (bm == 0 || am == 0) [[unlikely]]
    return am == bm ? default_nan_bits : (am == 0 ? 0 : infinity_bits) | sign;
  i32 ea, eb;
  u128 sa = unpack_normalised(am, &ea);
  const u128 sb = unpack_normalised(bm, &eb);
  i32 e = ea - eb + exponent_bias;
  if (sa < sb) {
    sa <<= 1;
    --e;
  }
  // Q = floor(sa * 2^114 / sb), in [2^114, 2^115): the 113 result bits and
  // two more, the remainder giving the sticky bit. The dividend is
  // (sa << 1) * 2^128 over the divisor normalised to bit 127.
  const u128 d = sb << 15;
  u128 rem;
  const u64 q1 = quotient_digit(sa << 1, d, &rem);
  u64 q0;
  bool sticky;
  if (static_cast<u64>(rem >> 64) == static_cast<u64>(d >> 64)) [[unlikely]] {
    // The digit is 2^64 - 1 or 2^64 - 2 and the division is inexact (an
    // exact quotient has at most 113 significant bits, so its two lowest
    // bits here are zero); both give the same rounded result.
    q0 = ~0ull;
    sticky = true;
  } else {
    q0 = quotient_digit(rem, d, &rem);
    sticky = rem != 0;
  }
  const u128 q = static_cast<u128>(q1) << 64 | q0;
  const u32 mode = magnitude_mode(rounding_direction(), sign != 0);
  return round_pack(e, q >> 2, q0 << 62 | sticky, mode) | sign;
}

extern "C" void _Qdiv(quadruple* r, const quadruple* a, const quadruple* b) noexcept {
  store(r, div_bits(load(a), load(b)));
}
