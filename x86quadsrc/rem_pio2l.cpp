// Reduction of a REAL*16 argument by pi/2: the argument is cut into 24-bit
// chunks and handed to the companion library's multi-precision reduction,
// whose three doubles are summed into a head and a tail.
#include <rederor.h>

#include <cstring>

#include "kernel_arith.h"
#include "trig.h"

namespace varn::real16 {

namespace {

using u128 = quad::u128;

constexpr long_double pio4{0x3ffe921f, 0xb54442d1, 0x8469898c, 0xc51701b8};
constexpr u64 sign64 = 1ull << 63;
constexpr u64 mask52 = (1ull << 52) - 1;

// A double as binary128 bits, exactly. The reduction's doubles are normal
// or zero; anything else takes the general conversion.
inline u128 widened(double d) noexcept {
  u64 b;
  std::memcpy(&b, &d, sizeof b);
  const u128 sign = static_cast<u128>(b >> 63) << 127;
  const u32 e = static_cast<u32>(b >> 52) & 0x7ff;
  if (e - 1 < 0x7fe) return sign | static_cast<u128>(e + (16383 - 1023)) << 112 | static_cast<u128>(b & mask52) << 60;
  if ((b << 1) == 0) return sign;
  return bits_of(long_double(d));
}

// A normal double as its 53-bit significand, unbiased exponent and sign.
struct piece {
  u64 m, sign;
  int e;
};

inline bool normal_piece(double d, piece* p) noexcept {
  u64 b;
  std::memcpy(&b, &d, sizeof b);
  const u32 e = static_cast<u32>(b >> 52) & 0x7ff;
  p->m = (b & mask52) | (1ull << 52);
  p->sign = b & sign64;
  p->e = static_cast<int>(e) - 1023;
  return e - 1 < 0x7fe;
}

// A nonzero integer m < 2^113 times 2^e as binary128 bits, m normal there.
inline u128 scaled(u128 m, int e, u64 sign) noexcept {
  const u64 mh = static_cast<u64>(m >> 64);
  const int top = mh ? 127 - __builtin_clzll(mh) : 63 - __builtin_clzll(static_cast<u64>(m));
  return (static_cast<u128>(sign) << 64 | static_cast<u128>(e + top + 16383) << 112) +
         ((m << (112 - top)) & quad::fraction_mask);
}

// z = y2 + y1, w = z + y0, head = w, tail = z - (w - y0), each operation
// rounded in binary128, when the doubles are the companion library's usual
// result: three normal pieces of one sign, each below the one before, z
// exact (y1 and y2 within 113 bits) and the tail exact (within 113 bits of
// the head's last place). Then w - y0 is exact too (y0 <= w <= 2 y0), and
// the tail is the exact y0 + y1 + y2 - w. Tells whether they were.
bool pieces_summed(const double* y, const kernel_arith& q, u128* head, u128* tail) noexcept {
  piece p0, p1, p2;
  if (!normal_piece(y[0], &p0) || !normal_piece(y[1], &p1) || !normal_piece(y[2], &p2)) return false;
  const int gap = p1.e - p2.e - 53;  // zero bits between y1 and y2
  // w's last place lies k places above y2's.
  const int k = p0.e - p2.e - 60;
  if ((p0.sign ^ p1.sign) | (p0.sign ^ p2.sign) || p1.e > p0.e - 53 || gap < 0 || gap > 7 || k > 113) return false;
  // z = y1 + y2 exactly, in units of y2's last place.
  const u128 z = static_cast<u128>(p1.m) << (53 + gap) | p2.m;
  // w = y0 + z rounded: y0's 53 bits, then the bits of z above w's last
  // place; below it what rounds.
  const u128 above = z >> k;
  const u64 sh = p0.m >> 4, sl = p0.m << 60 | static_cast<u64>(above);
  u64 rest;
  if (k <= 64) {
    rest = static_cast<u64>(z) << (64 - k);
  } else {
    rest = static_cast<u64>(z >> (k - 64));
    rest |= (z << (192 - k)) != 0;
  }
  const u32 e = static_cast<u32>(p0.e + 16383);
  const u128 w = q.rounded(e, sh, sl, rest, p0.sign);
  *head = w;
  // The bits below w's last place, less one unit there when w rounded up.
  const u128 below = z & ((static_cast<u128>(1) << k) - 1);
  const u128 truncated = static_cast<u128>(p0.sign | ((static_cast<u64>(e - 1) << 48) + sh)) << 64 | sl;
  if (w == truncated)
    *tail = below == 0 ? q.exact_zero() : scaled(below, p2.e - 52, p0.sign);
  else
    *tail = scaled((static_cast<u128>(1) << k) - below, p2.e - 52, p0.sign ^ sign64);
  return true;
}

}  // namespace

void sum_reduced(const double* y, long_double* head, long_double* tail) noexcept {
  const kernel_arith q;
  u128 h, t;
  if (!pieces_summed(y, q, &h, &t)) {
    const u128 z = q.add(widened(y[2]), widened(y[1]));
    const u128 c = widened(y[0]);
    h = q.add(z, c);
    t = q.sub(z, q.sub(h, c));
  }
  *head = value_of(h);
  *tail = value_of(t);
}

int __rem_pio2l(long_double x, long_double* y0, long_double* y1) noexcept {
  const u128 xb = bits_of(x);
  const u128 t = xb & ~quad::sign_bit;
  // Both are nonnegative and not NaN: their bits order as their values.
  if (t <= bits_of(pio4)) {
    *y0 = x;
    *y1 = long_double{0, 0, 0, 0};
    return 0;
  }
  // t scaled into [2^23, 2^24) and cut into five 24-bit chunks: the 113-bit
  // significand moved up to bit 119. Each chunk is exact, as the scaling is.
  // t is above pi/4, so normal: its exponent is its ilogbl.
  const int e = static_cast<int>(t >> 112) - quad::exponent_bias;
  const u128 sig = ((t & quad::fraction_mask) | quad::implicit_bit) << 7;
  double chunk[5];
  for (int i = 0; i < 5; ++i) chunk[i] = static_cast<double>(static_cast<u32>(sig >> (96 - 24 * i)) & 0xffffff);
  int nx = 5;
  while (chunk[nx - 1] == 0.0) --nx;

  double y[3];
  int n = __rem_pio2m(chunk, y, e - 23, nx, 3, _TBL_ipio2l_inf);

  sum_reduced(y, y0, y1);
  if (xb & quad::sign_bit) {
    *y0 = -*y0;
    *y1 = -*y1;
    n = -n;
  }
  return n;
}

}  // namespace varn::real16
