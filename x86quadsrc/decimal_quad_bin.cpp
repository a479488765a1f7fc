// Multi-digit numbers and power tables of the REAL*16 decimal conversions,
// and the conversion of a decimal record to binary128.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "big_float.h"
#include "quad_arith.h"

namespace {

// ---------------------------------------------------------------------------
// Power tables, computed by the compiler from their definition.

template <int Cap>
struct exact_power {
  // Digits are stored least significant first, each below the base, with n of them in use; the
  // constructor sets the number 1, which is p^0.
  u32 d[Cap] = {};
  int n = 1;
  constexpr exact_power() { d[0] = 1; }
  // Each digit is below the base, at most 65536, and m below 2^31, so d[i] * m + carry fits 64
  // bits. The final carry can be worth several digits, hence the second loop.
  constexpr void mul(u64 m, u32 base) {
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
      const u64 t = d[i] * m + carry;
      d[i] = static_cast<u32>(t % base);
      carry = t / base;
    }
    while (carry) {
      d[n++] = static_cast<u32>(carry % base);
      carry /= base;
    }
  }
  // Times p^k, in steps whose multiplier stays below 2^31.
  constexpr void mul_pow(u32 p, int k, u32 base) {
    while (k > 0) {
      u64 m = 1;
      // Small factors are gathered into one multiplier to save passes over the digits. For p = 5 a
      // pass takes up to 5^13 = 1220703125, since 5^14 exceeds 2^31; 5^64 therefore needs five
      // passes, four of 13 factors and one of 12.
      while (k > 0 && m * p < (u64{1} << 31)) {
        m *= p;
        --k;
      }
      mul(m, base);
    }
  }
};

template <int Entries, int Total>
struct power_table {
  // Entry i occupies digits[start[i]] up to but not including digits[start[i + 1]], so start needs
  // one closing offset after the last entry. The remaining extra slot in each array stays zero.
  std::array<u16, Entries + 2> start{};
  std::array<u16, Total + 1> digits{};
};

// Entry i is p^(step i) in the given digit base.
template <int Entries, int Total, int Cap>
constexpr power_table<Entries, Total> make_table(u32 p, int step, u32 base) {
  power_table<Entries, Total> t{};
  exact_power<Cap> x;
  int pos = 0;
  for (int i = 0; i < Entries; ++i) {
    t.start[i] = static_cast<u16>(pos);
    for (int k = 0; k < x.n; ++k) {
      // The tables are constexpr objects, so reaching a throw stops the build: a wrong Total
      // cannot produce a silently short or padded table.
      if (pos >= Total) throw "table larger than its shape";
      t.digits[pos++] = static_cast<u16>(x.d[k]);
    }
    // The power after the last entry is not formed, so Cap has to hold no more than the last entry
    // itself.
    if (i + 1 < Entries) x.mul_pow(p, step, base);
  }
  if (pos != Total) throw "table smaller than its shape";
  t.start[Entries] = static_cast<u16>(pos);
  return t;
}

using namespace bf_tables;
// The tables for ten hold powers of 5 in base 65536, because 10^n = 5^n * 2^n and the power of two
// goes into the binary exponent. The steps 1, 64 and 1024 match the way
// __x86quad__big_float_times_power splits n.
constexpr auto k10_small = make_table<n10_small, d10_small, 16>(5, 1, 65536);
constexpr auto k10_big = make_table<n10_big, d10_big, 160>(5, 64, 65536);
constexpr auto k10_huge = make_table<n10_huge, d10_huge, 640>(5, 1024, 65536);
// Powers of 2 in base 10000, in steps of 1, 176 and 16 * 176 = 2816, for scaling numbers held in
// decimal digits.
constexpr auto k2_small = make_table<n2_small, d2_small, 16>(2, 1, 10000);
constexpr auto k2_big = make_table<n2_big, d2_big, 224>(2, 176, 10000);
constexpr auto k2_huge = make_table<n2_huge, d2_huge, 1100>(2, 2816, 10000);

}  // namespace

const std::array<u16, n10_small + 2> __x86quad__tbl_10_small_start = k10_small.start;
const std::array<u16, d10_small + 1> __x86quad__tbl_10_small_digits = k10_small.digits;
const std::array<u16, n10_big + 2> __x86quad__tbl_10_big_start = k10_big.start;
const std::array<u16, d10_big + 1> __x86quad__tbl_10_big_digits = k10_big.digits;
const std::array<u16, n10_huge + 2> __x86quad__tbl_10_huge_start = k10_huge.start;
const std::array<u16, d10_huge + 1> __x86quad__tbl_10_huge_digits = k10_huge.digits;
const std::array<u16, n2_small + 2> __x86quad__tbl_2_small_start = k2_small.start;
const std::array<u16, d2_small + 1> __x86quad__tbl_2_small_digits = k2_small.digits;
const std::array<u16, n2_big + 2> __x86quad__tbl_2_big_start = k2_big.start;
const std::array<u16, d2_big + 1> __x86quad__tbl_2_big_digits = k2_big.digits;
const std::array<u16, n2_huge + 2> __x86quad__tbl_2_huge_start = k2_huge.start;
const std::array<u16, d2_huge + 1> __x86quad__tbl_2_huge_digits = k2_huge.digits;

