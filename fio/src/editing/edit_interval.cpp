// The fields of INTERVAL output: the bounds rounded outward and laid out in
// the E, ES, EN, F and G forms, the V fields, and the single-number, point
// and bracketed-pair forms of Y editing (the stores into a record are in
// edit_interval.h). All field arithmetic is 64-bit.
#include "edit_interval.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "directed_fixed.h"
#include "intervals.h"
#include "rederor.h"

namespace varn::rec::interval {

namespace {

constexpr i64 max_digits = 511;
enum : u32 { to_nearest = 0, downward = 1, upward = 2, toward_zero = 3 };

// ---------------------------------------------------------------------------
// Storing.

void put(sink& s, char c) { *s.p++ = c; }
void run(sink& s, char c, i64 n) {
  if (n <= 0) return;
  memset(s.p, c, static_cast<size_t>(n));
  s.p += n;
}
void chars(sink& s, const char* t, i64 n) {
  if (n <= 0) return;
  memcpy(s.p, t, static_cast<size_t>(n));
  s.p += n;
}
// The characters from..to of a digit string of len digits, '0' beyond it.
void digits_from(sink& s, const char* ds, i64 len, i64 from, i64 to) {
  if (to <= from) return;
  if (from < len) {
    const i64 end = to < len ? to : len;
    chars(s, ds + from, end - from);
    from = end;
  }
  run(s, '0', to - from);
}

// A field of the real editing, which must be w characters: stored, or its
// error.
i32 put_field(sink& s, const real::field& f, i64 w) {
  if (f.error()) return f.error();
  if (f.width() != w) {
    run(s, '*', w);
    return 0;
  }
  f.store(s.p);
  s.p += w;
  return 0;
}

char symbol(const real::context& c) {
  return (c.flags & (SF_DECIMAL_POINT | SF_DECIMAL_COMMA)) == SF_DECIMAL_COMMA ? ',' : '.';
}
char separator(const real::context& c) { return symbol(c) == ',' ? ';' : ','; }
// '-', '+' under SP, or none (0).
char sign_of(const real::context& c, bool negative) {
  return negative ? '-' : c.sign_mode == SIGN_PLUS ? '+' : 0;
}
void put_sign(sink& s, char sign) {
  if (sign) put(s, sign);
}

i64 floor_div(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The exponent field of a bound: e + 2 characters, the letter, the sign and
// e digits; an exponent of e + 1 digits without the letter; a longer one
// does not fit. zero_has_digit: an exponent of 0 counts one digit.
struct exponent_field {
  bool fits = true;
  char head[2];
  i32 head_n = 0;
  i64 zeros = 0;
  char tail[24];
  i32 tail_n = 0;

  exponent_field(i64 x, i64 e, char letter, bool zero_has_digit) {
    const u64 mag = x < 0 ? 0 - static_cast<u64>(x) : static_cast<u64>(x);
    char dig[24];
    i32 nd = 0;
    for (u64 m = mag; m; m /= 10) dig[nd++] = static_cast<char>('0' + m % 10);
    if (mag == 0 && zero_has_digit) dig[nd++] = '0';
    if (nd > e + 1) {
      fits = false;
      return;
    }
    if (nd <= e) head[head_n++] = letter;
    head[head_n++] = x < 0 ? '-' : '+';
    zeros = e - nd > 0 ? e - nd : 0;
    while (nd) tail[tail_n++] = dig[--nd];
  }
  void put(sink& s) const {
    chars(s, head, head_n);
    run(s, '0', zeros);
    chars(s, tail, tail_n);
  }
};

// The same, the string then ending after its 1.
bool raise_digits(char* d, i64 keep) {
  if (!real::add_unit(d, keep)) return false;
  d[1] = '\0';
  return true;
}

bool nonzero_after(const char* d, i64 len, i64 from) {
  for (i64 i = from; i < len; ++i)
    if (d[i] != '0') return true;
  return false;
}

// ---------------------------------------------------------------------------
// The layouts of one bound's digits; each stores exactly w characters.

// E: 0.digits x 10^point with the scale factor k (-d < k < d + 2).
void e_layout(sink& s, const real::context& c, i64 w, i64 d, i64 e, char letter, bool negative,
              i64 point, const char* ds) {
  while (*ds == '0') {
    ++ds;
    --point;
  }
  const i64 len = static_cast<i64>(strlen(ds));
  const i64 k = c.scale;
  const exponent_field x(point - k, e, letter, false);
  const char sign = sign_of(c, negative);
  const i64 plus = sign != 0;
  if (!x.fits || !(-d < k && k < d + 2)) return run(s, '*', w);
  if (k > 0) {
    const i64 need = plus + d + e + 4;
    if (need > w) return run(s, '*', w);
    run(s, ' ', w - need);
    put_sign(s, sign);
    digits_from(s, ds, len, 0, k);
    put(s, symbol(c));
    digits_from(s, ds, len, k, d + 1);
    return x.put(s);
  }
  const i64 need = plus + d + e + 3;
  if (need > w) return run(s, '*', w);
  if (w - need >= 2) run(s, ' ', w - need - 1);
  put_sign(s, sign);
  if (w > need) put(s, '0');
  put(s, symbol(c));
  run(s, '0', -k);
  digits_from(s, ds, len, 0, d + k);
  x.put(s);
}

void es_layout(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool negative, i64 point,
               const char* ds) {
  if (*ds < '0' || *ds > '9') return run(s, '*', w);
  const i64 len = static_cast<i64>(strlen(ds));
  const exponent_field x(point - 1, e, 'E', false);
  const char sign = sign_of(c, negative);
  const i64 need = (sign != 0) + d + e + 4;
  if (!x.fits || need > w) return run(s, '*', w);
  run(s, ' ', w - need);
  put_sign(s, sign);
  put(s, ds[0]);
  put(s, symbol(c));
  digits_from(s, ds, len, 1, d + 1);
  x.put(s);
}

// EN: the digits cut, or raised (up) where any digit after those shown is
// not 0.
void en_layout(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool negative, i64 count,
               i64 exponent, char* ds, bool up) {
  if (*ds < '0' || *ds > '9') return run(s, '*', w);
  i64 len = static_cast<i64>(strlen(ds));
  const i64 p = count + exponent;
  i64 x = 3 * floor_div(p - 1, 3);
  i64 n = p - x;
  const i64 keep = n + d;
  if (len > keep) {
    if (up && nonzero_after(ds, len, keep) && raise_digits(ds, keep)) {
      len = 1;
      if (++n == 4) {
        x += 3;
        n = 1;
      }
    } else {
      ds[keep] = '\0';
      len = keep;
    }
  }
  const exponent_field xf(x, e, 'E', true);
  const char sign = sign_of(c, negative);
  const i64 need = (sign != 0) + n + d + e + 3;
  if (!xf.fits || need > w) return run(s, '*', w);
  run(s, ' ', w - need);
  put_sign(s, sign);
  digits_from(s, ds, len, 0, n);
  put(s, symbol(c));
  digits_from(s, ds, len, n, n + d);
  xf.put(s);
}

// G: d significant digits in the F form when the value rounded to them
// lies from 0.1 up to 10^d, else the E form; cut, or raised (up). The E
// form shows d + k digits for k <= 0, as E editing does, and is rounded at
// the last of them.
i32 g_layout(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool negative, i64 count,
             i64 exponent, char* ds, bool up) {
  if (*ds < '0' || *ds > '9') {
    run(s, '*', w);
    return 0;
  }
  i64 len = static_cast<i64>(strlen(ds));
  const i64 p = count + exponent;
  i64 P = p;
  bool to_power = false;
  if (up && len > d && nonzero_after(ds, len, d)) {
    to_power = true;
    for (i64 i = 0; i < d && to_power; ++i) to_power = ds[i] == '9';
    if (to_power) P = p + 1;
  }
  if (0 <= P && P <= d) {
    const i64 f = d - P;
    if (len > d) {
      if (to_power) {
        ds[0] = '1';
        ds[1] = '\0';
        len = 1;
      } else {
        const bool raise = up && nonzero_after(ds, len, d);
        ds[d] = '\0';
        len = d;
        if (raise && d > 0) raise_digits(ds, d);
      }
    }
    const char sign = sign_of(c, negative);
    const i64 need = (sign != 0) + P + f + e + 3;
    if (need > w) {
      run(s, '*', w);
      return 0;
    }
    if (P > 0) {
      run(s, ' ', w - need);
      put_sign(s, sign);
      digits_from(s, ds, len, 0, P);
      put(s, symbol(c));
      digits_from(s, ds, len, P, P + f);
    } else {
      if (w - need >= 2) run(s, ' ', w - need - 1);
      put_sign(s, sign);
      if (w > need) put(s, '0');
      put(s, symbol(c));
      digits_from(s, ds, len, 0, f);
    }
    run(s, ' ', e + 2);
    return 0;
  }
  const i64 k = c.scale;
  if (k <= -d || k >= d + 2) return err::scale_out_of_range;
  const i64 shown = k > 0 ? d + 1 : d + k;
  i64 point = p;
  if (len > shown) {
    const bool raise = up && nonzero_after(ds, len, shown);
    ds[shown] = '\0';
    if (raise && raise_digits(ds, shown)) ++point;
  }
  e_layout(s, c, w, d, e, 'E', negative, point, ds);
  return 0;
}

// ---------------------------------------------------------------------------
// One bound.

// What differs between REAL(4) and REAL(8) bounds.
template <class T>
struct precision {
  static constexpr bool single = sizeof(T) == 4;
  using bits = std::conditional_t<single, u32, u64>;
  static constexpr int sign_shift = single ? 31 : 63, fraction_bits = single ? 23 : 52;
  static constexpr i64 f_digits = single ? 150 : 1055;  // at most after the point
  // The F-form digits of a bound: its integer digits (a value below 10^39
  // or 10^309), f_digits and two more.
  static constexpr size_t f_buffer = (single ? 39 : 309) + f_digits + 2;
  static constexpr int y_cap = single ? 6 : 15;          // digits of a single number, less one
  static constexpr int point_digits = single ? 7 : 16;   // of the point form's first attempt
  static void to_decimal(T x, u32 dir, i64 n, decimal_record& r) {
    varn::decimal::directed_digits(x, dir, static_cast<i32>(n), r);
  }
  static T from_decimal(const decimal_record& r, u32 dir) {
    decimal_conversion_mode m{dir, 1, 0};
    u32 exc;
    T x;
    if constexpr (single)
      decimal_to_single(&x, &m, &r, &exc);
    else
      decimal_to_double(&x, &m, &r, &exc);
    return x;
  }
  static char* fixed(T x, int n, bool up, int* point, int* negative, char* buf) {
    if constexpr (single)
      return up ? sfconvert_up(&x, n, point, negative, buf)
                : sfconvert_down(&x, n, point, negative, buf);
    else
      return up ? fconvert_up(n, point, negative, buf, x)
                : fconvert_down(n, point, negative, buf, x);
  }
};

enum class value_class { zero, finite, infinity, nan };

template <class T>
value_class classify(T x, bool& negative) {
  using P = precision<T>;
  typename P::bits b;
  memcpy(&b, &x, sizeof b);
  negative = (b >> P::sign_shift) != 0;
  const typename P::bits magnitude = b & ~(typename P::bits{1} << P::sign_shift);
  const typename P::bits inf = ((typename P::bits{1} << (P::sign_shift - P::fraction_bits)) - 1)
                               << P::fraction_bits;
  if (magnitude == 0) return value_class::zero;
  if (magnitude == inf) return value_class::infinity;
  if (magnitude > inf) return value_class::nan;
  return value_class::finite;
}

// Whether the magnitude goes away from zero when a value of that sign is
// rounded in direction dir.
bool away(u32 dir, bool negative) { return (dir == upward) != negative; }

template <class T>
i32 bound(sink& s, const real::context& c, form f, i64 w, i64 d, i64 e, u32 dir, T x) {
  using P = precision<T>;
  // A REAL(4) bound under E is laid out at any width.
  if (w < 7 && !(sizeof(T) == 4 && f == form::e)) {
    run(s, '*', w);
    return 0;
  }
  bool negative;
  const value_class vc = classify(x, negative);
  if (vc != value_class::finite) {
    real::field fl;
    switch (vc) {
      case value_class::zero:
        // A zero bound never shows its sign.
        if (f == form::e)
          real::e_zero_field(fl, c, w, d, e, 'E');
        else if (f == form::f)
          real::f_zero_field(fl, c, w, d, false);
        else if (f == form::g)
          real::g_zero_field(fl, c, w, d, e);
        else
          real::es_zero_field(fl, c, w, d, e);
        break;
      case value_class::infinity:
        real::infinity_field(fl, c, w, d, negative);
        break;
      default:
        real::nan_field(fl, c, w, negative);
        break;
    }
    return put_field(s, fl, w);
  }
  // No digits for a field that cannot hold the shortest layout of its form
  // (which a scale factor out of range would refuse first).
  const i64 k = c.scale;
  if (f != form::f && -d < k && k < d + 2 &&
      w < (sign_of(c, negative) != 0) + d + e + (f == form::g || (f == form::e && k <= 0) ? 3 : 4)) {
    run(s, '*', w);
    return 0;
  }
  decimal_record r;
  switch (f) {
    case form::e: {
      i64 n;
      if (k > 0 && k < d + 2)
        n = d + 1;
      else if (k <= 0 && k > -d)
        n = d + k;
      else
        return err::scale_out_of_range;
      if (n > max_digits) n = max_digits;
      P::to_decimal(x, dir, n, r);
      e_layout(s, c, w, d, e, 'E', r.sign != 0, r.exponent + r.ndigits, r.ds);
      return 0;
    }
    case form::es:
      P::to_decimal(x, dir, d + 1 < max_digits ? d + 1 : max_digits, r);
      es_layout(s, c, w, d, e, r.sign != 0, r.exponent + r.ndigits, r.ds);
      return 0;
    case form::en:
      P::to_decimal(x, dir, d + 4 < max_digits ? d + 4 : max_digits, r);
      en_layout(s, c, w, d, e, r.sign != 0, r.ndigits, r.exponent, r.ds, away(dir, negative));
      return 0;
    case form::g:
      P::to_decimal(x, dir, d + 2 < max_digits ? d + 2 : max_digits, r);
      return g_layout(s, c, w, d, e, r.sign != 0, r.ndigits, r.exponent, r.ds,
                      away(dir, negative));
    case form::f: {
      // No lower limit but what keeps the point position an int.
      i64 n = c.scale + d;
      if (n > P::f_digits) n = P::f_digits;
      if (n < -(i64{1} << 30)) n = -(i64{1} << 30);
      char buf[P::f_buffer];
      int point, neg;
      const char* ds = P::fixed(x, static_cast<int>(n), dir == upward, &point, &neg, buf);
      const i64 len = static_cast<i64>(strlen(ds));
      // A bound that rounds to zero shows no sign either.
      if (!nonzero_after(ds, len, 0)) neg = 0;
      real::field fl;
      real::f_layout(fl, c, w, d, neg != 0, point, ds, len);
      return put_field(s, fl, w);
    }
  }
  return 0;
}

template <class T>
struct pair_of {
  T lo, hi;
};

template <class T>
pair_of<T> bounds_of(const void* item) {
  pair_of<T> b;
  memcpy(&b, item, sizeof b);
  return b;
}

template <class T>
i32 v_field_of(sink& s, const real::context& c, i64 w, i64 d, i64 e, form f, const void* item) {
  const pair_of<T> b = bounds_of<T>(item);
  const i64 hw = (w - 3) / 2;
  if (w % 2 == 0) put(s, ' ');
  put(s, '[');
  if (i32 err = bound(s, c, f, hw, d, e, downward, b.lo)) return err;
  put(s, separator(c));
  if (i32 err = bound(s, c, f, hw, d, e, upward, b.hi)) return err;
  put(s, ']');
  return 0;
}

// ---------------------------------------------------------------------------
// Y editing.

// The columns of a Y field: the point, and the exponent field of e + 2
// characters from w - e - 3; column w - 1 stays free for a bracket.
struct y_columns {
  i64 w, d, e, point;
  y_columns(i64 w_, i64 d_, i64 e_) : w(w_), d(d_), e(e_), point(w_ - d_ - e_ - 4) {}
};

// The decimal exponent of the decimal point in 0.ddd x 10^decpt, as
// printed in a Y field: e characters after the letter and the sign, e + 1
// without the letter; false when it needs more.
bool y_exponent(char* f, const y_columns& y, i64 decpt) {
  const exponent_field x(decpt, y.e, 'E', true);
  if (!x.fits) return false;
  sink s{f + y.w - y.e - 3};
  x.put(s);
  return true;
}

// The single-number form into the w characters at f.
void single_number(char* f, const real::context& c, const char* ds, i64 decpt, const y_columns& y,
                   bool negative, bool e_only) {
  const i64 w = y.w, d = y.d, e = y.e, P = y.point;
  const i64 len = static_cast<i64>(strlen(ds));
  const i64 sign = negative ? 1 : 0;
  memset(f, ' ', static_cast<size_t>(w));
  const i64 frac = d + e + 2;
  const bool e_form = decpt > len || (decpt > 0 ? decpt : 0) + sign > P - 1 || e_only ||
                      (decpt < 0 && len - decpt > frac && frac + decpt < (len < d ? len : d));
  if (!e_form) {
    if (decpt > 0) {
      memcpy(f + P - decpt, ds, static_cast<size_t>(decpt));
      if (negative) f[P - decpt - 1] = '-';
    } else if (P - 1 - sign >= 1) {
      f[P - 1] = '0';
      if (negative) f[P - 2] = '-';
    } else if (negative) {
      f[P - 1] = '-';
    }
    f[P] = symbol(c);
    char* q = f + P + 1;
    if (decpt >= 0) {
      const i64 n = len - decpt < frac ? len - decpt : frac;
      if (n > 0) memcpy(q, ds + decpt, static_cast<size_t>(n));
    } else {
      const i64 zeros = -decpt < frac ? -decpt : frac;
      memset(q, '0', static_cast<size_t>(zeros));
      const i64 n = frac - zeros < len ? frac - zeros : len;
      if (n > 0) memcpy(q + zeros, ds, static_cast<size_t>(n));
    }
    return;
  }
  if (negative) f[P - 2] = '-';
  f[P - 1] = '0';
  f[P] = symbol(c);
  const i64 n = len < d ? len : d;
  if (n > 0) memcpy(f + P + 1, ds, static_cast<size_t>(n));
  if (!y_exponent(f, y, decpt)) memset(f, '*', static_cast<size_t>(w));
}

// A decimal record of the one digit "digit" at 10^exponent.
void one_digit(decimal_record& r, char digit, i64 exponent, bool negative) {
  r.fpclass = fp_normal;
  r.sign = negative;
  r.exponent = static_cast<i32>(exponent);
  r.ds[0] = digit;
  r.ds[1] = '\0';
  r.ndigits = 1;
  r.more = 0;
}

// The least values of the precision not below 10^t, for every t from the
// least subnormal's exponent to the largest finite's: x >= 10^t exactly
// when x is at least the entry.
template <class T>
struct powers_of_ten {
  static constexpr int low = sizeof(T) == 4 ? -46 : -325, high = sizeof(T) == 4 ? 39 : 309;
  T at_least[high - low + 1];
  powers_of_ten() {
    for (int t = low; t <= high; ++t) {
      decimal_record r;
      one_digit(r, '1', t, false);
      at_least[t - low] = precision<T>::from_decimal(r, upward);
    }
  }
};

// floor(log10(x)) of a finite x > 0, exactly: the exponent of its first
// digit, from an estimate by the binary exponent and the table.
template <class T>
i64 decimal_exponent(T x) {
  static const powers_of_ten<T> p;
  int e2;
  std::frexp(x, &e2);
  // log10(2) below 0.30103: the estimate is at most one too high or low.
  int t = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
  if (t < p.low) t = p.low;
  if (t > p.high - 1) t = p.high - 1;
  while (t > p.low && x < p.at_least[t - p.low]) --t;
  while (t < p.high - 1 && x >= p.at_least[t + 1 - p.low]) ++t;
  return t;
}

// Reads a point-form field back (after its '['): whether the value it
// shows, rounded down and up to the bound's precision, encloses x.
template <class T>
bool encloses(const char* f, i64 w, char sym, T x) {
  decimal_record r{};
  r.fpclass = fp_normal;
  const char* p = f + 1;
  const char* end = f + w - 1;
  while (p < end && *p == ' ') ++p;
  if (p < end && (*p == '-' || *p == '+')) r.sign = *p++ == '-';
  i64 n = 0, after = 0, dropped = 0;
  bool more = false, past_symbol = false;
  for (; p < end; ++p) {
    if (*p == sym && !past_symbol) {
      past_symbol = true;
      continue;
    }
    if (*p < '0' || *p > '9') break;
    if (past_symbol) ++after;
    if (n == 0 && *p == '0') continue;  // leading zeros say nothing
    if (n < max_digits) {
      r.ds[n++] = *p;
    } else {
      ++dropped;
      more = more || *p != '0';
    }
  }
  if (p < end && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')) ++p;
  i64 x10 = 0;
  bool minus = false;
  if (p < end && (*p == '-' || *p == '+')) minus = *p++ == '-';
  for (; p < end && *p >= '0' && *p <= '9'; ++p) x10 = x10 * 10 + (*p - '0');
  if (minus) x10 = -x10;
  if (n == 0) return x == 0;
  r.ndigits = static_cast<i32>(n);
  r.exponent = static_cast<i32>(x10 - after + dropped);
  r.more = more;
  using P = precision<T>;
  return P::from_decimal(r, downward) <= x && x <= P::from_decimal(r, upward);
}

// The point form of the degenerate interval [x, x] in w reserved
// characters: its digits in brackets when they read back around x.
template <class T>
i32 point_form(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool e_only, T x) {
  using P = precision<T>;
  const y_columns y(w, d, e);
  char* const f = s.p;
  bool negative;
  if (classify(x, negative) != value_class::finite) {
    // Only a zero reaches this: equal infinities and NaNs take the pair.
    real::field fl;
    if (classify(x, negative) == value_class::zero)
      real::e_zero_field(fl, c, w - 2, d, e, 'E');
    else if (classify(x, negative) == value_class::infinity)
      real::infinity_field(fl, c, w - 2, d, negative);
    else
      real::nan_field(fl, c, w - 2, negative);
    put(s, '[');
    if (i32 err = put_field(s, fl, w - 2)) return err;
    put(s, ']');
    return 0;
  }
  const i64 frac = d + e + 2;
  for (int attempt = 0; attempt < 2; ++attempt) {
    decimal_record r;
    P::to_decimal(x, to_nearest, P::point_digits + attempt, r);
    i64 len = r.ndigits, exponent = r.exponent;
    while (len > 1 && r.ds[len - 1] == '0') {
      --len;
      ++exponent;
    }
    r.ds[len] = '\0';
    const i64 decpt = len + exponent;
    const i64 sign = r.sign ? 1 : 0;
    memset(f, ' ', static_cast<size_t>(w));
    f[0] = '[';
    const bool f_fits = !e_only &&
                        (decpt >= 1 ? decpt + sign + d + e + 3 <= w - 2 : sign + d + e + 4 <= w - 2) &&
                        len - decpt <= frac;
    if (f_fits) {
      const i64 P0 = y.point;
      if (decpt >= 1) {
        const i64 shown = decpt < len ? decpt : len;
        memcpy(f + P0 - decpt, r.ds, static_cast<size_t>(shown));
        memset(f + P0 - decpt + shown, '0', static_cast<size_t>(decpt - shown));
        if (sign) f[P0 - decpt - 1] = '-';
      } else {
        f[P0 - 1] = '0';
        if (sign) f[P0 - 2] = '-';
      }
      f[P0] = symbol(c);
      char* q = f + P0 + 1;
      i64 at = 0;
      if (decpt < 0) {
        memset(q, '0', static_cast<size_t>(-decpt));
        at = -decpt;
      }
      const i64 from = decpt > 0 ? decpt : 0;
      if (len > from) {
        memcpy(q + at, r.ds + from, static_cast<size_t>(len - from));
        at += len - from;
      }
      memset(q + at, '0', static_cast<size_t>(frac - at));
    } else {
      const bool e_fits = sign + d + e + 4 <= w - 2 && len <= d;
      bool exponent_fits = false;
      if (e_fits) {
        const i64 P0 = y.point;
        if (sign) f[P0 - 2] = '-';
        f[P0 - 1] = '0';
        f[P0] = symbol(c);
        memcpy(f + P0 + 1, r.ds, static_cast<size_t>(len));
        memset(f + P0 + 1 + len, '0', static_cast<size_t>(d - len));
        exponent_fits = y_exponent(f, y, decpt);
      }
      if (!exponent_fits) {
        single_number(f, c, r.ds, decpt, y, sign != 0, e_only);
        s.p += w;
        return 0;
      }
    }
    f[w - 1] = ']';
    if (encloses(f, w, symbol(c), x)) {
      s.p += w;
      return 0;
    }
  }
  // Neither attempt reads back around x: the digits stand as a number.
  f[0] = f[w - 1] = ' ';
  s.p += w;
  return 0;
}

// The bracketed pair of both bounds G-edited with d' = max(d, 1) down to 1
// significant digits: the first attempt without asterisks stays (true).
// Otherwise nothing stays, except in forced mode the last attempt.
template <class T>
i32 bracketed_pair(sink& s, const real::context& c, i64 w, i64 d, i64 e, const pair_of<T>& b,
                   bool forced, bool& written) {
  char* const f = s.p;
  written = false;
  const i64 hw = (w - 3) / 2;
  auto attempt = [&](i64 dd) -> i32 {
    s.p = f;
    if (w % 2 == 0) put(s, ' ');
    put(s, '[');
    if (i32 err = bound(s, c, form::g, hw, dd, e, downward, b.lo)) return err;
    put(s, separator(c));
    if (i32 err = bound(s, c, form::g, hw, dd, e, upward, b.hi)) return err;
    put(s, ']');
    return 0;
  };
  const i64 first = d > 1 ? d : 1;
  for (i64 dd = first; dd >= 1; --dd) {
    if (const i32 err = attempt(dd)) {
      // A digit count below the descriptor's that the scale factor does not
      // allow ends the attempts, as asterisks would: the descriptor itself
      // was valid. Its own count fails the statement as E editing does.
      if (err != err::scale_out_of_range || dd == first) return err;
      if (forced) attempt(dd + 1);
      break;
    }
    if (!memchr(f, '*', static_cast<size_t>(w))) {
      written = true;
      return 0;
    }
  }
  if (!forced) s.p = f;
  return 0;
}

template <class T>
i32 y_field_of(sink& s, const real::context& c, i64 w, i64 d, i64 e, const void* item,
               bool e_only) {
  using P = precision<T>;
  const pair_of<T> b = bounds_of<T>(item);
  bool neg;
  const value_class lc = classify(b.lo, neg), hc = classify(b.hi, neg);
  bool written;
  const bool special = lc == value_class::infinity || lc == value_class::nan ||
                       hc == value_class::infinity || hc == value_class::nan;
  if (special || b.lo > b.hi) return bracketed_pair(s, c, w, d, e, b, true, written);
  if (b.lo == b.hi) return point_form(s, c, w, d, e, e_only, b.lo);
  const y_columns y(w, d, e);
  char* const f = s.p;
  // One digit of a number that says little more than the magnitude of the
  // interval: the pair of its bounds where it fits.
  auto lone_digit = [&](char digit, i64 decpt, bool negative) -> i32 {
    if (i32 err = bracketed_pair(s, c, w, d, e, b, false, written)) return err;
    if (written) return 0;
    const char ds[2] = {digit, '\0'};
    single_number(f, c, ds, decpt, y, negative, e_only);
    s.p = f + w;
    return 0;
  };
  if (b.lo == 0 || b.hi == 0 || (b.lo < 0) != (b.hi < 0)) {
    // Zero among the bounds or between them: one digit at the magnitude of
    // the larger, 1 for [0, 2 x 10^t] or [-2 x 10^t, 0], 0 for
    // [-10^t, 10^t].
    const bool inside = b.lo < 0 && b.hi > 0;
    const T m = inside ? (-b.lo > b.hi ? -b.lo : b.hi) : b.hi == 0 ? -b.lo : b.hi;
    i64 t = decimal_exponent(m);
    decimal_record r;
    one_digit(r, inside ? '1' : '2', t, false);
    const T threshold = P::from_decimal(r, toward_zero);
    if (m > threshold) ++t;
    return lone_digit(inside ? '0' : '1', t + 1, b.hi == 0);
  }
  // Two distinct bounds of one sign: the certain digits of 0 < L < H.
  const bool negative = b.hi < 0;
  const T L = negative ? -b.hi : b.lo, H = negative ? -b.lo : b.hi;
  const i64 a = decimal_exponent(L), bx = decimal_exponent(H);
  const T width = H - L;
  const i64 cx = width > 0 ? decimal_exponent(width) : a;
  const i64 n = cx < bx ? (bx - cx < P::y_cap ? bx - cx : P::y_cap) : 0;
  decimal_record hr, lr, xr;
  P::to_decimal(H, upward, n + 1, hr);
  // L to the weight of H's last digit.
  const i64 ln = n + 1 - (bx - a);
  if (ln >= 1) {
    P::to_decimal(L, downward, ln, lr);
  } else {
    lr.fpclass = fp_zero;
    lr.sign = 0;
    lr.ndigits = 0;
    lr.ds[0] = '\0';
  }
  __cmp_decimal_records(&hr, &lr, &xr, ln >= 1 ? static_cast<int>(ln) : 0);
  // X less one unit of its last digit must not lie above L.
  decimal_record below;
  decimal::copy(below, xr);
  __decimal_record_minus1(&below);
  if (decimal::compare(below, lr) > 0) __decimal_record_minus1(&xr);
  const i64 decpt = static_cast<i64>(xr.ndigits) + xr.exponent;
  if (xr.ndigits == 1 && (xr.ds[0] == '0' || xr.ds[0] == '1'))
    return lone_digit(xr.ds[0], decpt, negative);
  single_number(f, c, xr.ds, decpt, y, negative, e_only);
  s.p = f + w;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

bool is_empty(const void* item, int size) {
  bool neg;
  if (size == 8) {
    const pair_of<float> b = bounds_of<float>(item);
    return classify(b.lo, neg) == value_class::nan && classify(b.hi, neg) == value_class::nan;
  }
  const pair_of<double> b = bounds_of<double>(item);
  return classify(b.lo, neg) == value_class::nan && classify(b.hi, neg) == value_class::nan;
}

void empty_field(sink& s, i64 w) {
  chars(s, "[EMPTY", 6);
  run(s, ' ', w - 7);
  put(s, ']');
}

i32 v_field(sink& s, const real::context& c, i64 w, i64 d, i64 e, form f, const void* item,
            int size) {
  return size == 8 ? v_field_of<float>(s, c, w, d, e, f, item)
                   : v_field_of<double>(s, c, w, d, e, f, item);
}

i32 y_field(sink& s, const real::context& c, i64 w, i64 d, i64 e, const void* item, int size,
            bool e_only) {
  return size == 8 ? y_field_of<float>(s, c, w, d, e, item, e_only)
                   : y_field_of<double>(s, c, w, d, e, item, e_only);
}

i32 bound_r4(sink& s, const real::context& c, form f, i64 w, i64 d, i64 e, u32 direction,
             float x) {
  return bound(s, c, f, w, d, e, direction, x);
}
i32 bound_r8(sink& s, const real::context& c, form f, i64 w, i64 d, i64 e, u32 direction,
             double x) {
  return bound(s, c, f, w, d, e, direction, x);
}

void y_single_number(sink& s, const real::context& c, const char* digits, i64 decpt, i64 w,
                     i64 e, i64 d, bool negative, bool e_only) {
  single_number(s.p, c, digits, decpt, y_columns(w, d, e), negative, e_only);
  s.p += w;
}
i32 y_point_r4(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool e_only, float x) {
  return point_form(s, c, w, d, e, e_only, x);
}
i32 y_point_r8(sink& s, const real::context& c, i64 w, i64 d, i64 e, bool e_only, double x) {
  return point_form(s, c, w, d, e, e_only, x);
}

}  // namespace varn::rec::interval
