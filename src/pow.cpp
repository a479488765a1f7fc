// The ** operator of compiled code: INTEGER, UNSIGNED, REAL and COMPLEX bases
// raised to integer exponents, and COMPLEX raised to COMPLEX.
//
// Integer powers wrap modulo 2^w (unsigned arithmetic). Real and complex
// powers follow IEEE arithmetic in the caller's rounding direction and raise
// the flags of the operations they perform.
#include <cmath>
#include <climits>
#include <type_traits>

#include "complex_wrapper.h"
#include "ieee_bits.h"
#include "numeric_entries.h"
#include "varn.h"

namespace {

// r = 1; per exponent bit one multiplication and one squaring.
template <class T>
T binary_power(T x, u64 k) noexcept {
  T r = 1;
  while (k != 0) {
    if (k & 1) r = r * x;
    k >>= 1;
    if (k != 0) x = x * x;
  }
  return r;
}

template <class N>
constexpr u64 magnitude_of(N n) noexcept {
  if constexpr (std::is_signed_v<N>)
    return n < 0 ? 0 - static_cast<u64>(n) : static_cast<u64>(n);
  else
    return n;
}

template <class N>
constexpr bool negative(N n) noexcept {
  if constexpr (std::is_signed_v<N>)
    return n < 0;
  else
    return false;
}

// ---- Integer bases ----------------------------------------------------

template <class U>
U product_power(U x, u64 n) noexcept {
  switch (n) {
    case 1: return x;
    case 2: return static_cast<U>(x * x);
    case 3: return static_cast<U>(x * x * x);
    case 4: {
      const U s = static_cast<U>(x * x);
      return static_cast<U>(s * s);
    }
  }
  return binary_power(x, n);
}

// shift_limit: base 2 is 1 shifted left by n for 0 <= n < shift_limit and 0
// beyond; 0 means no base-2 rule. A negative n takes the rule of every other
// base and gives 0 (a shift by it would be no power of two at all).
template <class B, class N, int shift_limit>
B integer_power(B x, N n) noexcept {
  using U = std::make_unsigned_t<B>;
  if (n == 0) return 1;
  if (x == 0) return 0;
  if (x == 1) return 1;
  if constexpr (std::is_signed_v<B>) {
    if (x == -1) return (static_cast<u64>(n) & 1) ? -1 : 1;  // the most negative n counts as even
  }
  if (shift_limit > 0 && x == 2) {
    if (negative(n) || static_cast<u64>(n) >= static_cast<u64>(shift_limit)) return 0;
    return static_cast<B>(static_cast<U>(U{1} << static_cast<unsigned>(n)));
  }
  if (negative(n)) return 0;
  return static_cast<B>(product_power(static_cast<U>(x), static_cast<u64>(n)));
}

// ---- REAL(8) bases ----------------------------------------------------

// x scaled by 2^-e into [1, 2), e its exponent: exact.
inline double unit_binade(double x, int e) noexcept {
  if (ieee::exponent_field(x) == 0) return scalbn(x, -e);
  return ieee::from_bits<double>((ieee::to_bits(x) & ~(u64{0x7ff} << 52)) | u64{1023} << 52);
}

// x * 2^s with one rounding. Where 2^s is a REAL(8) value the product is
// that rounding; beyond, scalbn with s clamped to the int range, where the
// result has overflowed or underflowed whatever x is.
inline double times_power_of_two(double x, i64 s) noexcept {
  if (s >= -1022 && s <= 1023) return x * ieee::from_bits<double>(static_cast<u64>(s + 1023) << 52);
  return scalbn(x, s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : static_cast<int>(s));
}

// x^-p for p >= 1: powers of the significand m of x in [1, 2), renormalised
// after every 8 squarings so that nothing overflows before the final scaling.
// The exponents are 64-bit and the final one is clamped: beyond the int
// range the result has overflowed or underflowed whatever its value.
double negative_power(double x, u64 p) noexcept {
  // Zero, infinite and NaN bases before any exponent is taken: 1/(+-0) is
  // the infinity with the division-by-zero flag, 1/(+-Inf) the zero, the NaN
  // stays; the sign is kept only for an odd p.
  if (ieee::is_zero(x) || ieee::exponent_field(x) == ieee::max_field<double>)
    return 1.0 / ((p & 1) ? x : ieee::magnitude(x));
  const int e = ieee::exponent_of(x);
  double m = e != 0 ? unit_binade(x, e) : x;
  double a = (p & 1) ? m : 1.0;
  i64 s = -static_cast<i64>(e) * static_cast<i64>(p & 255);
  i64 square_exponent = e;
  int squarings = 0;
  while ((p >>= 1) != 0) {
    m = m * m;
    if (++squarings == 8) {
      const int e2 = ieee::exponent_of(m);
      if (e2 != 0) m = unit_binade(m, e2);
      square_exponent = 256 * square_exponent + e2;
      s -= square_exponent * static_cast<i64>(p & 255);
      squarings = 0;
    }
    if (p & 1) a = a * m;
  }
  return times_power_of_two(1.0 / a, s);
}

double real8_power(double x, i64 n) noexcept {
  if (n > 0) return binary_power(x, static_cast<u64>(n));
  if (n == 0) return 1.0;
  return negative_power(x, magnitude_of(n));
}

// Bases whose powers above the seventh depend only on the exponent's parity.
inline bool parity_only(double x) noexcept {
  return ieee::is_zero(x) || !std::isfinite(x) || std::fabs(x) == 1.0;
}

// ---- REAL(4) bases, in REAL(8) ----------------------------------------

// |x|^k with the sign of x^k, k >= 1. Zero, tiny (at most 2^-128), infinite,
// NaN and unit bases have the same REAL(4) result for every k above 7 of the
// same parity.
double real4_power(float x, u64 k) noexcept {
  const u32 ax = ieee::to_bits(x) & ~ieee::sign_mask<float>;
  if ((ax <= 0x00200000u || ax >= 0x7f800000u || ax == 0x3f800000u) && k > 7) k = k % 4 + 4;
  if (k > 1100) {
    const double y = exp(static_cast<double>(k) * log(std::fabs(static_cast<double>(x))));
    return ieee::sign_bit(x) && (k & 1) ? -y : y;
  }
  return binary_power(static_cast<double>(x), k);
}

float real4_signed_power(float x, i32 n) noexcept {
  if (n == 0) return 1.0f;
  double y = real4_power(x, magnitude_of(n));
  if (n < 0) y = 1.0 / y;
  return static_cast<float>(y);
}

// Wide exponents brought into the INTEGER(4) range with their parity.
constexpr i32 clamp_to_i32(i64 n) noexcept {
  const i32 odd = static_cast<i32>(static_cast<u64>(n) & 1);
  if (n > INT32_MAX) return 2147483646 + odd;
  if (n < INT32_MIN) return INT32_MIN + odd;
  return static_cast<i32>(n);
}

// ---- Complex bases ----------------------------------------------------

struct pair {
  double p, q;
};

// (a, b)^k, k >= 1, by squaring: the square ((a + b)(a - b), b(2a)), the
// product (pa - qb, qa + pb).
pair complex_power(double a, double b, u64 k) noexcept {
  auto square = [&] {
    const double na = (a + b) * (a - b);
    b = b * (2 * a);
    a = na;
  };
  while ((k & 1) == 0) {
    square();
    k >>= 1;
  }
  pair r{a, b};
  k >>= 1;
  while (k != 0) {
    square();
    if (k & 1) r = {r.p * a - r.q * b, r.q * a + r.p * b};
    k >>= 1;
  }
  return r;
}

// COMPLEX(8): 1/(p, q) by Smith's method.
pair reciprocal8(pair r) noexcept {
  if (std::isgreaterequal(std::fabs(r.p), std::fabs(r.q))) {
    const double t = r.q / r.p, d = r.p + r.q * t;
    return {1 / d, -t / d};
  }
  const double t = r.p / r.q, d = r.q + r.p * t;
  return {t / d, -1 / d};
}

template <class N>
using real4_member = float (*)(const float*, const N*) noexcept;
template <class N>
using real8_member = double (*)(const double*, const N*) noexcept;

template <class N>
complex4 complex4_power(const complex4* z, const N* pn, real4_member<N> real_power, bool unit_exponent) noexcept {
  const N n = *pn;
  if (n == 0) return make_complex4(1.0f, 0.0f);
  if (unit_exponent && n == 1) return make_complex4(re(*z) * 1.0f, im(*z) * 1.0f);
  if (im(*z) == 0) {
    const float x = re(*z);
    return make_complex4(real_power(&x, pn), 0.0f);
  }
  pair r = complex_power(re(*z), im(*z), magnitude_of(n));
  if (negative(n)) {
    const double d = r.p * r.p + r.q * r.q;
    r = {r.p / d, -r.q / d};
  }
  return make_complex4(static_cast<float>(r.p), static_cast<float>(r.q));
}

template <class N>
complex8 complex8_power(const complex8* z, const N* pn, real8_member<N> real_power) noexcept {
  const N n = *pn;
  if (n == 0) return make_complex8(1.0, 0.0);
  if (n == 1) return make_complex8(re(*z) * 1.0, im(*z) * 1.0);
  if (im(*z) == 0) {
    const double x = re(*z);
    return make_complex8(real_power(&x, pn), 0.0);
  }
  pair r = complex_power(re(*z), im(*z), magnitude_of(n));
  if (negative(n)) r = reciprocal8(r);
  return make_complex8(r.p, r.q);
}

// (a, b)^(c, d) = exp(w log z). log|z| of a COMPLEX(4) base from the sum of
// the squares of its widened parts.
pair complex_complex_power(double a, double b, double c, double d, bool sum_of_squares) noexcept {
  if (std::isnan(c)) return {c, c};
  if (std::isnan(d)) return {d, d};
  if (a == 0 && b == 0) {
    if (c == 0 && d == 0) return {1, 0};
    if (c > 0 && d == 0) return {0, 0};
  } else if (b == 0) {
    b = 0.0;  // a negative real base has the argument +pi
  }
  const double l = sum_of_squares ? 0.5 * log(a * a + b * b) : log(hypot(a, b));
  const double theta = atan2(b, a);
  const double r = exp(c * l - d * theta);
  const double phi = d * l + c * theta;
  return {r * cos(phi), r * sin(phi)};
}

}  // namespace

