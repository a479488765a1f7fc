// Numeric entries that the formatted editing of REAL values calls as well as
// compiled code.
#pragma once
#include "varn.h"

extern "C" {
double __pow_di(const double* x, const i32* n) noexcept;
float __pow_ri(const float* x, const i32* n) noexcept;
// Not exported: only the library's own editing raises x87 extended values
// to powers.
long double __pow_qi(const long double* x, const i32* n) noexcept;
float __f_nearest_f(float x, float s) noexcept;
double __f_nearest_d(double x, double s) noexcept;
float __r_lg10(const float* x) noexcept;
double __d_lg10(const double* x) noexcept;
}
