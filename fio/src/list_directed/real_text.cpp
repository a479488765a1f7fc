// Text of one list-directed REAL value: the shortest digits that read back
// as the value, positional between 0.01 and 1.0E9, exponent form elsewhere;
// and in the same layout each bound of an INTERVAL value, rounded outward to
// a fixed number of digits.
#include <cstring>
#include <type_traits>

#include "base_conversion.h"
#include "decimal_digits.h"
#include "f_cvt_real_impl.h"
#include "intervals.h"
#include "list_items.h"

namespace varn::listed {

namespace {

// The binary layout of one REAL kind.
struct real_format {
  i32 nbits;           // significand width with the hidden bit
  i32 bias_shift;      // biased exponent minus this is the power of the last bit
  i32 subnormal_exp;   // power of the last bit of a subnormal
};
constexpr real_format r4{24, 150, -149};
constexpr real_format r8{53, 1075, -1074};
constexpr real_format r16{113, 16495, -16494};

char* put_exponent(char* p, i32 x) {
  *p++ = 'E';
  *p++ = x < 0 ? '-' : '+';
  u32 m = x < 0 ? 0u - static_cast<u32>(x) : static_cast<u32>(x);
  char tmp[10];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  while (n) *p++ = tmp[--n];
  return p;
}

// Lays out the n digits that stand at p + 1 (the last with the decimal
// exponent e) in place, moving them as the form asks.
char* lay_out(char* p, i32 n, i32 e, char mark, bool positional_allowed) {
  const i32 k = e + n;
  if (positional_allowed && static_cast<u32>(k + 1) <= 10) {
    if (k >= 1) {
      const i32 before = k < n ? k : n;
      for (i32 i = 0; i < before; ++i) p[i] = p[i + 1];
      if (k < n) {
        p[k] = mark;
        return p + n + 1;
      }
      for (i32 i = n; i < k; ++i) p[i] = '0';
      p[k] = mark;
      p[k + 1] = '0';
      return p + k + 2;
    }
    memmove(p + 2 - k, p + 1, static_cast<size_t>(n));
    p[0] = '0';
    p[1] = mark;
    if (k < 0) p[2] = '0';
    return p + 2 - k + n;
  }
  p[0] = p[1];
  p[1] = mark;
  if (n == 1) {
    p[2] = '0';
    return put_exponent(p + 3, k - 1);
  }
  return put_exponent(p + n + 1, k - 1);
}

// The shortest digits that read back as the finite nonzero value, stored
// at `at`; n digits, the last of decimal exponent e.
void shortest_digits(char* at, i32* n, i32* e, u32 field, unsigned __int128 frac,
                     const real_format& f) {
  const i32 fbits = f.nbits - 1;
  unsigned __int128 sig;
  i32 binexp;
  i32 gap = 0;
  if (field != 0) {
    sig = frac | (static_cast<unsigned __int128>(1) << fbits);
    binexp = static_cast<i32>(field) - f.bias_shift;
    // The lowest significand of a binade above the smallest normal has
    // only half the gap below it; without that the digits can read back as
    // the lower neighbour.
    if (frac == 0 && field > 1) gap = 1;
  } else {
    sig = frac;
    binexp = f.subnormal_exp;
    const u64 hi = static_cast<u64>(sig >> 64);
    const int top = hi ? 127 - __builtin_clzll(hi) : 63 - __builtin_clzll(static_cast<u64>(sig));
    sig <<= fbits - top;
    binexp -= fbits - top;
  }
  u64 value;
  if (f.nbits <= 53 && shortest_value64(static_cast<u64>(sig), binexp, gap, &value, e)) {
    *n = varn::digits::length(value);
    varn::digits::put(at + *n, value, *n);
  } else {
    u16 words[8];
    for (int i = 0; i < 8; ++i) words[i] = static_cast<u16>(sig >> (16 * i));
    __f_cvt_real(words, f.nbits, binexp, gap, at, n, e);
  }
}

// What the list-directed number texts share: a zero without its sign, the
// sign, Inf and NaN, and the layout of the digits of a finite value, which
// digits(at, &n, &e) stores at `at` (n of them, the last of decimal
// exponent e), saying whether the positional form is allowed.
template <class Digits>
[[gnu::always_inline]] inline u64 render_with(char* t, char mark, bool sign, bool zero,
                                              bool special, bool nan, Digits&& digits) {
  if (zero) {
    const char text[6] = {'0', mark, '0', 'E', '+', '0'};
    memcpy(t, text, 6);
    return 6;
  }
  char* p = t;
  if (sign) *p++ = '-';
  if (special) {
    memcpy(p, nan ? "NaN" : "Inf", 3);
    return static_cast<u64>(p + 3 - t);
  }
  // The digits go straight to p + 1 and are moved into their form there.
  i32 n, e;
  const bool positional = digits(p + 1, &n, &e);
  p = lay_out(p, n, e, mark, positional);
  return static_cast<u64>(p - t);
}

// sign, exponent field (all ones = max_field), fraction of fbits bits.
u64 render(char* t, char mark, bool sign, u32 field, u32 max_field, unsigned __int128 frac,
           const real_format& f) {
  return render_with(t, mark, sign, field == 0 && frac == 0, field == max_field, frac != 0,
                     [&](char* at, i32* n, i32* e) {
                       shortest_digits(at, n, e, field, frac, f);
                       return field != 0;
                     });
}

// An INTERVAL bound: `count` significant digits rounded in the direction
// (1 down, 2 up) with their trailing zeros dropped, the sign written apart.
template <class T>
u64 render_bound(char* t, T v, u32 direction, char mark) {
  constexpr bool single = sizeof(T) == 4;
  constexpr i32 count = single ? 8 : 17;
  using bits_t = std::conditional_t<single, u32, u64>;
  constexpr int fbits = single ? 23 : 52;
  constexpr bits_t max_field = single ? 0xff : 0x7ff;
  bits_t b;
  memcpy(&b, &v, sizeof b);
  const bits_t field = (b >> fbits) & max_field;
  const bits_t frac = b & ((bits_t{1} << fbits) - 1);
  return render_with(t, mark, b >> (sizeof b * 8 - 1), field == 0 && frac == 0,
                     field == max_field, frac != 0, [&](char* at, i32* n, i32* e) {
                       decimal_record r;
                       varn::decimal::directed_digits(v, direction, count, r);
                       i32 k = r.ndigits;
                       i32 x = r.exponent;
                       while (k > 1 && r.ds[k - 1] == '0') {
                         --k;
                         ++x;
                       }
                       memcpy(at, r.ds, static_cast<size_t>(k));
                       *n = k;
                       *e = x;
                       return true;
                     });
}

}  // namespace

u64 render_real4(char* t, float v, char mark) {
  u32 b;
  memcpy(&b, &v, 4);
  return render(t, mark, b >> 31, (b >> 23) & 0xff, 0xff, b & 0x7fffff, r4);
}

u64 render_real8(char* t, double v, char mark) {
  u64 b;
  memcpy(&b, &v, 8);
  return render(t, mark, b >> 63, (b >> 52) & 0x7ff, 0x7ff, b & ((u64{1} << 52) - 1), r8);
}

u64 render_real16(char* t, quadruple q, char mark) {
  const unsigned __int128 frac =
      (static_cast<unsigned __int128>(q.hi & ((u64{1} << 48) - 1)) << 64) | q.lo;
  return render(t, mark, q.hi >> 63, (q.hi >> 48) & 0x7fff, 0x7fff, frac, r16);
}

}  // namespace varn::listed

void convert_single_ia(char* buffer, long* length, int direction, int decimal_symbol,
                       float value) {
  *length = static_cast<long>(varn::listed::render_bound(
      buffer, value, static_cast<u32>(direction), static_cast<char>(decimal_symbol)));
}

void convert_double_ia(char* buffer, long* length, int direction, int decimal_symbol,
                       double value) {
  *length = static_cast<long>(varn::listed::render_bound(
      buffer, value, static_cast<u32>(direction), static_cast<char>(decimal_symbol)));
}

u64 convert_double(char* buffer, u64* length, char mark, double value) {
  *length = varn::listed::render_real8(buffer, value, mark);
  return *length;
}

void convert_quadruple(ld_bits value, char* buffer, u64* length, char mark) {
  // long_double order: the word with sign and exponent first.
  const u32 w0 = static_cast<u32>(value.first), w1 = static_cast<u32>(value.first >> 32);
  const u32 w2 = static_cast<u32>(value.second), w3 = static_cast<u32>(value.second >> 32);
  const quadruple q{(u64{w2} << 32) | w3, (u64{w0} << 32) | w1};
  *length = varn::listed::render_real16(buffer, q, mark);
}
