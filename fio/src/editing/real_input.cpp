// The scan of a real input field into a decimal record, and the record's
// value stored as REAL(4), REAL(8) or REAL(16).
#include "real_input.h"

#include <cstring>

#include "decimal_exponent.h"
#include "rederor.h"

namespace varn::rec {

namespace {

inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10; }
inline char lower(char c) { return static_cast<char>(c | 0x20); }

// The eight bytes from p as a word, first byte lowest, where the field
// [b, e) has them; nearer its end the last eight bytes of the field moved
// down, so that the bytes past e read as zeros (neither digit nor blank).
// False for a field of fewer than eight bytes.
inline bool word_at(const char* p, const char* b, const char* e, u64* v) {
  if (e - p >= 8) {
    memcpy(v, p, 8);
    return true;
  }
  if (e - b < 8 || p == e) return false;
  memcpy(v, e - 8, 8);
  *v >>= 8 * (8 - (e - p));
  return true;
}

// How many of the bytes of v, from the first, are digits: a byte's top
// bit marks it when it is no digit, each byte on its own (no carries).
inline int digits_in(u64 v) {
  const u64 t = v ^ 0x3030303030303030u;  // digits become 0 .. 9
  const u64 m = (((t & 0x7f7f7f7f7f7f7f7fu) + 0x7676767676767676u) | t) & 0x8080808080808080u;
  return m ? __builtin_ctzll(m) >> 3 : 8;
}
// How many of the bytes of v, from the first, are blanks.
inline int blanks_in(u64 v) {
  const u64 t = v ^ 0x2020202020202020u;
  return t ? __builtin_ctzll(t) >> 3 : 8;
}

// The first character from p that is not a blank, or e.
inline const char* skip_blanks(const char* p, const char* b, const char* e) {
  u64 v;
  while (word_at(p, b, e, &v)) {
    const int k = blanks_in(v);
    p += k;
    if (k < 8) return p;
  }
  while (p < e && *p == ' ') ++p;
  return p;
}

// A run of digits from p in the field [b, e): stored after the n digits of
// ds while there is room, a word at a time, the rest counted in dropped
// and marked in more; blanks are zeros under BZ and skipped otherwise.
// Returns where the run ends; *stored counts the digits stored.
struct digit_run {
  char* ds;
  int n;
  i64 dropped;
  i32 more;
};
[[gnu::always_inline]] inline const char* scan_digits(const char* p, const char* b, const char* e,
                                                      bool bz, digit_run& d, int* stored) {
  const int first = d.n;
  for (;;) {
    u64 v;
    if (d.n + 8 <= max_stored_digits && word_at(p, b, e, &v)) {
      const int k = digits_in(v);
      memcpy(d.ds + d.n, &v, 8);  // the bytes past the run are overwritten later or cut by the NUL
      d.n += k;
      p += k;
      if (k == 8) continue;
    }
    if (p == e) break;
    char c = *p;
    if (c == ' ') {
      ++p;
      if (!bz) continue;
      c = '0';
    } else if (is_digit(c)) {
      ++p;
    } else {
      break;
    }
    if (d.n < max_stored_digits) {
      d.ds[d.n++] = c;
    } else {
      ++d.dropped;
      d.more |= c != '0';
    }
  }
  *stored = d.n - first;
  return p;
}

// After INF, INFINITY or NAN the rest of the field is no part of the value:
// blanks pass; anything else is offered to a handler when there is one, or
// where names are strict is an error at once. A separator stops the scan,
// as everywhere in the field.
real_scan after_name(const char* p, const char* e, const real_field& f) {
  for (; p < e; ++p) {
    if (*p == f.separator) return {p, false, false};
    if (*p != ' ' && (f.strict_names || f.offer_trailing)) return {p, f.strict_names, false};
  }
  return {nullptr, false, false};
}

real_scan scan_infinity(const char* p, const char* e, const real_field& f, decimal_record* r) {
  if (e - p < 3) return {p, true, false};
  if (lower(p[1]) != 'n') return {p + 1, false, false};
  if (lower(p[2]) != 'f') return {p + 2, false, false};
  const char* q = p + 3;
  if (q < e && *q != ' ') {
    if (e - q < 5) return {q, true, false};
    static constexpr char rest[] = "inity";
    for (int i = 0; i < 5; ++i)
      if (lower(q[i]) != rest[i]) return {q + i, false, false};
    q += 5;
  }
  r->fpclass = fp_infinity;
  return after_name(q, e, f);
}

real_scan scan_nan(const char* p, const char* e, const real_field& f, decimal_record* r) {
  if (e - p < 3) return {p, true, false};
  if (lower(p[1]) != 'a') return {p + 1, false, false};
  if (lower(p[2]) != 'n') return {p + 2, false, false};
  r->fpclass = fp_quiet;
  return after_name(p + 3, e, f);
}

}  // namespace

