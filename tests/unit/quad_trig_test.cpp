// The REAL*16 trigonometric functions: their tables against MPFR, the
// reduction by pi/2, the kernels' splits, the exact cases and special
// values in each rounding direction, symmetry, twins and entries.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <xmmintrin.h>

#include <cstring>
#include <random>
#include <vector>

#include "quad_harness.h"
#include "quad_test_bits.h"
#include "rederor.h"
#include "trig.h"

extern "C" {
// The entries take their operands by address, unlike the functions in r16, which take them by
// value. The last test in this file compares the two forms.
__float128 __Qsin(const __float128*);
__float128 __Qcos(const __float128*);
__float128 __Qtan(const __float128*);
__float128 __Qsind(const __float128*);
__float128 __Qcosd(const __float128*);
__float128 __Qtand(const __float128*);
__float128 __Qatan(const __float128*);
__float128 __Qatand(const __float128*);
__float128 __Qatan2(const __float128*, const __float128*);
__float128 __Qatn2d(const __float128*, const __float128*);
__float128 __Qasin(const __float128*);
__float128 __Qacos(const __float128*);
__float128 __Qasind(const __float128*);
__float128 __Qacosd(const __float128*);
// Results go out through the second and third pointers, sine first.
void __Qsincos(const __float128*, __float128*, __float128*);
}

namespace {

namespace r16 = varn::real16;
using r16::long_double;
using namespace quad_test;

constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 kOne = mk(0x3fff000000000000, 0);
constexpr u128 kInf = mk(0x7fff000000000000, 0);
constexpr u128 kNan = mk(0x7fff800000000000, 0);
// The nearest binary128 to pi/2 lies below it. pi/4 and pi have the same fraction bits under a
// neighbouring exponent, so halving or doubling this constant is exact.
constexpr u128 kPio2 = mk(0x3fff921fb54442d1, 0x8469898cc51701b8);
constexpr u128 kPio4 = mk(0x3ffe921fb54442d1, 0x8469898cc51701b8);
constexpr u128 kPi = mk(0x4000921fb54442d1, 0x8469898cc51701b8);
// 180/pi, about 57.3, the factor by which the inverse functions' radian results are expected to be
// turned into degrees.
constexpr u128 kPitod = mk(0x4004ca5dc1a63c1f, 0x7b86152ea6fe81a5);

// Valid for normal results, e from -16382 to 16383. One step beyond either end the pattern would
// be that of zero or of infinity.
u128 pw2(int e) { return static_cast<u128>(e + 16383) << 112; }
// The argument has already been rounded to double, so val(7.9) is the double nearest 7.9 and not
// the nearest binary128.
u128 val(double d) { return B(long_double(d)); }

// Without the sign, infinity is the largest pattern that is not a NaN, so an integer comparison is
// enough.
bool is_nan_bits(u128 v) { return (v & ~kSign) > kInf; }

using quad_harness::to_mpfr;
using quad_harness::ulp_error;
// Expected values are rounded to nearest by an explicit argument, whatever direction the test has
// set for the functions.
u128 from_mpfr(mpfr_srcptr x) { return quad_harness::from_mpfr(x, MPFR_RNDN); }

// Exponents are drawn evenly from lo_exp to hi_exp, both included, so small and large magnitudes
// are equally frequent: -3 and 2 give magnitudes from 1/8 up to, but not including, 8. With the
// ranges used here the result is always a normal number.
u128 random_bits(std::mt19937_64& rng, int lo_exp, int hi_exp) {
  const int e = lo_exp + static_cast<int>(rng() % static_cast<u64>(hi_exp - lo_exp + 1));
  const u128 frac = mk(rng(), rng()) & ((static_cast<u128>(1) << 112) - 1);
  return pw2(e) | frac | ((rng() & 1) ? kSign : 0);
}

// ------------------------------------------------------------------ tables

TEST(QuadTrigTables, TwoOverPiChunks) {
  // The chunks are 24-bit digits of 2/pi, the highest first: 0xa2f983 / 2^24 is about 0.63662.
  EXPECT_EQ(r16::_TBL_ipio2l_inf[0], 0xa2f983);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[1], 0x6e4e44);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[2], 0x1529fc);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[3], 0x2757d1);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[4], 0xf534dd);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[5], 0xc0db62);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[913], 0x3766dd);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[914], 0xb834f5);
  EXPECT_EQ(r16::_TBL_ipio2l_inf[915], 0xda090);
  // Every chunk: floor(2/pi 2^(24 (i+1))) mod 2^24.
  mpfr_t t;
  // All 916 chunks need 21984 bits; the 64 extra ones take up the rounding of pi and of the
  // quotient.
  mpfr_init2(t, 24 * 916 + 64);
  mpfr_const_pi(t, MPFR_RNDN);
  mpfr_ui_div(t, 2, t, MPFR_RNDN);
  mpfr_mul_2ui(t, t, 24 * 916, MPFR_RNDN);
  mpz_t z, c;
  mpz_inits(z, c, nullptr);
  // After the scaling the chunks stand above the binary point, so the floor is one integer with
  // chunk 915 in its lowest 24 bits.
  mpfr_get_z(z, t, MPFR_RNDD);
  for (int i = 915; i >= 0; --i) {
    // Working from the last chunk to the first, each round reads the low 24 bits and then shifts
    // them out, which brings the next higher chunk down.
    mpz_fdiv_r_2exp(c, z, 24);
    ASSERT_EQ(r16::_TBL_ipio2l_inf[i], static_cast<int>(mpz_get_ui(c))) << i;
    mpz_fdiv_q_2exp(z, z, 24);
  }
  mpz_clears(z, c, nullptr);
  mpfr_clear(t);
}

// The tables' grid points are k/256, with a step of 1/256 up to 0.25, 1/128 up to 0.5 and 1/64 up
// to 0.78125. That makes 25 + 32 + 18 = 75 entries, and the position in this vector is the table
// index.
std::vector<int> kernel_grid() {
  std::vector<int> k;
  for (int i = 40; i <= 64; ++i) k.push_back(i);
  for (int i = 66; i <= 128; i += 2) k.push_back(i);
  for (int i = 132; i <= 200; i += 4) k.push_back(i);
  return k;
}

