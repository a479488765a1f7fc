// The unbiased binary exponent.
#include "long_double.h"

namespace varn::real16 {

namespace {

constexpr long_double xscale{0x406f0000, 0, 0, 0};  // 2^112

}  // namespace

int ilogbl(long_double x) noexcept {
  const int e = static_cast<int>(biased_exponent(x));
  if (e == 0x7fff) return INT32_MAX;
  if (e != 0) return e - 16383;
  if (is_zero(x)) return -INT32_MAX;
  // A subnormal becomes normal, exactly, at 2^112 times its value.
  return static_cast<int>(biased_exponent(x * xscale)) - (16383 + 112);
}

}  // namespace varn::real16

VARN_ENTRY int __Qilogb(const quadruple* x) noexcept {
  return varn::real16::ilogbl(varn::real16::load_quadruple(x));
}
