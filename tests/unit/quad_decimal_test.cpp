// REAL*16 decimal conversions against exact references: GMP integers for
// the digits of binary128 values in both forms and all four directions,
// MPFR (113 bits, binary128 exponent range, subnormalised) for decimal
// strings to binary128, and GMP powers for the power tables.
#define MPFR_WANT_FLOAT128 1
#include <gmp.h>
#include <mpfr.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <csignal>
#include <utility>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "big_float.h"
#include "child.h"
#include "quad_arith.h"

namespace {

using u128 = unsigned __int128;

constexpr u128 mk(u64 hi, u64 lo) { return static_cast<u128>(hi) << 64 | lo; }
// The low 64 bits come first, then the high ones, and B undoes this with the named words. Expected
// values throughout are compared as these 128-bit integers, so the sign of a zero and the payload
// of a NaN count too.
quadruple Q(u128 v) { return quadruple{static_cast<u64>(v), static_cast<u64>(v >> 64)}; }
u128 B(const quadruple& q) { return mk(q.hi, q.lo); }
// The bytes are copied as they stand, which needs quadruple to share the 16-byte layout of
// __float128, low word at the lower address on x86.
quadruple Qf(__float128 f) {
  quadruple q;
  std::memcpy(&q, &f, 16);
  return q;
}

// Layout used by all the bit patterns below: the sign in bit 127, a 15-bit exponent biased by
// 16383 in bits 112 to 126, and 112 fraction bits. So 1.0 is 16383 << 112.
constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 kInf = static_cast<u128>(0x7fff) << 112;
// Subtracting one from the infinity borrows from the exponent field: it becomes 0x7ffe with every
// fraction bit set, the largest finite magnitude.
constexpr u128 kMaxFinite = kInf - 1;
// The same constant is also the implicit leading bit of a normal significand, and less one it is
// the mask of the fraction bits.
constexpr u128 kMinNormal = static_cast<u128>(1) << 112;

// ---------------------------------------------------------------------------
// GMP helpers.

struct Z {
  // Ties the GMP allocation to the scope, so the early returns in the helpers and the failed
  // ASSERT lines in the tests release it. Copying is deleted because two owners would clear the
  // same limbs twice.
  mpz_t v;
  Z() { mpz_init(v); }
  explicit Z(unsigned long x) { mpz_init_set_ui(v, x); }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
};

// mpz_set_ui takes one unsigned long, 64 bits here, so the value goes in as two halves with a
// shift between them.
void set_u128(mpz_t z, u128 x) {
  mpz_set_ui(z, static_cast<unsigned long>(x >> 64));
  mpz_mul_2exp(z, z, 64);
  mpz_add_ui(z, z, static_cast<unsigned long>(x));
}

std::string zstr(const mpz_t z) {
  // The two extra bytes are for a sign and the NUL, as mpz_get_str requires. In base 10 the size
  // may be one too large, so the string is measured by its NUL and not by the buffer.
  std::vector<char> buf(mpz_sizeinbase(z, 10) + 2);
  mpz_get_str(buf.data(), 10, z);
  return buf.data();
}

// A finite nonzero binary128 magnitude as m x 2^e.
void split(u128 bits, mpz_t m, long* e) {
  // The sign is dropped here and must be handled by the caller. For 1.0 the result is m = 2^112
  // and e = 16383 - 16495 = -112.
  const u128 mag = bits & ~kSign;
  const int ex = static_cast<int>(mag >> 112);
  u128 sig = mag & (kMinNormal - 1);
  // Only normal numbers have the implicit bit. A subnormal has exponent field 0 but the scale of
  // field 1, hence the fixed -16494: the pattern 1 is 1 x 2^-16494.
  if (ex) sig |= kMinNormal;
  set_u128(m, sig);
  *e = ex ? ex - 16495 : -16494;
}

// ---------------------------------------------------------------------------
// Exact reference for binary128 to decimal.

struct Expect {
  // A result reads as digits x 10^exponent, with the digits taken as an integer. When refused is
  // set the other members keep their defaults and mean nothing.
  bool refused = false;
  std::string digits;
  int exponent = 0;
  bool inexact = false;
};

// quot = round(value / 10^q) in the direction; *inexact when not exact.
void divide_round(const mpz_t m, long e, long q, int dir, bool neg, mpz_t quot, bool* inexact) {
  // The value is kept as an exact fraction num / den: each power of 2 or 10 goes to whichever side
  // keeps it an integer, so the single division below is the only place where anything is lost.
  Z num, den(1), rem, p10;
  mpz_set(num.v, m);
  if (e > 0) mpz_mul_2exp(num.v, num.v, e);
  if (e < 0) mpz_mul_2exp(den.v, den.v, -e);
  mpz_ui_pow_ui(p10.v, 10, static_cast<unsigned long>(q > 0 ? q : -q));
  if (q > 0) mpz_mul(den.v, den.v, p10.v);
  if (q < 0) mpz_mul(num.v, num.v, p10.v);
  mpz_fdiv_qr(quot, rem.v, num.v, den.v);
  *inexact = mpz_sgn(rem.v) != 0;
  // An exact quotient is left alone in every direction; without this return the upward direction
  // would add one to it.
  if (!*inexact) return;
  bool up;
  if (dir == 0) {
    // Twice the remainder against the divisor decides nearest, ties to even. 5/2 gives quotient 2,
    // remainder 1, a tie on an even quotient, so 2 stays; 7/2 gives 3, also a tie, and becomes 4.
    mpz_mul_2exp(rem.v, rem.v, 1);
    const int c = mpz_cmp(rem.v, den.v);
    up = c > 0 || (c == 0 && mpz_odd_p(quot));
  } else if (dir == 1) {
    // The quotient is a magnitude, so rounding toward minus infinity enlarges it for negative
    // values only. Direction 2 is the mirror image and direction 3 cuts both signs.
    up = neg;
  } else if (dir == 2) {
    up = !neg;
  } else {
    up = false;
  }
  // The increment may carry into one more digit, 999 to 1000. The quotient is returned as it is
  // and reference deals with the longer string.
  if (up) mpz_add_ui(quot, quot, 1);
}

// floor(log10 of m x 2^e).
long decimal_power(const mpz_t m, long e) {
  // In base 2 mpz_sizeinbase is exact, so the value lies in the range from 2^(e + bits - 1) up to,
  // not including, 2^(e + bits). m must not be zero, or the downward search below would never end.
  const long bits = static_cast<long>(mpz_sizeinbase(m, 2));
  // A floating-point guess, made one too low on purpose; the integer comparisons below settle the
  // exact power. For 1.0, e + bits - 1 is 0, the guess is -1, and the upward step finds 10^0 but
  // not 10^1, giving 0.
  long k = static_cast<long>(std::floor((e + bits - 1) * 0.30102999566398120)) - 1;
  // Compares integers only: both sides are multiplied up until no negative power of 2 or 10 is
  // left, so a value equal to 10^p is recognised exactly.
  auto ge = [&](long p) {  // value >= 10^p
    Z lhs, rhs(1), t;
    mpz_set(lhs.v, m);
    if (e > 0) mpz_mul_2exp(lhs.v, lhs.v, e);
    if (e < 0) mpz_mul_2exp(rhs.v, rhs.v, -e);
    mpz_ui_pow_ui(t.v, 10, static_cast<unsigned long>(p > 0 ? p : -p));
    if (p >= 0)
      mpz_mul(rhs.v, rhs.v, t.v);
    else
      mpz_mul(lhs.v, lhs.v, t.v);
    return mpz_cmp(lhs.v, rhs.v) >= 0;
  };
  while (!ge(k)) --k;
  while (ge(k + 1)) ++k;
  return k;
}

// Builds the expected record from first principles: split the bits, find the leading decimal
// power, divide once with rounding, then lay the digits out as the form wants. Form 1 counts
// significant digits; form 0 counts places after the point, or before it when n is negative. bits
// must be finite and nonzero.
Expect reference(u128 bits, int form, int n, int dir) {
  Expect x;
  const bool neg = bits >> 127;
  Z m, quot;
  long e;
  split(bits, m.v, &e);
  const long k = decimal_power(m.v, e);
  const long D = k >= 0 ? k + 1 : 0;  // integer digits
  if (form == 1) {
    // A floating record needs at least one digit and holds at most 511, one place of the 512 being
    // the NUL.
    if (n < 1 || n >= 512) {
      x.refused = true;
      return x;
    }
    // Dividing by this power leaves exactly n digits before rounding: 123.456 has k = 2, so n = 2
    // gives q = 1 and the quotient 12.
    const long q = k - n + 1;
    divide_round(m.v, e, q, dir, neg, quot.v, &x.inexact);
    x.digits = zstr(quot.v);
    x.exponent = static_cast<int>(q);
    // Only a carry can make the string longer, and then it is a one followed by zeros, so dropping
    // the last digit loses nothing. 999.9 to three digits rounds to 1000 and becomes 100 with
    // exponent 1.
    if (static_cast<int>(x.digits.size()) > n) {  // carried to 10^n
      x.digits.pop_back();
      ++x.exponent;
    }
    return x;
  }
  // These counts are refused before any division: n out of range either way, too many integer
  // digits, or integer and fraction digits that together pass 511. Lengths that depend on rounding
  // are caught further down.
  if (n >= 512 || -n >= 512 || D >= 512 || (n >= 0 && D + n >= 512)) {
    x.refused = true;
    return x;
  }
  // A zero quotient is turned into an empty string rather than "0", so that the padding below
  // yields exactly the requested number of places.
  divide_round(m.v, e, -n, dir, neg, quot.v, &x.inexact);
  std::string s = mpz_sgn(quot.v) ? zstr(quot.v) : "";
  if (n >= 0) {
    // Leading zeros fill up to the integer digits plus n: 0.001234 with n = 5 has quotient 123 and
    // becomes 00123. A carry may exceed this width and is kept, as 0.999 with n = 2 gives 100.
    const size_t want = static_cast<size_t>(D + n);
    if (s.size() < want) s.insert(0, want - s.size(), '0');
    // Reached for a value below one that rounds to zero with no fraction places, such as 0.5 with
    // n = 0: one zero is still written.
    if (s.empty()) s = "0";
    x.exponent = -n;
  } else {
    // Positions rounded away before the point come back as zeros, and the exponent is 0. 123456
    // with n = -2 gives 1235 and then 123500; with n = -7 the lone zero is followed by seven more,
    // eight digits in all.
    if (s.empty()) s = "0";
    s.append(static_cast<size_t>(-n), '0');
    x.exponent = 0;
  }
  // The final length is known only now. A carry or the appended zeros can pass the limit: 1.0 with
  // n = -511 would be one zero plus 511 others, 512 digits.
  if (s.size() > 511) {
    x.refused = true;
    return x;
  }
  x.digits = s;
  return x;
}

struct Got {
  decimal_record d;
  u32 mask;
};

// Runs the conversion under test and hands back the record and the mask together.
Got convert(u128 bits, int form, int n, int dir) {
  Got g;
  // The record is filled with a nonzero byte first, so that an unwritten member or a missing NUL
  // does not look right by luck.
  std::memset(&g.d, 0x5a, sizeof g.d);
  const quadruple q = Q(bits);
  const decimal_conversion_mode mode{static_cast<u32>(dir), static_cast<u32>(form), n};
  x86_quadruple_to_decimal(&q, &mode, &g.d, &g.mask);
  return g;
}

std::string describe(u128 bits, int form, int n, int dir) {
  char b[96];
  std::snprintf(b, sizeof b, "bits %016llx %016llx form %d n %d dir %d",
                static_cast<unsigned long long>(bits >> 64), static_cast<unsigned long long>(bits),
                form, n, dir);
  return b;
}

// Checks one conversion against the reference; false on a mismatch.
bool check(u128 bits, int form, int n, int dir) {
  const Expect x = reference(bits, form, n, dir);
  const Got g = convert(bits, form, n, dir);
  const std::string what = describe(bits, form, n, dir);
  // The sign is expected even from a refused conversion, which is why it is checked before the
  // early return.
  EXPECT_EQ(g.d.sign, static_cast<u32>(bits >> 127)) << what;
  if (x.refused) {
    // A refusal reports overflow alone in the mask, without the inexact bit, although the hardware
    // flags raised for it include inexact.
    EXPECT_EQ(g.mask, fp_overflow_mask) << what;
    return g.mask == fp_overflow_mask;
  }
  // The length is bounded by the digit array, so a record without a NUL fails the comparison
  // instead of being read past its end.
  const std::string got(g.d.ds, strnlen(g.d.ds, 512));
  bool ok = true;
  // The comma keeps the failure message and the update of ok in one statement. The returned value
  // lets the long random loops count mismatches and stop early.
  EXPECT_EQ(got, x.digits) << what, ok &= got == x.digits;
  EXPECT_EQ(g.d.ndigits, static_cast<int>(x.digits.size())) << what;
  EXPECT_EQ(g.d.exponent, x.exponent) << what, ok &= g.d.exponent == x.exponent;
  EXPECT_EQ(g.mask, x.inexact ? fp_inexact_mask : 0u) << what;
  return ok && g.mask == (x.inexact ? fp_inexact_mask : 0u);
}

// Spreads the exponents over the regions where conversions differ instead of drawing all bits
// evenly. The result is finite and nonzero, as split and decimal_power need.
u128 random_finite(std::mt19937_64& rng) {
  // 48 bits from the high word and 64 from the low one make the 112 fraction bits.
  u128 frac = mk(rng() & 0xffffffffffffull, rng());
  int ex;
  switch (rng() % 8) {
    case 0:
      ex = 0;  // subnormal
      // The random shift moves the leading bit, so subnormals of all lengths turn up. A fraction
      // shifted down to nothing becomes 1, since a zero has no leading decimal power.
      frac >>= rng() % 112;
      if (!frac) frac = 1;
      break;
    case 1:
      ex = static_cast<int>(rng() % 40) + 1;  // just above the subnormals
      break;
    case 2:
      ex = 32766 - static_cast<int>(rng() % 40);  // near the top
      break;
    case 3:
      // Binary exponents from -120 to 119, where the point falls before, inside or after the
      // significand.
      ex = 16383 + static_cast<int>(rng() % 240) - 120;  // integers and fractions mixed
      break;
    case 4:
      ex = 16383 + static_cast<int>(rng() % 1800) - 900;
      // Clears between 0 and 111 low bits. Short significands have short decimal expansions, which
      // make exact results and ties more likely.
      frac &= ~((static_cast<u128>(1) << (rng() % 112)) - 1);  // short significands
      break;
    default:
      // Fields 1 to 32766 cover every normal exponent; 32767 is left out because it marks
      // infinities and NaNs.
      ex = static_cast<int>(rng() % 32766) + 1;
  }
  const u128 sign = (rng() & 1) ? kSign : 0;
  return sign | static_cast<u128>(ex) << 112 | frac;
}

// ---------------------------------------------------------------------------
// Power tables.

template <std::size_t S, std::size_t D>
void check_table(const std::array<u16, S>& start, const std::array<u16, D>& digits, unsigned p,
                 unsigned step, unsigned base, const char* name) {
  // start holds one offset for each entry, one closing offset and a zero at the end; digits also
  // ends in a zero. Entry i lies from start[i] up to start[i + 1], least significant digit first,
  // and holds p^(step x i).
  const size_t entries = S - 2;
  EXPECT_EQ(start[0], 0) << name;
  EXPECT_EQ(start[entries], D - 1) << name;
  EXPECT_EQ(start[entries + 1], 0) << name;
  EXPECT_EQ(digits[D - 1], 0) << name;
  Z pw, r;
  for (size_t i = 0; i < entries; ++i) {
    mpz_ui_pow_ui(pw.v, p, step * i);
    size_t k = start[i];
    while (mpz_sgn(pw.v)) {
      // Stops before a digit of the next entry is read as if it belonged to this one.
      ASSERT_LT(k, static_cast<size_t>(start[i + 1])) << name << " entry " << i << " too short";
      // The quotient replaces the power and the return value is the remainder, which is the next
      // higher digit in the base.
      const unsigned long d = mpz_fdiv_q_ui(pw.v, pw.v, base);
      EXPECT_EQ(digits[k], d) << name << " entry " << i << " digit " << k - start[i];
      ++k;
    }
    // Ending exactly at the next offset also rules out entries padded with zero digits at the top.
    EXPECT_EQ(k, static_cast<size_t>(start[i + 1])) << name << " entry " << i << " too long";
  }
}

TEST(QuadDecimalTables, EveryEntryIsTheExactPower) {
  // The tables for ten hold powers of five in base 65536, because the factor 2^n only moves a
  // binary exponent. The steps let an exponent be split between the tables, as 5119 = 4 x 1024 +
  // 15 x 64 + 63.
  check_table(__x86quad__tbl_10_small_start, __x86quad__tbl_10_small_digits, 5, 1, 65536, "10_small");
  check_table(__x86quad__tbl_10_big_start, __x86quad__tbl_10_big_digits, 5, 64, 65536, "10_big");
  check_table(__x86quad__tbl_10_huge_start, __x86quad__tbl_10_huge_digits, 5, 1024, 65536, "10_huge");
  // Powers of two for decimal records, in base 10000. Here the steps split 16895 as 5 x 2816 + 15
  // x 176 + 175.
  check_table(__x86quad__tbl_2_small_start, __x86quad__tbl_2_small_digits, 2, 1, 10000, "2_small");
  check_table(__x86quad__tbl_2_big_start, __x86quad__tbl_2_big_digits, 2, 176, 10000, "2_big");
  check_table(__x86quad__tbl_2_huge_start, __x86quad__tbl_2_huge_digits, 2, 2816, 10000, "2_huge");
}

TEST(QuadDecimalTables, FourDigitsOfEveryNumber) {
  for (int n = 0; n < 10000; ++n) {
    // got has room for the four characters only, with no NUL, so it is compared through an
    // explicit length.
    char want[8], got[4];
    std::snprintf(want, sizeof want, "%04d", n);
    __x86quad__four_digits_quick(n, got);
    ASSERT_EQ(std::string(got, 4), want);
  }
}

// Value of a record: digits in the base times base_unit^exponent, as an
// integer scaled by 2^shift (binary) so that negative exponents stay exact.
void record_value(const big_float* b, unsigned base, mpz_t out) {
  // Sums the digits from the most significant down and leaves the exponent out; callers scale by
  // it themselves.
  const u16* d = bf_digits(b);
  mpz_set_ui(out, 0);
  for (int i = b->length - 1; i >= 0; --i) {
    mpz_mul_ui(out, out, base);
    mpz_add_ui(out, out, d[i]);
  }
}

// The digits that a product truncated to the precision (bits for a binary
// record, decimal digits for a decimal one) must have exact.
bool same_leading(const mpz_t got, const mpz_t exact, bool binary, int precision) {
  // The length of the exact product fixes how much is compared. In base 10 it may come out one too
  // large, which only drops one more digit from the comparison.
  const long have = static_cast<long>(mpz_sizeinbase(exact, binary ? 2 : 10));
  // The margin of 32 bits or 8 decimal digits beyond the precision is part of what is demanded, so
  // that a later rounding has correct guard digits. With precision 113, the leading 145 bits must
  // be right.
  const long keep = binary ? precision + 32 : precision + 8;
  // A product no longer than that has nothing to truncate and must match in full.
  if (have <= keep) return mpz_cmp(got, exact) == 0;
  Z g, e, p;
  if (binary) {
    // Both numbers lose the same number of low places, so a result that is off by a whole digit
    // position fails as well.
    mpz_fdiv_q_2exp(g.v, got, have - keep);
    mpz_fdiv_q_2exp(e.v, exact, have - keep);
  } else {
    mpz_ui_pow_ui(p.v, 10, have - keep);
    mpz_fdiv_q(g.v, got, p.v);
    mpz_fdiv_q(e.v, exact, p.v);
  }
  return mpz_cmp(g.v, e.v) == 0;
}

// A record of a single digit, with everything not set here zero. v must be below the base of the
// record it stands for.
big_float one_digit(u16 v, i16 exponent) {
  big_float b{};
  b.capacity = 256;
  b.length = 1;
  b.exponent = exponent;
  b.digits[0] = v;
  return b;
}

TEST(QuadDecimalPower, EdgesOfTheTables) {
  struct Case {
    int base, n;
    bool refused;
  };
  // The last accepted and first refused power of each base. Powers of ten go with binary records
  // and powers of two with decimal ones.
  const Case cases[] = {{10, 5119, false}, {10, 5120, true}, {2, 16895, false}, {2, 16896, true}};
  for (const Case& c : cases) {
    big_float x = one_digit(1, 0);
    big_float* r = nullptr;
    __x86quad__big_float_times_power(&x, c.base, c.n, 113, &r);
    if (c.refused) {
      // A refusal comes back as a marker pointer, which must be neither read nor freed; the
      // continue below skips both.
      EXPECT_EQ(r, bf_power_refused) << c.base << " " << c.n;
      if (c.base == 10) {
        // For base 10 the exponent has moved by n even though the multiplication was refused.
        EXPECT_EQ(x.exponent, c.n);
      }
      continue;
    }
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r, bf_power_refused);
    // Leading digits exact, sticky mark in the lowest.
    Z got, exact;
    record_value(r, c.base == 10 ? 65536 : 10000, got.v);
    if (c.base == 10) {
      mpz_ui_pow_ui(exact.v, 5, c.n);
      // 5^5119 has 11886 bits, so 11886 / 16 + 1 = 743 digits in base 65536. Each digit missing
      // from the result must have added 16 to the exponent, on top of the n that stands for the
      // factor 2^n.
      EXPECT_EQ(r->exponent - c.n, 16 * static_cast<int>(mpz_sizeinbase(exact.v, 2) / 16 + 1 - r->length))
          << "exponent counts the removed digits";
      // Brings the exact power to the unit of the result's lowest digit before the two are
      // compared.
      mpz_fdiv_q_2exp(exact.v, exact.v, static_cast<mp_bitcnt_t>(r->exponent - c.n));
    } else {
      mpz_ui_pow_ui(exact.v, 2, c.n);
      Z p10;
      // The decimal record started with exponent 0, so its exponent now is just the number of
      // decimal places removed.
      mpz_ui_pow_ui(p10.v, 10, r->exponent);
      mpz_fdiv_q(exact.v, exact.v, p10.v);
    }
    // Truncated to the precision with a mark, the leading digits exact.
    if (c.base == 10) {
      EXPECT_EQ(bf_digits(r)[0] & 1, 1) << "sticky mark";
    }
    EXPECT_TRUE(same_leading(got.v, exact.v, c.base == 10, 113));
    // A result other than the operand is a separate record that the caller has to free; the
    // operand lives on the stack and must not be passed there.
    if (r != &x) __x86quad__free_big_float(r);
  }
}

