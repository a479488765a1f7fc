// The REAL*16 exponentials, logarithms, power, hyperbolic functions, cube
// root and hypotenuse: their generated tables against MPFR, the documented
// edge results as exact bits in every rounding direction, the entries for
// compiled code against their long_double functions, and the caller's
// MXCSR (direction and flags) left as it was by every call.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "exp_log_tables.h"
#include "quad_harness.h"
#include "quad_test_bits.h"

extern "C" {
// Every entry takes its operands by address, integer exponents included, and returns the result by
// value. The pointee widths must agree with the library, since C linkage lets a mismatch link
// without complaint.
__float128 __Qexp(const __float128*);
__float128 __Qlog(const __float128*);
__float128 __Qlog10(const __float128*);
__float128 __Qpow(const __float128*, const __float128*);
__float128 __Qpowi(const __float128*, const int*);
__float128 __Qpowl(const __float128*, const long long*);
__float128 __Qpowu8(const __float128*, const unsigned long long*);
__float128 __Qcosh(const __float128*);
__float128 __Qsinh(const __float128*);
__float128 __Qtanh(const __float128*);
__float128 __Qcbrt(const __float128*);
// Takes one pointer but stands for two operands: the entries test expects the hypotenuse of the
// value at the pointer and the one 16 bytes after it.
__float128 __Wabs(const __float128*);
}

