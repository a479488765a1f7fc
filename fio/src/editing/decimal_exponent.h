// The start and the limits every scan of a decimal number into a decimal
// record keeps: the digits it stores, and an exponent that can neither wrap
// nor reach the ends of 32 bits, so that a value with a huge exponent
// overflows or underflows as any out-of-range value does.
#pragma once
#include "base_conversion.h"
#include "varn.h"

namespace varn::rec {

inline constexpr int max_stored_digits = 511;

// The record every scan starts from: a normal value, positive, no digits.
inline void start_record(decimal_record* r) {
  r->fpclass = fp_normal;
  r->sign = 0;
  r->exponent = 0;
  r->more = 0;
  r->ndigits = 0;
  r->ds[0] = '\0';
}
// Beyond these the value is Infinity or zero in every kind, and sums of
// them with a digit count stay far inside 32 bits.
inline constexpr u64 exponent_saturation = 1000000000;
inline constexpr i64 exponent_limit = (i64{1} << 31) - 2048;

inline i32 clamped_exponent(i64 e) {
  return static_cast<i32>(e > exponent_limit ? exponent_limit : e < -exponent_limit ? -exponent_limit : e);
}

// An exponent part v followed by the digit d.
inline u64 exponent_digit(u64 v, unsigned d) {
  v = v * 10 + d;
  return v > exponent_saturation ? exponent_saturation : v;
}

// At an exponent letter (E, D or Q in either case) with its optional sign,
// or at a bare sign: the position after them, *negative for '-'; blanks
// may follow the letter where the field allows them. Null when p (before
// e) begins no exponent.
inline const char* exponent_start(const char* p, const char* e, bool blanks_after_letter,
                                  bool* negative) {
  *negative = false;
  switch (*p) {
    case 'E': case 'e': case 'D': case 'd': case 'Q': case 'q':
      ++p;
      if (blanks_after_letter)
        while (p < e && *p == ' ') ++p;
      if (p < e && (*p == '+' || *p == '-')) *negative = *p++ == '-';
      return p;
    case '+': case '-':
      *negative = *p == '-';
      return p + 1;
    default:
      return nullptr;
  }
}

}  // namespace varn::rec
