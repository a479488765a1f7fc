// MOD: the exact remainder of a division with the quotient truncated.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};

using quad::u128;

// a * b mod m, a and b below m < 2^63.
inline u64 mulmod(u64 a, u64 b, u64 m) noexcept { return static_cast<u64>(static_cast<u128>(a) * b % m); }

inline u64 powmod(u64 base, i32 e, u64 m) noexcept {
  u64 r = 1 % m;
  for (; e > 0; e >>= 1) {
    if (e & 1) r = mulmod(r, base, m);
    base = mulmod(base, base, m);
  }
  return r;
}

// (sx * 2^d) mod sy for sy = m 2^t, m odd and below 2^63: the residue
// modulo m by powers of two, the low t bits from sx itself, joined by the
// Chinese remainder theorem. Steps logarithmic in d.
inline u128 remainder_short_divisor(u128 sx, u64 m, int t, i32 d) noexcept {
  const u128 low_mask = (static_cast<u128>(1) << t) - 1;
  const u128 lo = d >= t ? 0 : ((sx & (low_mask >> d)) << d);  // A mod 2^t
  const u64 am = mulmod(static_cast<u64>(sx % m), powmod(2 % m, d, m), m);
  // k = (A - lo) / 2^t mod m, with 1/2 = (m + 1)/2 modulo m.
  const u64 diff = (am + m - static_cast<u64>(lo % m)) % m;
  const u64 k = mulmod(diff, powmod((m + 1) / 2 % m, t, m), m);
  return lo | static_cast<u128>(k) << t;
}

// (sx * 2^d) mod sy for significands below 2^113, fifteen bits of the
// long division at a time so that the shifted remainder fits; a divisor
// with a short odd part (360 degrees, small integers) goes the fast way.
inline u128 remainder_bits(u128 sx, u128 sy, i32 d) noexcept {
  const u64 sy_lo = static_cast<u64>(sy);
  const int t = sy_lo ? __builtin_ctzll(sy_lo) : 64 + __builtin_ctzll(static_cast<u64>(sy >> 64));
  if (d > 64 && (sy >> t) < (static_cast<u128>(1) << 63))
    return remainder_short_divisor(sx, static_cast<u64>(sy >> t), t, d);
  u128 r = sx % sy;
  while (d > 0 && r != 0) {
    const i32 s = d < 15 ? d : 15;
    r = (r << s) % sy;
    d -= s;
  }
  return r;
}

}  // namespace

long_double fmodl(const long_double& x, const long_double& y) noexcept {
  if (is_inf_or_nan(x) || is_nan(y) || is_zero(y)) {
    const long_double p = x * y;
    return p / p;
  }
  const long_double ax = magnitude(x), ay = magnitude(y);
  if (ax < ay) return x;
  if (ax == ay) return zero * x;

  const quadruple qx = to_quadruple(ax), qy = to_quadruple(ay);
  i32 ex, ey;
  const u128 sx = quad::unpack_normalised(quad::load(&qx), &ex);
  const u128 sy = quad::unpack_normalised(quad::load(&qy), &ey);
  u128 r = remainder_bits(sx, sy, ex - ey);
  if (r == 0) return with_sign(zero, x.w[0]);

  // r counts units of y's last place; normalise, and denormalise below the
  // normal range (the bits shifted out are zero: both operands, and so the
  // remainder, are multiples of the smallest subnormal).
  const i32 sh = quad::leading_zeros(r) - 15;
  r <<= sh;
  const i32 e = ey - sh;
  u128 bits;
  if (e >= 1) {
    bits = static_cast<u128>(e) << 112 | (r & quad::fraction_mask);
  } else {
    const i32 down = 1 - e;
    bits = down < 128 ? r >> down : 0;
  }
  quadruple q;
  quad::store(&q, bits);
  return with_sign(from_quadruple(q), x.w[0]);
}

long_double __Qfmod_ld(const long_double* x, const long_double* y) noexcept { return fmodl(*x, *y); }

}  // namespace varn::real16
