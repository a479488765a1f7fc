// Binary128 to decimal: correctly rounded digit strings in floating or fixed
// form, and the E and F digit strings built on them.
#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstring>

#include "big_float.h"
#include "quad_arith.h"

namespace {

using varn::quad::u128;

// Entry i is 8 i in four digits; n is found from entry n / 8 plus n mod 8.
constexpr auto __x86quad__four_digits_quick_table = [] {
  std::array<std::array<char, 4>, 1250> t{};
  for (int i = 0; i < 1250; ++i) {
    int v = 8 * i;
    for (int k = 3; k >= 0; --k, v /= 10) t[i][k] = static_cast<char>('0' + v % 10);
  }
  return t;
}();

constexpr int k_record_digits = 511;
// Digit buffers: a record's worth and the few digits that decide rounding.
constexpr int k_buffer = 530;

void bf_init(big_float* b) {
  b->capacity = 256;
  b->length = 0;
  b->exponent = 0;
}

// Bits in use of a nonzero binary record's digits.
int bit_length(const big_float* b) {
  const u16* d = bf_digits(b);
  return 16 * (b->length - 1) + (32 - __builtin_clz(d[b->length - 1]));
}

// Multiplies by base^n, beyond the tables in exact steps; all but the last
// step keep every digit.
void times_big_power(big_float** cur, big_float* on_stack, int base, int n, int precision) {
  const int table_step = base == 10 ? 4096 : 14080;
  const int table_limit = base == 10 ? 5120 : 16896;
  while (n > 0) {
    const bool last = n < table_limit;
    const int step = last ? n : table_step;
    big_float* r;
    __x86quad__big_float_times_power(*cur, base, step, last ? precision : 1 << 24, &r);
    if (!r) __x86quad__base_conversion_abort(ENOMEM, "out of memory");
    if (r == bf_power_refused) __x86quad__base_conversion_abort(ERANGE, "power out of range");
    if (r != *cur && *cur != on_stack) __x86quad__free_big_float(*cur);
    *cur = r;
    n -= step;
  }
}

// Writes the decimal record dec (base 10000, value digits x 10^exponent) as
// a digit string, at most `max` digits; sticky reports nonzero digits not
// written. Returns the digit count of the whole value.
int write_decimal(const big_float* dec, char* out, int max, int* written, bool* sticky) {
  const u16* d = bf_digits(dec);
  int len = dec->length;
  while (len > 0 && d[len - 1] == 0) --len;
  *written = 0;
  if (len == 0) return 0;
  char four[4];
  __x86quad__four_digits_quick(d[len - 1], four);
  int lead = 0;
  while (lead < 3 && four[lead] == '0') ++lead;
  const int total = (4 - lead) + 4 * (len - 1) + dec->exponent;
  int w = 0;
  bool rest = false;
  for (int k = lead; k < 4; ++k) {
    if (w < max)
      out[w++] = four[k];
    else
      rest |= four[k] != '0';
  }
  for (int i = len - 2; i >= 0; --i) {
    if (w >= max) {
      rest |= d[i] != 0;
      continue;
    }
    __x86quad__four_digits_quick(d[i], four);
    for (int k = 0; k < 4; ++k) {
      if (w < max)
        out[w++] = four[k];
      else
        rest |= four[k] != '0';
    }
  }
  for (int z = 0; z < dec->exponent && w < max; ++z) out[w++] = '0';
  *written = w;
  *sticky = rest;
  return total;
}

// Decimal record of a binary integer record with exponent 0, by Horner's rule.
void binary_digits_to_decimal(const big_float* bin, big_float* dec) {
  bf_init(dec);
  const u16* b = bf_digits(bin);
  for (int i = bin->length - 1; i >= 0; --i)
    __x86quad__mul_65536short(b[i], bf_digits(dec), &dec->length);
}

// The leading digits of the integer part: at most `needed` of them in out,
// *sticky for nonzero digits beyond. Returns the number of digits of the
// integer part (0 for an empty one).
int integer_digits(const big_float* ip, int needed, char* out, int* written, bool* sticky) {
  *written = 0;
  *sticky = false;
  if (ip->length == 0) return 0;
  big_float dec;
  binary_digits_to_decimal(ip, &dec);
  big_float* cur = &dec;
  if (ip->exponent > 0) times_big_power(&cur, &dec, 2, ip->exponent, needed + 8);
  const int total = write_decimal(cur, out, needed, written, sticky);
  if (cur != &dec) __x86quad__free_big_float(cur);
  return total;
}

// floor(fraction x 10^n) as a digit string without leading zeros (empty
// for 0), *sticky when the product had a nonzero fraction. The product's
// integer is known to have at most max_digits digits.
int fraction_digits(const big_float* fp, int n, int max_digits, char* out, bool* sticky) {
  *sticky = false;
  if (fp->length == 0) return 0;
  big_float w = *fp;
  w.capacity = 256;
  big_float* cur = &w;
  // Bits of the integer of the product, with room for the truncation mark.
  const int precision = (max_digits + 2) * 217706 / 65536 + 64;
  times_big_power(&cur, &w, 10, n, precision);
  u16* d = bf_digits(cur);
  int ex = cur->exponent;
  bool lost = false;
  if (ex < 0) {
    int whole = -ex / 16;
    if (whole > cur->length) whole = cur->length;
    for (int i = 0; i < whole; ++i) lost |= d[i] != 0;
    __x86quad__copy_big_float_digits(d, d + whole, static_cast<u16>(cur->length - whole));
    cur->length = static_cast<u16>(cur->length - whole);
    ex += 16 * whole;
    if (ex < 0 && cur->length > 0) {
      u16 out_bits;
      __x86quad__right_shift_base_two(cur, -ex, &out_bits);
      lost |= out_bits != 0;
    } else if (ex < 0) {
      // nothing above the point
    }
    ex = 0;
  } else if (ex > 0) {
    // An exact product with whole binary places: append them.
    const int whole = ex / 16;
    if (cur->length + whole + 1 > cur->capacity)
      __x86quad__base_conversion_abort(ERANGE, "fraction product too long");
    std::memmove(d + whole, d, cur->length * sizeof(u16));
    std::fill(d, d + whole, u16{0});
    cur->length = static_cast<u16>(cur->length + whole);
    if (ex % 16) __x86quad__left_shift_base_two(cur, ex % 16);
  }
  while (cur->length > 0 && d[cur->length - 1] == 0) --cur->length;
  cur->exponent = 0;
  int len = 0;
  if (cur->length > 0) {
    big_float dec;
    binary_digits_to_decimal(cur, &dec);
    bool beyond;
    write_decimal(&dec, out, k_buffer - 1, &len, &beyond);
    lost |= beyond;
  }
  if (cur != &w) __x86quad__free_big_float(cur);
  *sticky = lost;
  return len;
}

// The digits of a fraction, n of them after the point including the leading
// zeros (fixed layout).
void fixed_fraction(const big_float* fp, int n, char* out, bool* sticky) {
  char y[k_buffer];
  const int len = fraction_digits(fp, n, n, y, sticky);
  std::fill(out, out + (n - len), '0');
  std::memcpy(out + (n - len), y, len);
}

// Compiled code aligns a REAL*16 only to its 32-bit words.
quadruple copy_in(const quadruple* p) {
  quadruple x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

bool round_up(u32 direction, bool negative, char next, bool sticky, bool last_odd) {
  switch (direction) {
    case 0:
      return next > '5' || (next == '5' && (sticky || last_odd));
    case 1:
      return negative;
    case 2:
      return !negative;
    case 3:
      return false;
    default:
      return true;
  }
}

}  // namespace

void __x86quad__four_digits_quick(int n, char out[4]) noexcept {
  const auto& e = __x86quad__four_digits_quick_table[static_cast<unsigned>(n) / 8 % 1250];
  std::memcpy(out, e.data(), 4);
  int add = n % 8;
  for (int k = 3; k >= 0 && add; --k) {
    const int v = out[k] - '0' + add;
    out[k] = static_cast<char>('0' + v % 10);
    add = v / 10;
  }
}

u64 __x86quad___mul_65536_n(u64 carry, u16* digits, int n) noexcept {
  for (int i = 0; i < n; ++i) {
    const u64 t = (u64{digits[i]} << 16) + carry;
    digits[i] = static_cast<u16>(t % 10000);
    carry = t / 10000;
  }
  return carry;
}

void __x86quad__mul_65536short(u64 carry, u16* digits, u16* length) noexcept {
  carry = __x86quad___mul_65536_n(carry, digits, *length);
  while (carry) {
    digits[(*length)++] = static_cast<u16>(carry % 10000);
    carry /= 10000;
  }
}

void __x86quad__left_shift_base_ten(big_float* decimal, int s) noexcept {
  __x86quad__multiply_base_ten_by_two(decimal, s);
}

u16 __x86quad__right_shift_base_two(big_float* binary, int s, u16* out) noexcept {
  u16* d = bf_digits(binary);
  if (s <= 0 || binary->length == 0) {
    *out = 0;
    return 0;
  }
  const u16 gone = static_cast<u16>(d[0] << (16 - s));
  for (int i = 0; i < binary->length; ++i) {
    const u32 hi = i + 1 < binary->length ? d[i + 1] : 0;
    d[i] = static_cast<u16>((d[i] >> s) | (hi << (16 - s)));
  }
  while (binary->length > 0 && d[binary->length - 1] == 0) --binary->length;
  *out = gone;
  return gone;
}

fp_class_code __x86quad__class_quadruple(const quadruple* px) noexcept {
  const quadruple x = copy_in(px);
  const u32 e = static_cast<u32>(x.hi >> 48) & 0x7fff;
  const bool frac = (x.hi & 0xffffffffffffull) != 0 || x.lo != 0;
  if (e == 0) return frac ? fp_subnormal : fp_zero;
  if (e == 0x7fff) {
    if (!frac) return fp_infinity;
    return (x.hi >> 47) & 1 ? fp_quiet : fp_signaling;
  }
  return fp_normal;
}

void __x86quad_split_shorten(big_float* b) noexcept {
  u16* d = bf_digits(b);
  int low = 0;
  while (low < b->length && d[low] == 0) ++low;
  if (low == b->length) {
    b->length = 0;
    return;
  }
  __x86quad__copy_big_float_digits(d, d + low, static_cast<u16>(b->length - low));
  b->length = static_cast<u16>(b->length - low);
  b->exponent = static_cast<i16>(b->exponent + 16 * low);
  while (b->length > 0 && d[b->length - 1] == 0) --b->length;
}

void __x86quad__unpack_quadruple_two(const quadruple* px, big_float* integer_part,
                                     big_float* fraction_part) noexcept {
  using namespace varn::quad;
  bf_init(integer_part);
  bf_init(fraction_part);
  const u128 v = load(px) & ~sign_bit;
  const int b = exponent_of(v);
  const u128 sig = (v & fraction_mask) | (b ? implicit_bit : 0);
  const int low_exp = b ? b - 16495 : -16494;  // weight of the lowest bit
  auto put = [](big_float* r, u128 x, int exponent) {
    u16* d = bf_digits(r);
    r->length = 0;
    while (x) {
      d[r->length++] = static_cast<u16>(x);
      x >>= 16;
    }
    r->exponent = static_cast<i16>(exponent);
    __x86quad_split_shorten(r);
  };
  if (low_exp >= 0) {
    put(integer_part, sig, low_exp);
  } else if (low_exp <= -113) {
    put(fraction_part, sig, low_exp);
  } else {
    const int t = -low_exp;  // fraction bits
    put(integer_part, sig >> t, 0);
    put(fraction_part, sig & ((static_cast<u128>(1) << t) - 1), low_exp);
  }
}

int __x86quad__decimal_round(const decimal_conversion_mode* pm, decimal_record* pd, u32* ps,
                             char next_digit, int sticky) noexcept {
  int n = pd->ndigits;
  char* ds = pd->ds;
  if (next_digit != '0' || sticky) {
    *ps |= fp_inexact_mask;
    const bool last_odd = n > 0 && ((ds[n - 1] - '0') & 1);
    if (round_up(pm->rounding, pd->sign != 0, next_digit, sticky != 0, last_odd)) {
      int i = n - 1;
      while (i >= 0 && ds[i] == '9') ds[i--] = '0';
      if (i >= 0) {
        ++ds[i];
      } else if (pm->form == 1 && n > 0) {
        ds[0] = '1';
        ++pd->exponent;
      } else {
        // One more digit in fixed form; a full record cannot take it.
        if (n + 1 > k_record_digits) return -1;
        ds[0] = '1';
        if (n > 0) ds[n] = '0';
        ++n;
      }
    }
  }
  if (n == 0) ds[n++] = '0';
  ds[n] = '\0';
  pd->ndigits = n;
  return n;
}

void __x86quad_unpacked_to_decimal_two(const big_float* integer_part,
                                       const big_float* fraction_part,
                                       const decimal_conversion_mode* pm, decimal_record* pd,
                                       u32* ps) noexcept {
  const int N = pm->ndigits;
  const u32 entry_mask = *ps;
  auto refuse = [&] { *ps = entry_mask | fp_overflow_mask; };
  if (N >= 512) return refuse();
  char idig[k_buffer];
  char fdig[k_buffer];
  int iw = 0;
  bool isticky = false;
  char next = '0';
  bool sticky = false;
  int kept = 0;
  if (pm->form == 1) {
    if (N < 1) return refuse();
    const int D = integer_digits(integer_part, N + 1, idig, &iw, &isticky);
    int first_power;
    if (D > 0) {
      first_power = D - 1;
      if (iw < N + 1) {
        const int r = N + 1 - iw;
        fixed_fraction(fraction_part, r, idig + iw, &sticky);
      } else {
        sticky = isticky || fraction_part->length != 0;
      }
      std::memcpy(pd->ds, idig, N);
      next = idig[N];
    } else {
      // No integer part: start at the first nonzero digit of the fraction.
      const int T = -fraction_part->exponent;
      const int zeros = static_cast<int>((static_cast<i64>(T - bit_length(fraction_part)) * 19728) >> 16);
      const int n = zeros + N + 2;
      const int len = fraction_digits(fraction_part, n, N + 3, fdig, &sticky);
      if (len < N + 1) return refuse();  // cannot happen: n leaves N + 1 digits at least
      first_power = len - n - 1;
      std::memcpy(pd->ds, fdig, N);
      next = fdig[N];
      for (int i = N + 1; i < len; ++i) sticky |= fdig[i] != '0';
    }
    kept = N;
    pd->exponent = first_power - N + 1;
  } else if (pm->form == 0) {
    if (N <= -512) return refuse();
    const int D = integer_digits(integer_part, 512, idig, &iw, &isticky);
    if (D >= 512) return refuse();
    if (N >= 0) {
      if (D + N >= 512) return refuse();
      std::memcpy(pd->ds, idig, D);
      fixed_fraction(fraction_part, N + 1, fdig, &sticky);
      std::memcpy(pd->ds + D, fdig, N);
      next = fdig[N];
      kept = D + N;
      pd->exponent = -N;
    } else {
      const int K = D + N;
      if (K > 0) {
        std::memcpy(pd->ds, idig, K);
        next = idig[K];
        for (int i = K + 1; i < D; ++i) sticky |= idig[i] != '0';
        kept = K;
      } else if (K == 0) {
        next = idig[0];
        for (int i = 1; i < D; ++i) sticky |= idig[i] != '0';
      } else {
        sticky = true;  // the value is nonzero and below half a unit
      }
      sticky |= fraction_part->length != 0;
      pd->exponent = 0;
    }
  } else {
    return refuse();
  }
  pd->ndigits = kept;
  pd->ds[kept] = '\0';
  const int count = __x86quad__decimal_round(pm, pd, ps, next, sticky);
  if (count < 0) return refuse();
  if (pm->form == 0 && N < 0) {
    if (count - N > k_record_digits) return refuse();
    std::fill(pd->ds + count, pd->ds + count - N, '0');
    pd->ds[count - N] = '\0';
    pd->ndigits = count - N;
  }
}

u32 __x86quad__k_quadruple_to_decimal(const quadruple* px, const decimal_conversion_mode* pm,
                                      decimal_record* pd, u32* ps) noexcept {
  const quadruple x = copy_in(px);
  pd->sign = static_cast<u32>(x.hi >> 63);
  pd->fpclass = __x86quad__class_quadruple(&x);
  u32 mask = 0;
  if (pd->fpclass == fp_normal || pd->fpclass == fp_subnormal) {
    big_float ip, fp;
    __x86quad__unpack_quadruple_two(&x, &ip, &fp);
    __x86quad_unpacked_to_decimal_two(&ip, &fp, pm, pd, &mask);
  }
  *ps = mask;
  return mask;
}

extern "C" VARN_EXPORT void x86_quadruple_to_decimal(const quadruple* px,
                                                     const decimal_conversion_mode* pm,
                                                     decimal_record* pd, u32* ps) noexcept {
  u32 mask;
  __x86quad__k_quadruple_to_decimal(px, pm, pd, &mask);
  if (mask) __x86quad__base_conversion_set_exception(static_cast<int>(mask));
  *ps = mask;
}

namespace {

u32 current_direction() {
  switch (fegetround()) {
    case FE_DOWNWARD:
      return 1;
    case FE_UPWARD:
      return 2;
    case FE_TOWARDZERO:
      return 3;
    default:
      return 0;
  }
}

// Runs the conversion for a finite nonzero value; false when it produced
// no digits.
bool convert(const quadruple* value, u32 form, int ndigit, decimal_record* pd) {
  const decimal_conversion_mode mode{current_direction(), form, ndigit};
  u32 mask;
  x86_quadruple_to_decimal(value, &mode, pd, &mask);
  return !(mask & fp_overflow_mask);
}

const char* special_text(u32 fpclass, int ndigit) {
  if (fpclass == fp_infinity) return ndigit < 8 ? "Inf" : "Infinity";
  return "NaN";
}

}  // namespace

extern "C" VARN_EXPORT char* x86_qeconvert(const quadruple* value, int ndigit, int* decpt, int* sign,
                                           char* buf) noexcept {
  const quadruple x = copy_in(value);
  *sign = static_cast<int>(x.hi >> 63);
  const fp_class_code c = __x86quad__class_quadruple(&x);
  switch (c) {
    case fp_zero:
      *decpt = 1;
      for (int i = 0; i < ndigit; ++i) buf[i] = '0';
      buf[std::max(ndigit, 0)] = '\0';
      return buf;
    case fp_infinity:
    case fp_quiet:
    case fp_signaling:
      *decpt = 0;
      std::strcpy(buf, special_text(c, ndigit));
      return buf;
    default:
      break;
  }
  decimal_record d;
  // A count out of range is refused by the conversion, which raises its flags.
  if (!convert(&x, 1, ndigit, &d)) {
    *decpt = 0;
    buf[0] = '\0';
    return buf;
  }
  *decpt = d.exponent + ndigit;
  std::memcpy(buf, d.ds, static_cast<std::size_t>(d.ndigits));
  buf[d.ndigits] = '\0';
  return buf;
}

extern "C" VARN_EXPORT char* x86_qfconvert(const quadruple* value, int ndigit, int* decpt, int* sign,
                                           char* buf) noexcept {
  const quadruple x = copy_in(value);
  *sign = static_cast<int>(x.hi >> 63);
  const fp_class_code c = __x86quad__class_quadruple(&x);
  switch (c) {
    case fp_zero: {
      *decpt = 0;
      int n = 0;
      buf[n++] = '0';
      for (int i = 1; i < ndigit; ++i) buf[n++] = '0';
      buf[n] = '\0';
      return buf;
    }
    case fp_infinity:
    case fp_quiet:
    case fp_signaling:
      *decpt = 0;
      return const_cast<char*>(special_text(c, ndigit));
    default:
      break;
  }
  decimal_record d;
  if (!convert(&x, 0, ndigit, &d)) {
    *decpt = 0;
    buf[0] = '\0';
    return buf;
  }
  *decpt = ndigit >= 0 ? d.ndigits - ndigit : d.ndigits;
  std::memcpy(buf, d.ds, static_cast<std::size_t>(d.ndigits));
  buf[d.ndigits] = '\0';
  return buf;
}
