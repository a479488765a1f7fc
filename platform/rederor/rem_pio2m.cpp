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
// The 64 bits of 2/pi that start p bits into chunk c.
inline u64 chunks64(const int* t, long c, int p) noexcept {
  const u128 v = static_cast<u128>(static_cast<u32>(t[c]) & 0xffffff) << 72 |
                 static_cast<u128>(static_cast<u32>(t[c + 1]) & 0xffffff) << 48 |
                 static_cast<u128>(static_cast<u32>(t[c + 2]) & 0xffffff) << 24 |
                 (static_cast<u32>(t[c + 3]) & 0xffffff);
  return static_cast<u64>(v >> (32 - p));
}

// limbs limbs of the bits b_k of 2/pi from k = ks on, b_ks the most
// significant bit of w[limbs - 1]; the bits before the binary point (k < 1)
// are zero.
template <int limbs>
inline void fraction_window(const int* t, long ks, u64* w) noexcept {
  int j = limbs - 1;
  long k = ks;
  for (; j >= 0 && k < 1; --j, k += 64) w[j] = k + 63 < 1 ? 0 : chunks64(t, 0, 0) >> (1 - k);
  long c = (k - 1) / 24;
  int p = static_cast<int>((k - 1) % 24);
  for (; j >= 0; --j) {
    w[j] = chunks64(t, c, p);
    // 64 bits on: two chunks and 16 bits.
    c += 2;
    p += 16;
    if (p >= 24) {
      p -= 24;
      ++c;
    }
  }
}

// The integer part of a chunk in [0, 2^24), read from its bits.
inline u64 chunk_value(double d) noexcept {
  u64 b;
  std::memcpy(&b, &d, sizeof b);
  const int e = static_cast<int>((b >> 52) & 0x7ff) - 1023;
  if (e < 0 || e > 23) return 0;
  return ((b & ((1ull << 52) - 1)) | (1ull << 52)) >> (52 - e) & 0xffffff;
}

inline int leading_zeros(const u64* v, int n) noexcept {
  for (int i = n - 1; i >= 0; --i)
    if (v[i]) return (n - 1 - i) * 64 + __builtin_clzll(v[i]);
  return 64 * n;
}

// A double of the integer m (leading bit at 52, or zero) times 2^e, by its
// bits; a value below the normal range is dropped, which truncates.
inline double make_double(u64 m, int e, bool negative) noexcept {
  if (m == 0 || e + 1023 < 1) return negative ? -0.0 : 0.0;
  const u64 b = static_cast<u64>(negative) << 63 | static_cast<u64>(e + 1023) << 52 | (m & ((1ull << 52) - 1));
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// The 64 bits of the n-limb v (little-endian) from bit `lo` up; bits
// below bit 0 read as zeros.
inline u64 bits_at(const u64* v, int n, int lo) noexcept {
  if (lo <= -64) return 0;
  const int shift = lo < 0 ? -lo : 0;
  if (lo < 0) lo = 0;
  const int q = lo / 64, s = lo % 64;
  u64 a = q < n ? v[q] >> s : 0;
  if (s && q + 1 < n) a |= v[q + 1] << (64 - s);
  return a << shift;
}

// The fraction of X * 2^E * 2/pi on a window of `limbs` limbs (its top bit
// worth 1/2, folded to |fraction - 1| when it is a half or more) and the
// integer part modulo 8, rounded to nearest. Tells whether enough bits of
// the folded fraction are sure.
struct window {
  u64 frac[max_limbs];
  u32 n;
  bool negative;
  int lz;
};

template <int limbs>
bool reduce_window(const int* ipio2, long E, const u64* xl, int xbits, window* out) noexcept {
  u64 w[limbs];
  u64* frac = out->frac;
  fraction_window<limbs>(ipio2, E - 2, w);
  // X * w modulo 2^(64 limbs).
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
  u32 n = static_cast<u32>(frac[limbs - 1] >> 61);
  for (int j = limbs - 1; j > 0; --j) frac[j] = frac[j] << 3 | frac[j - 1] >> 61;
  frac[0] <<= 3;
  const bool negative = frac[limbs - 1] >> 63;
  if (negative) {
    // A fraction of a half or more counts from the next integer down.
    ++n;
    u64 borrow = 1;
    for (int j = 0; j < limbs; ++j) {
      frac[j] = ~frac[j] + borrow;
      borrow = borrow && frac[j] == 0;
    }
  }
  out->n = n & 7;
  out->negative = negative;
  out->lz = leading_zeros(frac, limbs);
  return 64 * limbs - out->lz - (xbits + 3) - 1 >= kept_bits + margin;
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

  window win;
  int limbs = 6;
  if (!reduce_window<6>(ipio2, E, xl, xbits, &win)) {
    limbs = 12;
    if (!reduce_window<12>(ipio2, E, xl, xbits, &win)) {
      limbs = max_limbs;
      reduce_window<max_limbs>(ipio2, E, xl, xbits, &win);
    }
  }
  const u64* frac = win.frac;
  const int lz = win.lz;
  const u32 n = win.n;
  const bool negative = win.negative;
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
  // |fraction| = f * 2^(-192 - lz), pi/2 = pio2 * 2^-191; r = (a, b, c)
  // with the leading bit of a at bit 63 and exponent e.
  int e = -lz;
  u64 a = prod[5], b = prod[4], c = prod[3];
  if (!(a >> 63)) {
    a = a << 1 | b >> 63;
    b = b << 1 | c >> 63;
    c = c << 1 | prod[2] >> 63;
    --e;
  }
  // Three doubles, each the next 53 bits from the leading one on, cut off.
  for (int i = 0; i < outs; ++i) {
    y[i] = make_double(a >> 11, e, negative);
    a = a << 53 | b >> 11;
    b = b << 53 | c >> 11;
    c <<= 53;
    e -= 53;
    if ((a | b | c) == 0) break;
    while (a == 0) {
      a = b, b = c, c = 0;
      e -= 64;
    }
    const int z = __builtin_clzll(a);
    if (z) {
      a = a << z | b >> (64 - z);
      b = b << z | c >> (64 - z);
      c <<= z;
      e -= z;
    }
  }
  return static_cast<int>(n);
}
