// The REAL(4) and REAL(8) elementary functions compiled code calls by
// address: each loads its argument and returns the math library's value, the
// degree forms the companion library's.
#include <bit>
#include <cmath>
#include <limits>

#include "ieee_bits.h"
#include "numeric_entries.h"
#include "rederor.h"
#include "varn.h"

namespace {

// 180/pi in each kind; the inverse degree functions multiply once in the
// argument's precision.
constexpr float pitod_r4 = std::bit_cast<float>(0x42652EE1u);
constexpr double pitod_r8 = std::bit_cast<double>(u64{0x404CA5DC1A63C1F8});

// COT of a zero is the infinity of its sign, made without a division so that
// no division-by-zero flag is raised.
template <class F>
F cotangent(F x) noexcept {
  if (ieee::is_zero(x)) return ieee::with_sign_of(std::numeric_limits<F>::infinity(), x);
  return F(1) / std::tan(x);
}

}  // namespace

#define VARN_R4(name, expr) \
  VARN_ENTRY float name(const float* p) noexcept { const float x = *p; return expr; }
#define VARN_R8(name, expr) \
  VARN_ENTRY double name(const double* p) noexcept { const double x = *p; return expr; }

VARN_R4(__r_acos, acosf(x))
VARN_R4(__r_acosd, acosf(x) * pitod_r4)
VARN_R4(__r_asin, asinf(x))
VARN_R4(__r_asind, asinf(x) * pitod_r4)
VARN_R4(__r_atan, atanf(x))
VARN_R4(__r_atand, atanf(x) * pitod_r4)
VARN_R4(__r_cbrt, cbrtf(x))
VARN_R4(__r_cos, cosf(x))
VARN_R4(__r_cosd, __cosdf(x))
VARN_R4(__r_cosh, coshf(x))
VARN_R4(__f90_r_cot, cotangent(x))
VARN_R4(__r_exp, expf(x))
VARN_R4(__r_log, logf(x))
VARN_R4(__r_lg10, log10f(x))
VARN_R4(__r_sin, sinf(x))
VARN_R4(__r_sind, __sindf(x))
VARN_R4(__r_sinh, sinhf(x))
VARN_R4(__r_sqrt, __builtin_sqrtf(x))
VARN_R4(__r_tan, tanf(x))
VARN_R4(__r_tand, __tandf(x))
VARN_R4(__r_tanh, tanhf(x))
VARN_R4(__r_erf, erff(x))
VARN_R4(__r_erfc, erfcf(x))

VARN_R8(__d_acos, acos(x))
VARN_R8(__d_acosd, acos(x) * pitod_r8)
VARN_R8(__d_asin, asin(x))
VARN_R8(__d_asind, asin(x) * pitod_r8)
VARN_R8(__d_atan, atan(x))
VARN_R8(__d_atand, atan(x) * pitod_r8)
VARN_R8(__d_cbrt, cbrt(x))
VARN_R8(__d_cos, cos(x))
VARN_R8(__d_cosd, cosd(x))
VARN_R8(__d_cosh, cosh(x))
VARN_R8(__f90_d_cot, cotangent(x))
VARN_R8(__d_exp, exp(x))
VARN_R8(__d_log, log(x))
VARN_R8(__d_lg10, log10(x))
VARN_R8(__d_sin, sin(x))
VARN_R8(__d_sind, sind(x))
VARN_R8(__d_sinh, sinh(x))
VARN_R8(__d_sqrt, __builtin_sqrt(x))
VARN_R8(__d_tan, tan(x))
VARN_R8(__d_tand, __tand(x))
VARN_R8(__d_tanh, tanh(x))
VARN_R8(__d_erf, erf(x))
VARN_R8(__d_erfc, erfc(x))

#undef VARN_R4
#undef VARN_R8

VARN_ENTRY float __r_atn2(const float* y, const float* x) noexcept { return atan2f(*y, *x); }
VARN_ENTRY float __r_atn2d(const float* y, const float* x) noexcept { return atan2f(*y, *x) * pitod_r4; }
VARN_ENTRY double __d_atn2(const double* y, const double* x) noexcept { return atan2(*y, *x); }
VARN_ENTRY double __d_atn2d(const double* y, const double* x) noexcept { return atan2(*y, *x) * pitod_r8; }