// Heads and tails against MPFR: the rule (both rounded to nearest) except at
// the listed entries, and every sum within 1.5 2^-228 of the value.
TEST(QuadTrigTables, KernelTables) {
  const std::vector<int> grid = kernel_grid();
  ASSERT_EQ(grid.size(), 75u);
  struct table {
    const char* name;
    const long_double* hi;
    const long_double* lo;
    int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    // Pairs of k and the lowest 32 bits of the tail, for the entries whose last word departs from
    // the rounded value.
    std::vector<std::pair<int, u32>> word3;
  };
  const table tables[] = {
      {"sin", r16::_TBL_sinl_hi, r16::_TBL_sinl_lo, mpfr_sin,
       {{42, 0x37208588}, {44, 0x6DFD72BC}, {45, 0xEC2A2274}, {46, 0xC3EC0FD8}, {47, 0x7D48D9F0},
        {48, 0x02F26FB0}, {49, 0xAD6E88C0}, {54, 0xA3405BB8}, {55, 0x52A52B8A}, {58, 0xDE04D218},
        {59, 0xCB2B3C00}, {60, 0x9CD1EE40}, {63, 0x770F3038}, {68, 0x2D4396E4}, {72, 0x07B9D4A0},
        {80, 0x8D2EF620}, {102, 0x74B72994}, {104, 0xD650B956}, {116, 0xF34A4D26}, {122, 0x5D6CECEC},
        {126, 0x5CC0BCA8}, {136, 0xC59BE26A}, {144, 0x41283A90}, {152, 0x58401980}, {176, 0xC2DF37D4},
        {188, 0x2A820210}, {192, 0xA99FA997}}},
      {"cos", r16::_TBL_cosl_hi, r16::_TBL_cosl_lo, mpfr_cos,
       {{45, 0xA4C2E368}, {47, 0x04F46B58}, {50, 0xC9CBDE30}, {55, 0x3A5E8388}, {57, 0xCEC0DFF8},
        {59, 0xE8A4FEB4}, {60, 0x43BABCF6}, {62, 0xC5D45146}, {63, 0xCF85CE48}, {64, 0x4184FB0C},
        {66, 0x67725A2E}, {68, 0x7534EFAB}, {70, 0x4D89FC84}, {72, 0x18A770FC}, {82, 0x22497E80},
        {84, 0xFF3CBB42}, {88, 0xE93DAD5C}, {90, 0xD2CA7645}, {100, 0xC767E1C0}, {106, 0x2B3250BC},
        {118, 0xD35B29CB}, {120, 0xC0DD779C}, {122, 0x5341A62C}, {124, 0x55BFF3B3}, {136, 0x6E855FC0},
        {148, 0xD0A8EBB1}, {160, 0xE1E84008}, {176, 0xB29C4DB8}}},
      {"tan", r16::_TBL_tanl_hi, r16::_TBL_tanl_lo, mpfr_tan,
       {{40, 0x7C9DD298}, {41, 0x5206E58A}, {43, 0xA0EEF900}, {45, 0x1FEF16B0}, {47, 0x11E1B680},
        {49, 0x12ED7272}, {50, 0x5B502CA0}, {51, 0xDC7F04A6}, {52, 0x2DEE8F44}, {53, 0x3F247150},
        {54, 0x3E7ADC60}, {56, 0xB30E2D40}, {57, 0xA907CBCA}, {58, 0x38E081C0}, {59, 0x7F45A64C},
        {60, 0xD7572AC0}, {61, 0xDBFE5E80}, {68, 0x5FC64C82}, {74, 0x34689C20}, {76, 0x70714542},
        {82, 0xAE483D74}, {84, 0xABBF5000}, {100, 0x2AF999B0}, {102, 0x4E8D7584}, {112, 0xB3C433F8},
        {118, 0x469F1AE8}, {124, 0x3183F05E}, {126, 0x114905BC}, {136, 0xAF575968}, {144, 0x64005F59},
        {164, 0x5964E136}, {196, 0x1955DA6C}}},
  };
  mpfr_t x, f, h, rest, d;
  // At 1000 bits the remainder f - h keeps far more than the 113 bits its own rounding needs, even
  // though the subtraction cancels the leading 113.
  mpfr_inits2(1000, x, f, h, rest, d, nullptr);
  for (const table& t : tables) {
    for (size_t i = 0; i < grid.size(); ++i) {
      const int k = grid[i];
      mpfr_set_ui(x, k, MPFR_RNDN);
      mpfr_div_2ui(x, x, 8, MPFR_RNDN);
      t.f(f, x, MPFR_RNDN);
      const u128 hi = B(t.hi[i]), lo = B(t.lo[i]);
      u128 want_hi = from_mpfr(f);
      to_mpfr(h, want_hi);
      mpfr_sub(rest, f, h, MPFR_RNDN);
      // The tail is what the rounded head leaves of the function value, itself rounded to nearest;
      // it can be negative.
      u128 want_lo = from_mpfr(rest);
      if (std::strcmp(t.name, "sin") == 0 && k == 70) {
        EXPECT_EQ(hi + 1, want_hi);  // one unit below the nearest
        // The tail makes up for the lower head: it is about 0.507 units of the head's last place,
        // just over the half that a head rounded to nearest could leave.
        want_hi = mk(0x3FFD14861AA94DDE, 0xAC82EFC9493D4B8E);
        want_lo = mk(0x3F8C0354B4FA38B3, 0x55C467C46088D68A);
      }
      // Just the last word is replaced, so the upper 96 bits of a listed tail are still checked
      // against MPFR.
      for (const auto& [ek, w3] : t.word3)
        if (ek == k) want_lo = (want_lo & ~static_cast<u128>(0xffffffff)) | w3;
      EXPECT_EQ(hex(hi), hex(want_hi)) << t.name << " hi k=" << k;
      EXPECT_EQ(hex(lo), hex(want_lo)) << t.name << " lo k=" << k;
      // The sum is formed from the table's own entries and not from the expected ones, so the
      // listed exceptions must also meet the error bound.
      to_mpfr(h, hi);
      to_mpfr(rest, lo);
      mpfr_add(d, h, rest, MPFR_RNDN);
      mpfr_sub(d, d, f, MPFR_RNDN);
      mpfr_mul_2ui(d, d, 228, MPFR_RNDN);
      EXPECT_LT(std::fabs(mpfr_get_d(d, MPFR_RNDN)), 1.5) << t.name << " k=" << k;
    }
  }
  mpfr_clears(x, f, h, rest, d, nullptr);

  // The sample rows: k = 40, 128, 200.
  const struct {
    const long_double* t;
    u128 row[3];
  } rows[] = {
      {r16::_TBL_sinl_hi,
       {mk(0x3FFC3EB312C5D66C, 0xB51F599AD9B2E43F), mk(0x3FFDEAEE8744B05E, 0xFE8764BC364FD838),
        mk(0x3FFE6888A4E134B2, 0xEA520B226ECA8695)}},
      {r16::_TBL_sinl_lo,
       {mk(0xBF8A4D78E75D7A89, 0x52B6EC2C8E48C594), mk(0xBF8B2666D0BA4B03, 0x50EC32A74CFC96C3),
        mk(0xBF8C3177707DE60A, 0x6A76604177E6FC0F)}},
      {r16::_TBL_cosl_hi,
       {mk(0x3FFEF9C340A7CC42, 0x8716DAC18EDD188B), mk(0x3FFEC1528065B7D4, 0xF9DB7BBB3B45F5F6),
        mk(0x3FFE6B898FA9EFB5, 0xD22B58F0D99E9635)}},
      {r16::_TBL_cosl_lo,
       {mk(0x3F8CF854EE38D50B, 0x7C915660874A8A27), mk(0xBF8C33D54D4CA62B, 0xB05E0AA146E57A86),
        mk(0xBF8CB3960C6248D0, 0xC580C573131D608D)}},
      {r16::_TBL_tanl_hi,
       {mk(0x3FFC42A13DF7BB96, 0x799F9ADC85F94FE4), mk(0x3FFE17B4F5BF3474, 0xA431796480788244),
        mk(0x3FFEFBC511DF5917, 0xF539BBCF778BC1A2)}},
      {r16::_TBL_tanl_lo,
       {mk(0x3F8963873AC9B572, 0xDE8BCFDD7C9DD298), mk(0x3F8C3322999DFA8B, 0xDEAFCDF20521A587),
        mk(0x3F8B124DF174D409, 0x154E94D7E221CAE3)}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(hex(B(r.t[0])), hex(r.row[0]));
    // By the grid's counts, k = 128 closes the second section at index 25 + 32 - 1 = 56, and k =
    // 200 is the last entry, 74.
    EXPECT_EQ(hex(B(r.t[56])), hex(r.row[1]));
    EXPECT_EQ(hex(B(r.t[74])), hex(r.row[2]));
  }
}

TEST(QuadTrigTables, ArctangentTables) {
  mpfr_t x, f, h, rest;
  mpfr_inits2(600, x, f, h, rest, nullptr);
  for (int k = 0; k <= 96; ++k) {
    // Entry k belongs to x = (1 + (k mod 16)/16) 2^(k/16 - 3), with k/16 an integer division:
    // sixteen points in each binade from 1/8 to 8. The extra -4 in the scaling divides the integer
    // 16 + k mod 16 by 16. Entry 49, for example, is 17 * 2^-4 = 1.0625.
    mpfr_set_ui(x, 16 + k % 16, MPFR_RNDN);
    mpfr_mul_2si(x, x, k / 16 - 3 - 4, MPFR_RNDN);
    mpfr_atan(f, x, MPFR_RNDN);
    const u128 hi = from_mpfr(f);
    to_mpfr(h, hi);
    mpfr_sub(rest, f, h, MPFR_RNDN);
    EXPECT_EQ(hex(B(r16::_TBL_atanl_hi[k])), hex(hi)) << k;
    EXPECT_EQ(hex(B(r16::_TBL_atanl_lo[k])), hex(from_mpfr(rest))) << k;
  }
  mpfr_clears(x, f, h, rest, nullptr);
  EXPECT_EQ(hex(B(r16::_TBL_atanl_hi[0])), hex(mk(0x3FFBFD5BA9AAC2F6, 0xDC65912F313E7D11)));
  EXPECT_EQ(hex(B(r16::_TBL_atanl_lo[0])), hex(mk(0x3F87DEF1672AFB2B, 0xB35B245D926AEFBF)));
  // Entry 48 is x = 1, so its head must be pi/4.
  EXPECT_EQ(hex(B(r16::_TBL_atanl_hi[48])), hex(kPio4));
  EXPECT_EQ(hex(B(r16::_TBL_atanl_lo[48])), hex(mk(0x3F8BCD129024E088, 0xA67CC74020BBEA64)));
  EXPECT_EQ(hex(B(r16::_TBL_atanl_hi[96])), hex(mk(0x3FFF7249FAA996A2, 0x16A33079D20319E7)));
  EXPECT_EQ(hex(B(r16::_TBL_atanl_lo[96])), hex(mk(0x3F8C3E1B04EB88AF, 0x48E1EE1D342892E6)));
}

// ------------------------------------------------------------------ reduction

struct reduced {
  // The reduced argument is head + tail, with x = n pi/2 + head + tail. The tail holds what does
  // not fit into the head's 113 bits.
  u128 head, tail;
  int n;
};

reduced reduce(u128 x) {
  long_double h, t;
  // n can be negative, so callers that want the quadrant take n & 3.
  const int n = r16::__rem_pio2l(L(x), &h, &t);
  return {B(h), B(t), n};
}

// head + tail against the exact x - n pi/2, relative to it.
TEST(QuadTrigReduction, HeadAndTailAgainstMpfr) {
  mpfr_t x, q, r, s, t;
  // The largest argument is close to 2^16384, so its quotient by pi/2 has over 16000 bits before
  // the point. The remaining 600 or so are what is left for the remainder after the subtraction
  // cancels the rest.
  mpfr_inits2(16383 + 600, x, q, r, s, t, nullptr);
  mpfr_t pio2;
  mpfr_init2(pio2, 16383 + 600);
  mpfr_const_pi(pio2, MPFR_RNDN);
  mpfr_div_2ui(pio2, pio2, 1, MPFR_RNDN);
  mpz_t n;
  mpz_init(n);
  std::mt19937_64 rng(301);
  // The first value past pi/4, the neighbours of pi/2, the largest finite number, an ordinary
  // number and a pure power of two are always included; the random arguments follow.
  std::vector<u128> args = {kPio4 + 1, kPio2, kPio2 + 1, mk(0x7ffeffffffffffff, ~0ull), val(1e4), pw2(16383)};
  for (int i = 0; i < 400; ++i) args.push_back(random_bits(rng, -1, 16383));
  for (u128 a : args) {
    for (u128 v : {a, a ^ kSign}) {
      const reduced got = reduce(v);
      to_mpfr(x, v);
      mpfr_div(q, x, pio2, MPFR_RNDN);
      mpfr_get_z(n, q, MPFR_RNDN);
      // Masking a negative n in two's complement gives the same residue as the floored division: n
      // = -1 is quadrant 3 on both sides.
      EXPECT_EQ(got.n & 3, static_cast<int>(mpz_fdiv_ui(n, 4))) << hex(v);
      mpfr_mul_z(r, pio2, n, MPFR_RNDN);
      mpfr_sub(r, x, r, MPFR_RNDN);
      to_mpfr(s, got.head);
      to_mpfr(t, got.tail);
      mpfr_add(s, s, t, MPFR_RNDN);
      mpfr_sub(s, s, r, MPFR_RNDN);
      // The error is taken relative to the remainder and not to x, so an argument close to a
      // multiple of pi/2 must still give a small result with full relative accuracy.
      mpfr_div(s, s, r, MPFR_RNDN);
      // The bound of 2^-150 is out of reach for a head of 113 bits alone, so it also tests the
      // tail.
      EXPECT_LE(std::fabs(mpfr_get_d(s, MPFR_RNDN)), 0x1p-150) << hex(v);
      // The head may pass pi/4 by up to 16 units in the last place, so kernels must accept
      // slightly more than pi/4.
      EXPECT_LE(got.head & ~kSign, kPio4 + 16) << hex(v);
    }
  }
  mpz_clear(n);
  mpfr_clears(x, q, r, s, t, pio2, nullptr);
}

// Up to pi/4 the argument comes back as it is; -x mirrors x exactly; 2^k
// (a single chunk) and the largest finite value reduce like any other.
TEST(QuadTrigReduction, EdgeCases) {
  // The zeros show that the sign of the argument survives in the head, while the tail is +0 even
  // for a negative argument.
  for (u128 v : {kPio4, kPio4 | kSign, val(0.5), static_cast<u128>(0), kSign}) {
    const reduced r = reduce(v);
    EXPECT_EQ(hex(r.head), hex(v));
    EXPECT_EQ(hex(r.tail), hex(static_cast<u128>(0)));
    EXPECT_EQ(r.n, 0);
  }
  // Just below -pi/2: n = -1, quadrant 3.
  const reduced below = reduce(kPio2 | kSign);
  EXPECT_EQ(below.n, -1);
  EXPECT_EQ(below.n & 3, 3);
  EXPECT_EQ(reduce(kPio2).n, 1);
  EXPECT_TRUE(reduce(kPio2).head & kSign);  // the nearest binary128 lies below pi/2
  std::mt19937_64 rng(302);
  for (int i = 0; i < 2000; ++i) {
    // The first 1023 rounds take 2^0, 2^16 and so on up to 2^16352; the rest are random.
    const u128 v = i < 16383 / 16 ? pw2(i * 16) : random_bits(rng, -1, 16383);
    for (int d : kDirections) {
      rounding rd(d);
      // Exact mirroring must hold upward and downward too. There, rounding the sums of a negative
      // argument by themselves would move them the other way, so the sign has to be applied to the
      // finished result.
      const reduced p = reduce(v & ~kSign), m = reduce(v | kSign);
      EXPECT_EQ(hex(m.head), hex(p.head ^ kSign)) << hex(v) << " " << d;
      EXPECT_EQ(hex(m.tail), hex(p.tail ^ kSign)) << hex(v) << " " << d;
      EXPECT_EQ(m.n, -p.n) << hex(v);
    }
  }
}

// The head and tail are the three rounded sums of the companion library's
// doubles, z = y2 + y1, head = z + y0, tail = z - (head - y0), in every
// direction: on arguments of every size, next to multiples of pi/2 (long
// cancellations, zero gaps between the doubles), and on doubles whose
// sums round (long gaps).
TEST(QuadTrigReduction, HeadAndTailAreTheRoundedSumsOfTheDoubles) {
  // The order of operations is part of the expected result. The two small doubles are added first,
  // the large one goes in last, and the tail recovers what that last addition rounded away. Each
  // operation rounds in the current direction, so regrouping them would change bits.
  auto sums = [](const double* y, long_double& head, long_double& tail) {
    const long_double z = long_double(y[2]) + long_double(y[1]);
    head = z + long_double(y[0]);
    tail = z - (head - long_double(y[0]));
  };
  std::mt19937_64 rng(303);
  mpfr_t k_pio2;
  mpfr_init2(k_pio2, 400);
  std::vector<u128> args;
  for (int i = 0; i < 3000; ++i) args.push_back(random_bits(rng, -1, 16383) & ~kSign);
  // k advances by 1 to 7 and is multiplied by a random factor up to 100000, which spreads the
  // multiples of pi/2 over many sizes.
  for (long k = 1; k < 4000; k += 1 + static_cast<long>(rng() % 7)) {
    mpfr_const_pi(k_pio2, MPFR_RNDN);
    mpfr_mul_si(k_pio2, k_pio2, k * (1 + static_cast<long>(rng() % 100000)), MPFR_RNDN);
    mpfr_div_2ui(k_pio2, k_pio2, 1, MPFR_RNDN);
    const u128 near = from_mpfr(k_pio2);
    // Five neighbouring values are taken around each multiple. The cast of a negative j extends
    // its sign to 128 bits, so the unsigned addition wraps and steps down.
    for (int j = -2; j <= 2; ++j) args.push_back(near + static_cast<u128>(static_cast<long>(j)));
  }
  mpfr_clear(k_pio2);
  for (int d : kDirections) {
    rounding rd(d);
    for (u128 v : args) {
      // The arguments were built without a sign, so the shift leaves the exponent alone. They are
      // also normal, which is why the next step may put the implicit leading bit in front of the
      // fraction.
      const int e = static_cast<int>(v >> 112) - 16383;
      const quad_harness::reduction_argument a =
          quad_harness::cut_into_chunks((v & ((static_cast<u128>(1) << 112) - 1)) | static_cast<u128>(1) << 112, e);
      double y[3];
      // Asking for three doubles gives y[0] to y[2], the largest first, which is the order sums
      // relies on.
      const int n = __rem_pio2m(a.chunk, y, a.e0, a.nx, 3, r16::_TBL_ipio2l_inf);
      long_double head, tail;
      sums(y, head, tail);
      const reduced got = reduce(v);
      EXPECT_EQ(got.n, n) << hex(v);
      EXPECT_EQ(hex(got.head), hex(B(head))) << hex(v) << " " << d;
      EXPECT_EQ(hex(got.tail), hex(B(tail))) << hex(v) << " " << d;
    }
  }
}

// The same sums of doubles made to probe them: pieces of one value with
// runs of zeros between them (exact and rounded sums), all-ones pieces
// (carries into the next binade), halfway tails, mixed signs and zeros.
TEST(QuadTrigReduction, SumsOfCraftedDoubles) {
  std::mt19937_64 rng(304);
  // One double in [2^e, 2^(e+1)): a quarter of the time with all significand bits set, a quarter
  // of the time a bare power of two, otherwise with 52 random fraction bits, which convert
  // exactly.
  auto part = [&](int e) {
    switch (rng() % 4) {
      case 0:
        return std::ldexp(0x1.fffffffffffffp0, e);
      case 1:
        return std::ldexp(1.0, e);
      default:
        return std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, e);
    }
  };
  for (int d : kDirections) {
    rounding rd(d);
    for (int i = 0; i < 30000; ++i) {
      const int e0 = static_cast<int>(rng() % 300) - 250;
      // Gaps are short three times out of four and reach 79 bits otherwise, which covers both sums
      // that fit into 113 bits and sums that must round.
      const int g1 = static_cast<int>(rng() % 4 ? rng() % 8 : rng() % 80);
      const int g2 = static_cast<int>(rng() % 4 ? rng() % 10 : rng() % 80);
      // A double has 53 bits, so with g1 = 0 the second begins right below the last bit of the
      // first. For e0 = 0 the first ends at 2^-52 and the second starts at 2^-53.
      double y[3] = {part(e0), part(e0 - 53 - g1), part(e0 - 106 - g1 - g2)};
      if (rng() & 1)
        for (double& p : y) p = -p;
      // One of the two smaller doubles changes sign against the first, so that the sums borrow
      // instead of carrying.
      if (rng() % 16 == 0) y[1 + rng() % 2] *= -1;
      if (rng() % 32 == 0) y[2] = (rng() & 1) ? 0.0 : -0.0;
      // With both lower doubles zero, the head must be y[0] itself and the tail a zero.
      if (rng() % 64 == 0) y[1] = y[2] = 0.0;
      const long_double z = long_double(y[2]) + long_double(y[1]);
      const long_double head = z + long_double(y[0]);
      const long_double tail = z - (head - long_double(y[0]));
      long_double got_head, got_tail;
      // sum_reduced is tested here without the reduction in front of it, on triples that a real
      // argument would rarely produce.
      r16::sum_reduced(y, &got_head, &got_tail);
      ASSERT_EQ(hex(B(got_head)), hex(B(head))) << y[0] << " " << y[1] << " " << y[2] << " " << d;
      ASSERT_EQ(hex(B(got_tail)), hex(B(tail))) << y[0] << " " << y[1] << " " << y[2] << " " << d;
    }
  }
}