double __base_conversion_write_only_double;

// ---------------------------------------------------------------------------
// Digit helpers.

u64 __x86quad__umac(u16 a, u16 b, u64 c) noexcept { return u64{a} * b + c; }

u64 __x86quad__prod_10000_b65536(u16 a, u64 c) noexcept { return u64{a} * 10000 + c; }

// Returns the new digit in the low half and the carry in the high half: 9999 * 9999 + 0 = 99980001
// gives digit 1 and carry 9998. The carry must stay below 65536 to fit its half.
u32 __x86quad__prodc_b10000(u16 a, u16 b, u64 c) noexcept {
  const u64 t = u64{a} * b + c;
  return static_cast<u32>(t % 10000 | (t / 10000) << 16);
}

u32 __x86quad__lshift_b10000(u16 a, int s, u64 c) noexcept {
  const u64 t = (u64{a} << s) + c;
  return static_cast<u32>(t % 10000 | (t / 10000) << 16);
}

u32 __x86quad__carry_in_b10000(u16 a, u64 c) noexcept {
  const u64 t = a + c;
  return static_cast<u32>(t % 10000 | (t / 10000) << 16);
}

// The quotient is cut to 16 bits, so x has to be below 655360000; __x86quad__longquorem10000
// returns the quotient whole.
u16 __x86quad__quorem10000(u64 x, u16* r) noexcept {
  *r = static_cast<u16>(x % 10000);
  return static_cast<u16>(x / 10000);
}

u64 __x86quad__longquorem10000(u64 x, u16* r) noexcept {
  *r = static_cast<u16>(x % 10000);
  return x / 10000;
}

u16 __x86quad__quorem(u64 x, u16 d, u16* r) noexcept {
  *r = static_cast<u16>(x % d);
  return static_cast<u16>(x / d);
}

// Adds c at p and ripples upward until nothing is left to carry. No length is checked: the caller
// must own enough initialised digits above p to absorb the carry. A zero c touches no memory.
void __x86quad__carry_propagate_two(u64 c, u16* p) noexcept {
  while (c) {
    c += *p;
    *p++ = static_cast<u16>(c);
    c >>= 16;
  }
}

void __x86quad__carry_propagate_ten(u64 c, u16* p) noexcept {
  while (c) {
    c += *p;
    *p++ = static_cast<u16>(c % 10000);
    c /= 10000;
  }
}

// A column of up to 65535 terms below 10^8 each: the sum is kept under
// 3e9 + 10^8 by counting off 3e9 at a time, which is 30 in the high digit.
void __x86quad__multiply_base_ten_vector(u16 n, const u16* a, const u16* b, u16 out[3]) noexcept {
  u64 sum = 0;
  u32 k = 0;
  for (u16 i = 0; i < n; ++i) {
    sum += u64{a[i]} * b[n - 1 - i];
    if (sum >= 3000000000u) {
      sum -= 3000000000u;
      ++k;
    }
  }
  out[0] = static_cast<u16>(sum % 10000);
  out[1] = static_cast<u16>(sum / 10000 % 10000);
  // Unlike the two digits below it, this one is not reduced modulo 10000; a long column can push
  // it past 9999. times_factor passes it through __x86quad__carry_propagate_ten, which splits it
  // again.
  out[2] = static_cast<u16>(sum / 100000000 + 30 * k);
}

void __x86quad__multiply_base_two_vector(u16 n, const u16* a, const u16* b, u16 out[3]) noexcept {
  u32 sum = 0;
  u32 wraps = 0;
  for (u16 i = 0; i < n; ++i) {
    const u32 t = u32{a[i]} * b[n - 1 - i];
    sum += t;
    // An unsigned sum that comes out smaller than the term just added has wrapped past 2^32. The
    // column is worth wraps * 2^32 + sum, and there are fewer wraps than terms, so the count fits
    // 16 bits.
    wraps += sum < t;
  }
  out[0] = static_cast<u16>(sum);
  out[1] = static_cast<u16>(sum >> 16);
  out[2] = static_cast<u16>(wraps);
}

// Works in place and lengthens x by whatever carry remains, which can be two digits since m may
// reach 65535. The caller must provide the capacity.
void __x86quad__multiply_base_ten(big_float* x, u16 m) noexcept {
  u16* d = bf_digits(x);
  u64 c = 0;
  for (int i = 0; i < x->length; ++i) {
    c += u64{d[i]} * m;
    d[i] = static_cast<u16>(c % 10000);
    c /= 10000;
  }
  while (c) {
    d[x->length++] = static_cast<u16>(c % 10000);
    c /= 10000;
  }
}

