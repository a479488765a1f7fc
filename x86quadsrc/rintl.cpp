// Rounding to an integral value in the current direction: adding 2^112 of
// the same sign leaves no fraction bits, so the addition itself rounds.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double qzero{0x00000000, 0, 0, 0};
constexpr long_double two112{0x406f0000, 0, 0, 0};

}  // namespace

long_double rintl(const long_double& x) noexcept {
  if (is_inf_or_nan(x)) return x + x;
  if (magnitude(x) >= two112) return x;
  const long_double t = with_sign(two112, x.w[0]);
  const long_double s = x + t;
  if (s == t) return with_sign(qzero, x.w[0]);
  return s - t;
}

int irintl(long_double x) noexcept {
  bool in_range;
  switch (quad::rounding_direction()) {
    case 0:  // -2147483648.5 <= x < 2147483647.5
      in_range = x >= long_double(0xc01e0000, 0x00010000, 0, 0) && x < long_double(0x401dffff, 0xfffe0000, 0, 0);
      break;
    case 1:  // -2147483648 <= x < 2147483648
      in_range = x >= long_double(0xc01e0000, 0, 0, 0) && x < long_double(0x401e0000, 0, 0, 0);
      break;
    case 2:  // -2147483649 < x <= 2147483647
      in_range = x > long_double(0xc01e0000, 0x00020000, 0, 0) && x <= long_double(0x401dffff, 0xfffc0000, 0, 0);
      break;
    default:  // -2147483649 < x < 2147483648
      in_range = x > long_double(0xc01e0000, 0x00020000, 0, 0) && x < long_double(0x401e0000, 0, 0, 0);
      break;
  }
  if (!in_range) return INT32_MIN;
  return static_cast<int>(rintl(x));
}

}  // namespace varn::real16
