// Fields of REAL values in the FORTRAN 77 compatible layout: F or E form by
// an estimate of the decimal exponent, a fixed number of digits per kind.
#include "f77_numbers.h"

#include <cstring>

#include "rederor.h"

// Turns a REAL value into a text field padded with blanks to a width that depends on its kind and
// form, not on its sign. make_field settles zeros, then infinities and NaNs, and only then uses a
// cheap logarithm estimate to choose F or E form; the conversion routines supply the digits and
// f_form or e_form lays them out. The width functions share the estimates but apply ranges of
// their own.
i32 __f90_silog(const float* x) noexcept {
  u32 b;
  std::memcpy(&b, x, 4);
  const i32 m = static_cast<i32>(b & 0x7fffffff);
  // The difference is log2 in fixed point with 12 fraction bits, and 1233/4096 approximates
  // log10(2), hence the shift by 12 + 12. The fraction is taken as linear, which reads slightly
  // low: 10.0 gives 13312 * 1233 >> 24 = 0, not 1.
  return (((m - 0x3f800000) >> 11) * 1233) >> 24;
}

i32 __f90_ilog(double x) noexcept {
  u64 b;
  std::memcpy(&b, &x, 8);
  const u32 h = static_cast<u32>(b >> 32);
  // Log2 with 8 fraction bits, so the shift below is 8 + 12. For 500.0 this is 8 * 256 + 244 =
  // 2292, and the result is 2.
  const i32 t = (static_cast<i32>((h >> 20) & 0x7ff) - 1023) * 256 + static_cast<i32>((h >> 12) & 0xff);
  return (t * 1233) >> 20;
}

i32 __f90_qilog(const quadruple* x) noexcept {
  const u32 top = static_cast<u32>(x->hi >> 48);
  const i32 t = (static_cast<i32>(top & 0x7fff) - 16383) * 256 + static_cast<i32>((x->hi >> 40) & 0xff);
  // 77 + 1/16 is 1233/16, the same ratio as in the other estimates. Multiplying by 1233 directly
  // would overflow 32 bits, as t reaches about four million.
  return (t * 77 + (t >> 4)) >> 16;
}

// This is room to test for, not the length of the field: 0.5 has the estimate -1 and gives 14,
// while make_field writes it in 11 characters.
i32 __f90_width_f77compat(const float* x) noexcept {
  if (*x == 0) return 10;
  const i32 e = __f90_silog(x);
  return e >= 0 && e <= 6 ? 10 : 14;
}

i32 __f90_dwidth_f77compat(double x) noexcept {
  if (x == 0) return 18;
  const i32 e = __f90_ilog(x);
  return e >= 0 && e <= 14 ? 18 : 22;
}

i32 __f90_qwidth_f77compat(quadruple x) noexcept {
  // Only +0 counts as zero here.
  if (x.hi == 0 && x.lo == 0) return 39;
  const i32 e = __f90_qilog(&x);
  return e >= 0 && e <= 35 ? 39 : 44;
}

