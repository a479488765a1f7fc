// The REAL*16 entries as compiled code calls them: binary128 arguments by
// address, the result in XMM0, the exponent of SCALE and SET_EXPONENT by
// value. Each entry must give what its long_double twin gives on the same
// value with its words reversed, leave MXCSR as it was, and show the
// documented results at the edges.
#include <gtest/gtest.h>
#include <quadmath.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "long_double.h"
#include "quad_test_bits.h"

extern "C" {
// Both operands are addresses, so their order is all that tells them apart, and exchanging them
// would still compile. The edge cases below use unequal operands to fix which one comes first.
__float128 __Qfmod(const __float128*, const __float128*);
__float128 __Qf95_sign(const __float128*, const __float128*);
__float128 __Qsign(const __float128*, const __float128*);
__float128 __f_modulo_Q(const __float128*, const __float128*);
__float128 __Qnextafter(const __float128*, const __float128*);
__float128 __Qcopysign(const __float128*, const __float128*);
__float128 __f_nearest_Q(const __float128*, const __float128*);
__float128 __Qscalbn(const __float128*, int);
__float128 __f_set_exponent_Q(const __float128*, int);
__float128 __Qceil(const __float128*);
__float128 __Qfloor(const __float128*);
__float128 __Qsignificand(const __float128*);
__float128 __f_fraction_Q(const __float128*);
__float128 __f_spacing_Q(const __float128*);
__float128 __f_rrspacing_Q(const __float128*);
__float128 __Qaint(const __float128*);
__float128 __Qanint(const __float128*);
__float128 __Qabs(const __float128*);
__float128 __min_subnormalq();
__float128 __max_subnormalq();
__float128 __min_normalq();
__float128 __max_normalq();
__float128 __infinityq();
__float128 __quiet_nanq();
__float128 __signaling_nanq();
__float128 __Qprod(const double*, const double*);
int __Qilogb(const __float128*);
int __f_exponent_Q(const __float128*);
int __Qnint(const __float128*);
int __i_Qnnt(const __float128*);
int __h_Qnnt(const __float128*);
long long __il_Qnnt(const __float128*);
int __Qfinite(const __float128*);
int __Qisinf(const __float128*);
int __Qisnormal(const __float128*);
int __Qissubnormal(const __float128*);
int __Qiszero(const __float128*);
int __Qsignbit(const __float128*);
}

