// The REAL*16 entries for compiled code: each argument's words are
// reversed into a long_double, the twin does the work, and the result's
// words are reversed back into the binary128 value returned in XMM0.
#include "long_double.h"
#include "trig.h"

using namespace varn::real16;

namespace {

using unary = long_double (*)(const long_double*) noexcept;
using binary = long_double (*)(const long_double*, const long_double*) noexcept;
using with_int = long_double (*)(const long_double*, int) noexcept;
using constant = long_double (*)() noexcept;

// The type of f selects the overload: a twin taking one long_double pointer lands here, the other
// shapes in the forms below. The aliases include noexcept, which is part of a function's type, so
// a twin declared without it finds no match and the build stops.
inline __float128 call(unary f, const quadruple* x) noexcept {
  const long_double a = load_quadruple(x);
  return to_carrier(f(&a));
}

inline __float128 call(binary f, const quadruple* x, const quadruple* y) noexcept {
  // Both operands are copied into locals before f runs, so x and y may be the same address. The
  // locals live until f has returned its result by value.
  const long_double a = load_quadruple(x), b = load_quadruple(y);
  return to_carrier(f(&a, &b));
}

inline __float128 call(with_int f, const quadruple* x, int n) noexcept {
  const long_double a = load_quadruple(x);
  return to_carrier(f(&a, n));
}

inline __float128 call(constant f) noexcept { return to_carrier(f()); }

// The exponent of the integer powers stays where compiled code put it.
template <class I>
inline __float128 call(long_double (*f)(const long_double*, const I*) noexcept, const quadruple* x,
                       const I* n) noexcept {
  const long_double a = load_quadruple(x);
  return to_carrier(f(&a, n));
}

}  // namespace

// Both operands have the same type, so exchanging them in a two-operand entry would still compile;
// the order must match the twin's.
VARN_ENTRY __float128 __Qfmod(const quadruple* x, const quadruple* y) noexcept { return call(__Qfmod_ld, x, y); }
VARN_ENTRY __float128 __Qf95_sign(const quadruple* a, const quadruple* b) noexcept {
  return call(__Qf95_sign_ld, a, b);
}
VARN_ENTRY __float128 __Qsign(const quadruple* a, const quadruple* b) noexcept { return call(__Qsign_ld, a, b); }
VARN_ENTRY __float128 __f_modulo_Q(const quadruple* a, const quadruple* p) noexcept {
  return call(__f_modulo_Q_ld, a, p);
}
VARN_ENTRY __float128 __Qnextafter(const quadruple* x, const quadruple* y) noexcept {
  return call(__Qnextafter_ld, x, y);
}
VARN_ENTRY __float128 __Qcopysign(const quadruple* x, const quadruple* y) noexcept {
  return call(__Qcopysign_ld, x, y);
}
VARN_ENTRY __float128 __f_nearest_Q(const quadruple* x, const quadruple* s) noexcept {
  return call(__f_nearest_Q_ld, x, s);
}

VARN_ENTRY __float128 __Qpow(const quadruple* x, const quadruple* y) noexcept { return call(__Qpow_ld, x, y); }
VARN_ENTRY __float128 __Qpowi(const quadruple* x, const int* n) noexcept { return call(__Qpowi_ld, x, n); }
VARN_ENTRY __float128 __Qpowl(const quadruple* x, const long long* n) noexcept { return call(__Qpowl_ld, x, n); }
VARN_ENTRY __float128 __Qpowu8(const quadruple* x, const unsigned long long* n) noexcept {
  return call(__Qpowu8_ld, x, n);
}

// The integer arrives by value here, whereas __Qpowi and its relatives receive the address of
// theirs.
VARN_ENTRY __float128 __Qscalbn(const quadruple* x, int n) noexcept { return call(__Qscalbn_ld, x, n); }
VARN_ENTRY __float128 __f_set_exponent_Q(const quadruple* x, int i) noexcept {
  return call(__f_set_exponent_Q_ld, x, i);
}

VARN_ENTRY __float128 __Qceil(const quadruple* x) noexcept { return call(__Qceil_ld, x); }
VARN_ENTRY __float128 __Qfloor(const quadruple* x) noexcept { return call(__Qfloor_ld, x); }
VARN_ENTRY __float128 __Qsignificand(const quadruple* x) noexcept { return call(__Qsignificand_ld, x); }
VARN_ENTRY __float128 __f_fraction_Q(const quadruple* x) noexcept { return call(__f_fraction_Q_ld, x); }
VARN_ENTRY __float128 __f_spacing_Q(const quadruple* x) noexcept { return call(__f_spacing_Q_ld, x); }
VARN_ENTRY __float128 __f_rrspacing_Q(const quadruple* x) noexcept { return call(__f_rrspacing_Q_ld, x); }
VARN_ENTRY __float128 __Qaint(const quadruple* x) noexcept { return call(__Qaint_ld, x); }
VARN_ENTRY __float128 __Qanint(const quadruple* x) noexcept { return call(__Qanint_ld, x); }
VARN_ENTRY __float128 __Qabs(const quadruple* x) noexcept { return call(__Qabs_ld, x); }
VARN_ENTRY __float128 __Qexp(const quadruple* x) noexcept { return call(__Qexp_ld, x); }
VARN_ENTRY __float128 __Qlog(const quadruple* x) noexcept { return call(__Qlog_ld, x); }
VARN_ENTRY __float128 __Qlog10(const quadruple* x) noexcept { return call(__Qlog10_ld, x); }
VARN_ENTRY __float128 __Qcosh(const quadruple* x) noexcept { return call(__Qcosh_ld, x); }
VARN_ENTRY __float128 __Qsinh(const quadruple* x) noexcept { return call(__Qsinh_ld, x); }
VARN_ENTRY __float128 __Qtanh(const quadruple* x) noexcept { return call(__Qtanh_ld, x); }
VARN_ENTRY __float128 __Qcbrt(const quadruple* x) noexcept { return call(__Qcbrt_ld, x); }

