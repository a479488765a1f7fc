// The digits of a REAL(4) or REAL(8) value rounded toward minus infinity
// (_down) or plus infinity (_up) to n digits after the decimal point (n may
// be 0 or negative), exactly, as the F editing's conversions give them:
// buf receives the digits and must hold max(P, 0) + max(n, 0) + 2
// characters for a value below 10^P (at least 4); the value is 0.digits x
// 10^*point, *negative its sign. An infinity gives "Inf", a NaN "NaN", a
// zero max(1, n) zeros, each with point 0; a value that rounds to zero keeps
// its sign here, the layouts drop it.
#pragma once
#include "varn.h"

namespace varn::rec {

char* sfconvert_down(const float* x, int n, int* point, int* negative, char* buf) noexcept;
char* sfconvert_up(const float* x, int n, int* point, int* negative, char* buf) noexcept;
char* fconvert_down(int n, int* point, int* negative, char* buf, double x) noexcept;
char* fconvert_up(int n, int* point, int* negative, char* buf, double x) noexcept;

}  // namespace varn::rec