void __x86quad__multiply_base_ten_by_two(big_float* x, int s) noexcept {
  u16* d = bf_digits(x);
  u64 c = 0;
  for (int i = 0; i < x->length; ++i) {
    c += u64{d[i]} << s;
    d[i] = static_cast<u16>(c % 10000);
    c /= 10000;
  }
  while (c) {
    d[x->length++] = static_cast<u16>(c % 10000);
    c /= 10000;
  }
}

// Computes x * m + c, one step of Horner's rule. Zero is the empty number: with length 0 the first
// loop does nothing and the second appends the digits of c, or none if c is 0.
void __x86quad__multiply_base_two(big_float* x, u16 m, u64 c) noexcept {
  u16* d = bf_digits(x);
  for (int i = 0; i < x->length; ++i) {
    c += u64{d[i]} * m;
    d[i] = static_cast<u16>(c);
    c >>= 16;
  }
  while (c) {
    d[x->length++] = static_cast<u16>(c);
    c >>= 16;
  }
}

void __x86quad__mul_10000short(big_float* x, u64 c) noexcept { __x86quad__multiply_base_two(x, 10000, c); }

void __x86quad__left_shift_base_two(big_float* x, int s) noexcept {
  u16* d = bf_digits(x);
  u64 c = 0;
  for (int i = 0; i < x->length; ++i) {
    // The shifted digit has its low s bits clear and the carry is below 2^s, so the OR is an
    // addition. For s up to 16 what is left at the end fits the single digit appended.
    c |= u64{d[i]} << s;
    d[i] = static_cast<u16>(c);
    c >>= 16;
  }
  if (c) d[x->length++] = static_cast<u16>(c);
}

void __x86quad__copy_big_float_digits(u16* dst, const u16* src, u16 n) noexcept {
  // The ranges may overlap, as when normalise slides digits down within one number, so memmove is
  // required rather than memcpy.
  if (n) std::memmove(dst, src, n * sizeof(u16));
}

// ---------------------------------------------------------------------------
// Multiplication by a power.

namespace {

// A view of one table entry, least significant digit first; it owns nothing.
struct factor {
  const u16* d;
  int len;
};

template <std::size_t S, std::size_t D>
factor entry(const std::array<u16, S>& start, const std::array<u16, D>& digits, int i) {
  return {digits.data() + start[i], start[i + 1] - start[i]};
}

// Removes the zero low digits after a product whose digits below `low` are
// not part of it. A decimal number keeps its exponent at 4 or below, so it
// may clear what it is not allowed to drop.
void normalise(big_float* x, int len, int low, bool decimal) {
  u16* d = bf_digits(x);
  // A product of numbers with p and q digits has p + q digits or one fewer, so there is at most
  // one leading zero to drop.
  if (len > 0 && d[len - 1] == 0) --len;
  int l = low;
  while (l < len && d[l] == 0) ++l;
  if (l >= len) {  // cannot happen for a nonzero product; keep it sane
    x->length = 0;
    return;
  }
  int drop = l;
  if (decimal) {
    // u is the number of low digits that may go, each adding 4 to the exponent, before it would
    // pass 4. With exponent -10, (-10 + 3) / 4 truncates to -1 and u is 2, leaving -2.
    const int u = std::max(0, 1 - (x->exponent + 3) / 4);
    if (l > u) {
      // When times_factor stopped early, l equals low, because it made that digit nonzero. The two
      // digits just under it were already formed as columns and may stay; those further down still
      // hold the old operand or nothing meaningful, and must be zeroed.
      for (int i = u; i <= l - 3; ++i) d[i] = 0;
      drop = u;
    }
    x->exponent = static_cast<i16>(x->exponent + 4 * drop);
  } else {
    x->exponent = static_cast<i16>(x->exponent + 16 * drop);
  }
  __x86quad__copy_big_float_digits(d, d + drop, static_cast<u16>(len - drop));
  x->length = static_cast<u16>(len - drop);
}

// x times one table factor, in place; the capacity holds the full product.
void times_factor(big_float* x, factor f, bool decimal, bool last, int keep_digits, int bound) {
  u16* p = bf_digits(x);
  const int lx = x->length;
  const u32 base_max = decimal ? 9999 : 65535;
  if (f.len == 1 || lx == 1) {
    u16 m;
    if (f.len == 1) {
      m = f.d[0];
    } else {
      // With a one-digit x the roles are swapped: the digit is saved first, since the copy of the
      // table entry overwrites it, and the entry then becomes the number to be multiplied.
      m = p[0];
      __x86quad__copy_big_float_digits(p, f.d, static_cast<u16>(f.len));
      x->length = static_cast<u16>(f.len);
    }
    if (decimal)
      __x86quad__multiply_base_ten(x, m);
    else
      __x86quad__multiply_base_two(x, m, 0);
    normalise(x, x->length, 0, decimal);
    return;
  }
  const int top = lx + f.len - 1;
  const int minl = std::min(lx, f.len);
  const int keep = std::min(keep_digits, bound) + 4;
  p[top] = 0;
  int low = 0;
  // Columns run from the top down, which lets the product overwrite x: column j reads digits of x
  // at j or below, and the carries go upward into columns already done. It also allows the loop to
  // end once enough high digits are settled.
  for (int j = top - 1; j >= 0; --j) {
    const int ilo = std::max(0, j - (f.len - 1));
    const int ihi = std::min(j, lx - 1);
    u16 col[3];
    const u16 n = static_cast<u16>(ihi - ilo + 1);
    if (decimal)
      __x86quad__multiply_base_ten_vector(n, p + ilo, f.d + (j - ihi), col);
    else
      __x86quad__multiply_base_two_vector(n, p + ilo, f.d + (j - ihi), col);
    p[j] = col[0];
    if (decimal) {
      __x86quad__carry_propagate_ten(col[1], p + j + 1);
      __x86quad__carry_propagate_ten(col[2], p + j + 2);
    } else {
      __x86quad__carry_propagate_two(col[1], p + j + 1);
      __x86quad__carry_propagate_two(col[2], p + j + 2);
    }
    // A number cut short, with a sticky digit in place of its tail, is no longer an exact operand,
    // so just the last multiplication may stop early.
    if (!last) continue;
    // The columns not yet summed add less than minl to digit j + 1, so with
    // room for that the digits from j + 2 up are final.
    const int top_index = p[top] ? top : top - 1;
    // Stops when at least keep digits are formed, digit j + 1 can take the outstanding carry, and
    // the part cut off is known to be nonzero. With minl = 20 in decimal, p[j + 1] may be at most
    // 9979. The cut part is then recorded by making digit j + 2 odd, which cannot overflow it.
    if (j <= top_index + 1 - keep && p[j + 1] <= base_max - minl && (p[j + 1] | p[j])) {
      p[j + 2] |= 1;
      low = j + 2;
      break;
    }
  }
  normalise(x, lx + f.len, low, decimal);
}

}  // namespace