// ------------------------------------------------------------------ kernels

constexpr long_double kZero{0, 0, 0, 0};

// The table path's steps at an explicit grid index, to pin down which index
// the kernels pick at the split points.
u128 table_sin_at(const long_double& x, int i, const long_double& xk) {
  constexpr long_double one{0x3fff0000, 0, 0, 0};
  // Coefficients of sin t = t (1 + z (pp[0] + ...)) with z = t t; they lie close to -1/3!, 1/5!
  // and so on up to -1/11!.
  constexpr long_double pp[5] = {{0xbffc5555, 0x55555555, 0x55555555, 0x55504525},
                                 {0x3ff81111, 0x11111111, 0x111110de, 0x0fe1dfc9},
                                 {0xbff2a01a, 0x01a01a01, 0x9d183fea, 0xfb0d0f70},
                                 {0x3fec71de, 0x3a55574d, 0xda2f4b42, 0x8febc48a},
                                 {0xbfe5ae63, 0xca6f8c36, 0x072773a9, 0xb7da0838}};
  // Coefficients of cos t - 1, close to -1/2!, 1/4! and so on. Leaving out the 1 keeps the small
  // difference in full precision.
  constexpr long_double qq[5] = {{0xbffdffff, 0xffffffff, 0xffffffff, 0xfffffaf5},
                                 {0x3ffa5555, 0x55555555, 0x55555554, 0xdfa72d5f},
                                 {0xbff56c16, 0xc16c16c1, 0x6c071082, 0xf4bad126},
                                 {0x3fefa01a, 0x01a0181d, 0x70534a32, 0x5d078b75},
                                 {0xbfe927e4, 0xe0914a3b, 0x4e49bd29, 0x6a570cfd}};
  // The leading zero takes the place of the tail, which is zero in the kernel calls compared with
  // this function. The inner difference is exact, because x and xk are close together.
  const long_double t = kZero - (xk - x);
  const long_double z = t * t;
  const long_double c1 = z * (qq[0] + z * (qq[1] + z * (qq[2] + z * (qq[3] + z * qq[4]))));
  const long_double s1 = t * (one + z * (pp[0] + z * (pp[1] + z * (pp[2] + z * (pp[3] + z * pp[4])))));
  long_double r = r16::_TBL_cosl_hi[i] * s1 + r16::_TBL_sinl_hi[i] * c1;
  // The small terms are collected first and the table head is added last, so that the final
  // addition causes most of the error.
  r = r + r16::_TBL_sinl_lo[i];
  return B(r16::_TBL_sinl_hi[i] + r);
}

