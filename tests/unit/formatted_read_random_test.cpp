// Real input against exact references: 10^5 random decimal fields per kind,
// read by READ statements of REAL(4), REAL(8) and REAL(16) items under each
// of the four rounding directions of the thread, equal strtof and strtod
// under the same direction and MPFR for REAL(16). Among them fields close
// to where the rounding changes (the midpoint of two neighbouring values,
// a value itself), where a conversion that is not exact rounds wrongly.
#define MPFR_WANT_FLOAT128 1
#include <gmp.h>
#include <mpfr.h>

#include <cfenv>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatted_read.h"

namespace {

constexpr int field_width = 60;
constexpr int count = 100000;
const int directions[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
const mpfr_rnd_t mpfr_directions[4] = {MPFR_RNDN, MPFR_RNDU, MPFR_RNDD, MPFR_RNDZ};

// A field as the file holds it, and the same number as strtod reads it.
struct field {
  std::string text;
  std::string plain;
};

std::string digits(std::mt19937_64& rng, int n) {
  std::string s(static_cast<size_t>(n), '0');
  for (auto& c : s) c = static_cast<char>('0' + rng() % 10);
  return s;
}

// Random digits with the decimal symbol anywhere or absent, and an exponent
// in one of the forms of the input (E, e, D, Q, a sign alone) or none,
// spread over the range of the kind and past its ends.
field random_field(std::mt19937_64& rng, int max_digits, int max_exponent) {
  const int n = 1 + static_cast<int>(rng() % static_cast<u64>(max_digits));
  std::string ds = digits(rng, n);
  if (rng() % 4 == 0) ds[0] = '0';
  const std::string sign = rng() % 3 == 0 ? "-" : rng() % 4 == 0 ? "+" : "";
  const int point = static_cast<int>(rng() % static_cast<u64>(n + 2)) - 1;  // -1: none
  std::string text = sign, plain = sign;
  if (point < 0) {
    text += ds;
    plain += ds;
  } else {
    text += ds.substr(0, static_cast<size_t>(point)) + "." + ds.substr(static_cast<size_t>(point));
    plain += ds.substr(0, static_cast<size_t>(point)) + "." + ds.substr(static_cast<size_t>(point)) + "0";
  }
  if (rng() % 5 != 0) {
    const long e = static_cast<long>(rng() % static_cast<u64>(2 * max_exponent + 1)) - max_exponent;
    // After a letter the sign is optional; without one it is the form.
    static const char* const letters[] = {"E", "e", "D", "d", "Q", ""};
    const std::string letter = letters[rng() % 6];
    const std::string sign_of_e = e < 0 ? "-" : letter.empty() || rng() % 2 ? "+" : "";
    text += letter + sign_of_e + std::to_string(e < 0 ? -e : e);
    plain += "e" + std::to_string(e);
  }
  return {text, plain};
}

// The decimal digits of a boundary of rounding, cut to n digits: just
// below or above it. Halfway between two neighbours of precision bits (a
// significand of bits + 1 bits whose last bit is set) for rounding to
// nearest, a value of bits bits itself for the directed roundings.
field near_boundary(std::mt19937_64& rng, int bits, int emin, int emax, int n, bool halfway) {
  const int sig_bits = halfway ? bits + 1 : bits;
  mpz_t m;
  mpz_init(m);
  for (int i = 0; i < sig_bits; i += 32) {
    mpz_mul_2exp(m, m, 32);
    mpz_add_ui(m, m, static_cast<unsigned long>(rng() & 0xffffffffu));
  }
  mpz_tdiv_r_2exp(m, m, static_cast<mp_bitcnt_t>(sig_bits));
  mpz_setbit(m, static_cast<mp_bitcnt_t>(sig_bits - 1));
  if (halfway) mpz_setbit(m, 0);
  mpfr_t a;
  mpfr_init2(a, sig_bits);
  mpfr_set_z(a, m, MPFR_RNDN);
  const long e = emin + static_cast<long>(rng() % static_cast<u64>(emax - emin));
  mpfr_mul_2si(a, a, e - sig_bits + 1, MPFR_RNDN);
  mpfr_exp_t x;
  char* s = mpfr_get_str(nullptr, &x, 10, static_cast<size_t>(n), a, rng() % 2 ? MPFR_RNDD : MPFR_RNDU);
  const std::string ds(s);
  mpfr_free_str(s);
  mpfr_clear(a);
  mpz_clear(m);
  // 0.ddd x 10^x
  const std::string t = "." + ds + "E" + std::to_string(x);
  return {t, "0" + t};
}

std::vector<field> fields_of_kind(int bytes) {
  std::mt19937_64 rng(0x5eed0000u + static_cast<u64>(bytes));
  std::vector<field> f;
  f.reserve(count);
  const int max_digits = bytes == 4 ? 12 : bytes == 8 ? 20 : 40;
  const int max_exponent = bytes == 4 ? 50 : bytes == 8 ? 330 : 4970;
  const int bits = bytes == 4 ? 24 : bytes == 8 ? 53 : 113;
  const int emin = bytes == 4 ? -149 : bytes == 8 ? -1074 : -16494;
  const int emax = bytes == 4 ? 128 : bytes == 8 ? 1024 : 16384;
  const int close_digits = bytes == 4 ? 9 : bytes == 8 ? 17 : 36;
  while (static_cast<int>(f.size()) < count) {
    if (rng() % 4 == 0) {
      f.push_back(near_boundary(rng, bits, emin, emax, close_digits + static_cast<int>(rng() % 12),
                                rng() % 2));
    } else {
      f.push_back(random_field(rng, max_digits, max_exponent));
    }
  }
  return f;
}

using u128 = unsigned __int128;

// strtof or strtod in the direction: the bits of the value.
template <class T>
u128 under_direction(T (*convert)(const char*, char**), const field& f, int dir) {
  fesetround(directions[dir]);
  const T v = convert(f.plain.c_str(), nullptr);
  fesetround(FE_TONEAREST);
  u128 b = 0;
  memcpy(&b, &v, sizeof v);
  return b;
}

u128 reference(const field& f, int bytes, int dir) {
  if (bytes == 4) return under_direction(strtof, f, dir);
  if (bytes == 8) return under_direction(strtod, f, dir);
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(-16493);
  mpfr_set_emax(16384);
  mpfr_t x;
  mpfr_init2(x, 113);
  int t = mpfr_strtofr(x, f.plain.c_str(), nullptr, 10, mpfr_directions[dir]);
  mpfr_subnormalize(x, t, mpfr_directions[dir]);
  const bool negative = mpfr_signbit(x);
  const bool zero = mpfr_zero_p(x);
  const __float128 q = mpfr_get_float128(x, MPFR_RNDN);
  mpfr_clear(x);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  u128 b;
  memcpy(&b, &q, 16);
  if (zero) b = negative ? u128{1} << 127 : 0;
  return b;
}

std::string hex(u128 v, int bytes) {
  std::string r;
  char t[3];
  for (int i = bytes - 1; i >= 0; --i) {
    snprintf(t, sizeof t, "%02X", static_cast<unsigned>(v >> (8 * i)) & 0xff);
    r += t;
  }
  return r;
}

void check_kind(int bytes, i32 (*entry)(fmt_read_stmt*, void*)) {
  const std::vector<field> fields = fields_of_kind(bytes);
  std::string file;
  file.reserve(static_cast<size_t>(count) * (field_width + 1));
  for (const field& f : fields) {
    ASSERT_LE(f.text.size(), static_cast<size_t>(field_width)) << f.text;
    file += std::string(field_width - f.text.size(), ' ') + f.text + "\n";
  }
  freading::directory d({{"in", file}});
  testsupport::ChildOptions opt;
  opt.cwd = d.path;
  // 4 x 10^5 conversions: a sanitizer build on a busy machine needs long.
  opt.timeout_seconds = 250;
  // The child reads the file once in each direction, one statement of
  // every item, and leaves the bits in a file of its own.
  auto r = testsupport::run_in_child(
      [&] {
        __f90_initio_a(nullptr);
        std::vector<unsigned char> out(static_cast<size_t>(4) * count * bytes);
        for (int dir = 0; dir < 4; ++dir) {
          // A unit of its own for each pass over the file.
          freading::connect(20 + dir, "in");
          freading::parsed p = freading::parse("(E" + std::to_string(field_width) + ".0)");
          fmt_read_stmt s = freading::block(20 + dir, p, SF_ERR_RETURN);
          fesetround(directions[dir]);
          i32 rc = __f90_ssfr(&s);
          for (int i = 0; !rc && i < count; ++i)
            rc = entry(&s, out.data() + (static_cast<size_t>(dir) * count + i) * bytes);
          if (!rc) rc = __f90_esfr(&s);
          fesetround(FE_TONEAREST);
          free(p.words);
          if (rc) {
            fprintf(stderr, "rc=%d in direction %d\n", rc, dir);
            _exit(3);
          }
        }
        std::ofstream("bits", std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
      },
      opt);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.exit_code << " " << r.signal << r.out << r.err;
  const std::string bits = d.read("bits");
  ASSERT_EQ(bits.size(), static_cast<size_t>(4) * count * bytes);
  int wrong = 0;
  for (int dir = 0; dir < 4; ++dir) {
    for (int i = 0; i < count && wrong < 10; ++i) {
      u128 got = 0;
      memcpy(&got, bits.data() + (static_cast<size_t>(dir) * count + i) * bytes, static_cast<size_t>(bytes));
      const u128 want = reference(fields[static_cast<size_t>(i)], bytes, dir);
      if (got != want) {
        ++wrong;
        ADD_FAILURE() << "'" << fields[static_cast<size_t>(i)].text << "' REAL(" << bytes
                      << ") direction " << dir << ": " << hex(got, bytes) << ", want "
                      << hex(want, bytes);
      }
    }
  }
}

TEST(RealInputReference, Real4) { check_kind(4, __f90_sfr_r4); }
TEST(RealInputReference, Real8) { check_kind(8, __f90_sfr_r8); }
TEST(RealInputReference, Real16) { check_kind(16, __f90_sfr_r16); }

}  // namespace