TEST(QuadDecimalPower, SmallProductsStayInPlaceAndExact) {
  big_float x = one_digit(3, 0);
  big_float* r = nullptr;
  __x86quad__big_float_times_power(&x, 10, 64, 113, &r);
  // 3 x 5^64 is about 150 bits long, short enough to be written over the operand, so there is
  // nothing to free.
  ASSERT_EQ(r, &x);
  Z got, exact;
  record_value(&x, 65536, got.v);
  mpz_ui_pow_ui(exact.v, 5, 64);
  mpz_mul_ui(exact.v, exact.v, 3);
  // Zero low digits were removed into the exponent.
  mpz_mul_2exp(got.v, got.v, static_cast<mp_bitcnt_t>(x.exponent - 64));
  EXPECT_EQ(mpz_cmp(got.v, exact.v), 0);
  // The exponent can change only by whole 16-bit digits beyond the n added for the power, so its
  // remainder modulo 16 must survive.
  EXPECT_EQ(x.exponent % 16, 64 % 16);
}

// Random factors and powers: the digits above the last two of the product
// are those of the exact product, and an exact product is returned exactly.
TEST(QuadDecimalPower, RandomProductsKeepTheirLeadingDigits) {
  std::mt19937_64 rng(7);
  for (int iter = 0; iter < 3000; ++iter) {
    // binary names the kind of record, not the power: binary records are multiplied by powers of
    // ten, decimal ones by powers of two.
    const bool binary = iter & 1;
    const int base = binary ? 10 : 2;
    const unsigned digit_base = binary ? 65536 : 10000;
    big_float x{};
    x.capacity = 256;
    x.length = static_cast<u16>(rng() % 40 + 1);
    for (int i = 0; i < x.length; ++i) x.digits[i] = static_cast<u16>(rng() % digit_base);
    // The top digit must be nonzero for length to be the true length of the number.
    if (x.digits[x.length - 1] == 0) x.digits[x.length - 1] = 1;
    // Decimal records start at 0 so that the exponent of the result can be used directly as a
    // power of ten further down.
    x.exponent = binary ? static_cast<i16>(rng() % 200) - 100 : 0;
    // All of these powers lie in the accepted range, up to 5119 or 16895, so a refusal is a
    // failure here.
    const int n = static_cast<int>(rng() % (binary ? 5120 : 16896));
    const int precision = static_cast<int>(rng() % 400) + 1;
    Z before, exact, got;
    // The operand's value and exponent are saved before the call, because the product may be
    // written over them.
    record_value(&x, digit_base, before.v);
    const int ex0 = x.exponent;
    big_float* r = nullptr;
    __x86quad__big_float_times_power(&x, base, n, precision, &r);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r, bf_power_refused);
    record_value(r, digit_base, got.v);
    // exact, in the units of the result's lowest digit (floor).
    if (binary) {
      mpz_ui_pow_ui(exact.v, 5, n);
      mpz_mul(exact.v, exact.v, before.v);
      const long shift = static_cast<long>(r->exponent) - (ex0 + n);
      // Removing low digits can only raise the exponent above ex0 + n; a lower one would claim
      // digits that the product does not have.
      ASSERT_GE(shift, 0);
      mpz_fdiv_q_2exp(exact.v, exact.v, shift);
    } else {
      mpz_ui_pow_ui(exact.v, 2, n);
      mpz_mul(exact.v, exact.v, before.v);
      Z p10;
      mpz_ui_pow_ui(p10.v, 10, r->exponent);
      mpz_fdiv_q(exact.v, exact.v, p10.v);
    }
    if (mpz_cmp(got.v, exact.v) != 0) {
      // Truncated: the kept digits must cover the precision asked for.
      const size_t want = binary ? precision + 32 : precision + 8;
      const size_t have = mpz_sizeinbase(exact.v, binary ? 2 : 10);
      // A difference from the exact product is allowed only when that product is longer than the
      // digits asked for with their margin.
      ASSERT_GT(have, want) << "a short product must be exact, iter " << iter;
      EXPECT_TRUE(same_leading(got.v, exact.v, binary, precision))
          << "iter " << iter << " n " << n << " prec " << precision;
    }
    if (r != &x) __x86quad__free_big_float(r);
  }
}

