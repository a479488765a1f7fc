// The grammar of a real number in list-directed and namelist input.
#include "real_grammar.h"

#include <cstring>

#include "decimal_exponent.h"

namespace varn::lr {

namespace {

using rec::max_stored_digits;

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline char lower(char c) { return static_cast<char>(c | 0x20); }

// Whether the eight characters at p are all digits.
inline bool eight_digits(const char* p) {
  u64 v;
  memcpy(&v, p, 8);
  constexpr u64 high = 0xf0f0f0f0f0f0f0f0u, zeros = 0x3030303030303030u;
  return (v & high) == zeros && ((v + 0x0606060606060606u) & high) == zeros;
}

// Stores the digits from p while they fit, eight at a time where they can.
inline const char* store_digits(const char* p, const char* e, char* ds, int* n) {
  while (e - p >= 8 && *n + 8 <= max_stored_digits && eight_digits(p)) {
    memcpy(ds + *n, p, 8);
    *n += 8;
    p += 8;
  }
  while (p < e && is_digit(*p) && *n < max_stored_digits) ds[(*n)++] = *p++;
  return p;
}

inline real_parse bad_at(const char* q) { return {real_parse::bad, q, nullptr}; }
inline real_parse at_once(const char* e) { return {real_parse::bad_at_once, e, nullptr}; }

// After the number or word of a part: blanks and tabs, then its end.
real_parse part_ends(const char* p, const char* e, char end, const char* word) {
  while (p < e && is_blank(*p)) ++p;
  if (p == e) return at_once(e);
  if (*p != end) return bad_at(p);
  return {real_parse::ok, p, word};
}

// The letters of a word after its first, to be matched in either case. A
// text that ends before them may still have its next character replaced.
const char* match(const char* p, const char* e, const char* letters) {
  for (; *letters; ++letters, ++p)
    if (p == e || lower(*p) != *letters) return p;
  return nullptr;
}

real_parse word(const char* p, const char* e, const real_syntax& g, decimal_record* r) {
  const bool inf = lower(*p) == 'i';
  if (const char* q = match(p + 1, e, inf ? "nf" : "an")) return bad_at(q);
  const char* q = p + 3;
  const bool infinity = inf && q < e && lower(*q) == 'i';
  if (infinity) {
    if (const char* m = match(q + 1, e, "nity")) return bad_at(m);
    q += 5;
  }
  r->fpclass = inf ? fp_infinity : fp_quiet;
  if (g.part_end) {
    // INF itself may be followed only by blanks before the part's end.
    if (inf && !infinity && q < e && *q == '\t') return bad_at(q);
    return part_ends(q, e, g.part_end, q);
  }
  if (q == e || g.lenient) return {real_parse::ok, q, q};
  return bad_at(q);
}

real_parse number(const char* p, const char* e, const real_syntax& g, decimal_record* r) {
  const char dot = g.decimal_comma ? ',' : '.';
  const bool part = g.part_end != 0;
  bool any = false;  // a digit, zeros included
  while (p < e && *p == '0') {
    ++p;
    any = true;
  }
  char* const ds = r->ds;
  int n = 0;
  i64 dropped = 0;  // integer digits past the stored ones, each a power of ten
  i32 more = 0;
  const char* q = store_digits(p, e, ds, &n);
  any |= q != p;
  for (p = q; p < e && is_digit(*p); ++p) {
    any = true;
    ++dropped;
    more |= *p != '0';
  }
  i64 base = dropped;  // the exponent of the last stored digit
  if (p < e && *p == dot) {
    ++p;
    if (!any) {
      if (p == e) return at_once(e);
      if (!is_digit(*p)) return bad_at(p);
    }
    i64 place = 0;
    if (n == 0)
      for (; p < e && *p == '0'; ++p) {
        --place;
        any = true;
      }
    const int before = n;
    q = store_digits(p, e, ds, &n);
    any |= q != p;
    place -= n - before;
    for (p = q; p < e && is_digit(*p); ++p) {
      any = true;
      more |= *p != '0';
    }
    base += place;
  }
  if (!any) return p == e ? at_once(e) : bad_at(p);
  ds[n] = '\0';
  r->ndigits = n;
  r->more = more;
  u64 x = 0;
  bool negative = false;
  const char* const mark = p;  // an exponent letter or a bare sign
  const char* const digits = p < e ? rec::exponent_start(p, e, false, &negative) : nullptr;
  if (digits) {
    p = digits;
    if (p < e && is_digit(*p)) {
      for (; p < e && is_digit(*p); ++p) x = rec::exponent_digit(x, static_cast<unsigned>(*p - '0'));
    } else if (part) {
      negative = false;  // an exponent without digits adds nothing
    } else if (g.lenient) {
      r->exponent = rec::clamped_exponent(base);
      return {real_parse::ok, mark, nullptr};
    } else {
      return p == e ? at_once(e) : bad_at(p);
    }
  }
  r->exponent = rec::clamped_exponent(base + (negative ? -static_cast<i64>(x) : static_cast<i64>(x)));
  if (part) return part_ends(p, e, g.part_end, nullptr);
  if (p == e || g.lenient) return {real_parse::ok, p, nullptr};
  return bad_at(p);
}

}  // namespace

real_parse parse_real(const char* p, const char* e, const real_syntax& g, decimal_record* r) noexcept {
  rec::start_record(r);
  if (g.part_end)
    while (p < e && is_blank(*p)) ++p;
  if (p < e && (*p == '+' || *p == '-')) r->sign = *p++ == '-';
  if (p == e) return at_once(e);
  const char c = lower(*p);
  if (c == 'i' || c == 'n') return word(p, e, g, r);
  return number(p, e, g, r);
}

real_parse parse_complex(const char* t, const char* e, bool decimal_comma, char separator,
                         decimal_record* re, decimal_record* im) noexcept {
  if (t == e || *t != '(') return bad_at(t);
  const real_parse a = parse_real(t + 1, e, {decimal_comma, false, separator}, re);
  if (a.result != real_parse::ok) return a;
  return parse_real(a.at + 1, e, {decimal_comma, false, ')'}, im);
}

}  // namespace varn::lr
