// Shortest decimal digits: the fast routes and the multi-word algorithm
// against a plain big-integer rendering of the same digit generation.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "base_conversion.h"
#include "f_cvt_real_impl.h"

namespace {

// The tests turn a binary number f * 2^binexp into its shortest decimal digits in three ways and
// demand the same answer from each: the library's main entry, its multi-word algorithm and a
// reference on GMP integers. All three deliver a digit string with a power of ten, so results
// compare directly. Fixed cases pin known answers, and random ones rely on the reference alone.
struct result {
  std::string digits;
  // The power of ten of the last digit, not the first: 1.5 is "15" with -1.
  i32 exp10;
  // Digits are compared as text, so a leading zero counts as a difference.
  bool operator==(const result&) const = default;
};

// Lets gtest print both sides of a failed comparison.
std::ostream& operator<<(std::ostream& o, const result& r) {
  return o << r.digits << "e" << r.exp10;
}

// Free-format digit generation written directly on GMP integers.
result reference(unsigned __int128 f, i32 binexp, bool gap) {
  // R/S is the value still to be written and M/S half the distance to the next number up. R, M and
  // S stay integers throughout, so no step rounds. T and C are scratch.
  mpz_t R, M, S, T, C;
  mpz_inits(R, M, S, T, C, nullptr);
  mpz_import(R, 1, -1, sizeof f, 0, 0, &f);
  // A positive exponent goes into R and M, a negative one into S, which avoids fractions. For 1.5,
  // f = 3 * 2^51 and binexp = -52 give R = 3 * 2^53, S = 2^54 and M = 2.
  const i32 s = binexp > 0 ? binexp : 0;
  mpz_mul_2exp(R, R, static_cast<mp_bitcnt_t>(s + 2));
  mpz_set_ui(M, 2);
  mpz_mul_2exp(M, M, static_cast<mp_bitcnt_t>(s));
  mpz_set_ui(S, 1);
  mpz_mul_2exp(S, S, static_cast<mp_bitcnt_t>(binexp >= 0 ? 2 : 2 - binexp));
  // The scaling ends at the least k with R + M < S 10^k; a power of ten
  // taken at once replaces the step-by-step multiplication.
  mpz_add(T, R, M);
  // An estimate from the bit lengths, which may be off in either direction; the two loops below
  // settle the exact k.
  i32 k = static_cast<i32>((static_cast<double>(mpz_sizeinbase(T, 2)) -
                            static_cast<double>(mpz_sizeinbase(S, 2))) * 0.30102999566398120) - 1;
  // T must keep R + M until k is settled; only C is overwritten here.
  auto fits = [&](i32 kk) {  // R + M < S 10^kk
    if (kk >= 0) {
      mpz_ui_pow_ui(C, 10, static_cast<unsigned long>(kk));
      mpz_mul(C, C, S);
      return mpz_cmp(T, C) < 0;
    }
    // For a negative power the other side is multiplied, as a division of S would not be exact.
    mpz_ui_pow_ui(C, 10, static_cast<unsigned long>(-kk));
    mpz_mul(C, C, T);
    return mpz_cmp(C, S) < 0;
  };
  while (fits(k)) --k;
  while (!fits(k)) ++k;
  mpz_ui_pow_ui(C, 10, static_cast<unsigned long>(k < 0 ? -k : k));
  // Scaling brings R + M below S, so each quotient below is a single digit. For 1.5, k = 1 and S
  // becomes 10 * 2^54.
  if (k < 0) {
    mpz_mul(R, R, C);
    mpz_mul(M, M, C);
  } else {
    mpz_mul(S, S, C);
  }
  result r{"", 0};
  for (;;) {
    // Counts down once per digit, so k ends as the power of the last one: for 1.5 it is 0 at the
    // digit 1 and -1 at the 5.
    --k;
    mpz_mul_ui(T, R, 10);
    mpz_fdiv_qr(C, R, T, S);
    int d = static_cast<int>(mpz_get_ui(C));
    mpz_mul_ui(M, M, 10);
    // With gap set, the next number down is only half as far away. Doubling R halves the lower
    // margin without dividing M.
    mpz_mul_2exp(T, R, gap ? 1 : 0);
    // Both tests are strict: a decimal exactly halfway to a neighbour is not accepted.
    const bool low = mpz_cmp(T, M) < 0;
    mpz_add(T, R, M);
    const bool high = mpz_cmp(T, S) > 0;
    if (low || high) {
      if (low && high) {
        // Either digit would do, so the nearer one is taken; a tie goes up.
        mpz_mul_2exp(T, R, 1);
        if (mpz_cmp(T, S) >= 0) ++d;
      } else if (high) {
        ++d;
      }
      r.digits += static_cast<char>('0' + d);
      break;
    }
    r.digits += static_cast<char>('0' + d);
  }
  r.exp10 = k;
  mpz_clears(R, M, S, T, C, nullptr);
  return r;
}

// Word 0 gets the lowest 16 bits.
void to_words(unsigned __int128 f, u16* w) {
  for (int i = 0; i < 8; ++i) w[i] = static_cast<u16>(f >> (16 * i));
}

// The digits are taken by the returned count, without relying on a terminator.
result fast(unsigned __int128 f, i32 nbits, i32 binexp, bool gap) {
  u16 w[8];
  to_words(f, w);
  char d[64];
  i32 n, e;
  __f_cvt_real(w, nbits, binexp, gap, d, &n, &e);
  return {std::string(d, static_cast<size_t>(n)), e};
}

result multiword(unsigned __int128 f, i32 nbits, i32 binexp, bool gap) {
  u16 w[8];
  to_words(f, w);
  char d[64];
  i32 n, e;
  cvt_real_multiword(w, nbits, binexp, gap, d, &n, &e);
  return {std::string(d, static_cast<size_t>(n)), e};
}

constexpr unsigned __int128 one = 1;

TEST(ShortestDigits, EdgeCases) {
  const unsigned __int128 max16 = (one << 113) - 1;
  // 5^49 is odd, so the number (5^49 - 1)/2 * 2^50 has 10^49 exactly halfway to its upper
  // neighbour. As 10^49 is not accepted, the digits start with a 0 and go on with nines; the
  // nearest double to 1e23 does the same.
  const unsigned __int128 pow5_49 = [] {
    unsigned __int128 p = 1;
    for (int i = 0; i < 49; ++i) p *= 5;
    return p;
  }();
  const struct {
    const char* what;
    unsigned __int128 f;
    i32 nbits, binexp;
    bool gap;
    result want;
  } cases[] = {
      {"1.5", 3 * (one << 51), 53, -52, false, {"15", -1}},
      {"0.1", 0x1999999999999aULL, 53, -56, false, {"1", -1}},
      {"123456.0", 123456 * (one << 36), 53, -36, false, {"123456", 0}},
      {"1e22", 0x10f0cf064dd592ULL, 53, 21, false, {"1", 22}},
      {"1e21", 0x1b1ae4d6e2ef50ULL, 53, 17, false, {"1", 21}},
      {"max double", (one << 53) - 1, 53, 971, false, {"17976931348623157", 292}},
      {"2^-1022", one << 52, 53, -1074, false, {"22250738585072014", -324}},
      {"2^20+0.25 (r4)", (one << 23) + 2, 24, -3, false, {"10485763", -1}},
      {"2^20+3.75 (r4)", (one << 23) + 30, 24, -3, false, {"10485798", -1}},
      {"min subnormal normalised", one << 52, 53, -1126, false, {"4940656458412465", -339}},
      {"min subnormal as 1", 1, 53, -1074, false, {"5", -324}},
      {"nearest 1e23", 0x152d02c7e14af6ULL, 53, 24, false, {"09999999999999999", 7}},
      {"2^-1019 no gap", one << 52, 53, -1071, false, {"1780059086805761", -322}},
      {"2^-1019 gap", one << 52, 53, -1071, true, {"17800590868057611", -323}},
      {"(5^49-1)/2 * 2^50", (pow5_49 - 1) / 2, 113, 50,
       false, {"0" + std::string(34, '9'), 15}},
      {"max quad", max16, 113, 16271, false, {"1189731495357231765085759326628007", 4899}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fast(c.f, c.nbits, c.binexp, c.gap), c.want) << c.what;
    EXPECT_EQ(multiword(c.f, c.nbits, c.binexp, c.gap), c.want) << c.what;
    EXPECT_EQ(reference(c.f, c.binexp, c.gap), c.want) << c.what;
  }
}

// Random significands with the top bit set over the whole exponent range of
// each kind, both gap settings.
TEST(ShortestDigits, MatchesBigIntegerReference) {
  std::mt19937_64 rng(20261226);
  const struct {
    // Bounds for the exponent of the lowest bit, both included: for 53 bits the upper one is 1023
    // - 52 = 971, as in the "max double" case.
    i32 nbits, lo, hi;
    int count;
  } kinds[] = {
      {24, -149 - 23, 127 - 23, 100000},
      {53, -1074 - 52, 1023 - 52, 100000},
      {113, -16494 - 112, 16383 - 112, 100000},
  };
  for (const auto& k : kinds) {
    std::uniform_int_distribution<i32> ex(k.lo, k.hi);
    for (int i = 0; i < k.count; ++i) {
      unsigned __int128 f = (static_cast<unsigned __int128>(rng()) << 64) | rng();
      f &= (one << k.nbits) - 1;
      f |= one << (k.nbits - 1);
      if (i % 16 == 0) f = one << (k.nbits - 1);  // binade boundaries
      const i32 e = ex(rng);
      // Set independently of f, so gap also meets significands that are not powers of two.
      const bool gap = i % 3 == 0;
      const result want = reference(f, e, gap);
      ASSERT_EQ(fast(f, k.nbits, e, gap), want) << k.nbits << " " << e;
      if (i % 20 == 0) {
        ASSERT_EQ(multiword(f, k.nbits, e, gap), want) << k.nbits << " " << e;
      }
    }
  }
}

// Each operand is an array with its highest and lowest word index, both included. Words weigh by
// their index, and words outside a range count as zero.
TEST(ShortestDigits, CompareOfRanges) {
  const u16 a[4] = {0, 0, 5, 0};
  const u16 b[4] = {1, 0, 5, 0};
  EXPECT_EQ(v_cmp(a, 3, 0, b, 2, 2), 0);   // a's zero top word and b's range
  EXPECT_EQ(v_cmp(a, 2, 0, b, 2, 0), -1);  // the low word decides
  EXPECT_EQ(v_cmp(b, 2, 0, a, 2, 2), 1);   // b has a nonzero word below a's range
  EXPECT_EQ(v_cmp(a, 1, 2, b, 0, 1), 0);   // two empty ranges
  // The 5 in word 2 outweighs the 1 in word 0.
  EXPECT_EQ(v_cmp(a, 2, 2, b, 0, 0), 1);
}

}  // namespace