VARN_ENTRY __float128 __Wabs(const quadcomplex* z) noexcept {
  // No call overload takes a quadcomplex, so the steps are written out; the twin's single real
  // result leaves through to_carrier as usual.
  const ldcomplex c = load_quadcomplex(z);
  return to_carrier(__Wabs_ld(&c));
}

VARN_ENTRY __float128 __min_subnormalq() noexcept { return call(__min_subnormalq_ld); }
VARN_ENTRY __float128 __max_subnormalq() noexcept { return call(__max_subnormalq_ld); }
VARN_ENTRY __float128 __min_normalq() noexcept { return call(__min_normalq_ld); }
VARN_ENTRY __float128 __max_normalq() noexcept { return call(__max_normalq_ld); }
VARN_ENTRY __float128 __infinityq() noexcept { return call(__infinityq_ld); }
VARN_ENTRY __float128 __quiet_nanq() noexcept { return call(__quiet_nanq_ld); }
// The pattern has to reach the caller as plain bits. An operation that delivers its NaN through
// nan_result would set quiet_bit and make it a quiet NaN.
VARN_ENTRY __float128 __signaling_nanq() noexcept { return call(__signaling_nanq_ld); }

VARN_ENTRY __float128 __Qsin(const quadruple* x) noexcept { return call(__Qsin_ld, x); }
VARN_ENTRY __float128 __Qcos(const quadruple* x) noexcept { return call(__Qcos_ld, x); }
VARN_ENTRY __float128 __Qtan(const quadruple* x) noexcept { return call(__Qtan_ld, x); }
VARN_ENTRY __float128 __Qsind(const quadruple* x) noexcept { return call(__Qsind_ld, x); }
VARN_ENTRY __float128 __Qcosd(const quadruple* x) noexcept { return call(__Qcosd_ld, x); }
VARN_ENTRY __float128 __Qtand(const quadruple* x) noexcept { return call(__Qtand_ld, x); }
VARN_ENTRY __float128 __Qatan(const quadruple* x) noexcept { return call(__Qatan_ld, x); }
VARN_ENTRY __float128 __Qatand(const quadruple* x) noexcept { return call(__Qatand_ld, x); }
// y comes first, as in C's atan2: the pair (1, 0) means y = 1 and x = 0, an angle of pi/2.
VARN_ENTRY __float128 __Qatan2(const quadruple* y, const quadruple* x) noexcept { return call(__Qatan2_ld, y, x); }
VARN_ENTRY __float128 __Qatn2d(const quadruple* y, const quadruple* x) noexcept { return call(__Qatn2d_ld, y, x); }
VARN_ENTRY __float128 __Qasin(const quadruple* x) noexcept { return call(__Qasin_ld, x); }
VARN_ENTRY __float128 __Qacos(const quadruple* x) noexcept { return call(__Qacos_ld, x); }
VARN_ENTRY __float128 __Qasind(const quadruple* x) noexcept { return call(__Qasind_ld, x); }
VARN_ENTRY __float128 __Qacosd(const quadruple* x) noexcept { return call(__Qacosd_ld, x); }

// Sine and cosine at once, stored word by word: compiled code aligns them
// only to 4 bytes.
VARN_ENTRY void __Qsincos(const quadruple* x, quadruple* s, quadruple* c) noexcept {
  long_double ls, lc;
  // The argument is loaded before either store, so s or c may be the address of x. The results
  // land in locals because sincosl writes long_doubles, whose words are in the other order.
  sincosl(load_quadruple(x), &ls, &lc);
  store_quadruple(s, ls);
  store_quadruple(c, lc);
}

// The exact REAL*16 product of two REAL*8 values: 106 significand bits at
// most, far inside the exponent range.
VARN_ENTRY __float128 __Qprod(const double* a, const double* b) noexcept {
  quadruple qa, qb, r;
  // Widening keeps each finite double exactly, subnormals included, so only the multiplication
  // could round.
  _Qdtoq(&qa, a);
  _Qdtoq(&qb, b);
  // A binary128 significand has 113 bits, so the product fits whole and the MXCSR direction
  // changes nothing. For a = b = 1 + 2^-52 it is 1 + 2^-51 + 2^-104, which spans 105 bits; a
  // REAL*8 result could not hold the last term. The smallest nonzero product, 2^-2148, is far
  // above the normal limit 2^-16382.
  _Qmul(&r, &qa, &qb);
  __float128 f;
  // r already has binary128's memory order, low word first, so its bytes are copied unchanged;
  // to_carrier is for long_double. A pointer cast instead would break the aliasing rules.
  std::memcpy(&f, &r, sizeof f);
  return f;
}