// A product whose digits at the truncation point are all zero, though
// lower ones are not (x = floor(2^M / 5^n) + 1 gives x 5^n = 2^M + r with
// r < 5^n, and likewise 10^M + r for powers of two): the result must not
// read as the exact power.
TEST(QuadDecimalPower, TruncationLeavesAMark) {
  // Moving M through 64 values places the leading one at every position inside a base 65536 or
  // base 10000 digit.
  for (int extra = 0; extra < 64; ++extra) {
    for (const bool binary : {true, false}) {
      // The powers start at 64 and 176, the steps of the second tables, so more than the first
      // table's range is covered.
      const int n = binary ? 64 + extra % 3 : 176 + extra % 5;
      const unsigned digit_base = binary ? 65536 : 10000;
      Z p, x, pm;
      mpz_ui_pow_ui(p.v, binary ? 5 : 2, n);
      const unsigned long M = binary ? 560 + extra : 170 + extra;
      mpz_ui_pow_ui(pm.v, binary ? 2 : 10, M);
      mpz_fdiv_q(x.v, pm.v, p.v);
      // Adding one after the floor puts the product above the round power by an excess of at least
      // 1 and at most p, far below the digits that are kept.
      mpz_add_ui(x.v, x.v, 1);
      big_float b{};
      b.capacity = 256;
      Z t;
      mpz_set(t.v, x.v);
      while (mpz_sgn(t.v)) b.digits[b.length++] = static_cast<u16>(mpz_fdiv_q_ui(t.v, t.v, digit_base));
      big_float* r = nullptr;
      __x86quad__big_float_times_power(&b, binary ? 10 : 2, n, binary ? 113 : 35, &r);
      // These operands are short enough for the result to stay in place, so the loop has nothing
      // to free.
      ASSERT_EQ(r, &b);
      // The exact product 2^M + r in the result's units, compared as values.
      Z got;
      record_value(r, digit_base, got.v);
      if (binary) {
        mpz_mul_2exp(got.v, got.v, r->exponent - n);  // the factor 2^n is in the exponent
      } else {
        mpz_ui_pow_ui(t.v, 10, r->exponent);
        mpz_mul(got.v, got.v, t.v);
      }
      // If the low digits were dropped without a trace, the result would equal 2^M or 10^M exactly
      // and a later rounding would take it for an exact value or a tie.
      EXPECT_NE(mpz_cmp(got.v, pm.v), 0) << (binary ? "binary" : "decimal") << " M " << M;
      Z exact;
      mpz_mul(exact.v, x.v, p.v);
      // The mark must not reach the digits that count: the leading 145 bits or 43 decimal digits
      // are still those of the exact product.
      EXPECT_TRUE(same_leading(got.v, exact.v, binary, binary ? 113 : 35));
    }
  }
}

// ---------------------------------------------------------------------------
// Binary128 to decimal.

struct DigitCase {
  __float128 x;
  int form, n, dir;
  const char* digits;
  int exponent;
  u32 mask;
};

