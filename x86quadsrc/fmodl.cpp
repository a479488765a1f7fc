// MOD: the exact remainder of a division with the quotient truncated.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};

using quad::u128;

// (sx * 2^d) mod sy for significands below 2^113, fifteen bits of the
// long division at a time so that the shifted remainder fits.
inline u128 remainder_bits(u128 sx, u128 sy, i32 d) noexcept {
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
