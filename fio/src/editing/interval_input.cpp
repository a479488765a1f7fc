// The scans of INTERVAL input and the outward conversion of its bounds.
#include "interval_input.h"

#include <cstring>
#include <type_traits>

#include "decimal_exponent.h"
#include "intervals.h"
#include "rederor.h"

namespace varn::rec {

namespace {

inline char lower(char c) { return static_cast<char>(c | 0x20); }
inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') < 10; }

// The first character from p that is no blank of the grammar (nor part of
// a comment where comments may stand), or e.
const char* skip_blanks(const char* p, const char* e, const interval_grammar& g) {
  while (p < e) {
    const char c = *p;
    if (c == ' ' || (c == '\t' && g.tab_is_blank) || (c == '\n' && g.newline_is_blank)) {
      ++p;
    } else if (c == '!' && g.newline_is_blank) {
      while (p < e && *p != '\n') ++p;
    } else {
      break;
    }
  }
  return p;
}

// The letters of rest, in either case, from *p on: true with *p past
// them, else false with *p on the first that differs (or at e).
bool word(const char** p, const char* e, const char* rest) {
  const char* q = *p;
  for (; *rest; ++rest, ++q)
    if (q == e || lower(*q) != *rest) {
      *p = q;
      return false;
    }
  *p = q;
  return true;
}

struct bound_end {
  const char* at;  // the first character that is no part of the bound
  enum kind : u8 { number, name, malformed } kind;
};

// One bound from p into r: a sign, then INF, INFINITY (NAN where the
// grammar has it) or a number with at most 511 stored digits and the
// more-digits flag for a nonzero digit dropped. The exponent of the last
// stored digit saturates instead of wrapping; d and k count only in the
// scaled grammar, k only without an exponent part.
bound_end scan_bound(const char* p, const char* e, const interval_grammar& g, char point, i32 d,
                     i32 k, decimal_record* r) {
  start_record(r);
  const bool inner = g.blanks_inside_bound;
  const auto skip_inner = [&] {
    if (inner)
      while (p < e && *p == ' ') ++p;
  };
  skip_inner();
  if (p < e && (*p == '+' || *p == '-')) r->sign = *p++ == '-';
  skip_inner();
  if (p < e && lower(*p) == 'i' && (!g.words_need_room || e - p >= 3)) {
    const char* q = p + 1;
    if (!word(&q, e, "nf")) return {q, bound_end::malformed};
    const bool longer = g.words_need_room ? e - q > 3 && lower(*q) == 'i' : q < e && lower(*q) == 'i';
    if (longer && !word(&q, e, "inity")) return {q, bound_end::malformed};
    r->fpclass = fp_infinity;
    return {q, bound_end::name};
  }
  if (g.nan_bound && p < e && lower(*p) == 'n') {
    const char* q = p + 1;
    if (!word(&q, e, "an")) return {q, bound_end::malformed};
    r->fpclass = fp_quiet;
    return {q, bound_end::name};
  }
  bool any = false;  // a digit written, zeros included
  for (; p < e && (*p == '0' || (inner && *p == ' ')); ++p) any |= *p == '0';
  char* const ds = r->ds;
  int n = 0;
  i64 dropped = 0;
  i32 more = 0;
  for (; p < e; ++p) {
    const char c = *p;
    if (is_digit(c)) {
      any = true;
      if (n < max_stored_digits) {
        ds[n++] = c;
      } else {
        ++dropped;
        more |= c != '0';
      }
    } else if (!(inner && c == ' ')) {
      break;
    }
  }
  i64 place = 0;  // the exponent of the last stored fraction digit
  bool fraction = false;
  if (p < e && *p == point) {
    fraction = true;
    ++p;
    if (n == 0)
      for (; p < e && (*p == '0' || (inner && *p == ' ')); ++p)
        if (*p == '0') {
          any = true;
          --place;
        }
    for (; p < e; ++p) {
      const char c = *p;
      if (is_digit(c)) {
        any = true;
        if (n < max_stored_digits) {
          ds[n++] = c;
          --place;
        } else {
          more |= c != '0';
        }
      } else if (!(inner && c == ' ')) {
        break;
      }
    }
  }
  ds[n] = '\0';
  r->ndigits = n;
  r->more = more;
  if (g.digit_required && !any) return {p, bound_end::malformed};
  const i64 base = fraction ? place + dropped : dropped - (g.field_scaled ? d : 0);
  bool negative = false;
  u64 v = 0;
  const bool bare_sign = p < e && (*p == '+' || *p == '-');
  const char* const digits_at =
      p < e && (!bare_sign || g.bare_sign_exponent) ? exponent_start(p, e, inner, &negative) : nullptr;
  const bool exponent = digits_at != nullptr;
  if (exponent) {
    p = digits_at;
    bool digits = false;
    for (; p < e; ++p) {
      if (is_digit(*p)) {
        v = exponent_digit(v, static_cast<unsigned>(*p - '0'));
        digits = true;
      } else if (!(inner && *p == ' ')) {
        break;
      }
    }
    if (!digits && g.exponent_needs_digits) return {p, bound_end::malformed};
  }
  const i64 x = exponent ? base + (negative ? -static_cast<i64>(v) : static_cast<i64>(v))
                         : base - (g.field_scaled ? k : 0);
  r->exponent = clamped_exponent(x);
  return {p, bound_end::number};
}

// A record still of class 2 without digits is a zero.
void settle(decimal_record* r) {
  if (r->fpclass == fp_normal && r->ndigits == 0) r->fpclass = fp_zero;
}
void settle(decimal_record* lo, decimal_record* hi) {
  settle(lo);
  settle(hi);
}

// A single number stands for everything within one unit of its last
// digit: a zero for minus one to plus one unit at its exponent.
void widen(decimal_record* lo, decimal_record* hi) {
  decimal::copy(*hi, *lo);
  __decimal_record_minus1(lo);
  __decimal_record_plus1(hi);
}

// EMPTY: both records NaN, the lower one marked by its first digit
// character, which no NAN bound has.
void mark_empty(decimal_record* lo, decimal_record* hi) {
  start_record(lo);
  lo->fpclass = fp_quiet;
  lo->ds[0] = 'E';
  lo->ds[1] = '\0';
  decimal::copy(*hi, *lo);
}
bool empty_mark(const decimal_record& r) { return r.fpclass == fp_quiet && r.ds[0] == 'E'; }

constexpr field_scan fault_at(const char* at) {
  return {field_scan::fault, err::bad_interval_value, at, nullptr, false};
}

// The bound text [b, e) of a formatted field: blanks may follow it; after
// INF, INFINITY or a misspelt word anything else is malformed, after a
// number it is the grammar's bad character.
field_scan field_bound(const char* b, const char* e, const interval_field& f, decimal_record* r) {
  const bound_end x = scan_bound(b, e, formatted_interval, f.point, f.d, f.scale, r);
  if (x.kind == bound_end::malformed) return fault_at(x.at);
  const char* q = x.at;
  while (q < e && *q == ' ') ++q;
  if (q == e) return {field_scan::ok, 0, nullptr, nullptr, false};
  if (x.kind == bound_end::name) return fault_at(q);
  return {field_scan::correctable, formatted_interval.bad_character, x.at, nullptr, false};
}

template <class F>
struct bound_type;
template <>
struct bound_type<float> {
  static float convert(float* x, decimal_conversion_mode* m, const decimal_record* r, u32* exc) {
    decimal_to_single(x, m, r, exc);
    return *x;
  }
  static float infinity() { return __infinityf(); }
  static float largest() { return __max_normalf(); }
  static constexpr u32 empty = 0x7faaaaaau;
};
template <>
struct bound_type<double> {
  static double convert(double* x, decimal_conversion_mode* m, const decimal_record* r, u32* exc) {
    decimal_to_double(x, m, r, exc);
    return *x;
  }
  static double infinity() { return __infinity(); }
  static double largest() { return __max_normal(); }
  static constexpr u64 empty = 0x7ffaaaaaaaaaaaaau;
};

// REAL(16) bounds are compared by their bits, never by binary128
// arithmetic: sign-magnitude order, the two zeros equal.
template <>
struct bound_type<quadruple> {
  static quadruple convert(quadruple* x, decimal_conversion_mode* m, const decimal_record* r,
                           u32* exc) {
    x86_decimal_to_quadruple(x, m, r, exc);
    return *x;
  }
  static constexpr u64 sign = u64{1} << 63;
  static constexpr quadruple infinity() { return {0, 0x7fff000000000000u}; }
  static constexpr quadruple largest() { return {~u64{0}, 0x7ffeffffffffffffu}; }
  static constexpr quadruple empty{0xaaaaaaaaaaaaaaaau, 0x7fffaaaaaaaaaaaau};
};

constexpr quadruple operator-(quadruple q) { return {q.lo, q.hi ^ bound_type<quadruple>::sign}; }
constexpr bool operator==(quadruple a, quadruple b) { return a.lo == b.lo && a.hi == b.hi; }
constexpr bool is_nan(quadruple q) {
  const u64 m = q.hi & ~bound_type<quadruple>::sign;
  return m > 0x7fff000000000000u || (m == 0x7fff000000000000u && q.lo != 0);
}
constexpr bool operator>(quadruple a, quadruple b) {
  constexpr u64 s = bound_type<quadruple>::sign;
  const u64 ma = a.hi & ~s, mb = b.hi & ~s;
  if ((ma | a.lo | mb | b.lo) == 0) return false;
  if ((a.hi & s) != (b.hi & s)) return !(a.hi & s);
  const bool larger = ma != mb ? ma > mb : a.lo > b.lo;
  const bool smaller = ma != mb ? ma < mb : a.lo < b.lo;
  return a.hi & s ? smaller : larger;
}
static_assert(bound_type<quadruple>::largest() > quadruple{0, 0x3fff000000000000u});
static_assert(!(quadruple{0, 0} > quadruple{0, bound_type<quadruple>::sign}));
static_assert(quadruple{0, 0x3fff000000000000u} > quadruple{1, 0xbfff000000000000u});
static_assert(quadruple{1, 0xbfff000000000000u} > quadruple{2, 0xbfff000000000000u});

template <class F>
constexpr bool is_nan(F x) { return x != x; }

// A record's value rounded in the direction (1 down, 2 up); the flags the
// conversion raises are of no interest.
template <class F>
F bound_value(const decimal_record& r, u32 direction) {
  using T = bound_type<F>;
  if constexpr (std::is_same_v<F, quadruple>) {
    // the conversion serves every class itself, NaN records included
    decimal_conversion_mode m{direction, 1, 0};
    u32 exceptions = 0;
    F x;
    return T::convert(&x, &m, &r, &exceptions);
  } else {
    switch (r.fpclass) {
      case fp_zero: return r.sign ? -F(0) : F(0);
      case fp_infinity: return r.sign ? -T::infinity() : T::infinity();
      case fp_quiet:
      case fp_signaling: return T::infinity() - T::infinity();
      default: break;
    }
    decimal_conversion_mode m{direction, 1, 0};
    u32 exceptions = 0;
    F x;
    return T::convert(&x, &m, &r, &exceptions);
  }
}

template <class F>
bool store_bounds(const decimal_record& lo, const decimal_record& hi, u8* item) {
  using T = bound_type<F>;
  if (empty_mark(lo)) {
    memcpy(item, &T::empty, sizeof(F));
    memcpy(item + sizeof(F), &T::empty, sizeof(F));
    return true;
  }
  F a = bound_value<F>(lo, 1);
  F b = bound_value<F>(hi, 2);
  const F inf = T::infinity();
  if (a == -inf && b == -inf) b = -T::largest();
  else if (a == inf && b == inf) a = T::largest();
  const bool valid = !(is_nan(a) || is_nan(b) || a > b);
  if (!valid) {
    a = -inf;
    b = inf;
  }
  memcpy(item, &a, sizeof(F));
  memcpy(item + sizeof(F), &b, sizeof(F));
  return valid;
}

}  // namespace

interval_parse parse_interval_value(const char* t, const char* e, const interval_grammar& g,
                                    char point, char separator, decimal_record* lo,
                                    decimal_record* hi) noexcept {
  start_record(lo);
  start_record(hi);
  const auto bad = [](const char* at) { return interval_parse{false, err::bad_interval_value, at}; };
  const char* p = t;
  const char open = p < e ? *p : '\0';
  const bool bracket = open == '[' || open == '(';
  if (bracket) ++p;
  p = skip_blanks(p, e, g);
  if (p == e) return bad(e);
  if (open == '[' && lower(*p) == 'e') {
    const char* q = p + 1;
    if (!word(&q, e, "mpty")) return bad(q);
    q = skip_blanks(q, e, g);
    if (q == e || *q != ']') return bad(q);
    mark_empty(lo, hi);
    return {true, 0, q + 1};
  }
  bound_end b = scan_bound(p, e, g, point, 0, 0, lo);
  if (b.kind == bound_end::malformed) return bad(b.at);
  if (bracket && b.at == e) return bad(e);
  p = skip_blanks(b.at, e, g);
  if (!bracket) {
    if (p != e && *p != separator && *p != ')' && *p != ']') return bad(p);
    widen(lo, hi);
    settle(lo, hi);
    return {true, 0, p};
  }
  if (p < e && (*p == ']' || *p == ')')) {
    decimal::copy(*hi, *lo);
    settle(lo, hi);
    return {true, 0, p + 1};
  }
  if (p == e || *p != separator) return bad(p);
  p = skip_blanks(p + 1, e, g);
  if (p == e) return bad(e);
  b = scan_bound(p, e, g, point, 0, 0, hi);
  if (b.kind == bound_end::malformed) return bad(b.at);
  p = skip_blanks(b.at, e, g);
  if (p == e || (*p != ']' && *p != ')')) return bad(p);
  settle(lo, hi);
  return {true, 0, p + 1};
}

field_scan scan_interval_field(const interval_field& f, decimal_record* lo,
                               decimal_record* hi) noexcept {
  const char* const b = f.begin;
  const char* const e = f.end;
  char open = 0;
  bool closed = false, separated_bounds = false;
  bool text_before = false, lower_text = false, upper_text = false;
  const char *lb = b, *le = nullptr, *ub = nullptr, *ue = nullptr;
  const char* text_end = e;
  bool separated = false;
  for (const char* p = b; p < e; ++p) {
    const char c = *p;
    if (c == f.separator) {
      if (!open || closed) {
        text_end = p;
        separated = true;
        break;
      }
      if (separated_bounds) return {field_scan::correctable, err::bad_interval_value, p, nullptr, false};
      separated_bounds = true;
      le = p;
      ub = p + 1;
    } else if (closed) {
      if (c != ' ') return fault_at(p);
    } else if (c == '[' || c == '(') {
      if (open) return {field_scan::correctable, err::bad_interval_value, p, nullptr, false};
      if (text_before) return fault_at(p);
      open = c;
      lb = p + 1;
    } else if (c == ']' || c == ')') {
      if (!open) return {field_scan::correctable, err::bad_interval_value, p, nullptr, false};
      closed = true;
      (separated_bounds ? ue : le) = p;
    } else if (c != ' ') {
      (!open ? text_before : separated_bounds ? upper_text : lower_text) = true;
    }
  }
  start_record(lo);
  start_record(hi);
  field_scan done{field_scan::ok, 0, nullptr, text_end, separated};
  if (!open) {
    if (text_before) {
      const field_scan s = field_bound(b, text_end, f, lo);
      if (s.result != field_scan::ok) return s;
    } else {
      // a blank field: the zero whose last digit has the place of d
      lo->exponent = clamped_exponent(-static_cast<i64>(f.d));
    }
    widen(lo, hi);
  } else if (!closed) {
    return fault_at(text_end);
  } else if (!separated_bounds) {
    if (lower_text) {
      const char* p = lb;
      while (*p == ' ') ++p;
      if (open == '[' && *le == ']' && lower(*p) == 'e') {
        if (!word(&p, le, "empty")) return fault_at(p);
        while (p < le && *p == ' ') ++p;
        if (p != le) return fault_at(p);
        mark_empty(lo, hi);
        return done;
      }
      const field_scan s = field_bound(lb, le, f, lo);
      if (s.result != field_scan::ok) return s;
      decimal::copy(*hi, *lo);
    }
  } else {
    if (!lower_text) return fault_at(le);
    if (!upper_text) return fault_at(ue);
    field_scan s = field_bound(lb, le, f, lo);
    if (s.result != field_scan::ok) return s;
    s = field_bound(ub, ue, f, hi);
    if (s.result != field_scan::ok) return s;
  }
  settle(lo, hi);
  return done;
}

bool store_interval(const decimal_record& lower, const decimal_record& upper, void* item,
                    int bytes) noexcept {
  u8* const p = static_cast<u8*>(item);
  switch (bytes) {
    case 4: return store_bounds<float>(lower, upper, p);
    case 8: return store_bounds<double>(lower, upper, p);
    default: return store_bounds<quadruple>(lower, upper, p);
  }
}

}  // namespace varn::rec
