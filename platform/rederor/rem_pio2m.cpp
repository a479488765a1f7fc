// Reduction of a multi-precision argument by pi/2, done on integer limbs
// only: no floating-point operation runs, so no flag is raised and the
// result is the same in every rounding direction.
//
// The argument is X * 2^E, X the integer of the chunks. Of the bits b_k of
// 2/pi (weight 2^-k) only those with E - k < 3 matter modulo 8, so a window
// of L limbs starting at k = E - 2 is multiplied by X modulo 2^(64 L): the
// top three bits of the product are the integer part modulo 8, the rest the
// fraction. The bits of 2/pi past the window add less than X units of the
// product's last place, so only the lowest bits of the fraction are unsure;
// the window is widened when cancellation leaves too few sure bits.
#include <cstdint>
#include <cstring>

#include "rederor.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = unsigned __int128;

// pi/2 * 2^191, truncated; little-endian limbs.
constexpr u64 pio2_limbs[3] = {0x29024e088a67cc74ull, 0xc4c6628b80dc1cd1ull, 0xc90fdaa22168c234ull};

// Sure fraction bits kept for the product with pi/2, and the margin above
// them that the widening keeps.
constexpr int kept_bits = 192;
constexpr int margin = 8;
constexpr int max_limbs = 24;

// The 64 bits b_k .. b_(k+63) of 2/pi, b_k the most significant; the bits
// before the binary point (k < 1) are zero.
u64 bits64(const int* t, long k) noexcept {
  if (k + 63 < 1) return 0;
  if (k < 1) return bits64(t, 1) >> (1 - k);
  const long c = (k - 1) / 24;
  const int p = static_cast<int>((k - 1) % 24);
  const u128 v = static_cast<u128>(static_cast<u32>(t[c]) & 0xffffff) << 72 |
                 static_cast<u128>(static_cast<u32>(t[c + 1]) & 0xffffff) << 48 |
                 static_cast<u128>(static_cast<u32>(t[c + 2]) & 0xffffff) << 24 |
                 (static_cast<u32>(t[c + 3]) & 0xffffff);
  return static_cast<u64>(v >> (32 - p));
}

// The integer part of a chunk in [0, 2^24), read from its bits.
u64 chunk_value(double d) noexcept {
  u64 b;
  std::memcpy(&b, &d, sizeof b);
  const int e = static_cast<int>((b >> 52) & 0x7ff) - 1023;
  if (e < 0 || e > 23) return 0;
  return ((b & ((1ull << 52) - 1)) | (1ull << 52)) >> (52 - e) & 0xffffff;
}

int leading_zeros(const u64* v, int n) noexcept {
  for (int i = n - 1; i >= 0; --i)
    if (v[i]) return (n - 1 - i) * 64 + __builtin_clzll(v[i]);
  return 64 * n;
}

// A double of the integer m (leading bit at 52, or zero) times 2^e, by its
// bits; a value below the normal range is dropped, which truncates.
double make_double(u64 m, int e, bool negative) noexcept {
  if (m == 0 || e + 1023 < 1) return negative ? -0.0 : 0.0;
  const u64 b = static_cast<u64>(negative) << 63 | static_cast<u64>(e + 1023) << 52 | (m & ((1ull << 52) - 1));
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// The 64 bits of the n-limb v (little-endian) from bit `lo` up; bits
// below bit 0 read as zeros.
u64 bits_at(const u64* v, int n, int lo) noexcept {
  if (lo <= -64) return 0;
  if (lo < 0) return bits_at(v, n, 0) << -lo;
  const int q = lo / 64, s = lo % 64;
  u64 a = q < n ? v[q] >> s : 0;
  if (s && q + 1 < n) a |= v[q + 1] << (64 - s);
  return a;
}

// The 53 bits of the 3-limb v from its leading one at `lead` down, taken
// off v; fewer bits left are moved up to bit 52.
u64 cut53(u64* v, int lead) noexcept {
  const int lo = lead - 52;
  const u64 m = bits_at(v, 3, lo) & ((1ull << 53) - 1);
  const int keep = lo < 0 ? 0 : lo;
  for (int i = 0; i < 3; ++i) {
    const int base = 64 * i;
    if (keep <= base) v[i] = 0;
    else if (keep < base + 64) v[i] &= (1ull << (keep - base)) - 1;
  }
  return m;
}

}  // namespace

