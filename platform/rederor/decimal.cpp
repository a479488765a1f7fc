// Decimal conversions of REAL(4) and REAL(8) values in both directions.
//
// Everything is exact integer arithmetic on fixed-size numbers in the
// caller's frame: no floating-point operation is performed, so the caller's
// rounding direction and exception flags are left alone, and nothing is
// shared between threads.
//
// Requests of up to 19 digits, and records of any length, first try a
// product with a 128-bit power of ten whose error is bounded; when that
// bound leaves a digit or the rounding open, the big numbers decide.
#include <array>
#include <bit>
#include <cfenv>
#include <climits>
#include <cstring>

#include "rederor.h"

namespace {

using std::int32_t;
using std::int64_t;
using std::uint32_t;
using std::uint64_t;
using u128 = unsigned __int128;

// 5120 bits: the largest operand met is below 3000 bits (a 511-digit
// significand over 10^835, or the same scaled by 2^1077).
constexpr int kLimbs = 160;

struct big {
  int n;  // limbs in use; the top one is nonzero
  uint32_t w[kLimbs];
};

[[noreturn]] void capacity_exceeded() { __builtin_trap(); }

void set_u64(big& a, uint64_t v) {
  a.n = 0;
  while (v != 0) {
    a.w[a.n++] = static_cast<uint32_t>(v);
    v >>= 32;
  }
}

void mul_small(big& a, uint32_t m) {
  uint64_t c = 0;
  for (int i = 0; i < a.n; ++i) {
    c += static_cast<uint64_t>(a.w[i]) * m;
    a.w[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  if (c != 0) {
    if (a.n == kLimbs) capacity_exceeded();
    a.w[a.n++] = static_cast<uint32_t>(c);
  }
}

void add_small(big& a, uint32_t v) {
  uint64_t c = v;
  for (int i = 0; i < a.n && c != 0; ++i) {
    c += a.w[i];
    a.w[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  if (c != 0) {
    if (a.n == kLimbs) capacity_exceeded();
    a.w[a.n++] = static_cast<uint32_t>(c);
  }
}

constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                 100000, 1000000, 10000000, 100000000, 1000000000};

void mul_pow10(big& a, int64_t k) {
  for (; k >= 9; k -= 9) mul_small(a, kPow10[9]);
  if (k > 0) mul_small(a, kPow10[k]);
}

void shl(big& a, int64_t bits) {
  if (a.n == 0 || bits == 0) return;
  int limbs = static_cast<int>(bits / 32), r = static_cast<int>(bits % 32);
  if (a.n + limbs + 1 > kLimbs) capacity_exceeded();
  a.w[a.n + limbs] = 0;
  for (int i = a.n - 1; i >= 0; --i) {
    uint64_t v = static_cast<uint64_t>(a.w[i]) << r;
    a.w[i + limbs + 1] |= static_cast<uint32_t>(v >> 32);
    a.w[i + limbs] = static_cast<uint32_t>(v);
  }
  for (int i = 0; i < limbs; ++i) a.w[i] = 0;
  a.n += limbs + 1;
  while (a.n > 0 && a.w[a.n - 1] == 0) --a.n;
}

int cmp(const big& a, const big& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

// a -= b, with a >= b.
void sub(big& a, const big& b) {
  int64_t borrow = 0;
  for (int i = 0; i < a.n; ++i) {
    int64_t v = static_cast<int64_t>(a.w[i]) - (i < b.n ? b.w[i] : 0) - borrow;
    borrow = v < 0;
    a.w[i] = static_cast<uint32_t>(v);
  }
  while (a.n > 0 && a.w[a.n - 1] == 0) --a.n;
}

void add(big& dst, const big& a, const big& b) {
  int n = a.n > b.n ? a.n : b.n;
  uint64_t c = 0;
  for (int i = 0; i < n; ++i) {
    c += static_cast<uint64_t>(i < a.n ? a.w[i] : 0) + (i < b.n ? b.w[i] : 0);
    dst.w[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  dst.n = n;
  if (c != 0) {
    if (n == kLimbs) capacity_exceeded();
    dst.w[dst.n++] = static_cast<uint32_t>(c);
  }
}

int bitlen(const big& a) { return a.n == 0 ? 0 : 32 * (a.n - 1) + 32 - __builtin_clz(a.w[a.n - 1]); }

int bitlen64(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// a -= b * m, with a >= b * m.
void sub_mul(big& a, const big& b, uint64_t m) {
  u128 carry = 0;
  int64_t borrow = 0;
  for (int i = 0; i < a.n; ++i) {
    carry += static_cast<u128>(i < b.n ? b.w[i] : 0) * m;
    int64_t v = static_cast<int64_t>(a.w[i]) - static_cast<uint32_t>(carry) - borrow;
    carry >>= 32;
    borrow = v < 0;
    a.w[i] = static_cast<uint32_t>(v);
  }
  while (a.n > 0 && a.w[a.n - 1] == 0) --a.n;
}

// floor(a / 2^from) for a below 2^(from + 128); a * 2^-from for from < 0.
u128 bits128(const big& a, int64_t from) {
  auto limb = [&a](int64_t i) -> u128 { return i >= 0 && i < a.n ? a.w[i] : 0; };
  if (from < 0) {
    u128 v = limb(0) | limb(1) << 32 | limb(2) << 64 | limb(3) << 96;
    return v << -from;
  }
  const int64_t i = from / 32;
  const int off = static_cast<int>(from % 32);
  u128 v = limb(i + 1) | limb(i + 2) << 32 | limb(i + 3) << 64 | limb(i + 4) << 96;
  if (off == 0) return v << 32 | limb(i);
  return v << (32 - off) | limb(i) >> off;
}

// floor(num / den) below 2^64, leaving the remainder in num: one quotient
// estimate from the leading 128 and 64 bits, never above the true one and
// at most a few units below, then exact corrections.
uint64_t divide(big& num, const big& den) {
  if (cmp(num, den) < 0) return 0;
  const int64_t from = bitlen(den) - 64;
  const u128 top = bits128(den, from);
  uint64_t q = static_cast<uint64_t>(bits128(num, from) / (top + 1));
  sub_mul(num, den, q);
  while (cmp(num, den) >= 0) {
    sub(num, den);
    ++q;
  }
  return q;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

enum : uint32_t { dir_nearest = 0, dir_down = 1, dir_up = 2, dir_zero = 3 };

// Whether a magnitude is to be raised by one unit of its last kept place.
// half: the dropped part against half a unit (-1 below, 0 equal, 1 above);
// only called when the dropped part is nonzero.
bool raise(uint32_t dir, bool negative, bool last_odd, int half) {
  switch (dir) {
    case dir_down: return negative;
    case dir_up: return !negative;
    case dir_zero: return false;
    default: return half > 0 || (half == 0 && last_odd);
  }
}

// ---------------------------------------------------------------------------
// Binary to decimal.

// x = m * 2^e (m nonzero) as R / S * 10^D with 0.1 <= R / S < 1.
struct scaled {
  big r, s;
  int64_t d;
};

void scale(uint64_t m, int e, scaled& v) {
  set_u64(v.r, m);
  set_u64(v.s, 1);
  if (e >= 0)
    shl(v.r, e);
  else
    shl(v.s, -e);
  // floor(log10 x) from floor(log2 x), off by at most one; corrected below.
  int64_t lb = bitlen64(m) - 1 + e;
  int64_t d = floor_div(lb * 1233, 4096) + 1;
  if (d >= 0)
    mul_pow10(v.s, d);
  else
    mul_pow10(v.r, -d);
  while (cmp(v.r, v.s) >= 0) {
    mul_small(v.s, 10);
    ++d;
  }
  for (;;) {
    big t = v.r;
    mul_small(t, 10);
    if (cmp(t, v.s) >= 0) break;
    v.r = t;
    --d;
  }
  v.d = d;
}

struct digit_request {
  uint32_t dir;
  bool negative;
  bool fixed;     // n digits after the point instead of n significant digits
  int64_t n;      // floating form: at least 1
  int64_t limit;  // most digits out may receive, or -1 for no limit
  bool never_empty;  // a fixed-form result without digits becomes one 0
};

struct digit_result {
  int64_t count;  // digits written
  int64_t exp10;  // power of ten of the last digit
  bool inexact;
};

// Writes the digits of m * 2^e for rq into out (no NUL). Fails, having
// possibly written digits, when the request exceeds rq.limit.
bool generate(uint64_t m, int e, const digit_request& rq, char* out, digit_result& res) {
  scaled v;
  scale(m, e, v);
  int64_t first;  // power of ten just above the first digit
  int64_t zeros = 0;
  if (!rq.fixed)
    first = v.d;
  else if (rq.n >= 0)
    first = v.d > 0 ? v.d : 0;
  else {
    first = v.d > -rq.n ? v.d : -rq.n;
    zeros = -rq.n;
  }
  int64_t last = rq.fixed ? -rq.n : v.d - rq.n;
  int64_t count = first - last;
  if (rq.limit >= 0 && count + zeros > rq.limit) return false;
  if (first > v.d) mul_pow10(v.s, first - v.d);

  big mult[10];
  mult[0].n = 0;
  mult[1] = v.s;
  for (int j = 2; j < 10; ++j) add(mult[j], mult[j - 1], v.s);

  big& r = v.r;
  for (int64_t i = 0; i < count; ++i) {
    if (r.n == 0) {
      std::memset(out + i, '0', static_cast<size_t>(count - i));
      break;
    }
    mul_small(r, 10);
    int d;
    if (cmp(r, mult[5]) >= 0)
      d = cmp(r, mult[8]) >= 0 ? (cmp(r, mult[9]) >= 0 ? 9 : 8)
                               : (cmp(r, mult[6]) < 0 ? 5 : (cmp(r, mult[7]) >= 0 ? 7 : 6));
    else if (cmp(r, mult[2]) < 0)
      d = cmp(r, mult[1]) >= 0 ? 1 : 0;
    else
      d = cmp(r, mult[4]) >= 0 ? 4 : (cmp(r, mult[3]) >= 0 ? 3 : 2);
    sub(r, mult[d]);
    out[i] = static_cast<char>('0' + d);
  }

  res.inexact = r.n != 0;
  if (res.inexact) {
    big twice = r;
    shl(twice, 1);
    bool odd = count > 0 && ((out[count - 1] - '0') & 1);
    if (raise(rq.dir, rq.negative, odd, cmp(twice, v.s))) {
      int64_t i = count - 1;
      while (i >= 0 && out[i] == '9') out[i--] = '0';
      if (i >= 0) {
        ++out[i];
      } else if (!rq.fixed) {
        out[0] = '1';  // 99...9 became 100...0: same count, one place up
        ++last;
      } else {
        if (rq.limit >= 0 && count + 1 > rq.limit) return false;
        std::memmove(out + 1, out, static_cast<size_t>(count));
        out[0] = '1';
        ++count;
      }
    }
  }
  if (count == 0 && rq.never_empty) {
    out[0] = '0';
    count = 1;
  }
  if (rq.limit >= 0 && count + zeros > rq.limit) return false;
  if (zeros > 0) {
    std::memset(out + count, '0', static_cast<size_t>(zeros));
    count += zeros;
    last = 0;
  }
  res.count = count;
  res.exp10 = last;
  return true;
}

// A finite or special value split into its parts.
struct unpacked {
  bool negative;
  uint32_t fpclass;
  uint64_t m;  // x = m * 2^e for classes 1 and 2
  int e;
};

unpacked unpack_single(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  unpacked u{(b >> 31) != 0, fp_normal, b & 0x7fffff, 0};
  uint32_t ex = (b >> 23) & 0xff;
  if (ex == 0xff)
    u.fpclass = u.m == 0 ? fp_infinity : (u.m & 0x400000) ? fp_quiet : fp_signaling;
  else if (ex == 0) {
    u.fpclass = u.m == 0 ? fp_zero : fp_subnormal;
    u.e = -149;
  } else {
    u.m |= 0x800000;
    u.e = static_cast<int>(ex) - 150;
  }
  return u;
}

unpacked unpack_double(double x) {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  unpacked u{(b >> 63) != 0, fp_normal, b & 0xfffffffffffffull, 0};
  uint32_t ex = (b >> 52) & 0x7ff;
  if (ex == 0x7ff)
    u.fpclass = u.m == 0 ? fp_infinity : (u.m & 0x8000000000000ull) ? fp_quiet : fp_signaling;
  else if (ex == 0) {
    u.fpclass = u.m == 0 ? fp_zero : fp_subnormal;
    u.e = -1074;
  } else {
    u.m |= 0x10000000000000ull;
    u.e = static_cast<int>(ex) - 1075;
  }
  return u;
}

// ---------------------------------------------------------------------------
// 128-bit approximations of the powers of ten, for the short conversions.
//
// 10^k = (hi:lo + delta) * 2^shift with 0 <= delta < 1 and hi's top bit set;
// delta is 0 (exact) for 0 <= k <= 55, where 5^k fits in 128 bits.

struct pow10_approx {
  uint64_t hi, lo;
  int32_t shift;
  bool exact;
};

constexpr int kPowMin = -350, kPowMax = 350;

// Bits p to p+63 of the number held in the 32-bit limbs w[0..n).
constexpr uint64_t bits_at(const uint32_t* w, int n, int p) {
  uint64_t r = 0;
  for (int b = 0; b < 64; b += 32) {
    int q = p + b, limb = q / 32, off = q % 32;
    uint64_t v = limb < n ? w[limb] >> off : 0;
    if (off != 0 && limb + 1 < n) v |= static_cast<uint64_t>(w[limb + 1]) << (32 - off);
    r |= (v & 0xffffffffu) << b;
  }
  return r;
}

constexpr int bitlen_limbs(const uint32_t* w, int n) {
  while (n > 0 && w[n - 1] == 0) --n;
  return n == 0 ? 0 : 32 * (n - 1) + 32 - std::countl_zero(w[n - 1]);
}

// Built from the definition: 5^k exactly for k >= 0, and floor(2^1024 / 5^j)
// by repeated exact division for 10^-j = 5^-j * 2^-j.
constexpr std::array<pow10_approx, kPowMax - kPowMin + 1> make_pow10_table() {
  std::array<pow10_approx, kPowMax - kPowMin + 1> t{};
  uint32_t w[34] = {};
  int n = 1;
  w[0] = 1;
  for (int k = 0; k <= kPowMax; ++k) {
    int bl = bitlen_limbs(w, n);
    pow10_approx& a = t[static_cast<size_t>(k - kPowMin)];
    if (bl <= 128) {
      u128 v = (static_cast<u128>(bits_at(w, n, 64)) << 64 | bits_at(w, n, 0)) << (128 - bl);
      a = {static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v), bl - 128 + k, true};
    } else {
      a = {bits_at(w, n, bl - 64), bits_at(w, n, bl - 128), bl - 128 + k, false};
    }
    uint64_t c = 0;
    for (int i = 0; i < n; ++i) {
      c += static_cast<uint64_t>(w[i]) * 5;
      w[i] = static_cast<uint32_t>(c);
      c >>= 32;
    }
    if (c != 0) w[n++] = static_cast<uint32_t>(c);
  }
  for (auto& x : w) x = 0;
  n = 33;
  w[32] = 1;  // 2^1024
  for (int j = 1; j <= -kPowMin; ++j) {
    uint64_t r = 0;
    for (int i = n - 1; i >= 0; --i) {
      uint64_t cur = r << 32 | w[i];
      w[i] = static_cast<uint32_t>(cur / 5);
      r = cur % 5;
    }
    int bl = bitlen_limbs(w, n);
    t[static_cast<size_t>(-j - kPowMin)] = {bits_at(w, n, bl - 64), bits_at(w, n, bl - 128),
                                            bl - 128 - 1024 - j, false};
  }
  return t;
}

constexpr auto kPow10Table = make_pow10_table();

constexpr const pow10_approx& pow10_entry(int k) { return kPow10Table[static_cast<size_t>(k - kPowMin)]; }

static_assert(pow10_entry(0).hi == uint64_t{1} << 63 && pow10_entry(0).lo == 0 && pow10_entry(0).shift == -127);
static_assert(pow10_entry(1).hi == uint64_t{0xa} << 60 && pow10_entry(1).shift == -124);
static_assert(pow10_entry(55).exact && !pow10_entry(56).exact);
static_assert(pow10_entry(-1).hi == 0xccccccccccccccccull && pow10_entry(-1).lo == 0xccccccccccccccccull &&
              pow10_entry(-1).shift == -131);

constexpr std::array<uint64_t, 28> make_pow5() {
  std::array<uint64_t, 28> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}
constexpr auto kPow5 = make_pow5();  // 5^27 is the last below 2^64

constexpr std::array<uint64_t, 20> make_pow10_u64() {
  std::array<uint64_t, 20> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr auto kPow10u = make_pow10_u64();

// a * (hi:lo), all 192 bits.
struct u192 {
  uint64_t w2, w1, w0;
};
inline u192 mul_192(uint64_t a, const pow10_approx& g) {
  u128 l = static_cast<u128>(a) * g.lo, h = static_cast<u128>(a) * g.hi;
  u128 mid = static_cast<u128>(static_cast<uint64_t>(h)) + static_cast<uint64_t>(l >> 64);
  return {static_cast<uint64_t>(h >> 64) + static_cast<uint64_t>(mid >> 64), static_cast<uint64_t>(mid),
          static_cast<uint64_t>(l)};
}

// ---------------------------------------------------------------------------
// Binary to decimal, up to 19 significant digits, without big numbers when
// the 128-bit power of ten decides every digit and the rounding.

// floor(x * 10^k) and how the dropped part compares with a half.
struct split {
  uint64_t q;
  int half;      // -1 below, 0 equal, 1 above
  bool nonzero;  // whether anything was dropped
};

enum split_result { split_ok, split_too_big, split_unknown };

// x = m * 2^e, m's top bit at 63.
split_result split_scaled(uint64_t m, int e, int k, split& r) {
  if (k < kPowMin || k > kPowMax) return split_unknown;
  const pow10_approx& g = pow10_entry(k);
  const u192 p = mul_192(m, g);
  // x * 10^k * 2^sh lies in [P, P + m), and is P when g is exact.
  const int sh = -(e + g.shift);
  if (sh < 65) return split_too_big;
  if (sh > 191) {  // no integer part
    // P + m < 2^193, so below a half from 2^-194 on; exactly P < 2^192 when g is exact.
    if (sh > 193 || (sh == 193 && g.exact)) {
      r = {0, -1, true};
      return split_ok;
    }
    if (!g.exact) return split_unknown;
    const uint64_t top = uint64_t{1} << 63;  // the half, for sh = 192
    r = {0, p.w2 < top ? -1 : p.w2 > top || (p.w1 | p.w0) != 0 ? 1 : 0, true};
    return split_ok;
  }
  const int fb = sh - 64;  // fraction bits in the top two words
  const u128 hi = static_cast<u128>(p.w2) << 64 | p.w1;
  const u128 q = hi >> fb;
  if ((q >> 64) != 0) return split_too_big;
  const u128 mask = (u128{1} << fb) - 1, half = u128{1} << (fb - 1), f = hi & mask;
  r.q = static_cast<uint64_t>(q);
  if (g.exact) {
    r.nonzero = (f | p.w0) != 0;
    r.half = f > half || (f == half && p.w0 != 0) ? 1 : f == half ? 0 : -1;
    return split_ok;
  }
  // The error lies strictly between 0 and m units of the low word: only the
  // carry out of that word can move the fraction.
  const uint64_t carry = p.w0 + m < p.w0;
  r.nonzero = true;
  if (!(f == mask && carry)) {
    if (f >= half) {
      r.half = 1;
      return split_ok;
    }
    if (f + carry < half) {
      r.half = -1;
      return split_ok;
    }
  }
  // Next to an integer or a half: decidable here only when the product is a
  // short binary fraction, x * 10^-j = (m / 5^j) * 2^(e - j).
  const int j = -k;
  if (k >= 0 || j >= static_cast<int>(kPow5.size()) || m % kPow5[static_cast<size_t>(j)] != 0)
    return split_unknown;
  const uint64_t m5 = m / kPow5[static_cast<size_t>(j)];
  const int sft = e - j;
  if (sft >= 0) {
    if (sft >= 64 || (sft > 0 && (m5 >> (64 - sft)) != 0)) return split_too_big;
    r.q = m5 << sft;
    r.nonzero = false;
    r.half = -1;
    return split_ok;
  }
  const int rs = -sft;
  if (rs >= 64) return split_unknown;
  const uint64_t rem = m5 & ((uint64_t{1} << rs) - 1), h = uint64_t{1} << (rs - 1);
  r.q = m5 >> rs;
  r.nonzero = rem != 0;
  r.half = rem > h ? 1 : rem < h ? -1 : 0;
  return split_ok;
}

constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}
constexpr auto kDigitPairs = make_digit_pairs();

// The eight decimal digits of v < 10^8 as ASCII, the first in the lowest
// byte: halved into lanes of one word three times (four digits, two, one),
// each quotient by a multiplication exact in that range.
uint64_t eight_ascii(uint32_t v) {
  const uint64_t x = v / 10000 | static_cast<uint64_t>(v % 10000) << 32;
  const uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007f0000007full;
  const uint64_t y = hundreds | (x - hundreds * 100) << 16;
  const uint64_t tens = ((y * 103) >> 10) & 0x000f000f000f000full;
  return (tens | (y - tens * 10) << 8) + 0x3030303030303030ull;
}

// The n decimal digits of q < 10^n, leading zeros included.
void put_digits(char* out, uint64_t q, int n) {
  char* p = out + n;
  for (; n > 8; n -= 8) {  // eight digits at a time in 32 bits
    uint64_t top = q / 100000000;
    const uint64_t digits = eight_ascii(static_cast<uint32_t>(q - top * 100000000));
    p -= 8;
    std::memcpy(p, &digits, 8);
    q = top;
  }
  auto v = static_cast<uint32_t>(q);
  for (; n >= 2; n -= 2) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (v % 100)], 2);
    v /= 100;
  }
  if (n == 1) *--p = static_cast<char>('0' + v);
}

// n (1 to 19) significant digits of u rounded in dir into out (no NUL), with
// the power of ten of the last; false when the product cannot settle them.
bool short_floating(const unpacked& u, uint32_t dir, int n, char* out, int& exp10, bool& inexact) {
  const int z = std::countl_zero(u.m);
  const uint64_t m = u.m << z;
  const int e = u.e - z;
  // floor(log10 x) + 1 from floor(log2 x): exact or one too small.
  int d = (((63 + e) * 78913) >> 18) + 1;
  split r;
  for (int tries = 0;; ++tries) {
    if (tries == 2) return false;
    split_result st = split_scaled(m, e, n - d, r);
    if (st == split_unknown) return false;
    if (st == split_ok && r.q < kPow10u[static_cast<size_t>(n)]) break;
    ++d;
  }
  if (r.q < kPow10u[static_cast<size_t>(n - 1)]) return false;
  exp10 = d - n;
  uint64_t q = r.q;
  if (r.nonzero && raise(dir, u.negative, (q & 1) != 0, r.half)) {
    ++q;
    if (q == kPow10u[static_cast<size_t>(n)]) {
      q = kPow10u[static_cast<size_t>(n - 1)];
      ++exp10;
    }
  }
  put_digits(out, q, n);
  inexact = r.nonzero;
  return true;
}

// x rounded in dir to n >= 0 places after the point: the digits from the
// first one before the point (none when the result is below 1) into out (no
// NUL) and their count, which may be 0; false when the product cannot
// settle them.
bool short_fixed(const unpacked& u, uint32_t dir, int n, char* out, int& count, bool& inexact) {
  const int z = std::countl_zero(u.m);
  split r;
  if (split_scaled(u.m << z, u.e - z, n, r) != split_ok || r.q >= kPow10u[19]) return false;
  uint64_t q = r.q;
  if (r.nonzero && raise(dir, u.negative, (q & 1) != 0, r.half)) ++q;
  // The digits of q from its bit length: floor(bits * log10 2) is the
  // count or one short of it.
  const int t = (bitlen64(q) * 1233) >> 12;
  const int width = t + (q >= kPow10u[static_cast<size_t>(t)] ? 1 : 0);
  count = width > n ? width : n;
  put_digits(out, q, count);
  inexact = r.nonzero;
  return true;
}

bool short_record(const unpacked& u, const decimal_conversion_mode* mode, decimal_record* out,
                  uint32_t& exc) {
  int n = mode->ndigits, exp10, count;
  bool inexact;
  if (mode->form != 0) {
    if (n < 1 || n > 19 || !short_floating(u, mode->rounding, n, out->ds, exp10, inexact)) return false;
    count = n;
  } else {
    if (n < 0 || n > 19 || !short_fixed(u, mode->rounding, n, out->ds, count, inexact)) return false;
    if (count == 0) out->ds[count++] = '0';
    exp10 = -n;
  }
  out->ds[count] = '\0';
  out->ndigits = count;
  out->exponent = exp10;
  exc = inexact ? uint32_t{fp_inexact_mask} : 0;
  return true;
}

void to_decimal(const unpacked& u, const decimal_conversion_mode* mode, decimal_record* out,
                uint32_t* exceptions) {
  uint32_t exc = 0;
  out->fpclass = u.fpclass;
  out->sign = u.negative ? 1 : 0;
  if ((u.fpclass == fp_subnormal || u.fpclass == fp_normal) &&
      !short_record(u, mode, out, exc)) {
    digit_request rq{mode->rounding, u.negative, mode->form == 0, mode->ndigits, 511, true};
    // Bounds first, so that no power of ten is built for a hopeless request.
    bool ok = rq.fixed ? rq.n > -512 && rq.n < 512 : rq.n >= 1 && rq.n <= 511;
    char digits[512];
    digit_result res{};
    if (ok) ok = generate(u.m, u.e, rq, digits, res);
    if (!ok) {
      exc = fp_overflow_mask;
    } else {
      std::memcpy(out->ds, digits, static_cast<size_t>(res.count));
      out->ds[res.count] = '\0';
      out->ndigits = static_cast<std::int32_t>(res.count);
      out->exponent = static_cast<std::int32_t>(res.exp10);
      if (res.inexact) exc = fp_inexact_mask;
    }
  }
  if (exceptions != nullptr) *exceptions = exc;
}

// The E and F digit strings, always rounded to nearest.
char* convert(const unpacked& u, int ndigit, bool fixed, int* decpt, int* sign, char* buf) {
  *sign = u.negative ? 1 : 0;
  if (fixed && ndigit < 0) ndigit = 0;
  switch (u.fpclass) {
    case fp_zero:
      *decpt = fixed ? 0 : 1;
      if (ndigit > 0) std::memset(buf, '0', static_cast<size_t>(ndigit));
      buf[ndigit > 0 ? ndigit : 0] = '\0';
      return buf;
    case fp_infinity:
      *decpt = 0;
      std::strcpy(buf, ndigit < 8 ? "Inf" : "Infinity");
      return buf;
    case fp_quiet:
    case fp_signaling:
      *decpt = 0;
      std::strcpy(buf, "NaN");
      return buf;
    default:
      break;
  }
  if (!fixed && ndigit <= 0) {
    scaled v;
    scale(u.m, u.e, v);
    *decpt = static_cast<int>(v.d);
    buf[0] = '\0';
    return buf;
  }
  int exp10;
  bool inexact;
  if (!fixed && ndigit <= 19 && short_floating(u, dir_nearest, ndigit, buf, exp10, inexact)) {
    buf[ndigit] = '\0';
    *decpt = exp10 + ndigit;
    return buf;
  }
  int count;
  if (fixed && ndigit <= 19 && short_fixed(u, dir_nearest, ndigit, buf, count, inexact)) {
    buf[count] = '\0';
    *decpt = count - ndigit;
    return buf;
  }
  digit_request rq{dir_nearest, u.negative, fixed, ndigit, -1, false};
  digit_result res{};
  generate(u.m, u.e, rq, buf, res);
  buf[res.count] = '\0';
  int64_t p = fixed ? res.count - ndigit : res.exp10 + ndigit;
  *decpt = static_cast<int>(p);
  return buf;
}

// ---------------------------------------------------------------------------
// Decimal to binary.

struct binary_format {
  int p;            // significand bits
  int emin_lsb;     // power of two of the least subnormal
  int emin_normal;  // power of two of the least normal
  int64_t p_over;   // a record whose first digit sits at 10^p_over or above overflows
  int64_t p_tiny;   // one whose digits end below 10^p_tiny lies below half the least subnormal
  int width;
  uint64_t inf, max, qnan, snan;
};

constexpr binary_format kSingle{24, -149, -126, 39, -46, 32,
                                0x7f800000u, 0x7f7fffffu, 0x7fc00000u, 0x7fa00000u};
constexpr binary_format kDouble{53,
                                -1074,
                                -1022,
                                309,
                                -324,
                                64,
                                0x7ff0000000000000ull,
                                0x7fefffffffffffffull,
                                0x7ff8000000000000ull,
                                0x7ff4000000000000ull};

// floor(q * 2^s) rounded at 2^t (t > s), with a nonzero tail below q when
// sticky: the significand at 2^t and whether anything was dropped.
[[gnu::always_inline]] inline uint64_t round_at(uint64_t q, int64_t s, int64_t t, bool sticky, uint32_t dir, bool negative,
                  bool& inexact) {
  int sh = static_cast<int>(t - s);
  uint64_t m = sh >= 64 ? 0 : q >> sh;
  uint64_t rem = sh >= 64 ? q : q & ((uint64_t{1} << sh) - 1);
  inexact = rem != 0 || sticky;
  if (!inexact) return m;
  int half;
  if (sh > 64) {
    half = -1;
  } else {
    uint64_t h = uint64_t{1} << (sh - 1);
    half = rem > h ? 1 : rem < h ? -1 : (sticky ? 1 : 0);
  }
  if (raise(dir, negative, m & 1, half)) ++m;
  return m;
}

uint64_t sign_bit(const binary_format& f, bool negative) {
  return static_cast<uint64_t>(negative) << (f.width - 1);
}

bool rounds_away(uint32_t dir, bool negative) {
  return (dir == dir_up && !negative) || (dir == dir_down && negative);
}

uint64_t overflow_result(const binary_format& f, uint32_t dir, bool negative, uint32_t& exc) {
  exc = fp_overflow_mask | fp_inexact_mask;
  bool to_inf = dir == dir_nearest || rounds_away(dir, negative);
  return sign_bit(f, negative) | (to_inf ? f.inf : f.max);
}

uint64_t tiny_result(const binary_format& f, uint32_t dir, bool negative, uint32_t& exc) {
  exc = fp_underflow_mask | fp_inexact_mask;
  return sign_bit(f, negative) | (rounds_away(dir, negative) ? 1 : 0);
}

// The value (q + tail) * 2^s, with a tail in [0, 1) that is nonzero when
// sticky, rounded into f. q carries at least p + 2 bits, or s lies below the
// least subnormal's place.
[[gnu::always_inline]] inline uint64_t round_binary(const binary_format& f, uint64_t q, int64_t s, bool sticky, uint32_t dir,
                      bool negative, uint32_t& exc) {
  int64_t lead = q == 0 ? INT64_MIN : bitlen64(q) - 1 + s;
  int64_t t = q == 0 ? f.emin_lsb : lead - f.p + 1;
  if (t < f.emin_lsb) t = f.emin_lsb;
  bool inexact;
  uint64_t m = round_at(q, s, t, sticky, dir, negative, inexact);
  if (m >> f.p) {  // carried into the next binade
    m >>= 1;
    ++t;
  }
  uint64_t bits = (static_cast<uint64_t>(t - f.emin_lsb) << (f.p - 1)) + m;
  if (bits >= f.inf) return overflow_result(f, dir, negative, exc);
  if (inexact) {
    exc |= fp_inexact_mask;
    // Tiny after rounding: below the least normal even with an unbounded
    // exponent.
    bool is_tiny = lead < f.emin_normal - 1;
    if (lead == f.emin_normal - 1) {
      bool dummy;
      is_tiny = (round_at(q, s, lead - f.p + 1, sticky, dir, negative, dummy) >> f.p) == 0;
    }
    if (is_tiny) exc |= fp_underflow_mask;
  }
  return sign_bit(f, negative) | bits;
}

// w * 10^e10 (w nonzero) as (q + tail) * 2^s for round_binary, from the
// 128-bit power of ten; false when the product cannot tell q or the tail.
[[gnu::always_inline]] inline bool short_binary(uint64_t w, int64_t e10, uint64_t& q, int64_t& s, bool& sticky) {
  if (e10 < kPowMin || e10 > kPowMax) return false;
  const pow10_approx& g = pow10_entry(static_cast<int>(e10));
  const int lz = std::countl_zero(w);
  const uint64_t wn = w << lz;
  const u192 p = mul_192(wn, g);
  // The value * 2^(128 - s) lies in [P, P + wn), and is P when g is exact.
  q = p.w2;
  s = g.shift - lz + 128;
  if (g.exact) {
    sticky = (p.w1 | p.w0) != 0;
    return true;
  }
  sticky = true;
  if (!(p.w1 == ~uint64_t{0} && p.w0 + wn < p.w0)) return true;
  // Next to a multiple of 2^s: exactly on one only as a short binary
  // fraction, w * 10^-j = (w / 5^j) * 2^-j.
  const int64_t j = -e10;
  if (e10 >= 0 || j >= static_cast<int64_t>(kPow5.size()) || w % kPow5[static_cast<size_t>(j)] != 0)
    return false;
  const uint64_t w5 = w / kPow5[static_cast<size_t>(j)];
  const int z = std::countl_zero(w5);
  q = w5 << z;
  s = e10 - z;
  sticky = false;
  return true;
}

// The value of 20 or more significant digits, rounded into f from a 128-bit
// product: w (the leading 38 digits at most) times the 128-bit power of ten
// of its last digit, 10^k. A nonzero tail (the digits after w) and the
// more-digits mark only move the value up by less than one unit of w's last
// digit. The value * 2^(192 - s) then lies in (P, P + (1 + tail * 2^lz) *
// 2^128) for the product P of w << lz and the power, unless it is P itself.
// Every value where the rounding or its exactness changes is a multiple of
// 2^s, so when no multiple of 2^192 lies inside that range, the top word of P
// with a nonzero tail below it rounds as the value does. False otherwise,
// and when the power lies outside the table.
bool long_binary(const binary_format& f, u128 w, int64_t k, bool tail, bool more, uint32_t dir,
                 bool negative, uint64_t& bits, uint32_t& exc) {
  if (k < kPowMin || k > kPowMax) return false;
  const pow10_approx& g = pow10_entry(static_cast<int>(k));
  const uint64_t whi = static_cast<uint64_t>(w >> 64);
  const int lz = whi != 0 ? std::countl_zero(whi) : 64 + std::countl_zero(static_cast<uint64_t>(w));
  const u128 wn = w << lz;
  const uint64_t a1 = static_cast<uint64_t>(wn >> 64), a0 = static_cast<uint64_t>(wn);
  // P = (a1:a0) * (hi:lo), 256 bits in p3:p2:p1:p0.
  const u128 ll = static_cast<u128>(a0) * g.lo, lh = static_cast<u128>(a0) * g.hi;
  const u128 hl = static_cast<u128>(a1) * g.lo, hh = static_cast<u128>(a1) * g.hi;
  const u128 m1 = (ll >> 64) + static_cast<uint64_t>(lh) + static_cast<uint64_t>(hl);
  const u128 m2 = (m1 >> 64) + (lh >> 64) + (hl >> 64) + static_cast<uint64_t>(hh);
  const uint64_t p1 = static_cast<uint64_t>(m1), p2 = static_cast<uint64_t>(m2);
  const uint64_t p3 = static_cast<uint64_t>((m2 >> 64) + (hh >> 64));
  const int64_t s = g.shift - lz + 192;
  bool sticky = true;
  if (g.exact && !tail) {
    sticky = (p2 | p1 | static_cast<uint64_t>(ll)) != 0 || more;
  } else {
    const uint64_t reach = 1 + (tail ? uint64_t{1} << lz : 0);  // lz <= 5 with a tail
    if (p2 + reach < p2) return false;
  }
  bits = round_binary(f, p3, s, sticky, dir, negative, exc);
  return true;
}

// Eight ASCII digits at p, read as one little-endian word.
uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

bool eight_digits(const char* p) {
  const uint64_t v = load8(p), high = 0xf0f0f0f0f0f0f0f0ull, zeros = 0x3030303030303030ull;
  return (v & high) == zeros && ((v + 0x0606060606060606ull) & high) == zeros;
}

// Eight digit values in the bytes of v, the first in the lowest byte and the
// most significant, as one number.
uint64_t value_of_bytes(uint64_t v) {
  v = v * 10 + (v >> 8);  // pairs of digits in bytes 0, 2, 4, 6
  v = ((v & 0x000000ff000000ffull) * (100 + (1000000ull << 32)) +
       ((v >> 16) & 0x000000ff000000ffull) * (1 + (10000ull << 32))) >>
      32;
  return static_cast<uint32_t>(v);
}

uint64_t value_of_eight(const char* p) { return value_of_bytes(load8(p) - 0x3030303030303030ull); }

// The digits ds[from..to) of a record as an integer, at most 19 of them.
// The last few are read as one word too: the eight bytes from any digit on
// lie within the record. The bytes after the digits only borrow from the
// ones above them, which the shift drops.
[[gnu::always_inline]] inline uint64_t digits_value(const decimal_record* in, int from, int to) {
  static_assert(offsetof(decimal_record, ds) + 511 + 8 <= sizeof(decimal_record));
  const char* ds = in->ds;
  uint64_t w = 0;
  int i = from;
  for (; i + 8 <= to; i += 8) w = w * 100000000 + value_of_eight(ds + i);
  if (const int k = to - i) {
    const uint64_t v = (load8(ds + i) - 0x3030303030303030ull) << (8 * (8 - k));
    w = w * kPow10u[static_cast<size_t>(k)] + value_of_bytes(v);
  }
  return w;
}

[[gnu::always_inline]] inline uint64_t from_decimal(const binary_format& f, const decimal_conversion_mode* mode,
                      const decimal_record* in, uint32_t& exc) {
  exc = 0;
  bool negative = in->sign != 0;
  uint64_t sign = sign_bit(f, negative);
  uint32_t dir = mode->rounding <= dir_zero ? mode->rounding : dir_nearest;
  switch (in->fpclass) {
    case fp_zero: return sign;
    case fp_infinity: return sign | f.inf;
    case fp_quiet: return sign | f.qnan;
    case fp_signaling: return sign | f.snan;
    case fp_subnormal:
    case fp_normal: break;
    default: exc = fp_invalid_mask; return sign | f.qnan;
  }

  int lim = in->ndigits < 0 ? 0 : in->ndigits > 511 ? 511 : in->ndigits;
  int len = 0;
  while (len + 8 <= lim && eight_digits(in->ds + len)) len += 8;
  while (len < lim && in->ds[len] >= '0' && in->ds[len] <= '9') ++len;
  int a = 0, b = len - 1;
  while (a < len && in->ds[a] == '0') ++a;
  while (b >= a && in->ds[b] == '0') --b;
  bool more = in->more != 0;
  if (a > b) return more ? tiny_result(f, dir, negative, exc) : sign;
  int nd = b - a + 1;
  int64_t e10 = static_cast<int64_t>(in->exponent) + (len - 1 - b);
  int64_t top = e10 + nd;  // the value lies in [10^(top-1), 10^top)
  if (top - 1 >= f.p_over) return overflow_result(f, dir, negative, exc);
  if (top <= f.p_tiny) return tiny_result(f, dir, negative, exc);

  if (nd <= 19) {
    uint64_t q;
    int64_t s;
    bool sticky;
    // The mark only makes the value a little larger than the digits.
    if (short_binary(digits_value(in, a, b + 1), e10, q, s, sticky))
      return round_binary(f, q, s, sticky || more, dir, negative, exc);
  } else {
    const int used = nd < 38 ? nd : 38;
    const u128 w = static_cast<u128>(digits_value(in, a, a + 19)) * kPow10u[static_cast<size_t>(used - 19)] +
                   digits_value(in, a + 19, a + used);
    uint64_t bits;
    // Digit b is not zero: with more than 38 digits the tail is not empty.
    if (long_binary(f, w, e10 + (nd - used), nd > used, more, dir, negative, bits, exc)) return bits;
    exc = 0;
  }

  big num, den;
  set_u64(num, 0);
  for (int i = a; i <= b;) {
    uint32_t chunk = 0;
    int k = 0;
    for (; k < 9 && i <= b; ++k, ++i) chunk = chunk * 10 + static_cast<uint32_t>(in->ds[i] - '0');
    mul_small(num, kPow10[k]);
    add_small(num, chunk);
  }
  // floor(log2 value) lies within [est - 1, est + 2] of est.
  int64_t est = bitlen(num) - 1 + floor_div(e10 * 3321928095LL, 1000000000LL);
  int64_t s = est - f.p - 4;
  if (s < f.emin_lsb - 3) s = f.emin_lsb - 3;
  set_u64(den, 1);
  if (e10 >= 0)
    mul_pow10(num, e10);
  else
    mul_pow10(den, -e10);
  if (s >= 0)
    shl(den, s);
  else
    shl(num, -s);

  // q = floor(num / den), at most p + 7 bits.
  if (bitlen(num) - bitlen(den) > 63) capacity_exceeded();
  uint64_t q = divide(num, den);
  return round_binary(f, q, s, num.n != 0 || more, dir, negative, exc);
}

}  // namespace

void single_to_decimal(const float* x, decimal_conversion_mode* mode, decimal_record* out,
                       std::uint32_t* exceptions) noexcept {
  to_decimal(unpack_single(*x), mode, out, exceptions);
}

void double_to_decimal(const double* x, decimal_conversion_mode* mode, decimal_record* out,
                       std::uint32_t* exceptions) noexcept {
  to_decimal(unpack_double(*x), mode, out, exceptions);
}

void decimal_to_single(float* x, decimal_conversion_mode* mode, const decimal_record* in,
                       std::uint32_t* exceptions) noexcept {
  uint32_t exc;
  auto bits = static_cast<uint32_t>(from_decimal(kSingle, mode, in, exc));
  std::memcpy(x, &bits, 4);
  if (exceptions != nullptr) *exceptions = exc;
}

void decimal_to_double(double* x, decimal_conversion_mode* mode, const decimal_record* in,
                       std::uint32_t* exceptions) noexcept {
  uint32_t exc;
  uint64_t bits = from_decimal(kDouble, mode, in, exc);
  std::memcpy(x, &bits, 8);
  if (exceptions != nullptr) *exceptions = exc;
}

char* econvert(double value, int ndigit, int* decpt, int* sign, char* buf) noexcept {
  return convert(unpack_double(value), ndigit, false, decpt, sign, buf);
}

char* fconvert(double value, int ndigit, int* decpt, int* sign, char* buf) noexcept {
  return convert(unpack_double(value), ndigit, true, decpt, sign, buf);
}

char* seconvert(const float* value, int ndigit, int* decpt, int* sign, char* buf) noexcept {
  return convert(unpack_single(*value), ndigit, false, decpt, sign, buf);
}

char* sfconvert(const float* value, int ndigit, int* decpt, int* sign, char* buf) noexcept {
  return convert(unpack_single(*value), ndigit, true, decpt, sign, buf);
}

// The direction fegetround reports, from the x87 control word (which
// fesetround sets together with MXCSR) without the call; reading MXCSR is
// several times slower on some processors.
std::uint32_t __xgetRD(void) noexcept {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  switch ((cw >> 10) & 3) {
    case 1: return dir_down;
    case 2: return dir_up;
    case 3: return dir_zero;
    default: return dir_nearest;
  }
}

double __infinity(void) noexcept {
  const uint64_t bits = 0x7ff0000000000000ull;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

float __infinityf(void) noexcept {
  const uint32_t bits = 0x7f800000u;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double __max_normal(void) noexcept {
  const uint64_t bits = 0x7fefffffffffffffull;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

float __max_normalf(void) noexcept {
  const uint32_t bits = 0x7f7fffffu;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
