// What the INTERVAL editing of every engine shares: the exact stepping of a
// decimal record by one unit of its last digit, the comparison that finds
// the certain digits of an interval's single-number form, the directed
// digits of a bound and the test of the empty interval.
#pragma once
#include "base_conversion.h"
#include "rederor.h"
#include "varn.h"

extern "C" {
// r minus (or plus) one unit of its last digit, on the digit string alone;
// the exponent never changes except where 511 digits would not hold the
// result (the string is then 1 and zeros one place further up). Records of
// class 3 and above are left as they are; a subnormal one steps like a
// normal one.
void __decimal_record_minus1(decimal_record* r) noexcept;
void __decimal_record_plus1(decimal_record* r) noexcept;

// The single number of the interval whose upper magnitude rounded up is a
// and whose lower one rounded down is b (the last digits of equal weight; n
// the digit count of b, 0 for a lower magnitude of zero): a when a less one
// unit is b, a less one unit when a less two units is b, else a shortened
// by its last digit (a lone digit becomes 1 one power of ten up). The
// comparisons are of values. out is written whole.
void __cmp_decimal_records(const decimal_record* a, const decimal_record* b, decimal_record* out,
                           int n) noexcept;
}

namespace varn::decimal {

// -1, 0 or 1 as the value of x is below, equal to or above that of y, for
// records of class 0 to 2 (a class 2 record without digits is a zero).
int compare(const decimal_record& x, const decimal_record& y) noexcept;
// Copies the fields and the digits of from, and no more of its string.
void copy(decimal_record& to, const decimal_record& from) noexcept;

// The n significant digits of x (1 to 511) rounded in the direction of a
// decimal_conversion_mode (0 nearest, 1 down, 2 up), from the companion
// library.
inline void directed_digits(float x, u32 direction, i32 n, decimal_record& r) {
  decimal_conversion_mode m{direction, 1, n};
  u32 exceptions;
  single_to_decimal(&x, &m, &r, &exceptions);
}
inline void directed_digits(double x, u32 direction, i32 n, decimal_record& r) {
  decimal_conversion_mode m{direction, 1, n};
  u32 exceptions;
  double_to_decimal(&x, &m, &r, &exceptions);
}

}  // namespace varn::decimal

namespace varn::rec::interval {

// Whether both bounds of an INTERVAL item of size bytes (8: REAL(4)
// bounds, 16: REAL(8) bounds) are NaN: the empty interval.
bool is_empty(const void* item, int size);

}  // namespace varn::rec::interval
