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

REDEROR_EXPORT double __infinity(void) noexcept;
REDEROR_EXPORT float __infinityf(void) noexcept;
REDEROR_EXPORT double __max_normal(void) noexcept;
REDEROR_EXPORT float __max_normalf(void) noexcept;
}
