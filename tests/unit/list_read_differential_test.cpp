// Random decimal strings read by list-directed READ into REAL(4), REAL(8)
// and REAL(16) items under the four rounding directions, against strtof and
// strtod under the same direction and MPFR for binary128: up to 40 digits,
// exponents over each kind's whole range, subnormals, and cases next to a
// halfway point with a sticky digit after them. 20000 strings per kind;
// VARN_FULL_DIFFERENTIAL=1 reads 100000.
#define MPFR_WANT_FLOAT128 1
#include <gmp.h>
#include <mpfr.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "list_read_fixture.h"

namespace {

int strings_per_kind() { return getenv("VARN_FULL_DIFFERENTIAL") ? 100000 : 20000; }

struct format {
  int bytes;
  int precision;  // significand bits
  int emin, emax;  // MPFR's exponent range of the kind (subnormals included)
};
constexpr format single_format{4, 24, -148, 128};
constexpr format double_format{8, 53, -1073, 1024};
constexpr format quad_format{16, 113, -16493, 16384};

const int directions[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
mpfr_rnd_t mpfr_direction(int d) {
  switch (d) {
    case FE_DOWNWARD: return MPFR_RNDD;
    case FE_UPWARD: return MPFR_RNDU;
    case FE_TOWARDZERO: return MPFR_RNDZ;
    default: return MPFR_RNDN;
  }
}

// The item read from text by one internal READ.
void read_item(std::string text, int bytes, void* item) {
  lreading::internal_file f(text.data(), static_cast<i32>(text.size()));
  list_internal_read_stmt* s = &f;
  ASSERT_EQ(__f90_silr(s), 0);
  const i32 rc = bytes == 4 ? __f90_ilr_r4(s, item) : bytes == 8 ? __f90_ilr_r8(s, item) : __f90_ilr_r16(s, item);
  ASSERT_EQ(rc, 0) << text;
  __f90_eilr(s);
}

// The reference value of text (an exponent letter E) in the kind, as its
// bytes, rounded in direction d.
void reference(const std::string& text, const format& k, int d, void* out) {
  if (k.bytes == 4) {
    fesetround(d);
    const float x = strtof(text.c_str(), nullptr);
    fesetround(FE_TONEAREST);
    memcpy(out, &x, 4);
  } else if (k.bytes == 8) {
    fesetround(d);
    const double x = strtod(text.c_str(), nullptr);
    fesetround(FE_TONEAREST);
    memcpy(out, &x, 8);
  } else {
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(k.emin);
    mpfr_set_emax(k.emax);
    mpfr_t v;
    mpfr_init2(v, k.precision);
    const mpfr_rnd_t r = mpfr_direction(d);
    const int t = mpfr_strtofr(v, text.c_str(), nullptr, 10, r);
    mpfr_subnormalize(v, mpfr_check_range(v, t, r), r);
    const __float128 q = mpfr_get_float128(v, r);
    memcpy(out, &q, 16);
    mpfr_clear(v);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
  }
}

// A decimal string of the kind: random digits with a random exponent, or
// the first digits of a point halfway between two neighbouring values
// (subnormal ones among them), cut, or with a sticky digit after them.
std::string random_decimal(std::mt19937_64& g, const format& k) {
  std::string s = g() & 1 ? "-" : "";
  const int kind = static_cast<int>(g() % 3);
  if (kind == 0) {
    const int n = 1 + static_cast<int>(g() % 40);
    std::string digits;
    for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + g() % 10);
    const int point = static_cast<int>(g() % static_cast<unsigned>(n + 1));
    // Decimal exponents a little beyond the kind's range on both sides.
    const int span = k.bytes == 4 ? 100 : k.bytes == 8 ? 740 : 9950;
    const int e = static_cast<int>(g() % static_cast<unsigned>(span)) - span / 2 - (k.bytes == 4 ? 0 : span / 20);
    s += digits.substr(0, point) + "." + digits.substr(point) + "E" + std::to_string(e);
    return s;
  }
  // A binary value of the kind and the point halfway to the next one.
  mpfr_t x;
  mpfr_init2(x, k.precision + 1);
  mpz_t m;
  mpz_init(m);
  const bool subnormal = g() % 4 == 0;
  const int bits = subnormal ? 1 + static_cast<int>(g() % static_cast<unsigned>(k.precision - 1)) : k.precision;
  mpz_set_ui(m, 1);
  for (int i = 1; i < bits; ++i) {
    mpz_mul_2exp(m, m, 1);
    if (g() & 1) mpz_add_ui(m, m, 1);
  }
  mpz_mul_2exp(m, m, 1);
  mpz_add_ui(m, m, 1);  // the half unit
  const long lsb = k.emin - 1;  // the least subnormal's place
  const long e = subnormal ? lsb - 1 : lsb - 1 + static_cast<long>(g() % static_cast<unsigned long>(k.emax - k.emin - k.precision));
  mpfr_set_z_2exp(x, m, e, MPFR_RNDN);
  const int n = 17 + static_cast<int>(g() % 24);
  mpfr_exp_t exp10;
  char* t = mpfr_get_str(nullptr, &exp10, 10, static_cast<size_t>(n), x, MPFR_RNDZ);
  std::string digits = t;
  mpfr_free_str(t);
  mpfr_clear(x);
  mpz_clear(m);
  if (kind == 2) digits += '1';  // above the cut digits: a sticky digit
  s += "." + digits + "E" + std::to_string(static_cast<long>(exp10));
  return s;
}

void compare(const format& k, u64 seed) {
  std::mt19937_64 g(seed);
  const int n = strings_per_kind();
  int failures = 0;
  for (int i = 0; i < n && failures < 10; ++i) {
    const std::string text = random_decimal(g, k);
    for (int d : directions) {
      unsigned char got[16] = {}, want[16] = {};
      fesetround(d);
      read_item(text, k.bytes, got);
      fesetround(FE_TONEAREST);
      reference(text, k, d, want);
      if (memcmp(got, want, static_cast<size_t>(k.bytes)) != 0) {
        ++failures;
        ADD_FAILURE() << text << " direction " << d;
      }
    }
  }
}

TEST(ListReadDifferential, Real4AgainstStrtof) { compare(single_format, 1); }
TEST(ListReadDifferential, Real8AgainstStrtod) { compare(double_format, 2); }
TEST(ListReadDifferential, Real16AgainstMpfr) { compare(quad_format, 3); }

}  // namespace
