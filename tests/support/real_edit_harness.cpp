/*
 * Compares the fields that edit_real writes with fields built here from big-integer arithmetic,
 * and counts the matches. values() draws test values from a seed; each check then expands a value
 * exactly into decimal digits once, and for each format and rounding mode builds the wanted text
 * from that expansion and the actual text through edited(). The wanted side works on digit
 * strings, so it shares no conversion arithmetic with the code under test. The expansion needs
 * finite, nonzero input, which draw() ensures by drawing again. Mismatches are counted through
 * cases and passed, and only the first twenty are kept as text.
 */
#include "real_edit_harness.h"

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "edit_real.h"
#include "format.h"
#include "statements.h"

namespace real_edit_harness {

namespace {

struct kind_spec {
  int precision;  // significand bits with the hidden one
  int exp_bits;
  int bias;
  // draw() picks exponents from this inclusive range, so power_of_ten() gets a result that
  // encode() can represent as a normal number.
  int decimal_min, decimal_max;  // powers of ten in the normal range
};

const kind_spec& spec(int size) {
  static const kind_spec r4{24, 8, 127, -37, 38};
  static const kind_spec r8{53, 11, 1023, -307, 308};
  static const kind_spec r16{113, 15, 16383, -4931, 4932};
  return size == 4 ? r4 : size == 8 ? r8 : r16;
}

u128 one() { return 1; }

struct parts {
  bool negative;
  u128 m;  // |x| = m 2^e
  long e;
};

// Splits the bits into an integer significand and a power of two, so that |x| = m 2^e holds
// exactly. REAL(4) 1.0 has exponent field 127 and gives m = 2^23, e = 127 - 127 - 23 = -23. An
// exponent field of all ones is not singled out, so callers must pass finite values.
parts decode(const value& v) {
  const kind_spec& k = spec(v.size);
  const int bits = 8 * v.size;
  const int frac_bits = k.precision - 1;
  const bool neg = (v.bits >> (bits - 1)) & 1;
  const long ex = static_cast<long>((v.bits >> frac_bits) & ((one() << k.exp_bits) - 1));
  u128 m = v.bits & ((one() << frac_bits) - 1);
  long e;
  if (ex) {
    m |= one() << frac_bits;
    e = ex - k.bias - frac_bits;
  } else {
    // A subnormal has no hidden bit, and its exponent is that of the smallest normal number, hence
    // 1 - bias and not 0 - bias.
    e = 1 - k.bias - frac_bits;
  }
  return {neg, m, e};
}

// The bits of sign · m 2^e, m below 2^precision, when that is a normal
// value of the kind; 0 otherwise.
u128 encode(int size, bool negative, u128 m, long e) {
  const kind_spec& k = spec(size);
  if (m == 0) return 0;
  // Shifts the leading bit up to the hidden-bit place, lowering e to keep the value. The loop
  // relies on m being nonzero and below 2^precision, since it looks at that one bit only.
  while (!((m >> (k.precision - 1)) & 1)) {
    m <<= 1;
    --e;
  }
  // For REAL(4) with m = 1, e = 0, the loop leaves e = -23 and this gives -23 + 23 + 127 = 127,
  // the field of 1.0. Results below 1 (subnormal) or at the all-ones field (overflow) return 0,
  // which callers take as "no such value".
  const long biased = e + k.precision - 1 + k.bias;
  if (biased < 1 || biased >= (1L << k.exp_bits) - 1) return 0;
  const u128 b = (static_cast<u128>(biased) << (k.precision - 1)) | (m & ((one() << (k.precision - 1)) - 1));
  return b | (static_cast<u128>(negative) << (8 * size - 1));
}

void set_mpz(mpz_t z, u128 v) {
  // Low word first, matching the order argument -1 of mpz_import.
  const unsigned long long w[2] = {static_cast<unsigned long long>(v),
                                   static_cast<unsigned long long>(v >> 64)};
  mpz_import(z, 2, -1, sizeof w[0], 0, 0, w);
}

u128 random_bits(std::mt19937_64& g, int bits) {
  u128 v = (static_cast<u128>(g()) << 64) | g();
  // Shifting a 128-bit one by 128 would be undefined, so the full width skips the mask.
  return bits == 128 ? v : v & ((one() << bits) - 1);
}

// The binary value of the kind nearest 10^k.
u128 power_of_ten(int size, int k) {
  const kind_spec& s = spec(size);
  mpfr_t x;
  // With the kind's own precision, the conversion from text rounds once, to nearest, and the
  // significand taken out below fits encode().
  mpfr_init2(x, s.precision);
  char text[16];
  std::snprintf(text, sizeof text, "1e%d", k);
  mpfr_set_str(x, text, 10, MPFR_RNDN);
  mpz_t z;
  mpz_init(z);
  const long e = mpfr_get_z_2exp(z, x);
  // mpz_export writes only the words the number needs; a REAL(4) or REAL(8) significand fills just
  // w[0], so w[1] must start as zero.
  unsigned long long w[2] = {0, 0};
  mpz_export(w, nullptr, -1, sizeof w[0], 0, 0, z);
  mpz_clear(z);
  mpfr_clear(x);
  return encode(size, false, static_cast<u128>(w[1]) << 64 | w[0], e);
}

// Declared ahead because draw() measures decimal lengths through digits_of(), which is built on
// exact().
struct expansion;
expansion exact(const value& v);
long digits_of(const value& v);

// The index i selects the category, so consecutive indices cycle through seven of them. A draw
// that gives an infinity, a NaN, a zero or an unrepresentable result goes round the loop again in
// the same category, with fresh random bits.
value draw(int size, size_t i, std::mt19937_64& g) {
  const kind_spec& k = spec(size);
  const int bits = 8 * size;
  const int frac_bits = k.precision - 1;
  const u128 sign = static_cast<u128>(g() & 1) << (bits - 1);
  const u128 exp_all = ((one() << k.exp_bits) - 1) << frac_bits;
  for (;;) {
    u128 b = 0;
    // No REAL(4) value has 512 digits: those take short fractions instead.
    const size_t category = i % 7 == 6 && size == 4 ? 4 : i % 7;
    switch (category) {
      case 0:  // any finite nonzero bits
        b = random_bits(g, bits);
        // An exponent field of all ones means infinity or NaN, which have no decimal expansion.
        if ((b & exp_all) == exp_all) continue;
        break;
      case 1:  // subnormal
        b = sign | random_bits(g, frac_bits);
        break;
      case 2: {  // 10^k and its neighbours
        const int p = k.decimal_min + static_cast<int>(g() % static_cast<unsigned>(k.decimal_max - k.decimal_min + 1));
        b = power_of_ten(size, p);
        if (!b) continue;
        // Adding to the bit pattern steps to the adjacent value of the kind. The -1 becomes all
        // ones in u128, and the addition wraps to a subtraction. The sign is set afterwards, so
        // the step is in magnitude.
        b += static_cast<u128>(static_cast<long>(g() % 3) - 1);
        b |= sign;
        break;
      }
      case 3: {  // the extremes and their neighbours
        // This comes to exp_all - 1: for REAL(4), 0x7F800000 - 1 = 0x7F7FFFFF, the largest finite
        // value. The list goes on with the two smallest subnormals, then the smallest normal
        // number and the values on either side of it.
        const u128 largest = exp_all - (one() << frac_bits) + ((one() << frac_bits) - 1);
        const u128 list[] = {largest, largest - 1, 1, 2, one() << frac_bits, (one() << frac_bits) - 1,
                             (one() << frac_bits) + 1};
        b = sign | list[g() % (sizeof list / sizeof list[0])];
        break;
      }
      case 4: {  // m / 2^j: few digits, the last a 5
        const int mbits = 1 + static_cast<int>(g() % static_cast<unsigned>(k.precision));
        // An odd m keeps the fraction in lowest terms, so m / 2^j has exactly j fraction digits: 3
        // / 2^2 = 0.75.
        const u128 m = random_bits(g, mbits) | 1;
        b = encode(size, sign != 0, m, -static_cast<long>(g() % 80));
        break;
      }
      case 6: {  // exactly halfway between two numbers of 511 digits
        const u128 m = random_bits(g, k.precision) | 1;
        // m 2^e has point - e digits, about 0.7 more for each step of e.
        const double lm = std::log10(static_cast<double>(m));
        // Solves that digit count for 512. With m near 2^53, log10 is about 15.95, so e starts at
        // -(495.05 / 0.699), about -708.
        long e = -static_cast<long>((512 - lm - 1) / (1 - std::log10(2.0)));
        // Lowering e by one adds a fraction digit and moves the point by at most one, so the count
        // changes by 0 or 1 and cannot jump over 512. After eight misses the category is drawn
        // again with a new m.
        for (int tries = 0; tries < 8 && !b; ++tries) {
          const value t{size, encode(size, sign != 0, m, e)};
          if (!t.bits) break;
          const long n = digits_of(t) - e;
          if (n == 512) b = t.bits;
          e += n < 512 ? -1 : 1;
        }
        if (!b) continue;
        break;
      }
      default: {  // integers
        const int mbits = 1 + static_cast<int>(g() % static_cast<unsigned>(k.precision));
        b = encode(size, sign != 0, random_bits(g, mbits) | 1, 0);
        break;
      }
    }
    // Drops the sign before the test, so that both zeros are rejected: exact() takes a logarithm
    // of the significand and cannot handle zero.
    if ((b & ~(one() << (bits - 1))) == 0) continue;
    if (bits < 128) b &= (one() << bits) - 1;
    return {size, b};
  }
}

// ---------------------------------------------------------------------------
// The exact expansion: the first T significant digits, truncated, the
// decimal point (|x| = 0.digits 10^point) and whether anything nonzero
// follows.

constexpr int T = 515;

// digits holds exactly T characters, the first of them nonzero, because point is chosen so that
// 10^(point-1) <= |x| < 10^point. T exceeds the 511 digits at which the longest fields round, so a
// next digit is there to decide the rounding; tail tells a true tie from a value just above it.
struct expansion {
  std::string digits;
  long point;
  bool tail;
  bool negative;
};

// Treats |x| as a fraction a / b of integers, finds the decimal point, then scales by a power of
// ten and divides. For 0.75 the point is 0 and the digits are 75 followed by zeros. The value must
// be finite and nonzero.
expansion exact(const value& v) {
  const parts p = decode(v);
  mpz_t m, a, b, q, r, t;
  mpz_inits(m, a, b, q, r, t, nullptr);
  set_mpz(m, p.m);
  // |x| < 10^k ?
  auto below = [&](long k) {
    // Tests a / b < 10^k in integers alone: a negative power of two or ten is multiplied onto the
    // other side instead of divided out.
    mpz_set(a, m);
    if (p.e > 0) mpz_mul_2exp(a, a, static_cast<unsigned long>(p.e));
    mpz_set_ui(b, 1);
    if (p.e < 0) mpz_mul_2exp(b, b, static_cast<unsigned long>(-p.e));
    mpz_ui_pow_ui(t, 10, static_cast<unsigned long>(k < 0 ? -k : k));
    if (k >= 0)
      mpz_mul(b, b, t);
    else
      mpz_mul(a, a, t);
    return mpz_cmp(a, b) < 0;
  };
  // A floating-point estimate, which may be off near a power of ten. The two loops after it settle
  // the point by exact comparison.
  const double lg = std::log10(mpz_get_d(m)) + static_cast<double>(p.e) * std::log10(2.0);
  long point = static_cast<long>(std::floor(lg)) + 1;
  while (!below(point)) ++point;
  while (below(point - 1)) --point;
  // floor(|x| 10^(T - point)) and its remainder.
  mpz_set(a, m);
  if (p.e > 0) mpz_mul_2exp(a, a, static_cast<unsigned long>(p.e));
  mpz_set_ui(b, 1);
  if (p.e < 0) mpz_mul_2exp(b, b, static_cast<unsigned long>(-p.e));
  // Negative for values of more than T integer digits, such as large REAL(16) numbers; the power
  // of ten then goes into the divisor.
  const long s = T - point;
  mpz_ui_pow_ui(t, 10, static_cast<unsigned long>(s < 0 ? -s : s));
  if (s >= 0)
    mpz_mul(a, a, t);
  else
    mpz_mul(b, b, t);
  // The quotient is truncated, and a nonzero remainder is what becomes tail.
  mpz_tdiv_qr(q, r, a, b);
  char* text = mpz_get_str(nullptr, 10, q);
  expansion x{text, point, mpz_sgn(r) != 0, p.negative};
  free(text);
  mpz_clears(m, a, b, q, r, t, nullptr);
  return x;
}

// Returns the position of the decimal point. It becomes a count of significant digits when the
// caller subtracts a negative e, as draw() does for an odd m.
long digits_of(const value& v) { return exact(v).point; }

// The numeric values matter: name() indexes its table with them and edited() shifts them into the
// rounding field of the flags.
enum class mode { up = 1, down, zero, nearest, compatible, processor };
const mode all_modes[] = {mode::up, mode::down, mode::zero, mode::nearest, mode::compatible, mode::processor};
const char* name(mode m) {
  static const char* names[] = {"", "RU", "RD", "RZ", "RN", "RC", "RP"};
  return names[static_cast<int>(m)];
}

// The expansion rounded to n significant digits (n < T).
struct rounded {
  std::string digits;
  long point;
};

// Cuts the digits at n and decides from the first dropped digit and whatever follows whether to
// add one in the last place. n must be at least 1, for d.back(), and below T, for the next digit.
rounded round_to(const expansion& x, int n, mode m) {
  std::string d = x.digits.substr(0, static_cast<size_t>(n));
  bool rest = x.tail;
  // Starts one past the next digit, so rest means "more than exactly that digit", which separates
  // a tie from a larger remainder.
  for (size_t i = static_cast<size_t>(n) + 1; i < x.digits.size() && !rest; ++i) rest = x.digits[i] != '0';
  const char next = x.digits[static_cast<size_t>(n)];
  const bool dropped = next != '0' || rest;
  bool up = false;
  switch (m) {
    case mode::up: up = !x.negative && dropped; break;
    case mode::down: up = x.negative && dropped; break;
    case mode::zero: break;
    case mode::nearest:
      // A tie goes to the even digit: 125 to two digits stays 12, while 135 becomes 14.
      up = next > '5' || (next == '5' && (rest || ((d.back() - '0') & 1)));
      break;
    default: up = next >= '5'; break;  // halves away from zero
  }
  long point = x.point;
  if (up) {
    // Carries through trailing nines. If all n digits were nines, 999 turns into 100 with the
    // point one place higher, so the length stays n.
    int i = n - 1;
    while (i >= 0 && d[static_cast<size_t>(i)] == '9') d[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d[static_cast<size_t>(i)];
    } else {
      d[0] = '1';
      ++point;
    }
  }
  return {d, point};
}

std::string exponent_text(long x) {
  char b[32];
  // Two exponent digits keep the letter, as in E+05; three or more drop it, as in +308.
  if (x > -100 && x < 100)
    std::snprintf(b, sizeof b, "E%c%02ld", x < 0 ? '-' : '+', x < 0 ? -x : x);
  else
    std::snprintf(b, sizeof b, "%c%ld", x < 0 ? '-' : '+', x < 0 ? -x : x);
  return b;
}

// Text longer than w comes back whole, with no asterisks, so w = 0 yields the minimal field.
std::string right(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

// Positions past the end read as zeros, which pads fields whose digits were cut at 511.
std::string digit_run(const std::string& d, long from, long to) {
  std::string s;
  for (long i = from; i < to; ++i) s += i < static_cast<long>(d.size()) ? d[static_cast<size_t>(i)] : '0';
  return s;
}

std::string es_field(const expansion& x, int n, mode m, int size, size_t w) {
  if (m == mode::processor) m = mode::nearest;  // the default conversions, and the thread's direction
  (void)size;
  const rounded r = round_to(x, n, m);
  std::string s = x.negative ? "-" : "";
  // The point moves from before the first digit to after it, hence the exponent point - 1: 0.75
  // with n = 2 has digits 75 and point 0, giving 7.5E-01.
  s += r.digits.substr(0, 1) + "." + r.digits.substr(1) + exponent_text(r.point - 1);
  return right(s, w);
}

// Rounds toward minus infinity where plain division would round toward zero: -1 gives -1, -3 gives
// -1 and -4 gives -2.
long floor_div3(long a) { return a >= 0 ? a / 3 : -((-a + 2) / 3); }

std::string en_field(const expansion& x, int n, mode m, size_t w) {
  if (m == mode::processor) m = mode::compatible;
  const long d = n - 1;
  // The number of digits before the point, 1 to 3, that leaves an exponent divisible by three. For
  // 12345 the point is 5, so i = 5 - 3 = 2 and the field reads 12.345 with exponent 3.
  const long i = x.point - 3 * floor_div3(x.point - 1);
  const long shown = i + d < 511 ? i + d : 511;
  const rounded r = round_to(x, static_cast<int>(shown), m);
  // Worked out again because rounding can carry into a new group: 999.96 with d = 1 rounds to
  // 1000, point 4, so i2 = 1 and the field is 1.0E+03, not 1000.0E+00.
  const long i2 = r.point - 3 * floor_div3(r.point - 1);
  std::string s = x.negative ? "-" : "";
  s += digit_run(r.digits, 0, i2) + "." + digit_run(r.digits, i2, i2 + d) + exponent_text(r.point - i2);
  return right(s, w);
}

// A record of the harness's own: a field at the start of a buffer.
struct layer {
  // The cursor below points into this same object, so a layer must stay where it was built; a
  // copy's cursor would still refer to the first buffer.
  char buf[8192];
  varn::rec::cursor c{buf, buf, buf, buf + sizeof buf};
  u32 f;
  varn::rec::edit_fields e{10, 0, 2};
  varn::rec::format_cursor fc{};
  i32 failed = 0;

  explicit layer(u32 flags) : f(flags) {}
  varn::rec::cursor& record() { return c; }
  char* limit() { return buf + sizeof buf; }
  // There is no second buffer to move on to, so a request for more room ends in an error.
  i32 make_room(u64) { return fail(err::record_too_long, 0); }
  i32 advance() { return 0; }
  i32 fail(i32 err, u64) { return failed = err; }
  u32& flags() { return f; }
  varn::rec::edit_fields& edit() { return e; }
  varn::rec::format_cursor& format() { return fc; }
  std::string text() const { return std::string(c.start, c.pos); }
};

std::string edited(const value& v, i32 op, int w, int d, mode m, int scale = 0) {
  layer l(static_cast<u32>(m) << SF_ROUND_SHIFT);
  l.e.scale = scale;
  const i32 words[] = {op, w, d, 0};
  varn::rec::real_value rv{v.size, {}};
  std::memcpy(rv.bytes, &v.bits, static_cast<size_t>(v.size));
  const i32 rc = varn::rec::edit_real(l, words, rv);
  // An error code becomes text that no wanted field equals, so it shows up as an ordinary mismatch
  // in the tally.
  if (rc) return "error " + std::to_string(rc);
  return l.text();
}

// The F field of |x| rounded at the 10^-n place, n = d + k, shown times
// 10^k with d fraction digits; REAL(16) rounds at its 511th significant
// digit when the place lies beyond it. w = 0: the minimal width.
std::string f_field(const expansion& x, int d, int k, mode m, int size, size_t w) {
  if (m == mode::processor) m = mode::nearest;  // to nearest, and the thread's direction
  const long n = d + k;
  // The number of significant digits kept. For 0.75 with d = 1, k = 0, S is 1, and to nearest the
  // tie 7|5 goes to the even 8, shown as 0.8.
  const long S = x.point + n;
  std::string digits;
  long point;
  if (S >= 1) {
    const rounded r = round_to(x, static_cast<int>(size == 16 && S > 511 ? 511 : S), m);
    digits = r.digits;
    point = r.point;
  } else {
    // Below one unit of the place: a unit of it or nothing.
    bool rest = x.tail;
    for (size_t i = 1; i < x.digits.size() && !rest; ++i) rest = x.digits[i] != '0';
    const char first = x.digits[0];
    bool up = false;
    switch (m) {
      case mode::up: up = !x.negative; break;
      case mode::down: up = x.negative; break;
      case mode::zero: break;
      // With S = 0, 0.digits is the value measured in units of the last place, so it is compared
      // with one half; a tie goes to zero, which is even. With S < 0 the value is under a tenth of
      // a unit and cannot round up to nearest.
      case mode::nearest: up = S == 0 && (first > '5' || (first == '5' && rest)); break;
      default: up = S == 0 && first >= '5'; break;
    }
    if (up) digits = "1";
    // One unit is 10^-n, written as 0.1 times 10^(1-n).
    point = 1 - n;
  }
  std::string s = x.negative ? "-" : "";
  // Only the display is scaled by 10^k; the digits were rounded already, at a place that allows
  // for k.
  const long p = point + k;
  // No digits means the value rounded to zero; a negative one still keeps its minus sign.
  if (digits.empty()) {
    s += "0." + std::string(static_cast<size_t>(d), '0');
  } else if (p > 0) {
    s += digit_run(digits, 0, p) + "." + digit_run(digits, p, p + d);
  } else {
    // The leading zeros may not exceed the d places available. 0.0123 with d = 3 has point -1, so
    // one zero precedes the digits 12, giving 0.012.
    const long zeros = -p < d ? -p : d;
    s += "0." + std::string(static_cast<size_t>(zeros), '0') + digit_run(digits, 0, d - zeros);
  }
  return right(s, w);
}

// |x| against 10^q - r/2 (r2 = 2r) times 10^shift, by exact rationals: -1,
// 0 or 1.
int against_bound(const value& v, long q, int r2, long shift) {
  const parts p = decode(v);
  mpq_t a, b;
  mpz_t t;
  mpq_inits(a, b, nullptr);
  mpz_init(t);
  set_mpz(mpq_numref(a), p.m);
  if (p.e >= 0)
    mpq_mul_2exp(a, a, static_cast<unsigned long>(p.e));
  else
    mpq_div_2exp(a, a, static_cast<unsigned long>(-p.e));
  // (2 10^q - r2) / 2, then times 10^shift.
  mpz_ui_pow_ui(t, 10, static_cast<unsigned long>(q));
  // Doubling keeps r = 1/2 in integers: q = 2 and r2 = 1 give (200 - 1) / 2 = 99.5.
  mpz_mul_ui(t, t, 2);
  mpz_sub_ui(t, t, static_cast<unsigned long>(r2));
  mpq_set_num(b, t);
  mpz_set_ui(t, 2);
  mpq_set_den(b, t);
  mpz_ui_pow_ui(t, 10, static_cast<unsigned long>(shift < 0 ? -shift : shift));
  mpq_t f;
  mpq_init(f);
  mpq_set_z(f, t);
  if (shift >= 0)
    mpq_mul(b, b, f);
  else
    mpq_div(b, b, f);
  mpq_canonicalize(b);
  const int c = mpq_cmp(a, b);
  mpq_clears(a, b, f, nullptr);
  mpz_clear(t);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The Gw.d field (scale factor 0): the F form in w - 4 characters and four
// blanks for magnitudes from (10^d - r) 10^-(d+1) up to below 10^d - r,
// else Ew.d.
std::string g_field(const value& v, const expansion& x, int d, mode m, int size, size_t w) {
  // Twice r, so that the half used by the nearest modes is a whole number; the directed modes take
  // 2 or 0, depending for mode::zero on the sign.
  int r2 = 1;
  if (m == mode::up || (m == mode::zero && !x.negative)) r2 = 2;
  if (m == mode::down || (m == mode::zero && x.negative)) r2 = 0;
  const bool f_form = against_bound(v, d, r2, 0) < 0 && against_bound(v, d, r2, -(d + 1)) >= 0;
  if (f_form) {
    // Integer digits count toward d, so the F form gets d - n fraction digits. Below 1 there are
    // none, and all d go after the point.
    const long n = x.point > 0 ? x.point : 0;
    if (static_cast<long>(w) - 4 <= 0 || d - n < 0) return std::string(w, '*');
    std::string f = f_field(x, static_cast<int>(d - n), 0, m, size, 0);
    const size_t point = f.find('.');
    const long integer = static_cast<long>(point) - (x.negative ? 1 : 0);
    // Rounding carried into a new integer digit. The lone 0 before the point of a value below 1
    // counts as one digit.
    const bool gained = integer > (n ? n : 1);
    // With d = 2, 9.96 rounds to 10.0, and dropping a zero leaves the two digits of "10.". With no
    // fraction digit to drop, as for -99.5 rounded down to -100, control falls through to the E
    // form.
    if (!gained || d - n > 0) {
      if (gained) f.pop_back();  // a power of ten: the digit dropped is a 0
      if (f.size() > w - 4) return std::string(w, '*');
      return right(f, w - 4) + "    ";
    }
  }
  if (m == mode::processor) m = mode::nearest;
  const rounded r = round_to(x, d, m);
  std::string s = x.negative ? "-" : "";
  // The point stands before the first digit, so the exponent is r.point itself, without the -1 of
  // ES.
  s += "0." + r.digits + exponent_text(r.point);
  return s.size() > w ? std::string(w, '*') : right(s, w);
}

// The values nearest the bounds of G for d significant digits, and their
// neighbours.
std::vector<value> near_bounds(int size, int d) {
  const kind_spec& k = spec(size);
  std::vector<value> out;
  mpfr_t b;
  mpfr_init2(b, k.precision);
  for (int r2 = 0; r2 <= 2; ++r2) {
    for (int shift : {0, -(d + 1)}) {
      char text[64];
      std::snprintf(text, sizeof text, "%s5e%d", r2 == 0 ? "0" : r2 == 1 ? "1" : "2", shift - 1);
      mpfr_t t;
      // The bound is worked out far wider than the widest kind, so that the rounding that matters
      // is the later one to the kind's precision.
      mpfr_init2(t, 4000);
      mpfr_ui_pow_ui(t, 10, static_cast<unsigned long>(d), MPFR_RNDN);
      mpfr_mul_ui(t, t, 2, MPFR_RNDN);
      mpfr_sub_ui(t, t, static_cast<unsigned long>(r2), MPFR_RNDN);
      mpfr_div_ui(t, t, 2, MPFR_RNDN);
      if (shift) {
        mpfr_t p;
        mpfr_init2(p, 4000);
        mpfr_ui_pow_ui(p, 10, static_cast<unsigned long>(-shift), MPFR_RNDN);
        mpfr_div(t, t, p, MPFR_RNDN);
        mpfr_clear(p);
      }
      mpfr_set(b, t, MPFR_RNDN);
      mpfr_clear(t);
      (void)text;
      if (mpfr_zero_p(b) || !mpfr_number_p(b)) continue;
      mpz_t z;
      mpz_init(z);
      const long e = mpfr_get_z_2exp(z, b);
      unsigned long long w[2] = {0, 0};
      mpz_export(w, nullptr, -1, sizeof w[0], 0, 0, z);
      mpz_clear(z);
      const u128 bits = encode(size, false, static_cast<u128>(w[1]) << 64 | w[0], e);
      if (!bits) continue;
      // Both signs are needed because r depends on the sign for mode::zero. The steps of one bit
      // pattern place values next to the bound, where the choice between F and E changes.
      for (int sign = 0; sign < 2; ++sign)
        for (int step = -1; step <= 1; ++step)
          out.push_back({size, (bits + static_cast<u128>(static_cast<long>(step))) |
                                   (static_cast<u128>(sign) << (8 * size - 1))});
    }
  }
  mpfr_clear(b);
  return out;
}

}  // namespace

std::string describe(const value& v) {
  char b[64];
  // Both 64-bit halves are printed for each kind, so the smaller kinds show a zero upper half.
  std::snprintf(b, sizeof b, "REAL(%d) 0x%016llx%016llx", v.size,
                static_cast<unsigned long long>(v.bits >> 64), static_cast<unsigned long long>(v.bits));
  return b;
}

// One generator runs through the draws in order, so a larger count with the same seed and size
// extends the same list.
std::vector<value> values(int size, size_t count, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<value> vs;
  vs.reserve(count);
  for (size_t i = 0; i < count; ++i) vs.push_back(draw(size, i, g));
  return vs;
}

const std::vector<int>& digit_counts() {
  static const std::vector<int> counts = [] {
    std::vector<int> c;
    for (int n = 1; n <= 20; ++n) c.push_back(n);
    c.push_back(40);
    // The digit count at which the 512-digit values from draw() are exact ties.
    c.push_back(511);
    return c;
  }();
  return counts;
}

// The counts add up in full, while the combined list of failures stays capped at twenty.
void tally::merge(const tally& o) {
  cases += o.cases;
  passed += o.passed;
  for (const auto& f : o.failures)
    if (failures.size() < 20) failures.push_back(f);
}

tally check(const std::vector<value>& vs) {
  tally t;
  for (const value& v : vs) {
    const expansion x = exact(v);
    for (int n : digit_counts()) {
      // Leaves blanks in front of the widest field: EN with a sign, three integer digits, n - 1
      // fraction digits, a point and a five-character exponent takes n + 9.
      const int w = n + 12;
      for (mode m : all_modes) {
        const struct {
          const char* form;
          std::string want, got;
        } forms[] = {
            {"ES", es_field(x, n, m, v.size, static_cast<size_t>(w)), edited(v, FOP_ESWD, w, n - 1, m)},
            {"EN", en_field(x, n, m, static_cast<size_t>(w)), edited(v, FOP_ENWD, w, n - 1, m)},
        };
        for (const auto& f : forms) {
          ++t.cases;
          if (f.want == f.got) {
            ++t.passed;
          } else if (t.failures.size() < 20) {
            t.failures.push_back(describe(v) + " " + name(m) + "," + f.form + std::to_string(w) + "." +
                                 std::to_string(n - 1) + ": got \"" + f.got + "\", want \"" + f.want + "\"");
          }
        }
      }
    }
  }
  return t;
}

tally check_fixed(const std::vector<value>& vs) {
  tally t;
  size_t i = 0;
  for (const value& v : vs) {
    const expansion x = exact(v);
    ++i;
    for (int d = 0; d <= 25; ++d) {
      for (int k = -3; k <= 3; ++k) {
        for (mode m : all_modes) {
          // The minimal width, or the field's own and a blank or two more.
          const std::string minimal = f_field(x, d, k, m, v.size, 0);
          // Varies the width from case to case instead of trying all of them. A negative d + k
          // wraps as size_t, but 2^64 is a multiple of 4, so the remainder still cycles: i = 1
          // with d + k = -3 gives 2.
          const int pad = static_cast<int>((i + static_cast<size_t>(d + k)) % 4);
          // A pad of 3 asks for w = 0, the minimal-width form; 0, 1 and 2 ask for the exact width
          // or that many blanks more.
          const int w = pad == 3 ? 0 : static_cast<int>(minimal.size()) + pad;
          const std::string want = right(minimal, static_cast<size_t>(w));
          const std::string got = edited(v, FOP_FWD, w, d, m, k);
          ++t.cases;
          if (want == got) {
            ++t.passed;
          } else if (t.failures.size() < 20) {
            t.failures.push_back(describe(v) + " " + name(m) + "," + std::to_string(k) + "P,F" +
                                 std::to_string(w) + "." + std::to_string(d) + ": got \"" + got +
                                 "\", want \"" + want + "\"");
          }
        }
      }
    }
  }
  return t;
}

tally check_general(const std::vector<value>& given) {
  tally t;
  // An empty list counts as REAL(8), and the values near the bounds are then still checked.
  const int size = given.empty() ? 8 : given[0].size;
  const int most = size == 4 ? 9 : size == 8 ? 17 : 36;
  std::vector<value> vs = given;
  for (int d = 1; d <= most; ++d)
    for (const value& v : near_bounds(size, d)) vs.push_back(v);
  for (const value& v : vs) {
    const expansion x = exact(v);
    for (int d = 1; d <= most + 3; ++d) {
      // The E form needs at most d + 8 characters, counting sign, "0." and a five-character
      // exponent, so overflow to asterisks is not expected here.
      const int w = d + 12;
      for (mode m : all_modes) {
        const std::string want = g_field(v, x, d, m, v.size, static_cast<size_t>(w));
        const std::string got = edited(v, FOP_GWD, w, d, m);
        ++t.cases;
        if (want == got) {
          ++t.passed;
        } else if (t.failures.size() < 20) {
          t.failures.push_back(describe(v) + " " + name(m) + ",G" + std::to_string(w) + "." +
                               std::to_string(d) + ": got \"" + got + "\", want \"" + want + "\"");
        }
      }
    }
  }
  return t;
}

}  // namespace real_edit_harness
