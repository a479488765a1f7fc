// COMPLEX values as compiled code passes them: the C complex types, so that
// by-value operands and results travel in the registers of the x86-64 ABI
// (COMPLEX(4) packed in one SSE register, COMPLEX(8) in two; the x87
// extended complex in memory, each part in a 16-byte slot).
#pragma once

using complex4 = __complex__ float;
using complex8 = __complex__ double;
using complex_x87 = __complex__ long double;

static_assert(sizeof(complex4) == 8 && sizeof(complex8) == 16 && sizeof(complex_x87) == 32);

inline complex4 make_complex4(float re, float im) noexcept {
  complex4 z;
  __real__ z = re;
  __imag__ z = im;
  return z;
}
inline complex8 make_complex8(double re, double im) noexcept {
  complex8 z;
  __real__ z = re;
  __imag__ z = im;
  return z;
}

inline float re(const complex4& z) noexcept { return __real__ z; }
inline float im(const complex4& z) noexcept { return __imag__ z; }
inline double re(const complex8& z) noexcept { return __real__ z; }
inline double im(const complex8& z) noexcept { return __imag__ z; }