namespace {

namespace r16 = varn::real16;
using r16::long_double;
using u128 = unsigned __int128;

using namespace quad_test;

// The sign is the top bit of the 128, so masking it off leaves the magnitude, and bit patterns of
// magnitudes sort as the values do, with NaNs above infinity.
constexpr u128 kSign = static_cast<u128>(1) << 127;

TEST(QuadEntries, AnintOfHalvesAwayFromZeroInEveryDirection) {
  for (int d : kDirections) {
    rounding rd(d);
    // An exact half tells the rules apart: nearest-even would turn 2.5 into 2, and the directed
    // modes would give 2 or 3 depending on the sign. The wanted 3 and -3 must not follow the
    // current direction.
    const __float128 p = 2.5Q, m = -2.5Q;
    // Results are compared as hexadecimal bit patterns. This separates -0.0 from 0.0, lets NaNs be
    // compared, and makes a failure readable.
    EXPECT_EQ(hex(B(__Qanint(&p))), hex(B(3.0Q))) << d;
    EXPECT_EQ(hex(B(__Qanint(&m))), hex(B(-3.0Q))) << d;
    EXPECT_EQ(__Qnint(&p), 3) << d;
    EXPECT_EQ(__i_Qnnt(&m), -3) << d;
    EXPECT_EQ(__h_Qnnt(&m), -3) << d;
    EXPECT_EQ(__il_Qnnt(&m), -3) << d;
  }
}

TEST(QuadEntries, EdgeCases) {
  const __float128 m2 = -2.0Q, two = 2.0Q, one = 1.0Q, mzero = -0.0Q;
  EXPECT_EQ(hex(B(__Qabs(&m2))), hex(B(2.0Q)));
  EXPECT_EQ(hex(B(__Qscalbn(&two, 3))), hex(B(16.0Q)));
  // The exponent is counted for a fraction in [0.5, 1): 2.0 is 0.5 * 2^2, and with exponent 5 it
  // becomes 0.5 * 2^5 = 16.
  EXPECT_EQ(hex(B(__f_set_exponent_Q(&two, 5))), hex(B(16.0Q)));
  EXPECT_EQ(hex(B(__Qcopysign(&one, &mzero))), hex(B(-1.0Q)));
  EXPECT_EQ(hex(B(__Qf95_sign(&one, &mzero))), hex(B(-1.0Q)));
  // A negative zero as second operand counts as nonnegative here, whereas the two entries before
  // take its sign bit.
  EXPECT_EQ(hex(B(__Qsign(&one, &mzero))), hex(B(1.0Q)));
  const __float128 a = 5.5Q, b = -2.0Q;
  EXPECT_EQ(hex(B(__Qfmod(&a, &b))), hex(B(1.5Q)));     // first by second
  // The remainder takes the sign of the divisor: fmod leaves 1.5, and adding -2 gives -0.5.
  // __Qfmod keeps the sign of the dividend.
  EXPECT_EQ(hex(B(__f_modulo_Q(&a, &b))), hex(B(-0.5Q)));
  EXPECT_EQ(hex(B(__Qnextafter(&one, &two))), hex(B(1.0Q + 0x1p-112Q)));
  // The second operand gives only a direction, so -2 means downward. Below 1 the spacing is
  // 2^-113, half of the 2^-112 found above it in the previous line.
  EXPECT_EQ(hex(B(__f_nearest_Q(&one, &m2))), hex(B(1.0Q - 0x1p-113Q)));
  EXPECT_EQ(__Qilogb(&two), 1);
  // One more than __Qilogb for the same value, because the fraction is taken in [0.5, 1) instead
  // of [1, 2).
  EXPECT_EQ(__f_exponent_Q(&two), 2);

  // The constants are checked by their bits, since a NaN never equals itself. The signaling NaN
  // has the quiet bit clear and needs its lowest bit set, or the pattern would be infinity.
  struct {
    __float128 got;
    u128 want;
  } constants[] = {
      {__min_subnormalq(), 1},
      {__max_subnormalq(), mk(0x0000ffffffffffff, ~0ull)},
      {__min_normalq(), mk(0x0001000000000000, 0)},
      {__max_normalq(), mk(0x7ffeffffffffffff, ~0ull)},
      {__infinityq(), mk(0x7fff000000000000, 0)},
      {__quiet_nanq(), mk(0x7fff800000000000, 0)},
      {__signaling_nanq(), mk(0x7fff000000000000, 1)},
  };
  for (const auto& c : constants) EXPECT_EQ(hex(B(c.got)), hex(c.want));
}

TEST(QuadEntries, ProdIsTheExactProductOfTwoDoubles) {
  const double t = 0.1;
  const __float128 want = static_cast<__float128>(t) * static_cast<__float128>(t);  // 106 bits: exact
  EXPECT_EQ(hex(B(__Qprod(&t, &t))), hex(B(want)));
  // Multiplying in REAL(8) first drops the low half of the product, and widening cannot bring it
  // back. This guards against an entry that does so.
  EXPECT_NE(hex(B(__Qprod(&t, &t))), hex(B(static_cast<__float128>(t * t))));
  std::mt19937_64 rng(77);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach subnormals, huge values and now and then infinities, not just
    // moderate numbers.
    u64 ba = rng(), bb = rng();
    double x, y;
    memcpy(&x, &ba, 8);
    memcpy(&y, &bb, 8);
    if (x != x || y != y) continue;
    // The product of two 53-bit significands fits in 113 bits, and its exponent lies far inside
    // the binary128 range. Nothing is rounded, so one reference serves the four directions below.
    const __float128 exact = static_cast<__float128>(x) * static_cast<__float128>(y);
    if (exact != exact) {  // infinity times zero: any NaN
      const u128 r = B(__Qprod(&x, &y));
      // With the sign removed, a pattern above that of infinity is a NaN; its payload and sign are
      // left open.
      ASSERT_GT(r & ~kSign, mk(0x7fff000000000000, 0));
      continue;
    }
    for (int d : kDirections) {
      rounding rd(d);
      ASSERT_EQ(hex(B(__Qprod(&x, &y))), hex(B(exact))) << x << " * " << y;
    }
  }
}

