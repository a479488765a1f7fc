// The digits and the fields of real editing: conversions to decimal, the
// special fields, the layouts of digit strings and the E, D, ES and EN
// editing, for every record layer (the stores are in edit_real.h).
//
// All field arithmetic is 64-bit; at most 511 significant digits are ever
// asked of a conversion, and the layouts show zeros for the places beyond
// the digits they are given.
#include "edit_real.h"

#include <cstring>

#include "big_float.h"
#include "decimal_digits.h"
#include "rederor.h"

namespace varn::rec::real {

using out = field::writer;

// ---------------------------------------------------------------------------
// Fields.

void field::overflow(i64 n) {
  stars(width() + n);
  // Every later character finds the buffer full and widens the asterisks.
  used_ = text_from_ = capacity;
  over_ = true;
}

void field::long_piece(char c, i64 n) {
  if (over_ || pieces_ + 2 > max_pieces) return overflow(n);
  if (used_ > text_from_) {
    piece_[pieces_++] = {used_ - text_from_, text_from_, 0};
    width_ += used_ - text_from_;
    text_from_ = used_;
  }
  piece_[pieces_++] = {n, 0, c};
  width_ += n;
}

void field::stars(i64 w) {
  pieces_ = used_ = text_from_ = 0;
  over_ = false;
  width_ = 0;
  if (w > 0) {
    piece_[pieces_++] = {w, 0, '*'};
    width_ = w;
  }
}

void field::store(char* p) const {
  for (i32 i = 0; i < pieces_; ++i) {
    const piece& q = piece_[i];
    if (q.fill)
      set(p, q.fill, static_cast<u64>(q.n));
    else
      copy(p, own_ + q.at, static_cast<u64>(q.n));
    p += q.n;
  }
  copy(p, own_ + text_from_, static_cast<u64>(used_ - text_from_));
}

bool add_unit(char* d, i64 keep) {
  i64 i = keep - 1;
  while (i >= 0 && d[i] == '9') d[i--] = '0';
  if (i >= 0) {
    ++d[i];
    return false;
  }
  d[0] = '1';
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// The statement's modes.

bool f77(const context& c) { return (c.flags & SF_F77_WRITE) != 0; }
bool g_editing(const context& c) { return (c.flags & FMT_G_EDITING) != 0; }
char symbol(const context& c) {
  return (c.flags & (SF_DECIMAL_POINT | SF_DECIMAL_COMMA)) == SF_DECIMAL_COMMA ? ',' : '.';
}
// The sign character of a value: '-', '+' under SP, or none (0).
char sign_of(const context& c, bool negative) {
  return negative ? '-' : c.sign_mode == 1 ? '+' : 0;
}

[[gnu::always_inline]] inline void put_sign(out& f, char sign) {
  if (sign) f.chr(sign);
}

i64 floor_div(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The characters from..to of a digit string of len digits, '0' beyond it.
[[gnu::always_inline]] inline void digits_from(out& f, const char* ds, i64 len, i64 from,
                                               i64 to) {
  if (to <= from) return;
  if (from < len) {
    const i64 end = to < len ? to : len;
    f.chars(ds + from, end - from);
    from = end;
  }
  f.run('0', to - from);
}

// The start of a field of a value below one that needs n characters: in a
// wider field blanks and a '0' before the point, in one of exactly n the
// sign and the point alone; false after asterisks when w < n. A minimal
// field (w = 0) passes n + 1.
[[gnu::always_inline]] inline bool below_one(out& f, const context& c, i64 w, i64 n,
                                             char sign) {
  if (w < n) {
    f.stars(w);
    return false;
  }
  if (w > n) f.run(' ', w - n - 1);
  put_sign(f, sign);
  if (w > n) f.chr('0');
  f.chr(symbol(c));
  return true;
}

// The exponent part of a field for the exponent x: without Ee the letter,
// the sign and two digits for |x| < 100, else the sign and all digits;
// with Ee the letter, the sign and exactly e digits, or nothing that fits.
// The E and ES forms count no digit for x = 0, the EN form one.
struct exponent_part {
  bool fits = true;
  i64 length = 0;
  // At most 16 characters each, since an exponent (a point less the scale
  // factor, both 32-bit) has at most 11 digits: the letter and sign, or the
  // whole short form.
  char head[24];
  i32 head_n = 0;
  i64 zeros = 0;  // after head
  char tail[24];  // the digits after the zeros
  i32 tail_n = 0;

  exponent_part(i64 x, bool has_e, i64 e, char letter, bool zero_has_digit) {
    const u64 mag = x < 0 ? 0 - static_cast<u64>(x) : static_cast<u64>(x);
    const char sign = x < 0 ? '-' : '+';
    if (!has_e && mag < 100) {
      head[0] = letter;
      head[1] = sign;
      memcpy(head + 2, digits::pairs + 2 * mag, 2);
      head_n = length = 4;
      return;
    }
    char dig[24];
    i32 nd = 0;
    for (u64 m = mag; m; m /= 10) dig[nd++] = static_cast<char>('0' + m % 10);
    if (!has_e) {
      head[head_n++] = sign;
      while (nd) head[head_n++] = dig[--nd];
      length = head_n;
      return;
    }
    if (mag == 0 && zero_has_digit) dig[nd++] = '0';
    if (nd > e) {
      fits = false;
      return;
    }
    head[0] = letter;
    head[1] = sign;
    head_n = 2;
    zeros = e - nd;
    while (nd) tail[tail_n++] = dig[--nd];
    length = e + 2;
  }

  [[gnu::always_inline]] void put(out& f) const {
    f.shorts(head, head_n);
    f.run('0', zeros);
    f.shorts(tail, tail_n);
  }
};

// ---------------------------------------------------------------------------
// Values.

enum class kind_class { zero, finite, infinity, nan };

struct classified {
  kind_class c;
  bool negative;
};

[[gnu::always_inline]] inline classified classify(const real_value& v) {
  if (v.size == 4) {
    u32 b;
    memcpy(&b, v.bytes, 4);
    const bool neg = b >> 31;
    if (((b >> 23) & 0xff) == 0xff) return {(b & 0x7fffff) ? kind_class::nan : kind_class::infinity, neg};
    return {(b << 1) ? kind_class::finite : kind_class::zero, neg};
  }
  if (v.size == 8) {
    u64 b;
    memcpy(&b, v.bytes, 8);
    const bool neg = b >> 63;
    if (((b >> 52) & 0x7ff) == 0x7ff)
      return {(b & 0xfffffffffffffull) ? kind_class::nan : kind_class::infinity, neg};
    return {(b << 1) ? kind_class::finite : kind_class::zero, neg};
  }
  u64 lo, hi;
  memcpy(&lo, v.bytes, 8);
  memcpy(&hi, v.bytes + 8, 8);
  const bool neg = hi >> 63;
  if (((hi >> 48) & 0x7fff) == 0x7fff)
    return {((hi & 0xffffffffffffull) | lo) ? kind_class::nan : kind_class::infinity, neg};
  return {((hi << 1) | lo) ? kind_class::finite : kind_class::zero, neg};
}

enum : u32 { dir_nearest = 0, dir_down = 1, dir_up = 2, dir_zero = 3 };

// n significant digits of the finite nonzero v rounded in dir into out;
// whether nonzero digits were dropped. The conversions take no
// floating-point step, so the caller's flags stay as they are.
bool convert(const real_value& v, u32 dir, i32 n, digit_string& out) {
  decimal_conversion_mode m{dir, 1, n};
  u32 exc = 0;
  if (v.size == 4) {
    float x;
    memcpy(&x, v.bytes, 4);
    single_to_decimal(&x, &m, &out.r, &exc);
  } else if (v.size == 8) {
    double x;
    memcpy(&x, v.bytes, 8);
    double_to_decimal(&x, &m, &out.r, &exc);
  } else {
    quadruple q;
    memcpy(&q, v.bytes, 16);
    __x86quad__k_quadruple_to_decimal(&q, &m, &out.r, &exc);
  }
  out.point = out.r.exponent + out.r.ndigits;
  out.negative = out.r.sign != 0;
  return (exc & fp_inexact_mask) != 0;
}

// The default conversions of REAL(4) and REAL(8): to nearest, ties to even.
void convert_default(const real_value& v, i32 n, digit_string& out) {
  int point = 0, sign = 0;
  char* p;
  if (v.size == 4) {
    float x;
    memcpy(&x, v.bytes, 4);
    p = seconvert(&x, n, &point, &sign, out.r.ds);
  } else {
    double x;
    memcpy(&x, v.bytes, 8);
    p = econvert(x, n, &point, &sign, out.r.ds);
  }
  if (p != out.r.ds) memmove(out.r.ds, p, static_cast<size_t>(n));
  out.r.ds[n] = '\0';
  out.r.ndigits = n;
  out.point = point;
  out.negative = sign != 0;
}


// Keeps the first keep digits (at least one, at most the count) and adds
// one unit to the last when up; a string of nines becomes 1 followed by
// zeros, one place further up.
void cut(digit_string& s, i32 keep, bool up) {
  s.r.ds[keep] = '\0';
  s.r.ndigits = keep;
  if (up && add_unit(s.r.ds, keep)) ++s.point;
}

// Whether the first keep digits of the truncated s go up one unit under r,
// judged by the digits dropped and whether the conversion dropped nonzero
// digits beyond them (tail); -1 when the string ends too early to tell a
// half. Halves go to even under NEAREST, away from zero under the others.
int raises(const digit_string& s, i32 keep, rounding r, bool tail) {
  const char* d = s.r.ds;
  const i32 n = s.r.ndigits;
  auto nonzero_from = [&](i32 from) {
    for (i32 i = from; i < n; ++i)
      if (d[i] != '0') return true;
    return tail;
  };
  switch (r) {
    case rounding::zero:
      return 0;
    case rounding::up:
      return !s.negative && nonzero_from(keep);
    case rounding::down:
      return s.negative && nonzero_from(keep);
    default:
      break;
  }
  if (keep >= n) return tail ? -1 : 0;
  const char c = d[keep];
  if (r != rounding::nearest || c != '5') return c >= '5';
  if (nonzero_from(keep + 1)) return 1;
  return (d[keep - 1] - '0') & 1;
}

// Whether the finite nonzero v, whose decimal point stands at point, lies
// exactly halfway between two numbers of n significant digits, n above 36.
// v = m 2^e with m odd: for e < 0 its digits are those of m 5^-e, which
// end in a 5 at the place 10^e, so there are point - e of them; an integer
// (e >= 0) ends in a 5 only with at most 36 digits.
bool exact_half(const real_value& v, i64 point, i32 n) {
  unsigned __int128 m;
  i64 e;
  if (v.size == 4) {
    u32 b;
    memcpy(&b, v.bytes, 4);
    const u32 ex = (b >> 23) & 0xff;
    m = b & 0x7fffff;
    if (ex) m |= 1u << 23;
    e = ex ? static_cast<i64>(ex) - 150 : -149;
  } else if (v.size == 8) {
    u64 b;
    memcpy(&b, v.bytes, 8);
    const u64 ex = (b >> 52) & 0x7ff;
    m = b & 0xfffffffffffffull;
    if (ex) m |= 1ull << 52;
    e = ex ? static_cast<i64>(ex) - 1075 : -1074;
  } else {
    u64 lo, hi;
    memcpy(&lo, v.bytes, 8);
    memcpy(&hi, v.bytes + 8, 8);
    const u64 ex = (hi >> 48) & 0x7fff;
    m = static_cast<unsigned __int128>(hi & 0xffffffffffffull) << 64 | lo;
    if (ex) m |= static_cast<unsigned __int128>(1) << 112;
    e = ex ? static_cast<i64>(ex) - 16495 : -16494;
  }
  const u64 low = static_cast<u64>(m);
  e += low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(static_cast<u64>(m >> 64));
  return e < 0 && point - e == static_cast<i64>(n) + 1;
}

}  // namespace

bool truncated_digits(const real_value& v, i32 n, digit_string& out) {
  return convert(v, dir_zero, n, out);
}

void significant_digits(const real_value& v, i32 n, rounding r, digit_string& out) {
  if (r == rounding::processor) {
    if (v.size == 16)
      convert(v, __xgetRD(), n, out);
    else
      convert_default(v, n, out);
    return;
  }
  if (r != rounding::compatible) {
    // The conversions' own direction for UP, DOWN, ZERO and NEAREST.
    static constexpr u32 direction[] = {0, dir_up, dir_down, dir_zero, dir_nearest};
    convert(v, direction[static_cast<int>(r)], n, out);
    return;
  }
  // Halves away from zero: truncated to one more digit, that digit decides.
  if (n < 511) {
    const bool tail = convert(v, dir_zero, n + 1, out);
    cut(out, n, raises(out, n, rounding::compatible, tail) == 1);
    return;
  }
  // No record holds a 512th digit: an exact half is told from the value's
  // bits, and anything else rounds as to nearest.
  if (!convert(v, dir_zero, n, out)) return;
  if (exact_half(v, out.point, n))
    cut(out, n, true);
  else
    convert(v, dir_nearest, n, out);
}

// ---------------------------------------------------------------------------
// The special fields.

void infinity_field(field& fl, const context& c, i64 w, i64 d, bool negative) {
  out f(fl);
  if (w < 0) return f.fail(err::negative_field_width);
  const char sign = sign_of(c, negative);
  const i64 s = sign != 0;
  if (!f77(c)) {
    if (w == 0) {
      put_sign(f, sign);
      return f.chars("Inf", 3);
    }
    if (w < s + 3) return f.stars(w);
    const bool whole = w >= s + 8;
    f.run(' ', w - s - (whole ? 8 : 3));
    put_sign(f, sign);
    return whole ? f.chars("Infinity", 8) : f.chars("Inf", 3);
  }
  if (w == 0) return;  // an empty field
  if (w < 4) return f.stars(w);
  // Left-justified; "Infinity" when the descriptor shows eight digits.
  put_sign(f, sign);
  const i64 room = w - s;
  i64 shown = d;
  if (!g_editing(c)) shown = c.scale <= 0 ? d + c.scale : d + 1;
  i64 letters = 3;
  if (shown >= 8 && room >= 4) letters = room < 8 ? room : 8;
  f.chars("Infinity", letters);
  f.run(' ', room - letters);
}

void nan_field(field& fl, const context& c, i64 w, bool negative) {
  out f(fl);
  if (w < 0) return f.fail(err::negative_field_width);
  const char sign = sign_of(c, negative);
  const i64 s = sign != 0;
  if (w == 0) {
    if (f77(c)) return;  // an empty field
    put_sign(f, sign);
    return f.chars("NaN", 3);
  }
  if (w < s + 3 || (f77(c) && w < 4)) return f.stars(w);
  if (!f77(c)) f.run(' ', w - s - 3);
  put_sign(f, sign);
  f.chars("NaN", 3);
  if (f77(c)) f.run(' ', w - s - 3);
}

void e_zero_field(field& fl, const context& c, i64 w, i64 d, i64 e, char letter) {
  out f(fl);
  if (w < 0 || d < 0 || e < 0) return f.fail(err::negative_field_width);
  const exponent_part x(0, true, e, letter, false);
  if (w == 0) {
    if (!f77(c)) return f.fail(err::zero_field_width);
    return x.put(f);
  }
  const i64 k = c.scale;
  // Checked before the field is reserved, so that a refused zero leaves
  // the record as it was.
  if (!f77(c) && !(-d < k && k < d + 2)) return f.fail(err::scale_out_of_range);
  const char sign = c.sign_mode == 1 ? '+' : 0;  // a zero shows no '-'
  const i64 s = sign != 0;
  if (!f77(c) && k > 0) {
    const i64 n = s + d + e + 4;
    if (w < n) return f.stars(w);
    f.run(' ', w - n);
    put_sign(f, sign);
    f.run('0', k);
    f.chr(symbol(c));
    f.run('0', d - k + 1);
    return x.put(f);
  }
  if (!below_one(f, c, w, s + d + e + 3, sign)) return;
  f.run('0', d);
  x.put(f);
}

void es_zero_field(field& fl, const context& c, i64 w, i64 d, i64 e) {
  out f(fl);
  if (w < 0 || d < 0 || e < 0) return f.fail(err::negative_field_width);
  const char sign = c.sign_mode == 1 ? '+' : 0;
  const i64 n = (sign != 0) + d + e + 4;
  if (w < n) return f.stars(w);
  f.run(' ', w - n);
  put_sign(f, sign);
  f.chr('0');
  f.chr(symbol(c));
  f.run('0', d);
  exponent_part(0, true, e, 'E', false).put(f);
}

void f_zero_field(field& fl, const context& c, i64 w, i64 d, bool negative) {
  out f(fl);
  if (w < 0 || d < 0) return f.fail(err::negative_field_width);
  // A FORTRAN 77 compatible zero is never negative.
  const char sign = sign_of(c, negative && !f77(c));
  const i64 s = sign != 0;
  const i64 n = s + d + 1;
  // Without fraction digits the '0' stays.
  if (d == 0 && w > 0 && w < n + 1) return f.stars(w);
  if (below_one(f, c, w ? w : n + 1, n, sign)) f.run('0', d);
}

void g_zero_field(field& fl, const context& c, i64 w, i64 d, i64 e) {
  if (w < 0 || d < 0 || e < 0) return fl.fail(err::negative_field_width);
  if (f77(c)) {
    // The F form of zero in w - e - 2 characters, then e + 2 blanks; no
    // field at all for w = 0, asterisks where the blanks alone do not fit.
    if (w == 0) return fl.nothing();
    if (w < e + 2) return fl.stars(w);
    f_zero_field(fl, c, w - e - 2, 0, false);
    out f(fl);
    return f.run(' ', e + 2);
  }
  out f(fl);
  const char sign = c.sign_mode == 1 ? '+' : 0;
  const i64 s = sign != 0;
  if (d == 0) {
    if (c.scale != 1) return f.fail(err::scale_out_of_range);
    const i64 n = s + e + 5;
    if (w < n) return f.stars(w);
    f.run(' ', w - n);
    put_sign(f, sign);
    f.chr('0');
    f.chr(symbol(c));
    f.chr('0');
    return exponent_part(0, true, e, 'E', false).put(f);
  }
  if (d == 1) {
    const i64 n = s + e + 4;
    if (w < n) return f.stars(w);
    f.run(' ', w - n);
    put_sign(f, sign);
    f.chr('0');
    f.chr(symbol(c));
    return f.run(' ', e + 2);
  }
  if (!below_one(f, c, w, s + d + e + 2, sign)) return;
  f.run('0', d - 1);
  f.run(' ', e + 2);
}

// ---------------------------------------------------------------------------
// The layouts of digit strings.

namespace {

// The layouts of the len digits at ds.
void e_layout_of(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e, char letter,
                 bool negative, i64 point, const char* ds, i64 len) {
  out f(fl);
  if (w < 0 || d < 0 || e < 0) return f.fail(err::negative_field_width);
  while (len && *ds == '0') {
    ++ds;
    --len;
    --point;
  }
  const i64 k = c.scale;
  // A scale factor the form cannot show gives asterisks, as a field too
  // narrow does.
  if (!(-d < k && k < d + 2)) return f.stars(w);
  const exponent_part x(point - k, has_e, e, letter, false);
  if (!x.fits || (has_e && e == 0 && f77(c))) return f.stars(w);
  const char sign = sign_of(c, negative);
  const i64 s = sign != 0;
  if (k > 0) {
    const i64 n = s + d + x.length + 2;
    if (w < n) return f.stars(w);
    f.run(' ', w - n);
    put_sign(f, sign);
    digits_from(f, ds, len, 0, k);
    f.chr(symbol(c));
    digits_from(f, ds, len, k, d + 1);
    return x.put(f);
  }
  if (!below_one(f, c, w, s + d + x.length + 1, sign)) return;
  f.run('0', -k);
  digits_from(f, ds, len, 0, d + k);
  x.put(f);
}

void es_layout_of(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e, bool negative,
                  i64 point, const char* ds, i64 len) {
  out f(fl);
  if (w < 0 || d < 0 || e < 0) return f.fail(err::negative_field_width);
  if (!len || *ds < '0' || *ds > '9') return f.stars(w);
  const exponent_part x(point - 1, has_e, e, 'E', false);
  if (!x.fits) return f.stars(w);
  const char sign = sign_of(c, negative);
  const i64 n = (sign != 0) + d + x.length + 2;
  if (w < n) return f.stars(w);
  f.run(' ', w - n);
  put_sign(f, sign);
  f.chr(ds[0]);
  f.chr(symbol(c));
  digits_from(f, ds, len, 1, d + 1);
  x.put(f);
}

}  // namespace

void e_layout(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e, char letter,
              bool negative, i64 point, const char* digits) {
  e_layout_of(f, c, w, d, e, has_e, letter, negative, point, digits,
              static_cast<i64>(strnlen(digits, 511)));
}

void es_layout(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e, bool negative,
               i64 point, const char* digits) {
  es_layout_of(f, c, w, d, e, has_e, negative, point, digits,
               static_cast<i64>(strnlen(digits, 511)));
}

void en_layout(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e, bool negative,
               i64 count, i64 exponent, const char* given) {
  out f(fl);
  if (w < 0 || d < 0 || e < 0) return f.fail(err::negative_field_width);
  if (*given < '0' || *given > '9') return f.stars(w);
  char ds[512];
  i64 len = static_cast<i64>(strnlen(given, 511));
  memcpy(ds, given, static_cast<size_t>(len));
  const i64 p = count + exponent;
  i64 i = p - 3 * floor_div(p - 1, 3);  // 1, 2 or 3 integer digits
  i64 x = p - i;
  // Rounds once more at the last digit shown, when the string goes on.
  const i64 shown = i + d;
  if (shown < len) {
    const rounding r = rounding_of(c.flags);
    bool up = false;
    if (r == rounding::nearest || r == rounding::compatible || r == rounding::processor) {
      up = ds[shown] >= '5';
    } else if ((r == rounding::up && !negative) || (r == rounding::down && negative)) {
      for (i64 j = shown; j < len && !up; ++j) up = ds[j] != '0';
    }
    len = shown;
    if (up && add_unit(ds, shown) && ++i == 4) {
      i = 1;
      x += 3;
    }
  }
  const exponent_part xp(x, has_e, e, 'E', true);
  if (!xp.fits) return f.stars(w);
  const char sign = sign_of(c, negative);
  const i64 n = (sign != 0) + i + d + xp.length + 1;
  if (w < n) return f.stars(w);
  f.run(' ', w - n);
  put_sign(f, sign);
  digits_from(f, ds, len, 0, i);
  f.chr(symbol(c));
  digits_from(f, ds, len, i, i + d);
  xp.put(f);
}

void f_layout(field& fl, const context& c, i64 w, i64 d, bool negative, i64 point,
              const char* ds) {
  if (w < 0 || d < 0) return fl.fail(err::negative_field_width);
  while (*ds == '0') {
    ++ds;
    --point;
  }
  if (!*ds) return f_zero_field(fl, c, w, d, negative);
  out f(fl);
  const i64 len = static_cast<i64>(strnlen(ds, 511));
  if (!g_editing(c)) point += c.scale;
  const char sign = sign_of(c, negative);
  const i64 s = sign != 0;
  if (point > 0) {
    const i64 n = s + point + d + 1;
    if (w > 0 && w < n) return f.stars(w);
    if (w > 0) f.run(' ', w - n);
    put_sign(f, sign);
    digits_from(f, ds, len, 0, point);
    f.chr(symbol(c));
    return digits_from(f, ds, len, point, point + d);
  }
  const i64 n = s + d + 1;
  if (!below_one(f, c, w ? w : n + 1, n, sign)) return;
  const i64 zeros = -point < d ? -point : d;
  f.run('0', zeros);
  digits_from(f, ds, len, 0, d - zeros);
}

// ---------------------------------------------------------------------------
// E, D, ES and EN editing.

namespace {

constexpr i64 max_digits = 511;

// w, d and (for the forms with Ee) e below 0 are refused before anything
// else, e as a width is.
bool negative_operand(field& f, i64 w, i64 d, i64 e, bool has_e) {
  if (w >= 0 && d >= 0 && (!has_e || e >= 0)) return false;
  f.fail(err::negative_field_width);
  return true;
}

}  // namespace

void e_editing(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e, char letter,
               const real_value& v, bool three_digit_f77) {
  if (negative_operand(fl, w, d, e, has_e)) return;
  const classified cl = classify(v);
  if (!has_e) e = 2;
  if (cl.c == kind_class::zero) return e_zero_field(fl, c, w, d, e, letter);
  if (w == 0) {
    if (f77(c)) return fl.nothing();
    return fl.fail(err::zero_field_width);
  }
  if (cl.c == kind_class::infinity) return infinity_field(fl, c, w, d, cl.negative);
  if (cl.c == kind_class::nan) return nan_field(fl, c, w, cl.negative);
  const i64 k = c.scale;
  i64 n;
  if (0 < k && k < d + 2) {
    n = d + 1;
  } else if (-d < k && k <= 0) {
    n = d + k;
  } else {
    // The FORTRAN 77 form takes w digits after the point, which never fit.
    if (f77(c) && !has_e) return fl.stars(w);
    return fl.fail(err::scale_out_of_range);
  }
  if (n > max_digits) n = max_digits;
  digit_string s;
  significant_digits(v, static_cast<i32>(n), rounding_of(c.flags), s);
  if (three_digit_f77 && f77(c)) {
    const i64 x = s.point - k;
    if (x > -1000 && x < 1000)
      return e_layout_of(fl, c, w, d, 3, true, letter, s.negative, s.point, s.digits(), s.count());
  }
  e_layout_of(fl, c, w, d, e, has_e, letter, s.negative, s.point, s.digits(), s.count());
}

namespace {

// What ES and EN do before any digit: the operands, the zero width (no
// minimal form, FORTRAN 77 included), and the fields of zero, Infinity and
// NaN. True when that settled the field.
bool settled_without_digits(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e,
                            const real_value& v) {
  if (negative_operand(fl, w, d, e, has_e)) return true;
  if (w == 0) {
    fl.fail(err::zero_field_width);
    return true;
  }
  const classified cl = classify(v);
  switch (cl.c) {
    case kind_class::zero:
      es_zero_field(fl, c, w, d, has_e ? e : 2);
      return true;
    case kind_class::infinity:
      infinity_field(fl, c, w, d, cl.negative);
      return true;
    case kind_class::nan:
      nan_field(fl, c, w, cl.negative);
      return true;
    case kind_class::finite:
      break;
  }
  return false;
}

}  // namespace

void es_editing(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e,
                const real_value& v) {
  if (settled_without_digits(fl, c, w, d, e, has_e, v)) return;
  const i64 n = d + 1 < max_digits ? d + 1 : max_digits;
  digit_string s;
  significant_digits(v, static_cast<i32>(n), rounding_of(c.flags), s);
  es_layout_of(fl, c, w, d, e, has_e, s.negative, s.point, s.digits(), s.count());
}

void en_editing(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e,
                const real_value& v) {
  if (settled_without_digits(fl, c, w, d, e, has_e, v)) return;
  // The digits shown depend on the exponent: truncated digits give it
  // exactly, and one rounding at the last digit shown follows from them.
  // PROCESSOR_DEFINED rounds halves away from zero here.
  rounding r = rounding_of(c.flags);
  if (r == rounding::processor) r = rounding::compatible;
  digit_string s;
  const i64 n = d + 4 < max_digits ? d + 4 : max_digits;
  const bool tail = truncated_digits(v, static_cast<i32>(n), s);
  const i64 p = s.point;
  const i64 keep = p - 3 * floor_div(p - 1, 3) + d;
  if (keep < s.count()) {
    cut(s, static_cast<i32>(keep), raises(s, static_cast<i32>(keep), r, tail) == 1);
  } else {
    const int up = raises(s, s.count(), r, tail);
    if (up >= 0)
      cut(s, s.count(), up == 1);
    else
      significant_digits(v, static_cast<i32>(max_digits), r, s);
  }
  en_layout(fl, c, w, d, e, has_e, s.negative, s.count(), s.point - s.count(), s.digits());
}

}  // namespace varn::rec::real