// Integer bases
VARN_ENTRY i32 __pow_ii(const i32* x, const i32* n) noexcept { return integer_power<i32, i32, 32>(*x, *n); }
VARN_ENTRY i64 __pow_ll(const i64* x, const i64* n) noexcept { return integer_power<i64, i64, 0>(*x, *n); }
VARN_ENTRY i32 __pow_i4u4(const i32* x, const u32* n) noexcept { return integer_power<i32, u32, 31>(*x, *n); }
VARN_ENTRY i64 __pow_i8u8(const i64* x, const u64* n) noexcept { return integer_power<i64, u64, 63>(*x, *n); }
VARN_ENTRY u32 __pow_u4i4(const u32* x, const i32* n) noexcept { return integer_power<u32, i32, 32>(*x, *n); }
VARN_ENTRY u32 __pow_u4u4(const u32* x, const u32* n) noexcept { return integer_power<u32, u32, 32>(*x, *n); }
VARN_ENTRY u64 __pow_u8i8(const u64* x, const i64* n) noexcept { return integer_power<u64, i64, 64>(*x, *n); }
VARN_ENTRY u64 __pow_u8u8(const u64* x, const u64* n) noexcept { return integer_power<u64, u64, 64>(*x, *n); }

// REAL(4) bases
VARN_ENTRY float __pow_ri(const float* x, const i32* n) noexcept { return real4_signed_power(*x, *n); }
VARN_ENTRY float __pow_rl(const float* x, const i64* n) noexcept { return real4_signed_power(*x, clamp_to_i32(*n)); }
VARN_ENTRY float __pow_r4u8(const float* px, const u64* pk) noexcept {
  const u64 k = *pk > INT32_MAX ? 2147483646 + (*pk & 1) : *pk;
  const double x = *px;
  switch (k) {
    case 0: return 1.0f;
    case 1: return static_cast<float>(x);
    case 2: return static_cast<float>(x * x);
    case 3: return static_cast<float>(x * (x * x));
    case 4: {
      const double s = x * x;
      return static_cast<float>(s * s);
    }
  }
  return static_cast<float>(real4_power(*px, k));
}