extern "C" int __rem_pio2m(const double* x, double* y, int e0, int nx, int prec,
                                          const int* ipio2) noexcept {
  const int outs = prec <= 0 ? 1 : prec < 3 ? 2 : 3;
  for (int i = 0; i < outs; ++i) y[i] = 0.0;
  if (nx < 1 || nx > 5) return 0;

  u64 xl[2] = {0, 0};
  for (int i = 0; i < nx; ++i) {
    const u128 v = (static_cast<u128>(xl[1]) << 64 | xl[0]) << 24 | chunk_value(x[i]);
    xl[0] = static_cast<u64>(v);
    xl[1] = static_cast<u64>(v >> 64);
  }
  if ((xl[0] | xl[1]) == 0) return 0;
  const int xbits = 128 - leading_zeros(xl, 2);
  const long E = static_cast<long>(e0) - 24L * (nx - 1);

  u64 frac[max_limbs];
  int limbs = 6, lz = 0;
  u32 n = 0;
  bool negative = false;
  for (;;) {
    // Window limbs, most significant last.
    u64 w[max_limbs];
    const long ks = E - 2;
    for (int j = 0; j < limbs; ++j) w[j] = bits64(ipio2, ks + 64L * (limbs - 1 - j));
    // p = X * w modulo 2^(64 limbs).
    u64 carry = 0;
    for (int j = 0; j < limbs; ++j) {
      const u128 t = static_cast<u128>(xl[0]) * w[j] + carry;
      frac[j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    carry = 0;
    for (int j = 0; j + 1 < limbs; ++j) {
      const u128 t = static_cast<u128>(xl[1]) * w[j] + frac[j + 1] + carry;
      frac[j + 1] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    n = static_cast<u32>(frac[limbs - 1] >> 61);
    // The fraction alone, its top bit worth 1/2.
    for (int j = limbs - 1; j > 0; --j) frac[j] = frac[j] << 3 | frac[j - 1] >> 61;
    frac[0] <<= 3;
    negative = frac[limbs - 1] >> 63;
    if (negative) {
      // A fraction of a half or more counts from the next integer down.
      ++n;
      u64 borrow = 1;
      for (int j = 0; j < limbs; ++j) {
        frac[j] = ~frac[j] + borrow;
        borrow = borrow && frac[j] == 0;
      }
    }
    lz = leading_zeros(frac, limbs);
    const int sure = 64 * limbs - lz - (xbits + 3) - 1;
    if (sure >= kept_bits + margin || limbs == max_limbs) break;
    limbs = limbs * 2 > max_limbs ? max_limbs : limbs * 2;
  }
  n &= 7;
  if (lz >= 64 * limbs) return static_cast<int>(n);

  // The leading 192 bits of |fraction|.
  const int top = 64 * limbs - 1 - lz;
  u64 f[3];
  for (int i = 0; i < 3; ++i) f[i] = bits_at(frac, limbs, top - 191 + 64 * i);
  // r = |fraction| * pi/2: the 384-bit product, of which the top 192 bits
  // are kept.
  u64 prod[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    u64 c = 0;
    for (int j = 0; j < 3; ++j) {
      const u128 t = static_cast<u128>(f[i]) * pio2_limbs[j] + prod[i + j] + c;
      prod[i + j] = static_cast<u64>(t);
      c = static_cast<u64>(t >> 64);
    }
    prod[i + 3] = c;
  }
  // |fraction| = f * 2^(-192 - lz), pi/2 = pio2 * 2^-191.
  int ex = -lz;  // exponent of the leading bit of r
  u64 r[3];
  if (prod[5] >> 63) {
    r[0] = prod[3], r[1] = prod[4], r[2] = prod[5];
  } else {
    r[0] = prod[3] << 1 | prod[2] >> 63;
    r[1] = prod[4] << 1 | prod[3] >> 63;
    r[2] = prod[5] << 1 | prod[4] >> 63;
    --ex;
  }
  // Three doubles, each the next 53 bits from the leading one left.
  int lead = 191;
  for (int i = 0; i < outs; ++i) {
    const u64 m = cut53(r, lead);
    y[i] = make_double(m, ex - (191 - lead), negative);
    const int z = leading_zeros(r, 3);
    if (z == 192) break;
    lead = 191 - z;
  }
  return static_cast<int>(n);
}
