// The one grammar of a real number in list-directed and namelist input: a
// whole value (its text holds no blank, separator or slash), or one part
// of a complex value, which blanks may surround and its own character
// ends. The scan only fills a decimal record and says where it stopped or
// what it could not take; the readers decide what an error does and where
// the scan position goes.
#pragma once
#include "base_conversion.h"
#include "varn.h"

namespace varn::lr {

struct real_syntax {
  bool decimal_comma;  // the decimal symbol is ',' (DECIMAL='COMMA'), else '.'
  // FORTRAN 77 compatible reading of a whole value: a word (INF,
  // INFINITY, NAN), a mantissa or exponent digits end the value at any
  // character, and an exponent without digits adds nothing.
  bool lenient;
  // Nonzero: a part of a complex value, ended by this character (the
  // separator, or ')'): blanks and tabs may stand around it, an exponent
  // without digits adds nothing, and lenient is not looked at.
  char part_end;
};

struct real_parse {
  enum outcome : u8 {
    ok,
    bad,          // at: a character the value cannot have, which a handler may replace
    bad_at_once,  // at: the end of the text, where more was due; no handler is asked
  };
  outcome result;
  // ok: where the number ends: the end of a whole value, the first
  // character a lenient scan did not take, or the part's end character.
  const char* at;
  // INF, INFINITY or NAN: just past the word; else null.
  const char* word_end;
};

// Scans [p, e) into r: class 2 for every number (digit count 0 for zero),
// 3 for INF and INFINITY, 4 for NAN; sign; at most 511 digits without the
// leading zeros, the more-digits flag for a nonzero digit dropped; the
// exponent of the last stored digit, with an exponent part that saturates
// at 10^9 and a sum clamped to 2^31 - 2048 in magnitude.
real_parse parse_real(const char* p, const char* e, const real_syntax& g, decimal_record* r) noexcept;

// The text [t, e) of a complex value, '(' real part, separator, imaginary
// part, ')', into the records of its parts; ok with at on the ')'.
real_parse parse_complex(const char* t, const char* e, bool decimal_comma, char separator,
                         decimal_record* re, decimal_record* im) noexcept;

}  // namespace varn::lr
