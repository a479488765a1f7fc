// The library's side of the IEEE intrinsic modules: flags, halting and
// rounding modes of the calling thread, the flags around a procedure call,
// classes and values of each REAL kind, and the modules' named constants.
// Flag and class values are the 32-bit module type values.
#pragma once
#include "base_conversion.h"
#include "varn.h"

extern "C" {
VARN_EXPORT i32 __f95_ieee_get_flag(const i32* flag) noexcept;
VARN_EXPORT void __f95_ieee_set_flag(const i32* flag, i32 value) noexcept;
VARN_EXPORT i32 __f95_ieee_get_halt(const i32* flag) noexcept;
VARN_EXPORT void __f95_ieee_set_halt(const i32* flag, i32 halting) noexcept;
VARN_EXPORT void __f95_ieee_set_round(const i32* round) noexcept;
VARN_EXPORT void __f95_ieee_get_round(i32* round) noexcept;
// The low 32 bits of the status word hold the signalling flags.
VARN_EXPORT void __f95_ieee_getenv(i64* status) noexcept;
VARN_EXPORT void __f95_ieee_setenv(const i64* status) noexcept;
// The saved flags: a 32-bit mask of the five flag bits.
VARN_EXPORT void __f95_save_exceptions(u32* saved) noexcept;
VARN_EXPORT void __f95_restore_exceptions(const u32* saved) noexcept;

VARN_EXPORT i32 __f95_ieee_unordered_s(float x, float y) noexcept;
VARN_EXPORT i32 __f95_ieee_unordered_d(double x, double y) noexcept;
VARN_EXPORT i32 __f95_ieee_unordered_q(quadruple x, quadruple y) noexcept;
VARN_EXPORT i32 __f95_ieee_isfinite_s(float x) noexcept;
VARN_EXPORT i32 __f95_ieee_isfinite_d(double x) noexcept;
VARN_EXPORT i32 __f95_ieee_isfinite_q(const quadruple* x) noexcept;
VARN_EXPORT i32 __f95_ieee_isnormal_s(float x) noexcept;
VARN_EXPORT i32 __f95_ieee_isnormal_d(double x) noexcept;
VARN_EXPORT i32 __f95_ieee_isnormal_q(const quadruple* x) noexcept;

// Inside the library: what the module procedures call.
i32 __f95_ieee_class_s(float x) noexcept;
i32 __f95_ieee_class_d(double x) noexcept;
i32 __f95_ieee_class_q(const quadruple* x) noexcept;
float __f95_value_s(i32 cls) noexcept;
double __f95_value_d(i32 cls) noexcept;
void __f95_value_q(quadruple* result, i32 cls) noexcept;
}

// The module procedures and constants carry the modules' dotted names; the
// C++ names here are the library's handles on them.
namespace varn::ieee_module {
extern "C" {
VARN_EXPORT i32 class_eq(const i32* a, const i32* b) noexcept
    __asm__("__f95_ieee_arithmetic_types.ceq_");
VARN_EXPORT i32 class_ne(const i32* a, const i32* b) noexcept
    __asm__("__f95_ieee_arithmetic_types.cne_");
VARN_EXPORT i32 round_eq(const i32* a, const i32* b) noexcept
    __asm__("__f95_ieee_arithmetic_types.req_");
VARN_EXPORT i32 round_ne(const i32* a, const i32* b) noexcept
    __asm__("__f95_ieee_arithmetic_types.rne_");
VARN_EXPORT i32 class_of_real4(const float* x) noexcept
    __asm__("__f95_ieee_arithmetic_types.icls_");
VARN_EXPORT i32 class_of_real8(const double* x) noexcept
    __asm__("__f95_ieee_arithmetic_types.icld_");
VARN_EXPORT i32 class_of_real16(const quadruple* x) noexcept
    __asm__("__f95_ieee_arithmetic_types.iclq_");
VARN_EXPORT float value_of_real4(const float* x, const i32* cls) noexcept
    __asm__("__f95_ieee_arithmetic_types.ivls_");
VARN_EXPORT double value_of_real8(const double* x, const i32* cls) noexcept
    __asm__("__f95_ieee_arithmetic_types.ivld_");
// The REAL(16) function result of compiled code, in XMM0; only its bits are
// carried, no arithmetic is done on it.
VARN_EXPORT __float128 value_of_real16(const quadruple* x, const i32* cls) noexcept
    __asm__("__f95_ieee_arithmetic_types.ivlq_");
}
}  // namespace varn::ieee_module
