// SIN, COS, TAN and SINCOS in radians: arguments up to just above pi/4 go
// to the kernels as they are, all others are reduced by pi/2 and the
// quadrant picks the kernel and the sign.
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double zero{0x00000000, 0, 0, 0};
constexpr u32 unreduced = 0x3ffe9220;  // 0.78540802001953125, just above pi/4

}  // namespace

long_double sinl(long_double x) noexcept {
  const u32 ix = x.w[0] & ~ld_sign;
  if (ix <= unreduced) return __k_sinl(x, zero);
  if (ix >= 0x7fff0000) return x - x;
  long_double h, t;
  switch (__rem_pio2l(x, &h, &t) & 3) {
    case 0:
      return __k_sinl(h, t);
    case 1:
      return __k_cosl(h, t);
    case 2:
      return -__k_sinl(h, t);
    default:
      return -__k_cosl(h, t);
  }
}

long_double cosl(long_double x) noexcept {
  const u32 ix = x.w[0] & ~ld_sign;
  if (ix <= unreduced) return __k_cosl(x, zero);
  if (ix >= 0x7fff0000) return x - x;
  long_double h, t;
  switch (__rem_pio2l(x, &h, &t) & 3) {
    case 0:
      return __k_cosl(h, t);
    case 1:
      return -__k_sinl(h, t);
    case 2:
      return -__k_cosl(h, t);
    default:
      return __k_sinl(h, t);
  }
}

long_double tanl(long_double x) noexcept {
  const u32 ix = x.w[0] & ~ld_sign;
  if (ix <= unreduced) return __k_tanl(x, zero, 0);
  if (ix >= 0x7fff0000) return x - x;
  long_double h, t;
  const int n = __rem_pio2l(x, &h, &t);
  return __k_tanl(h, t, n & 1);
}

void sincosl(long_double x, long_double* s, long_double* c) noexcept {
  const u32 ix = x.w[0] & ~ld_sign;
  if (ix <= unreduced) {
    *s = __k_sincosl(x, zero, c);
    return;
  }
  if (ix >= 0x7fff0000) {
    *c = x - x;
    *s = *c;
    return;
  }
  long_double h, t;
  switch (__rem_pio2l(x, &h, &t) & 3) {
    case 0:
      *s = __k_sincosl(h, t, c);
      break;
    case 1:
      *c = -__k_sincosl(h, t, s);
      break;
    case 2:
      *s = -__k_sincosl(h, t, c);
      *c = -*c;
      break;
    default:
      *c = __k_sincosl(h, t, s);
      *s = -*s;
      break;
  }
}

long_double __Qsin_ld(const long_double* x) noexcept { return sinl(*x); }
long_double __Qcos_ld(const long_double* x) noexcept { return cosl(*x); }
long_double __Qtan_ld(const long_double* x) noexcept { return tanl(*x); }

}  // namespace varn::real16
