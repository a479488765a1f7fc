// ATAN2, ATAN2D and ATAND, and the two-argument arctangent in units of pi.
// atan2l settles the signed zeros, infinities and far-apart magnitudes
// itself, then moves atanl(|y|/|x|) into the quadrant of (x, y). Adding or
// subtracting tiny to a rounded constant moves it one step outward when the
// rounding direction points that way.
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double PI{0x4000921f, 0xb54442d1, 0x8469898c, 0xc51701b8};
constexpr long_double PI_lo{0x3f8dcd12, 0x9024e088, 0xa67cc740, 0x20bbea64};  // pi - PI
constexpr long_double PIo2{0x3fff921f, 0xb54442d1, 0x8469898c, 0xc51701b8};
constexpr long_double PIo4{0x3ffe921f, 0xb54442d1, 0x8469898c, 0xc51701b8};
constexpr long_double PI3o4{0x40002d97, 0xc7f3321d, 0x234f2729, 0x93d1414a};
constexpr long_double half{0x3ffe0000, 0, 0, 0};
constexpr long_double one{0x3fff0000, 0, 0, 0};
constexpr long_double tiny{0x3f7a16c2, 0x62777579, 0xc58c4647, 0x5896767b};  // 1e-40
constexpr long_double zero{0x00000000, 0, 0, 0};

constexpr long_double pitod{0x4004ca5d, 0xc1a63c1f, 0x7b86152e, 0xa6fe81a5};  // 180/pi

}  // namespace

long_double atan2l(long_double y, long_double x) noexcept {
  if (x != x || y != y) return x + y;
  if (x == one) return atanl(y);
  const int sy = static_cast<int>(y.w[0] >> 31), sx = static_cast<int>(x.w[0] >> 31);
  const int m = sy + 2 * sx;
  if (y == zero) {
    if (m < 2) return y;
    return m == 2 ? PI + tiny : (-PI) - tiny;
  }
  if (x == zero) return sy ? (-PIo2) - tiny : PIo2 + tiny;
  const bool y_inf = is_inf_or_nan(y);
  if (is_inf_or_nan(x)) {
    if (y_inf) {
      switch (m) {
        case 0:
          return PIo4 + tiny;
        case 1:
          return (-PIo4) - tiny;
        case 2:
          return PI3o4 + tiny;
        default:
          return (-PI3o4) - tiny;
      }
    }
    switch (m) {
      case 0:
        return zero;
      case 1:
        return -zero;
      case 2:
        return PI + tiny;
      default:
        return (-PI) - tiny;
    }
  }
  if (y_inf) return sy ? (-PIo2) - tiny : PIo2 + tiny;

  const long_double a = magnitude(y), b = magnitude(x);
  const int k = ilogbl(a) - ilogbl(b);
  long_double z;
  if (k > 120)
    z = PIo2 + half * PI_lo;
  else if (k < -120 && m >= 2)
    z = zero;
  else
    z = atanl(a / b);
  switch (m) {
    case 0:
      return z;
    case 1:
      return -z;
    case 2:
      return PI - (z - PI_lo);
    default:
      return (z - PI_lo) - PI;
  }
}

long_double __Qatan2_ld(const long_double* y, const long_double* x) noexcept { return atan2l(*y, *x); }

long_double atan2dl(long_double y, long_double x) noexcept { return pitod * atan2l(y, x); }
long_double __Qatn2d_ld(const long_double* y, const long_double* x) noexcept { return pitod * atan2l(*y, *x); }

long_double atandl(long_double x) noexcept { return pitod * atanl(x); }
long_double __Qatand_ld(const long_double* x) noexcept { return pitod * atanl(*x); }

long_double atan2pil(long_double y, long_double x) noexcept { return atan2l(y, x) / PI; }

}  // namespace varn::real16
