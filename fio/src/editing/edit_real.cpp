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

bool field::ends_in_stars() const {
  if (over_) return true;
  if (used_ > text_from_) return own_[used_ - 1] == '*';
  if (!pieces_) return false;
  const piece& q = piece_[pieces_ - 1];
  return (q.fill ? q.fill : own_[q.at + q.n - 1]) == '*';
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
  return negative ? '-' : c.sign_mode == SIGN_PLUS ? '+' : 0;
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

// The finite nonzero v rounded in dir into out: n significant digits
// (form 1) or n digits after the point (form 0); the exception mask, whose
// overflow bit refuses a request of more than 511 digits. The conversions
// take no floating-point step, so the caller's flags stay as they are.
u32 convert_form(const real_value& v, u32 dir, u32 form, i32 n, digit_string& out) {
  decimal_conversion_mode m{dir, form, n};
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
  return exc;
}

// n significant digits of the finite nonzero v rounded in dir into out;
// whether nonzero digits were dropped.
bool convert(const real_value& v, u32 dir, i32 n, digit_string& out) {
  return (convert_form(v, dir, 1, n, out) & fp_inexact_mask) != 0;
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
int raises(const char* d, i64 n, i64 keep, rounding r, bool tail, bool negative) {
  auto nonzero_from = [&](i64 from) {
    for (i64 i = from; i < n; ++i)
      if (d[i] != '0') return true;
    return tail;
  };
  switch (r) {
    case rounding::zero:
      return 0;
    case rounding::up:
      return !negative && nonzero_from(keep);
    case rounding::down:
      return negative && nonzero_from(keep);
    default:
      break;
  }
  if (keep >= n) return tail ? -1 : 0;
  const char c = d[keep];
  if (r != rounding::nearest || c != '5') return c >= '5';
  if (nonzero_from(keep + 1)) return 1;
  return keep > 0 && ((d[keep - 1] - '0') & 1);
}
int raises(const digit_string& s, i32 keep, rounding r, bool tail) {
  return raises(s.r.ds, s.r.ndigits, keep, r, tail, s.negative);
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
// The F form's digits.

namespace {

// PROCESSOR_DEFINED as the mode it stands for: to nearest for REAL(4) and
// REAL(8), the calling thread's direction for REAL(16).
rounding concrete(rounding r, i32 size) {
  if (r != rounding::processor) return r;
  if (size != 16) return rounding::nearest;
  switch (__xgetRD()) {
    case dir_down:
      return rounding::down;
    case dir_up:
      return rounding::up;
    case dir_zero:
      return rounding::zero;
    default:
      return rounding::nearest;
  }
}

// Leading zeros dropped; zeros alone leave no digit.
void settle(fixed_string& out, const char* ds, i64 len, i64 point) {
  while (len && *ds == '0') {
    ++ds;
    --len;
    --point;
  }
  while (len && ds[len - 1] == '0') --len;
  out.ds = ds;
  out.len = len;
  out.point = point;
}

// The exact decimal expansion of the finite nonzero REAL(8) v into out (at
// most 767 digits, no NUL): its count, and the point as in a digit string.
i64 exact_digits_r8(const real_value& v, char* out, i64& point) {
  u64 b;
  memcpy(&b, v.bytes, 8);
  const u64 ex = (b >> 52) & 0x7ff;
  u64 m = b & 0xfffffffffffffull;
  if (ex) m |= 1ull << 52;
  i64 e = ex ? static_cast<i64>(ex) - 1075 : -1074;
  const int z = __builtin_ctzll(m);
  m >>= z;
  e += z;
  // An integer in 32-bit limbs, least significant first: m 5^-e (the value
  // times 10^-e) for e < 0, else m 2^e.
  u32 w[90];
  int nw = 0;
  w[nw++] = static_cast<u32>(m);
  if (m >> 32) w[nw++] = static_cast<u32>(m >> 32);
  auto mul = [&](u32 f) {
    u64 c = 0;
    for (int i = 0; i < nw; ++i) {
      c += static_cast<u64>(w[i]) * f;
      w[i] = static_cast<u32>(c);
      c >>= 32;
    }
    if (c) w[nw++] = static_cast<u32>(c);
  };
  if (e < 0) {
    for (i64 k = -e; k > 0; k -= 13) {
      u32 f = 1;
      for (i64 j = 0; j < (k < 13 ? k : 13); ++j) f *= 5;
      mul(f);
    }
  } else {
    for (i64 k = e; k > 0; k -= 31) mul(1u << (k < 31 ? k : 31));
  }
  char rev[810];
  i64 nd = 0;
  while (nw) {
    u64 r = 0;
    for (int i = nw - 1; i >= 0; --i) {
      const u64 cur = r << 32 | w[i];
      w[i] = static_cast<u32>(cur / 1000000000u);
      r = cur % 1000000000u;
    }
    while (nw && !w[nw - 1]) --nw;
    for (int j = 0; j < 9; ++j, r /= 10) rev[nd++] = static_cast<char>('0' + r % 10);
  }
  while (nd > 1 && rev[nd - 1] == '0') --nd;
  for (i64 i = 0; i < nd; ++i) out[i] = rev[nd - 1 - i];
  point = nd + (e < 0 ? e : 0);
  return nd;
}

}  // namespace

void fixed_digits(const real_value& v, i64 n, rounding r, fixed_string& out) {
  r = concrete(r, v.size);
  digit_string& s = out.s;
  out.negative = classify(v).negative;
  out.below_unit = false;
  // The conversion's fixed form, while the digits fit a record.
  if (n >= 0 && n < 510) {
    if (r != rounding::compatible) {
      static constexpr u32 direction[] = {0, dir_up, dir_down, dir_zero, dir_nearest};
      if (!(convert_form(v, direction[static_cast<int>(r)], 0, static_cast<i32>(n), s) &
            fp_overflow_mask))
        return settle(out, s.r.ds, s.r.ndigits, s.point);
    } else if (!(convert_form(v, dir_zero, 0, static_cast<i32>(n + 1), s) & fp_overflow_mask)) {
      // Halves away from zero: the one more digit decides.
      const i64 keep = s.r.ndigits - 1;
      const bool up = s.r.ds[keep] >= '5';
      if (keep == 0) {
        s.r.ds[0] = '1';
        return settle(out, s.r.ds, up ? 1 : 0, s.point + 1);
      }
      if (up && add_unit(s.r.ds, keep)) ++s.point;
      return settle(out, s.r.ds, keep, s.point);
    }
  }
  // Otherwise from the count of integer digits: the place is the S-th
  // significant digit.
  const bool tail = convert(v, dir_zero, 1, s);
  const i64 S = s.point + n;
  if (S <= 0) {
    // Below one unit of the place: a unit of it or nothing, and no string
    // of zeros as long as the place is far.
    bool up;
    switch (r) {
      case rounding::up:
        up = !out.negative;
        break;
      case rounding::down:
        up = out.negative;
        break;
      case rounding::zero:
        up = false;
        break;
      default:
        up = S == 0 && (s.r.ds[0] > '5' ||
                        (s.r.ds[0] == '5' && (tail || r == rounding::compatible)));
        break;
    }
    out.below_unit = true;
    s.r.ds[0] = '1';
    s.r.ds[1] = '\0';
    out.ds = s.r.ds;
    out.len = up ? 1 : 0;
    out.point = 1 - n;
    return;
  }
  if (S <= 511) {
    significant_digits(v, static_cast<i32>(S), r, s);
    return settle(out, s.r.ds, s.r.ndigits, s.point);
  }
  // More digits than a record holds: exact when the rest are zeros.
  if (!convert(v, dir_zero, 511, s)) return settle(out, s.r.ds, s.r.ndigits, s.point);
  if (v.size == 8) {
    i64 point;
    i64 len = exact_digits_r8(v, out.wide, point);
    const i64 keep = point + n;
    if (keep < len) {
      const bool up = raises(out.wide, len, keep, r, false, out.negative) == 1;
      len = keep;
      if (up && add_unit(out.wide, keep)) ++point;
    }
    return settle(out, out.wide, len, point);
  }
  // REAL(16): rounded at the 511th digit.
  significant_digits(v, 511, r, s);
  settle(out, s.r.ds, s.r.ndigits, s.point);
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
  const char sign = c.sign_mode == SIGN_PLUS ? '+' : 0;  // a zero shows no '-'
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
  const char sign = c.sign_mode == SIGN_PLUS ? '+' : 0;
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
    // field at all for w = 0, asterisks where no F form fits.
    if (w == 0) return fl.nothing();
    if (w <= e + 2) return fl.stars(w);
    f_zero_field(fl, c, w - e - 2, 0, false);
    out f(fl);
    return f.run(' ', e + 2);
  }
  out f(fl);
  const char sign = c.sign_mode == SIGN_PLUS ? '+' : 0;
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
  // The longest string a directed conversion gives: every integer digit of
  // the largest REAL(16) and the fraction digits F editing asks of it.
  f_layout(fl, c, w, d, negative, point, ds, static_cast<i64>(strnlen(ds, 4933 + 16496 + 1)));
}

void f_layout(field& fl, const context& c, i64 w, i64 d, bool negative, i64 point,
              const char* ds, i64 len) {
  if (w < 0 || d < 0) return fl.fail(err::negative_field_width);
  while (len && *ds == '0') {
    ++ds;
    --len;
    --point;
  }
  if (!len) return f_zero_field(fl, c, w, d, negative);
  out f(fl);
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

namespace {

// E editing, its digits rounded from t, the value's digits truncated (tail:
// nonzero digits beyond them), where t reaches past the last digit shown;
// else converted.
void e_editing_of(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e, char letter,
                  const real_value& v, bool three_digit_f77, digit_string* t, bool tail) {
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
  digit_string own;
  digit_string& s = t && n < t->count() ? *t : own;
  if (&s == t)
    cut(s, static_cast<i32>(n),
        raises(s, static_cast<i32>(n), concrete(rounding_of(c.flags), v.size), tail) == 1);
  else
    significant_digits(v, static_cast<i32>(n), rounding_of(c.flags), s);
  if (three_digit_f77 && f77(c)) {
    const i64 x = s.point - k;
    if (x > -1000 && x < 1000)
      return e_layout_of(fl, c, w, d, 3, true, letter, s.negative, s.point, s.digits(), s.count());
  }
  e_layout_of(fl, c, w, d, e, has_e, letter, s.negative, s.point, s.digits(), s.count());
}

}  // namespace

void e_editing(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e, char letter,
               const real_value& v, bool three_digit_f77) {
  e_editing_of(fl, c, w, d, e, has_e, letter, v, three_digit_f77, nullptr, false);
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

// ---------------------------------------------------------------------------
// F and G editing.

namespace {

// The places after the point that F editing asks of a kind: every one a
// REAL(4) or REAL(8) value has, and the cap of the digit strings of REAL(16).
i64 fraction_places(i64 n, i32 size) {
  const i64 cap = size == 4 ? 150 : size == 8 ? 1074 : 16496;
  return n < cap ? n : cap;
}

// The truncated digits t of a magnitude (tail: nonzero digits dropped)
// against 0.b times 10^point: -1, 0 or 1.
int compare(const digit_string& t, bool tail, const char* b, i64 bn, i64 point) {
  if (t.point != point) return t.point < point ? -1 : 1;
  const i64 n = t.count() > bn ? t.count() : bn;
  for (i64 i = 0; i < n; ++i) {
    const char x = i < t.count() ? t.digits()[i] : '0';
    const char y = i < bn ? b[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return tail ? 1 : 0;
}

}  // namespace

void f_editing(field& fl, const context& c, i64 w, i64 d, const real_value& v) {
  if (w < 0 || d < 0) return fl.fail(err::negative_field_width);
  if (w == 0 && f77(c)) return fl.nothing();
  const classified cl = classify(v);
  switch (cl.c) {
    case kind_class::zero:
      return f_zero_field(fl, c, w, d, false);  // no '-' on a negative zero
    case kind_class::infinity:
      return infinity_field(fl, c, w, d, cl.negative);
    case kind_class::nan:
      return nan_field(fl, c, w, cl.negative);
    case kind_class::finite:
      break;
  }
  const bool g = g_editing(c);
  fixed_string s;
  fixed_digits(v, fraction_places(g ? d : d + c.scale, v.size), rounding_of(c.flags), s);
  if (g && s.point > c.scale && d > 0) --d;
  f_layout(fl, c, w, d, s.negative, s.point, s.ds, s.len);
}

void g_editing(field& fl, const context& c, i64 w, i64 d, i64 e, bool has_e,
               const real_value& v) {
  if (w < 0 || d < 0 || (has_e && e < 0)) return fl.fail(err::negative_field_width);
  if (w == 0 && !f77(c)) return fl.fail(err::zero_field_width);
  context g = c;
  g.flags |= FMT_G_EDITING;
  const classified cl = classify(v);
  switch (cl.c) {
    case kind_class::zero:
      return g_zero_field(fl, g, w, d, has_e ? e : f77(c) && v.size == 16 ? 3 : 2);
    case kind_class::infinity:
      return infinity_field(fl, g, w, d, cl.negative);
    case kind_class::nan:
      return nan_field(fl, g, w, cl.negative);
    case kind_class::finite:
      break;
  }
  // The F form holds magnitudes from 0.1 - r 10^(-d-1) up to below
  // 10^d - r, r the mode's rounding term (0, 1/2 or 1), both bounds
  // 0.b times a power of ten, compared with the value's digits exactly.
  const rounding r = rounding_of(c.flags);
  const i64 dp = (d + 2 < max_digits ? d + 2 : max_digits) - 2;
  int twice_r = 1;
  if (r == rounding::up || (r == rounding::zero && !cl.negative)) twice_r = 2;
  if (r == rounding::down || (r == rounding::zero && cl.negative)) twice_r = 0;
  char b[512];
  i64 bn, point;
  if (twice_r == 0) {
    b[0] = '1';
    bn = 1;
    point = dp + 1;
  } else {
    memset(b, '9', static_cast<size_t>(dp));
    bn = dp;
    point = dp;
    if (twice_r == 1) b[bn++] = '5';
  }
  // One digit more than the bounds take: the E form rounds from them too.
  digit_string t;
  const bool tail = truncated_digits(v, static_cast<i32>(dp + 2), t);
  // Under UP with d = 0 the upper bound is 0: no F form.
  if (bn > 0 && compare(t, tail, b, bn, point) < 0 &&
      compare(t, tail, b, bn, point - dp - 1) >= 0) {
    const i64 n = t.point > 0 ? t.point : 0;  // the integer digits
    const i64 trailing = has_e ? e + 2 : 4;
    if (w - trailing <= 0 || d - n < 0) return fl.stars(w);
    // The F form rounds at the S-th significant digit: from the digits the
    // bounds took when they reach past it, else converted again.
    fixed_string s;
    const i64 S = t.point + d - n;
    if (S >= 1 && S < t.count()) {
      const i32 keep = static_cast<i32>(S);
      s.negative = t.negative;
      cut(t, keep, raises(t, keep, concrete(r, v.size), tail) == 1);
      settle(s, t.r.ds, keep, t.point);
    } else {
      fixed_digits(v, fraction_places(d - n, v.size), r, s);
    }
    // One more integer digit from the rounding costs a fraction digit;
    // with none to give the E form is written.
    const i64 fd = s.point > n ? d - n - 1 : d - n;
    if (fd >= 0) {
      g.scale = static_cast<i32>(n);
      f_layout(fl, g, w - trailing, fd, s.negative, s.point, s.ds, s.len);
      const bool stars = fl.ends_in_stars();
      out f(fl);
      return f.run(stars ? '*' : ' ', trailing);
    }
    return e_editing(fl, g, w, d, e, has_e, 'E', v);
  }
  e_editing_of(fl, g, w, d, e, has_e, 'E', v, false, &t, tail);
}

}  // namespace varn::rec::real

// ---------------------------------------------------------------------------
// The directed conversions of the F form.

namespace varn::rec {

namespace {

char* directed(const real_value& v, int n, bool up, int* p, int* sign, char* buf) {
  using namespace real;
  const classified cl = classify(v);
  *sign = cl.negative;
  *p = 0;
  switch (cl.c) {
    case kind_class::infinity:
      memcpy(buf, "Inf", 4);
      return buf;
    case kind_class::nan:
      memcpy(buf, "NaN", 4);
      return buf;
    case kind_class::zero: {
      const int k = n > 1 ? n : 1;
      memset(buf, '0', static_cast<size_t>(k));
      buf[k] = '\0';
      return buf;
    }
    case kind_class::finite:
      break;
  }
  fixed_string s;
  fixed_digits(v, n, up ? rounding::up : rounding::down, s);
  i64 len, point;
  if (n <= 0 && (s.below_unit || s.len == 0)) {
    // A unit of the place or none, as one digit.
    buf[0] = s.len ? '1' : '0';
    len = 1;
    point = 1 - static_cast<i64>(n);
  } else if (n >= 1 && s.point <= 0) {
    const i64 zeros = s.len ? -s.point : n;
    memset(buf, '0', static_cast<size_t>(zeros));
    memcpy(buf + zeros, s.ds, static_cast<size_t>(s.len));
    len = zeros + s.len;
    point = 0;
    memset(buf + len, '0', static_cast<size_t>(n - len));
    len = n;
  } else {
    memcpy(buf, s.ds, static_cast<size_t>(s.len));
    len = s.point + (n > 0 ? n : 0);
    memset(buf + s.len, '0', static_cast<size_t>(len - s.len));
    point = s.point;
  }
  buf[len] = '\0';
  *p = point < INT32_MAX ? static_cast<int>(point) : INT32_MAX;
  return buf;
}

}  // namespace

char* sfconvert_down(const float* x, int n, int* p, int* sign, char* buf) noexcept {
  return directed(real_of(x, 4), n, false, p, sign, buf);
}
char* sfconvert_up(const float* x, int n, int* p, int* sign, char* buf) noexcept {
  return directed(real_of(x, 4), n, true, p, sign, buf);
}
char* fconvert_down(double x, int n, int* p, int* sign, char* buf) noexcept {
  return directed(real_of(&x, 8), n, false, p, sign, buf);
}
char* fconvert_up(double x, int n, int* p, int* sign, char* buf) noexcept {
  return directed(real_of(&x, 8), n, true, p, sign, buf);
}
char* qfconvert_down(const quadruple* x, int n, int* p, int* sign, char* buf) noexcept {
  return directed(real_of(x, 16), n, false, p, sign, buf);
}
char* qfconvert_up(const quadruple* x, int n, int* p, int* sign, char* buf) noexcept {
  return directed(real_of(x, 16), n, true, p, sign, buf);
}

}  // namespace varn::rec
