// The COMPLEX*32 functions: the generated tables against MPFR by their
// rules, the entries called as compiled code calls them, the special values
// with the signs of their zero parts as exact bits, the paths around 11356.5
// against MPFR, the integer and careful powers, the extended kernels, and
// the caller's MXCSR left as it was.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <xmmintrin.h>

#include <cfenv>
#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "complex_functions.h"
#include "exp_log_tables.h"
#include "quad_harness.h"
#include "quad_test_bits.h"
#include "trig.h"

namespace {

namespace r16 = varn::real16;
using quad_test::hex;
using quad_test::L;
using quad_test::mk;
using r16::ldcomplex;
using r16::long_double;
using u128 = unsigned __int128;

constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 ZERO = 0;
constexpr u128 MZERO = kSign;
constexpr u128 ONE = mk(0x3fff000000000000, 0);
constexpr u128 TWO = mk(0x4000000000000000, 0);
constexpr u128 HALF = mk(0x3ffe000000000000, 0);
constexpr u128 INF = mk(0x7fff000000000000, 0);
constexpr u128 NINF = INF | kSign;
constexpr u128 QNAN = mk(0x7fff800000000000, 0);
constexpr u128 MAXF = mk(0x7ffeffffffffffff, ~0ull);

// Takes a value, so Q(3) is the pattern of 3.0, while a bare integer used as u128 is a raw
// pattern: 1 in a table means the smallest subnormal.
u128 Q(__float128 v) { return quad_test::B(v); }
u128 B(const long_double& x) { return quad_test::B(x); }
bool is_nan(u128 v) { return (v & ~kSign) > INF; }
bool is_inf(u128 v) { return (v & ~kSign) == INF; }

struct parts {
  u128 re, im;
};
ldcomplex C(u128 re, u128 im) { return {L(re), L(im)}; }
parts P(const ldcomplex& z) { return {B(z.re), B(z.im)}; }

// A wanted part: exact bits, any NaN, or an infinity / zero of a sign.
void expect_part(u128 got, u128 want, const std::string& what) {
  // A NaN expectation accepts any sign and payload. Tests that care which NaN comes back compare
  // the hex strings directly instead of going through here.
  if (is_nan(want))
    EXPECT_TRUE(is_nan(got)) << what << ": " << hex(got);
  else
    EXPECT_EQ(hex(got), hex(want)) << what;
}
void expect_parts(const ldcomplex& got, parts want, const std::string& what) {
  expect_part(B(got.re), want.re, what + " re");
  expect_part(B(got.im), want.im, what + " im");
}

// Part-by-part error in ulps against MPFR, round-to-nearest, through the
// harness's case of that name.
double error_of(const char* name, u128 x, u128 y, u128 u = 0, u128 v = 0) {
  // Looks the case up by name. An unknown name records a failure, and the huge return value then
  // makes the caller's bound fail too, so the null pointer is not dereferenced. An ASSERT cannot
  // be used, because the function returns a value.
  const quad_harness::complex_case* f = quad_harness::find_complex_function(name);
  EXPECT_NE(f, nullptr) << name;
  if (!f) return 1e300;
  return quad_harness::measure(*f, {{x, y, u, v}}, FE_TONEAREST).varn.componentwise.max_ulps;
}

// The same as a whole: |result - exact| over the ulp of the larger part.
double whole_error_of(const char* name, u128 x, u128 y, u128 u = 0, u128 v = 0) {
  // Measures against the larger part, which suits results where one part is small through
  // cancellation: its error can be many of its own ulps and still be tiny for the complex number
  // as a whole.
  const quad_harness::complex_case* f = quad_harness::find_complex_function(name);
  EXPECT_NE(f, nullptr) << name;
  if (!f) return 1e300;
  return quad_harness::measure(*f, {{x, y, u, v}}, FE_TONEAREST).varn.normwise.max_ulps;
}

// COMPLEX*32 values as compiled code holds them.
quadcomplex native(u128 re, u128 im) {
  quadcomplex z;
  // Copies the pattern in the machine's own word order, so NaN payloads and signed zeros reach the
  // entry unchanged.
  std::memcpy(&z.re, &re, 16);
  std::memcpy(&z.im, &im, 16);
  return z;
}

// ---- tables ----

TEST(QuadComplexTables, LogOfOnePlusKOver128ByItsRule) {
  mpfr_t v, h, d;
  // The variadic MPFR calls stop at a null pointer, which needs the mpfr_ptr type to be passed
  // correctly. 400 bits leave ample room beyond head and tail together.
  mpfr_inits2(400, v, h, d, static_cast<mpfr_ptr>(nullptr));
  for (int k = 0; k < 128; ++k) {
    mpfr_set_ui(v, static_cast<unsigned long>(k), MPFR_RNDN);
    mpfr_div_ui(v, v, 128, MPFR_RNDN);
    mpfr_log1p(v, v, MPFR_RNDN);
    // the head: cut toward zero to a multiple of 2^-48
    mpfr_mul_2ui(h, v, 48, MPFR_RNDN);
    // v is not negative, so the floor is the same as cutting toward zero. Scaling by 2^48 before
    // and after is exact, since it changes the exponent alone.
    mpfr_rint_floor(h, h, MPFR_RNDN);
    mpfr_div_2ui(h, h, 48, MPFR_RNDN);
    // Entry k occupies two slots: the head at 2k, the rest at 2k + 1. The head has at most 48
    // fraction bits, so its conversion to binary128 is exact.
    EXPECT_EQ(hex(B(r16::TBL_log1k[2 * k])), hex(quad_harness::from_mpfr(h, MPFR_RNDN))) << k;
    mpfr_sub(d, v, h, MPFR_RNDN);
    u128 lo = quad_harness::from_mpfr(d, MPFR_RNDN);
    if (k == 86) --lo;  // one unit below the rounded rest
    EXPECT_EQ(hex(B(r16::TBL_log1k[2 * k + 1])), hex(lo)) << k;
  }
  mpfr_clears(v, h, d, static_cast<mpfr_ptr>(nullptr));
  // Literal words for a few rows, independent of the MPFR computation above. Row 86 is among them
  // because its tail departs from plain rounding.
  const struct {
    int k;
    u128 hi, lo;
  } rows[] = {{0, 0, 0},
              {1, mk(0x3FF7FE02A6B10600, 0), mk(0x3FCDE23F0DDA40E4, 0x770A0B4ACF6CB0FC)},
              {32, mk(0x3FFCC8FF7C79A9A0, 0), mk(0x3FCD0D612EC0F797, 0xFDCD12571D97A9D0)},
              {86, mk(0x3FFE0723E5C1CDF4, 0), mk(0x3FC8395E58E2445B, 0xAAD95BD2EBA90890)},
              {127, mk(0x3FFE60E32F44788C, 0), mk(0x3FCE8CA7C895A0B4, 0xECAA866A2F9C6EB6)}};
  for (const auto& r : rows) {
    EXPECT_EQ(hex(B(r16::TBL_log1k[2 * r.k])), hex(r.hi)) << r.k;
    EXPECT_EQ(hex(B(r16::TBL_log1k[2 * r.k + 1])), hex(r.lo)) << r.k;
  }
}

TEST(QuadComplexTables, ArctangentTailsOfTheExtendedKernel) {
  mpfr_t x, a, s;
  mpfr_inits2(400, x, a, s, static_cast<mpfr_ptr>(nullptr));
  for (int k = 0; k < 97; ++k) {
    mpfr_set_ui(x, static_cast<unsigned long>(16 + k % 16), MPFR_RNDN);
    // The grid point is (16 + k mod 16) * 2^(k/16 - 7) with integer division: k = 0 gives 1/8, k =
    // 48 gives 1 and k = 96 gives 8, with sixteen steps per binade.
    mpfr_mul_2si(x, x, k / 16 - 3 - 4, MPFR_RNDN);
    mpfr_atan(a, x, MPFR_RNDN);
    quad_harness::to_mpfr(s, B(r16::_TBL_atanl_hi[k]));
    mpfr_sub(a, a, s, MPFR_RNDN);
    quad_harness::to_mpfr(s, B(r16::TBL_atan_lol[k]));
    mpfr_sub(a, a, s, MPFR_RNDN);
    // An MPFR exponent of e means a magnitude below 2^e, so what head and tail leave over must be
    // under 2^-227 for k below 57 and under 2^-217 from there. Zero is tested first because it has
    // no exponent.
    EXPECT_TRUE(mpfr_zero_p(a) || mpfr_get_exp(a) <= (k < 57 ? -227 : -217)) << k;
  }
  mpfr_clears(x, a, s, static_cast<mpfr_ptr>(nullptr));
  // For these k the tail has to be the very word of the ordinary arctangent table; the other
  // indexes are covered by the bound above alone.
  for (int k : {5,  7,  9,  12, 15, 17, 18, 19, 21, 24, 25, 26, 27, 29, 30, 31, 34,
                35, 37, 40, 41, 43, 44, 46, 47, 48, 49, 50, 51, 52, 53, 55, 56})
    EXPECT_EQ(hex(B(r16::TBL_atan_lol[k])), hex(B(r16::_TBL_atanl_lo[k]))) << k;
  EXPECT_EQ(hex(B(r16::TBL_atan_lol[0])), hex(mk(0x3F87DEF1672AFB2B, 0xB35B245D926AEFC0)));
  EXPECT_EQ(hex(B(r16::TBL_atan_lol[57])), hex(mk(0xBF8D9A1101714E13, 0x49D625CE4C127800)));
  EXPECT_EQ(hex(B(r16::TBL_atan_lol[96])), hex(mk(0x3F8C3E1B04EB88AF, 0x48E1EE1D34289000)));
}

// ---- entries for compiled code ----

using unary_entry = void (*)(quadcomplex*, const quadcomplex*) noexcept;
// Pairs the pointer entry with the by-value function it has to reproduce, so the loops below can
// run all unary functions the same way.
struct unary_case {
  const char* name;
  unary_entry entry;
  ldcomplex (*fn)(ldcomplex) noexcept;
};
// Gives the cube root the exact function type that the fn column needs.
ldcomplex cbrt_by_value(ldcomplex z) noexcept { return r16::___w_cbrt(z); }
const unary_case kUnary[] = {{"exp", __Wexp, r16::cexpl},   {"log", __Wlog, r16::clogl},
                             {"sqrt", __Wsqrt, r16::csqrtl}, {"cnjg", __Qcnjg, r16::conjl},
                             {"cos", __Wcos, r16::ccosl},    {"sin", __Wsin, r16::csinl},
                             {"cbrt", __Wcbrt, cbrt_by_value}};

// Native order, result first: (3 + 4i) in, (2 + i) out, on 4-byte-aligned
// storage.
TEST(QuadComplexEntries, ResultFirstInNativeWordOrder) {
  // The buffer starts on a 16-byte boundary, so offsets 4 and 36 are aligned to 4 bytes and no
  // more. An entry that used aligned 16-byte loads or stores on its arguments would fault here.
  alignas(16) unsigned char buf[72];
  const quadcomplex z = native(Q(3), Q(4));
  std::memcpy(buf + 4, &z, 32);
  auto* r = reinterpret_cast<quadcomplex*>(buf + 36);
  __Wsqrt(r, reinterpret_cast<const quadcomplex*>(buf + 4));
  u128 re, im;
  // The real part lies at the start of the result and the imaginary part 16 bytes on. Reading
  // through memcpy avoids an aligned access in the test itself.
  std::memcpy(&re, buf + 36, 16);
  std::memcpy(&im, buf + 52, 16);
  EXPECT_EQ(hex(re), hex(TWO));
  EXPECT_EQ(hex(im), hex(ONE));
  // Uses the same operand again, so it also shows that the square root left its input alone.
  __Qcnjg(r, reinterpret_cast<const quadcomplex*>(buf + 4));
  std::memcpy(&re, buf + 36, 16);
  std::memcpy(&im, buf + 52, 16);
  EXPECT_EQ(hex(re), hex(Q(3)));
  EXPECT_EQ(hex(im), hex(Q(-4)));
}

// Each entry equals its function bit for bit in every direction, also when
// the result overwrites an operand.
TEST(QuadComplexEntries, EqualTheirFunctionsAndMayOverwriteAnOperand) {
  std::mt19937_64 g(31);
  // Room for three 32-byte values at offsets 4, 36 and 68, which fill the 100 bytes exactly and
  // are again aligned to 4 bytes only.
  alignas(16) unsigned char buf[100];
  for (int i = 0; i < 1500; ++i) {
    const auto part = [&] {
      const u128 frac = (static_cast<u128>(g()) << 64 | g()) & ((static_cast<u128>(1) << 112) - 1);
      // Exponent fields 0x3ff0 to 0x400b give magnitudes from 2^-15 up to below 2^13: ordinary
      // finite operands in both signs, where both parts carry full random fractions.
      return (g() & 1 ? kSign : 0) | static_cast<u128>(0x3ff0 + g() % 0x1c) << 112 | frac;
    };
    const u128 x = part(), y = part(), u = part(), v = part();
    const int d = quad_test::kDirections[i & 3];
    // Stays in scope for the whole iteration, so the entry and its function run under the same
    // direction, and bit equality can be asked for.
    quad_test::rounding rd(d);
    auto* z = reinterpret_cast<quadcomplex*>(buf + 4);
    auto* w = reinterpret_cast<quadcomplex*>(buf + 36);
    auto* r = reinterpret_cast<quadcomplex*>(buf + 68);
    const auto load = [](const quadcomplex* p) { return r16::load_quadcomplex(p); };
    for (const auto& c : kUnary) {
      const quadcomplex in = native(x, y);
      std::memcpy(z, &in, 32);
      c.entry(r, z);
      const parts want = P(c.fn(C(x, y)));
      ASSERT_EQ(hex(B(load(r).re)), hex(want.re)) << c.name << " " << hex(x) << " " << hex(y);
      ASSERT_EQ(hex(B(load(r).im)), hex(want.im)) << c.name;
      // The operand still holds the input, because the first call wrote to r. An entry that stored
      // one part before reading the other would fail here.
      c.entry(z, z);
      ASSERT_EQ(hex(B(load(z).re)), hex(want.re)) << c.name << " in place";
      ASSERT_EQ(hex(B(load(z).im)), hex(want.im)) << c.name << " in place";
    }
    const parts pw = P(r16::cpow_ww(C(x, y), C(u, v)));
    // 0 writes to separate storage, 1 over the base and 2 over the exponent. Both operands are
    // loaded again on each pass, since the previous call may have overwritten one.
    for (int alias = 0; alias < 3; ++alias) {
      const quadcomplex a = native(x, y), b = native(u, v);
      std::memcpy(z, &a, 32);
      std::memcpy(w, &b, 32);
      quadcomplex* out = alias == 0 ? r : alias == 1 ? z : w;
      __Wpow(out, z, w);
      ASSERT_EQ(hex(B(load(out).re)), hex(pw.re)) << alias;
      ASSERT_EQ(hex(B(load(out).im)), hex(pw.im)) << alias;
    }
    // Exponents from -20 to 20, then -40 to 40 and 0 to 59, so zero, one and, for the signed
    // forms, the reciprocal path all turn up.
    const int n4 = static_cast<int>(g() % 41) - 20;
    const long long n8 = static_cast<long long>(g() % 81) - 40;
    const unsigned long long u8 = g() % 60;
    const parts pi = P(r16::cpow_wi(C(x, y), n4)), pl = P(r16::cpow_wl(C(x, y), n8)),
                pu = P(r16::cpow_wu8(C(x, y), u8));
    // Generic in the entry and the exponent pointer because the three integer entries take
    // different exponent types. The operand is loaded once and used for both the separate and the
    // in-place call.
    const auto check_integer = [&](auto entry, const auto* n, parts want, const char* what) {
      const quadcomplex a = native(x, y);
      std::memcpy(z, &a, 32);
      entry(r, z, n);
      ASSERT_EQ(hex(B(load(r).re)), hex(want.re)) << what;
      ASSERT_EQ(hex(B(load(r).im)), hex(want.im)) << what;
      entry(z, z, n);
      ASSERT_EQ(hex(B(load(z).re)), hex(want.re)) << what << " in place";
      ASSERT_EQ(hex(B(load(z).im)), hex(want.im)) << what << " in place";
    };
    check_integer(__Wpowi, &n4, pi, "powi");
    check_integer(__Wpowl, &n8, pl, "powl");
    check_integer(__Wpowu8, &u8, pu, "powu8");
  }
}

// No function changes the caller's rounding direction or raises a flag.
TEST(QuadComplexEntries, LeaveTheMxcsrAsItWas) {
  std::mt19937_64 g(3131);
  const u128 specials[] = {ZERO, MZERO, ONE, INF, NINF, QNAN, MAXF, 1, mk(0x400c62e400000000, 0),
                           mk(0xc00c800000000000, 0)};
  for (int i = 0; i < 400; ++i) {
    const auto part = [&]() -> u128 {
      // One part in four comes from the table. The sign is flipped with an exclusive or, since
      // some entries carry one already. The modulus 10 must equal the number of table entries.
      if (g() % 4 == 0) return specials[g() % 10] ^ (g() & 1 ? kSign : 0);
      const u128 frac = (static_cast<u128>(g()) << 64 | g()) & ((static_cast<u128>(1) << 112) - 1);
      // The exponent field runs from 0 to 0x7ffe, so these parts cover the whole finite range,
      // subnormals included.
      return (g() & 1 ? kSign : 0) | static_cast<u128>(g() % 0x7fff) << 112 | frac;
    };
    const quadcomplex z = native(part(), part()), w = native(part(), part());
    // Clears the six sticky flags and the direction, then sets the direction from i. The exception
    // masks stay as the process had them, and any flag raised later shows as a difference.
    const unsigned before = (_mm_getcsr() & ~0x3fu & ~0x6000u) | static_cast<unsigned>(i & 3) << 13;
    _mm_setcsr(before);
    quadcomplex r;
    // The results of this and the following calls are ignored; they overwrite r one after another,
    // and the register is read once after the last.
    for (const auto& c : kUnary) c.entry(&r, &z);
    __Wpow(&r, &z, &w);
    // INT_MIN, and LLONG_MIN below, have no positive counterpart in their own type, so the path
    // that takes the magnitude of the exponent is run on them as well.
    const int n4 = static_cast<int>(g()), n4b = INT_MIN;
    const long long n8 = static_cast<long long>(g()), n8b = LLONG_MIN;
    const unsigned long long u8 = g();
    __Wpowi(&r, &z, &n4);
    __Wpowi(&r, &z, &n4b);
    __Wpowl(&r, &z, &n8);
    __Wpowl(&r, &z, &n8b);
    __Wpowu8(&r, &z, &u8);
    const ldcomplex lz = r16::load_quadcomplex(&z), lw = r16::load_quadcomplex(&w);
    r16::cpowl(lz, lw);
    r16::ccoshl(lz);
    r16::csinhl(lz);
    long_double t;
    r16::__k_atan2l(lz.re, lz.im, &t);
    r16::__k_clog_rl(lz.re, lz.im, &t);
    const unsigned after = _mm_getcsr();
    // Returns to round-to-nearest before the assertion, so that gtest and the next draws do not
    // run under the direction being tested.
    _mm_setcsr(before & ~0x6000u);
    ASSERT_EQ(after, before) << hex(lz.re.w[0]) << " " << i;
  }
}

// ---- exponential ----

TEST(QuadComplexExp, SpecialValues) {
  const u128 Y1 = ONE, Y2 = TWO, Y4 = Q(4);  // cos, sin signs: (+, +), (-, +), (-, -)
  // For x = -inf the modulus is 0, so cos y and sin y contribute their signs alone, and a y that
  // is infinite or NaN still gives zeros. For x = +inf the same y leaves an infinite real part and
  // a NaN imaginary part.
  const struct {
    u128 x, y;
    parts want;
  } rows[] = {
      {Q(1.5Q), ZERO, {B(r16::expl(L(Q(1.5Q)))), ZERO}},
      {Q(-3), MZERO, {B(r16::expl(L(Q(-3)))), MZERO}},
      {INF, ZERO, {INF, ZERO}},
      {NINF, MZERO, {ZERO, MZERO}},
      {QNAN, MZERO, {QNAN, MZERO}},
      {NINF, Y1, {ZERO, ZERO}},
      {NINF, Y2, {MZERO, ZERO}},
      {NINF, Y4, {MZERO, MZERO}},
      {NINF, Y1 | kSign, {ZERO, MZERO}},
      {NINF, INF, {ZERO, ZERO}},
      {NINF, QNAN, {ZERO, ZERO}},
      {INF, Y1, {INF, INF}},
      {INF, Y2, {NINF, INF}},
      {INF, Y4, {NINF, NINF}},
      {INF, INF, {INF, QNAN}},
      {INF, QNAN, {INF, QNAN}},
      {Q(2), INF, {QNAN, QNAN}},
      {Q(2), QNAN, {QNAN, QNAN}},
      {QNAN, Y1, {QNAN, QNAN}},
  };
  for (const auto& r : rows) expect_parts(r16::cexpl(C(r.x, r.y)), r.want, "cexp " + hex(r.x) + " " + hex(r.y));
}

// The kernel takes over at 11356.5 (the word 0x400c62e4): e^x 2^-100 stays
// finite where e^x alone overflows, and below the normal range each part is
// rounded once.
TEST(QuadComplexExp, AroundTheKernelThresholdAgainstMpfr) {
  const u128 at = mk(0x400c62e400000000, 0);  // 11356.5
  const u128 y = mk(0x3f9b000000000000, 0);    // 2^-100
  // Adding or subtracting 1 steps to the neighbouring value. On a negative pattern it changes the
  // magnitude, so Q(-11356.5Q) - 1 lies just nearer to zero than the threshold.
  for (u128 x : {at - 1, at, at + 1, Q(11356.52Q), Q(-11356.5Q) - 1, Q(-11356.5Q), Q(-11360), Q(-11420)}) {
    EXPECT_LE(error_of("cexp", x, Q(0.75Q)), 2.0) << hex(x);
    EXPECT_LE(error_of("cexp", x, y), 2.0) << hex(x);
  }
  // e^x above the largest finite value: the real part overflows, the
  // imaginary part does not
  const parts p = P(r16::cexpl(C(Q(11356.53Q), y)));
  EXPECT_EQ(hex(p.re), hex(INF));
  // The imaginary part carries the factor sin 2^-100, so it is finite although e^x is not. An
  // implementation that formed e^x first would return infinity here.
  EXPECT_FALSE(is_inf(p.im));
  EXPECT_LE(error_of("cexp", Q(11356.53Q), y), 1.5);
  {
    // Toward zero, an overflowing result stops at the largest finite value instead of infinity.
    // The inner block ends the changed direction before the checks that follow.
    quad_test::rounding rz(FE_TOWARDZERO);
    EXPECT_EQ(hex(B(r16::cexpl(C(Q(11420), y)).re)), hex(MAXF));
  }
  // far below: zeros with the signs of cos y and sin y
  expect_parts(r16::cexpl(C(Q(-20000), Q(2))), {MZERO, ZERO}, "cexp(-20000 + 2i)");
  expect_parts(r16::cexpl(C(Q(-20000), Q(-1))), {ZERO, MZERO}, "cexp(-20000 - i)");
}

TEST(QuadComplexExp, KernelScales) {
  // Starts at a value that no check expects, so a kernel that did not write n would be noticed.
  int n = 7;
  // Far outside the range the kernel returns 1 with n capped at 200000, or -200000 on the negative
  // side. Scaling by that still overflows or underflows, and the exponent stays within int.
  EXPECT_EQ(hex(B(r16::__k_cexpl(L(Q(200003)), &n))), hex(ONE));
  EXPECT_EQ(n, 200000);
  EXPECT_EQ(hex(B(r16::__k_cexpl(L(Q(-1e6Q)), &n))), hex(ONE));
  EXPECT_EQ(n, -200000);
  const u128 small = mk(0x3fc2ffffffffffff, 0x1234);  // below 2^-60
  // For arguments this small the result is the rounded sum 1 + x with n = 0, compared bit for bit.
  EXPECT_EQ(hex(B(r16::__k_cexpl(L(small), &n))), hex(B(L(ONE) + L(small))));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(hex(B(r16::__k_cexpl(L(NINF), &n))), hex(ZERO));
  EXPECT_TRUE(is_nan(B(r16::__k_cexpl(L(QNAN), &n))));
  // e^x = E 2^n with E below 2^242 (normal after a product with a sine)
  for (__float128 x : {11356.5Q, 12000.0Q, 150000.0Q, -11356.5Q, -80000.0Q, 3.0Q}) {
    const long_double e = r16::__k_cexpl(L(Q(x)), &n);
    EXPECT_GE(B(e) >> 112, 0x3ffeu) << static_cast<double>(x);
    // The shift leaves the sign bit in the compared number, so a negative result would also exceed
    // the limit of 0x3fff + 242 and fail.
    EXPECT_LT(B(e) >> 112, static_cast<u128>(0x3fff + 242)) << static_cast<double>(x);
    mpfr_t a, b;
    mpfr_inits2(300, a, b, static_cast<mpfr_ptr>(nullptr));
    quad_harness::to_mpfr(a, Q(x));
    mpfr_exp(a, a, MPFR_RNDN);
    // Divides the exact e^x by 2^n, so the error is measured on the returned factor itself and the
    // overflow of e^x plays no part.
    mpfr_div_2si(a, a, n, MPFR_RNDN);
    EXPECT_LE(quad_harness::ulp_error(B(e), a), 1.0) << static_cast<double>(x);
    mpfr_clears(a, b, static_cast<mpfr_ptr>(nullptr));
  }
}

// ---- logarithm ----

TEST(QuadComplexLog, SpecialValues) {
  const u128 PI = mk(0x4000921FB54442D1, 0x8469898CC51701B8);
  // Only the real part is listed, since the imaginary one is checked against atan2l for each row.
  // An infinite part wins over a NaN in the other: the modulus is infinite whatever the NaN stands
  // for.
  const struct {
    u128 x, y, re;
  } rows[] = {
      {ZERO, ZERO, NINF}, {MZERO, ZERO, NINF}, {ZERO, MZERO, NINF}, {MZERO, MZERO, NINF},
      {QNAN, INF, INF},   {NINF, QNAN, INF},   {INF, Q(3), INF},    {Q(3), NINF, INF},
      {QNAN, Q(2), QNAN}, {Q(2), QNAN, QNAN},  {QNAN, QNAN, QNAN},
  };
  for (const auto& r : rows) {
    const ldcomplex z = r16::clogl(C(r.x, r.y));
    expect_part(B(z.re), r.re, "clog re " + hex(r.x) + " " + hex(r.y));
    // Arguments in the order y, x. This also covers the rows whose angle depends on the signs of
    // two zeros, such as the four with both parts zero.
    expect_part(B(z.im), B(r16::atan2l(L(r.y), L(r.x))), "clog im " + hex(r.x) + " " + hex(r.y));
  }
  EXPECT_EQ(hex(B(r16::clogl(C(MZERO, ZERO)).im)), hex(PI));
  // one part zero: the logarithm of the other
  for (u128 v : {Q(0.3Q), Q(7), mk(0x0000123400000000, 5), Q(-2.5Q)}) {
    // The absolute value is taken by clearing the sign bit, so the negative entry expects the
    // logarithm of its magnitude. One entry is subnormal.
    EXPECT_EQ(hex(B(r16::clogl(C(v, ZERO)).re)), hex(B(r16::logl(L(v & ~kSign)))));
    EXPECT_EQ(hex(B(r16::clogl(C(MZERO, v)).re)), hex(B(r16::logl(L(v & ~kSign)))));
  }
}

TEST(QuadComplexLog, NearTheUnitCircle) {
  // half of B^2, exactly
  const u128 tiny = mk(0x3faf000000000000, 0);  // 2^-80
  // log|1 + iB| is B^2 / 2 to this precision: 2^-160 / 2 = 2^-161, exponent field 0x3f5e. Adding
  // 2^-160 to 1 in binary128 gives back 1, so a plain formula would return 0.
  EXPECT_EQ(hex(B(r16::clogl(C(ONE, tiny)).re)), hex(mk(0x3F5E000000000000, 0)));
  EXPECT_EQ(hex(B(r16::clogl(C(mk(0xbfff000000000000, 0), tiny | kSign)).re)), hex(mk(0x3F5E000000000000, 0)));
  // log of the exact modulus of the stored parts, not 0
  const ldcomplex z = r16::clogl(C(Q(0.6Q), Q(0.8Q)));
  // 0.6 and 0.8 are not binary fractions, so the stored point lies slightly off the circle and its
  // logarithm is about 1.9e-35. The window is tight enough to reject both 0 and a result with few
  // correct digits.
  EXPECT_GT(static_cast<double>(z.re), 1.8e-35);
  EXPECT_LT(static_cast<double>(z.re), 2.0e-35);
  EXPECT_LE(error_of("clog", Q(0.6Q), Q(0.8Q)), 1.0);
  // both kernel paths, the near-1 shortcuts and the scaled branches
  const u128 cases[][2] = {{Q(0.6Q), Q(0.8Q)},
                           {Q(0.75Q), Q(-0.6614378277661476Q)},
                           {mk(0x3ffeffffffffffff, ~0ull), Q(1e-20Q)},
                           {Q(1.0000001Q), Q(1e-5Q)},
                           {Q(0.5Q), Q(1e-40Q)},
                           {Q(1.5Q), Q(1e-40Q)},
                           {mk(0x5f40000000000000, 7), mk(0x5f30000000000000, 9)},
                           {mk(0x20a0000000000000, 7), mk(0x20b0000000000000, 9)},
                           {mk(0x0000800000000000, 0), mk(0x0000000010000000, 1)},
                           {Q(3e100Q), Q(-4e100Q)}};
  for (const auto& c : cases) EXPECT_LE(error_of("clog", c[0], c[1]), 1.0) << hex(c[0]) << " " << hex(c[1]);
}

// r within 0.75 ulp, r + tail within a few 10^-6 ulps of log|z| (measured
// worst on 10^5 operands: 8.1e-6), a negligible part gives log of the
// larger with the tail unhalved.
TEST(QuadComplexLog, KernelWithItsTail) {
  for (const bool circle : {true, false}) {
    // The flag is added to the seed as well, so the two sets use different random sequences.
    const quad_harness::kernel_stats st = quad_harness::check_clog_kernel(3000, 113 + circle, circle);
    EXPECT_LE(st.max_head, 0.75) << circle;
    EXPECT_LE(st.max_pair, 1e-5) << circle;
  }
  mpfr_t a, d;
  mpfr_inits2(400, a, d, static_cast<mpfr_ptr>(nullptr));
  // B 2^-125 below A, or zero
  const u128 negligible[][2] = {{Q(3.7Q), mk(0x3f83000000000000, 5)},
                                {Q(0.3Q), mk(0x3f7f000000000000, 9)},
                                {mk(0x3fff7fffffffffff, 0xffff), mk(0x3f82000000000000, 1)},
                                {mk(0x3fffff7c00000000, 1), ZERO},
                                {mk(0x0000010000000000, 3), ZERO}};
  for (const auto& n : negligible) {
    const u128 A = n[0];
    long_double tail;
    // The larger part goes second and with its sign set, so the kernel has to order the parts by
    // magnitude and ignore their signs to reach log A.
    const long_double r = r16::__k_clog_rl(L(n[1]), L(A | kSign), &tail);
    quad_harness::to_mpfr(a, A);
    mpfr_log(a, a, MPFR_RNDN);
    quad_harness::to_mpfr(d, B(r));
    mpfr_sub(d, d, a, MPFR_RNDN);
    mpfr_t t;
    // 113 bits hold the binary128 tail exactly. d then becomes the head minus the exact logarithm
    // plus the tail, that is, the error of the pair.
    mpfr_init2(t, 113);
    quad_harness::to_mpfr(t, B(tail));
    mpfr_add(d, d, t, MPFR_RNDN);
    mpfr_clear(t);
    // Scales the difference by the ulp of the exact logarithm, so the bound on the next line is in
    // ulps of the result.
    mpfr_mul_2si(d, d, -quad_harness::ulp_exponent(a), MPFR_RNDN);
    EXPECT_LE(std::fabs(mpfr_get_d(d, MPFR_RNDN)), 1e-5) << hex(A);
    EXPECT_LE(quad_harness::ulp_error(B(r), a), 0.75) << hex(A);
  }
  mpfr_clears(a, d, static_cast<mpfr_ptr>(nullptr));
  // Preset to a NaN, so the check for a zero tail proves that the kernel wrote it.
  long_double tail = L(QNAN);
  EXPECT_EQ(hex(B(r16::__k_clog_rl(L(ZERO), L(MZERO), &tail))), hex(NINF));
  EXPECT_EQ(hex(B(tail)), hex(ZERO));
  EXPECT_EQ(hex(B(r16::__k_clog_rl(L(QNAN), L(NINF), &tail))), hex(INF));
}

// ---- square root and conjugate ----

TEST(QuadComplexSqrt, SpecialValuesAndExactRoots) {
  // On the negative real axis the sign of the zero imaginary part picks the side of the cut: -4 +
  // 0i gives 2i and -4 - 0i gives -2i. An infinite y gives two infinite parts even when x is a
  // NaN.
  const struct {
    u128 x, y;
    parts want;
  } rows[] = {
      {Q(3), Q(4), {TWO, ONE}},
      {Q(-3), Q(4), {ONE, TWO}},
      {Q(-3), Q(-4), {ONE, TWO | kSign}},
      {Q(-4), ZERO, {ZERO, TWO}},
      {Q(-4), MZERO, {ZERO, TWO | kSign}},
      {Q(4), MZERO, {TWO, MZERO}},
      {ZERO, ZERO, {ZERO, ZERO}},
      {MZERO, MZERO, {ZERO, MZERO}},
      {QNAN, INF, {INF, INF}},
      {Q(5), NINF, {INF, NINF}},
      {NINF, ONE, {ZERO, INF}},
      {INF, ONE | kSign, {INF, MZERO}},
      {INF, QNAN, {INF, QNAN}},
      {NINF, QNAN, {QNAN, INF}},
      {NINF, QNAN | kSign, {QNAN, NINF}},
      {QNAN, ONE, {QNAN, QNAN}},
      {ONE, QNAN, {QNAN, QNAN}},
  };
  for (const auto& r : rows) expect_parts(r16::csqrtl(C(r.x, r.y)), r.want, "csqrt " + hex(r.x) + " " + hex(r.y));
}

TEST(QuadComplexSqrt, ScaledEndsOfTheRangeAgainstMpfr) {
  // About 1.5 * 2^16383 and 1.94 * 2^16382: the modulus of the two together exceeds the largest
  // finite value, although the root itself is near 2^8192.
  const u128 near_max = mk(0x7ffe800000000000, 12345), near_max2 = mk(0x7ffdf00000000000, 3);
  // Raw patterns, so these are 7 and 3 times the smallest subnormal, at the other end of the
  // range.
  const u128 sub = 7, sub2 = 3;
  const u128 cases[][2] = {{near_max, near_max2},          {near_max2 | kSign, near_max},
                           {sub, sub2},                    {sub2 | kSign, sub},
                           {Q(1e-3000Q), Q(-2e-3000Q)},    {Q(2), mk(0x3f00000000000000, 1)},
                           {mk(0x3f00000000000000, 1), Q(2)},
                           {mk(0x0000100000000000, 0), MAXF},
                           {Q(-5), mk(0x1000000000000000, 0)}};
  for (const auto& c : cases) {
    const parts p = P(r16::csqrtl(C(c[0], c[1])));
    EXPECT_FALSE(is_inf(p.re) || is_inf(p.im) || is_nan(p.re) || is_nan(p.im)) << hex(c[0]);
    // The root of the tiniest operands is near 2^-8246, an ordinary number, so a result with both
    // parts zero means the scaling was lost.
    EXPECT_NE(p.re | p.im, ZERO) << hex(c[0]);
    EXPECT_LE(error_of("csqrt", c[0], c[1]), 2.0) << hex(c[0]) << " " << hex(c[1]);
  }
}

TEST(QuadComplexConjugate, FlipsOnlyTheSignBitOfTheImaginaryPart) {
  expect_parts(r16::conjl(C(Q(2.5Q), ZERO)), {Q(2.5Q), MZERO}, "conj(x + 0i)");
  // A quiet NaN with a payload of its own. The parts are compared as hex below because expect_part
  // would accept any NaN and miss a changed payload.
  const u128 nan = mk(0x7fff812300000000, 99);
  const parts p = P(r16::conjl(C(QNAN, nan | kSign)));
  EXPECT_EQ(hex(p.re), hex(QNAN));
  EXPECT_EQ(hex(p.im), hex(nan));
  const quadcomplex z = native(Q(-1), nan);
  quadcomplex r;
  __Qcnjg(&r, &z);
  u128 im;
  std::memcpy(&im, &r.im, 16);
  EXPECT_EQ(hex(im), hex(nan | kSign));
}

// ---- hyperbolic and trigonometric functions, cube root ----

TEST(QuadComplexHyperbolic, SpecialValuesWithTheSignsOfZeroParts) {
  const u128 Y = Q(0.5Q), X = Q(1.25Q);
  // Expected values for y = 0 come from the real functions, so the complex ones have to agree with
  // them bit for bit on the real axis.
  const long_double ch = r16::coshl(L(X)), sh = r16::sinhl(L(X));
  // cosh is even, so the zero imaginary part takes the product of the two signs: -0 + 0i gives -0
  // and -0 - 0i gives +0. sinh is odd, and each zero part keeps the sign of its operand.
  const struct {
    u128 x, y;
    parts cosh_want, sinh_want;
  } rows[] = {
      {ZERO, ZERO, {ONE, ZERO}, {ZERO, ZERO}},
      {MZERO, ZERO, {ONE, MZERO}, {MZERO, ZERO}},
      {ZERO, MZERO, {ONE, MZERO}, {ZERO, MZERO}},
      {MZERO, MZERO, {ONE, ZERO}, {MZERO, MZERO}},
      {ZERO, Y, {B(r16::cosl(L(Y))), ZERO}, {ZERO, B(r16::sinl(L(Y)))}},
      {MZERO, INF, {QNAN, MZERO}, {MZERO, QNAN}},
      {ZERO, QNAN, {QNAN, ZERO}, {ZERO, QNAN}},
      {X, ZERO, {B(ch), ZERO}, {B(sh), ZERO}},
      {X, MZERO, {B(ch), MZERO}, {B(sh), MZERO}},
      {X, INF, {QNAN, QNAN}, {QNAN, QNAN}},
      {X, QNAN, {QNAN, QNAN}, {QNAN, QNAN}},
      {INF, ZERO, {INF, ZERO}, {INF, ZERO}},
      {NINF, ZERO, {INF, MZERO}, {NINF, ZERO}},
      {INF, Q(2), {NINF, INF}, {NINF, INF}},  // cos 2 < 0 < sin 2
      {NINF, Q(2), {NINF, NINF}, {INF, INF}},
      {INF, Q(-4), {NINF, INF}, {NINF, INF}},  // cos 4 < 0, sin -4 > 0
      {INF, INF, {INF, QNAN}, {INF, QNAN}},
      {NINF, QNAN, {INF, QNAN}, {NINF, QNAN}},
      {QNAN, ZERO, {QNAN, ZERO}, {QNAN, ZERO}},
      {QNAN, MZERO, {QNAN, MZERO}, {QNAN, MZERO}},
      {QNAN, Y, {QNAN, QNAN}, {QNAN, QNAN}},
  };
  for (const auto& r : rows) {
    expect_parts(r16::ccoshl(C(r.x, r.y)), r.cosh_want, "ccosh " + hex(r.x) + " " + hex(r.y));
    expect_parts(r16::csinhl(C(r.x, r.y)), r.sinh_want, "csinh " + hex(r.x) + " " + hex(r.y));
  }
}

// The three paths: coshl and sinhl below 60, e^x/2 up to 11356.5, the
// kernel with the halving as an exponent change from there.
TEST(QuadComplexHyperbolic, PathsAgainstMpfr) {
  const u128 sixty = Q(60), at = mk(0x400c62e400000000, 0);
  // The neighbours on both sides of 60 and 11356.5 put each path to work at the very point where
  // it begins or ends.
  for (u128 x : {sixty - 1, sixty, sixty + 1, at - 1, at, at + 1, Q(11357), Q(11400)}) {
    for (u128 y : {ZERO, Q(0.3Q), Q(-2.0Q)}) {
      for (const char* f : {"ccosh", "csinh"}) {
        EXPECT_LE(error_of(f, x, y), 2.5) << f << " " << hex(x) << " " << hex(y);
        // The negative argument takes the same path by magnitude, so the bound has to hold for it
        // too.
        EXPECT_LE(error_of(f, x | kSign, y), 2.5) << f << " " << hex(x) << " " << hex(y);
      }
    }
  }
  const parts p = P(r16::ccoshl(C(Q(11357), ZERO)));
  // e^11357 is beyond the finite range, which ends near e^11356.52, but half of it is not. The
  // result must therefore be finite.
  EXPECT_FALSE(is_inf(p.re));
  EXPECT_EQ(hex(p.im), hex(ZERO));
  // At this size e^-x is far too small to matter, so sinh and cosh have the same magnitude and
  // just the sign differs.
  EXPECT_EQ(hex(B(r16::csinhl(C(Q(11357) | kSign, ZERO)).re)), hex(p.re | kSign));
  // Past 11356.52 + log 2, about 11357.22, even the halved exponential overflows.
  EXPECT_EQ(hex(B(r16::ccoshl(C(Q(11357.3Q), ZERO)).re)), hex(INF));
}

TEST(QuadComplexTrig, CosAndSinAreTheRotatedHyperbolicFunctions) {
  expect_parts(r16::ccosl(C(ZERO, ZERO)), {ONE, MZERO}, "ccos(0)");
  expect_parts(r16::csinl(C(ZERO, ZERO)), {ZERO, ZERO}, "csin(0)");
  const quadcomplex zero = native(ZERO, ZERO);
  quadcomplex r;
  __Wcos(&r, &zero);
  EXPECT_EQ(hex(B(r16::load_quadcomplex(&r).re)), hex(ONE));
  EXPECT_EQ(hex(B(r16::load_quadcomplex(&r).im)), hex(MZERO));
  __Wsin(&r, &zero);
  EXPECT_EQ(hex(B(r16::load_quadcomplex(&r).re)), hex(ZERO));
  EXPECT_EQ(hex(B(r16::load_quadcomplex(&r).im)), hex(ZERO));
  std::mt19937_64 g(115);
  for (int i = 0; i < 300; ++i) {
    const ldcomplex z = C(Q(static_cast<__float128>(static_cast<long>(g() % 20001) - 10000) / 1000),
                          Q(static_cast<__float128>(static_cast<long>(g() % 20001) - 10000) / 500));
    // With z = x + iy the argument y - ix is -i z, and cos z = cosh(-i z). Both parts have to
    // match exactly, so no rounding may come in between.
    const parts c = P(r16::ccosl(z)), ch = P(r16::ccoshl({z.im, -z.re}));
    EXPECT_EQ(hex(c.re), hex(ch.re));
    EXPECT_EQ(hex(c.im), hex(ch.im));
    const parts s = P(r16::csinl(z)), sh = P(r16::csinhl({z.im, -z.re}));
    // sin z = i sinh(-i z): multiplying a + bi by i gives -b + ai, so the real part is the negated
    // imaginary one. The exclusive or flips the sign of a zero as well.
    EXPECT_EQ(hex(s.re), hex(sh.im ^ kSign));
    EXPECT_EQ(hex(s.im), hex(sh.re));
  }
  // The large imaginary part becomes the real argument of the hyperbolic function, which takes
  // this call to the path for arguments from 11356.5 on.
  EXPECT_LE(error_of("csin", Q(0.5Q), Q(11356.6Q)), 2.5);
  EXPECT_LE(error_of("ccos", Q(-2.5Q), Q(-11356.6Q)), 2.5);
}

TEST(QuadComplexCbrt, PrincipalRoot) {
  expect_parts(r16::___w_cbrt(C(ZERO, ZERO)), {ZERO, ZERO}, "cbrt(0)");
  expect_parts(r16::___w_cbrt(C(MZERO, MZERO)), {ZERO, ZERO}, "cbrt(-0 - 0i)");
  expect_parts(r16::___w_cbrt(C(Q(8), ZERO)), {TWO, ZERO}, "cbrt(8)");
  // The principal root of -8 is 1 + 1.732i, not -2. The sign of the zero imaginary part chooses
  // between angles pi/3 and -pi/3, hence the two conjugate results.
  const parts up = P(r16::___w_cbrt(C(Q(-8), ZERO))), down = P(r16::___w_cbrt(C(Q(-8), MZERO)));
  EXPECT_NEAR(static_cast<double>(L(up.re)), 1.0, 1e-30);
  EXPECT_NEAR(static_cast<double>(L(up.im)), 1.7320508075688772, 1e-15);
  EXPECT_EQ(hex(down.re), hex(up.re));
  EXPECT_EQ(hex(down.im), hex(up.im | kSign));
  const quadcomplex z = native(Q(-8), MZERO);
  quadcomplex r;
  __Wcbrt(&r, &z);
  EXPECT_EQ(hex(B(r16::load_quadcomplex(&r).im)), hex(down.im));
  // |z| beyond the largest finite value: the root is finite
  const u128 big = mk(0x7ffe800000000000, 0);
  for (const parts p : {parts{MAXF, MAXF}, parts{big | kSign, big}, parts{big, MAXF | kSign}}) {
    // The modulus of these operands overflows, while its cube root is near 2^5461, so both parts
    // have to come back finite.
    const parts c = P(r16::___w_cbrt(C(p.re, p.im)));
    EXPECT_FALSE(is_inf(c.re) || is_inf(c.im) || is_nan(c.re) || is_nan(c.im)) << hex(p.re);
    EXPECT_LE(whole_error_of("ccbrt", p.re, p.im), 3.0) << hex(p.re) << " " << hex(p.im);
  }
}

// ---- powers ----

TEST(QuadComplexPow, GeneralPowerSpecialCases) {
  // Base x + iy, exponent u + iv, through the plain formula. The test of the careful power below
  // has a helper of the same name that calls cpowl instead.
  const auto pw = [](u128 x, u128 y, u128 u, u128 v) { return r16::cpow_ww(C(x, y), C(u, v)); };
  expect_parts(pw(ZERO, ZERO, ZERO, ZERO), {ONE, ZERO}, "0^0");
  expect_parts(pw(MZERO, ZERO, ZERO, MZERO), {ONE, ZERO}, "-0^0");
  expect_parts(pw(ZERO, ZERO, TWO, ZERO), {ZERO, ZERO}, "0^2");
  // a NaN u, then a NaN v, comes back in both parts
  const u128 nan = mk(0x7fff800000000000, 77);
  expect_parts(pw(ZERO, ZERO, nan, ONE), {nan, nan}, "0^NaN");
  // Read as raw parts because the sign and payload of the exponent's NaN have to appear in both
  // parts, which expect_part would not check.
  const parts pv = P(pw(Q(2), ONE, ONE, nan | kSign));
  EXPECT_EQ(hex(pv.re), hex(nan | kSign));
  EXPECT_EQ(hex(pv.im), hex(nan | kSign));
  // the general formula for a zero base otherwise
  for (const parts w : {parts{Q(-1), ZERO}, parts{ONE, ONE}}) {
    const long_double L0 = r16::logl(r16::hypotl(L(ZERO), L(ZERO))), A0 = r16::atan2l(L(ZERO), L(ZERO));
    // Repeats the formula with the library's own functions, so the wanted bits follow its handling
    // of log 0 = -inf. For w = -1 the product -inf * 0 makes t a NaN, and with it both parts.
    const long_double m = r16::expl(L0 * L(w.re) - A0 * L(w.im)), t = L0 * L(w.im) + A0 * L(w.re);
    expect_parts(pw(ZERO, ZERO, w.re, w.im), {B(m * r16::cosl(t)), B(m * r16::sinl(t))}, "0^w");
  }
  // either zero imaginary part of a negative base is +0
  const u128 third = Q(1 / 3.0Q);
  // Unlike the cube root entry, the power does not tell the two zeros apart: -8 - 0i and -8 + 0i
  // have to give the same bits, with the angle of +pi.
  const parts a = P(pw(Q(-8), MZERO, third, ZERO)), b = P(pw(Q(-8), ZERO, third, ZERO));
  EXPECT_EQ(hex(a.re), hex(b.re));
  EXPECT_EQ(hex(a.im), hex(b.im));
  EXPECT_NEAR(static_cast<double>(L(a.re)), 1.0, 1e-30);
  EXPECT_NEAR(static_cast<double>(L(a.im)), 1.7320508075688772, 1e-15);
  // |z| beyond the largest finite value has a finite logarithm; w log z
  // near 11357 |w| carries the plain formula's error of a unit in its last
  // place, 2^12 ulps of the result
  const u128 big = mk(0x7ffe800000000000, 0);
  for (const parts w : {parts{HALF, ZERO}, parts{Q(0.25Q), Q(-0.5Q)}, parts{Q(-1), ONE}}) {
    const parts p = P(pw(MAXF, big | kSign, w.re, w.im));
    EXPECT_FALSE(is_nan(p.re) || is_nan(p.im) || is_inf(p.re) || is_inf(p.im)) << hex(w.re);
    // 8192 is twice the 2^12 ulps explained above, and it is measured on the result as a whole,
    // since the error of the angle moves the two parts against each other.
    EXPECT_LE(whole_error_of("cpow", MAXF, big | kSign, w.re, w.im), 8192.0) << hex(w.re) << " " << hex(w.im);
  }
}

TEST(QuadComplexPow, IntegerPowers) {
  const ldcomplex i = C(ZERO, ONE);
  expect_parts(r16::cpow_wi(i, 2), {ONE | kSign, ZERO}, "i^2");
  // The -0 follows from the squaring: i^2 is (-1, +0), and the doubled product of its parts is 2 *
  // -1 * 0 = -0. The three integer types have to agree on it.
  expect_parts(r16::cpow_wi(i, 4), {ONE, MZERO}, "i^4");
  expect_parts(r16::cpow_wl(i, 4), {ONE, MZERO}, "i^4 (8-byte)");
  expect_parts(r16::cpow_wu8(i, 4), {ONE, MZERO}, "i^4 (unsigned)");
  // Exponent zero is decided before the base is looked at, so even a base with two NaN parts gives
  // 1.
  expect_parts(r16::cpow_wi(C(QNAN, QNAN), 0), {ONE, ZERO}, "NaN^0");
  expect_parts(r16::cpow_wl(C(QNAN, ONE), 0), {ONE, ZERO}, "NaN^0 (8-byte)");
  expect_parts(r16::cpow_wu8(C(ONE, QNAN), 0), {ONE, ZERO}, "NaN^0 (unsigned)");
  const u128 nan = mk(0xffff812300000000, 1);
  expect_parts(r16::cpow_wi(C(nan, Q(-3)), 1), {nan, Q(-3)}, "z^1");
  // the real axis goes to powl, the imaginary part is +0
  expect_parts(r16::cpow_wi(C(Q(2), ZERO), -1), {HALF, ZERO}, "2^-1");
  expect_parts(r16::cpow_wi(C(Q(-3), MZERO), 5), {B(r16::powl(L(Q(-3)), L(Q(5)))), ZERO}, "(-3)^5");
  expect_parts(r16::cpow_wl(C(Q(1.5Q), MZERO), -7), {B(r16::powl(L(Q(1.5Q)), L(Q(-7)))), ZERO}, "1.5^-7");
  expect_parts(r16::cpow_wu8(C(Q(-1.5Q), ZERO), 9), {B(r16::powl(L(Q(-1.5Q)), L(Q(9)))), ZERO}, "(-1.5)^9");
  // z^3 = z z^2 as the loop forms it, 1/z^3 by the larger part
  const ldcomplex z = C(Q(1.5Q), Q(-0.25Q));
  // The square is formed as (x + y)(x - y) and (2x)y. The bits depend on this order of operations;
  // here a = 1.25 * 1.75 = 2.1875 and b = 3 * -0.25 = -0.75.
  const long_double a = (z.re + z.im) * (z.re - z.im), b = (L(TWO) * z.re) * z.im;
  // The last product z * z^2: p = 3.28125 - 0.1875 = 3.09375 and q = -1.125 - 0.546875 =
  // -1.671875.
  const long_double p = z.re * a - z.im * b, q = z.re * b + z.im * a;
  expect_parts(r16::cpow_wi(z, 3), {B(p), B(q)}, "z^3");
  // The reciprocal of p + iq with |p| the larger: t = q / p, d = p + q t, and the result is (1 -
  // it) / d. Dividing by the larger part first avoids squaring either one.
  const long_double t = q / p, d = p + q * t;
  expect_parts(r16::cpow_wi(z, -3), {B(L(ONE) / d), B((-t) / d)}, "z^-3");
  const ldcomplex iz = r16::cpow_wi(C(Q(0.25Q), Q(-1.5Q)), -1);  // |q| > |p|
  // The mirrored form for |q| > |p|: t = p / q, d = q + p t, result (t - i) / d. The base 0.25 -
  // 1.5i is chosen to take this branch.
  const long_double tq = L(Q(0.25Q)) / L(Q(-1.5Q)), dq = L(Q(-1.5Q)) + L(Q(0.25Q)) * tq;
  expect_parts(iz, {B(tq / dq), B((-L(ONE)) / dq)}, "1/z, |q| > |p|");
}

// The most negative exponents end (31 and 63 squarings) and the largest
// unsigned one squares 63 times with 63 products: each result against MPFR.
TEST(QuadComplexPow, ExtremeIntegerExponentsAgainstMpfr) {
  mpfr_t x, y, L0, A0, t, re, im;
  mpfr_inits2(400, x, y, L0, A0, t, re, im, static_cast<mpfr_ptr>(nullptr));
  // Forms z^n as e^(n log|z|) with the angle n arg z, at 400 bits. The tolerance is absolute,
  // which works because the bases are chosen so that the results stay close to 1.
  const auto check = [&](const ldcomplex& got, const ldcomplex& z, double n, double tolerance) {
    quad_harness::to_mpfr(x, B(z.re));
    quad_harness::to_mpfr(y, B(z.im));
    mpfr_hypot(L0, x, y, MPFR_RNDN);
    mpfr_log(L0, L0, MPFR_RNDN);
    mpfr_atan2(A0, y, x, MPFR_RNDN);
    mpfr_mul_d(L0, L0, n, MPFR_RNDN);
    mpfr_mul_d(A0, A0, n, MPFR_RNDN);
    mpfr_exp(L0, L0, MPFR_RNDN);
    mpfr_sin_cos(im, re, A0, MPFR_RNDN);
    mpfr_mul(re, re, L0, MPFR_RNDN);
    mpfr_mul(im, im, L0, MPFR_RNDN);
    const double gr = static_cast<double>(got.re), gi = static_cast<double>(got.im);
    EXPECT_NEAR(gr, mpfr_get_d(re, MPFR_RNDN), tolerance) << n;
    EXPECT_NEAR(gi, mpfr_get_d(im, MPFR_RNDN), tolerance) << n;
  };
  const ldcomplex z31 = C(ONE, mk(0x3fd7000000000000, 0));  // 1 + 2^-40 i
  // The angle is about -2^31 * 2^-40 = -2^-9, so after 31 squarings the result is still near 1 and
  // an error in the loop count would show in the imaginary part.
  check(r16::cpow_wi(z31, INT_MIN), z31, -0x1p31, 1e-12);
  const ldcomplex z63 = C(ONE, mk(0x3fb9000000000000, 0));  // 1 + 2^-70 i
  check(r16::cpow_wl(z63, LLONG_MIN), z63, -0x1p63, 1e-12);
  // The exponent is 2^64 - 1, but a double holds 2^64. One extra factor turns the angle by 2^-70,
  // far below the tolerance.
  check(r16::cpow_wu8(z63, ~0ull), z63, 0x1p64, 1e-12);
  const quadcomplex nz = native(B(z63.re), B(z63.im));
  quadcomplex r;
  const unsigned long long all = ~0ull;
  __Wpowu8(&r, &nz, &all);
  check(r16::load_quadcomplex(&r), z63, 0x1p64, 1e-12);
  const int mn = INT_MIN;
  __Wpowi(&r, &nz, &mn);
  EXPECT_EQ(hex(B(r16::load_quadcomplex(&r).re)), hex(B(r16::cpow_wi(z63, INT_MIN).re)));
  // i^(2^64 - 1) = -i, every step exact
  const parts pi = P(r16::cpow_wu8(C(ZERO, ONE), ~0ull));
  // The exponent leaves 3 modulo 4, and i^3 = -i. The zero real part may have either sign, so it
  // is masked before the comparison.
  EXPECT_EQ(hex(pi.re & ~kSign), hex(ZERO));
  EXPECT_EQ(hex(pi.im), hex(ONE | kSign));
  mpfr_clears(x, y, L0, A0, t, re, im, static_cast<mpfr_ptr>(nullptr));
}

TEST(QuadComplexPow, CarefulPowerOnTheAxesAndDiagonals) {
  // Calls the careful power cpowl, which has no pointer entry in this test and is held to tighter
  // bounds than cpow_ww.
  const auto pw = [](u128 x, u128 y, u128 u, u128 v) { return r16::cpowl(C(x, y), C(u, v)); };
  const u128 nan = mk(0x7fff800000000000, 5);
  // w = 1 gives z bit for bit, NaN parts included
  const parts z1 = P(pw(nan, Q(-2), ONE, ZERO)), z2 = P(pw(Q(3), nan | kSign, ONE, MZERO));
  // Compared as hex, because w = 1 has to return the NaN with its payload, whichever part it is in
  // and whatever sign the zero of the exponent has.
  EXPECT_EQ(hex(z1.re), hex(nan));
  EXPECT_EQ(hex(z1.im), hex(Q(-2)));
  EXPECT_EQ(hex(z2.re), hex(Q(3)));
  EXPECT_EQ(hex(z2.im), hex(nan | kSign));
  expect_parts(pw(Q(3), Q(4), ZERO, ZERO), {ONE, ZERO}, "z^0");
  // the exact zero cosine of sincospil, and exactly 1
  const parts h = P(pw(Q(-1), ZERO, HALF, ZERO));
  // The angle is exactly half of pi, so the real part must be a true zero and not a rounding
  // remainder near 1e-34. Its sign is left open.
  EXPECT_EQ(hex(h.re & ~kSign), hex(ZERO));
  EXPECT_EQ(hex(h.im), hex(ONE));
  const parts d1 = P(pw(ONE, ONE, TWO, ZERO));
  // (1 + i)^2 = 2i: the modulus, the square root of 2, is not representable, and still the result
  // has to be exactly 2 with a true zero beside it.
  EXPECT_EQ(hex(d1.re & ~kSign), hex(ZERO));
  EXPECT_EQ(hex(d1.im), hex(TWO));
  const parts d2 = P(pw(ONE | kSign, ONE, TWO, ZERO));
  EXPECT_EQ(hex(d2.re & ~kSign), hex(ZERO));
  EXPECT_EQ(hex(d2.im), hex(TWO | kSign));
  const parts a2 = P(pw(ZERO, TWO, TWO, ZERO));
  EXPECT_EQ(hex(a2.re), hex(Q(-4)));
  EXPECT_EQ(hex(a2.im & ~kSign), hex(ZERO));
  const parts ri = P(pw(INF, ONE, ONE | kSign, ZERO));
  EXPECT_EQ(hex(ri.re & ~kSign), hex(ZERO));
  EXPECT_EQ(hex(ri.im & ~kSign), hex(ZERO));
  // (-2 - 2i)^u with 0.75 u exact and not, (0.6 +- 0.6i)^u beyond 16383
  for (const u128 u : {Q(3), Q(0.1Q), Q(-7.3Q), mk(0x4000555555555555, 0x5555555555555555)})
    EXPECT_LE(error_of("cpowl", Q(-2), Q(-2), u, ZERO), 2.0) << hex(u);
  EXPECT_LE(error_of("cpowl", Q(0.25Q), Q(-0.25Q), Q(5.5Q), ZERO), 2.0);
  EXPECT_LE(error_of("cpowl", Q(0.996Q), Q(0.996Q), Q(20000.5Q), ZERO), 2.0);
  EXPECT_LE(error_of("cpowl", Q(-0.75Q), Q(0.75Q), Q(-17000.25Q), ZERO), 2.0);
  // a complex exponent with a part not finite
  for (const parts z : {parts{INF, ONE}, parts{ONE, nan}, parts{ONE, ONE}}) {
    // The first two bases have a non-finite part already and get the exponent 1. The finite base 1
    // + i gets an infinite one, so each row has one source of the NaN.
    const u128 u = z.re == ONE && z.im == ONE ? INF : ONE;
    const parts p = P(pw(z.re, z.im, u, HALF));
    EXPECT_TRUE(is_nan(p.re) && is_nan(p.im)) << hex(z.re) << " " << hex(z.im);
  }
  // an exponent part beyond 0x7ffe0000 is scaled by 2^-16; rho at or above
  // 11500 overflows without expl, below -11500 underflows
  const u128 huge_u = mk(0x7ffe800000000000, 0);
  const parts big = P(pw(Q(2), ONE, huge_u, Q(1e-4000Q)));
  // The direction of so large a power carries no meaning, so each part may be an infinity of
  // either sign or +0, but at least one has to be infinite.
  EXPECT_TRUE((is_inf(big.re) || big.re == ZERO) && (is_inf(big.im) || big.im == ZERO) &&
              (is_inf(big.re) || is_inf(big.im)));
  // The base has a modulus below 1, so the same huge exponent must underflow to zeros in both
  // parts.
  const parts small = P(pw(Q(0.5Q), Q(0.25Q), huge_u, Q(1e-4000Q)));
  EXPECT_EQ(hex(small.re & ~kSign), hex(ZERO));
  EXPECT_EQ(hex(small.im & ~kSign), hex(ZERO));
}

// ---- extended arctangent ----

// |head + tail - atan2| relative to atan2.
double relative_pair_error(u128 y, u128 x, const long_double& head, const long_double& tail) {
  mpfr_t e, a, b;
  // 600 bits keep the sum of head and tail and its difference from the reference accurate even
  // when the two agree to more than 200 bits.
  mpfr_inits2(600, e, a, b, static_cast<mpfr_ptr>(nullptr));
  quad_harness::to_mpfr(a, y);
  quad_harness::to_mpfr(b, x);
  mpfr_atan2(e, a, b, MPFR_RNDN);
  quad_harness::to_mpfr(a, B(head));
  quad_harness::to_mpfr(b, B(tail));
  mpfr_add(a, a, b, MPFR_RNDN);
  mpfr_sub(a, a, e, MPFR_RNDN);
  // Divides by the reference angle, so the caller must not pass operands whose atan2 is zero. The
  // result is a plain ratio, not a number of ulps.
  mpfr_div(a, a, e, MPFR_RNDN);
  const double r = std::fabs(mpfr_get_d(a, MPFR_RNDN));
  mpfr_clears(e, a, b, static_cast<mpfr_ptr>(nullptr));
  return r;
}

TEST(QuadComplexAtan2Kernel, SpecialOperandsAndTheTailOnEveryPath) {
  const u128 PI = mk(0x4000921FB54442D1, 0x8469898CC51701B8), PI_LO = mk(0x3F8DCD129024E088, 0xA67CC74020BBEA64);
  // Halving a binary value lowers the exponent by one, so pi, pi/2 and pi/4 share their fraction
  // bits in head and tail. 3 pi/4 has words of its own.
  const u128 PIO2 = mk(0x3FFF921FB54442D1, 0x8469898CC51701B8), PIO2_LO = mk(0x3F8CCD129024E088, 0xA67CC74020BBEA64);
  const u128 PIO4 = mk(0x3FFE921FB54442D1, 0x8469898CC51701B8), PIO4_LO = mk(0x3F8BCD129024E088, 0xA67CC74020BBEA64);
  const u128 PI3O4 = mk(0x40002D97C7F3321D, 0x234F272993D1414A), PI3O4_LO = mk(0x3F8D59CDEC1BA866, 0x7CDD9570188CEFCB);
  // A NaN with a marker payload. It is loaded into the tail before each call, so a path that
  // returned without writing the tail would be recognised.
  const u128 sentinel = mk(0x7fff8000dead0000, 0xbeef);
  // Operands in the order y, x as the kernel takes them. Tails are compared in every bit: -5 over
  // +inf wants a tail of -0, while -0 over 7 wants +0.
  const struct {
    u128 y, x, head, tail;
  } rows[] = {
      {ZERO, MZERO, PI, PI_LO},
      {MZERO, MZERO, PI | kSign, PI_LO | kSign},
      {Q(-5), INF, MZERO, MZERO},
      {Q(5), INF, ZERO, ZERO},
      {Q(5), NINF, PI, PI_LO},
      {Q(-5), NINF, PI | kSign, PI_LO | kSign},
      {INF, Q(3), PIO2, PIO2_LO},
      {NINF, Q(-3), PIO2 | kSign, PIO2_LO | kSign},
      {INF, INF, PIO4, PIO4_LO},
      {NINF, INF, PIO4 | kSign, PIO4_LO | kSign},
      {INF, NINF, PI3O4, PI3O4_LO},
      {NINF, NINF, PI3O4 | kSign, PI3O4_LO | kSign},
      {Q(2), ZERO, PIO2, PIO2_LO},
      {Q(-2), MZERO, PIO2 | kSign, PIO2_LO | kSign},
      {MZERO, Q(7), MZERO, ZERO},
      {ZERO, Q(-7), PI, PI_LO},
      {QNAN, ONE, QNAN, ZERO},
      {ONE, QNAN, QNAN, ZERO},
  };
  for (const auto& r : rows) {
    long_double tail = L(sentinel);
    const long_double head = r16::__k_atan2l(L(r.y), L(r.x), &tail);
    expect_part(B(head), r.head, "head " + hex(r.y) + " " + hex(r.x));
    EXPECT_EQ(hex(B(tail)), hex(r.tail)) << hex(r.y) << " " << hex(r.x);
  }
  // the other paths: far apart either way, general, scaled; and mx_atanl's
  // branches; each writes its tail
  const u128 two200 = mk(0x40c7000000000000, 0);
  const u128 pairs[][2] = {{ONE, two200},
                           {two200, ONE},
                           {ONE | kSign, two200 | kSign},
                           {Q(0.3Q), Q(-0.7Q)},
                           {mk(0x7ff0123400000000, 1), mk(0x7ff0000000000000, 5)},
                           {mk(0x0010123400000000, 1), mk(0x0010000000000000, 5) | kSign},
                           {Q(1e-20Q), ONE},
                           {Q(1e-5Q), ONE},
                           {Q(0.1Q), ONE},
                           {Q(3), ONE},
                           {Q(8), ONE},
                           {Q(70), ONE},
                           {Q(1e20Q), ONE},
                           {Q(1e50Q), ONE}};
  for (const auto& p : pairs) {
    long_double tail = L(sentinel);
    const long_double head = r16::__k_atan2l(L(p[0]), L(p[1]), &tail);
    EXPECT_NE(hex(B(tail)), hex(sentinel)) << hex(p[0]) << " " << hex(p[1]);
    // Takes the exponent of x without its sign. From 2^8192 up and below 2^-8130 the operands
    // count as scaled, where rounding in the scaling allows 2^-111 instead of 2^-130.
    const bool scaled = (p[1] >> 112 & 0x7fff) >= 0x5fff || (p[1] >> 112 & 0x7fff) < 0x203d;
    EXPECT_LE(relative_pair_error(p[0], p[1], head, tail), scaled ? 0x1p-111 : 0x1p-130) << hex(p[0]) << " " << hex(p[1]);
  }
  // |x| 2^200 |y|: the quotient and the remainder of its division
  long_double tail;
  // The quotient 2^-200 is exact, exponent field 0x3fff - 200 = 0x3f37, so the remainder and with
  // it the tail are zero.
  EXPECT_EQ(hex(B(r16::__k_atan2l(L(ONE), L(two200), &tail))), hex(mk(0x3f37000000000000, 0)));
  EXPECT_EQ(hex(B(tail)), hex(ZERO));
  // |y| 2^200 |x|: pi/2 less 2^-200 goes into the tail
  EXPECT_EQ(hex(B(r16::__k_atan2l(L(two200), L(ONE), &tail))), hex(PIO2));
  // 2^-200 is far below the last bit of pi/2 but within reach of its tail, so the head stays and
  // the tail alone changes. For negative x the angle lies beyond pi/2 and the same amount is
  // added.
  EXPECT_EQ(hex(B(tail)), hex(B(L(PIO2_LO) - L(mk(0x3f37000000000000, 0)))));
  EXPECT_EQ(hex(B(r16::__k_atan2l(L(two200), L(ONE | kSign), &tail))), hex(PIO2));
  EXPECT_EQ(hex(B(tail)), hex(B(L(PIO2_LO) + L(mk(0x3f37000000000000, 0)))));
  // on the grid: the table's pair
  EXPECT_EQ(hex(B(r16::mx_atanl(L(ONE), &tail))), hex(B(r16::_TBL_atanl_hi[48])));
  // Index 48 is the grid point 1, so no reduced argument is left over and the stored pair comes
  // back unchanged.
  EXPECT_EQ(hex(B(tail)), hex(B(r16::TBL_atan_lol[48])));
  const long_double h8 = r16::mx_atanl(L(Q(8)), &tail);
  EXPECT_LE(relative_pair_error(Q(8), ONE, h8, tail), 0x1p-130);
  const long_double hn = r16::mx_atanl(L(Q(-0.3Q)), &tail);
  // The function is odd, so the head for -0.3 is that for 0.3 with the sign bit set. The second
  // call overwrites the tail, which is not compared here.
  EXPECT_EQ(hex(B(hn)), hex(B(r16::mx_atanl(L(Q(0.3Q)), &tail)) | kSign));
}

// head + tail against MPFR on pairs of all signs (the accuracy tool runs
// 10^5 per set): 2^-139 between 2^-3 and 2^3; 2^-115.5 over 2^-100..2^100,
// where quotients below 2^-57 leave out q^3/3; 2^-112 where the rounded
// factors scale both parts.
TEST(QuadComplexAtan2Kernel, HeadAndTailAgainstMpfr) {
  // One bound per operand set, indexed like kAtan2KernelSets, so the two orders have to match.
  // Each set also gets its own seed from its index.
  const double bounds[4] = {0x1p-115, 0x1p-137, 0x1p-160, 0x1p-111};
  for (int set = 0; set < 4; ++set) {
    const quad_harness::kernel_stats st = quad_harness::check_atan2_kernel(3000, 117 + set, set);
    EXPECT_LE(st.max_pair, bounds[set]) << quad_harness::kAtan2KernelSets[set] << " at "
                                        << quad_harness::hex(st.worst_pair.x) << " "
                                        << quad_harness::hex(st.worst_pair.y);
    // The head alone is held to 2.5 ulps, separately from the pair, because callers may use it
    // without the tail.
    EXPECT_LE(st.max_head, 2.5) << quad_harness::kAtan2KernelSets[set];
  }
}

}  // namespace