namespace varn::f77 {

namespace {

struct kind {
  int s;             // significant digits
  int e_field;       // width of E fields, and of Inf and NaN
  char letter;       // exponent letter
  int exp_digits;    // digits of a short exponent
  int letter_below;  // exponents from this magnitude on drop the letter for one more digit
  const char* inf;
};
// No REAL(4) exponent comes near 1000000, so this kind always keeps its letter. The other two lose
// it at 100 and 1000, where the extra digit takes its place and the width stays the same.
constexpr kind k4{6, 15, 'E', 2, 1000000, "Inf"};
constexpr kind k8{14, 23, 'D', 2, 100, "Infinity"};
constexpr kind k16{35, 45, 'Q', 3, 1000, "Infinity"};

void zero(field& f, char mark) {
  const char t[4] = {' ', ' ', '0', mark};
  std::memcpy(f.text, t, 4);
  f.len = f.brk = 4;
}

void special(field& f, const kind& k, bool negative, bool nan) {
  char* p = f.text;
  *p++ = ' ';
  if (negative) *p++ = '-';
  const char* word = nan ? "NaN" : k.inf;
  const size_t n = std::strlen(word);
  std::memcpy(p, word, n);
  p += n;
  while (p < f.text + k.e_field) *p++ = ' ';
  f.len = static_cast<u64>(p - f.text);
  f.brk = static_cast<u64>(k.s + 1);
}

char* blanks(char* p, int n) {
  for (int i = 0; i < n; ++i) *p++ = ' ';
  return p;
}

// digits: p digits before the point then d after (p <= 0: the d alone).
void f_form(field& f, const kind& k, const char* digits, int d, int p, bool negative, char mark) {
  const int g = negative ? 1 : 0;
  char* o = f.text;
  if (p > 0) {
    // The sign takes the place of one blank, and d + p cancels out, so the field is s + 5
    // characters long whatever the value. With p from the conversion instead of the estimate, 10.0
    // still fits: 3 blanks, then "10.00000".
    o = blanks(o, k.s + 4 - d - p - g);
    if (negative) *o++ = '-';
    std::memcpy(o, digits, static_cast<size_t>(p));
    o += p;
    *o++ = mark;
    std::memcpy(o, digits + p, static_cast<size_t>(d));
    o += d;
  } else {
    o = blanks(o, k.s + 3 - g - d);
    if (negative) *o++ = '-';
    *o++ = '0';
    *o++ = mark;
    std::memcpy(o, digits, static_cast<size_t>(d));
    o += d;
  }
  f.len = static_cast<u64>(o - f.text);
  f.brk = static_cast<u64>(k.s + 1);
}

void e_form(field& f, const kind& k, const char* digits, int decpt, bool negative, char mark) {
  char* o = blanks(f.text, 4 - (negative ? 1 : 0));
  if (negative) *o++ = '-';
  *o++ = digits[0];
  *o++ = mark;
  std::memcpy(o, digits + 1, static_cast<size_t>(k.s - 1));
  o += k.s - 1;
  // The conversion places the point before the first digit when decpt is 0; here one digit
  // precedes it, so the exponent is one less. A decpt of 9 is written as E+08.
  const int x = decpt - 1;
  const unsigned m = static_cast<unsigned>(x < 0 ? -x : x);
  int nd = k.exp_digits;
  if (static_cast<int>(m) < k.letter_below) {
    *o++ = k.letter;
  } else {
    ++nd;
  }
  *o++ = x < 0 ? '-' : '+';
  unsigned v = m;
  // Filled from the right, which pads with zeros: 5 becomes "05" with two digits.
  for (int i = nd - 1; i >= 0; --i) {
    o[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  o += nd;
  f.len = static_cast<u64>(o - f.text);
  f.brk = static_cast<u64>(k.s + 1);
}

// A conversion gives at most 36 digits before the point and 35 after.
constexpr int kDigitRoom = 128;

}  // namespace

void make_field(field& f, float v, char mark) {
  u32 b;
  std::memcpy(&b, &v, 4);
  if ((b & 0x7fffffff) == 0) return zero(f, mark);
  if ((b & 0x7f800000) == 0x7f800000) return special(f, k4, b >> 31, b & 0x7fffff);
  char digits[kDigitRoom];
  int decpt, sign;
  const int e = __f90_silog(&v);
  // An estimate of -1 still takes F form, so 0.5 is written as 0.500000. 0.1 is estimated at -2
  // because of the linear fraction and goes to E form.
  if (e >= -1 && e <= k4.s - 1) {
    // Leaves s significant digits when the estimate is exact: 123.456 has e = 2 and d = 3. Where
    // it is one low, one more digit is written.
    const int d = k4.s - 1 - e;
    sfconvert(&v, d, &decpt, &sign, digits);
    return f_form(f, k4, digits, d, decpt, sign != 0, mark);
  }
  seconvert(&v, k4.s, &decpt, &sign, digits);
  e_form(f, k4, digits, decpt, sign != 0, mark);
}

void make_field(field& f, double v, char mark) {
  u64 b;
  std::memcpy(&b, &v, 8);
  // The shift drops the sign bit, so a negative zero is written like a positive one.
  if ((b << 1) == 0) return zero(f, mark);
  if (((b >> 52) & 0x7ff) == 0x7ff) return special(f, k8, b >> 63, b & ((u64{1} << 52) - 1));
  char digits[kDigitRoom];
  int decpt, sign;
  const int e = __f90_ilog(v);
  if (e >= -1 && e <= k8.s - 1) {
    const int d = k8.s - 1 - e;
    fconvert(v, d, &decpt, &sign, digits);
    return f_form(f, k8, digits, d, decpt, sign != 0, mark);
  }
  econvert(v, k8.s, &decpt, &sign, digits);
  e_form(f, k8, digits, decpt, sign != 0, mark);
}

void make_field(field& f, quadruple v, char mark) {
  if ((v.hi << 1) == 0 && v.lo == 0) return zero(f, mark);
  // The fraction spans both words, so a bit set in either one makes this a NaN rather than an
  // infinity.
  if (((v.hi >> 48) & 0x7fff) == 0x7fff)
    return special(f, k16, v.hi >> 63, (v.hi & ((u64{1} << 48) - 1)) | v.lo);
  char digits[kDigitRoom];
  int decpt, sign;
  const int e = __f90_qilog(&v);
  if (e >= -1 && e <= k16.s - 1) {
    const int d = k16.s - 1 - e;
    x86_qfconvert(&v, d, &decpt, &sign, digits);
    return f_form(f, k16, digits, d, decpt, sign != 0, mark);
  }
  x86_qeconvert(&v, k16.s, &decpt, &sign, digits);
  e_form(f, k16, digits, decpt, sign != 0, mark);
}

}  // namespace varn::f77