// Multiplies x by base^n. The result is x itself, a malloc'd record the caller must free, a null
// pointer if memory ran out, or bf_power_refused if n is negative or beyond the tables. When a
// heap record is returned, the digits in x are left as they were.
void __x86quad__big_float_times_power(big_float* x, int base, int n, int precision,
                                      big_float** result) noexcept {
  // base names the multiplier, not the digits: a power of 2 is applied to base-10000 digits, a
  // power of 10 to base-65536 digits.
  const bool decimal = base == 2;
  factor fs[3];
  int idx[3];
  int keep_digits;
  if (!decimal) {
    x->exponent = static_cast<i16>(x->exponent + n);
    if (n >= 5120 || n < 0) {
      *result = bf_power_refused;
      return;
    }
    // n = idx[0] + 64 * idx[1] + 1024 * idx[2]. For n = 1500 the indices are 28, 7 and 1, as 28 +
    // 448 + 1024 = 1500. The refusal at 5120 keeps idx[2] at 4 or below.
    idx[0] = n % 64;
    idx[1] = n / 64 % 16;
    idx[2] = n / 1024;
    fs[0] = entry(__x86quad__tbl_10_small_start, __x86quad__tbl_10_small_digits, idx[0]);
    fs[1] = entry(__x86quad__tbl_10_big_start, __x86quad__tbl_10_big_digits, idx[1]);
    fs[2] = entry(__x86quad__tbl_10_huge_start, __x86quad__tbl_10_huge_digits, idx[2]);
    keep_digits = precision / 16 + 2;
  } else {
    if (n >= 16896 || n < 0) {
      *result = bf_power_refused;
      return;
    }
    idx[0] = n % 176;
    idx[1] = n / 176 % 16;
    idx[2] = n / 2816;
    fs[0] = entry(__x86quad__tbl_2_small_start, __x86quad__tbl_2_small_digits, idx[0]);
    fs[1] = entry(__x86quad__tbl_2_big_start, __x86quad__tbl_2_big_digits, idx[1]);
    fs[2] = entry(__x86quad__tbl_2_huge_start, __x86quad__tbl_2_huge_digits, idx[2]);
    keep_digits = precision / 4 + 2;
  }
  // The lengths of the factors used add up to a bound on the product's length. A zero index stands
  // for a factor of 1 and is skipped; last marks the final real multiplication, the one allowed to
  // truncate.
  int bound = x->length;
  int last = -1;
  for (int k = 0; k < 3; ++k)
    if (idx[k]) {
      bound += fs[k].len;
      last = k;
    }
  big_float* w = x;
  if (bound > x->capacity) {
    const std::size_t bytes = std::max(sizeof(big_float), 2 * static_cast<std::size_t>(bound) + 6);
    w = static_cast<big_float*>(std::malloc(bytes));
    if (!w) {
      *result = nullptr;
      return;
    }
    w->capacity = static_cast<u16>(bound);
    w->length = x->length;
    w->exponent = x->exponent;
    __x86quad__copy_big_float_digits(bf_digits(w), bf_digits(x), x->length);
  }
  for (int k = 0; k < 3; ++k)
    if (idx[k]) times_factor(w, fs[k], decimal, k == last, keep_digits, bound);
  // Trimming may have made the product fit x after all. Copying it back spares the caller a heap
  // record.
  if (w != x && w->length <= x->capacity) {
    x->length = w->length;
    x->exponent = w->exponent;
    __x86quad__copy_big_float_digits(bf_digits(x), bf_digits(w), w->length);
    std::free(w);
    w = x;
  }
  *result = w;
}

