// DATE_AND_TIME, CPU_TIME and SYSTEM_CLOCK for compiled code. Absent
// optional arguments are null addresses.
#pragma once
#include <sys/time.h>

#include "base_conversion.h"
#include "dope_vector.h"
#include "varn.h"

extern "C" {
// VALUES is a rank-1 descriptor of INTEGER(4) (INTEGER(8) for the _8 form);
// the character lengths come last, by value.
VARN_EXPORT void _DATE_AND_TIME(char* date, char* time, char* zone, const dope_vector* values,
                                i32 date_len, i32 time_len, i32 zone_len) noexcept;
VARN_EXPORT void _DATE_AND_TIME_8(char* date, char* time, char* zone, const dope_vector* values,
                                  i32 date_len, i32 time_len, i32 zone_len) noexcept;

// Seconds since the process's first CPU_TIME call, on the monotonic clock.
VARN_EXPORT void __f95_cpu_time_4(float* time) noexcept;
VARN_EXPORT void __f95_cpu_time_8(double* time) noexcept;
VARN_EXPORT void __f95_cpu_time_16(quadruple* time) noexcept;

VARN_EXPORT void _SYSTEM_CLOCK(i32* count, i32* count_rate, i32* count_max) noexcept;
VARN_EXPORT void _SYSTEM_CLOCK_8(i64* count, i64* count_rate, i64* count_max) noexcept;
}

namespace varn {
// Test seam: the time of day DATE_AND_TIME reads, gettimeofday's contract
// (0, or -1 when it cannot be read). Hidden in the shared library.
using time_of_day_source = int (*)(timeval* tv) noexcept;
extern time_of_day_source read_time_of_day;
}  // namespace varn