// Operands that reach every branch of the twins.
u128 operand(std::mt19937_64& rng) {
  static const u128 special[] = {0,
                                 mk(0x7fff000000000000, 0),
                                 mk(0x7fff800000000000, 0),
                                 mk(0x7fff000000000000, 1),
                                 1,
                                 mk(0x0001000000000000, 0),
                                 mk(0x3fff000000000000, 0),
                                 mk(0x4000400000000000, 0)};
  // One draw in eight takes a special value, one in eight takes raw bits, whose exponents are
  // mostly extreme, and the rest have moderate exponents.
  const u64 k = rng() % 8;
  const u128 sign = (rng() & 1) ? kSign : 0;
  if (k == 0) return special[rng() % std::size(special)] | sign;
  if (k == 1) return mk(rng(), rng());
  // The unbiased exponent runs from -120 to 119. This covers values below 1, values with both
  // integer and fraction bits, and integers too large to have a fraction, which begin at 2^112.
  const u128 e = 16383 + rng() % 240 - 120;
  // The shift binds tighter than the | operators, so the exponent lands in bits 112 to 126. It
  // stays below 2^15 and cannot touch the sign bit.
  return sign | e << 112 | (mk(rng(), rng()) & ((static_cast<u128>(1) << 112) - 1));
}

TEST(QuadEntries, EachEntryReversesWordsAroundItsTwin) {
  using unary_entry = __float128 (*)(const __float128*);
  using unary_twin = long_double (*)(const long_double*) noexcept;
  using binary_entry = __float128 (*)(const __float128*, const __float128*);
  using binary_twin = long_double (*)(const long_double*, const long_double*) noexcept;
  using int_entry = __float128 (*)(const __float128*, int);
  using int_twin = long_double (*)(const long_double*, int) noexcept;
  const struct {
    const char* name;
    unary_entry e;
    unary_twin t;
  } unary[] = {{"__Qceil", __Qceil, r16::__Qceil_ld},
               {"__Qfloor", __Qfloor, r16::__Qfloor_ld},
               {"__Qsignificand", __Qsignificand, r16::__Qsignificand_ld},
               {"__f_fraction_Q", __f_fraction_Q, r16::__f_fraction_Q_ld},
               {"__f_spacing_Q", __f_spacing_Q, r16::__f_spacing_Q_ld},
               {"__f_rrspacing_Q", __f_rrspacing_Q, r16::__f_rrspacing_Q_ld},
               {"__Qaint", __Qaint, r16::__Qaint_ld},
               {"__Qanint", __Qanint, r16::__Qanint_ld},
               {"__Qabs", __Qabs, r16::__Qabs_ld}};
  const struct {
    const char* name;
    binary_entry e;
    binary_twin t;
  } binary[] = {{"__Qfmod", __Qfmod, r16::__Qfmod_ld},
                {"__Qf95_sign", __Qf95_sign, r16::__Qf95_sign_ld},
                {"__Qsign", __Qsign, r16::__Qsign_ld},
                {"__f_modulo_Q", __f_modulo_Q, r16::__f_modulo_Q_ld},
                {"__Qnextafter", __Qnextafter, r16::__Qnextafter_ld},
                {"__Qcopysign", __Qcopysign, r16::__Qcopysign_ld},
                {"__f_nearest_Q", __f_nearest_Q, r16::__f_nearest_Q_ld}};
  const struct {
    const char* name;
    int_entry e;
    int_twin t;
  } with_int[] = {{"__Qscalbn", __Qscalbn, r16::__Qscalbn_ld},
                  {"__f_set_exponent_Q", __f_set_exponent_Q, r16::__f_set_exponent_Q_ld}};

  std::mt19937_64 rng(4242);
  // The control word is saved once and put back at the end of each pass, so the next operands are
  // drawn under the caller's rounding and flags.
  const unsigned saved = _mm_getcsr();
  for (int i = 0; i < 4000; ++i) {
    const u128 x = operand(rng), y = operand(rng);
    const int n = static_cast<int>(rng() % 400) - 200;
    const __float128 fx = F(x), fy = F(y);
    // L holds the value of x in the twins' word order, so entry and twin receive the same number.
    // Both forms are made before the control word changes.
    const long_double lx = L(x), ly = L(y);
    // Any direction, with stale flags that must survive.
    const unsigned csr = 0x1f80u | static_cast<unsigned>(i & 3) << 13 | static_cast<unsigned>(rng() & 0x3f);
    // 0x1f80 masks the exceptions, so nothing traps. Bits 13 and 14 select the rounding direction
    // from i & 3, and the low six bits are random sticky flags: i = 1 gives 0x3f80 before the
    // flags, rounding downward.
    _mm_setcsr(csr);
    for (const auto& f : unary) {
      // Entry and twin run under the same direction, so an operation that rounds is compared like
      // with like.
      const u128 got = B(f.e(&fx)), want = B(f.t(&lx));
      ASSERT_EQ(hex(got), hex(want)) << f.name << " " << hex(x);
    }
    for (const auto& f : binary) {
      const u128 got = B(f.e(&fx, &fy)), want = B(f.t(&lx, &ly));
      ASSERT_EQ(hex(got), hex(want)) << f.name << " " << hex(x) << " " << hex(y);
    }
    for (const auto& f : with_int) {
      const u128 got = B(f.e(&fx, n)), want = B(f.t(&lx, n));
      ASSERT_EQ(hex(got), hex(want)) << f.name << " " << hex(x) << " " << n;
    }
    ASSERT_EQ(__Qilogb(&fx), r16::ilogbl(lx)) << hex(x);
    ASSERT_EQ(__f_exponent_Q(&fx), r16::exponentl(lx)) << hex(x);
    ASSERT_EQ(__Qnint(&fx), r16::nintl(lx)) << hex(x);
    ASSERT_EQ(__il_Qnnt(&fx), r16::il_qnnt(lx)) << hex(x);
    // MXCSR is read before anything else can alter it, then restored, and only then compared. One
    // reading covers all the calls of the pass because the flags are sticky. A flag already set
    // would hide a newly raised one, which is why they are drawn afresh each time.
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    ASSERT_EQ(after, csr) << "MXCSR changed";
  }
}

