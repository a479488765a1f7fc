// COMPLEX*32 elementary functions on ldcomplex values, the kernels that
// carry them beyond binary128 precision, and the entries for compiled code.
#pragma once
#include "long_double.h"

namespace varn::real16 {

// v truncated toward zero to 56 significant bits: the product of two is
// exact. (The logarithm's kernel rounds its heads instead.)
inline long_double truncated_head(long_double v) noexcept {
  v.w[3] = 0;
  v.w[2] &= 0xfe000000u;
  return v;
}

// e^x = E 2^*n, E of moderate size, so that E times a sine or cosine is
// scaled once.
long_double __k_cexpl(long_double x, int* n) noexcept;
ldcomplex cexpl(ldcomplex z) noexcept;

// log sqrt(x^2 + y^2) as the result plus *tail, about 20 bits beyond the
// working precision.
long_double __k_clog_rl(long_double x, long_double y, long_double* tail) noexcept;
ldcomplex clogl(ldcomplex z) noexcept;

ldcomplex csqrtl(ldcomplex z) noexcept;
ldcomplex conjl(ldcomplex z) noexcept;

ldcomplex ccoshl(ldcomplex z) noexcept;
ldcomplex csinhl(ldcomplex z) noexcept;
ldcomplex ccosl(ldcomplex z) noexcept;
ldcomplex csinl(ldcomplex z) noexcept;
ldcomplex ___w_cbrt(const ldcomplex& z) noexcept;

// z**w as exp(w log z), and z**n by repeated squaring.
ldcomplex cpow_ww(ldcomplex z, ldcomplex w) noexcept;
ldcomplex cpow_wi(ldcomplex z, int n) noexcept;
ldcomplex cpow_wl(ldcomplex z, long long n) noexcept;
ldcomplex cpow_wu8(ldcomplex z, unsigned long long n) noexcept;
// z**w with w log z formed in extra precision and the axes and diagonals
// exact; no entry calls it.
ldcomplex cpowl(ldcomplex z, ldcomplex w) noexcept;

// atan x and atan2(y, x) as the result plus *tail (always written).
long_double mx_atanl(long_double x, long_double* tail) noexcept;
long_double __k_atan2l(long_double y, long_double x, long_double* tail) noexcept;

}  // namespace varn::real16

// The result address first, then the operands'; nothing returned.
extern "C" {
VARN_EXPORT void __Wexp(quadcomplex* r, const quadcomplex* z) noexcept;
VARN_EXPORT void __Wlog(quadcomplex* r, const quadcomplex* z) noexcept;
VARN_EXPORT void __Wsqrt(quadcomplex* r, const quadcomplex* z) noexcept;
VARN_EXPORT void __Qcnjg(quadcomplex* r, const quadcomplex* z) noexcept;
VARN_EXPORT void __Wcos(quadcomplex* r, const quadcomplex* z) noexcept;
VARN_EXPORT void __Wsin(quadcomplex* r, const quadcomplex* z) noexcept;
VARN_EXPORT void __Wcbrt(quadcomplex* r, const quadcomplex* z) noexcept;
VARN_EXPORT void __Wpow(quadcomplex* r, const quadcomplex* z, const quadcomplex* w) noexcept;
VARN_EXPORT void __Wpowi(quadcomplex* r, const quadcomplex* z, const int* n) noexcept;
VARN_EXPORT void __Wpowl(quadcomplex* r, const quadcomplex* z, const long long* n) noexcept;
VARN_EXPORT void __Wpowu8(quadcomplex* r, const quadcomplex* z, const unsigned long long* n) noexcept;
}