TEST(QuadTrigKernels, GridSplit) {
  // 40/256 = 0.15625 and 41/256 = 0.16015625, the first two grid points.
  const long_double k40{0x3ffc4000, 0, 0, 0}, k41{0x3ffc4800, 0, 0, 0};
  // 0.15625 itself: index 0 with t = y.
  EXPECT_EQ(hex(B(r16::__k_sinl(k40, kZero))), hex(B(r16::_TBL_sinl_hi[0] + r16::_TBL_sinl_lo[0])));
  // Halfway between these grid points word 0 is 0x3ffc4400. A word of 0x3ffc43ff must still choose
  // index 0, whatever the lower words hold, and 0x3ffc4400 must choose index 1.
  const long_double lo43ff{0x3ffc43ff, 0x12345678, 0x9abcdef0, 0x0fedcba9};
  const long_double lo4400{0x3ffc4400, 0, 0, 1};
  EXPECT_EQ(hex(B(r16::__k_sinl(lo43ff, kZero))), hex(table_sin_at(lo43ff, 0, k40)));
  EXPECT_EQ(hex(B(r16::__k_sinl(lo4400, kZero))), hex(table_sin_at(lo4400, 1, k41)));
  // pi/4 and word 0 0x3ffe93ff use the last grid point, k = 200.
  const long_double k200{0x3ffe9000, 0, 0, 0};
  // The next step of 1/64 would put a grid point at 204/256, and the halfway word to it is
  // 0x3ffe9400. This is the largest value below that.
  const long_double w93ff{0x3ffe93ff, 0xffffffff, 0xffffffff, 0xffffffff};
  EXPECT_EQ(hex(B(r16::__k_sinl(L(kPio4), kZero))), hex(table_sin_at(L(kPio4), 74, k200)));
  EXPECT_EQ(hex(B(r16::__k_sinl(w93ff, kZero))), hex(table_sin_at(w93ff, 74, k200)));
  // Just below 0.15625: the eight-term polynomials, accurate there.
  mpfr_t x, f;
  mpfr_inits2(300, x, f, nullptr);
  const u128 below = mk(0x3ffc3fffffffffff, ~0ull);
  to_mpfr(x, below);
  mpfr_sin(f, x, MPFR_RNDN);
  EXPECT_LE(ulp_error(B(r16::__k_sinl(L(below), kZero)), f), 0.75);
  mpfr_cos(f, x, MPFR_RNDN);
  EXPECT_LE(ulp_error(B(r16::__k_cosl(L(below), kZero)), f), 0.75);
  mpfr_clears(x, f, nullptr);
}

// sin(-x - y) = -sin(x + y) and cos(-x - y) = cos(x + y) on the table path
// in every direction; tan(-x - y) = -tan(x + y) when rounding to nearest or
// toward zero (the negative tangent is rounded as the negative number it
// is); the combined kernel gives the separate kernels' values; zeros keep
// their signs.
TEST(QuadTrigKernels, SignsAndCombinedKernel) {
  std::mt19937_64 rng(303);
  for (int i = 0; i < 3000; ++i) {
    u128 xv = random_bits(rng, -60, -1) & ~kSign;
    // Arguments beyond the reach of the last grid point are replaced by values near 0.779 that
    // keep their low 48 bits.
    if (xv >= mk(0x3ffe940000000000, 0)) xv = mk(0x3ffe8f0000000000, 0) | (xv & 0xffffffffffffull);
    const long_double x = L(xv);
    // The factor is 2^-115 with a random last word, so y stays below half a unit of x, as the tail
    // of a reduced argument does. Every other round has no tail at all.
    const long_double y = (i & 1) ? kZero : x * long_double{0x3f8c0000, 0, 0, static_cast<u32>(rng())};
    const int d = kDirections[i & 3];
    rounding rd(d);
    long_double c;
    const long_double s = r16::__k_sincosl(x, y, &c);
    EXPECT_EQ(hex(B(s)), hex(B(r16::__k_sinl(x, y)))) << hex(xv);
    EXPECT_EQ(hex(B(c)), hex(B(r16::__k_cosl(x, y)))) << hex(xv);
    // From 0.15625 on the table path is in use; the mirror checks are confined to it.
    if (xv >= mk(0x3ffc400000000000, 0)) {
      EXPECT_EQ(hex(B(r16::__k_sinl(-x, -y))), hex(B(s) ^ kSign)) << hex(xv) << " " << d;
      EXPECT_EQ(hex(B(r16::__k_cosl(-x, -y))), hex(B(c))) << hex(xv) << " " << d;
      // The direction test is part of the loop condition, so the loop does not run at all when
      // rounding upward or downward. Both values of the last argument are covered.
      for (int k = 0; k < 2 && (d == FE_TONEAREST || d == FE_TOWARDZERO); ++k)
        EXPECT_EQ(hex(B(r16::__k_tanl(-x, -y, k))), hex(B(r16::__k_tanl(x, y, k)) ^ kSign)) << hex(xv) << " " << d;
    }
  }
  for (u128 z : {static_cast<u128>(0), kSign}) {
    EXPECT_EQ(hex(B(r16::__k_sinl(L(z), kZero))), hex(z));
    EXPECT_EQ(hex(B(r16::__k_cosl(L(z), kZero))), hex(kOne));
    EXPECT_EQ(hex(B(r16::__k_tanl(L(z), kZero, 0))), hex(z));
  }
}

// ------------------------------------------------------------------ radians

struct sc {
  u128 s, c;
};
// Returns both results as bits, so that callers can compare them with the separate functions.
sc sincos_of(u128 x) {
  long_double s, c;
  r16::sincosl(L(x), &s, &c);
  return {B(s), B(c)};
}

TEST(QuadTrig, SpecialValues) {
  for (int d : kDirections) {
    rounding rd(d);
    for (u128 z : {static_cast<u128>(0), kSign}) {
      EXPECT_EQ(hex(B(r16::sinl(L(z)))), hex(z));
      EXPECT_EQ(hex(B(r16::cosl(L(z)))), hex(kOne));
      EXPECT_EQ(hex(B(r16::tanl(L(z)))), hex(z));
      EXPECT_EQ(hex(sincos_of(z).s), hex(z));
      EXPECT_EQ(hex(sincos_of(z).c), hex(kOne));
    }
    // Below 2^-57 sine and tangent return x, cosine 1.
    for (u128 t : {static_cast<u128>(1), mk(0x3fc5ffffffffffff, ~0ull), pw2(-100) | kSign}) {
      // The bits must equal the argument even when rounding upward or downward, so no step to a
      // neighbouring value is allowed. The smallest subnormal is among the arguments.
      EXPECT_EQ(hex(B(r16::sinl(L(t)))), hex(t));
      EXPECT_EQ(hex(B(r16::tanl(L(t)))), hex(t));
      EXPECT_EQ(hex(B(r16::cosl(L(t)))), hex(kOne));
    }
    // Both infinities, a quiet NaN and a signalling NaN must all give a NaN.
    for (u128 v : {kInf, kInf | kSign, kNan, mk(0x7fff000000000000, 1)}) {
      EXPECT_TRUE(is_nan_bits(B(r16::sinl(L(v))))) << hex(v);
      EXPECT_TRUE(is_nan_bits(B(r16::cosl(L(v))))) << hex(v);
      EXPECT_TRUE(is_nan_bits(B(r16::tanl(L(v))))) << hex(v);
      const sc r = sincos_of(v);
      EXPECT_TRUE(is_nan_bits(r.s));
      // Sine and cosine must be the same NaN, bit for bit.
      EXPECT_EQ(hex(r.s), hex(r.c));
    }
  }
}