// REAL(8) bases
VARN_ENTRY double __pow_di(const double* x, const i32* n) noexcept { return real8_power(*x, *n); }
VARN_ENTRY double __pow_dl(const double* x, const i64* n) noexcept {
  if (*n < -1100) return static_cast<double>(powl(*x, static_cast<long double>(*n)));
  return real8_power(*x, *n);
}
VARN_ENTRY double __pow_r8u8(const double* px, const u64* pk) noexcept {
  const double x = *px;
  u64 k = *pk;
  switch (k) {
    case 0: return 1.0;
    case 1: return x;
    case 2: return x * x;
    case 3: return x * (x * x);
    case 4: return (x * x) * (x * x);
  }
  if (parity_only(x)) return binary_power(x, k % 4 + 4);
  if (k > 1100) {
    // k as a REAL(8) may lose its parity: the sign is settled apart.
    const double y = pow(std::fabs(x), static_cast<double>(k));
    return ieee::sign_bit(x) && (k & 1) ? -y : y;
  }
  return binary_power(x, k);
}

// x87 extended base, for the library's own editing.
long double __pow_qi(const long double* px, const i32* pn) noexcept {
  const i32 n = *pn;
  if (n == 0) return 1;
  const long double x = *px;
  u64 k = magnitude_of(n);
  if (!std::isfinite(x) || x == 0 || std::fabs(x) == 1) k = k % 4 + 4;
  if (k > 1100) return powl(x, n);
  const long double r = binary_power(x, k);
  return n < 0 ? 1 / r : r;
}

