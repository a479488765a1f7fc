// Shortest decimal digits of binary floating-point values (free-format digit
// generation on exact integers).
//
// The digits are those of the exact multi-word algorithm in
// cvt_real_multiword. __f_cvt_real first tries two fixed-width routes that
// compute the same digits far faster: each works out the scaled interval
// ends with one wide multiplication by a power of five and proves from the
// error bound of that power that its integer parts are exact; when it cannot
// prove that (which random values essentially never hit), it hands the value
// to the multi-word algorithm.
#include <cstring>

#include "base_conversion.h"
#include "decimal_digits.h"
#include "f_cvt_real_impl.h"
#include "f_cvt_real_tables.h"

// ---------------------------------------------------------------------------
// Shared pieces of the digit conversion

namespace {

using cvt_tables::u128;
using cvt_tables::u256;

constexpr int kMaxWords = 8;      // significands of up to 128 bits
constexpr int kMaxDigits = 48;    // enough for any 128-bit significand

// The significand as read from its words; nwords 0 means a request that
// cannot be served.
struct significand {
  u64 lo = 0, hi = 0;
  int nwords = 0;
  int bits = 0;  // bit length
};

significand read_significand(const u16* mant, i32 nbits) {
  significand s;
  if (nbits <= 0 || nbits > 16 * kMaxWords) return s;
  s.nwords = (nbits + 15) / 16;
  u64 w[2] = {0, 0};
  std::memcpy(w, mant, 2 * static_cast<size_t>(s.nwords));
  s.lo = w[0];
  s.hi = w[1];
  s.bits = s.hi ? 128 - __builtin_clzll(s.hi) : s.lo ? 64 - __builtin_clzll(s.lo) : 0;
  return s;
}

// A zero significand has the single digit 0 (the algorithm would never
// finish its scaling); a request beyond the capacity gets no digits.
void store_zero(char* digits, i32* ndigits, i32* exp10) {
  digits[0] = '0';
  *ndigits = 1;
  *exp10 = 0;
}

void store_nothing(i32* ndigits, i32* exp10) {
  *ndigits = 0;
  *exp10 = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The multi-word algorithm

namespace {

constexpr int kWords = 1040;  // 16,640 bits: binary128 from its smallest subnormal up

// Words lo..hi hold the number; hi < lo is zero. After every operation the
// words at hi and lo are nonzero, so hi decides magnitudes by itself.
struct mword {
  i32 hi, lo;
  u16 w[kWords];
};

inline bool is_zero(const mword& x) { return x.hi < x.lo; }

inline u32 word_at(const mword& x, int i) { return i >= x.lo && i <= x.hi ? x.w[i] : 0; }

inline void trim(mword& x) {
  while (x.hi >= x.lo && x.w[x.hi] == 0) --x.hi;
  while (x.lo <= x.hi && x.w[x.lo] == 0) ++x.lo;
}

inline int cmp(const mword& a, const mword& b) { return v_cmp(a.w, a.hi, a.lo, b.w, b.hi, b.lo); }

void copy(mword& d, const mword& s) {
  d.hi = s.hi;
  d.lo = s.lo;
  if (!is_zero(s)) std::memcpy(d.w + s.lo, s.w + s.lo, 2 * static_cast<size_t>(s.hi - s.lo + 1));
}

void set_pow2(mword& x, int e) {
  x.lo = x.hi = e / 16;
  x.w[x.hi] = static_cast<u16>(1u << (e % 16));
}

void set_shifted(mword& x, const u16* mant, int nwords, int shift) {
  const int ws = shift / 16, bs = shift % 16;
  u32 carry = 0;
  for (int i = 0; i < nwords; ++i) {
    const u32 t = (u32{mant[i]} << bs) | carry;
    x.w[ws + i] = static_cast<u16>(t);
    carry = t >> 16;
  }
  x.w[ws + nwords] = static_cast<u16>(carry);
  x.lo = ws;
  x.hi = ws + nwords;
  trim(x);
}

// x *= c for c <= 10000: each word times c plus the carry stays below 2^32.
void mul_small(mword& x, u32 c) {
  u32 carry = 0;
  for (int i = x.lo; i <= x.hi; ++i) {
    const u32 t = x.w[i] * c + carry;
    x.w[i] = static_cast<u16>(t);
    carry = t >> 16;
  }
  if (carry) x.w[++x.hi] = static_cast<u16>(carry);
  while (x.lo <= x.hi && x.w[x.lo] == 0) ++x.lo;
}

void add(mword& d, const mword& a, const mword& b) {
  if (is_zero(a) || is_zero(b)) {
    copy(d, is_zero(a) ? b : a);
    return;
  }
  const int lo = a.lo < b.lo ? a.lo : b.lo;
  const int hi = a.hi > b.hi ? a.hi : b.hi;
  u32 carry = 0;
  for (int i = lo; i <= hi; ++i) {
    const u32 t = word_at(a, i) + word_at(b, i) + carry;
    d.w[i] = static_cast<u16>(t);
    carry = t >> 16;
  }
  d.lo = lo;
  d.hi = hi;
  if (carry) d.w[++d.hi] = 1;
  trim(d);
}

// d = a - b for a >= b.
void sub(mword& d, const mword& a, const mword& b) {
  if (is_zero(b)) {
    copy(d, a);
    return;
  }
  const int lo = a.lo < b.lo ? a.lo : b.lo;
  const int hi = a.hi;
  u32 borrow = 0;
  for (int i = lo; i <= hi; ++i) {
    const u32 t = (word_at(a, i) | 0x10000u) - word_at(b, i) - borrow;
    d.w[i] = static_cast<u16>(t);
    borrow = (t >> 16) ^ 1;
  }
  d.lo = lo;
  d.hi = hi;
  trim(d);
}

// d = ceil(s / 10); the quotient reaches down to word 0.
void ceil_div10(mword& d, const mword& s) {
  u32 rem = 0;
  for (int i = s.hi; i >= 0; --i) {
    const u32 cur = (rem << 16) | word_at(s, i);
    d.w[i] = static_cast<u16>(cur / 10);
    rem = cur % 10;
  }
  d.hi = s.hi;
  d.lo = 0;
  if (rem)
    for (int i = 0; ++d.w[i] == 0; ++i) {
    }
  trim(d);
}

// Bits the largest intermediate can reach: S ends above R + M and below ten
// times the larger of its start and R + M; 10 R, 9 S and M stay below 16 S.
int bits_needed(int sig_bits, int e) {
  if (e >= 0) return sig_bits + e + 11;
  return 12 - e > sig_bits + 11 ? 12 - e : sig_bits + 11;
}

void generate(const u16* mant, int nwords, int e, bool gap, char* out, int* nout, int* exp10) {
  mword R, M, S, T, mult[8];  // mult[j - 2] = j S
  const int s = e > 0 ? e : 0;
  set_shifted(R, mant, nwords, 2 + s);
  set_pow2(M, 1 + s);
  set_pow2(S, e >= 0 ? 2 : 2 - e);
  int k = 0;

  // Scale the value up until R > ceil(S / 10), by word counts first.
  ceil_div10(T, S);
  while (R.hi + 1 < T.hi) {
    mul_small(R, 10000);
    k -= 4;
  }
  while (R.hi < T.hi) {
    mul_small(R, 10);
    k -= 1;
  }
  while (R.hi == T.hi && cmp(R, T) <= 0) {
    mul_small(R, 10);
    k -= 1;
  }

  for (int n = -k; n > 0; n -= 4) mul_small(M, n >= 4 ? 10000 : n == 3 ? 1000 : n == 2 ? 100 : 10);

  // Scale S until R + M < S. Equality still scales: the first digit is then
  // 0 and the digits go on with nines.
  add(T, R, M);
  while (T.hi >= S.hi + 2) {
    mul_small(S, 10000);
    k += 4;
  }
  while (cmp(T, S) >= 0) {
    mul_small(S, 10);
    k += 1;
  }

  add(mult[0], S, S);
  for (int j = 1; j < 8; ++j) add(mult[j], mult[j - 1], S);
  auto times = [&](int j) -> const mword& { return j == 1 ? S : mult[j - 2]; };

  int n = 0;
  for (;;) {
    --k;
    copy(T, R);
    mul_small(T, 10);
    int d;
    if (cmp(T, times(5)) >= 0) {
      if (cmp(T, times(8)) >= 0)
        d = cmp(T, times(9)) >= 0 ? 9 : 8;
      else if (cmp(T, times(6)) < 0)
        d = 5;
      else
        d = cmp(T, times(7)) >= 0 ? 7 : 6;
    } else if (cmp(T, times(2)) < 0) {
      d = cmp(T, S) >= 0 ? 1 : 0;
    } else if (cmp(T, times(4)) < 0) {
      d = cmp(T, times(3)) >= 0 ? 3 : 2;
    } else {
      d = 4;
    }
    if (d == 0)
      copy(R, T);
    else
      sub(R, T, times(d));
    mul_small(M, 10);

    bool low;
    if (gap) {
      copy(T, R);
      mul_small(T, 2);
      low = cmp(T, M) < 0;
    } else {
      low = cmp(R, M) < 0;
    }
    bool high;
    if (cmp(M, S) > 0) {
      high = true;
    } else {
      sub(T, S, M);
      high = cmp(R, T) > 0;
    }

    if (!low && !high && n + 1 < kMaxDigits) {
      out[n++] = static_cast<char>('0' + d);
      continue;
    }
    if (low && high) {
      copy(T, R);
      mul_small(T, 2);
      if (cmp(T, S) >= 0) ++d;  // an exact tie goes up
    } else if (high) {
      ++d;
    }
    out[n++] = static_cast<char>('0' + d);
    break;
  }
  *nout = n;
  *exp10 = k;
}

}  // namespace

int v_cmp(const u16* a, i32 a_hi, i32 a_lo, const u16* b, i32 b_hi, i32 b_lo) noexcept {
  while (a_hi >= a_lo && a[a_hi] == 0) --a_hi;
  while (b_hi >= b_lo && b[b_hi] == 0) --b_hi;
  const bool a_zero = a_hi < a_lo, b_zero = b_hi < b_lo;
  if (a_zero || b_zero) return a_zero == b_zero ? 0 : a_zero ? -1 : 1;
  if (a_hi != b_hi) return a_hi > b_hi ? 1 : -1;
  const i32 stop = a_lo > b_lo ? a_lo : b_lo;
  for (i32 i = a_hi; i >= stop; --i)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  for (i32 i = stop - 1; i >= a_lo; --i)
    if (a[i]) return 1;
  for (i32 i = stop - 1; i >= b_lo; --i)
    if (b[i]) return -1;
  return 0;
}

void cvt_real_multiword(const u16* mant, i32 nbits, i32 binexp, i32 gap_flag, char* digits,
                        i32* ndigits, i32* exp10) noexcept {
  const significand f = read_significand(mant, nbits);
  if (f.nwords == 0) return store_nothing(ndigits, exp10);
  if (f.bits == 0) return store_zero(digits, ndigits, exp10);
  if (bits_needed(f.bits, binexp) > 16 * kWords) return store_nothing(ndigits, exp10);
  char buf[kMaxDigits];
  int n, k;
  generate(mant, f.nwords, binexp, gap_flag != 0, buf, &n, &k);
  std::memcpy(digits, buf, static_cast<size_t>(n));
  *ndigits = n;
  *exp10 = k;
}

// ---------------------------------------------------------------------------
// Fixed-width routes
//
// With X in {4f - 2 (or 4f - 1 under the gap flag), 4f, 4f + 2} the interval
// ends and the value are X 2^(e-2). At a decimal exponent e10 a little below
// the last digit of the result, the integers below X 2^(e-2) / 10^e10 are
// worked out exactly; dropping digits while the interval still holds an
// integer then finds the result's exponent, and the value's own integer part
// with its last dropped digit picks the nearer neighbour (a tie rounds up),
// exactly as the digit-by-digit tests do.

namespace {

// floor(e log10 2) and floor(e log10 5) for 0 <= e < 16700.
inline int log10_pow2(int e) { return static_cast<int>((static_cast<u64>(e) * 21183102754681ull) >> 46); }
inline int log10_pow5(int e) { return static_cast<int>((static_cast<u64>(e) * 49185641422982ull) >> 46); }

// True when value + half gap, (2f + 1) 2^(e-1), is exactly a power of ten:
// then the first digit is 0. Only 2f + 1 = 5^(e-1) does it.
inline bool leading_zero(u128 f, int e) {
  return e >= 1 && e <= cvt_tables::kStep && 2 * f + 1 == cvt_tables::kPow5Fine[e - 1];
}

void store_digits(u128 c, int e10, bool lead0, char* digits, i32* ndigits, i32* exp10) {
  int n0 = lead0 ? 1 : 0;
  if (lead0) digits[0] = '0';
  if (static_cast<u64>(c >> 64) == 0) {
    const u64 v = static_cast<u64>(c);
    const int n = varn::digits::length(v);
    varn::digits::put(digits + n0 + n, v, n);
    *ndigits = n0 + n;
  } else {
    constexpr u64 k19 = varn::digits::pow10[19];
    const u64 top = static_cast<u64>(c / k19), low = static_cast<u64>(c % k19);
    const int n = varn::digits::length(top);
    varn::digits::put(digits + n0 + n, top, n);
    varn::digits::put(digits + n0 + n + 19, low, 19);
    *ndigits = n0 + n + 19;
  }
  *exp10 = e10;
}

// The last step shared by both routes: vm and vp bound the integers inside
// the interval (vm < c <= vp), vr is the value's integer part.
template <typename U>
U shortest(U vr, U vp, U vm, int& e10) {
  unsigned last = 0;
  while (vp / 10000 > vm / 10000) {
    last = static_cast<unsigned>((vr % 10000) / 1000);
    vr /= 10000;
    vp /= 10000;
    vm /= 10000;
    e10 += 4;
  }
  while (vp / 10 > vm / 10) {
    last = static_cast<unsigned>(vr % 10);
    vr /= 10;
    vp /= 10;
    vm /= 10;
    ++e10;
  }
  return vr + (vr == vm || last >= 5);
}

// One scaled end: floor(X m / 2^j) where the true multiplier lies in
// [m, m + slack); slack 0 means m is exact.
struct scaled {
  bool ok;
  bool integer;  // known only when the multiplier is exact
};

// --- 64-bit route: significands below 2^55, multipliers of 128 bits.

struct u192 {
  u64 w[3];
};

inline u192 mul_64x128(u64 x, u128 m) {
  const u128 lo = static_cast<u128>(x) * static_cast<u64>(m);
  const u128 hi = static_cast<u128>(x) * static_cast<u64>(m >> 64);
  const u128 mid = (lo >> 64) + static_cast<u64>(hi);
  return {{static_cast<u64>(lo), static_cast<u64>(mid), static_cast<u64>(hi >> 64) + static_cast<u64>(mid >> 64)}};
}

inline u192 add_192(u192 a, u64 b, u128 c) {  // a + b - 1 + c, for the upper end of the error
  u192 r;
  const u128 c1 = static_cast<u128>(static_cast<u64>(c)) + a.w[0];
  const u128 s0 = static_cast<u128>(static_cast<u64>(c1)) + b - 1;
  r.w[0] = static_cast<u64>(s0);
  const u128 s1 = static_cast<u128>(a.w[1]) + static_cast<u64>(c >> 64) + static_cast<u64>(c1 >> 64) +
                  static_cast<u64>(s0 >> 64);
  r.w[1] = static_cast<u64>(s1);
  r.w[2] = a.w[2] + static_cast<u64>(s1 >> 64);
  return r;
}

inline u192 sub_192(u192 a, u128 c) {  // a - c, for a >= c
  u192 r;
  const u64 c0 = static_cast<u64>(c), c1 = static_cast<u64>(c >> 64);
  r.w[0] = a.w[0] - c0;
  const u64 b0 = a.w[0] < c0;
  const u128 t = static_cast<u128>(a.w[1]) - c1 - b0;
  r.w[1] = static_cast<u64>(t);
  r.w[2] = a.w[2] - static_cast<u64>((t >> 64) ? 1 : 0);
  return r;
}

// p >> j for 64 <= j < 128, and whether it fits 64 bits.
inline bool shr_192(const u192& p, int j, u64& out) {
  const u128 top = (static_cast<u128>(p.w[2]) << 64) | p.w[1];
  const u128 v = top >> (j - 64);
  out = static_cast<u64>(v);
  return (v >> 64) == 0;
}

inline bool low_bits_zero(const u192& p, int j) {
  return p.w[0] == 0 && (p.w[1] & ((u64{1} << (j - 64)) - 1)) == 0;
}

// floor(X m_true / 2^j), m_true in [m, m + 1) (or m exactly).
inline scaled floor_64(const u192& p, u64 x, int j, bool exact_m, u64& out) {
  if (!shr_192(p, j, out)) return {false, false};
  if (exact_m) return {true, low_bits_zero(p, j)};
  u64 upper;
  if (!shr_192(add_192(p, x, 0), j, upper)) return {false, false};
  return {upper == out, false};
}

bool fast64_value(u64 f, int e, bool gap, u64* value, i32* exp10) {
  const int e2 = e - 2;
  const u64 mv = 4 * f, mp = mv + 2, mm = mv - 2 + gap;
  u64 vr, vp, vm;
  int e10;
  if (e2 >= 0) {
    const int q = e2 >= 16700 ? -1 : log10_pow2(e2) - (e2 > 3);
    if (q < 0 || q >= cvt_tables::kInv5Count) return false;
    e10 = q;
    if (q == 0) {  // e2 <= 6: exact integers
      vr = mv << e2;
      vp = (mp << e2) - 1;
      vm = mm << e2;
    } else {
      // X 2^(e2-q) / 5^q with 2^(127+len) / 5^q in [m, m + 1)
      const auto& t = cvt_tables::kInv5[q];
      const u128 m = (static_cast<u128>(t.hi) << 64) | t.lo;
      const int j = 127 + t.len - e2 + q;
      if (j < 64 || j >= 128) return false;
      const u192 pv = mul_64x128(mv, m);
      const u192 pp = add_192(add_192(pv, 1, m), 1, m);  // (mv + 2) m
      const u192 pm = gap ? sub_192(pv, m) : sub_192(sub_192(pv, m), m);
      const u64 xs[3] = {mm, mv, mp};
      const u192* ps[3] = {&pm, &pv, &pp};
      u64 v[3];
      bool integer_p = false;
      for (int i = 0; i < 3; ++i) {
        const scaled r = floor_64(*ps[i], xs[i], j, false, v[i]);
        if (r.ok) continue;
        // Only a multiple of 5^q scales to an exact integer, which the
        // bounds cannot settle; it is worked out directly.
        if (q > 27) return false;
        const u64 p5 = static_cast<u64>(cvt_tables::kPow5Fine[q]);
        if (xs[i] % p5 != 0) return false;
        const u64 quot = xs[i] / p5;
        const int sh = e2 - q;
        if (sh >= 64 || (quot >> (63 - sh)) > 1) return false;
        v[i] = quot << sh;
        if (i == 2) integer_p = true;
      }
      vm = v[0];
      vr = v[1];
      vp = v[2] - integer_p;
    }
  } else {
    const int ne = -e2;
    if (ne >= 16700) return false;
    const int q = log10_pow5(ne) - (ne > 1);
    const int i = ne - q;
    if (i >= cvt_tables::kPow5Count) return false;
    e10 = e2 + q;
    // X 5^i / 2^q with 5^i = m_true 2^(len - 128), m_true in [m, m + 1)
    const auto& t = cvt_tables::kPow5[i];
    const u128 m = (static_cast<u128>(t.hi) << 64) | t.lo;
    const int j = q + 128 - t.len;
    if (j < 64 || j >= 128) return false;
    const bool exact_m = i < cvt_tables::kStep;
    const u192 pv = mul_64x128(mv, m);
    const u192 pp = add_192(add_192(pv, 1, m), 1, m);
    const u192 pm = gap ? sub_192(pv, m) : sub_192(sub_192(pv, m), m);
    const scaled rm = floor_64(pm, mm, j, exact_m, vm);
    const scaled rv = floor_64(pv, mv, j, exact_m, vr);
    const scaled rp = floor_64(pp, mp, j, exact_m, vp);
    if (!rm.ok || !rv.ok || !rp.ok) return false;
    vp -= rp.integer;
  }
  *value = shortest<u64>(vr, vp, vm, e10);
  *exp10 = e10;
  return true;
}

bool fast64(u64 f, int e, bool gap, char* digits, i32* ndigits, i32* exp10) {
  u64 c;
  i32 e10;
  if (!fast64_value(f, e, gap, &c, &e10)) return false;
  store_digits(c, e10, leading_zero(f, e), digits, ndigits, exp10);
  return true;
}

// --- 128-bit route: significands below 2^114, multipliers of 256 bits
// formed from a coarse and a fine power of five.

// r = a * b, with na + nb limbs.
inline void mul_limbs(const u64* a, int na, const u64* b, int nb, u64* r) {
  for (int i = 0; i < na + nb; ++i) r[i] = 0;
  for (int i = 0; i < na; ++i) {
    u64 carry = 0;
    for (int k = 0; k < nb; ++k) {
      const u128 t = static_cast<u128>(a[i]) * b[k] + r[i + k] + carry;
      r[i + k] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    r[i + nb] = carry;
  }
}

inline int bitlen_limbs(const u64* a, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (a[i]) return 64 * i + 64 - __builtin_clzll(a[i]);
  return 0;
}

// The 64 bits of a starting at bit pos (pos >= 0), zeros past the top.
inline u64 bits_at(const u64* a, int n, int pos) {
  const int i = pos / 64, s = pos % 64;
  const u64 lo = i < n ? a[i] : 0;
  if (s == 0) return lo;
  const u64 hi = i + 1 < n ? a[i + 1] : 0;
  return (lo >> s) | (hi << (64 - s));
}

// The top 256 bits of a; r receives the number of bits dropped.
inline u256 top_256(const u64* a, int n, int& r) {
  const int len = bitlen_limbs(a, n);
  r = len - 256;
  u256 m;
  for (int k = 0; k < 4; ++k) m.w[k] = bits_at(a, n, r + 64 * k);
  return m;
}

struct u384 {
  u64 w[6];
};

inline u384 mul_128x256(u128 x, const u256& m) {
  const u64 xs[2] = {static_cast<u64>(x), static_cast<u64>(x >> 64)};
  u384 p;
  mul_limbs(xs, 2, m.w, 4, p.w);
  return p;
}

// a + b (b < 2^128, possibly with a borrow for a negative adjustment).
inline u384 add_384(const u384& a, u128 b) {
  u384 r;
  u128 t = static_cast<u128>(a.w[0]) + static_cast<u64>(b);
  r.w[0] = static_cast<u64>(t);
  t = static_cast<u128>(a.w[1]) + static_cast<u64>(b >> 64) + static_cast<u64>(t >> 64);
  r.w[1] = static_cast<u64>(t);
  u64 carry = static_cast<u64>(t >> 64);
  for (int k = 2; k < 6; ++k) {
    t = static_cast<u128>(a.w[k]) + carry;
    r.w[k] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return r;
}

inline u384 sub_384(const u384& a, const u256& b, int times) {  // a - times * b, times in {1, 2}
  u384 r = a;
  for (int n = 0; n < times; ++n) {
    u64 borrow = 0;
    for (int k = 0; k < 6; ++k) {
      const u64 bk = k < 4 ? b.w[k] : 0;
      const u64 d1 = r.w[k] - bk;
      const u64 b1 = r.w[k] < bk;
      r.w[k] = d1 - borrow;
      borrow = b1 | (d1 < borrow);
    }
  }
  return r;
}

inline u384 add_256(const u384& a, const u256& b, int times) {
  u384 r = a;
  for (int n = 0; n < times; ++n) {
    u64 carry = 0;
    for (int k = 0; k < 6; ++k) {
      const u128 t = static_cast<u128>(r.w[k]) + (k < 4 ? b.w[k] : 0) + carry;
      r.w[k] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
  }
  return r;
}

// p >> j and whether it fits 128 bits.
inline bool shr_384(const u384& p, int j, u128& out) {
  if (j < 0 || j >= 384) return false;
  const u64 lo = bits_at(p.w, 6, j), hi = bits_at(p.w, 6, j + 64);
  for (int pos = j + 128; pos < 384; pos += 64)
    if (bits_at(p.w, 6, pos)) return false;
  out = (static_cast<u128>(hi) << 64) | lo;
  return true;
}

inline bool low_bits_zero_384(const u384& p, int j) {
  for (int k = 0; k < 6 && 64 * k < j; ++k) {
    const u64 mask = 64 * (k + 1) <= j ? ~u64{0} : (u64{1} << (j - 64 * k)) - 1;
    if (p.w[k] & mask) return false;
  }
  return true;
}

// floor(X m_true / 2^j) with m_true in [m, m + slack).
inline scaled floor_128(const u384& p, u128 x, int j, int slack, u128& out) {
  if (!shr_384(p, j, out)) return {false, false};
  if (slack == 0) return {true, low_bits_zero_384(p, j)};
  u128 upper;
  if (!shr_384(add_384(p, x * static_cast<u64>(slack) - 1), j, upper)) return {false, false};
  return {upper == out, false};
}

inline u256 u256_of(u128 v) { return {{static_cast<u64>(v), static_cast<u64>(v >> 64), 0, 0}}; }

bool fast128(u128 f, int e, bool gap, char* digits, i32* ndigits, i32* exp10) {
  using namespace cvt_tables;
  const int e2 = e - 2;
  const u128 mv = 4 * f, mp = mv + 2, mm = mv - 2 + gap;
  u128 vr, vp, vm;
  int e10;
  u256 m;
  int j, slack;
  if (e2 >= 0) {
    if (e2 >= 16700) return false;
    const int q = log10_pow2(e2) - (e2 > 3);
    e10 = q;
    if (q == 0) {  // e2 <= 6: exact integers
      vr = mv << e2;
      vp = (mp << e2) - 1;
      vm = mm << e2;
      const u128 c = shortest<u128>(vr, vp, vm, e10);
      store_digits(c, e10, leading_zero(f, e), digits, ndigits, exp10);
      return true;
    }
    // 2^B / 5^q = m_true with m_true in [m, m + slack)
    const int a = q / kStep, b = q % kStep;
    int big;
    if (a == 0) {
      m = kInv5Fine[b].m;
      big = 255 + kInv5Fine[b].len;
      slack = 1;
    } else if (b == 0) {
      if (a >= kCoarseCount) return false;
      m = kInv5Coarse[a].m;
      big = 255 + kInv5Coarse[a].len;
      slack = 1;
    } else {
      if (a >= kCoarseCount) return false;
      u64 prod[8];
      mul_limbs(kInv5Coarse[a].m.w, 4, kInv5Fine[b].m.w, 4, prod);
      int r;
      m = top_256(prod, 8, r);
      big = 510 + kInv5Coarse[a].len + kInv5Fine[b].len - r;
      slack = 6;  // two truncated factors and the truncated product
    }
    j = big - e2 + q;
  } else {
    const int ne = -e2;
    if (ne >= 16700) return false;
    const int q = log10_pow5(ne) - (ne > 1);
    const int i = ne - q;
    e10 = e2 + q;
    // 5^i = m_true 2^E, j = q - E
    const int a = i / kStep, b = i % kStep;
    if (a == 0) {
      const int len = kPow5[b].len;
      const u128 p5 = kPow5Fine[b];
      // left-aligned, exact
      const int sh = 256 - len;
      const u256 v = u256_of(p5);
      for (int k = 0; k < 4; ++k) m.w[k] = bits_at(v.w, 4, 0);  // placeholder, replaced below
      u64 tmp[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        // bit position of tmp word k in the unshifted number
        const int pos = 64 * k - sh;
        if (pos <= -64) continue;
        if (pos < 0)
          tmp[k] = v.w[0] << -pos;
        else
          tmp[k] = bits_at(v.w, 4, pos);
      }
      for (int k = 0; k < 4; ++k) m.w[k] = tmp[k];
      j = q + 256 - len;
      slack = 0;
    } else {
      if (a >= kCoarseCount) return false;
      const u64 fine[2] = {static_cast<u64>(kPow5Fine[b]), static_cast<u64>(kPow5Fine[b] >> 64)};
      u64 prod[6];
      mul_limbs(kPow5Coarse[a].m.w, 4, fine, 2, prod);
      int r;
      m = top_256(prod, 6, r);
      j = q + 256 - kPow5Coarse[a].len - r;
      slack = 3;  // the truncated coarse power and the truncated product
    }
  }
  const u384 pv = mul_128x256(mv, m);
  const u384 pp = add_256(pv, m, 2);
  const u384 pm = sub_384(pv, m, gap ? 1 : 2);
  const u128 xs[3] = {mm, mv, mp};
  const u384* ps[3] = {&pm, &pv, &pp};
  u128 v[3];
  bool integer_p = false;
  for (int i = 0; i < 3; ++i) {
    const scaled r = floor_128(*ps[i], xs[i], j, slack, v[i]);
    if (r.ok) {
      if (i == 2) integer_p = r.integer;
      continue;
    }
    // Positive exponents: only a multiple of 5^q scales to an exact integer,
    // which the bounds cannot settle; it is worked out directly.
    if (e2 < 0 || e10 >= kStep) return false;
    const u128 p5 = kPow5Fine[e10];
    if (xs[i] % p5 != 0) return false;
    const u128 quot = xs[i] / p5;
    const int sh = e2 - e10;
    if (sh >= 128 || (quot >> (127 - sh)) > 1) return false;
    v[i] = quot << sh;
    if (i == 2) integer_p = true;
  }
  vm = v[0];
  vr = v[1];
  vp = v[2] - integer_p;
  const u128 c = shortest<u128>(vr, vp, vm, e10);
  store_digits(c, e10, leading_zero(f, e), digits, ndigits, exp10);
  return true;
}

}  // namespace

bool shortest_value64(u64 f, i32 binexp, bool gap, u64* value, i32* exp10) noexcept {
  if (f >> 55 || leading_zero(f, binexp)) return false;
  return fast64_value(f, binexp, gap, value, exp10);
}

extern "C" void __f_cvt_real(const u16* mant, i32 nbits, i32 binexp, i32 gap_flag, char* digits,
                             i32* ndigits, i32* exp10) noexcept {
  const significand f = read_significand(mant, nbits);
  if (f.nwords == 0) return store_nothing(ndigits, exp10);
  if (f.bits == 0) return store_zero(digits, ndigits, exp10);
  const bool gap = gap_flag != 0;
  if (f.bits <= 55 && fast64(f.lo, binexp, gap, digits, ndigits, exp10)) return;
  if (f.bits <= 114 && fast128((static_cast<u128>(f.hi) << 64) | f.lo, binexp, gap, digits, ndigits, exp10))
    return;
  cvt_real_multiword(mant, nbits, binexp, gap_flag, digits, ndigits, exp10);
}