void __x86quad__free_big_float(big_float* p) noexcept { std::free(p); }

// ---------------------------------------------------------------------------
// Conversion support.

namespace {
// A signalling NaN, 1 - 2^-28, a number whose square overflows, 2^-1022.
const volatile double k_exception_operands[4] = {
    __builtin_bit_cast(double, u64{0x7ff0000000000001}), 1.0 - 0x1p-28,
    4.149515553422843e180, 0x1p-1022};

// The multiplication is done for the floating-point flags it raises. The volatile operand keeps it
// from being folded at compile time, and the store gives the result a use. For example (1 -
// 2^-28)^2 = 1 - 2^-27 + 2^-56 does not fit 53 bits and raises inexact.
void square_into_sink(int i) {
  const double v = k_exception_operands[i];
  double r = v * v;
  // Concurrent conversions store here; an atomic store keeps that defined.
  __atomic_store(&__base_conversion_write_only_double, &r, __ATOMIC_RELAXED);
}
}  // namespace

// One multiplication is enough for a combined set: the overflowing and underflowing squares raise
// inexact as well. Inexact alone is tested first by equality, and among the others invalid comes
// before overflow and overflow before underflow.
void __x86quad__base_conversion_set_exception(int exceptions) noexcept {
  if (exceptions == static_cast<int>(fp_inexact_mask))
    square_into_sink(1);
  else if (exceptions & fp_invalid_mask)
    square_into_sink(0);
  else if (exceptions & fp_overflow_mask)
    square_into_sink(2);
  else if (exceptions & fp_underflow_mask)
    square_into_sink(3);
}

void __x86quad__base_conversion_abort(int error, const char*) noexcept {
  errno = error;
  std::abort();
}

// Takes a bit number, not a mask, and accumulates: earlier bits are kept.
u32 __x86quad__fp_set_exception(conversion_state* state, int bit) noexcept {
  state->exceptions |= u32{1} << bit;
  return state->exceptions;
}

// ---------------------------------------------------------------------------
// Decimal to binary128.

namespace {

using varn::quad::u128;

// Far outside the exponent range of binary128. __x86quad__pack_quadruple turns it into an
// overflow, and its negative into a tiny nonzero value, so that the rounding direction still
// decides the result and the exceptions are recorded.
constexpr i32 overflow_marker = 0xfffff;

void set_marker(unpacked_quadruple* pu, i32 exponent) {
  pu->fpclass = fp_normal;
  pu->exponent = exponent;
  pu->significand[0] = 0x80000000u;
  for (int i = 1; i < 5; ++i) pu->significand[i] = 0;
}

// Multiplies by a power into *cur; a record that replaces a heap one frees
// it. False when the power lies beyond the tables.
bool apply_power(big_float** cur, big_float* on_stack, int base, int n, int precision) {
  big_float* r;
  __x86quad__big_float_times_power(*cur, base, n, precision, &r);
  if (r == bf_power_refused) return false;
  if (!r) __x86quad__base_conversion_abort(ENOMEM, "out of memory");
  // A refusal has already returned with *cur unchanged, and a failed allocation does not get past
  // the abort, so r is a valid record here.
  if (r != *cur && *cur != on_stack) __x86quad__free_big_float(*cur);
  *cur = r;
  return true;
}

void release(big_float* cur, big_float* on_stack) {
  if (cur != on_stack) __x86quad__free_big_float(cur);
}

// Binary digits (exponent 0) of a base-10000 digit vector, by Horner's rule.
void decimal_digits_to_binary(const u16* dd, int n, big_float* bb) {
  bb->length = 0;
  bb->exponent = 0;
  // Starting from the empty number, digits {5678, 1234} give 1234, then 1234 * 10000 + 5678 =
  // 12345678.
  for (int i = n - 1; i >= 0; --i) __x86quad__mul_10000short(bb, dd[i]);
}

// The top 160 bits of digits x 2^exponent into pu, with the sticky mark.
void binary_to_unpacked(const big_float* bb, i32 exponent, bool sticky, unpacked_quadruple* pu) {
  const u16* d = bf_digits(bb);
  const int len = bb->length;
  u16 top[10] = {};
  for (int k = 0; k < 10 && k < len; ++k) top[k] = d[len - 1 - k];
  for (int i = 0; i < len - 10; ++i) sticky |= d[i] != 0;
  for (int w = 0; w < 5; ++w) pu->significand[w] = u32{top[2 * w]} << 16 | top[2 * w + 1];
  if (sticky) pu->significand[4] |= 1;
  // The exponent is that of the topmost bit position of the highest digit, whether set or not;
  // __x86quad__fp_normalize corrects it. For the number 1, len is 1 and the exponent starts at 15;
  // the 15 leading zero bits shifted out bring it to 0.
  pu->exponent = exponent + 16 * len - 1;
  __x86quad__fp_normalize(pu);
}

}  // namespace

