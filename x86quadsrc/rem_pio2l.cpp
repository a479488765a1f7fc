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

// A double as binary128 bits, exactly. The reduction's doubles are normal
// or zero; anything else takes the general conversion.
inline u128 widened(double d) noexcept {
  u64 b;
  std::memcpy(&b, &d, sizeof b);
  const u128 sign = static_cast<u128>(b >> 63) << 127;
  const u32 e = static_cast<u32>(b >> 52) & 0x7ff;
  if (e - 1 < 0x7fe) return sign | static_cast<u128>(e + (16383 - 1023)) << 112 | static_cast<u128>(b & ((1ull << 52) - 1)) << 60;
  if ((b << 1) == 0) return sign;
  return bits_of(long_double(d));
}

}  // namespace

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

  const kernel_arith q;
  const u128 z = q.add(widened(y[2]), widened(y[1]));
  const u128 c = widened(y[0]);
  const u128 w = q.add(z, c);
  const u128 s = xb & quad::sign_bit;
  *y0 = from_bits(w ^ s);
  *y1 = from_bits(q.sub(z, q.sub(w, c)) ^ s);
  return s ? -n : n;
}

}  // namespace varn::real16
