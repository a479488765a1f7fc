// The companion math library: what libvarn calls of it.
#pragma once

#include <cstddef>
#include <cstdint>

#define REDEROR_EXPORT __attribute__((visibility("default")))

// The decimal records exchanged with libvarn, in the layout both libraries
// share.
#include "base_conversion.h"

static_assert(sizeof(decimal_record) == 532);
static_assert(offsetof(decimal_record, fpclass) == 0);
static_assert(offsetof(decimal_record, sign) == 4);
static_assert(offsetof(decimal_record, exponent) == 8);
static_assert(offsetof(decimal_record, ds) == 12);
static_assert(offsetof(decimal_record, more) == 524);
static_assert(offsetof(decimal_record, ndigits) == 528);
static_assert(sizeof(decimal_conversion_mode) == 12);
static_assert(offsetof(decimal_conversion_mode, form) == 4);
static_assert(offsetof(decimal_conversion_mode, ndigits) == 8);

extern "C" {
// At-exit note of the IEEE exception flags raised during the run.
REDEROR_EXPORT void ieee_retrospective_(void) noexcept;

// Binary to decimal record: class and sign always; for finite nonzero values
// the digits rounded in mode->rounding, either mode->ndigits significant
// digits (form 1, 1 to 511) or mode->ndigits digits after the point (form 0,
// at most 511 digits in all). A request outside those limits leaves class and
// sign only and reports 8. *exceptions gets 32 when digits were dropped.
REDEROR_EXPORT void single_to_decimal(const float* x, decimal_conversion_mode* mode,
                                      decimal_record* out, std::uint32_t* exceptions) noexcept;
REDEROR_EXPORT void double_to_decimal(const double* x, decimal_conversion_mode* mode,
                                      decimal_record* out, std::uint32_t* exceptions) noexcept;

// Decimal record to binary, correctly rounded in mode->rounding (the only
// field read); a nonzero `more` counts as a nonzero tail below the last digit.
// *exceptions gets 8 overflow, 16 underflow, 32 inexact.
REDEROR_EXPORT void decimal_to_single(float* x, decimal_conversion_mode* mode,
                                      const decimal_record* in, std::uint32_t* exceptions) noexcept;
REDEROR_EXPORT void decimal_to_double(double* x, decimal_conversion_mode* mode,
                                      const decimal_record* in, std::uint32_t* exceptions) noexcept;

// Digit strings rounded to nearest (ties to even), whatever the environment's
// direction. E forms: ndigit significant digits, value = 0.d1d2... * 10^*decpt.
// F forms: the digits before the point (*decpt of them, 0 when the rounded
// magnitude is below 1) and then ndigit digits after it (a negative ndigit
// counts as 0). An E form asked for no digit gives an empty string and the
// value's point position. *sign is the sign bit. buf receives the digits and a NUL and
// is returned; Inf and NaN give "Inf" (ndigit below 8), "Infinity" or "NaN",
// so buf holds at least 4 characters.
REDEROR_EXPORT char* econvert(double value, int ndigit, int* decpt, int* sign, char* buf) noexcept;
REDEROR_EXPORT char* fconvert(double value, int ndigit, int* decpt, int* sign, char* buf) noexcept;
REDEROR_EXPORT char* seconvert(const float* value, int ndigit, int* decpt, int* sign,
                               char* buf) noexcept;
REDEROR_EXPORT char* sfconvert(const float* value, int ndigit, int* decpt, int* sign,
                               char* buf) noexcept;

// The calling thread's rounding direction as a decimal_conversion_mode code.
REDEROR_EXPORT std::uint32_t __xgetRD(void) noexcept;

// Sine, cosine and tangent of an angle in degrees, within one unit in the
// last place: exact 0 and 1 at multiples of 90 (signs of zeros as the octant
// rule gives them: sind(180) is -0), an infinity from the tangent at odd
// multiples; an infinite or NaN angle gives the NaN of x - x.
REDEROR_EXPORT double sind(double x) noexcept;
REDEROR_EXPORT double cosd(double x) noexcept;
REDEROR_EXPORT double __tand(double x) noexcept;
REDEROR_EXPORT float __sindf(float x) noexcept;
REDEROR_EXPORT float __cosdf(float x) noexcept;
REDEROR_EXPORT float __tandf(float x) noexcept;

// AINT (toward zero), ANINT (nearest, halves away from zero) and NINT
// (ANINT as an INTEGER(4); outside its range, infinities and NaNs give
// -2147483648), whatever the rounding direction and without raising a flag.
REDEROR_EXPORT float aintf(float x) noexcept;
REDEROR_EXPORT float anintf(float x) noexcept;
REDEROR_EXPORT double anint(double x) noexcept;
REDEROR_EXPORT double __anint(double x) noexcept;
REDEROR_EXPORT int nintf(float x) noexcept;
REDEROR_EXPORT int nint(double x) noexcept;

// The fp_class_code of x from its bits; the sign is ignored.
REDEROR_EXPORT int fp_class(double x) noexcept;
REDEROR_EXPORT int fp_classf(float x) noexcept;

// The reduction of x = sum of x[i] * 2^(e0 - 24 i), i < nx, by pi/2: returns
// n mod 8 for the n nearest |x| * 2/pi (at least the two lowest bits are
// what callers may rely on) and stores |x| - n pi/2 as an unevaluated sum of
// doubles, y[0] the leading part: one for prec 0, two for 1 and 2, three
// for 3, each the next 53 bits of the reduced value truncated. The chunks
// x[i] are integers in [0, 2^24), 1 <= nx <= 5 (else y is zero and 0 is
// returned); ipio2 holds the 24-bit chunks of the binary fraction of 2/pi,
// at least (e0 + 1600) / 24 + 4 of them. Computed on integers: the result is
// the same in every rounding direction and no flag is raised.
REDEROR_EXPORT int __rem_pio2m(const double* x, double* y, int e0, int nx, int prec,
                               const int* ipio2) noexcept;

// Halting modes of the calling thread's floating-point exceptions. An
// exception code ORs these bits; any bit of fex_invalid names invalid.
enum : int {
  fex_inexact = 0x1,
  fex_division = 0x2,
  fex_underflow = 0x4,
  fex_overflow = 0x8,
  fex_invalid = 0xFF0,
};
enum : int { fex_nonhalting = 0, fex_halting = 1 };
// fex_halting when every exception ex names halts, else fex_nonhalting.
REDEROR_EXPORT int fex_get_handling(int ex) noexcept;
// Makes the exceptions ex names halt (fex_halting) or not (fex_nonhalting).
// 1 when changed; 0 for an unknown mode, a code naming no exception, or a
// handler, which this library does not support.
REDEROR_EXPORT int fex_set_handling(int ex, int mode, void (*handler)()) noexcept;

REDEROR_EXPORT double __infinity(void) noexcept;
REDEROR_EXPORT float __infinityf(void) noexcept;
REDEROR_EXPORT double __max_normal(void) noexcept;
REDEROR_EXPORT float __max_normalf(void) noexcept;
}