// Moves the highest set bit to the top of word 0 and lowers the exponent to match, first by whole
// words, then by bits. A significand of all zeros becomes class zero.
void __x86quad__fp_normalize(unpacked_quadruple* pu) noexcept {
  if (pu->fpclass != fp_normal && pu->fpclass != fp_subnormal) return;
  u32* s = pu->significand;
  int words = 0;
  while (words < 5 && s[words] == 0) ++words;
  if (words == 5) {
    pu->fpclass = fp_zero;
    return;
  }
  if (words) {
    for (int i = 0; i < 5; ++i) s[i] = i + words < 5 ? s[i + words] : 0;
    pu->exponent -= 32 * words;
  }
  const int bits = __builtin_clz(s[0]);
  // A shift by 32 - bits would be undefined for bits = 0, so an aligned word is left alone.
  if (bits) {
    for (int i = 0; i < 4; ++i) s[i] = s[i] << bits | s[i + 1] >> (32 - bits);
    s[4] <<= bits;
    pu->exponent -= bits;
  }
  pu->fpclass = fp_normal;
}

// Shifts the significand without touching the exponent. Set bits that fall off the end are kept as
// a 1 in the lowest bit, so later rounding still sees an inexact value; a shift of 160 or more
// leaves nothing but that bit.
void __x86quad__fp_rightshift(unpacked_quadruple* pu, int n) noexcept {
  u32* s = pu->significand;
  if (n <= 0) return;
  if (n >= 160) {
    const bool any = s[0] | s[1] | s[2] | s[3] | s[4];
    for (int i = 0; i < 4; ++i) s[i] = 0;
    s[4] = any;
    if (!any) pu->fpclass = fp_zero;
    return;
  }
  const int words = n / 32, bits = n % 32;
  if (words) {
    bool lost = false;
    for (int i = 5 - words; i < 5; ++i) lost |= s[i] != 0;
    for (int i = 4; i >= 0; --i) s[i] = i >= words ? s[i - words] : 0;
    if (lost) s[4] |= 1;
  }
  if (bits) {
    const bool lost = (s[4] & ((u32{1} << bits) - 1)) != 0;
    for (int i = 4; i > 0; --i) s[i] = s[i] >> bits | s[i - 1] << (32 - bits);
    s[0] >>= bits;
    if (lost) s[4] |= 1;
  }
}

