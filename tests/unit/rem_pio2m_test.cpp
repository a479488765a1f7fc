// The companion library's reduction by pi/2 against an MPFR reduction of the
// same chunks: quadrant, accuracy of the three doubles, sameness in every
// rounding direction, no flag raised.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <xmmintrin.h>

#include <cstring>
#include <random>

#include "trig.h"
#include "rederor.h"

namespace {

using varn::real16::_TBL_ipio2l_inf;

constexpr unsigned kModes[4] = {0x0000, 0x2000, 0x4000, 0x6000};  // MXCSR rounding field
constexpr int kMaxExp = 16383;

// x = chunks as the REAL*16 reduction cuts them: a 113-bit significand whose
// leading bit has exponent e.
struct argument {
  double chunk[5];
  int nx;
  int e0;
};

argument cut(unsigned __int128 sig, int e) {
  argument a{};
  const unsigned __int128 s = sig << 7;
  for (int i = 0; i < 5; ++i) a.chunk[i] = static_cast<double>(static_cast<unsigned>(s >> (96 - 24 * i)) & 0xffffff);
  a.nx = 5;
  while (a.chunk[a.nx - 1] == 0) --a.nx;
  a.e0 = e - 23;
  return a;
}

// The exact reduction: n mod 4 and r = x - n pi/2, n nearest x * 2/pi.
class reference {
 public:
  reference() {
    mpfr_inits2(kPrec, two_over_pi_, pio2_, nullptr);
    mpfr_const_pi(pio2_, MPFR_RNDN);
    mpfr_div_2ui(pio2_, pio2_, 1, MPFR_RNDN);
    mpfr_ui_div(two_over_pi_, 1, pio2_, MPFR_RNDN);
    mpfr_inits2(kPrec, x_, q_, nullptr);
    mpfr_inits2(600, r_, y_, d_, nullptr);
    mpz_init(n_);
  }
  ~reference() {
    mpfr_clears(two_over_pi_, pio2_, x_, q_, r_, y_, d_, nullptr);
    mpz_clear(n_);
  }

  // Quadrant and the error of y[0] + y[1] + y[2] in units of 2^-133 |r|.
  void check(const argument& a, const double* y, int n, int* quadrant, double* error) {
    mpfr_set_ui(x_, 0, MPFR_RNDN);
    for (int i = 0; i < a.nx; ++i) {
      mpfr_set_d(d_, a.chunk[i], MPFR_RNDN);
      mpfr_mul_2si(d_, d_, a.e0 - 24 * i, MPFR_RNDN);
      mpfr_add(x_, x_, d_, MPFR_RNDN);  // exact at kPrec
    }
    mpfr_mul(q_, x_, two_over_pi_, MPFR_RNDN);
    mpfr_get_z(n_, q_, MPFR_RNDN);
    *quadrant = static_cast<int>(mpz_fdiv_ui(n_, 4));
    mpfr_sub_z(q_, q_, n_, MPFR_RNDN);
    mpfr_mul(r_, q_, pio2_, MPFR_RNDN);
    mpfr_set_d(y_, y[0], MPFR_RNDN);
    mpfr_add_d(y_, y_, y[1], MPFR_RNDN);
    mpfr_add_d(y_, y_, y[2], MPFR_RNDN);
    mpfr_sub(d_, y_, r_, MPFR_RNDN);
    mpfr_div(d_, d_, r_, MPFR_RNDN);
    mpfr_mul_2ui(d_, d_, 133, MPFR_RNDN);
    *error = std::fabs(mpfr_get_d(d_, MPFR_RNDN));
    (void)n;
  }

 private:
  // Enough for the largest exponent and 400 bits below the binary point.
  static constexpr mpfr_prec_t kPrec = kMaxExp + 1000;
  mpfr_t two_over_pi_, pio2_, x_, q_, r_, y_, d_;
  mpz_t n_;
};

struct outcome {
  double y[3];
  int n;
  unsigned flags;
};

outcome reduce(const argument& a, unsigned mode) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr((saved & ~0x603fu) | mode);
  outcome o{};
  o.n = __rem_pio2m(a.chunk, o.y, a.e0, a.nx, 3, _TBL_ipio2l_inf);
  o.flags = _mm_getcsr() & 0x3f;
  _mm_setcsr(saved);
  return o;
}

bool same(const outcome& a, const outcome& b) {
  return a.n == b.n && std::memcmp(a.y, b.y, sizeof a.y) == 0;
}