namespace {

namespace r16 = varn::real16;
using quad_test::hex;
using quad_test::mk;
using r16::long_double;
using u128 = unsigned __int128;

// The top bit is the sign, so OR-ing it in negates a non-negative value, and kSign alone is -0.
constexpr u128 kSign = static_cast<u128>(1) << 127;
// mk takes the high and low 64-bit words. The high word holds the sign, 15 exponent bits biased by
// 16383 and the first 48 fraction bits, so 0x3fff followed by zeros is 2^0.
constexpr u128 ONE = mk(0x3fff000000000000, 0);
constexpr u128 TWO = mk(0x4000000000000000, 0);
constexpr u128 HALF = mk(0x3ffe000000000000, 0);
constexpr u128 INF = mk(0x7fff000000000000, 0);
constexpr u128 NAN_ = mk(0x7fff800000000000, 0);  // as a wanted result: any NaN
constexpr u128 MAXF = mk(0x7ffeffffffffffff, ~0ull);
// The neighbours of 1, as integers ONE - 1 and ONE + 1. The spacing halves below a power of two,
// so they are 1 - 2^-113 and 1 + 2^-112.
constexpr u128 BELOW_ONE = mk(0x3ffeffffffffffff, ~0ull);
constexpr u128 ABOVE_ONE = mk(0x3fff000000000000, 1);
// The bit pattern 1 is the smallest subnormal, 2^-16494.
constexpr u128 MINSUB = 1;
// About 11356.52, which is 16384 ln 2: the last argument whose exponential is still finite. Adding
// 1 to the bits gives the next larger value, which must overflow.
constexpr u128 OVFL = mk(0x400C62E42FEFA39E, 0xF35793C7673007E5);
// About -11433.46, which is -16495 ln 2, where the exponential is half the smallest subnormal. For
// a negative value, adding 1 to the bits moves away from zero, so UNFL + 1 lies on the other side
// of that half.
constexpr u128 UNFL = mk(0xC00C654BB3B2C73E, 0xBB059FABB506FF33);

// The order is shared: direction i belongs to mask bit 1 << i below and to entry i of the MPFR
// modes in near_exact. Change all three together.
constexpr int kDirs[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
constexpr int RN = 1, RD = 2, RU = 4, RZ = 8, ALL = 15;

// The binary128 value of a small exact number.
u128 Q(__float128 v) { return quad_test::B(v); }

using fn2 = std::function<long_double(const long_double&, const long_double&)>;

// Gives every function the same two-argument shape so that one table of cases can drive them all.
// Functions of one argument ignore y.
fn2 by_name(const std::string& name) {
  if (name == "exp") return [](const long_double& x, const long_double&) { return r16::expl(x); };
  if (name == "log") return [](const long_double& x, const long_double&) { return r16::logl(x); };
  if (name == "log10") return [](const long_double& x, const long_double&) { return r16::log10l(x); };
  if (name == "pow") return [](const long_double& x, const long_double& y) { return r16::powl(x, y); };
  if (name == "cosh") return [](const long_double& x, const long_double&) { return r16::coshl(x); };
  if (name == "sinh") return [](const long_double& x, const long_double&) { return r16::sinhl(x); };
  if (name == "tanh") return [](const long_double& x, const long_double&) { return r16::tanhl(x); };
  if (name == "cbrt") return [](const long_double& x, const long_double&) { return r16::cbrtl(x); };
  if (name == "hypot") return [](const long_double& x, const long_double& y) { return r16::hypotl(x, y); };
  // The two operands become the real and imaginary parts, so cabs can share the two-argument cases
  // of hypot.
  if (name == "cabs")
    return [](const long_double& x, const long_double& y) { return r16::cabsl(r16::ldcomplex{x, y}); };
  if (name == "exp2") return [](const long_double& x, const long_double&) { return r16::exp2l(x); };
  if (name == "expm1") return [](const long_double& x, const long_double&) { return r16::expm1l(x); };
  if (name == "log1p") return [](const long_double& x, const long_double&) { return r16::log1pl(x); };
  // ADD_FAILURE records the error and carries on, so the caller receives an empty function, and
  // calling that throws std::bad_function_call.
  ADD_FAILURE() << "no function " << name;
  return nullptr;
}

// With the sign cleared, an integer above INF means the largest exponent with a non-zero fraction.
// NaNs of either sign and any payload match.
bool is_nan(u128 v) { return (v & ~kSign) > INF; }

// Calls f in direction d with the flags cleared and checks that MXCSR is
// the same afterwards: direction and flags.
u128 call(const fn2& f, u128 x, u128 y, int d) {
  const int saved = fegetround();
  fesetround(d);
  // The low six bits are the sticky exception flags. Clearing them first makes a flag raised by f
  // visible, since a flag already set would hide it; the direction and the exception masks stay as
  // they are.
  _mm_setcsr(_mm_getcsr() & ~0x3fu);
  const unsigned before = _mm_getcsr();
  const u128 r = quad_test::B(f(quad_test::L(x), quad_test::L(y)));
  // Must be read before the direction is restored, because fesetround itself writes MXCSR and
  // would hide a direction that f left changed.
  const unsigned after = _mm_getcsr();
  fesetround(saved);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot be
  // used in a function that returns one.
  EXPECT_EQ(before, after) << "MXCSR changed";
  return r;
}

// One row: the operands and the wanted result as raw bits, and a mask of the directions in which
// that result is required. Directions outside the mask are not run, so results that depend on the
// direction take several rows.
struct edge {
  const char* fn;
  u128 x, y;
  int dirs;
  u128 want;
};

void check(const edge& e) {
  const fn2 f = by_name(e.fn);
  for (int i = 0; i < 4; ++i) {
    // A mask of RD | RZ is 2 + 8 = 10, which runs i = 1 (downward) and i = 3 (toward zero) only.
    if (!(e.dirs & (1 << i))) continue;
    const u128 got = call(f, e.x, e.y, kDirs[i]);
    const std::string what = std::string(e.fn) + "(" + hex(e.x) + ", " + hex(e.y) + ") direction " + std::to_string(i);
    // NAN_ is a marker here, not a bit pattern to match. Other results are compared as hex
    // strings, so -0 differs from +0 and a failure prints the bits.
    if (e.want == NAN_)
      EXPECT_TRUE(is_nan(got)) << what << " gave " << hex(got);
    else
      EXPECT_EQ(hex(got), hex(e.want)) << what;
  }
}

// Within `ulps` of MPFR's exact value in direction d.
void near_exact(const char* fn, u128 x, u128 y, int dirs, double ulps) {
  const quad_harness::function_case* fc = quad_harness::find_function(fn);
  // On failure this leaves near_exact only; the calling test goes on with its next point.
  ASSERT_NE(fc, nullptr) << fn;
  const fn2 f = by_name(fn);
  const mpfr_rnd_t rnd[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
  quad_harness::reference ref;
  for (int i = 0; i < 4; ++i) {
    if (!(dirs & (1 << i))) continue;
    const u128 got = call(f, x, y, kDirs[i]);
    // evaluate has to come before judge and rounded, which both report on the case just evaluated.
    // The MPFR mode is the counterpart of the direction used for the call.
    ref.evaluate(*fc, {x, y}, rnd[i]);
    const auto err = ref.judge(got);
    EXPECT_LE(err.ulps, ulps) << fn << "(" << hex(x) << ", " << hex(y) << ") direction " << i << " gave "
                              << hex(got) << ", correctly rounded " << hex(ref.rounded());
  }
}

// ---- tables ----

// v rounded to a binary128 value in nearest, or truncated to `bits` bits.
u128 rounded(mpfr_srcptr v, mpfr_rnd_t rnd, int bits) {
  mpfr_t r;
  mpfr_init2(r, bits);
  mpfr_set(r, v, rnd);
  const u128 out = quad_harness::from_mpfr(r, MPFR_RNDN);
  mpfr_clear(r);
  return out;
}

TEST(QuadExpLogTables, TwoToTheJOver32) {
  mpfr_t v, s, h, l;
  // 600 bits leave ample room beyond the 216 fraction bits checked below. The list of variables is
  // variadic and ends at a null pointer, which needs the cast to be passed as one.
  mpfr_inits2(600, v, s, h, l, static_cast<mpfr_ptr>(nullptr));
  for (int j = 0; j < 32; ++j) {
    // j / 32 is exact in binary, so the exponential is the only step here that rounds.
    mpfr_set_si(v, j, MPFR_RNDN);
    mpfr_div_ui(v, v, 32, MPFR_RNDN);
    mpfr_exp2(v, v, MPFR_RNDN);
    const u128 hi = quad_test::B(r16::_TBL_expl_hi[j]);
    EXPECT_EQ(hex(hi), hex(rounded(v, MPFR_RNDN, 113))) << j;
    // hi + lo is 2^(j/32) rounded to a multiple of 2^-216
    mpfr_mul_2si(s, v, 216, MPFR_RNDN);
    // s holds 2^216 times the value, so rounding it to an integer and scaling back gives the
    // nearest multiple of 2^-216.
    mpfr_rint(s, s, MPFR_RNDN);
    mpfr_mul_2si(s, s, -216, MPFR_RNDN);
    quad_harness::to_mpfr(h, hi);
    quad_harness::to_mpfr(l, quad_test::B(r16::_TBL_expl_lo[j]));
    // The sum is exact at 600 bits, so the comparison below can demand equality. lo carries a
    // sign: where hi was rounded up, as at j = 8, it is negative.
    mpfr_add(h, h, l, MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(h, s)) << j;
  }
  mpfr_clears(v, s, h, l, static_cast<mpfr_ptr>(nullptr));
  // Literal rows pin the bits without relying on MPFR or the conversion helpers. Row 0 is exactly
  // 1 with nothing left over, and row 16 is the square root of 2.
  struct {
    int j;
    u128 hi, lo;
  } rows[] = {
      {0, ONE, 0},
      {8, mk(0x3FFF306FE0A31B71, 0x52DE8D5A46305C86), mk(0xBF8B21343D8CBC9D, 0x60AFD0E50E934000)},
      {16, mk(0x3FFF6A09E667F3BC, 0xC908B2FB1366EA95), mk(0x3F8DF4F8EB7B05D4, 0x49DD426768BD6400)},
      {31, mk(0x3FFFF50765B6E454, 0x0674F84B762862BB), mk(0xBF859BFFC80EF2B5, 0x17591DBDDA6C0000)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(hex(quad_test::B(r16::_TBL_expl_hi[r.j])), hex(r.hi)) << r.j;
    EXPECT_EQ(hex(quad_test::B(r16::_TBL_expl_lo[r.j])), hex(r.lo)) << r.j;
  }
}

TEST(QuadExpLogTables, LogarithmsOfOnePlusJOver64) {
  // The low parts that are one unit below the nearest value, with the bits they must have. All
  // other rows must hold the nearest value itself.
  const std::map<int, u128> lower = {
      {37, mk(0x3FAC7D7D1B7E8C55, 0xA6FFAF7EB72C1FF8)}, {42, mk(0x3FADAFDCFFF8D1B9, 0x2E2E3130D3AEE27A)},
      {45, mk(0x3FAD616F2317C905, 0x8F9BE641F92B84E2)}, {48, mk(0x3FAC7CF8F1AF973E, 0x527A40BB4B569CFC)},
      {49, mk(0x3FACC8B29205238D, 0xE6FE60FAD8636302)}, {58, mk(0x3FACE9BB0DB18B73, 0x7B8C8EC57A3F3A22)},
      {60, mk(0x3FADE2B65EBA9EFB, 0x42483DA930E6CC7A)}, {61, mk(0x3FACCD8FF2CE6E0A, 0xB18DFAE1A84A28A2)},
  };
  // log 1 is exactly zero, so row 0 is checked apart from the loop. Comparing bits also requires
  // +0 rather than -0.
  EXPECT_EQ(quad_test::B(r16::_TBL_logl_hi[0]), 0u);
  EXPECT_EQ(quad_test::B(r16::_TBL_logl_lo[0]), 0u);
  mpfr_t v, h;
  mpfr_inits2(600, v, h, static_cast<mpfr_ptr>(nullptr));
  for (int j = 1; j < 64; ++j) {
    mpfr_set_si(v, j, MPFR_RNDN);
    mpfr_div_ui(v, v, 64, MPFR_RNDN);
    mpfr_log1p(v, v, MPFR_RNDN);
    const u128 hi = quad_test::B(r16::_TBL_logl_hi[j]);
    // hi keeps 81 of the 113 significant bits, so its last 32 bits are zero, seen as the eight
    // trailing zero digits in the rows below. Truncation, not rounding, keeps hi at or below the
    // logarithm, and the remainder is then never negative.
    EXPECT_EQ(hex(hi), hex(rounded(v, MPFR_RNDZ, 81))) << j;
    quad_harness::to_mpfr(h, hi);
    // From here v is the remainder after hi, no longer the logarithm.
    mpfr_sub(v, v, h, MPFR_RNDN);
    u128 lo = rounded(v, MPFR_RNDN, 113);
    if (lower.count(j)) {
      --lo;  // one unit in the last place below, all positive
      // Checks the literal in the map against the value derived from MPFR, so a wrong digit in the
      // map cannot pass unnoticed.
      EXPECT_EQ(hex(lo), hex(lower.at(j))) << j;
    }
    EXPECT_EQ(hex(quad_test::B(r16::_TBL_logl_lo[j])), hex(lo)) << j;
  }
  mpfr_clears(v, h, static_cast<mpfr_ptr>(nullptr));
  struct {
    int j;
    u128 hi, lo;
  } rows[] = {
      {1, mk(0x3FF8FC0A8B0FC03E, 0x3CF9EDA700000000), mk(0x3FA634DEAF55B7D6, 0x077D207BB8A66BA3)},
      {32, mk(0x3FFD9F323ECBF984, 0xBF2B68D700000000), mk(0x3FAB9BD014886067, 0xD20FFB34547D7C2B)},
      {63, mk(0x3FFE5EE02A924167, 0x570D609500000000), mk(0x3FADFA4840FBD318, 0xA7C12B939E8A4C28)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(hex(quad_test::B(r16::_TBL_logl_hi[r.j])), hex(r.hi)) << r.j;
    EXPECT_EQ(hex(quad_test::B(r16::_TBL_logl_lo[r.j])), hex(r.lo)) << r.j;
  }
}

TEST(QuadExpLogTables, Expm1GridPointsAreAccurateTablePoints) {
  mpfr_t x, y, e, d;
  mpfr_inits2(600, x, y, e, d, static_cast<mpfr_ptr>(nullptr));
  // The first 82 entries are the positive points and the next 82 the negative ones, so i and i +
  // 82 have nearly opposite arguments. The grid reaches from 1/128 to 163/128.
  for (int i = 0; i < 164; ++i) {
    const u128 xb = quad_test::B(r16::_TBL_expm1lx[i]);
    const u128 yb = quad_test::B(r16::_TBL_expm1l[i]);
    // near +-(2i + 1)/128, at most a few thousand units away
    const int k = i < 82 ? i : i - 82;
    mpfr_set_si(e, (i < 82 ? 1 : -1) * (2 * k + 1), MPFR_RNDN);
    mpfr_div_ui(e, e, 128, MPFR_RNDN);
    quad_harness::to_mpfr(x, xb);
    mpfr_sub(d, x, e, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    // MPFR's exponent is for a significand in [0.5, 1), one more than the binary128 exponent, and
    // the last fraction bit is 112 places lower. For i = 4, near 9/128, MPFR gives -3, so the unit
    // is 2^-116.
    const long ulp_x = static_cast<long>(mpfr_get_exp(x)) - 1 - 112;
    mpfr_mul_2si(d, d, -ulp_x, MPFR_RNDN);
    // The distance is now in units of X's last place. Row 4 below ends in 0x8B, which is 139 units
    // above 9/128; row 79 ends in 0xF4, which is 12 units below 159/128.
    EXPECT_LE(mpfr_get_d(d, MPFR_RNDN), 6671) << i;
    // e^X - 1 within 2^-7 of a unit of Y, and Y that value rounded
    mpfr_expm1(e, x, MPFR_RNDN);
    EXPECT_EQ(hex(yb), hex(rounded(e, MPFR_RNDN, 113))) << i;
    quad_harness::to_mpfr(y, yb);
    mpfr_sub(d, e, y, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    const long ulp_y = static_cast<long>(mpfr_get_exp(y)) - 1 - 112;
    // Scaling by 2^7 over one unit of Y turns the limit of 1/128 unit into 1. X was moved off the
    // even grid point so that Y, though only 113 bits long, is this close to e^X - 1.
    mpfr_mul_2si(d, d, 7 - ulp_y, MPFR_RNDN);
    EXPECT_LE(mpfr_get_d(d, MPFR_RNDN), 1.0) << i;
  }
  mpfr_clears(x, y, e, d, static_cast<mpfr_ptr>(nullptr));
  struct {
    int i;
    u128 x, y;
  } rows[] = {
      {4, mk(0x3FFB200000000000, 0x000000000000008B), mk(0x3FFB2A5DD543CCC4, 0xDDAFE1CC4A63C8E0)},
      {79, mk(0x3FFF3DFFFFFFFFFF, 0xFFFFFFFFFFFFFFF4), mk(0x40003B4982F1F13D, 0x54CBC35FD2B3929C)},
      {86, mk(0xBFFB200000000000, 0x0000000000000209), mk(0xBFFB161BB26CBB59, 0x01589321A7EF1290)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(hex(quad_test::B(r16::_TBL_expm1lx[r.i])), hex(r.x)) << r.i;
    EXPECT_EQ(hex(quad_test::B(r16::_TBL_expm1l[r.i])), hex(r.y)) << r.i;
  }
}

// ---- edges ----

TEST(QuadExp, EdgeResults) {
  // exp(2^-115) is about 1 + 2^-115, far less than half the spacing of 2^-112 above 1, so only
  // upward leaves 1. For -2^-115, downward and toward zero give BELOW_ONE. Overflow gives infinity
  // in nearest and upward, MAXF otherwise. expm1 of -81 differs from -1 by about 2^-117, so
  // nearest gives -1, while tiny arguments of expm1 come back unchanged in all four directions.
  const edge cases[] = {
      {"exp", 0, 0, ALL, ONE},
      {"exp", kSign, 0, ALL, ONE},
      {"exp", Q(0x1p-115Q), 0, RN | RD | RZ, ONE},
      {"exp", Q(0x1p-115Q), 0, RU, ABOVE_ONE},
      {"exp", Q(-0x1p-115Q), 0, RD | RZ, BELOW_ONE},
      {"exp", Q(-0x1p-115Q), 0, RN | RU, ONE},
      {"exp", INF, 0, ALL, INF},
      {"exp", kSign | INF, 0, ALL, 0},
      {"exp", NAN_, 0, ALL, NAN_},
      {"exp", OVFL + 1, 0, RN | RU, INF},
      {"exp", OVFL + 1, 0, RD | RZ, MAXF},
      {"exp", UNFL, 0, RN | RU, MINSUB},  // above half the smallest subnormal
      {"exp", UNFL, 0, RD | RZ, 0},
      {"exp", UNFL + 1, 0, RN | RD | RZ, 0},
      {"exp", UNFL + 1, 0, RU, MINSUB},
      {"exp2", Q(10), 0, ALL, Q(1024)},
      {"exp2", Q(-16494), 0, ALL, MINSUB},
      {"exp2", Q(-16382), 0, ALL, mk(0x0001000000000000, 0)},
      {"exp2", Q(16383), 0, ALL, mk(0x7ffe000000000000, 0)},
      {"exp2", Q(16384), 0, RN | RU, INF},
      {"exp2", Q(16384), 0, RD | RZ, MAXF},
      {"exp2", Q(16400), 0, RN | RU, INF},
      {"exp2", Q(1e6Q), 0, RZ, MAXF},
      {"exp2", Q(-16521), 0, RN | RD | RZ, 0},
      {"exp2", Q(-16521), 0, RU, MINSUB},
      {"exp2", kSign | INF, 0, ALL, 0},
      {"exp2", INF, 0, ALL, INF},
      {"exp2", NAN_, 0, ALL, NAN_},
      {"exp2", Q(1e-41Q), 0, RN | RD | RZ, ONE},
      {"exp2", Q(1e-41Q), 0, RU, ABOVE_ONE},
      {"expm1", 0, 0, ALL, 0},
      {"expm1", kSign, 0, ALL, kSign},
      {"expm1", Q(0x1.8p-115Q), 0, ALL, Q(0x1.8p-115Q)},
      {"expm1", Q(-0x1.8p-115Q), 0, ALL, Q(-0x1.8p-115Q)},
      {"expm1", INF, 0, ALL, INF},
      {"expm1", kSign | INF, 0, ALL, Q(-1)},
      {"expm1", NAN_, 0, ALL, NAN_},
      {"expm1", Q(-81), 0, RN | RD, Q(-1)},
      {"expm1", Q(-1000), 0, RU | RZ, mk(0xbffeffffffffffff, ~0ull)},
      {"expm1", OVFL + 1, 0, RN | RU, INF},
      {"expm1", OVFL + 1, 0, RD | RZ, MAXF},
  };
  for (const auto& e : cases) check(e);
}

TEST(QuadExp, PathBoundariesAgainstMpfr) {
  // the exponential's k = -1 (j = 31, a scale of 1/2), a subnormal result,
  // the integer path of exp2 at 0.5, the expm1 grid ends and its exp path
  near_exact("exp", Q(-0.0216608493924982909192884985859245152Q), 0, ALL, 1.0);
  // About 2^-16446.7, below the smallest normal 2^-16382, so the result has fewer significant bits
  // than usual.
  near_exact("exp", Q(-11400), 0, ALL, 1.0);
  // The last finite result, next to the overflow rows of EdgeResults.
  near_exact("exp", OVFL, 0, ALL, 1.0);
  near_exact("exp2", HALF, 0, ALL, 1.5);
  // The exact value is about 1.41 times the smallest subnormal, so a single unit is a large part
  // of the result.
  near_exact("exp2", Q(-16493.5Q), 0, ALL, 1.0);
  // Adding or subtracting 1 on the bits steps to a neighbour: for a positive value - 1 goes toward
  // zero, and for a negative one + 1 goes away from it. The points therefore sit on and beside
  // 0.0625 and 1.25 in magnitude.
  for (u128 x : {Q(0.0625Q), Q(-0.0625Q), Q(0.0625Q) - 1, Q(1.25Q) - 1, Q(-1.25Q) + 1, Q(1.25Q), Q(-1.25Q),
                 Q(-80), Q(2), Q(0x1p-114Q)})
    near_exact("expm1", x, 0, ALL, 1.5);
}

TEST(QuadLog, EdgeResults) {
  // Zero of either sign is a pole and gives minus infinity, while arguments below the domain give
  // NaN. log 1 must be +0 even downward. log1p shifts the pole to -1, keeps the sign of a zero and
  // returns tiny arguments unchanged.
  const edge cases[] = {
      {"log", ONE, 0, ALL, 0},
      {"log", 0, 0, ALL, kSign | INF},
      {"log", kSign, 0, ALL, kSign | INF},
      {"log", Q(-0.5Q), 0, ALL, NAN_},
      {"log", kSign | INF, 0, ALL, NAN_},
      {"log", NAN_, 0, ALL, NAN_},
      {"log", INF, 0, ALL, INF},
      {"log10", ONE, 0, ALL, 0},
      {"log10", 0, 0, ALL, kSign | INF},
      {"log10", kSign, 0, ALL, kSign | INF},
      {"log10", Q(-1), 0, ALL, NAN_},
      {"log10", kSign | INF, 0, ALL, NAN_},
      {"log10", INF, 0, ALL, INF},
      {"log10", NAN_, 0, ALL, NAN_},
      {"log1p", 0, 0, ALL, 0},
      {"log1p", kSign, 0, ALL, kSign},
      {"log1p", Q(0x1p-115Q), 0, ALL, Q(0x1p-115Q)},
      {"log1p", Q(-0x1p-114Q), 0, ALL, Q(-0x1p-114Q)},
      {"log1p", Q(-1), 0, ALL, kSign | INF},
      {"log1p", Q(-1.5Q), 0, ALL, NAN_},
      {"log1p", INF, 0, ALL, INF},
      {"log1p", kSign | INF, 0, ALL, NAN_},
      {"log1p", NAN_, 0, ALL, NAN_},
  };
  for (const auto& e : cases) check(e);
}

TEST(QuadLog, PathBoundariesAgainstMpfr) {
  // subnormal and largest arguments, both sides of the direct path near 1,
  // significands that round up to 2
  for (u128 x : {MINSUB, mk(0x0000ffffffffffff, ~0ull), MAXF, mk(0x3ffee0f800000000, 0), mk(0x3ffee0f7ffffffff, ~0ull),
                 mk(0x3ffee0f900000000, 0), mk(0x3fff108400000000, 0), mk(0x3fff1083ffffffff, ~0ull),
                 mk(0x3fffffffffffffff, ~0ull), mk(0x4005ff0000000000, 0), BELOW_ONE, ABOVE_ONE})
    near_exact("log", x, 0, ALL, 1.0);
  // The neighbours of -0.5 and 1 - 2^-7 are included to catch a jump where the method changes. At
  // -1 + 2^-100 the sum 1 + x is 2^-100, so nearly all leading bits cancel.
  for (u128 x : {Q(0.0606060028076171875Q), Q(-0.0606060028076171875Q), Q(0.0606060028076171875Q) - 1,
                 Q(-0.5Q), Q(-0.5Q) - 1, Q(-0.5Q) + 1, Q(1 - 0x1p-7Q), Q(1 - 0x1p-7Q) - 1, Q(-1 + 0x1p-100Q),
                 mk(0x7ffeffff00000000, 0), MAXF, Q(0x1p-113Q)})
    near_exact("log1p", x, 0, ALL, 1.5);
  for (u128 x : {MINSUB, MAXF, Q(0.5Q), Q(0.3Q), Q(10), Q(1e100Q), Q(1e-100Q)}) near_exact("log10", x, 0, ALL, 1.5);
}

// log10 ignores the caller's direction, so a directed result must equal the nearest one bit for
// bit. The other logarithm tests compare with MPFR and would not show a small dependence on
// direction.
TEST(QuadLog, DecimalLogarithmIsTheSameInEveryDirection) {
  std::mt19937_64 g(10);
  const fn2 f = by_name("log10");
  for (int i = 0; i < 2000; ++i) {
    // Random bits spread the exponent evenly over its whole range, subnormals included. Clearing
    // the sign keeps the argument in the domain.
    const u128 x = (static_cast<u128>(g()) << 64 | g()) & ~kSign;
    // Infinities and NaNs are left to the edge table.
    if ((x >> 112) == 0x7fff) continue;
    const u128 rn = call(f, x, 0, FE_TONEAREST);
    for (int d : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) ASSERT_EQ(hex(call(f, x, 0, d)), hex(rn)) << hex(x);
  }
}

TEST(QuadPow, SpecialCases) {
  const u128 x = Q(1.7Q), nz = kSign, ninf = kSign | INF;
  // An exponent of 0 or a base of 1 gives 1 even beside a NaN. A negative base needs an integral
  // exponent, and only an odd one keeps the sign: 2^112 + 1 is still representable and odd, while
  // 2^200 is even. 2^111 + 0.5 uses the last bit for the half, so it must be seen as non-integral.
  // Rows with RN alone make no demand on the other directions.
  const edge cases[] = {
      {"pow", NAN_, 0, ALL, ONE},
      {"pow", NAN_, kSign, ALL, ONE},
      {"pow", ONE, NAN_, ALL, ONE},
      {"pow", Q(-1), INF, ALL, ONE},
      {"pow", Q(-1), ninf, ALL, ONE},
      {"pow", NAN_, ONE, ALL, NAN_},
      {"pow", TWO, NAN_, ALL, NAN_},
      {"pow", HALF, INF, ALL, 0},
      {"pow", HALF, ninf, ALL, INF},
      {"pow", TWO, INF, ALL, INF},
      {"pow", TWO, ninf, ALL, 0},
      {"pow", ninf, ninf, ALL, 0},
      {"pow", INF, INF, ALL, INF},
      {"pow", x, ONE, ALL, x},
      {"pow", nz, Q(0.5Q), ALL, 0},
      {"pow", ninf, Q(0.5Q), ALL, INF},
      {"pow", nz, Q(3), ALL, nz},
      {"pow", nz, Q(-3), ALL, ninf},
      {"pow", nz, Q(2), ALL, 0},
      {"pow", nz, Q(-2), ALL, INF},
      {"pow", 0, Q(-1.5Q), ALL, INF},
      {"pow", ninf, Q(3), ALL, ninf},
      {"pow", ninf, Q(-3), ALL, nz},
      {"pow", ninf, Q(4), ALL, INF},
      {"pow", Q(-1), Q(3), ALL, Q(-1)},
      {"pow", Q(-1), Q(4), ALL, ONE},
      {"pow", Q(-1), Q(0.5Q), ALL, NAN_},
      {"pow", Q(-1), Q(2.5Q), ALL, NAN_},
      {"pow", Q(-1), Q(0x1p200Q), ALL, ONE},
      {"pow", Q(-1), Q(0x1p112Q + 1), ALL, Q(-1)},
      {"pow", Q(-2), Q(3), RN, Q(-8)},
      {"pow", Q(-2), Q(1.5Q), ALL, NAN_},
      {"pow", Q(-2), Q(0x1p20Q + 1 + 0x1p-90Q), ALL, NAN_},
      {"pow", Q(-8), Q(1 / 3.0Q), ALL, NAN_},
      {"pow", Q(-0.5Q), Q(0x1p111Q + 0.5Q), ALL, NAN_},
      {"pow", TWO, Q(20000), RN | RU, INF},
      {"pow", TWO, Q(20000), RD | RZ, MAXF},
      {"pow", TWO, Q(30000), RN | RU, INF},
      {"pow", TWO, Q(16383), RN, mk(0x7ffe000000000000, 0)},
      {"pow", TWO, Q(-16494), RN, MINSUB},
      {"pow", TWO, Q(-20000), RN | RD | RZ, 0},
      {"pow", TWO, Q(-20000), RU, MINSUB},
      {"pow", Q(-2), Q(16385), RN, ninf},
      // the magnitude is rounded, so the sign swaps down and up
      {"pow", Q(-2), Q(16385), RD | RZ, kSign | MAXF},
      {"pow", Q(-2), Q(16385), RU, ninf},
      {"pow", Q(-2), Q(-16495), RN | RD | RZ, nz},
      {"pow", ABOVE_ONE, Q(0x1p-60Q), RN | RD | RZ, ONE},  // y ln x far below 2^-60
      {"pow", ABOVE_ONE, Q(0x1p-60Q), RU, ABOVE_ONE},
      {"pow", Q(10), Q(3), RN, Q(1000)},
      {"pow", Q(4), HALF, ALL, TWO},
  };
  for (const auto& e : cases) check(e);
}

TEST(QuadPow, ShortExponentsAreSingleOperations) {
  // y = -1, 2 and 0.5 are one division, product or square root
  std::mt19937_64 g(3);
  const fn2 p = by_name("pow");
  for (int i = 0; i < 500; ++i) {
    // The remainder keeps the biased exponent below 0x7ffe, so x is finite, and then a random sign
    // is added.
    const u128 x = (static_cast<u128>(g()) << 64 | g()) % mk(0x7ffe000000000000, 0) | (g() & 1 ? kSign : 0);
    for (int d : kDirs) {
      const int saved = fegetround();
      fesetround(d);
      const long_double lx = quad_test::L(x);
      // The three reference operations must run while direction d is in force, since pow is
      // expected to round as they do. call sets the direction again for itself.
      const u128 inv = quad_test::B(long_double(1) / lx), sq = quad_test::B(lx * lx), rt = quad_test::B(r16::sqrtl(lx));
      fesetround(saved);
      EXPECT_EQ(hex(call(p, x, Q(-1), d)), hex(inv));
      EXPECT_EQ(hex(call(p, x, TWO, d)), hex(sq));
      const u128 r = call(p, x, HALF, d);
      // A NaN from a negative root is accepted with any bits; other roots must match exactly.
      if (x & kSign)
        EXPECT_TRUE(is_nan(r));
      else
        EXPECT_EQ(hex(r), hex(rt));
    }
  }
}

TEST(QuadPow, NearOneBasesAndLargeExponentsAgainstMpfr) {
  // The first four bases are two adjacent pairs, around 0.969 and 1.032, which sit on either side
  // of the changes of method near 1. Each of the nine bases meets all four exponents, in nearest
  // only.
  for (u128 x : {mk(0x3ffef04000000000, 0), mk(0x3ffef03fffffffff, ~0ull), mk(0x3fff081fffffffff, ~0ull),
                 mk(0x3fff082000000000, 0), Q(1 + 0x1p-100Q), Q(0.999Q), Q(3), Q(0x1p-16000Q), MINSUB})
    for (u128 y : {Q(2.5Q), Q(-1000.25Q), Q(0x1p-30Q), Q(7)}) near_exact("pow", x, y, RN, 1.0);
  // A limit of 0 allows no error: the overflow result has to be the correct one in each direction.
  near_exact("pow", Q(1.5Q), Q(1e1000Q), ALL, 0);  // overflows
  // About 3.2e4931, still below the largest finite value of about 1.19e4932, so a large exponent
  // is tested without overflow.
  near_exact("pow", Q(10), Q(4931.5Q), ALL, 1.0);
}

TEST(QuadHyperbolic, EdgeResults) {
  // cosh and sinh are about e^x / 2, so they overflow one doubling later than exp, above about
  // 11357.22. sinh rounds the signed value: at -11357.3 downward gives minus infinity and upward
  // the largest negative finite value, unlike the negative overflow in the pow table. At 46, tanh
  // is within about 2^-131 of 1, so only downward and toward zero stay below it.
  const edge cases[] = {
      {"cosh", 0, 0, ALL, ONE},
      {"cosh", kSign, 0, ALL, ONE},
      {"cosh", INF, 0, ALL, INF},
      {"cosh", kSign | INF, 0, ALL, INF},
      {"cosh", NAN_, 0, ALL, NAN_},
      {"cosh", Q(0x1p-115Q), 0, RN | RD | RZ, ONE},
      {"cosh", Q(-0x1p-115Q), 0, RU, ABOVE_ONE},
      {"cosh", Q(11357.3Q), 0, RN | RU, INF},
      {"cosh", Q(11357.3Q), 0, RD | RZ, MAXF},
      {"sinh", 0, 0, ALL, 0},
      {"sinh", kSign, 0, ALL, kSign},
      {"sinh", INF, 0, ALL, INF},
      {"sinh", kSign | INF, 0, ALL, kSign | INF},
      {"sinh", NAN_, 0, ALL, NAN_},
      {"sinh", Q(1e-40Q), 0, ALL, Q(1e-40Q)},
      {"sinh", Q(-11357.3Q), 0, RN | RD, kSign | INF},
      {"sinh", Q(-11357.3Q), 0, RU | RZ, kSign | MAXF},
      {"tanh", 0, 0, ALL, 0},
      {"tanh", kSign, 0, ALL, kSign},
      {"tanh", Q(1e-25Q), 0, ALL, Q(1e-25Q)},
      {"tanh", INF, 0, ALL, ONE},
      {"tanh", kSign | INF, 0, ALL, Q(-1)},
      {"tanh", Q(46), 0, RN | RU, ONE},
      {"tanh", Q(46), 0, RD | RZ, BELOW_ONE},
      {"tanh", Q(-46), 0, RN | RD, Q(-1)},
      {"tanh", Q(-46), 0, RU | RZ, kSign | BELOW_ONE},
      {"tanh", NAN_, 0, ALL, NAN_},
  };
  for (const auto& e : cases) check(e);
}

TEST(QuadHyperbolic, PathBoundariesAgainstMpfr) {
  // About 0.3465, close to half of ln 2. The value and its lower neighbour are both tried.
  const u128 c2 = mk(0x3FFD62D0E5604189, 0x374BC6A7EF9DB22D);
  // OVFL + 1 and 11357.2 are past the point where exp overflows, yet cosh and sinh are still
  // finite there, so a method that simply halves the exponential would fail.
  for (u128 x : {c2, c2 - 1, Q(45), Q(45) + 1, Q(45) - 1, OVFL, OVFL + 1, Q(11357.2Q), Q(0x1p-114Q), Q(1)}) {
    near_exact("cosh", x, 0, ALL, 2.0);
    near_exact("sinh", x, 0, ALL, 2.0);
  }
  for (u128 x : {Q(1), Q(1) + 1, Q(45), Q(45) + 1, Q(1e-20Q) + 1, Q(0.5Q)}) near_exact("tanh", x, 0, ALL, 2.5);
}

TEST(QuadHyperbolic, OddAndEvenInRoundToNearest) {
  std::mt19937_64 g(5);
  const fn2 s = by_name("sinh"), c = by_name("cosh"), t = by_name("tanh");
  for (int i = 0; i < 2000; ++i) {
    // Exponents run from 0x3f80 to 0x400f, that is from 2^-127 to just under 2^17, which covers
    // tiny arguments, ordinary ones and overflow. The shift by 16 leaves 112 fraction bits.
    const u128 x = (static_cast<u128>(0x3f80 + g() % 0x90) << 112) | ((static_cast<u128>(g()) << 64 | g()) >> 16);
    // Only nearest is symmetric about zero. In a directed mode the correct sinh(-x) mirrors the
    // opposite direction's sinh(x), so this equality would not hold.
    ASSERT_EQ(hex(call(s, x | kSign, 0, FE_TONEAREST)), hex(call(s, x, 0, FE_TONEAREST) | kSign)) << hex(x);
    ASSERT_EQ(hex(call(c, x | kSign, 0, FE_TONEAREST)), hex(call(c, x, 0, FE_TONEAREST))) << hex(x);
    ASSERT_EQ(hex(call(t, x | kSign, 0, FE_TONEAREST)), hex(call(t, x, 0, FE_TONEAREST) | kSign)) << hex(x);
  }
}

TEST(QuadCbrtHypot, EdgeResults) {
  const u128 ninf = kSign | INF;
  const u128 sub = mk(0x0000123456789abc, 0xdef);
  // An infinite operand of hypot wins over a NaN, and a zero operand returns the other's magnitude
  // exactly, even a subnormal. Two smallest subnormals give about 1.41 units, so the result is 1
  // unit except upward, where the wanted value 2 is raw bits for two units.
  const edge cases[] = {
      {"cbrt", Q(27), 0, RN, mk(0x4000800000000000, 0)},
      {"cbrt", Q(-8), 0, RN, Q(-2)},
      {"cbrt", Q(0.125Q), 0, RN, HALF},
      {"cbrt", 0, 0, ALL, 0},
      {"cbrt", kSign, 0, ALL, kSign},
      {"cbrt", INF, 0, ALL, INF},
      {"cbrt", ninf, 0, ALL, ninf},
      {"cbrt", NAN_, 0, ALL, NAN_},
      {"hypot", Q(3), Q(4), ALL, Q(5)},
      {"hypot", Q(-3), Q(4), ALL, Q(5)},
      {"hypot", Q(4), Q(-3), ALL, Q(5)},
      {"hypot", sub, kSign, ALL, sub},
      {"hypot", kSign, sub | kSign, ALL, sub},
      {"hypot", Q(-7.5Q), 0, ALL, Q(7.5Q)},
      {"hypot", 0, kSign, ALL, 0},
      {"hypot", kSign, kSign, ALL, 0},
      {"hypot", ninf, NAN_, ALL, INF},
      {"hypot", NAN_, ninf, ALL, INF},
      {"hypot", NAN_, ONE, ALL, NAN_},
      {"hypot", ONE, NAN_, ALL, NAN_},
      {"hypot", ONE, Q(0x1p-115Q), RN | RD | RZ, ONE},  // exponents 115 apart: |x| + |y|
      {"hypot", ONE, Q(0x1p-115Q), RU, ABOVE_ONE},
      {"hypot", MAXF, MAXF, RN | RU, INF},
      {"hypot", MAXF, MAXF, RD | RZ, MAXF},
      {"hypot", MINSUB, MINSUB, RN | RD | RZ, MINSUB},
      {"hypot", MINSUB, MINSUB, RU, 2},
      {"cabs", Q(3), Q(-4), ALL, Q(5)},
  };
  for (const auto& e : cases) check(e);
}

TEST(QuadCbrtHypot, AgainstMpfrAtTheEnds) {
  for (u128 x : {MINSUB, MAXF, mk(0x0000ffffffffffff, ~0ull), Q(1e-4000Q), Q(0x1p-16382Q), Q(2), Q(3), Q(0.25Q)}) {
    near_exact("cbrt", x, 0, ALL, 1.5);
    near_exact("cbrt", x | kSign, 0, ALL, 1.5);
  }
  // Squares of values such as 1e4000 or the subnormals leave the range although the hypotenuse
  // does not, so these pairs need scaling. 2^16383 twice gives 2^16383.5, still finite. In the
  // last pair the exponents are 114 apart, one less than in the edge table.
  const u128 pairs[][2] = {{mk(0x0000123456789abc, 0), mk(0x0000876543210fed, 5)},
                           {MINSUB, Q(0x1p-16300Q)},
                           {Q(0x1p8180Q), Q(0x1p8100Q)},
                           {Q(1e4000Q), Q(3e3999Q)},
                           {Q(0x1p-8099Q), Q(0x1p-8099Q)},
                           {Q(0x1p-8100Q), Q(0x1.8p-8100Q)},
                           {Q(0x1p16383Q), Q(0x1p16383Q)},
                           {Q(1), Q(0x1p-114Q)}};
  for (const auto& p : pairs) {
    near_exact("hypot", p[0], p[1], ALL, 1.5);
    // Both orders are run, so the smaller operand comes first as well as second.
    near_exact("hypot", p[1], p[0], ALL, 1.5);
  }
}

TEST(QuadCbrtHypot, CbrtIsOddAndHypotSymmetric) {
  std::mt19937_64 g(8);
  const fn2 c = by_name("cbrt"), h = by_name("hypot");
  for (int i = 0; i < 2000; ++i) {
    // The remainder by the bits of infinity leaves a finite, non-negative value.
    const u128 x = (static_cast<u128>(g()) << 64 | g()) % mk(0x7fff000000000000, 0);
    const u128 y = (static_cast<u128>(g()) << 64 | g()) % mk(0x7fff000000000000, 0);
    for (int d : kDirs) {
      const u128 r = call(c, x, 0, d);
      // the root of |x|, in the caller's direction, then the sign
      ASSERT_EQ(hex(call(c, x | kSign, 0, d)), hex(r | kSign)) << hex(x);
      const u128 hv = call(h, x, y, d);
      ASSERT_EQ(hex(call(h, x | kSign, y, d)), hex(hv));
      ASSERT_EQ(hex(call(h, x, y | kSign, d)), hex(hv));
      // Swapping is required to give the same bits only when the exponents differ; nothing is
      // asserted about the order for equal exponents.
      if ((x >> 112) != (y >> 112)) {
        ASSERT_EQ(hex(call(h, y, x, d)), hex(hv)) << hex(x) << " " << hex(y);
      }
    }
  }
}

TEST(QuadCbrtHypot, HypotDirectPathIsRoundToNearest) {
  std::mt19937_64 g(9);
  const fn2 h = by_name("hypot");
  for (int i = 0; i < 2000; ++i) {
    // x has an exponent from -8000 to 7999 and y one that is 0 to 99 lower, so both are normal,
    // their squares stay in range and y is never small enough for the |x| + |y| case. This is the
    // range where hypot ignores the caller's direction.
    const int e = -8000 + static_cast<int>(g() % 16000);
    const u128 frac = (static_cast<u128>(g()) << 64 | g()) & ((static_cast<u128>(1) << 112) - 1);
    const u128 x = static_cast<u128>(e + 16383) << 112 | frac;
    // The product may wrap, which is harmless: only its low 112 bits are kept, to give y a
    // fraction different from x's.
    const u128 y = static_cast<u128>(e - static_cast<int>(g() % 100) + 16383) << 112 | (frac * 7 & ((static_cast<u128>(1) << 112) - 1));
    const u128 rn = call(h, x, y, FE_TONEAREST);
    for (int d : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) ASSERT_EQ(hex(call(h, x, y, d)), hex(rn)) << hex(x);
  }
}

// ---- entries for compiled code ----

TEST(QuadExpLogEntries, EqualTheirFunctionsOnWordAlignedOperands) {
  std::mt19937_64 g(29);
  struct unary {
    __float128 (*entry)(const __float128*);
    const char* fn;
  } unaries[] = {{__Qexp, "exp"},   {__Qlog, "log"},   {__Qlog10, "log10"}, {__Qcosh, "cosh"},
                 {__Qsinh, "sinh"}, {__Qtanh, "tanh"}, {__Qcbrt, "cbrt"}};
  // compiled code aligns REAL*16 only to 4 bytes
  alignas(16) unsigned char buf[64];
  for (int i = 0; i < 3000; ++i) {
    // moderate exponents, so that every function gives a finite result often
    const u128 frac = (static_cast<u128>(g()) << 64 | g()) & ((static_cast<u128>(1) << 112) - 1);
    // Exponents again run from -127 to 16. Either operand may be negative, so the logarithms and
    // pow also return NaN here, and their bits are compared as well.
    const u128 x = (g() & 1 ? kSign : 0) | static_cast<u128>(0x3f80 + g() % 0x90) << 112 | frac;
    const u128 y = (g() & 1 ? kSign : 0) | static_cast<u128>(0x3f80 + g() % 0x90) << 112 | (frac ^ g());
    // The directions take turns, 750 rounds each.
    const int d = kDirs[i & 3];
    const int saved = fegetround();
    fesetround(d);
    // buf is aligned to 16, so an offset of 4 gives an address that is a multiple of 4 but not of
    // 8. An entry that loads its operand with an aligned 16-byte move would fault here.
    std::memcpy(buf + 4, &x, 16);
    std::memcpy(buf + 36, &y, 16);
    const auto* px = reinterpret_cast<const __float128*>(buf + 4);
    const auto* py = reinterpret_cast<const __float128*>(buf + 36);
    // All results are collected first, under direction d, and compared after it is restored. Slots
    // 0 to 6 are the unary entries, 7 is pow, 8 to 10 the integer powers and 11 the absolute
    // value.
    u128 got[12];
    for (int k = 0; k < 7; ++k) got[k] = quad_test::B(unaries[k].entry(px));
    got[7] = quad_test::B(__Qpow(px, py));
    const int n4 = static_cast<int>(g() % 200) - 100;
    const long long n8 = static_cast<long long>(g() % 4000) - 2000;
    const unsigned long long u8 = g() % 3000;
    got[8] = quad_test::B(__Qpowi(px, &n4));
    got[9] = quad_test::B(__Qpowl(px, &n8));
    got[10] = quad_test::B(__Qpowu8(px, &u8));
    got[11] = quad_test::B(__Wabs(px));  // the pair at buf + 4 and buf + 20
    fesetround(saved);
    for (int k = 0; k < 7; ++k) ASSERT_EQ(hex(got[k]), hex(call(by_name(unaries[k].fn), x, 0, d))) << unaries[k].fn;
    const fn2 p = by_name("pow");
    ASSERT_EQ(hex(got[7]), hex(call(p, x, y, d)));
    // The reference is pow with the exponent converted to long_double. The conversion is exact,
    // since 113 bits hold any 64-bit integer, so bit equality is fair.
    ASSERT_EQ(hex(got[8]), hex(call(p, x, quad_test::B(long_double(n4)), d)));
    ASSERT_EQ(hex(got[9]), hex(call(p, x, quad_test::B(long_double(n8)), d)));
    ASSERT_EQ(hex(got[10]), hex(call(p, x, quad_test::B(long_double(u8)), d)));
    u128 im;
    // Reads the second operand back from where __Wabs found it, so both sides work on the same
    // bytes.
    std::memcpy(&im, buf + 20, 16);
    ASSERT_EQ(hex(got[11]), hex(call(by_name("hypot"), x, im, d)));
  }
}

TEST(QuadExpLogEntries, IntegerPowersReadTheirExponentByAddress) {
  const __float128 two = 2.0Q, three = 3.0Q;
  const int n4 = 3;
  const long long n8 = -2;
  // Read as signed, this exponent would be -2^63 and 2 to that power would underflow to zero, so
  // the infinity expected below shows that it is read as unsigned. It is also even, hence 1 for
  // the base -1.
  const unsigned long long u8 = 1ull << 63;
  EXPECT_EQ(hex(quad_test::B(__Qpowi(&two, &n4))), hex(Q(8)));
  EXPECT_EQ(hex(quad_test::B(__Qpowl(&three, &n8))), hex(Q(1 / 9.0Q)));
  const __float128 m1 = -1.0Q;
  EXPECT_EQ(hex(quad_test::B(__Qpowu8(&m1, &u8))), hex(ONE));
  EXPECT_EQ(hex(quad_test::B(__Qpowu8(&two, &u8))), hex(INF));
}

}  // namespace
