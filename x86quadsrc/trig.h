// REAL*16 trigonometric and inverse trigonometric functions: the reduction
// by pi/2, the kernels on a reduced argument, their tables, the functions in
// radians, degrees and units of pi, and the twins the entries call.
#pragma once
#include "long_double.h"

namespace varn::real16 {

// The binary fraction of 2/pi, 24 bits a chunk.
extern const int _TBL_ipio2l_inf[916];

// sin, cos and tan at the kernel grid points, head and tail.
extern const long_double _TBL_sinl_hi[75];
extern const long_double _TBL_sinl_lo[75];
extern const long_double _TBL_cosl_hi[75];
extern const long_double _TBL_cosl_lo[75];
extern const long_double _TBL_tanl_hi[75];
extern const long_double _TBL_tanl_lo[75];

// atan at the arctangent grid points, head and tail.
extern const long_double _TBL_atanl_hi[97];
extern const long_double _TBL_atanl_lo[97];
// Tails beside _TBL_atanl_hi for the extended arctangent kernel; most equal
// _TBL_atanl_lo, the others are the corrections its polynomials assume.
extern const long_double TBL_atan_lol[97];

// x - n pi/2 as *y0 + *y1, |*y0| about pi/4 or less; returns n (only its
// two lowest bits are meaningful). x finite.
int __rem_pio2l(long_double x, long_double* y0, long_double* y1) noexcept;
// The head and tail it makes of the companion library's three doubles:
// z = y2 + y1, head = z + y0, tail = z - (head - y0).
void sum_reduced(const double* y, long_double* head, long_double* tail) noexcept;

// sin, cos and tan of x + y for |x| < 0.7890625 and y a tail of x (or +0).
// __k_tanl gives -1/tan(x + y) when k is nonzero; __k_sincosl stores the
// cosine through c.
long_double __k_sinl(long_double x, long_double y) noexcept;
long_double __k_cosl(long_double x, long_double y) noexcept;
long_double __k_sincosl(long_double x, long_double y, long_double* c) noexcept;
long_double __k_tanl(long_double x, long_double y, int k) noexcept;

// Radians.
long_double sinl(long_double x) noexcept;
long_double cosl(long_double x) noexcept;
long_double tanl(long_double x) noexcept;
void sincosl(long_double x, long_double* s, long_double* c) noexcept;
long_double __Qsin_ld(const long_double* x) noexcept;
long_double __Qcos_ld(const long_double* x) noexcept;
long_double __Qtan_ld(const long_double* x) noexcept;

// Degrees and units of pi.
void multpi_180L(long_double t, long_double& hi, long_double& lo) noexcept;
long_double sindl(long_double x) noexcept;
long_double cosdl(long_double x) noexcept;
long_double tandl(long_double x) noexcept;
void sincosdl(long_double x, long_double* s, long_double* c) noexcept;
void sincospil(long_double x, long_double* s, long_double* c) noexcept;
long_double __Qsind_ld(const long_double* x) noexcept;
long_double __Qcosd_ld(const long_double* x) noexcept;
long_double __Qtand_ld(const long_double* x) noexcept;

// Arctangents.
long_double atanl(long_double x) noexcept;
long_double atan2l(long_double y, long_double x) noexcept;
long_double atandl(long_double x) noexcept;
long_double atan2dl(long_double y, long_double x) noexcept;
long_double atan2pil(long_double y, long_double x) noexcept;
long_double __Qatan_ld(const long_double* x) noexcept;
long_double __Qatan2_ld(const long_double* y, const long_double* x) noexcept;
long_double __Qatand_ld(const long_double* x) noexcept;
long_double __Qatn2d_ld(const long_double* y, const long_double* x) noexcept;

// Arcsine and arccosine.
long_double asinl(long_double x) noexcept;
long_double acosl(long_double x) noexcept;
long_double asindl(long_double x) noexcept;
long_double acosdl(long_double x) noexcept;
long_double __Qasin_ld(const long_double* x) noexcept;
long_double __Qacos_ld(const long_double* x) noexcept;
long_double __Qasind_ld(const long_double* x) noexcept;
long_double __Qacosd_ld(const long_double* x) noexcept;

}  // namespace varn::real16
