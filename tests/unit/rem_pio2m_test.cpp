// The companion library's reduction by pi/2 against an MPFR reduction of the
// same chunks: quadrant, accuracy of the three doubles, sameness in every
// rounding direction, no flag raised (the accuracy tool runs 10^6
// arguments: quad_accuracy --reduction).
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstring>

#include "quad_harness.h"
#include "rederor.h"
#include "trig.h"

namespace {

using namespace quad_harness;
using varn::real16::_TBL_ipio2l_inf;

constexpr int kMaxExp = 16383;

void expect_exact(const reduction_argument& a, const double* y, int n, const std::string& what) {
  const reduction_error e = reduction_against_mpfr(a, y);
  EXPECT_EQ(n & 3, e.quadrant) << what;
  EXPECT_LE(e.error, 1.0) << what;
}

TEST(RemPio2m, AgreesWithMpfrInEveryDirection) {
  const reduction_stats st = check_reduction(3000, 30);
  EXPECT_EQ(st.count, 3000u);
  EXPECT_EQ(st.wrong_quadrant, 0u);
  EXPECT_EQ(st.direction_differs, 0u);
  EXPECT_EQ(st.flags_raised, 0u);
  EXPECT_LE(st.max_error, 1.0) << hex(st.worst);
}

// Values next to multiples of pi/2 cancel the most: the reduced value keeps
// its relative accuracy.
TEST(RemPio2m, NearMultiplesOfPiOverTwo) {
  mpfr_t t;
  mpfr_init2(t, 113);
  mpz_t m;
  mpz_init(m);
  for (long k : {1L, 2L, 3L, 4L, 355L, 710L, 1L << 20, 6381956970095103L, 1L << 40}) {
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_mul_si(t, t, k, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    for (int step = -2; step <= 2; ++step) {
      const mpfr_exp_t e = mpfr_get_z_2exp(m, t);  // t = m 2^e, m of 113 bits
      if (step >= 0)
        mpz_add_ui(m, m, step);
      else
        mpz_sub_ui(m, m, -step);
      const u128 sig = static_cast<u128>(mpz_getlimbn(m, 1)) << 64 | mpz_getlimbn(m, 0);
      const reduction_argument a = cut_into_chunks(sig, static_cast<int>(e) + 112);
      double y[3];
      const int n = __rem_pio2m(a.chunk, y, a.e0, a.nx, 3, _TBL_ipio2l_inf);
      expect_exact(a, y, n, std::to_string(k) + " " + std::to_string(step));
    }
  }
  mpz_clear(m);
  mpfr_clear(t);
}

// One chunk or the same chunk followed by zeros: the same reduction; the
// quadrant count of small multiples.
TEST(RemPio2m, TrailingZeroChunksAndPowersOfTwo) {
  for (int k = 0; k < kMaxExp; k += 97) {
    const reduction_argument one{{8388608.0, 0, 0, 0, 0}, 1, k - 23};
    double a[3], b[3];
    const int na = __rem_pio2m(one.chunk, a, one.e0, 1, 3, _TBL_ipio2l_inf);
    const int nb = __rem_pio2m(one.chunk, b, one.e0, 5, 3, _TBL_ipio2l_inf);
    EXPECT_EQ(na, nb) << k;
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << k;
    expect_exact(one, a, na, "2^" + std::to_string(k));
  }
  // 2 = pi/2 + 0.43; 3 = pi - 0.14; 5 = 3 pi/2 + 0.29; 6 = 2 pi - 0.28; 8 = 5 pi/2 + 0.15
  const struct {
    double chunk;
    int n;
  } small[] = {{2, 1}, {3, 2}, {5, 3}, {6, 4}, {8, 5}};
  for (const auto& s : small) {
    const double x[5] = {s.chunk, 0, 0, 0, 0};
    double y[3];
    EXPECT_EQ(__rem_pio2m(x, y, 0, 1, 3, _TBL_ipio2l_inf) & 7, s.n) << s.chunk;
  }
}

// Fewer doubles for the lower precision codes, each a prefix of the full
// result.
TEST(RemPio2m, PrecisionCodes) {
  const reduction_argument a =
      cut_into_chunks(static_cast<u128>(0x1921fb54442d1ull) << 64 | 0x8469898cc51701b8ull, 40);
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
