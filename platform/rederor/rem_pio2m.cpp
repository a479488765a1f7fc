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
// the window is widened when cancellation leaves too few sure bits. A wider
// window only appends limbs below the narrower one, so widening adds the
// product of X with the new limbs to the product already formed.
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

// The bits of 2/pi from b_k on, 64 at a time, b_k the most significant bit
// of the first limb; the bits before the binary point (k < 1) are zero.
class fraction_bits {
 public:
  fraction_bits(const int* t, long k) noexcept : t_(t), k_(k) {
    if (k >= 1) {
      c_ = (k - 1) / 24;
      p_ = static_cast<int>((k - 1) % 24);
    }
  }

  u64 next() noexcept {
    u64 limb;
    if (k_ < 1) {
      limb = k_ + 63 < 1 ? 0 : at(0, 0) >> (1 - k_);
      k_ += 64;
      if (k_ >= 1) {
        c_ = (k_ - 1) / 24;
        p_ = static_cast<int>((k_ - 1) % 24);
      }
      return limb;
    }
    limb = at(c_, p_);
    // 64 bits on: two chunks and 16 bits.
    c_ += 2;
    p_ += 16;
    if (p_ >= 24) {
      p_ -= 24;
      ++c_;
    }
    return limb;
  }

 private:
  // The 64 bits that start p bits into chunk c: of the 96 bits of chunks
  // c to c + 3, as two halves of 48.
  u64 at(long c, int p) const noexcept {
    const u64 h = chunk(c) << 24 | chunk(c + 1), l = chunk(c + 2) << 24 | chunk(c + 3);
    return h << (16 + p) | l >> (32 - p);
  }
  u64 chunk(long c) const noexcept { return static_cast<u32>(t_[c]) & 0xffffff; }

  const int* t_;
  long k_;
  long c_ = 0;
  int p_ = 0;
};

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

// X * 2^E * 2/pi on windows of 6, 12 and 24 limbs. raw holds the product
// of X with the window modulo 2^(64 limbs), top-aligned: its most
// significant limb is raw[max_limbs - 1].
class product {
 public:
  product(const int* ipio2, long E, u64 x0, u64 x1) noexcept : bits_(ipio2, E - 2), x0_(x0), x1_(x1) {}

  // Appends `more` limbs of 2/pi below the `limbs` of the window and adds
  // their product with X: the product modulo 2^(64 (limbs + more)).
  template <int limbs, int more>
  void widen() noexcept {
    constexpr int lo = max_limbs - limbs - more;
    u64 w[more];
#pragma GCC unroll 12
    for (int j = more - 1; j >= 0; --j) w[j] = bits_.next();
    // X * w: more + 2 limbs, the top two carried into the window above.
    u64 p[more + 2];
    u64 carry = 0;
#pragma GCC unroll 12
    for (int j = 0; j < more; ++j) {
      const u128 t = static_cast<u128>(x0_) * w[j] + carry;
      p[j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    p[more] = carry;
    carry = 0;
#pragma GCC unroll 12
    for (int j = 0; j < more; ++j) {
      const u128 t = static_cast<u128>(x1_) * w[j] + p[j + 1] + carry;
      p[j + 1] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    p[more + 1] = carry;
#pragma GCC unroll 12
    for (int j = 0; j < more; ++j) raw_[lo + j] = p[j];
    if constexpr (limbs > 0) {
      u128 t = static_cast<u128>(raw_[lo + more]) + p[more];
      raw_[lo + more] = static_cast<u64>(t);
      t = (t >> 64) + raw_[lo + more + 1] + p[more + 1];
      raw_[lo + more + 1] = static_cast<u64>(t);
      for (int j = 2; j < limbs; ++j) {
        t = (t >> 64) + raw_[lo + more + j];
        raw_[lo + more + j] = static_cast<u64>(t);
      }
    }
  }

  template <int limbs>
  const u64* raw() const noexcept {
    return raw_ + max_limbs - limbs;
  }

 private:
  fraction_bits bits_;
  u64 x0_, x1_;
  u64 raw_[max_limbs];
};

// The fraction of the product (its top bit worth 1/2, folded to
// |fraction - 1| when it is a half or more) and the integer part modulo 8,
// rounded to nearest. Tells whether enough bits of the folded fraction are
// sure.
struct window {
  u64 frac[max_limbs];
  u32 n;
  bool negative;
  int lz;
};

template <int limbs>
bool fold(const product& p, int xbits, window* out) noexcept {
  const u64* raw = p.raw<limbs>();
  // Too few sure bits shows in the top word alone, the folded fraction's
  // top word being the shifted one or, below a half, its complement (the
  // two's complement's +1 carries that far only past all-zero words).
  const u64 top = raw[limbs - 1] << 3 | raw[limbs - 2] >> 61;
  u64 lower = raw[limbs - 2] << 3;
  for (int j = 0; j < limbs - 2; ++j) lower |= raw[j];
  const u64 folded = top >> 63 ? ~top : top;
  if (folded != 0 && lower != 0 && 64 * limbs - __builtin_clzll(folded) - (xbits + 3) - 1 < kept_bits + margin)
    return false;
  u64* frac = out->frac;
  u32 n = static_cast<u32>(raw[limbs - 1] >> 61);
#pragma GCC unroll 24
  for (int j = limbs - 1; j > 0; --j) frac[j] = raw[j] << 3 | raw[j - 1] >> 61;
  frac[0] = raw[0] << 3;
  const bool negative = frac[limbs - 1] >> 63;
  if (negative) {
    // A fraction of a half or more counts from the next integer down.
    ++n;
    u128 t = 1;
    for (int j = 0; j < limbs; ++j) {
      t += ~frac[j];
      frac[j] = static_cast<u64>(t);
      t >>= 64;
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

  u128 xv = 0;
  for (int i = 0; i < nx; ++i) xv = xv << 24 | chunk_value(x[i]);
  if (xv == 0) return 0;
  const u64 x0 = static_cast<u64>(xv), x1 = static_cast<u64>(xv >> 64);
  const int xbits = x1 ? 128 - __builtin_clzll(x1) : 64 - __builtin_clzll(x0);
  const long E = static_cast<long>(e0) - 24L * (nx - 1);

  product p(ipio2, E, x0, x1);
  window win;
  int limbs = 6;
  p.widen<0, 6>();
  if (!fold<6>(p, xbits, &win)) {
    limbs = 12;
    p.widen<6, 6>();
    if (!fold<12>(p, xbits, &win)) {
      limbs = max_limbs;
      p.widen<12, 12>();
      fold<max_limbs>(p, xbits, &win);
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
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) f[i] = bits_at(frac, limbs, top - 191 + 64 * i);
  // r = |fraction| * pi/2: the 384-bit product, of which the top 192 bits
  // are kept.
  u64 prod[6] = {0, 0, 0, 0, 0, 0};
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    u64 c = 0;
#pragma GCC unroll 3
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