// The binary128 nearest pi/2 lies below it: cosine about 4.3359e-35 > 0.
TEST(QuadTrig, NearestToHalfPi) {
  mpfr_t x, f;
  mpfr_inits2(400, x, f, nullptr);
  to_mpfr(x, kPio2);
  mpfr_cos(f, x, MPFR_RNDN);
  // The cosine here is almost exactly the distance from kPio2 to pi/2. The whole result comes from
  // digits of pi/2 beyond the 113th, so a reduction that kept too few of them would fail.
  const u128 c = B(r16::cosl(L(kPio2)));
  EXPECT_FALSE(c & kSign);
  EXPECT_NEAR(static_cast<double>(r16::cosl(L(kPio2))), 4.33590506506e-35, 1e-45);
  EXPECT_LE(ulp_error(c, f), 1.0);
  // The sine differs from 1 by about half the square of that cosine, near 1e-69, while half a unit
  // below 1 is near 5e-35. It must therefore round to 1.
  EXPECT_EQ(hex(B(r16::sinl(L(kPio2)))), hex(kOne));
  EXPECT_EQ(hex(sincos_of(kPio2).c), hex(c));
  EXPECT_EQ(hex(sincos_of(kPio2).s), hex(kOne));
  mpfr_clears(x, f, nullptr);
}

// Up to word 0 0x3ffe9220 the kernels see the argument itself.
TEST(QuadTrig, UnreducedJustAbovePiOverFour) {
  for (u128 v : {kPio4 + 1, mk(0x3ffe9220ffffffff, ~0ull), mk(0x3ffe921000000000, 77)}) {
    // These arguments stay below word 0 0x3ffe9400, the limit of the last grid point, so the
    // kernels can take them with a zero tail.
    EXPECT_EQ(hex(B(r16::sinl(L(v)))), hex(B(r16::__k_sinl(L(v), kZero))));
    EXPECT_EQ(hex(B(r16::cosl(L(v)))), hex(B(r16::__k_cosl(L(v), kZero))));
    EXPECT_EQ(hex(B(r16::tanl(L(v)))), hex(B(r16::__k_tanl(L(v), kZero, 0))));
  }
  const u128 reduced_from = mk(0x3ffe922100000000, 0);
  long_double h, t;
  EXPECT_EQ(r16::__rem_pio2l(L(reduced_from), &h, &t), 1);
  // With n = 1 the argument is pi/2 + h + t, and its sine is the cosine of h + t.
  EXPECT_EQ(hex(B(r16::sinl(L(reduced_from)))), hex(B(r16::__k_cosl(h, t))));
}

// sin, tan odd and cos even bit for bit when rounding to nearest or toward
// zero; sincos gives sin and cos; the twins their functions, in every
// direction.
TEST(QuadTrig, SymmetryTwinsAndSincos) {
  std::mt19937_64 rng(304);
  for (int i = 0; i < 4000; ++i) {
    // The four bands are values below 1, moderate ones, the rest of the range up to its end, and
    // values around pi/4, where the choice to reduce is made.
    const int band = i % 4;
    const u128 v = band == 0   ? random_bits(rng, -40, -1)
                   : band == 1 ? random_bits(rng, 0, 30)
                   : band == 2 ? random_bits(rng, 30, 16383)
                               : random_bits(rng, -3, 2);
    const u128 p = v & ~kSign, m = v | kSign;
    // Dividing by 4 before the mask lets every band meet every direction. With i & 3 each band
    // would be tied to a single one.
    const int d = kDirections[(i / 4) & 3];
    rounding rd(d);
    const u128 sp = B(r16::sinl(L(p))), cp = B(r16::cosl(L(p))), tp = B(r16::tanl(L(p)));
    // Upward and downward are left out because they are not symmetric: rounding -v up is the
    // negative of rounding v down.
    if (d == FE_TONEAREST || d == FE_TOWARDZERO) {
      EXPECT_EQ(hex(B(r16::sinl(L(m)))), hex(sp ^ kSign)) << hex(p) << " " << d;
      EXPECT_EQ(hex(B(r16::cosl(L(m)))), hex(cp)) << hex(p) << " " << d;
      EXPECT_EQ(hex(B(r16::tanl(L(m)))), hex(tp ^ kSign)) << hex(p) << " " << d;
    }
    const sc both = sincos_of(p);
    EXPECT_EQ(hex(both.s), hex(sp)) << hex(p) << " " << d;
    EXPECT_EQ(hex(both.c), hex(cp)) << hex(p) << " " << d;
    const long_double lv = L(v);
    EXPECT_EQ(hex(B(r16::__Qsin_ld(&lv))), hex(B(r16::sinl(lv))));
    EXPECT_EQ(hex(B(r16::__Qcos_ld(&lv))), hex(B(r16::cosl(lv))));
    EXPECT_EQ(hex(B(r16::__Qtan_ld(&lv))), hex(B(r16::tanl(lv))));
  }
}

// Accuracy in round-to-nearest on a reduced count (the accuracy tool runs
// the full sets).
TEST(QuadTrig, RadiansAgainstMpfr) {
  mpfr_t x, f;
  // 113 bits hold any of these arguments exactly, so the reference has just its own rounding at
  // 300 bits.
  mpfr_init2(x, 113);
  mpfr_init2(f, 300);
  std::mt19937_64 rng(305);
  double worst[3] = {0, 0, 0};
  for (int i = 0; i < 1500; ++i) {
    const u128 v = i % 3 == 0 ? random_bits(rng, -30, -1) : i % 3 == 1 ? random_bits(rng, 0, 30) : random_bits(rng, 30, 16383);
    to_mpfr(x, v);
    mpfr_sin(f, x, MPFR_RNDN);
    // The largest error is collected and compared once after the loop, separately for sine, cosine
    // and tangent.
    worst[0] = std::max(worst[0], ulp_error(B(r16::sinl(L(v))), f));
    mpfr_cos(f, x, MPFR_RNDN);
    worst[1] = std::max(worst[1], ulp_error(B(r16::cosl(L(v))), f));
    mpfr_tan(f, x, MPFR_RNDN);
    worst[2] = std::max(worst[2], ulp_error(B(r16::tanl(L(v))), f));
  }
  EXPECT_LE(worst[0], 1.0);
  EXPECT_LE(worst[1], 1.0);
  EXPECT_LE(worst[2], 2.0);
  mpfr_clears(x, f, nullptr);
}

// ------------------------------------------------------------------ degrees

TEST(QuadTrigDegrees, MultiplesOfNinety) {
  // The table fixes the signs of zeros too. Sine and tangent are odd, so 180 and -180 give zeros
  // of opposite sign; cosine is even, so 270 and -270 both give -0. The tangent takes the sign of
  // its infinity from the argument: +inf at 90 and 270, -inf at -90 and -270.
  const u128 z = 0, mz = kSign, one = kOne, m1 = kOne | kSign, inf = kInf, minf = kInf | kSign;
  const struct {
    double x;
    u128 s, c, t;
  } rows[] = {
      {0.0, z, one, z},      {-0.0, mz, one, mz},     {90, one, z, inf},     {180, mz, m1, z},
      {270, m1, mz, inf},    {360, z, one, z},        {-90, m1, z, minf},    {-180, z, m1, mz},
      {-270, one, mz, minf}, {-360, mz, one, mz},     {720, z, one, z},      {-450, m1, z, minf},
  };
  for (int d : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO}) {
    rounding rd(d);
    for (const auto& r : rows) {
      const long_double x(r.x);
      EXPECT_EQ(hex(B(r16::sindl(x))), hex(r.s)) << r.x << " " << d;
      EXPECT_EQ(hex(B(r16::cosdl(x))), hex(r.c)) << r.x << " " << d;
      EXPECT_EQ(hex(B(r16::tandl(x))), hex(r.t)) << r.x << " " << d;
      long_double s, c;
      r16::sincosdl(x, &s, &c);
      EXPECT_EQ(hex(B(s)), hex(r.s)) << r.x << " " << d;
      EXPECT_EQ(hex(B(c)), hex(r.c)) << r.x << " " << d;
    }
  }
  // Downward, exact zero differences are -0: only the magnitudes stay.
  rounding rd(FE_DOWNWARD);
  for (const auto& r : rows) {
    const long_double x(r.x);
    // The sign is masked on both sides of the comparison, so values, infinities and zeros are
    // still checked by magnitude.
    EXPECT_EQ(hex(B(r16::sindl(x)) & ~kSign), hex(r.s & ~kSign)) << r.x;
    EXPECT_EQ(hex(B(r16::cosdl(x)) & ~kSign), hex(r.c & ~kSign)) << r.x;
    EXPECT_EQ(hex(B(r16::tandl(x)) & ~kSign), hex(r.t & ~kSign)) << r.x;
  }
}