// Complex bases, integer exponents
VARN_ENTRY complex4 __pow_ci_f(const complex4* z, const i32* n) noexcept {
  return complex4_power<i32>(z, n, __pow_ri, false);
}
VARN_ENTRY complex4 __pow_cl_f(const complex4* z, const i64* n) noexcept {
  return complex4_power<i64>(z, n, __pow_rl, false);
}
VARN_ENTRY complex4 __pow_c4u8_f(const complex4* z, const u64* n) noexcept {
  return complex4_power<u64>(z, n, __pow_r4u8, true);
}
VARN_ENTRY complex8 __pow_zi_f(const complex8* z, const i32* n) noexcept { return complex8_power<i32>(z, n, __pow_di); }
VARN_ENTRY complex8 __pow_zl_f(const complex8* z, const i64* n) noexcept { return complex8_power<i64>(z, n, __pow_dl); }
VARN_ENTRY complex8 __pow_c8u8_f(const complex8* z, const u64* n) noexcept {
  return complex8_power<u64>(z, n, __pow_r8u8);
}

// Complex bases, complex exponents
VARN_ENTRY complex4 __pow_cc_f(const complex4* z, const complex4* w) noexcept {
  const pair r = complex_complex_power(re(*z), im(*z), re(*w), im(*w), true);
  return make_complex4(static_cast<float>(r.p), static_cast<float>(r.q));
}
VARN_ENTRY complex8 __pow_zz_f(const complex8* z, const complex8* w) noexcept {
  const pair r = complex_complex_power(re(*z), im(*z), re(*w), im(*w), false);
  return make_complex8(r.p, r.q);
}