// Strips zeros, settles hopeless exponents with a marker, then takes one of two routes: for e >= 0
// the digits become binary and are multiplied by 10^e; for e < 0 they stay decimal, are multiplied
// by 2^m, and the integer part becomes binary. Whatever is cut off survives as a sticky bit for
// __x86quad__pack_quadruple.
void __x86quad__decimal_to_unpacked(unpacked_quadruple* pu, const decimal_record* pd,
                                    unsigned nbits) noexcept {
  pu->sign = pd->sign ? 1 : 0;
  pu->fpclass = pd->fpclass;
  pu->exponent = 0;
  for (auto& w : pu->significand) w = 0;
  if (pd->fpclass != fp_normal && pd->fpclass != fp_subnormal) return;
  pu->fpclass = fp_normal;
  // The digits that are there: no further than the count, the NUL or 511.
  int n = 0;
  const int limit = std::min(std::max(pd->ndigits, 0), 511);
  while (n < limit && pd->ds[n] >= '0' && pd->ds[n] <= '9') ++n;
  const char* ds = pd->ds;
  while (n > 0 && *ds == '0') ++ds, --n;
  // Wide enough for an extreme exponent plus the trailing zeros.
  i64 e = pd->exponent;
  while (n > 0 && ds[n - 1] == '0') --n, ++e;
  if (n == 0) {
    pu->fpclass = fp_zero;
    return;
  }
  const bool more = pd->more != 0;
  // Together with the next test this bounds e between about -12841 and 12330, so the later casts
  // to int and i16 lose nothing.
  if (e > 12330) return set_marker(pu, overflow_marker);
  // Below 10^-12330 the value is far under half the smallest subnormal.
  if (static_cast<i64>(n) + e <= -12330) return set_marker(pu, -overflow_marker);

  big_float dec;
  dec.capacity = 256;
  dec.exponent = 0;
  // n is at most 511, so there are at most 128 decimal digits of base 10000, and their binary form
  // needs at most 107 digits of 16 bits.
  dec.length = static_cast<u16>((n + 3) / 4);
  u16* dd = bf_digits(&dec);
  for (int g = 0; g < dec.length; ++g) {
    // Groups of four are taken from the right, so the short one is the most significant: "123456"
    // gives 3456 and then 12.
    const int end = n - 4 * g;
    u16 v = 0;
    for (int i = std::max(0, end - 4); i < end; ++i) v = static_cast<u16>(v * 10 + (ds[i] - '0'));
    dd[g] = v;
  }

  big_float bin;
  bin.capacity = 256;
  if (e >= 0) {
    // digits x 5^e x 2^e, truncated to what the rounding needs.
    decimal_digits_to_binary(dd, dec.length, &bin);
    big_float* cur = &bin;
    // Returning without release is right: a refused power leaves cur on the stack record.
    if (e > 0 && !apply_power(&cur, &bin, 10, static_cast<int>(e), static_cast<int>(nbits)))
      return set_marker(pu, overflow_marker);
    binary_to_unpacked(cur, cur->exponent, more, pu);
    release(cur, &bin);
    return;
  }
  // digits x 10^e x 2^m with m such that the integer part has 115 to 120
  // bits; its fraction only counts as sticky.
  const i64 a = static_cast<i64>(n) + e - 1;  // power of ten of the first digit
  // 217705 / 65536 lies just under log2(10) and 217707 / 65536 just over it, so m errs toward
  // enough bits. For 123.456, a = 2 and m = 115 - 6 = 109, giving 116 bits; for 0.5, a = -1 and m
  // = 115 + 4 = 119, giving 119 bits.
  i64 m;
  if (a >= 0)
    m = std::max<i64>(0, static_cast<i64>(nbits) + 2 - ((a * 217705) >> 16));
  else
    m = static_cast<i64>(nbits) + 2 + ((-a * 217707 + 65535) >> 16);
  if (m >= 16896) return set_marker(pu, -overflow_marker);
  dec.exponent = static_cast<i16>(e);
  big_float* cur = &dec;
  // 19729 / 65536 approximates log10(2) and turns bits into decimal digits: for nbits = 113 this
  // is 34 + 1 + 4 = 39.
  const int precision = static_cast<int>((nbits + 2) * 19729 / 65536 + 1) + 4;
  if (m > 0 && !apply_power(&cur, &dec, 2, static_cast<int>(m), precision))
    return set_marker(pu, -overflow_marker);
  // Drop the digits below the units.
  u16* cd = bf_digits(cur);
  int len = cur->length, ex = cur->exponent, first = 0;
  bool sticky = more;
  // Digits lying wholly below the decimal point matter just as zero or nonzero. With ex = -10 two
  // digits are skipped and ex becomes -2.
  if (ex <= -4) {
    first = -ex / 4;
    if (first > len) first = len;
    for (int i = 0; i < first; ++i) sticky |= cd[i] != 0;
    ex += 4 * first;
  }
  bin.length = 0;
  bin.exponent = 0;
  // The point falls inside cd[first], so that digit is split. With ex = -1 and low = 5678, the
  // last Horner step multiplies by 1000 and adds 567, and the 8 left over goes to sticky.
  if (ex < 0 && first < len) {
    static constexpr u16 pow10[4] = {1, 10, 100, 1000};
    const u16 low = cd[first];
    for (int i = len - 1; i > first; --i) __x86quad__mul_10000short(&bin, cd[i]);
    sticky |= low % pow10[-ex] != 0;
    __x86quad__multiply_base_two(&bin, pow10[4 + ex], low / pow10[-ex]);
  } else {
    for (int i = len - 1; i >= first; --i) __x86quad__mul_10000short(&bin, cd[i]);
    // normalise holds a decimal exponent at 4 or below, so this runs at most four times.
    for (; ex > 0; --ex) __x86quad__multiply_base_two(&bin, 10, 0);
  }
  // cd points into cur, so the record can be released only now that its digits have been read.
  release(cur, &dec);
  if (bin.length == 0) return set_marker(pu, -overflow_marker);
  binary_to_unpacked(&bin, static_cast<i32>(-m), sticky, pu);
}