TEST(QuadToDecimal, DocumentedCases) {
  const __float128 third = 1.0Q / 3, two_thirds = 2.0Q / 3;
  // Each row gives value, form, count, direction, digits, exponent and mask, where 32 means
  // inexact. 2.5 and 3.5 show ties going to even. 0.999 to two digits carries to 10 x 10^-1 in
  // form 1 but keeps the extra digit as 100 x 10^-2 in form 0. 0.1 with 40 digits shows the stored
  // binary value, which lies slightly above a tenth.
  const DigitCase cases[] = {
      {1.0Q, 1, 10, 0, "1000000000", -9, 0},
      {third, 1, 20, 0, "33333333333333333333", -20, 32},
      {two_thirds, 1, 5, 1, "66666", -5, 32},
      {two_thirds, 1, 5, 2, "66667", -5, 32},
      {-two_thirds, 1, 5, 1, "66667", -5, 32},
      {2.5Q, 1, 1, 0, "2", 0, 32},
      {3.5Q, 1, 1, 0, "4", 0, 32},
      {0.125Q, 1, 2, 0, "12", -2, 32},
      {0.375Q, 1, 2, 0, "38", -2, 32},
      {0.999Q, 1, 2, 0, "10", -1, 32},
      {999.9Q, 1, 3, 0, "100", 1, 32},
      {0.999Q, 0, 2, 0, "100", -2, 32},
      {123456.78Q, 0, 3, 0, "123456780", -3, 32},
      {0.001234Q, 0, 5, 0, "00123", -5, 32},
      {0.001234Q, 0, 2, 0, "00", -2, 32},
      {0.001234Q, 0, 2, 2, "01", -2, 32},
      {0.5Q, 0, 0, 0, "0", 0, 32},
      {1.5Q, 0, 0, 0, "2", 0, 32},
      {2.5Q, 0, 0, 0, "2", 0, 32},
      {123456.0Q, 0, -2, 0, "123500", 0, 32},
      {123456.0Q, 0, -7, 0, "00000000", 0, 32},
      {0.1Q, 1, 40, 0, "1000000000000000000000000000000000048148", -40, 32},
  };
  for (const DigitCase& c : cases) {
    const quadruple q = Qf(c.x);
    const decimal_conversion_mode m{static_cast<u32>(c.dir), static_cast<u32>(c.form), c.n};
    decimal_record d;
    // 99 is not an expected mask, so a conversion that fails to write the mask is noticed.
    u32 mask = 99;
    x86_quadruple_to_decimal(&q, &m, &d, &mask);
    EXPECT_STREQ(d.ds, c.digits) << c.digits;
    EXPECT_EQ(d.exponent, c.exponent) << c.digits;
    EXPECT_EQ(d.ndigits, static_cast<int>(std::strlen(c.digits))) << c.digits;
    EXPECT_EQ(mask, c.mask) << c.digits;
    EXPECT_EQ(d.sign, c.x < 0 ? 1u : 0u) << c.digits;
    EXPECT_EQ(d.fpclass, fp_normal);
  }
}

TEST(QuadToDecimal, DigitCountLimits) {
  struct Case {
    __float128 x;
    int form, n;
    bool accepted;
  };
  const __float128 e30 = 1e30Q;
  // The limits follow from 511 places. 1.0 has one integer digit, so 510 fraction digits fit and
  // 511 do not; 1e30 has 31, so 480 fit. 5e509 has 510 digits and takes one more place, while
  // 1.5e511 is too long by itself. With n = -510 a zero and 510 appended zeros just fit.
  const Case cases[] = {
      {1.0Q / 3, 1, 511, true}, {1.0Q / 3, 1, 512, false}, {1.0Q / 3, 1, 0, false},
      {1.0Q / 3, 1, -4, false}, {1.0Q, 0, 511, false},      {1.0Q, 0, 510, true},
      {e30, 0, 480, true},      {e30, 0, 490, false},       {1.0Q, 0, -510, true},
      {1.0Q, 0, -511, false},   {1.0Q, 0, -512, false},     {5e509Q, 0, 0, true},
      {1.5e511Q, 0, 0, false},  {5e509Q, 0, 1, true},       {5e509Q, 0, 2, false},
  };
  for (const Case& c : cases) {
    const Got g = convert(B(Qf(c.x)), c.form, c.n, 0);
    EXPECT_EQ((g.mask & fp_overflow_mask) == 0, c.accepted) << c.form << " " << c.n;
    if (c.accepted) {
      EXPECT_TRUE(check(B(Qf(c.x)), c.form, c.n, 0));
    }
  }
}

TEST(QuadToDecimal, SpecialClassesWriteClassAndSignOnly) {
  // With an all-ones exponent and a nonzero fraction, bit 111 tells the NaNs apart: set for quiet,
  // clear for signaling.
  const struct {
    u128 bits;
    u32 cls;
  } cases[] = {{0, fp_zero},
               {kSign, fp_zero},
               {kInf, fp_infinity},
               {kSign | kInf, fp_infinity},
               {kInf | (static_cast<u128>(1) << 111), fp_quiet},
               {kInf | 1, fp_signaling},
               {1, fp_subnormal},
               {kMinNormal, fp_normal}};
  for (const auto& c : cases) {
    const quadruple q = Q(c.bits);
    EXPECT_EQ(__x86quad__class_quadruple(&q), c.cls);
    // Finite nonzero values are here only for the class test, since their conversion does write
    // digits.
    if (c.cls >= fp_subnormal && c.cls <= fp_normal) continue;
    decimal_record d;
    std::memset(&d, 0x5a, sizeof d);
    const decimal_conversion_mode m{0, 1, 20};
    u32 mask = 99;
    x86_quadruple_to_decimal(&q, &m, &d, &mask);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(d.fpclass, c.cls);
    EXPECT_EQ(d.sign, static_cast<u32>(c.bits >> 127));
    // The filler byte must survive: these classes leave the digit string unwritten, so callers
    // have to look at the class before reading it.
    EXPECT_EQ(static_cast<unsigned char>(d.ds[0]), 0x5a);
  }
}

// Values whose digits run to the end of a full record, and the sticky
// digits of long integers that a short integer conversion would lose.
TEST(QuadToDecimal, ExtremesAndFullRecords) {
  // The two smallest subnormals, the neighbours of the smallest normal, the largest finite values,
  // 1.0, the integers 2^112 + 1 and 2^113 + 2, and the largest value below 1.
  std::vector<u128> values = {1,
                              2,
                              kMinNormal - 1,
                              kMinNormal,
                              kMinNormal + 1,
                              kMaxFinite,
                              kMaxFinite - 1,
                              static_cast<u128>(16383) << 112,
                              static_cast<u128>(16383 + 112) << 112 | 1,
                              static_cast<u128>(16383 + 113) << 112 | 1,
                              static_cast<u128>(16383 - 1) << 112 | (kMinNormal - 1)};
  // The binary128 value nearest 3^1070: 511 integer digits.
  mpfr_t t;
  // 113 bits is the precision of binary128, so the power is rounded once here and the conversion
  // to __float128 is exact.
  mpfr_init2(t, 113);
  mpfr_ui_pow_ui(t, 3, 1070, MPFR_RNDN);
  values.push_back(B(Qf(mpfr_get_float128(t, MPFR_RNDN))));
  mpfr_clear(t);
  for (u128 v : values)
    for (int dir = 0; dir < 4; ++dir) {
      // The counts gather near the limit of 511 and around 36, the number of digits that
      // identifies a binary128 value.
      for (int n : {1, 2, 17, 34, 35, 36, 40, 100, 152, 186, 300, 505, 508, 509, 510, 511})
        check(v, 1, n, dir);
      // Some of these counts are refused for some of the values; check expects the refusal where
      // the reference gives one.
      for (int n : {-511, -300, -5, -1, 0, 1, 5, 36, 200, 480, 511}) check(v, 0, n, dir);
    }
}

// Requests whose rounded digits would not fit the 511 places of a record
// are refused instead of overrunning it; the full integer digits of a
// 511-digit value are its own, not zeros after the first 505.
TEST(QuadToDecimal, FullRecordsNeverOverflow) {
  mpfr_t t;
  mpfr_init2(t, 113);
  // 113 bits cannot hold 10^511, so rounding down gives a value strictly below it that still has
  // 511 integer digits.
  mpfr_ui_pow_ui(t, 10, 511, MPFR_RNDD);  // just below 10^511: 511 nines first
  const u128 below = B(Qf(mpfr_get_float128(t, MPFR_RNDN)));
  mpfr_ui_pow_ui(t, 3, 1070, MPFR_RNDN);
  const u128 three = B(Qf(mpfr_get_float128(t, MPFR_RNDN)));
  mpfr_clear(t);
  // Rounding up carries into a 512th digit.
  const Got up = convert(below, 0, -478, 2);
  EXPECT_EQ(up.mask, fp_overflow_mask);
  EXPECT_TRUE(check(below, 0, -478, 3));
  EXPECT_TRUE(check(below, 0, -478, 2));
  EXPECT_TRUE(check(below, 1, 511, 2));
  // The 511 digits of the value nearest 3^1070 end in its own digits.
  const Got g = convert(three, 0, 0, 0);
  ASSERT_EQ(g.mask, 0u);
  ASSERT_EQ(g.d.ndigits, 511);
  EXPECT_EQ(std::string(g.d.ds + 507), "2992");
  EXPECT_TRUE(check(three, 0, 0, 0));
}

TEST(QuadToDecimal, PowersOfTwo) {
  // Single steps near both ends of the exponent range, where the form of the number changes, and
  // strides of 37 in between to limit the time.
  for (int k = -16494; k <= 16383; k += (k > -16400 && k < 16300 ? 37 : 1)) {
    u128 bits;
    // Below 2^-16382 a power of two is a single fraction bit: k = -16494 sets bit 0. From there on
    // it is an exponent field with an empty fraction.
    if (k < -16382)
      bits = static_cast<u128>(1) << (k + 16494);
    else
      bits = static_cast<u128>(k + 16383) << 112;
    const int dir = (k & 3);
    // The masks give nonnegative results for negative k too. The first count runs from 1 to 511
    // and the second from -512 to 511, so refusals in the fixed form are included.
    check(bits, 1, 1 + ((k * 7) & 511) % 511, dir);
    check(bits, 0, ((k * 13) & 1023) - 512, dir);
  }
}

TEST(QuadToDecimal, RandomValuesFloatingForm) {
  std::mt19937_64 rng(1);
  int bad = 0;
  // Ends after 20 mismatches, so that a broken conversion does not flood the output.
  for (int i = 0; i < 100000 && bad < 20; ++i) {
    const u128 v = random_finite(rng);
    // Every tenth value asks for up to 511 digits; the others stay at 40 or fewer, where rounding
    // is hard and the reference quick.
    const int n = (i % 10 == 0) ? static_cast<int>(rng() % 511) + 1 : static_cast<int>(rng() % 40) + 1;
    bad += !check(v, 1, n, static_cast<int>(rng() % 4));
  }
  EXPECT_EQ(bad, 0);
}

