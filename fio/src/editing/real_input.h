// Real input editing over any input record layer (record.h): the field of
// D, E, EN, ES, F and G input scanned into a decimal record (sign, digits,
// exponent, or Infinity and NaN), and the record turned into a REAL(4),
// REAL(8) or REAL(16) value in the calling thread's rounding direction. The
// scan and the conversions are ordinary functions; only the delimiting, the
// layer's answers to a bad character and the field's end are templates.
#pragma once
#include "base_conversion.h"
#include "edit_input.h"
#include "varn.h"

namespace varn::rec {

// A real field as the scan reads it: its characters, the positions missing
// past the record end (zeros under BZ), and the modes.
struct real_field {
  const char* begin;
  const char* end;
  i64 missing;
  bool blank_zero;      // BZ
  bool decimal_comma;   // DECIMAL='COMMA': the decimal symbol is ','
  bool offer_trailing;  // characters after INF, INFINITY or NAN go to a handler
  bool strict_names;    // ... or are errors at once: only blanks may follow the name
  char separator;       // ends the scan as a bad character would
  i32 d;                // fraction digits without a decimal symbol
  i32 scale;            // kP, where the field has no exponent
};

// How a scan ended: bad null, the record filled (empty says that the field
// had no characters but blanks); else the character it cannot take, as an
// error at once or offered to the layer first.
struct real_scan {
  const char* bad;
  bool at_once;
  bool empty;
};

// Scans the field into r: class (normal, also for zero; infinity; quiet
// NaN), sign, up to 511 digits with the more-digits flag, the exponent of
// the last digit, the digit count (0 for zero). The exponent part
// saturates at 10^9 and the exponent at 2^31 - 2048 in magnitude, so that
// the value overflows or underflows as any out-of-range value does.
real_scan scan_real_field(const real_field& f, decimal_record* r) noexcept;

// The value of a scanned record (digit count 0 or more) stored in the
// bytes bytes (4, 8 or 16) at target, at any alignment: Infinity, the NaN
// with every fraction bit set, a signed zero, or the conversion in the
// calling thread's rounding direction. Returns the conversion's
// exceptions, of which the callers read only fp_overflow_mask.
// widened_single: the NaN is REAL(4)'s 0x7FFFFFFF widened exactly to the
// kind, as list-directed and namelist input store it.
enum class nan_form { all_fraction, widened_single };
u32 store_real(const decimal_record& r, void* target, int bytes,
               nan_form nan = nan_form::all_fraction) noexcept;

// The real field of width w with d implied fraction digits at the position
// (rd_decimal_record): 1072 for w or d below 0, 1073 for w = 0; a bad
// character goes to the layer, and after a replacement the field is
// scanned again (delimited again when the new character is a separator or
// a blank). A field without characters past the end of a PAD='NO' record
// gives the digit count -1: no value. 0, or the status that ended the
// statement (-2 with the record filled).
template <input_record L>
inline i32 scan_real(L& l, i32 w, i32 d, decimal_record* r) {
  if (__builtin_expect(w <= 0 || d < 0, 0))
    return l.fail(w < 0 || d < 0 ? err::negative_field_width : err::zero_field_width, 0);
  bool offer_trailing = false;
  if constexpr (requires { l.corrects(); }) offer_trailing = l.corrects();
  // A layer may hold Infinity and NaN fields to their exact spelling.
  bool strict_names = false;
  if constexpr (requires { { l.strict_real_names() } -> std::same_as<bool>; })
    strict_names = l.strict_real_names();
  auto field_of = [&](const input_field& f) {
    const u32 flags = l.flags();
    return real_field{f.begin, f.end, f.missing, bool(flags & FR_BLANK_ZERO),
                      bool(flags & SF_DECIMAL_COMMA), offer_trailing, strict_names, separator(l), d,
                      l.edit().scale};
  };
  {
    // Most fields hold no separator and no bad character: the scan looks
    // at every position of such a field, so one pass over all of them
    // settles it. Any other field is delimited and scanned again.
    const input_field f = whole_field(l, w);
    const real_scan s = scan_real_field(field_of(f), r);
    if (__builtin_expect(s.bad == nullptr, 1)) {
      l.taken(f.end - f.begin);
      if (s.empty && f.missing && l.keeps_item_past_end()) r->ndigits = -1;
      return finish_field(l, f);
    }
  }
  bool counted = false;
  for (;;) {
    const input_field f = delimit(l, w);
    if (!counted) {
      l.taken(f.end - f.begin);
      counted = true;
    }
    for (;;) {
      const real_scan s = scan_real_field(field_of(f), r);
      if (__builtin_expect(s.bad == nullptr, 1)) {
        if (s.empty && f.missing && l.keeps_item_past_end()) r->ndigits = -1;
        return finish_field(l, f);
      }
      if (s.at_once) return l.fail(err::bad_real_field, 0);
      retry again;
      if (i32 st = offer(l, const_cast<char*>(s.bad), err::bad_real_field, &again)) return st;
      if (again == retry::delimit) break;
    }
  }
}

// D, E, EN, ES, F and G input into bytes bytes (4, 8 or 16) at target
// (rd_flt_r4, rd_flt_r8, rd_flt_r16): nothing is stored after an error or
// for no value; after -2 the value is. An overflowing value stays, or is
// error 1031 when the statement asks for it (FR_REAL_OVERFLOW). *stored,
// when asked for, says whether a value went in.
template <input_record L>
inline i32 read_real(L& l, i32 w, i32 d, void* target, int bytes, bool* stored = nullptr) {
  decimal_record r;
  const i32 st = scan_real(l, w, d, &r);
  if (st > 0 || st == -1 || r.ndigits < 0) return st;
  const u32 exceptions = store_real(r, target, bytes);
  if (stored) *stored = true;
  if (st) return st;
  if (__builtin_expect((exceptions & fp_overflow_mask) && (l.flags() & FR_REAL_OVERFLOW), 0))
    return l.fail(err::real_overflow_on_input, 0);
  return 0;
}

}  // namespace varn::rec