// Random arguments over every binade from pi/4 up to the largest finite
// value, and arguments near multiples of pi/2.
TEST(RemPio2m, AgreesWithMpfrInEveryDirection) {
  reference ref;
  std::mt19937_64 rng(30);
  double worst = 0;
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    const unsigned __int128 sig =
        (static_cast<unsigned __int128>(rng()) << 64 | rng()) & ((static_cast<unsigned __int128>(1) << 112) - 1);
    const int e = i % 3 == 0 ? static_cast<int>(rng() % 40) - 1 : static_cast<int>(rng() % (kMaxExp + 2)) - 1;
    const argument a = cut(sig | static_cast<unsigned __int128>(1) << 112, e);
    const outcome o = reduce(a, kModes[0]);
    EXPECT_EQ(o.flags, 0u) << i;
    for (int m = 1; m < 4; ++m) {
      const outcome d = reduce(a, kModes[m]);
      EXPECT_TRUE(same(o, d)) << "direction " << m << " argument " << i;
      EXPECT_EQ(d.flags, 0u);
    }
    int quadrant;
    double err;
    ref.check(a, o.y, o.n, &quadrant, &err);
    EXPECT_EQ(o.n & 3, quadrant) << i;
    EXPECT_LE(err, 1.0) << i;
    EXPECT_LE(std::fabs(o.y[0]), 0.7853981634 * (1 + 1e-15)) << i;
    worst = std::max(worst, err);
  }
  RecordProperty("worst_error_2^-133", std::to_string(worst));
}

// Integers near multiples of pi/2 cancel the most: the reduced value keeps
// its relative accuracy.
TEST(RemPio2m, NearMultiplesOfPiOverTwo) {
  reference ref;
  mpfr_t t;
  mpfr_init2(t, 113);
  for (long k : {1L, 2L, 3L, 4L, 355L, 710L, 1L << 20, 6381956970095103L, 1L << 40}) {
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_mul_si(t, t, k, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    for (int step = -2; step <= 2; ++step) {
      mpz_t m;
      mpz_init(m);
      const mpfr_exp_t e = mpfr_get_z_2exp(m, t);  // t = m 2^e, m of 113 bits
      if (step >= 0)
        mpz_add_ui(m, m, step);
      else
        mpz_sub_ui(m, m, -step);
      unsigned __int128 sig = 0;
      for (int w = 1; w >= 0; --w) sig = sig << 64 | mpz_getlimbn(m, w);
      mpz_clear(m);
      const argument a = cut(sig, static_cast<int>(e) + 112);
      const outcome o = reduce(a, kModes[0]);
      int quadrant;
      double err;
      ref.check(a, o.y, o.n, &quadrant, &err);
      EXPECT_EQ(o.n & 3, quadrant) << k << " " << step;
      EXPECT_LE(err, 1.0) << k << " " << step;
    }
  }
  mpfr_clear(t);
}

// One chunk or the same chunk followed by zeros: the same reduction; the
// quadrant count of small multiples.
TEST(RemPio2m, TrailingZeroChunksAndPowersOfTwo) {
  reference ref;
  for (int k = 0; k < kMaxExp; k += 97) {
    argument one{{8388608.0, 0, 0, 0, 0}, 1, k - 23};
    argument five = one;
    five.nx = 5;
    const outcome a = reduce(one, kModes[0]), b = reduce(five, kModes[0]);
    EXPECT_TRUE(same(a, b)) << k;
    int quadrant;
    double err;
    ref.check(one, a.y, a.n, &quadrant, &err);
    EXPECT_EQ(a.n & 3, quadrant) << k;
    EXPECT_LE(err, 1.0) << k;
  }
  // 2 = pi/2 + 0.429..; 3 = pi - 0.14..; 5 = 3 pi/2 + 0.287..
  const struct {
    double chunk;
    int n;
  } small[] = {{2, 1}, {3, 2}, {5, 3}, {6, 4}, {8, 5}};
  for (const auto& s : small) {
    argument a{{s.chunk, 0, 0, 0, 0}, 1, 0};
    EXPECT_EQ(reduce(a, kModes[0]).n & 7, s.n & 7) << s.chunk;
  }
}

// Fewer doubles for lower precision codes, each a prefix of the full one.
TEST(RemPio2m, PrecisionCodes) {
  const argument a = cut((static_cast<unsigned __int128>(0x1921fb54442d1ull) << 64) | 0x8469898cc51701b8ull, 40);
  double full[3];
  const int n = __rem_pio2m(a.chunk, full, a.e0, a.nx, 3, _TBL_ipio2l_inf);
  for (int prec = 0; prec < 3; ++prec) {
    double y[3] = {7, 7, 7};
    EXPECT_EQ(__rem_pio2m(a.chunk, y, a.e0, a.nx, prec, _TBL_ipio2l_inf), n);
    const int outs = prec == 0 ? 1 : 2;
    for (int i = 0; i < outs; ++i) EXPECT_EQ(y[i], full[i]) << prec;
    for (int i = outs; i < 3; ++i) EXPECT_EQ(y[i], 7.0) << prec;
  }
}

}  // namespace