// A quadruple need be aligned only to its 4-byte words.
TEST(QuadEntries, ArgumentsAlignedOnlyToWords) {
  // The buffer is aligned to 16, so offsets 4 and 36 are certain to be 4 modulo 16. An entry using
  // an aligned 16-byte load would fault here. The second value ends exactly at byte 52.
  alignas(16) unsigned char buf[52];
  const __float128 x = -2.5Q, y = 2.0Q;
  memcpy(buf + 4, &x, 16);
  memcpy(buf + 36, &y, 16);
  const auto* px = reinterpret_cast<const __float128*>(buf + 4);
  const auto* py = reinterpret_cast<const __float128*>(buf + 36);
  EXPECT_EQ(hex(B(__Qanint(px))), hex(B(-3.0Q)));
  EXPECT_EQ(hex(B(__Qfmod(px, py))), hex(B(-0.5Q)));
  EXPECT_EQ(hex(B(__Qscalbn(px, 2))), hex(B(-10.0Q)));
  EXPECT_EQ(__Qnint(px), -3);
  EXPECT_EQ(__h_Qnnt(px), -3);
  EXPECT_EQ(__il_Qnnt(px), -3);
  EXPECT_EQ(__Qilogb(px), 1);
  EXPECT_EQ(__f_exponent_Q(px), 2);
  // The three predicates must each return 1 for the sum to be 3, provided they return only 0 or 1;
  // the next line wants 0 from the opposite ones.
  EXPECT_EQ(__Qfinite(px) + __Qisnormal(px) + __Qsignbit(px), 3);
  EXPECT_EQ(__Qisinf(px) + __Qissubnormal(px) + __Qiszero(px), 0);
}

}  // namespace