// Rounds the 160-bit significand to 113 bits in the direction held by state and stores the
// encoding, adding any exceptions to state. A finite nonzero input must be normalised, with its
// leading bit at the top of word 0.
void __x86quad__pack_quadruple(unpacked_quadruple* pu, quadruple* px,
                               conversion_state* state) noexcept {
  using namespace varn::quad;
  const bool neg = pu->sign != 0;
  const u128 sign = neg ? sign_bit : 0;
  if (pu->fpclass == fp_zero) return store(px, sign);
  if (pu->fpclass == fp_infinity) return store(px, sign | infinity_bits);
  const u32* s = pu->significand;
  const u128 top = static_cast<u128>(s[0]) << 96 | static_cast<u128>(s[1]) << 64 |
                   static_cast<u128>(s[2]) << 32 | s[3];
  if (pu->fpclass == fp_quiet || pu->fpclass == fp_signaling)
    return store(px, sign | infinity_bits | quiet_bit | ((top >> 15) & fraction_mask));
  // Round word: the 15 bits below the 113 kept, then word 4.
  u128 sig = top >> 15;
  // The round word holds the discarded 47 bits at its top, so 2^63 stands for exactly half a unit
  // in the last place.
  u64 extra = static_cast<u64>(top & 0x7fff) << 49 | static_cast<u64>(s[4]) << 17;
  const i64 biased = static_cast<i64>(pu->exponent) + exponent_bias;
  const u32 mode = magnitude_mode(state->direction, neg);
  // Gives 1 or 0 to add to the significand and records the inexact bit as a side effect. In mode 0
  // a tie goes up just when v is odd; mode 2 raises the magnitude for any nonzero remainder;
  // otherwise the value is truncated.
  auto round_increment = [&](u128 v, u64 w) -> u128 {
    if (w == 0) return 0;
    __x86quad__fp_set_exception(state, 5);
    if (mode == 0) return w > (1ull << 63) || (w == (1ull << 63) && (v & 1));
    return mode == 2;
  };
  if (biased < 1) {
    const i64 sh = 1 - biased;
    // At such a shift the value is far below half the smallest subnormal, so a sticky 1 is all
    // that rounding needs.
    if (sh >= 120) {
      extra = 1;
      sig = 0;
    } else {
      const int k = static_cast<int>(sh);
      const u128 lost = sig & ((static_cast<u128>(1) << k) - 1);
      // The lost bits become the top of the round word, the old round word
      // only its sticky.
      u64 w;
      if (k <= 64)
        w = static_cast<u64>(lost << (64 - k)) | (extra != 0);
      else
        w = static_cast<u64>(lost >> (k - 64)) |
            ((lost & ((static_cast<u128>(1) << (k - 64)) - 1)) != 0 || extra != 0);
      sig >>= k;
      extra = w;
    }
    const bool inexact = extra != 0;
    sig += round_increment(sig, extra);
    // An exactly representable subnormal leaves this bit unset. A tiny value that rounds up to the
    // smallest normal still sets it, as the exponent was tested before rounding.
    if (inexact) __x86quad__fp_set_exception(state, 4);
    return store(px, sign | sig);  // a carry into bit 112 is the smallest normal
  }
  sig += round_increment(sig, extra);
  i64 b = biased;
  // Rounding up a significand of all ones gives 2^113; the bit shifted out is zero, so nothing is
  // lost.
  if (sig >> 113) {
    sig >>= 1;
    ++b;
  }
  if (b >= max_exponent) {
    state->exceptions |= fp_overflow_mask | fp_inexact_mask;
    return store(px, sign | overflow_magnitude(mode));
  }
  // sig still carries its leading bit at position 112, which adds one to the exponent field; hence
  // b - 1.
  store(px, sign | ((static_cast<u128>(b - 1) << 112) + sig));
}

// Special classes are encoded directly with no exceptions reported. Other numbers go through
// __x86quad__decimal_to_unpacked and __x86quad__pack_quadruple, and the exceptions gathered there
// are returned in *ps and also raised in the floating-point environment.
extern "C" VARN_EXPORT void x86_decimal_to_quadruple(quadruple* px, const decimal_conversion_mode* pm,
                                                     const decimal_record* pd, u32* ps) noexcept {
  using namespace varn::quad;
  const u128 sign = pd->sign ? sign_bit : 0;
  switch (pd->fpclass) {
    case fp_normal:
    case fp_subnormal:
      break;
    case fp_infinity:
      *ps = 0;
      return store(px, sign | infinity_bits);
    case fp_quiet:
      *ps = 0;
      return store(px, sign | ~sign_bit);
    case fp_signaling:
      *ps = 0;
      // Clearing the quiet bit leaves the other fraction bits set, so the pattern remains a NaN
      // and does not turn into infinity.
      return store(px, sign | (~sign_bit & ~quiet_bit));
    default:
      *ps = 0;
      return store(px, sign);
  }
  unpacked_quadruple u;
  __x86quad__decimal_to_unpacked(&u, pd, 113);
  conversion_state state{pm->rounding, 0};
  quadruple r;
  __x86quad__pack_quadruple(&u, &r, &state);
  std::memcpy(px, &r, sizeof r);  // *px may be aligned to 4 bytes only
  *ps = state.exceptions;
  if (state.exceptions) __x86quad__base_conversion_set_exception(static_cast<int>(state.exceptions));
}