TEST(QuadTrigDegrees, ExactReductionAndSpecialValues) {
  // 360 2^100 + 30 reduces exactly to 30.
  const long_double big = long_double(360.0) * L(pw2(100)) + long_double(30.0);
  EXPECT_EQ(hex(B(r16::sindl(big))), hex(B(r16::sindl(long_double(30.0)))));
  EXPECT_EQ(hex(B(r16::cosdl(big))), hex(B(r16::cosdl(long_double(30.0)))));
  for (u128 v : {kInf, kInf | kSign, kNan}) {
    EXPECT_TRUE(is_nan_bits(B(r16::sindl(L(v)))));
    EXPECT_TRUE(is_nan_bits(B(r16::cosdl(L(v)))));
    EXPECT_TRUE(is_nan_bits(B(r16::tandl(L(v)))));
    long_double s, c;
    r16::sincosdl(L(v), &s, &c);
    EXPECT_TRUE(is_nan_bits(B(c)));
    EXPECT_EQ(hex(B(s)), hex(B(c)));
  }
  // Just below 360 degrees rounding upward: the quotient by 45 rounds to 8.
  rounding rd(FE_UPWARD);
  // One unit below 360 the sine is tiny and negative, so a reduction that lost the last bit would
  // be far outside the bound.
  const u128 below360 = B(long_double(360.0)) - 1;
  mpfr_t x, f;
  mpfr_inits2(300, x, f, nullptr);
  to_mpfr(x, below360);
  // A full circle of 360 units makes MPFR take the argument in degrees, with no rounded conversion
  // to radians in the reference.
  mpfr_sinu(f, x, 360, MPFR_RNDN);
  EXPECT_LE(ulp_error(B(r16::sindl(L(below360))), f), 2.0);
  mpfr_clears(x, f, nullptr);
}

TEST(QuadTrigDegrees, DegreesToRadiansHeadAndTail) {
  mpfr_t t, p, h;
  mpfr_inits2(600, t, p, h, nullptr);
  std::mt19937_64 rng(306);
  for (int i = 0; i < 500; ++i) {
    const u128 v = random_bits(rng, -20, 5);
    long_double hi, lo;
    // hi and lo are output references, and together they represent v pi/180.
    r16::multpi_180L(L(v), hi, lo);
    to_mpfr(t, v);
    mpfr_const_pi(p, MPFR_RNDN);
    mpfr_mul(p, p, t, MPFR_RNDN);
    mpfr_div_ui(p, p, 180, MPFR_RNDN);
    EXPECT_EQ(hex(B(r16::long_double(hi) + lo)), hex(B(hi))) << hex(v);  // lo is a tail of hi
    to_mpfr(h, B(hi));
    to_mpfr(t, B(lo));
    mpfr_add(h, h, t, MPFR_RNDN);
    mpfr_sub(h, h, p, MPFR_RNDN);
    mpfr_div(h, h, p, MPFR_RNDN);
    // The pair must be accurate to 2^-140, well beyond what hi can hold by itself.
    EXPECT_LE(std::fabs(mpfr_get_d(h, MPFR_RNDN)), 0x1p-140) << hex(v);
  }
  mpfr_clears(t, p, h, nullptr);
}

TEST(QuadTrigDegrees, AgainstMpfrAndTwins) {
  mpfr_t x, f;
  mpfr_init2(x, 113);
  mpfr_init2(f, 300);
  std::mt19937_64 rng(307);
  double worst[3] = {0, 0, 0};
  for (int i = 0; i < 3000; ++i) {
    // Half the arguments lie below 2^10. The others reach 2^201, where the result depends on an
    // exact reduction by the period.
    const u128 v = i % 2 ? random_bits(rng, -20, 9) : random_bits(rng, 9, 200);
    const long_double lv = L(v);
    to_mpfr(x, v);
    const u128 s = B(r16::sindl(lv)), c = B(r16::cosdl(lv)), t = B(r16::tandl(lv));
    mpfr_sinu(f, x, 360, MPFR_RNDN);
    // Where the reference is exactly zero there is no unit to measure the error in, so the
    // argument is passed over. The tangent also passes over its infinities.
    if (!mpfr_zero_p(f)) worst[0] = std::max(worst[0], ulp_error(s, f));
    mpfr_cosu(f, x, 360, MPFR_RNDN);
    if (!mpfr_zero_p(f)) worst[1] = std::max(worst[1], ulp_error(c, f));
    mpfr_tanu(f, x, 360, MPFR_RNDN);
    if (!mpfr_zero_p(f) && !mpfr_inf_p(f)) worst[2] = std::max(worst[2], ulp_error(t, f));
    EXPECT_EQ(hex(B(r16::__Qsind_ld(&lv))), hex(s));
    EXPECT_EQ(hex(B(r16::__Qcosd_ld(&lv))), hex(c));
    EXPECT_EQ(hex(B(r16::__Qtand_ld(&lv))), hex(t));
  }
  EXPECT_LE(worst[0], 2.0);
  EXPECT_LE(worst[1], 2.0);
  EXPECT_LE(worst[2], 2.0);
  mpfr_clears(x, f, nullptr);
}

sc sincospi_of(u128 x) {
  long_double s, c;
  r16::sincospil(L(x), &s, &c);
  return {B(s), B(c)};
}

TEST(QuadTrigPiUnits, MultiplesOfOneHalf) {
  // The large rows follow from the spacing of binary128. At 2^111 the last bit is worth 1/2, so
  // adding 1 to the pattern gives 2^111 + 1/2, which must behave like 1/2. At 2^112 the last bit
  // is worth 1 and separates even from odd integers, and from 2^113 on every value is even.
  const u128 z = 0, mz = kSign, one = kOne, m1 = kOne | kSign;
  const struct {
    u128 x, s, c;
  } rows[] = {
      {0, z, one},
      {kSign, mz, one},
      {val(0.5), one, z},
      {val(1), mz, m1},
      {val(1.5), m1, mz},
      {val(2), z, one},
      {val(-0.5), m1, z},
      {val(-1), z, m1},
      {val(-1.5), one, mz},
      {val(-2), mz, one},
      {val(2.5), one, z},
      {pw2(111) | 1, one, z},         // 2^111 + 1/2
      {pw2(112) | 1, mz, m1},         // 2^112 + 1
      {pw2(113), z, one},             // even integers
      {pw2(113) | kSign, mz, one},
      {pw2(111) | 3, m1, mz},         // 2^111 + 3/2
      {pw2(112) | 1 | kSign, z, m1},  // -(2^112 + 1)
  };
  for (int d : kDirections) {
    rounding rd(d);
    for (const auto& r : rows) {
      // Signs of zeros must hold in all four directions, downward included, so the full bits are
      // compared.
      const sc got = sincospi_of(r.x);
      EXPECT_EQ(hex(got.s), hex(r.s)) << hex(r.x) << " " << d;
      EXPECT_EQ(hex(got.c), hex(r.c)) << hex(r.x) << " " << d;
    }
    for (u128 v : {kInf, kNan}) {
      const sc got = sincospi_of(v);
      EXPECT_TRUE(is_nan_bits(got.c));
      EXPECT_EQ(hex(got.s), hex(got.c));
    }
  }
}

TEST(QuadTrigPiUnits, QuarterAndAgainstMpfr) {
  constexpr long_double pi{0x4000921f, 0xb54442d1, 0x8469898c, 0xc51701b8};
  long_double ks, kc;
  // Multiplying by 1/4 changes just the exponent, so the kernel gets pi/4 exactly as rounded. The
  // results are the expected values for both arguments below.
  ks = r16::__k_sincosl(pi * long_double(0.25), kZero, &kc);
  // 0.25 + 2^111 ties to 2^111: n = 0, r = 1/4, the kernel at pi/4.
  EXPECT_EQ(hex(sincospi_of(val(0.25)).s), hex(B(ks)));
  // Near 2^111 the spacing is 1/2, so adding 2^111 rounds the argument to a multiple of 1/2. 1/4
  // lies midway between 0 and 1/2, and the tie goes to the even one.
  EXPECT_EQ(hex(sincospi_of(val(0.25)).c), hex(B(kc)));
  // 0.75: n = 2, r = -1/4.
  EXPECT_EQ(hex(sincospi_of(val(0.75)).s), hex(B(ks)));
  // n counts halves, so n = 2 stands for an angle of pi. The argument is pi - pi/4, with the same
  // sine and the opposite cosine.
  EXPECT_EQ(hex(sincospi_of(val(0.75)).c), hex(B(kc) ^ kSign));
  mpfr_t x, f;
  mpfr_init2(x, 113);
  mpfr_init2(f, 300);
  std::mt19937_64 rng(308);
  for (int i = 0; i < 2000; ++i) {
    // Below 2^111 neighbouring values are at most 1/4 apart, so even the largest arguments can
    // have a fraction that matters.
    const u128 v = random_bits(rng, -30, 110);
    const sc got = sincospi_of(v);
    to_mpfr(x, v);
    mpfr_sinpi(f, x, MPFR_RNDN);
    if (!mpfr_zero_p(f)) {
      EXPECT_LE(ulp_error(got.s, f), 2.0) << hex(v);
    }
    mpfr_cospi(f, x, MPFR_RNDN);
    if (!mpfr_zero_p(f)) {
      EXPECT_LE(ulp_error(got.c, f), 2.0) << hex(v);
    }
  }
  mpfr_clears(x, f, nullptr);
}

