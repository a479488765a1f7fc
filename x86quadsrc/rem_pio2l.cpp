// Reduction of a REAL*16 argument by pi/2: the argument is cut into 24-bit
// chunks and handed to the companion library's multi-precision reduction,
// whose three doubles are summed into a head and a tail.
#include <rederor.h>

#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double pio4{0x3ffe921f, 0xb54442d1, 0x8469898c, 0xc51701b8};

inline quad::u128 bits_of(const long_double& x) noexcept {
  return static_cast<quad::u128>(x.w[0]) << 96 | static_cast<quad::u128>(x.w[1]) << 64 |
         static_cast<quad::u128>(x.w[2]) << 32 | x.w[3];
}

}  // namespace

int __rem_pio2l(long_double x, long_double* y0, long_double* y1) noexcept {
  const u32 s = x.w[0] & ld_sign;
  const long_double t = magnitude(x);
  // Both are nonnegative and not NaN: their bits order as their values.
  if (bits_of(t) <= bits_of(pio4)) {
    *y0 = x;
    *y1 = long_double{0, 0, 0, 0};
    return 0;
  }
  // t scaled into [2^23, 2^24) and cut into five 24-bit chunks: the 113-bit
  // significand moved up to bit 119. Each chunk is exact, as the scaling is.
  const int e = ilogbl(t);
  const quad::u128 sig = ((bits_of(t) & quad::fraction_mask) | quad::implicit_bit) << 7;
  double chunk[5];
  for (int i = 0; i < 5; ++i) chunk[i] = static_cast<double>(static_cast<u32>(sig >> (96 - 24 * i)) & 0xffffff);
  int nx = 5;
  while (chunk[nx - 1] == 0.0) --nx;

  double y[3];
  int n = __rem_pio2m(chunk, y, e - 23, nx, 3, _TBL_ipio2l_inf);

  const long_double z = long_double(y[2]) + long_double(y[1]);
  const long_double c = long_double(y[0]);
  const long_double w = z + c;
  *y0 = w;
  *y1 = z - (w - c);
  if (s) {
    *y0 = -*y0;
    *y1 = -*y1;
    n = -n;
  }
  return n;
}

}  // namespace varn::real16
