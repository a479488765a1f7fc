// ABS, DIM, MOD, MODULO, SIGN, NINT, AINT, ANINT, DPROD, AIMAG and CONJG.
//
// Integer results wrap in two's complement (the arithmetic is unsigned). The
// real members work on sign bits where they can, and compare with the quiet
// predicates, so a quiet NaN operand raises no flag of its own.
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

#include "complex_wrapper.h"
#include "ieee_bits.h"
#include "rederor.h"
#include "varn.h"

namespace {

template <class S>
using unsigned_of = std::make_unsigned_t<S>;

// |a| in the width of S; the most negative value stays as it is.
template <class S>
constexpr S magnitude(S a) noexcept {
  const auto u = static_cast<unsigned_of<S>>(a);
  return static_cast<S>(a < 0 ? static_cast<unsigned_of<S>>(0 - u) : u);
}

template <class S>
constexpr S difference(S a, S b) noexcept {
  if (a <= b) return 0;
  return static_cast<S>(static_cast<unsigned_of<S>>(static_cast<unsigned_of<S>>(a) - static_cast<unsigned_of<S>>(b)));
}

// b = 0 is outside MOD's domain; 0 is returned rather than a division trap.
template <class S>
constexpr S remainder_of(S a, S b) noexcept {
  if (a >= 0 && a < b) return a;
  if (b == 0 || b == -1) return 0;  // -1: the most negative value would trap
  return static_cast<S>(a % b);
}

template <class S>
constexpr S with_sign(S a, S b) noexcept {
  const S m = magnitude(a);
  return b < 0 ? static_cast<S>(0 - static_cast<unsigned_of<S>>(m)) : m;
}

// NINT to INTEGER(8): x inside (-2^63, 2^63 - 1/2) rounds, halves away from
// zero; the rest, NaNs included, saturates by the sign bit. No double lies
// between 2^63 - 1/2 and 2^63, so the upper bound is compared as 2^63.
template <double (*round_away)(double) noexcept>
i64 nearest_i64(double x) noexcept {
  if (std::isgreater(x, -0x1p63) && std::isless(x, 0x1p63)) return static_cast<i64>(round_away(x));
  return ieee::sign_bit(x) ? INT64_MIN : INT64_MAX;
}

// The magnitude of a, negative when b is below zero or a NaN with its sign
// bit set: -0 counts as positive.
template <class F>
F f77_sign(F a, F b) noexcept {
  const bool negative = ieee::sign_bit(b) && !ieee::is_zero(b);
  const F m = ieee::magnitude(a);
  return negative ? ieee::from_bits<F>(ieee::to_bits(m) | ieee::sign_mask<F>) : m;
}

template <class F>
F positive_difference(F a, F b) noexcept {
  return std::isgreater(a, b) ? a - b : F(0);
}

// r = fmod(a, p) moved to the sign of p when a and p have strictly opposite
// signs; a zero remainder is kept as it is.
template <class F>
F modulo(F a, F p) noexcept {
  F r = std::fmod(a, p);
  if (r != 0 && ((std::isless(a, F(0)) && std::isgreater(p, F(0))) || (std::isless(p, F(0)) && std::isgreater(a, F(0)))))
    r += p;
  return r;
}

}  // namespace

// ABS
VARN_ENTRY i16 __h_abs(const i16* a) noexcept { return magnitude(*a); }
VARN_ENTRY i32 __i_abs(const i32* a) noexcept { return magnitude(*a); }
VARN_ENTRY i64 __il_abs(const i64* a) noexcept { return magnitude(*a); }
VARN_ENTRY float __r_abs(const float* a) noexcept { return ieee::magnitude(*a); }
VARN_ENTRY double __d_abs(const double* a) noexcept { return ieee::magnitude(*a); }

// DIM
VARN_ENTRY i8 __f90_g_dim(const i8* a, const i8* b) noexcept { return difference(*a, *b); }
VARN_ENTRY i16 __h_dim(const i16* a, const i16* b) noexcept { return difference(*a, *b); }
VARN_ENTRY i32 __i_dim(const i32* a, const i32* b) noexcept { return difference(*a, *b); }
VARN_ENTRY i64 __il_dim(const i64* a, const i64* b) noexcept { return difference(*a, *b); }
VARN_ENTRY float __r_dim(const float* a, const float* b) noexcept { return positive_difference(*a, *b); }
VARN_ENTRY double __d_dim(const double* a, const double* b) noexcept { return positive_difference(*a, *b); }