// ------------------------------------------------------------------ arctangents

TEST(QuadTrigAtan, EdgeCases) {
  for (u128 v : {static_cast<u128>(0), kSign, static_cast<u128>(5), pw2(-59), pw2(-59) | kSign,
                 mk(0x3fc4ffffffffffff, ~0ull)})
    EXPECT_EQ(hex(B(r16::atanl(L(v)))), hex(v));
  // As kPio2 lies below pi/2, rounding pi/2 away from zero gives the next value up.
  const u128 pio2_up = kPio2 + 1;
  {
    rounding rd(FE_TONEAREST);
    EXPECT_EQ(hex(B(r16::atanl(L(kInf)))), hex(kPio2));
    EXPECT_EQ(hex(B(r16::atanl(L(kInf | kSign)))), hex(kPio2 | kSign));
    EXPECT_EQ(hex(B(r16::atanl(L(kOne)))), hex(kPio4));
    // At 2^115 the exact result is pi/2 - 2^-115. pi/2 is about 0.225 units above kPio2 and 2^-115
    // is 0.125 units, so the result still rounds to kPio2.
    for (u128 v : {pw2(115), mk(0x7ffeffffffffffff, ~0ull)}) {
      EXPECT_EQ(hex(B(r16::atanl(L(v)))), hex(kPio2));
      EXPECT_EQ(hex(B(r16::atanl(L(v | kSign)))), hex(kPio2 | kSign));
    }
  }
  {
    rounding rd(FE_UPWARD);
    EXPECT_EQ(hex(B(r16::atanl(L(kInf)))), hex(pio2_up));
    // The exact result is slightly below pi/2 but above kPio2, so rounding upward must give the
    // next value.
    EXPECT_EQ(hex(B(r16::atanl(L(pw2(200))))), hex(pio2_up));
  }
  {
    rounding rd(FE_DOWNWARD);
    EXPECT_EQ(hex(B(r16::atanl(L(kInf | kSign)))), hex(pio2_up | kSign));
  }
  EXPECT_TRUE(is_nan_bits(B(r16::atanl(L(kNan)))));
  EXPECT_TRUE(is_nan_bits(B(r16::atanl(L(mk(0x7fff000000000000, 1))))));
  // Each path near its bounds, against MPFR: below 1/8, 1/8, 1 + 2^-40 (the
  // short polynomial), 7.9, 8, 65, 2^39.
  mpfr_t x, f;
  mpfr_init2(x, 113);
  mpfr_init2(f, 300);
  const u128 args[] = {mk(0x3ffbffffffffffff, ~0ull), val(0.125), kOne | 1ull << 40 << 32 >> 32, val(7.9), val(8), val(65),
                       pw2(39), pw2(39) - 1, val(64.9), pw2(-21), pw2(-30), pw2(-29)};
  for (u128 a : args) {
    // Each argument is tried with both signs.
    for (u128 v : {a, a | kSign}) {
      to_mpfr(x, v);
      mpfr_atan(f, x, MPFR_RNDN);
      EXPECT_LE(ulp_error(B(r16::atanl(L(v))), f), 1.0) << hex(v);
    }
  }
  mpfr_clears(x, f, nullptr);
}

TEST(QuadTrigAtan, OddInNearestAndTwins) {
  std::mt19937_64 rng(309);
  mpfr_t x, f;
  mpfr_init2(x, 113);
  mpfr_init2(f, 300);
  double worst = 0;
  for (int i = 0; i < 4000; ++i) {
    // Half the arguments spread over 2^-120 to 2^121; the other half stay between 1/8 and 8, the
    // range the arctangent tables span.
    const u128 v = i % 2 ? random_bits(rng, -120, 120) : random_bits(rng, -3, 2);
    const long_double lv = L(v), mv = L(v ^ kSign);
    {
      rounding rd(FE_TONEAREST);
      EXPECT_EQ(hex(B(r16::atanl(mv))), hex(B(r16::atanl(lv)) ^ kSign)) << hex(v);
      to_mpfr(x, v);
      mpfr_atan(f, x, MPFR_RNDN);
      worst = std::max(worst, ulp_error(B(r16::atanl(lv)), f));
    }
    // Set after the block above, so that the error is measured to nearest while the twins are
    // compared in changing directions.
    rounding rd(kDirections[i & 3]);
    EXPECT_EQ(hex(B(r16::__Qatan_ld(&lv))), hex(B(r16::atanl(lv))));
    EXPECT_EQ(hex(B(r16::__Qatand_ld(&lv))), hex(B(r16::atandl(lv))));
  }
  EXPECT_LE(worst, 1.0);
  mpfr_clears(x, f, nullptr);
}

TEST(QuadTrigAtan2, SignedZerosAndInfinities) {
  const u128 z = 0, mz = kSign, pi = kPi, mpi = kPi | kSign;
  const u128 pio2 = kPio2, mpio2 = kPio2 | kSign, pio4 = kPio4, mpio4 = kPio4 | kSign;
  const u128 pi3o4 = mk(0x40002d97c7f3321d, 0x234f272993d1414a), mpi3o4 = pi3o4 | kSign;
  const u128 two = val(2), inf = kInf, minf = kInf | kSign;
  // The columns follow the order of the call, y before x, and then the expected result.
  const struct {
    u128 y, x, want;
  } rows[] = {
      {z, z, z},         {mz, z, mz},       {z, mz, pi},        {mz, mz, mpi},        {z, two, z},
      {mz, two, mz},     {z, two | kSign, pi}, {mz, two | kSign, mpi}, {z, inf, z},     {mz, inf, mz},
      {z, minf, pi},     {mz, minf, mpi},   {two, z, pio2},     {two, mz, pio2},      {two | kSign, z, mpio2},
      {two | kSign, mz, mpio2}, {inf, inf, pio4}, {minf, inf, mpio4}, {inf, minf, pi3o4}, {minf, minf, mpi3o4},
      {two, inf, z},     {two | kSign, inf, mz}, {two, minf, pi}, {two | kSign, minf, mpi}, {inf, two, pio2},
      {minf, two, mpio2}, {inf, two | kSign, pio2}, {minf, z, mpio2},
      {kOne, pw2(-121), pio2},        // k = 121
      {pw2(-121), two | kSign, pi},   // k = -122, x negative
      {pw2(-121), two, pw2(-122)},    // atanl(2^-122)
  };
  // The expected constants are pi and its fractions rounded to nearest, so the direction is fixed
  // for the table.
  rounding rd(FE_TONEAREST);
  for (const auto& r : rows)
    EXPECT_EQ(hex(B(r16::atan2l(L(r.y), L(r.x)))), hex(r.want)) << hex(r.y) << " " << hex(r.x);
  EXPECT_TRUE(is_nan_bits(B(r16::atan2l(L(kNan), L(kOne)))));
  EXPECT_TRUE(is_nan_bits(B(r16::atan2l(L(kOne), L(kNan)))));
  // x = 1 is atanl(y) for any y.
  std::mt19937_64 rng(310);
  for (int i = 0; i < 200; ++i) {
    const u128 y = random_bits(rng, -200, 200);
    // Equal bits are required here, so dividing by 1 must not add a rounding of its own.
    EXPECT_EQ(hex(B(r16::atan2l(L(y), L(kOne)))), hex(B(r16::atanl(L(y)))));
  }
  // The expected degree result is the rounded product of 180/pi and the radian result, not the
  // mathematical value 45.
  EXPECT_EQ(hex(B(r16::atan2dl(L(kOne), L(kOne)))), hex(B(L(kPitod) * L(kPio4))));
  // Upward, the constants move one step outward where they are rounded up.
  rounding up(FE_UPWARD);
  EXPECT_EQ(hex(B(r16::atan2l(L(two), L(z)))), hex(pio2 + 1));
  // kPi lies below pi just as kPio2 lies below pi/2, so it also moves up by one unit.
  EXPECT_EQ(hex(B(r16::atan2l(L(z), L(two | kSign)))), hex(pi + 1));
}

TEST(QuadTrigAtan2, AgainstMpfrAndTwins) {
  mpfr_t x, y, f;
  mpfr_inits2(113, x, y, nullptr);
  mpfr_init2(f, 300);
  std::mt19937_64 rng(311);
  double worst = 0, worst_d = 0;
  for (int i = 0; i < 3000; ++i) {
    const u128 a = i % 2 ? random_bits(rng, -100, 100) : random_bits(rng, -3, 3);
    const u128 b = i % 2 ? random_bits(rng, -100, 100) : random_bits(rng, -3, 3);
    const long_double ya = L(a), xb = L(b);
    to_mpfr(y, a);
    to_mpfr(x, b);
    mpfr_atan2(f, y, x, MPFR_RNDN);
    worst = std::max(worst, ulp_error(B(r16::atan2l(ya, xb)), f));
    // With 360 units to the circle MPFR gives the angle in degrees directly, so worst_d includes
    // the error of the conversion.
    mpfr_atan2u(f, y, x, 360, MPFR_RNDN);
    worst_d = std::max(worst_d, ulp_error(B(r16::atan2dl(ya, xb)), f));
    EXPECT_EQ(hex(B(r16::__Qatan2_ld(&ya, &xb))), hex(B(r16::atan2l(ya, xb))));
    EXPECT_EQ(hex(B(r16::__Qatn2d_ld(&ya, &xb))), hex(B(r16::atan2dl(ya, xb))));
    // The result in units of pi must be the radian result divided by the rounded pi, so it carries
    // both roundings.
    EXPECT_EQ(hex(B(r16::atan2pil(ya, xb))), hex(B(r16::atan2l(ya, xb) / L(kPi))));
  }
  EXPECT_LE(worst, 1.5);
  // The radian result's error, 180/pi's rounding and the product's.
  EXPECT_LE(worst_d, 3.0);
  mpfr_clears(x, y, f, nullptr);
}