TEST(QuadToDecimal, RandomValuesFixedForm) {
  std::mt19937_64 rng(2);
  int bad = 0;
  for (int i = 0; i < 100000 && bad < 20; ++i) {
    const u128 v = random_finite(rng);
    int n = static_cast<int>(rng() % 80) - 40;
    // The wide range reaches past both limits, so refused counts are drawn as well.
    if (i % 10 == 0) n = static_cast<int>(rng() % 1100) - 550;
    bad += !check(v, 0, n, static_cast<int>(rng() % 4));
  }
  EXPECT_EQ(bad, 0);
}

// MPFR's own rounding of n significant digits, as a second reference.
TEST(QuadToDecimal, AgreesWithMpfrGetStr) {
  std::mt19937_64 rng(3);
  // Indexed by the direction numbers of the conversion mode: nearest, down, up, toward zero.
  const mpfr_rnd_t rnd[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
  mpfr_t x;
  mpfr_init2(x, 113);
  for (int i = 0; i < 20000; ++i) {
    const u128 v = random_finite(rng);
    const int n = static_cast<int>(rng() % 100) + 2;
    const int dir = static_cast<int>(rng() % 4);
    __float128 f;
    const quadruple q = Q(v);
    std::memcpy(&f, &q, 16);
    // The variable has 113 bits, so the value is taken over without rounding and the only rounding
    // is the one in mpfr_get_str.
    mpfr_set_float128(x, f, MPFR_RNDN);
    mpfr_exp_t e;
    char* s = mpfr_get_str(nullptr, &e, 10, n, x, rnd[dir]);
    const Got g = convert(v, 1, n, dir);
    // MPFR puts the minus sign in the string, while the record keeps it in a member of its own.
    std::string ref = s[0] == '-' ? s + 1 : s;
    mpfr_free_str(s);
    ASSERT_EQ(std::string(g.d.ds), ref) << describe(v, 1, n, dir);
    // MPFR places the point before the first digit, the record after the last one, hence the
    // difference of n.
    ASSERT_EQ(g.d.exponent, e - n) << describe(v, 1, n, dir);
  }
  mpfr_clear(x);
}

TEST(QuadToDecimal, RaisesTheMaskFlags) {
  struct Case {
    __float128 x;
    int form, n;
    int flags;
  };
  // A refused count raises inexact along with overflow, the same pair that a real overflow raises,
  // while an infinity raises nothing.
  const Case cases[] = {
      {1.0Q, 1, 10, 0},
      {1.0Q / 3, 1, 20, FE_INEXACT},
      {1.0Q / 3, 1, 0, FE_OVERFLOW | FE_INEXACT},
      {__builtin_infq(), 1, 5, 0},
  };
  for (const Case& c : cases) {
    const quadruple q = Qf(c.x);
    const decimal_conversion_mode m{0, static_cast<u32>(c.form), c.n};
    decimal_record d;
    u32 mask;
    std::feclearexcept(FE_ALL_EXCEPT);
    x86_quadruple_to_decimal(&q, &m, &d, &mask);
    // The flags are read before any other floating-point work can change them.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), c.flags) << c.n;
    std::feclearexcept(FE_ALL_EXCEPT);
    decimal_record d2;
    u32 mask2;
    // The inner function returns the same mask without touching the hardware flags, so raising
    // them is the outer entry's job alone.
    EXPECT_EQ(__x86quad__k_quadruple_to_decimal(&q, &m, &d2, &mask2), mask);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "the inner conversion raises nothing";
  }
}

// The flags are raised in the hardware: with the inexact trap enabled, the
// conversion of 1/3 stops the process with SIGFPE; of 1/4 it does not.
TEST(QuadToDecimal, InexactTrapFires) {
  for (const auto& [x, traps] : {std::pair{1.0Q / 3, true}, std::pair{0.25Q, false}}) {
    const quadruple q = Qf(x);
    // The signal would end the whole test program, so each conversion runs in a child process and
    // the way it ended is examined here.
    auto r = testsupport::run_in_child([&] {
      feenableexcept(FE_INEXACT);
      const decimal_conversion_mode m{0, 1, 20};
      decimal_record d;
      u32 mask;
      x86_quadruple_to_decimal(&q, &m, &d, &mask);
      // The trap is disabled once the call has returned, so only the conversion itself can stop
      // the child.
      fedisableexcept(FE_INEXACT);
      _exit(0);
    });
    if (traps) {
      EXPECT_TRUE(r.signaled && r.signal == SIGFPE);
    } else {
      EXPECT_TRUE(r.exited && r.exit_code == 0);
    }
  }
}

TEST(QuadDecimalFlags, SetExceptionRaisesOneFlagGroup) {
  // One group wins when several bits are set: 33 holds invalid and inexact but raises invalid
  // only. Overflow and underflow bring inexact with them, even for 8 where the mask lacks it, and
  // 2 raises nothing.
  const struct {
    int mask, flags;
  } cases[] = {{0, 0},
               {32, FE_INEXACT},
               {40, FE_OVERFLOW | FE_INEXACT},
               {48, FE_UNDERFLOW | FE_INEXACT},
               {1, FE_INVALID},
               {33, FE_INVALID},
               {8, FE_OVERFLOW | FE_INEXACT},
               {2, 0}};
  for (const auto& c : cases) {
    std::feclearexcept(FE_ALL_EXCEPT);
    __x86quad__base_conversion_set_exception(c.mask);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), c.flags) << c.mask;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// ---------------------------------------------------------------------------
// E and F digit strings.

struct EfCase {
  // decpt is the place of the point counted from the start of the digits: 123.456 as 12 with decpt
  // 3 reads 0.12 x 10^3.
  __float128 x;
  int round;  // FE_ direction
  int ndigit;
  const char* digits;
  int decpt;
  int sign;
};

// Each case in its rounding direction: digits, point position, sign.
template <size_t N>
void check_cases(char* (*convert)(const quadruple*, int, int*, int*, char*) noexcept,
                 const EfCase (&cases)[N]) {
  for (const EfCase& c : cases) {
    const quadruple q = Qf(c.x);
    // The filler shows a missing NUL, and the 77s show a point position or sign that was not
    // written.
    std::vector<char> buf(600, 'x');
    int decpt = 77, sign = 77;
    // These entries have no direction argument and take it from the floating-point environment. It
    // is set back to nearest before the checks, so that a failure does not carry it into later
    // tests.
    std::fesetround(c.round);
    char* r = convert(&q, c.ndigit, &decpt, &sign, buf.data());
    std::fesetround(FE_TONEAREST);
    // Holds for the whole table, also for the infinity and NaN texts of x86_qeconvert;
    // x86_qfconvert returns those elsewhere and is tested apart.
    EXPECT_EQ(r, buf.data());
    EXPECT_STREQ(r, c.digits) << c.digits << " " << c.ndigit;
    EXPECT_EQ(decpt, c.decpt) << c.digits << " " << c.ndigit;
    EXPECT_EQ(sign, c.sign) << c.digits;
  }
}

TEST(QuadEFConvert, QeconvertCases) {
  const __float128 inf = __builtin_infq();
  // Rounding works on the signed value, so -2.5 downward gives 3. 99.96 to one digit carries and
  // moves the point, 1 with decpt 3. A zero gives as many zeros as asked for and decpt 1. An
  // infinity is spelled out from a count of 8 on. Refused counts give an empty string.
  const EfCase cases[] = {
      {1.0Q / 3, FE_TONEAREST, 5, "33333", 0, 0},
      {1.0Q / 3, FE_UPWARD, 5, "33334", 0, 0},
      {-2.0Q / 3, FE_DOWNWARD, 5, "66667", 0, 1},
      {2.0Q / 3, FE_TOWARDZERO, 5, "66666", 0, 0},
      {123.456Q, FE_TONEAREST, 2, "12", 3, 0},
      {0.000123Q, FE_TONEAREST, 2, "12", -3, 0},
      {99.96Q, FE_TONEAREST, 3, "100", 3, 0},
      {99.96Q, FE_TONEAREST, 1, "1", 3, 0},
      {1e30Q, FE_TONEAREST, 3, "100", 31, 0},
      {0.05Q, FE_TONEAREST, 1, "5", -1, 0},
      {-2.5Q, FE_TONEAREST, 1, "2", 1, 1},
      {-2.5Q, FE_DOWNWARD, 1, "3", 1, 1},
      {0.0Q, FE_TONEAREST, 5, "00000", 1, 0},
      {-0.0Q, FE_TONEAREST, 5, "00000", 1, 1},
      {0.0Q, FE_TONEAREST, 0, "", 1, 0},
      {0.0Q, FE_TONEAREST, -3, "", 1, 0},
      {-inf, FE_TONEAREST, 7, "Inf", 0, 1},
      {inf, FE_TONEAREST, 8, "Infinity", 0, 0},
      {__builtin_nanq(""), FE_TONEAREST, 9, "NaN", 0, 0},
      {__builtin_nansq(""), FE_TONEAREST, 2, "NaN", 0, 0},
      {1.0Q / 3, FE_TONEAREST, 0, "", 0, 0},
      {1.0Q / 3, FE_TONEAREST, 512, "", 0, 0},
  };
  check_cases(x86_qeconvert, cases);
  // The smallest subnormal: its first five digits, rounded.
  const quadruple tiny = Q(1);
  char buf[16];
  int decpt, sign;
  // The smallest subnormal, 2^-16494, is about 6.4752 x 10^-4966, which with the point before the
  // first digit has decpt -4965.
  x86_qeconvert(&tiny, 5, &decpt, &sign, buf);
  EXPECT_STREQ(buf, "64752");
  EXPECT_EQ(decpt, -4965);
}

TEST(QuadEFConvert, QfconvertCases) {
  // Here decpt is the number of integer digits. 99.96 with one place carries to 1000 with decpt 3,
  // that is 100.0. 1.0 with count -3 rounds to zero and is written as four zeros, all before the
  // point. A zero gives its places and decpt 0, or a single zero when no places are asked for.
  const EfCase cases[] = {
      {123.456Q, FE_TONEAREST, 2, "12346", 3, 0},
      {0.000123Q, FE_TONEAREST, 2, "00", 0, 0},
      {0.000123Q, FE_TONEAREST, 5, "00012", 0, 0},
      {99.96Q, FE_TONEAREST, 3, "99960", 2, 0},
      {99.96Q, FE_TONEAREST, 1, "1000", 3, 0},
      {1e30Q, FE_TONEAREST, 3, "1000000000000000000000000000000000", 31, 0},
      {1.0Q, FE_TONEAREST, 0, "1", 1, 0},
      {0.7Q, FE_TONEAREST, 0, "1", 1, 0},
      {9.5Q, FE_TONEAREST, 0, "10", 2, 0},
      {2.5Q, FE_TONEAREST, 0, "2", 1, 0},
      {1.0Q, FE_TONEAREST, -3, "0000", 4, 0},
      {0.0Q, FE_TONEAREST, 5, "00000", 0, 0},
      {0.0Q, FE_TONEAREST, 0, "0", 0, 0},
      {-0.0Q, FE_TONEAREST, -2, "0", 0, 1},
      {-2.5Q, FE_DOWNWARD, 0, "3", 1, 1},
      {2.5Q, FE_UPWARD, 0, "3", 1, 0},
      {2.5Q, FE_TOWARDZERO, 0, "2", 1, 0},
  };
  check_cases(x86_qfconvert, cases);
  // The smallest subnormal with five places.
  const quadruple tiny = Q(1);
  char buf[16];
  int decpt, sign;
  EXPECT_STREQ(x86_qfconvert(&tiny, 5, &decpt, &sign, buf), "00000");
  EXPECT_EQ(decpt, 0);
  // Infinities and NaNs come back as constant texts; buf is left alone.
  const struct {
    u128 bits;
    int ndigit;
    const char* text;
    int sign;
  } specials[] = {{kInf, 7, "Inf", 0},
                  {kSign | kInf, 8, "Infinity", 1},
                  {kInf | (static_cast<u128>(1) << 111), 3, "NaN", 0},
                  {kSign | kInf | 5, 30, "NaN", 1}};
  for (const auto& s : specials) {
    const quadruple q = Q(s.bits);
    // A known text fills the buffer, so that any write to it shows; the caller must use the
    // returned pointer and not buf.
    char b[8] = "zzzzzzz";
    int d = 77, sg = 77;
    const char* r = x86_qfconvert(&q, s.ndigit, &d, &sg, b);
    EXPECT_STREQ(r, s.text);
    EXPECT_NE(r, b);
    EXPECT_STREQ(b, "zzzzzzz");
    EXPECT_EQ(d, 0);
    EXPECT_EQ(sg, s.sign);
  }
}

// The hardware flags of both entries are those of the conversion's mask,
// a refused count included; zeros, infinities and NaNs raise nothing.
TEST(QuadEFConvert, FlagsFollowTheConversionMask) {
  const int refused = FE_OVERFLOW | FE_INEXACT;
  // INT_MIN is included because it cannot be negated within an int and still has to be refused. A
  // null digits entry means that only flags and sign are checked. Zeros accept any count, even one
  // that is refused for other values.
  const struct {
    __float128 x;
    bool e_form;
    int ndigit;
    const char* digits;
    int flags;
  } cases[] = {
      {1.0Q / 3, true, 5, "33333", FE_INEXACT},
      {0.25Q, true, 2, "25", 0},
      {1.0Q / 3, true, 0, "", refused},
      {1.0Q / 3, true, -5, "", refused},
      {1.0Q / 3, true, 512, "", refused},
      {1.0Q, false, 510, nullptr, 0},
      {1.0Q, false, 511, "", refused},
      {1.0Q, false, -512, "", refused},
      {1.0Q, false, INT_MIN, "", refused},
      {0.0Q, true, 0, "", 0},
      {-0.0Q, false, 600, nullptr, 0},
      {__builtin_infq(), true, 0, "Inf", 0},
      {__builtin_nanq(""), false, 700, "NaN", 0},
  };
  std::vector<char> buf(1200, 'x');
  for (const auto& c : cases) {
    const quadruple q = Qf(c.x);
    int decpt = 77, sign = 77;
    std::feclearexcept(FE_ALL_EXCEPT);
    const char* r = c.e_form ? x86_qeconvert(&q, c.ndigit, &decpt, &sign, buf.data())
                             : x86_qfconvert(&q, c.ndigit, &decpt, &sign, buf.data());
    // Read straight after the call and then cleared, before the checks run.
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(flags, c.flags) << c.e_form << " " << c.ndigit;
    if (c.digits) {
      EXPECT_STREQ(r, c.digits) << c.e_form << " " << c.ndigit;
    }
    // A refused count has no digits to place, so the point position is expected to be 0.
    if (c.flags == refused) {
      EXPECT_EQ(decpt, 0) << c.e_form << " " << c.ndigit;
    }
    EXPECT_EQ(sign, static_cast<int>(B(q) >> 127));
  }
}

// Random values through both entries in every direction against the
// exact reference; out-of-range counts return an empty string.
TEST(QuadEFConvert, RandomAgainstReference) {
  std::mt19937_64 rng(4);
  // The environment's directions in the order of the conversion mode's numbers, so one index
  // drives both the entry and the reference.
  const int rounds[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  std::vector<char> buf(1200);
  for (int i = 0; i < 20000; ++i) {
    const u128 v = random_finite(rng);
    const int dir = static_cast<int>(rng() % 4);
    const bool e_form = i & 1;
    // The ranges dip below the valid counts in the E form, -2 to 57, to draw refusals too; the F
    // form uses -40 to 39.
    const int nd = e_form ? static_cast<int>(rng() % 60) - 2 : static_cast<int>(rng() % 80) - 40;
    const quadruple q = Q(v);
    int decpt, sign;
    std::fesetround(rounds[dir]);
    const char* r = e_form ? x86_qeconvert(&q, nd, &decpt, &sign, buf.data())
                           : x86_qfconvert(&q, nd, &decpt, &sign, buf.data());
    std::fesetround(FE_TONEAREST);
    const Expect x = reference(v, e_form ? 1 : 0, nd, dir);
    ASSERT_EQ(sign, static_cast<int>(v >> 127));
    if (x.refused) {
      EXPECT_STREQ(r, "") << describe(v, e_form, nd, dir);
      continue;
    }
    ASSERT_STREQ(r, x.digits.c_str()) << describe(v, e_form, nd, dir);
    const int n = static_cast<int>(x.digits.size());
    // Turns the reference exponent into a point position. 123.456 with two E digits has exponent
    // 1, so 1 + 2 = 3. In the F form nd digits follow the point; with a negative count all digits
    // stand before it.
    const int want = e_form ? x.exponent + nd : (nd >= 0 ? n - nd : n);
    ASSERT_EQ(decpt, want) << describe(v, e_form, nd, dir);
  }
}

// ---------------------------------------------------------------------------
// Decimal to binary128.

struct Mpfr128 {
  // MPFR's exponent range is a setting shared by its variables and not part of one number, so the
  // old limits are saved here and put back on destruction.
  mpfr_t x;
  mpfr_exp_t emin, emax;
  Mpfr128() {
    emin = mpfr_get_emin();
    emax = mpfr_get_emax();
    mpfr_init2(x, 113);
  }
  ~Mpfr128() {
    mpfr_clear(x);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
  }
};

struct DecExpect {
  u128 bits;
  u32 mask;
};

// The binary128 value of digits x 10^exponent (plus a tiny tail when more).
DecExpect dec_reference(const std::string& digits, int exponent, bool more, bool neg, int dir) {
  // Indexed by the direction numbers 0 to 3 of the conversion mode.
  static const mpfr_rnd_t rnd[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
  std::string s = neg ? "-" : "";
  s += digits;
  long e = exponent;
  if (more) {
    // A nonzero more stands for digits beyond the last one held. It is modelled by 200 zeros and a
    // one, with the exponent lowered by 201 so that the given digits keep their weight: 125e-2
    // becomes 125...1e-203.
    s += std::string(200, '0') + "1";
    e -= 201;
  }
  s += "e" + std::to_string(e);
  Mpfr128 m;
  // Tiny before rounding: the exact magnitude below 2^-16382.
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  // A first reading in the widest range, cut toward zero so that rounding cannot lift the value up
  // to the limit. MPFR takes significands from 1/2 to below 1, so a magnitude below 2^-16382 has
  // an exponent of -16382 or less.
  mpfr_strtofr(m.x, s.c_str(), nullptr, 10, MPFR_RNDZ);
  const bool tiny = mpfr_zero_p(m.x) || mpfr_get_exp(m.x) <= -16382;
  // In the same convention the smallest subnormal 2^-16494 has exponent -16493, and values below
  // 2^16384 have at most 16384.
  mpfr_set_emin(-16493);
  mpfr_set_emax(16384);
  // Clears what the first reading may have left, since the overflow flag is looked at below.
  mpfr_clear_flags();
  int t = mpfr_strtofr(m.x, s.c_str(), nullptr, 10, rnd[dir]);
  // Reduces the precision in the subnormal range. It needs the sign of the earlier rounding error
  // in t to avoid rounding twice, and returns the error of the final value.
  t = mpfr_subnormalize(m.x, t, rnd[dir]);
  DecExpect x;
  x.mask = 0;
  if (t != 0) x.mask |= fp_inexact_mask;
  if (mpfr_overflow_p()) x.mask |= fp_overflow_mask;
  // Underflow needs both conditions: a subnormal result that is exact sets no mask bit at all.
  if (tiny && t != 0) x.mask |= fp_underflow_mask;
  mpfr_set_emin(m.emin);
  mpfr_set_emax(m.emax);
  const __float128 f = mpfr_get_float128(m.x, MPFR_RNDN);
  x.bits = B(Qf(f));
  // The pattern of a zero is set from the sign asked for, since a negative value that vanishes
  // must come back as -0.
  if (mpfr_zero_p(m.x)) x.bits = neg ? kSign : 0;
  return x;
}

// digits may have at most 511 characters, so that the NUL still fits. The class is normal even for
// a value that will end up subnormal or zero.
decimal_record make_record(const std::string& digits, int exponent, bool more, bool neg) {
  decimal_record d;
  std::memset(&d, 0, sizeof d);
  d.fpclass = fp_normal;
  d.sign = neg;
  d.exponent = exponent;
  std::memcpy(d.ds, digits.data(), digits.size());
  d.ds[digits.size()] = 0;
  d.ndigits = static_cast<int>(digits.size());
  d.more = more;
  return d;
}

bool dec_check(const std::string& digits, int exponent, bool more, bool neg, int dir) {
  const DecExpect x = dec_reference(digits, exponent, more, neg, dir);
  const decimal_record d = make_record(digits, exponent, more, neg);
  // Only the direction varies in this way of converting; form and count are fixed.
  const decimal_conversion_mode m{static_cast<u32>(dir), 1, 0};
  quadruple q;
  u32 mask = 99;
  x86_decimal_to_quadruple(&q, &m, &d, &mask);
  const std::string what = (neg ? "-" : "") + digits.substr(0, 60) + (digits.size() > 60 ? "..." : "") +
                           " len " + std::to_string(digits.size()) + " e" + std::to_string(exponent) +
                           (more ? " more" : "") + " dir " + std::to_string(dir);
  const bool ok = B(q) == x.bits && mask == x.mask;
  // The patterns are printed as two 64-bit halves, because the standard streams have no output for
  // 128-bit integers.
  EXPECT_TRUE(B(q) == x.bits) << what << " got " << std::hex << static_cast<u64>(q.hi) << " "
                              << static_cast<u64>(q.lo) << " want " << static_cast<u64>(x.bits >> 64)
                              << " " << static_cast<u64>(x.bits);
  EXPECT_EQ(mask, x.mask) << what;
  return ok;
}

std::string random_digits(std::mt19937_64& rng, int n) {
  std::string s(n, '0');
  for (auto& c : s) c = static_cast<char>('0' + rng() % 10);
  // A nonzero first digit makes the length significant. n must be at least 1.
  s[0] = static_cast<char>('1' + rng() % 9);
  return s;
}

TEST(DecimalToQuad, DocumentedCases) {
  struct Case {
    const char* digits;
    int exponent;
    int dir;
    bool neg;
    u128 bits;
    u32 mask;
  };
  // Overflow gives infinity or the largest finite value, depending on whether the direction leads
  // away from zero for that sign. The smallest subnormal is about 6.5 x 10^-4966, so 4e-4966 lies
  // above its half and rounds to it, while 1e-4966 goes to zero. The last two rows are 2^113 and
  // 2^113 + 1; the second is a tie that goes to the even neighbour.
  const Case cases[] = {
      {"1", 4933, 0, false, kInf, 40},
      {"1", 4933, 3, false, kMaxFinite, 40},
      {"1", 4933, 1, false, kMaxFinite, 40},
      {"1", 4933, 1, true, kSign | kInf, 40},
      {"1", 12331, 0, false, kInf, 40},
      {"1", -12842, 0, false, 0, 48},
      {"1", -12842, 2, false, 1, 48},
      {"4", -4966, 0, false, 1, 48},
      {"1", -4966, 0, false, 0, 48},
      {"1", -5000, 2, false, 1, 48},
      {"1", -5000, 1, true, kSign | 1, 48},
      {"1", -5000, 0, true, kSign, 48},
      {"1", -1, 0, false, mk(0x3ffb999999999999ull, 0x999999999999999aull), 32},
      {"1", -1, 1, false, mk(0x3ffb999999999999ull, 0x9999999999999999ull), 32},
      {"1", -1, 3, false, mk(0x3ffb999999999999ull, 0x9999999999999999ull), 32},
      {"10384593717069655257060992658440192", 0, 0, false, static_cast<u128>(16383 + 113) << 112, 0},
      {"10384593717069655257060992658440193", 0, 0, false, static_cast<u128>(16383 + 113) << 112, 32},
  };
  for (const Case& c : cases) {
    const decimal_record d = make_record(c.digits, c.exponent, false, c.neg);
    const decimal_conversion_mode m{static_cast<u32>(c.dir), 1, 0};
    quadruple q;
    u32 mask = 99;
    std::feclearexcept(FE_ALL_EXCEPT);
    x86_decimal_to_quadruple(&q, &m, &d, &mask);
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(B(q) == c.bits) << c.digits << "e" << c.exponent << " dir " << c.dir;
    EXPECT_EQ(mask, c.mask) << c.digits << "e" << c.exponent;
    // In the mask, 8 is overflow and 16 underflow. Both come with inexact here, so they are tested
    // before the plain inexact case.
    const int want = (c.mask & 8)    ? FE_OVERFLOW | FE_INEXACT
                     : (c.mask & 16) ? FE_UNDERFLOW | FE_INEXACT
                     : c.mask        ? FE_INEXACT
                                     : 0;
    EXPECT_EQ(flags, want) << c.digits << "e" << c.exponent;
    // Runs the same row against MPFR, so the table and the reference check each other.
    EXPECT_TRUE(dec_check(c.digits, c.exponent, false, c.neg, c.dir));
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(DecimalToQuad, SpecialClasses) {
  const struct {
    u32 cls;
    u32 sign;
    u128 bits;
  } cases[] = {{fp_zero, 0, 0},
               {fp_zero, 1, kSign},
               {fp_infinity, 1, kSign | kInf},
               {fp_quiet, 0, ~kSign},
               {fp_signaling, 1, kSign | (~kSign & ~(static_cast<u128>(1) << 111))}};
  for (const auto& c : cases) {
    // The digits are there to be ignored: the class alone decides the result.
    decimal_record d = make_record("123", 0, false, c.sign);
    d.fpclass = c.cls;
    const decimal_conversion_mode m{0, 1, 0};
    quadruple q;
    u32 mask = 99;
    std::feclearexcept(FE_ALL_EXCEPT);
    x86_decimal_to_quadruple(&q, &m, &d, &mask);
    EXPECT_TRUE(B(q) == c.bits) << c.cls;
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  }
  // A normal record without digits, or with zeros only, is a zero.
  for (const char* z : {"", "0", "000"}) {
    // An exponent far outside the range must not turn a zero into an overflow or an underflow;
    // only the sign survives.
    for (int e : {0, 20000, -20000}) {
      const decimal_record d = make_record(z, e, false, true);
      const decimal_conversion_mode m{0, 1, 0};
      quadruple q;
      u32 mask = 99;
      x86_decimal_to_quadruple(&q, &m, &d, &mask);
      EXPECT_TRUE(B(q) == kSign) << z << " " << e;
      EXPECT_EQ(mask, 0u);
    }
  }
}

// Only the digits the record holds are read: up to the count, the NUL or
// 511, whichever comes first; leading zeros and a subnormal class change
// nothing.
TEST(DecimalToQuad, RecordsAreReadWithinTheirDigits) {
  const decimal_conversion_mode m{0, 1, 0};
  auto run = [&](decimal_record d) {
    quadruple q;
    u32 mask;
    x86_decimal_to_quadruple(&q, &m, &d, &mask);
    return std::pair<u128, u32>(B(q), mask);
  };
  const auto ref = run(make_record("125", -2, false, false));
  EXPECT_TRUE(ref.first == B(Qf(1.25Q)));
  decimal_record d = make_record("125", -2, false, false);
  d.ndigits = 400;  // the NUL ends the digits
  EXPECT_TRUE(run(d) == ref);
  d = make_record("1259", -3, false, false);
  d.ndigits = 3;  // the count ends them
  // The exponent belongs to the last digit that is read, so cutting 1259 to 125 with exponent -3
  // gives 0.125.
  EXPECT_TRUE(run(d).first == B(Qf(0.125Q)));
  d = make_record("000125", -2, false, false);
  EXPECT_TRUE(run(d) == ref);
  d = make_record("125", -2, false, false);
  d.fpclass = fp_subnormal;
  EXPECT_TRUE(run(d) == ref);
  // A long mixed number: 100 integer digits, 400 fraction digits.
  std::mt19937_64 rng(12);
  const std::string mixed = random_digits(rng, 500);
  for (int dir = 0; dir < 4; ++dir) EXPECT_TRUE(dec_check(mixed, -400, false, false, dir));
}

TEST(DecimalToQuad, HugeExponentsSaturate) {
  std::mt19937_64 rng(5);
  for (int e : {4900, 4931, 4932, 4933, 5000, 5119, 5120, 6000, 12330, 12331, 20000, -4930, -4966,
                -4967, -5000, -5100, -5200, -12330, -12500, -12842, -13000}) {
    for (int len : {1, 20, 100, 200, 511})
      for (int dir = 0; dir < 4; ++dir) {
        const std::string s = random_digits(rng, len);
        // Places the leading digit at 10^e whatever the length, so e alone fixes the magnitude.
        // The next line gives e to the last digit instead, where a longer string raises the value.
        dec_check(s, e - len + 1, rng() & 1, rng() & 1, dir);
        dec_check(s, e, false, rng() & 1, dir);
      }
  }
  // -12500 with 100 and 200 digits, on either side of the quick decision.
  for (int len : {100, 200})
    for (int dir = 0; dir < 4; ++dir) dec_check(random_digits(rng, len), -12500, false, false, dir);
}

// Record exponents at the ends of the i32 range decide by magnitude alone,
// trailing zeros of the digits included.
TEST(DecimalToQuad, ExtremeRecordExponents) {
  // 100 with exponent INT_MAX has its leading digit at 10^2147483649, which no i32 can hold, so
  // the magnitude must be judged without letting the sum wrap. At the lower end the results are
  // zero or, rounding up, the smallest subnormal.
  const struct {
    const char* digits;
    i32 exponent;
    int dir;
    u128 bits;
    u32 mask;
  } cases[] = {
      {"100", INT_MAX - 1, 0, kInf, 40},
      {"100", INT_MAX, 3, kMaxFinite, 40},
      {"1", INT_MAX, 0, kInf, 40},
      {"100", INT_MIN, 0, 0, 48},
      {"1", INT_MIN, 2, 1, 48},
      {"1000", INT_MIN + 1, 1, 0, 48},
  };
  for (const auto& c : cases) {
    const decimal_record d = make_record(c.digits, c.exponent, false, false);
    const decimal_conversion_mode m{static_cast<u32>(c.dir), 1, 0};
    quadruple q;
    u32 mask = 99;
    x86_decimal_to_quadruple(&q, &m, &d, &mask);
    EXPECT_TRUE(B(q) == c.bits) << c.digits << "e" << c.exponent;
    EXPECT_EQ(mask, c.mask) << c.digits << "e" << c.exponent;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(DecimalToQuad, RandomStrings) {
  std::mt19937_64 rng(6);
  int bad = 0;
  for (int i = 0; i < 100000 && bad < 20; ++i) {
    const int len = (i % 8 == 0) ? static_cast<int>(rng() % 511) + 1 : static_cast<int>(rng() % 40) + 1;
    int e;
    // Four regions by the power of the leading digit: nearly the whole range, close to 1, at and
    // below the smallest subnormal from 10^-4966 down, and up to 10^4932 where values begin to
    // overflow. Each takes off the length so that long strings stay in their region.
    switch (rng() % 4) {
      case 0:
        e = static_cast<int>(rng() % 9900) - 4950 - len;
        break;
      case 1:
        e = static_cast<int>(rng() % 100) - 50 - len;
        break;
      case 2:
        e = -4966 - static_cast<int>(rng() % 40) - len + 1;
        break;
      default:
        e = 4932 - static_cast<int>(rng() % 10) - len + 1;
    }
    bad += !dec_check(random_digits(rng, len), e, (rng() % 4) == 0, rng() & 1,
                      static_cast<int>(rng() % 4));
  }
  EXPECT_EQ(bad, 0);
}

// Exact decimal expansions of binary128 values and of the midpoints between
// neighbours, each also with its last digit lowered and with a tail.
TEST(DecimalToQuad, MidpointsAndExactValues) {
  std::mt19937_64 rng(8);
  int bad = 0;
  for (int i = 0; i < 20000 && bad < 20; ++i) {
    // significand of 114 bits (odd: a midpoint) or 113 bits (a value)
    const bool midpoint = i & 1;
    const int ex = static_cast<int>(rng() % 900) - 450;
    u128 sig = mk(rng() & 0x1ffffffffffffull, rng()) | (static_cast<u128>(1) << 112);
    // The extra low one is half a unit of the 113-bit significand, so the value lies exactly
    // between two neighbours.
    if (midpoint) sig = sig << 1 | 1;
    Z m;
    set_u128(m.v, sig);
    // value = sig x 2^ex, exactly sig x 5^-ex x 10^ex for ex < 0
    std::string digits;
    int dexp;
    if (ex >= 0) {
      mpz_mul_2exp(m.v, m.v, ex);
      digits = zstr(m.v);
      dexp = 0;
    } else {
      Z p5;
      // A negative power of two becomes a finite decimal: 3 x 2^-2 is 3 x 5^2 x 10^-2, that is 75
      // with exponent -2.
      mpz_ui_pow_ui(p5.v, 5, -ex);
      mpz_mul(m.v, m.v, p5.v);
      digits = zstr(m.v);
      dexp = ex;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back(), ++dexp;
    // A record cannot hold a longer expansion, and cutting it would no longer give the exact
    // midpoint.
    if (digits.size() > 511) continue;
    const bool neg = rng() & 1;
    const int dir = static_cast<int>(rng() % 4);
    bad += !dec_check(digits, dexp, false, neg, dir);
    // With a tail the value is just above the midpoint, so nearest must go up where the exact tie
    // goes to even.
    bad += !dec_check(digits, dexp, true, neg, dir);
    std::string lower = digits;
    int k = static_cast<int>(lower.size()) - 1;
    while (k >= 0 && lower[k] == '0') lower[k--] = '9';
    // Skips a leading one that would become a zero. Otherwise the number one lower with a tail is
    // just below the midpoint, and nearest must go down.
    if (k >= 0 && !(k == 0 && lower[0] == '1')) {
      --lower[k];
      bad += !dec_check(lower, dexp, true, neg, dir);
    }
  }
  EXPECT_EQ(bad, 0);
}

// ---------------------------------------------------------------------------
// Both directions together.

TEST(QuadDecimalRoundTrip, ThirtySixDigitsComeBack) {
  std::mt19937_64 rng(9);
  for (int i = 0; i < 100000; ++i) {
    const u128 v = random_finite(rng);
    const quadruple q = Q(v);
    // 36 significant digits are enough to tell any two binary128 values apart, 1 + ceil(113 x
    // log10 2), so rounding to nearest both ways must restore every bit.
    const decimal_conversion_mode m{0, 1, 36};
    decimal_record d;
    u32 mask;
    x86_quadruple_to_decimal(&q, &m, &d, &mask);
    quadruple back;
    // The way back reads more, and a nonzero value there would count as a tail beyond the digits.
    d.more = 0;
    x86_decimal_to_quadruple(&back, &m, &d, &mask);
    ASSERT_TRUE(B(back) == v) << describe(v, 1, 36, 0) << " " << d.ds << "e" << d.exponent;
  }
}

TEST(QuadDecimalRoundTrip, DirectedDigitsBracketTheValue) {
  // Rounding the digits down then converting down cannot pass the value,
  // and likewise upward.
  std::mt19937_64 rng(10);
  for (int i = 0; i < 20000; ++i) {
    // Without the sign the bit patterns order like the values, infinity above every finite one, so
    // plain integer comparisons serve below.
    const u128 v = random_finite(rng) & ~kSign;
    const quadruple q = Q(v);
    const int n = static_cast<int>(rng() % 60) + 1;
    for (u32 dir : {1u, 2u}) {
      const decimal_conversion_mode m{dir, 1, n};
      decimal_record d;
      u32 mask;
      x86_quadruple_to_decimal(&q, &m, &d, &mask);
      quadruple back;
      x86_decimal_to_quadruple(&back, &m, &d, &mask);
      if (dir == 1)
        ASSERT_TRUE(B(back) <= v) << describe(v, 1, n, 1);
      else
        ASSERT_TRUE(B(back) >= v) << describe(v, 1, n, 2);
    }
  }
}

// Compiled code aligns a REAL*16 only to its 32-bit words: operands and
// results at such addresses convert as aligned ones do.
TEST(QuadDecimalRoundTrip, WordAlignedOperands) {
  const __float128 values[] = {1.0Q / 3, -123456.78Q, 0.0Q, -__builtin_infq(), 1e-4940Q};
  for (const __float128 v : values) {
    alignas(16) unsigned char slot[48];
    // slot is aligned to 16 bytes, so this address is a multiple of 4 but not of 8 or 16. Code
    // that assumes the natural alignment of a __float128 would fault or read wrongly here.
    quadruple* at4 = reinterpret_cast<quadruple*>(slot + 4);
    const quadruple aligned = Qf(v);
    std::memcpy(slot + 4, &aligned, 16);
    EXPECT_EQ(__x86quad__class_quadruple(at4), __x86quad__class_quadruple(&aligned));
    const decimal_conversion_mode m{0, 1, 40};
    decimal_record d1, d2;
    u32 mask1, mask2;
    x86_quadruple_to_decimal(&aligned, &m, &d1, &mask1);
    x86_quadruple_to_decimal(at4, &m, &d2, &mask2);
    EXPECT_EQ(mask1, mask2);
    EXPECT_EQ(d1.sign, d2.sign);
    // The zero and the infinity have no digit string to compare.
    if (d1.fpclass == fp_normal || d1.fpclass == fp_subnormal) {
      EXPECT_STREQ(d1.ds, d2.ds);
    }
    for (const bool e_form : {true, false}) {
      char b1[64], b2[64];
      int p1, p2, s1, s2;
      const char* r1 = e_form ? x86_qeconvert(&aligned, 20, &p1, &s1, b1)
                              : x86_qfconvert(&aligned, 20, &p1, &s1, b1);
      const char* r2 = e_form ? x86_qeconvert(at4, 20, &p2, &s2, b2)
                              : x86_qfconvert(at4, 20, &p2, &s2, b2);
      EXPECT_STREQ(r1, r2);
      EXPECT_EQ(p1, p2);
      EXPECT_EQ(s1, s2);
    }
    if (d1.fpclass == fp_normal || d1.fpclass == fp_subnormal) {
      d1.more = 0;
      // Wipes the old operand, so that a conversion which writes nothing is not mistaken for one
      // that restores the value.
      std::memset(slot, 0, sizeof slot);
      x86_decimal_to_quadruple(at4, &m, &d1, &mask2);
      quadruple back;
      std::memcpy(&back, slot + 4, 16);
      // 40 digits are more than the 36 needed, so the value must return bit for bit.
      EXPECT_TRUE(B(back) == B(Qf(v)));
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The rounding direction and the mask belong to each call: threads that
// convert in different directions at once get their own results.
TEST(QuadDecimalRoundTrip, ConcurrentConversionsKeepTheirOwnState) {
  std::vector<u128> values;
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300; ++i) values.push_back(random_finite(rng));
  std::vector<std::vector<std::string>> digits(4);
  std::vector<std::vector<DecExpect>> back(4);
  for (int dir = 0; dir < 4; ++dir)
    for (u128 v : values) {
      const Expect x = reference(v, 1, 30, dir);
      digits[dir].push_back(x.digits);
      // 30 digits do not identify a binary128 value, so the way back is compared with its own
      // reference and not with the original bits.
      back[dir].push_back(dec_reference(x.digits, x.exponent, false, v >> 127, dir));
    }
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  const int rounds[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  // Eight threads, two for each direction, so equal and different directions overlap.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const int dir = t % 4;
      // The rounding direction of the environment belongs to the thread and matters to
      // x86_qeconvert only; the other two calls take it from m. It ends with the thread and needs
      // no restoring.
      std::fesetround(rounds[dir]);
      for (int rep = 0; rep < 5; ++rep)
        for (size_t i = 0; i < values.size(); ++i) {
          const quadruple q = Q(values[i]);
          const decimal_conversion_mode m{static_cast<u32>(dir), 1, 30};
          decimal_record d;
          u32 mask;
          x86_quadruple_to_decimal(&q, &m, &d, &mask);
          // Each thread adds to its own element only, and the totals are read after the join, so
          // no lock is needed.
          failures[t] += digits[dir][i] != d.ds;
          failures[t] += mask != fp_inexact_mask && mask != 0;
          char buf[64];
          int decpt, sign;
          x86_qeconvert(&q, 30, &decpt, &sign, buf);
          // The string entry must agree with the record's digits, which shows that both sources of
          // the direction lead to the same rounding.
          failures[t] += digits[dir][i] != buf;
          quadruple b;
          d.more = 0;  // not the business of the binary-to-decimal side
          x86_decimal_to_quadruple(&b, &m, &d, &mask);
          failures[t] += B(b) != back[dir][i].bits || mask != back[dir][i].mask;
        }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