// MOD, MODULO
VARN_ENTRY i16 __h_mod(const i16* a, const i16* b) noexcept { return remainder_of(*a, *b); }
VARN_ENTRY i32 __i_mod(const i32* a, const i32* b) noexcept { return remainder_of(*a, *b); }
VARN_ENTRY i64 __il_mod(const i64* a, const i64* b) noexcept { return remainder_of(*a, *b); }
VARN_ENTRY float __r_mod(const float* a, const float* b) noexcept { return std::fmod(*a, *b); }
VARN_ENTRY double __d_mod(const double* a, const double* b) noexcept { return std::fmod(*a, *b); }
VARN_ENTRY float __f_modulo_f(float a, float p) noexcept { return modulo(a, p); }
VARN_ENTRY double __f_modulo_d(double a, double p) noexcept { return modulo(a, p); }

// SIGN
VARN_ENTRY i8 __g_sign(const i8* a, const i8* b) noexcept { return with_sign(*a, *b); }
VARN_ENTRY i16 __h_sign(const i16* a, const i16* b) noexcept { return with_sign(*a, *b); }
VARN_ENTRY i32 __i_sign(const i32* a, const i32* b) noexcept { return with_sign(*a, *b); }
VARN_ENTRY i64 __il_sign(const i64* a, const i64* b) noexcept { return with_sign(*a, *b); }
VARN_ENTRY float __r_sign(const float* a, const float* b) noexcept { return f77_sign(*a, *b); }
VARN_ENTRY double __d_sign(const double* a, const double* b) noexcept { return f77_sign(*a, *b); }
// The sign bit of b on the magnitude bits of a, without arithmetic.
VARN_ENTRY float __f95_signf(const float* a, const float* b) noexcept { return ieee::with_sign_of(*a, *b); }
VARN_ENTRY double __f95_sign(const double* a, const double* b) noexcept { return ieee::with_sign_of(*a, *b); }
// x87 extended: the sign is bit 15 of the exponent word, byte 9.
VARN_ENTRY long double __f95_signl(const long double* a, const long double* b) noexcept {
  unsigned char r[sizeof(long double)] = {};
  unsigned char s[10];
  std::memcpy(r, a, 10);
  std::memcpy(s, b, 10);
  r[9] = static_cast<unsigned char>((r[9] & 0x7f) | (s[9] & 0x80));
  long double v;
  std::memcpy(&v, r, sizeof v);
  return v;
}

// NINT
VARN_ENTRY i32 __i_nint(const float* x) noexcept { return nintf(*x); }
VARN_ENTRY i32 __i_dnnt(const double* x) noexcept { return nint(*x); }
VARN_ENTRY i16 __h_dnnt(const double* x) noexcept { return static_cast<i16>(static_cast<u16>(nint(*x))); }
VARN_ENTRY i64 __il_nint(const float* x) noexcept { return nearest_i64<anint>(*x); }
VARN_ENTRY i64 __il_dnnt(const double* x) noexcept { return nearest_i64<__anint>(*x); }

// AINT. REAL(8): the floor of |x| from a conversion in the current direction
// corrected downward, so the result does not depend on the direction.
VARN_ENTRY float __r_int(const float* x) noexcept { return aintf(*x); }
VARN_ENTRY double __d_int(const double* px) noexcept {
  const double x = *px;
  if (ieee::exponent_field(x) >= 1075) return x * 1.0;  // NaN, infinity, |x| >= 2^52
  const double a = ieee::magnitude(x);
  double f = static_cast<double>(_mm_cvtsd_si64(_mm_set_sd(a)));
  if (f > a) f -= 1.0;
  return ieee::with_sign_of(f, x);
}

// ANINT
VARN_ENTRY float __r_nint(const float* x) noexcept { return anintf(*x); }
VARN_ENTRY double __d_nint(const double* x) noexcept { return anint(*x); }

// DPROD: exact, 48 significant bits at most.
VARN_ENTRY double __d_prod(const float* a, const float* b) noexcept {
  return static_cast<double>(*a) * static_cast<double>(*b);
}

// AIMAG, CONJG
VARN_ENTRY float __r_imag(const complex4* z) noexcept { return im(*z); }
VARN_ENTRY double __d_imag(const complex8* z) noexcept { return im(*z); }
VARN_ENTRY complex4 __r_cnjg_f(const complex4* z) noexcept {
  return make_complex4(re(*z), ieee::from_bits<float>(ieee::to_bits(im(*z)) ^ ieee::sign_mask<float>));
}
VARN_ENTRY complex8 __d_cnjg_f(const complex8* z) noexcept {
  return make_complex8(re(*z), ieee::from_bits<double>(ieee::to_bits(im(*z)) ^ ieee::sign_mask<double>));
}
