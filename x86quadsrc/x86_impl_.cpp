// Special values, absolute value, copy-sign and the classification of
// REAL*16 values. The predicates read the quadruple words as compiled code
// holds them, without reversing them.
#include "long_double.h"

namespace varn::real16 {

long_double __Qabs_ld(const long_double* x) noexcept { return magnitude(*x); }

long_double __Qcopysign_ld(const long_double* x, const long_double* y) noexcept {
  return with_sign(*x, y->w[0]);
}

long_double __min_subnormalq_ld() noexcept { return _ldbl_min_subnormal; }
long_double __max_subnormalq_ld() noexcept { return _ldbl_max_subnormal; }
long_double __min_normalq_ld() noexcept { return _ldbl_min_normal; }
long_double __max_normalq_ld() noexcept { return _ldbl_max_normal; }
long_double __infinityq_ld() noexcept { return _ldbl_infinity; }
long_double __quiet_nanq_ld() noexcept { return _ldbl_quiet_nan; }
long_double __signaling_nanq_ld() noexcept { return _ldbl_signalling_nan; }

}  // namespace varn::real16

namespace {

// The four words as compiled code holds them (it need align them only to
// 4 bytes): word 3 carries the sign, the exponent and the top fraction bits.
struct words {
  u32 q[4];
  explicit words(const quadruple* x) noexcept { std::memcpy(q, x, sizeof q); }
  u32 top_magnitude() const noexcept { return q[3] & 0x7fffffffu; }
  bool low_words_zero() const noexcept { return (q[0] | q[1] | q[2]) == 0; }
};

}  // namespace

VARN_ENTRY int __Qfinite(const quadruple* x) noexcept { return words(x).top_magnitude() < 0x7fff0000u; }

VARN_ENTRY int __Qisinf(const quadruple* x) noexcept {
  const words w(x);
  return w.top_magnitude() == 0x7fff0000u && w.low_words_zero();
}

VARN_ENTRY int __Qisnormal(const quadruple* x) noexcept {
  const u32 e = words(x).top_magnitude() >> 16;
  return e >= 1 && e <= 32766;
}

VARN_ENTRY int __Qissubnormal(const quadruple* x) noexcept {
  const words w(x);
  return w.top_magnitude() < 0x10000u && !(w.top_magnitude() == 0 && w.low_words_zero());
}

VARN_ENTRY int __Qiszero(const quadruple* x) noexcept {
  const words w(x);
  return w.top_magnitude() == 0 && w.low_words_zero();
}

VARN_ENTRY int __Qsignbit(const quadruple* x) noexcept { return static_cast<int>(words(x).q[3] >> 31); }
