// The named constants and module procedures of the IEEE intrinsic modules,
// under the dotted names that compiled code refers to: read-only 32-bit data
// and plain entries whose labels are given to the assembler.
#include <cstring>

#include "ieee.h"

// The C++ handle of each constant is its Fortran name.
#define IEEE_CONSTANT(module, name, value)                               \
  extern "C" VARN_EXPORT const i32 name __asm__(#module "." #name "_"); \
  const i32 name = value;
#define IEEE_CONSTANT_ARRAY(module, name, n, ...)                           \
  extern "C" VARN_EXPORT const i32 name[n] __asm__(#module "." #name "_"); \
  const i32 name[n] = {__VA_ARGS__};

namespace varn::ieee_module {

IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_signaling_nan, 1)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_quiet_nan, 2)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_negative_inf, 3)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_negative_normal, 4)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_negative_denormal, 5)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_negative_zero, 6)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_positive_zero, 7)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_positive_denormal, 8)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_positive_normal, 9)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_positive_inf, 10)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_nearest, 0)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_down, 1)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_up, 2)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_to_zero, 3)
IEEE_CONSTANT(__f95_ieee_arithmetic_types, ieee_other, 4)

IEEE_CONSTANT(__f95_ieee_exception_types, ieee_invalid, 1)
IEEE_CONSTANT(__f95_ieee_exception_types, ieee_divide_by_zero, 4)
IEEE_CONSTANT(__f95_ieee_exception_types, ieee_overflow, 8)
IEEE_CONSTANT(__f95_ieee_exception_types, ieee_underflow, 16)
IEEE_CONSTANT(__f95_ieee_exception_types, ieee_inexact, 32)
// Overflow, divide by zero and invalid first; all five add underflow, inexact.
IEEE_CONSTANT_ARRAY(__f95_ieee_exception_types, ieee_usual, 3, 8, 4, 1)
IEEE_CONSTANT_ARRAY(__f95_ieee_exception_types, ieee_all, 5, 8, 4, 1, 16, 32)

IEEE_CONSTANT(ieee_features, ieee_datatype, 1)
IEEE_CONSTANT(ieee_features, ieee_denormal, 2)
IEEE_CONSTANT(ieee_features, ieee_divide, 3)
IEEE_CONSTANT(ieee_features, ieee_halting, 4)
IEEE_CONSTANT(ieee_features, ieee_inexact_flag, 5)
IEEE_CONSTANT(ieee_features, ieee_inf, 6)
IEEE_CONSTANT(ieee_features, ieee_invalid_flag, 7)
IEEE_CONSTANT(ieee_features, ieee_nan, 8)
IEEE_CONSTANT(ieee_features, ieee_rounding, 9)
IEEE_CONSTANT(ieee_features, ieee_sqrt, 10)
IEEE_CONSTANT(ieee_features, ieee_underflow_flag, 11)

extern "C" {

i32 class_eq(const i32* a, const i32* b) noexcept { return *a == *b; }
i32 class_ne(const i32* a, const i32* b) noexcept { return *a != *b; }
i32 round_eq(const i32* a, const i32* b) noexcept { return *a == *b; }
i32 round_ne(const i32* a, const i32* b) noexcept { return *a != *b; }

i32 class_of_real4(const float* x) noexcept { return __f95_ieee_class_s(*x); }
i32 class_of_real8(const double* x) noexcept { return __f95_ieee_class_d(*x); }
i32 class_of_real16(const quadruple* x) noexcept { return __f95_ieee_class_q(x); }

// X only selects the kind; it is not read.
float value_of_real4(const float*, const i32* cls) noexcept { return __f95_value_s(*cls); }
double value_of_real8(const double*, const i32* cls) noexcept { return __f95_value_d(*cls); }
__float128 value_of_real16(const quadruple*, const i32* cls) noexcept {
  quadruple q;
  __f95_value_q(&q, *cls);
  __float128 r;
  std::memcpy(&r, &q, sizeof r);
  return r;
}

}  // extern "C"

}  // namespace varn::ieee_module