TEST(QuadTrigAsinAcos, EdgeCases) {
  rounding rd(FE_TONEAREST);
  // Arguments this small, and both zeros, must come back unchanged, with the sign kept.
  for (u128 v : {static_cast<u128>(0), kSign, val(1e-21), val(-1e-21)}) EXPECT_EQ(hex(B(r16::asinl(L(v)))), hex(v));
  EXPECT_EQ(hex(B(r16::asinl(L(kOne)))), hex(kPio2));
  EXPECT_EQ(hex(B(r16::asinl(L(kOne | kSign)))), hex(kPio2 | kSign));
  EXPECT_EQ(hex(B(r16::acosl(L(kOne)))), hex(static_cast<u128>(0)));
  EXPECT_EQ(hex(B(r16::acosl(L(kOne | kSign)))), hex(kPi));
  EXPECT_EQ(hex(B(r16::acosl(L(0)))), hex(kPio2));
  // As with atan2dl, the degree functions are expected to be the radian result times the rounded
  // 180/pi.
  EXPECT_EQ(hex(B(r16::asindl(L(kOne)))), hex(B(L(kPitod) * L(kPio2))));
  EXPECT_EQ(hex(B(r16::acosdl(L(kOne | kSign)))), hex(B(L(kPitod) * L(kPi))));
  // Finite arguments outside [-1, 1], infinities and NaN must all give a NaN in the four
  // functions.
  for (u128 v : {val(2), val(-2), kInf, kInf | kSign, kNan}) {
    EXPECT_TRUE(is_nan_bits(B(r16::asinl(L(v))))) << hex(v);
    EXPECT_TRUE(is_nan_bits(B(r16::acosl(L(v))))) << hex(v);
    EXPECT_TRUE(is_nan_bits(B(r16::asindl(L(v))))) << hex(v);
    EXPECT_TRUE(is_nan_bits(B(r16::acosdl(L(v))))) << hex(v);
  }
  // acos(-1) is twice pi/2 + tiny and acos(1) is +0, whatever the direction.
  for (int d : kDirections) {
    rounding r(d);
    // The second term, near 2^-133, is far below half a unit of kPio2. The sum is therefore kPio2
    // except when rounding upward, where it is the next value. Doubling is exact, so the expected
    // result is kPi or one unit more.
    const long_double h = L(kPio2) + long_double{0x3f7a16c2, 0x62777579, 0xc58c4647, 0x5896767b};
    EXPECT_EQ(hex(B(r16::acosl(L(kOne | kSign)))), hex(B(h + h))) << d;
    // When rounding downward an exact difference such as 1 - 1 is -0, so a plain subtraction would
    // not give the +0 required here.
    EXPECT_EQ(hex(B(r16::acosl(L(kOne)))), hex(static_cast<u128>(0))) << d;
  }
  // 0.5 and the next value above take different paths; both accurate.
  mpfr_t x, f;
  mpfr_init2(x, 113);
  mpfr_init2(f, 300);
  // Neighbours on both sides of 0.5 and of 1e-20 are included, together with the largest value
  // below 1, where the arccosine is small and cancellation would show.
  for (u128 v : {val(0.5), val(0.5) + 1, val(0.5) - 1, kOne - 1, val(1e-20), val(1e-20) - 1}) {
    to_mpfr(x, v);
    mpfr_asin(f, x, MPFR_RNDN);
    EXPECT_LE(ulp_error(B(r16::asinl(L(v))), f), 1.5) << hex(v);
    mpfr_acos(f, x, MPFR_RNDN);
    EXPECT_LE(ulp_error(B(r16::acosl(L(v))), f), 1.5) << hex(v);
  }
  mpfr_clears(x, f, nullptr);
}

TEST(QuadTrigAsinAcos, OddnessAndTwins) {
  std::mt19937_64 rng(312);
  for (int i = 0; i < 3000; ++i) {
    // The subtraction is done on the bit pattern. A shift of 127 moves at most one unit below 1,
    // and a shift of 8 can lower the exponent by up to 256, so the arguments crowd toward 1 but
    // also reach far down.
    const u128 v = i % 3 == 0 ? random_bits(rng, -120, -1) : kOne - (mk(rng(), rng()) >> (rng() % 120 + 8));
    const long_double lv = L(v), mv = L(v ^ kSign);
    const int d = kDirections[i & 3];
    rounding rd(d);
    if (d == FE_TONEAREST || d == FE_TOWARDZERO) {
      EXPECT_EQ(hex(B(r16::asinl(mv))), hex(B(r16::asinl(lv)) ^ kSign)) << hex(v) << " " << d;
    }
    // The twins must agree in every direction, unlike the oddness check above.
    EXPECT_EQ(hex(B(r16::__Qasin_ld(&lv))), hex(B(r16::asinl(lv))));
    EXPECT_EQ(hex(B(r16::__Qacos_ld(&lv))), hex(B(r16::acosl(lv))));
    EXPECT_EQ(hex(B(r16::__Qasind_ld(&lv))), hex(B(r16::asindl(lv))));
    EXPECT_EQ(hex(B(r16::__Qacosd_ld(&lv))), hex(B(r16::acosdl(lv))));
  }
}

// ------------------------------------------------------------------ entries

// The entries as compiled code calls them, on operands aligned to 4 bytes
// only, give the functions' bits; no call changes MXCSR or raises a flag.
TEST(QuadTrigEntries, AsCompiledCodeCallsThem) {
  using unary = __float128 (*)(const __float128*);
  using fn1 = long_double (*)(long_double);
  // Pairs each entry with the function whose bits it must return.
  const struct {
    unary entry;
    fn1 f;
  } unaries[] = {{__Qsin, r16::sinl},   {__Qcos, r16::cosl},   {__Qtan, r16::tanl},   {__Qsind, r16::sindl},
                 {__Qcosd, r16::cosdl}, {__Qtand, r16::tandl}, {__Qatan, r16::atanl}, {__Qatand, r16::atandl},
                 {__Qasin, r16::asinl}, {__Qacos, r16::acosl}, {__Qasind, r16::asindl}, {__Qacosd, r16::acosdl}};
  // The four operands start at offsets 4, 20, 36 and 52, so they touch without overlapping. As the
  // buffer is aligned to 16, each is aligned to exactly 4 bytes.
  alignas(16) unsigned char buf[80];
  std::mt19937_64 rng(313);
  for (int i = 0; i < 400; ++i) {
    const u128 a = i % 2 ? random_bits(rng, -10, 40) : random_bits(rng, -130, 16383);
    const u128 b = random_bits(rng, -10, 10);
    auto* pa = reinterpret_cast<__float128*>(buf + 4);
    auto* pb = reinterpret_cast<__float128*>(buf + 36);
    // The operands are copied bytewise because an ordinary store through a __float128 pointer may
    // use an instruction that requires 16-byte alignment.
    std::memcpy(pa, &a, 16);
    std::memcpy(pb, &b, 16);
    const int d = kDirections[i & 3];
    rounding rd(d);
    // The low six bits of MXCSR are the sticky exception flags. They are cleared after the
    // direction is set, so any flag found at the end was raised in between.
    const unsigned csr = _mm_getcsr() & ~0x3fu;
    _mm_setcsr(csr);
    // Many arguments exceed 1, so the arcsine and arccosine entries return NaN here, and even
    // those calls must leave the flags clear.
    for (const auto& u : unaries) EXPECT_EQ(hex(B(u.entry(pa))), hex(B(u.f(L(a))))) << hex(a) << " " << d;
    EXPECT_EQ(hex(B(__Qatan2(pa, pb))), hex(B(r16::atan2l(L(a), L(b)))));
    EXPECT_EQ(hex(B(__Qatn2d(pa, pb))), hex(B(r16::atan2dl(L(a), L(b)))));
    __float128* ps = reinterpret_cast<__float128*>(buf + 20);
    __float128* pc = reinterpret_cast<__float128*>(buf + 52);
    // The outputs are unaligned as well, so storing through them is tested along with loading.
    __Qsincos(pa, ps, pc);
    u128 gs, gc;
    std::memcpy(&gs, ps, 16);
    std::memcpy(&gc, pc, 16);
    const sc want = sincos_of(a);
    EXPECT_EQ(hex(gs), hex(want.s));
    EXPECT_EQ(hex(gc), hex(want.c));
    // One comparison covers both requirements: the rounding control and masks are unchanged, and
    // no flag is set.
    EXPECT_EQ(_mm_getcsr(), csr) << hex(a) << " " << d;
  }
}

}  // namespace