real_scan scan_real_field(const real_field& f, decimal_record* r) noexcept {
  start_record(r);
  const char* const b = f.begin;
  const char* const e = f.end;
  const char* p = skip_blanks(b, b, e);
  if (p == e) return {nullptr, false, true};
  if (*p == '+' || *p == '-') r->sign = *p++ == '-';
  if (p < e) {
    if (lower(*p) == 'i') return scan_infinity(p, e, f, r);
    if (lower(*p) == 'n') return scan_nan(p, e, f, r);
  }
  // Leading zeros, and blanks in either mode, are no digits.
  while (p < e && (*p == '0' || *p == ' ')) ++p;
  if (p == e) return {nullptr, false, false};

  const bool bz = f.blank_zero;
  digit_run d{r->ds, 0, 0, 0};
  int stored;
  p = scan_digits(p, b, e, bz, d, &stored);
  // Integer digits beyond the stored ones are each a power of ten.
  const i64 dropped = d.dropped;
  i64 base;  // the exponent of the last stored digit before an exponent part
  bool fraction = false;
  if (p < e && *p == (f.decimal_comma ? ',' : '.')) {
    fraction = true;
    ++p;
    i64 place = 0;
    if (d.n == 0) {
      // Zeros right after the decimal symbol only move the point.
      for (; p < e && (*p == '0' || *p == ' '); ++p)
        if (*p == '0' || bz) --place;
      if (p == e) return {nullptr, false, false};
    }
    p = scan_digits(p, b, e, bz, d, &stored);
    place -= stored;
    base = place + dropped;
  } else {
    base = dropped - static_cast<i64>(f.d);
  }
  r->more = d.more;
  const int n = d.n;
  char* const ds = r->ds;
  ds[n] = '\0';
  r->ndigits = n;
  if (p == e) {
    // No exponent: kP applies; under BZ the missing positions of an
    // integer field are trailing zeros.
    i64 x = base - f.scale;
    if (!fraction && bz) x += f.missing;
    r->exponent = clamped_exponent(x);
    return {nullptr, false, false};
  }
  bool negative;
  const char* x = exponent_start(p, e, true, &negative);
  if (!x) return {p, false, false};
  p = x;
  u64 v = 0;
  for (; p < e; ++p) {
    if (is_digit(*p)) {
      v = exponent_digit(v, static_cast<unsigned>(*p - '0'));
    } else if (*p == ' ') {
      if (bz) v = exponent_digit(v, 0);
    } else {
      return {p, false, false};
    }
  }
  if (bz)
    for (i64 k = f.missing; k > 0 && v != 0 && v < exponent_saturation; --k)
      v = v * 10 > exponent_saturation ? exponent_saturation : v * 10;
  r->exponent = clamped_exponent(base + (negative ? -static_cast<i64>(v) : static_cast<i64>(v)));
  return {nullptr, false, false};
}

u32 store_real(const decimal_record& r, void* target, int bytes, nan_form nan) noexcept {
  const bool widened = nan == nan_form::widened_single;
  const bool negative = r.sign != 0;
  u32 exceptions = 0;
  if (bytes == 4) {
    u32 bits;
    if (r.fpclass == fp_infinity) {
      bits = 0x7f800000u;
    } else if (r.fpclass == fp_quiet) {
      bits = 0x7fffffffu;
    } else if (r.ndigits == 0) {
      bits = 0;
    } else {
      decimal_conversion_mode m{__xgetRD(), 1, 0};
      float x;
      decimal_to_single(&x, &m, &r, &exceptions);
      memcpy(&bits, &x, 4);
      memcpy(target, &bits, 4);
      return exceptions;
    }
    if (negative) bits |= 0x80000000u;
    memcpy(target, &bits, 4);
  } else if (bytes == 8) {
    u64 bits;
    if (r.fpclass == fp_infinity) {
      bits = 0x7ff0000000000000u;
    } else if (r.fpclass == fp_quiet) {
      bits = widened ? 0x7fffffffe0000000u : 0x7fffffffffffffffu;
    } else if (r.ndigits == 0) {
      bits = 0;
    } else {
      decimal_conversion_mode m{__xgetRD(), 1, 0};
      double x;
      decimal_to_double(&x, &m, &r, &exceptions);
      memcpy(target, &x, 8);
      return exceptions;
    }
    if (negative) bits |= u64{1} << 63;
    memcpy(target, &bits, 8);
  } else {
    quadruple q{0, 0};
    if (r.fpclass == fp_infinity) {
      q.hi = 0x7fff000000000000u;
    } else if (r.fpclass == fp_quiet) {
      q = widened ? quadruple{0, 0x7ffffffffe000000u} : quadruple{~u64{0}, 0x7fffffffffffffffu};
    } else if (r.ndigits != 0) {
      decimal_conversion_mode m{__xgetRD(), 1, 0};
      x86_decimal_to_quadruple(&q, &m, &r, &exceptions);
      memcpy(target, &q, 16);
      return exceptions;
    }
    if (negative) q.hi |= u64{1} << 63;
    memcpy(target, &q, 16);
  }
  return exceptions;
}

}  // namespace varn::rec
