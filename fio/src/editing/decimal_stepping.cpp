// One unit of the last digit added to or taken from a decimal record, on
// its digit string, and the comparison of the single-number form of Y
// editing; exact, without a binary value.
#include <cstring>

#include "intervals.h"

namespace {

constexpr int max_digits = 511;

bool steppable(const decimal_record& r) {
  return r.fpclass == fp_zero || r.fpclass == fp_subnormal || r.fpclass == fp_normal;
}

bool all_zeros(const decimal_record& r) {
  for (int i = 0; i < r.ndigits; ++i)
    if (r.ds[i] != '0') return false;
  return true;
}

bool is_zero(const decimal_record& r) {
  return r.fpclass == fp_zero || r.ndigits <= 0 || all_zeros(r);
}

void set_one(decimal_record& r, u32 sign) {
  r.fpclass = fp_normal;
  r.sign = sign;
  r.ds[0] = '1';
  r.ds[1] = '\0';
  r.ndigits = 1;
  r.more = 0;
}

void set_zero(decimal_record& r) {
  r.fpclass = fp_zero;
  r.ds[0] = '\0';
  r.ndigits = 0;
}

// One unit more of the magnitude; nines carry, and a string of nines gets
// one digit more (1 and zeros), or, with no room for it, stays as long
// and moves one place up.
void increment(decimal_record& r) {
  int i = r.ndigits - 1;
  while (i >= 0 && r.ds[i] == '9') r.ds[i--] = '0';
  if (i >= 0) {
    ++r.ds[i];
    return;
  }
  r.ds[0] = '1';
  if (r.ndigits < max_digits) {
    r.ds[r.ndigits++] = '0';
  } else {
    ++r.exponent;
  }
  r.ds[r.ndigits] = '\0';
}

// One unit less of a magnitude that is not zero: 1 followed by zeros
// loses a digit to nines; a zero results only when every digit is 0.
void decrement(decimal_record& r) {
  if (r.ndigits == 1 && r.ds[0] == '1') return set_zero(r);
  if (r.ds[0] == '1') {
    bool rest_zero = true;
    for (int i = 1; i < r.ndigits && rest_zero; ++i) rest_zero = r.ds[i] == '0';
    if (rest_zero) {
      --r.ndigits;
      memset(r.ds, '9', static_cast<size_t>(r.ndigits));
      r.ds[r.ndigits] = '\0';
      return;
    }
  }
  int i = r.ndigits - 1;
  while (r.ds[i] == '0') r.ds[i--] = '9';
  --r.ds[i];
  if (all_zeros(r)) set_zero(r);
}

// The digits of a magnitude without leading and trailing zeros: the value
// is the digits times 10^exp, its point at exp + len.
struct magnitude {
  const char* p;
  int len;
  i64 exp;
};

magnitude magnitude_of(const decimal_record& r) {
  const char* p = r.ds;
  int len = r.ndigits;
  while (len > 0 && *p == '0') {
    ++p;
    --len;
  }
  i64 exp = r.exponent;
  while (len > 0 && p[len - 1] == '0') {
    --len;
    ++exp;
  }
  return {p, len, exp};
}

int compare_magnitudes(const magnitude& x, const magnitude& y) {
  const i64 px = x.exp + x.len, py = y.exp + y.len;
  if (px != py) return px < py ? -1 : 1;
  const int n = x.len < y.len ? x.len : y.len;
  const int c = memcmp(x.p, y.p, static_cast<size_t>(n));
  if (c) return c < 0 ? -1 : 1;
  return x.len == y.len ? 0 : x.len < y.len ? -1 : 1;
}

}  // namespace

namespace varn::decimal {

void copy(decimal_record& to, const decimal_record& from) noexcept {
  to.fpclass = from.fpclass;
  to.sign = from.sign;
  to.exponent = from.exponent;
  to.more = from.more;
  to.ndigits = from.ndigits;
  const int n = from.ndigits > 0 && from.ndigits < 512 ? from.ndigits : 0;
  memcpy(to.ds, from.ds, static_cast<size_t>(n));
  to.ds[n] = '\0';
}

}  // namespace varn::decimal

namespace {

using varn::decimal::copy;

void shortened(const decimal_record& a, decimal_record& out) {
  copy(out, a);
  ++out.exponent;
  if (out.ndigits > 1) {
    out.ds[--out.ndigits] = '\0';
  } else {
    out.ds[0] = '1';
    out.ds[1] = '\0';
    out.ndigits = 1;
  }
}

}  // namespace

namespace varn::decimal {

int compare(const decimal_record& x, const decimal_record& y) noexcept {
  const bool zx = is_zero(x), zy = is_zero(y);
  if (zx && zy) return 0;
  const int sx = zx ? 0 : x.sign ? -1 : 1;
  const int sy = zy ? 0 : y.sign ? -1 : 1;
  if (sx != sy) return sx < sy ? -1 : 1;
  const int c = compare_magnitudes(magnitude_of(x), magnitude_of(y));
  return sx > 0 ? c : -c;
}

}  // namespace varn::decimal

extern "C" {

void __decimal_record_minus1(decimal_record* r) noexcept {
  if (!steppable(*r)) return;
  if (r->fpclass == fp_zero || r->ndigits <= 0) return set_one(*r, 1);
  r->fpclass = fp_normal;
  if (r->sign || all_zeros(*r)) {
    increment(*r);
    r->sign = 1;
  } else {
    decrement(*r);
  }
}

void __decimal_record_plus1(decimal_record* r) noexcept {
  if (!steppable(*r)) return;
  if (r->fpclass == fp_zero || r->ndigits <= 0) return set_one(*r, 0);
  r->fpclass = fp_normal;
  if (!r->sign || all_zeros(*r)) {
    increment(*r);
    r->sign = 0;
  } else {
    decrement(*r);
  }
}

void __cmp_decimal_records(const decimal_record* a, const decimal_record* b, decimal_record* out,
                           int n) noexcept {
  // A lower magnitude without digits is zero, whatever its record holds.
  decimal_record zero;
  zero.fpclass = fp_zero;
  zero.ndigits = 0;
  const decimal_record& low = n ? *b : zero;
  decimal_record t;
  copy(t, *a);
  __decimal_record_minus1(&t);
  if (t.fpclass == fp_zero || varn::decimal::compare(t, low) == 0) {
    copy(*out, *a);
    return;
  }
  copy(*out, t);
  __decimal_record_minus1(&t);
  if (varn::decimal::compare(t, low) == 0) return;
  shortened(*a, *out);
}

}  // extern "C"
