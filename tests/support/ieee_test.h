// Bit views, rounding directions, raised flags and complex values for the
// tests of the REAL and COMPLEX entries.
#pragma once
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ieee_test {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline float f32(std::uint32_t u) { return std::bit_cast<float>(u); }
inline double f64(std::uint64_t u) { return std::bit_cast<double>(u); }

inline std::string hex(float x) {
  char b[48];
  snprintf(b, sizeof b, "%a (0x%08" PRIx32 ")", static_cast<double>(x), bits(x));
  return b;
}
inline std::string hex(double x) {
  char b[64];
  snprintf(b, sizeof b, "%a (0x%016" PRIx64 ")", x, bits(x));
  return b;
}

// The same bit pattern.
template <class F>
::testing::AssertionResult same(F got, F want) {
  if (bits(got) == bits(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << hex(got) << " want " << hex(want);
}

// A value the compiler cannot fold, so that an expected result comes from
// the same run-time math library as the entry's.
template <class F>
F opaque(F v) {
  volatile F x = v;
  return x;
}

constexpr int kDirections[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
constexpr mpfr_rnd_t kMpfrDirections[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
inline const char* direction_name(int d) {
  switch (d) {
    case FE_TONEAREST: return "nearest";
    case FE_DOWNWARD: return "down";
    case FE_UPWARD: return "up";
    default: return "zero";
  }
}

struct rounding_direction {
  int saved = fegetround();
  explicit rounding_direction(int d) { fesetround(d); }
  ~rounding_direction() { fesetround(saved); }
};

// The flags f raises, from a clear start.
template <class F>
int raised_by(F f) {
  feclearexcept(FE_ALL_EXCEPT);
  f();
  const int r = fetestexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  return r;
}

// The error of v in units of the last place of the exact value e (held in
// MPFR at a higher precision), for a format of p bits whose least exponent
// of a unit is emin_ulp (-149 or -1074).
inline double ulps(double v, const mpfr_t e, int p, int emin_ulp) {
  if (mpfr_zero_p(e)) return v == 0 ? 0 : 1e9;
  mpfr_t d;
  mpfr_init2(d, mpfr_get_prec(e) + 64);
  mpfr_sub_d(d, e, v, MPFR_RNDN);
  mpfr_abs(d, d, MPFR_RNDN);
  long ex = mpfr_get_exp(e) - p;  // e = 0.1xxx * 2^exp
  if (ex < emin_ulp) ex = emin_ulp;
  mpfr_mul_2si(d, d, -ex, MPFR_RNDN);
  const double r = mpfr_get_d(d, MPFR_RNDN);
  mpfr_clear(d);
  return r;
}

using c4 = __complex__ float;
using c8 = __complex__ double;

inline c4 C4(float re, float im) {
  c4 z;
  __real__ z = re;
  __imag__ z = im;
  return z;
}
inline c8 C8(double re, double im) {
  c8 z;
  __real__ z = re;
  __imag__ z = im;
  return z;
}

}  // namespace ieee_test
