// The REAL*16 value type of the library: a binary128 value held most
// significant word first, with operators that forward to the binary128
// routines. Compiled code never sees it; its entries reverse the words of
// each quadruple at the boundary.
#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "quad_arith.h"

namespace varn::real16 {

class long_double {
 public:
  // w[0]: sign, biased exponent, fraction bits 111-96; w[3]: bits 31-0.
  u32 w[4];

  long_double() = default;
  constexpr long_double(unsigned w0, unsigned w1, unsigned w2, unsigned w3) noexcept
      : w{w0, w1, w2, w3} {}
  long_double(int i) noexcept;
  long_double(long long i) noexcept;
  long_double(unsigned long long u) noexcept;
  long_double(double d) noexcept;

  long_double& operator+=(const long_double& b) noexcept;
  long_double& operator-=(const long_double& b) noexcept;
  long_double& operator*=(const long_double& b) noexcept;
  long_double& operator/=(const long_double& b) noexcept;
  // The sign flip, inline: every REAL*16 source negates.
  constexpr long_double operator-() const noexcept {
    return long_double(w[0] ^ 0x80000000u, w[1], w[2], w[3]);
  }

  // Explicit, so that mixing a long_double with a built-in number picks the
  // long_double operators instead of becoming ambiguous.
  explicit operator int() const noexcept;
  explicit operator long long() const noexcept;
  explicit operator unsigned long long() const noexcept;
  explicit operator double() const noexcept;
};
static_assert(sizeof(long_double) == 16);
static_assert(std::is_trivially_copyable_v<long_double>);
static_assert(std::is_standard_layout_v<long_double>);

struct ldcomplex {
  long_double re;
  long_double im;
};
static_assert(sizeof(ldcomplex) == 32);
static_assert(offsetof(ldcomplex, im) == 16);

// The same value in the other layout: the order of the words reversed.
inline quadruple to_quadruple(const long_double& x) noexcept {
  return quadruple{static_cast<u64>(x.w[2]) << 32 | x.w[3], static_cast<u64>(x.w[0]) << 32 | x.w[1]};
}
inline long_double from_quadruple(const quadruple& q) noexcept {
  return long_double(static_cast<u32>(q.hi >> 32), static_cast<u32>(q.hi), static_cast<u32>(q.lo >> 32),
                     static_cast<u32>(q.lo));
}
// An argument of compiled code, which need be aligned only to its words.
inline long_double load_quadruple(const quadruple* p) noexcept {
  u32 q[4];
  std::memcpy(q, p, sizeof q);
  return long_double(q[3], q[2], q[1], q[0]);
}
inline void store_quadruple(quadruple* p, const long_double& x) noexcept {
  const quadruple q = to_quadruple(x);
  std::memcpy(p, &q, sizeof q);
}
// A COMPLEX*32 value of compiled code; its parts are found by offset, as
// it too need be aligned only to its words.
inline ldcomplex load_quadcomplex(const quadcomplex* z) noexcept {
  const auto* parts = reinterpret_cast<const quadruple*>(z);
  return ldcomplex{load_quadruple(parts), load_quadruple(parts + 1)};
}
inline void store_quadcomplex(quadcomplex* r, const ldcomplex& v) noexcept {
  auto* parts = reinterpret_cast<quadruple*>(r);
  store_quadruple(parts, v.re);
  store_quadruple(parts + 1, v.im);
}
// A REAL*16 result as it leaves in XMM0; only the bits are carried.
inline __float128 to_carrier(const long_double& x) noexcept {
  const quadruple q = to_quadruple(x);
  __float128 f;
  std::memcpy(&f, &q, sizeof f);
  return f;
}

bool operator==(const long_double& a, const long_double& b) noexcept;
bool operator!=(const long_double& a, const long_double& b) noexcept;
bool operator<(const long_double& a, const long_double& b) noexcept;
bool operator<=(const long_double& a, const long_double& b) noexcept;
bool operator>(const long_double& a, const long_double& b) noexcept;
bool operator>=(const long_double& a, const long_double& b) noexcept;

// The arithmetic works on the bit patterns held in registers.
inline quad::u128 to_bits(const long_double& x) noexcept {
  return static_cast<quad::u128>(x.w[0]) << 96 | static_cast<quad::u128>(x.w[1]) << 64 |
         static_cast<quad::u128>(x.w[2]) << 32 | x.w[3];
}
inline long_double from_bits(quad::u128 v) noexcept {
  return long_double(static_cast<u32>(v >> 96), static_cast<u32>(v >> 64), static_cast<u32>(v >> 32),
                     static_cast<u32>(v));
}

inline long_double operator+(const long_double& a, const long_double& b) noexcept {
  return from_bits(quad::add_bits(to_bits(a), to_bits(b), 0));
}
inline long_double operator-(const long_double& a, const long_double& b) noexcept {
  return from_bits(quad::add_bits(to_bits(a), to_bits(b), 0x80000000u));
}
inline long_double operator*(const long_double& a, const long_double& b) noexcept {
  return from_bits(quad::mul_bits(to_bits(a), to_bits(b)));
}
inline long_double operator/(const long_double& a, const long_double& b) noexcept {
  return from_bits(quad::div_bits(to_bits(a), to_bits(b)));
}

long_double sqrtl(const long_double& x) noexcept;

// The special values every REAL*16 source shares.
inline constexpr long_double _ldbl_min_subnormal{0x00000000, 0x00000000, 0x00000000, 0x00000001};
inline constexpr long_double _ldbl_max_subnormal{0x0000ffff, 0xffffffff, 0xffffffff, 0xffffffff};
inline constexpr long_double _ldbl_min_normal{0x00010000, 0x00000000, 0x00000000, 0x00000000};
inline constexpr long_double _ldbl_max_normal{0x7ffeffff, 0xffffffff, 0xffffffff, 0xffffffff};
inline constexpr long_double _ldbl_infinity{0x7fff0000, 0x00000000, 0x00000000, 0x00000000};
inline constexpr long_double _ldbl_quiet_nan{0x7fff8000, 0x00000000, 0x00000000, 0x00000000};
inline constexpr long_double _ldbl_signalling_nan{0x7fff0000, 0x00000000, 0x00000000, 0x00000001};
inline constexpr long_double _ldbl_epsilon{0x3f8f0000, 0x00000000, 0x00000000, 0x00000000};

// Bit-level helpers of the REAL*16 functions.
inline constexpr u32 ld_sign = 0x80000000u;
inline u32 biased_exponent(const long_double& x) noexcept { return (x.w[0] >> 16) & 0x7fff; }
inline u32 high_word(const long_double& x) noexcept { return x.w[0] & ~ld_sign; }
inline bool is_inf_or_nan(const long_double& x) noexcept { return (x.w[0] & ~ld_sign) >= 0x7fff0000u; }
inline bool is_infinity(const long_double& x) noexcept {
  return (x.w[0] & ~ld_sign) == 0x7fff0000u && (x.w[1] | x.w[2] | x.w[3]) == 0;
}
inline bool is_zero(const long_double& x) noexcept {
  return ((x.w[0] & ~ld_sign) | x.w[1] | x.w[2] | x.w[3]) == 0;
}
inline bool is_nan(const long_double& x) noexcept {
  const u32 top = x.w[0] & ~ld_sign;
  return top > 0x7fff0000u || (top == 0x7fff0000u && (x.w[1] | x.w[2] | x.w[3]) != 0);
}
// x with bit 31 of its first word taken from `sign` (only that bit is read).
inline long_double with_sign(long_double x, u32 sign) noexcept {
  x.w[0] = (x.w[0] & ~ld_sign) | (sign & ld_sign);
  return x;
}
inline long_double magnitude(long_double x) noexcept {
  x.w[0] &= ~ld_sign;
  return x;
}

// Special values, absolute value and copy-sign.
long_double __Qabs_ld(const long_double* x) noexcept;
long_double __Qcopysign_ld(const long_double* x, const long_double* y) noexcept;
long_double __min_subnormalq_ld() noexcept;
long_double __max_subnormalq_ld() noexcept;
long_double __min_normalq_ld() noexcept;
long_double __max_normalq_ld() noexcept;
long_double __infinityq_ld() noexcept;
long_double __quiet_nanq_ld() noexcept;
long_double __signaling_nanq_ld() noexcept;

// Rounding to integral values.
long_double rintl(const long_double& x) noexcept;
int irintl(long_double x) noexcept;
long_double aintl(long_double x) noexcept;
long_double __Qaint_ld(const long_double* x) noexcept;
long_double anintl(long_double x) noexcept;
long_double __Qanint_ld(const long_double* x) noexcept;
int nintl(long_double x) noexcept;
i64 il_qnnt(const long_double& x) noexcept;
long_double __ceill(const long_double& x) noexcept;
long_double __Qceil_ld(const long_double* x) noexcept;
long_double __floorl(const long_double& x) noexcept;
long_double __Qfloor_ld(const long_double* x) noexcept;

// Numeric model and remainders.
int ilogbl(long_double x) noexcept;
long_double __scalbnl(long_double x, int n) noexcept;
long_double __Qscalbn_ld(const long_double* x, int n) noexcept;
long_double significandl(long_double x) noexcept;
long_double __Qsignificand_ld(const long_double* x) noexcept;
int exponentl(const long_double& x) noexcept;
long_double fractionl(const long_double& x) noexcept;
long_double __f_fraction_Q_ld(const long_double* x) noexcept;
long_double set_exponentl(const long_double& x, int i) noexcept;
long_double __f_set_exponent_Q_ld(const long_double* x, int i) noexcept;
long_double spacingl(const long_double& x) noexcept;
long_double __f_spacing_Q_ld(const long_double* x) noexcept;
long_double rrspacingl(const long_double& x) noexcept;
long_double __f_rrspacing_Q_ld(const long_double* x) noexcept;
long_double f90signl(long_double a, long_double b) noexcept;
long_double __Qsign_ld(const long_double* a, const long_double* b) noexcept;
long_double __Qf95_sign_ld(const long_double* a, const long_double* b) noexcept;
long_double nextafterl(const long_double& x, const long_double& y) noexcept;
long_double __Qnextafter_ld(const long_double* x, const long_double* y) noexcept;
long_double __f_nearest_Q_ld(const long_double* x, const long_double* s) noexcept;
long_double fmodl(const long_double& x, const long_double& y) noexcept;
long_double __Qfmod_ld(const long_double* x, const long_double* y) noexcept;
long_double modulol(const long_double& a, const long_double& p) noexcept;
long_double __f_modulo_Q_ld(const long_double* a, const long_double* p) noexcept;

// Exponentials, logarithms and powers.
long_double expl(long_double x) noexcept;
long_double __Qexp_ld(const long_double* x) noexcept;
long_double exp2l(long_double x) noexcept;
long_double expm1l(long_double x) noexcept;
long_double logl(long_double x) noexcept;
long_double __Qlog_ld(const long_double* x) noexcept;
long_double log1pl(long_double x) noexcept;
long_double log10l(long_double x) noexcept;
long_double __Qlog10_ld(const long_double* x) noexcept;
long_double powl(long_double x, long_double y) noexcept;
long_double __Qpow_ld(const long_double* x, const long_double* y) noexcept;
long_double __Qpowi_ld(const long_double* x, const int* n) noexcept;
long_double __Qpowl_ld(const long_double* x, const long long* n) noexcept;
long_double __Qpowu8_ld(const long_double* x, const unsigned long long* n) noexcept;

// Hyperbolic functions.
long_double coshl(long_double x) noexcept;
long_double __Qcosh_ld(const long_double* x) noexcept;
long_double sinhl(long_double x) noexcept;
long_double __Qsinh_ld(const long_double* x) noexcept;
long_double tanhl(long_double x) noexcept;
long_double __Qtanh_ld(const long_double* x) noexcept;

// Cube root, hypotenuse, complex modulus.
long_double cbrtl(long_double x) noexcept;
long_double __Qcbrt_ld(const long_double* x) noexcept;
long_double hypotl(long_double x, long_double y) noexcept;
long_double cabsl(const ldcomplex& z) noexcept;
long_double __Wabs_ld(const ldcomplex* z) noexcept;

// Round-to-nearest for the life of the object, for the functions whose
// result must not depend on the caller's direction. Only the rounding
// field is put back: flags raised meanwhile stay.
class nearest_rounding {
 public:
  nearest_rounding() noexcept : saved_(_mm_getcsr() & rounding_field) {
    if (saved_) _mm_setcsr(_mm_getcsr() & ~rounding_field);
  }
  ~nearest_rounding() {
    if (saved_) _mm_setcsr((_mm_getcsr() & ~rounding_field) | saved_);
  }
  nearest_rounding(const nearest_rounding&) = delete;
  nearest_rounding& operator=(const nearest_rounding&) = delete;

 private:
  static constexpr unsigned rounding_field = 0x6000;
  unsigned saved_;
};

}  // namespace varn::real16
