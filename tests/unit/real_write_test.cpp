// List-directed output of REAL and COMPLEX items: exact text, placement on
// units and in internal files, and read-back of the digits written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <quadmath.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "child.h"
#include "f_cvt_real_impl.h"
#include "hand_unit.h"
#include "internal_file.h"
#include "io.h"
#include "list_items.h"
#include "unit.h"

namespace {

const source_location at = {25, 7, "r.f90"};

// A bit copy, not a conversion: the 16 bytes go over unchanged, so the signs of zeros and NaNs and
// the last digit survive.
quadruple q_of(__float128 x) {
  quadruple q;
  std::memcpy(&q, &x, 16);
  return q;
}

// The arguments come in reading order, high word first, while the struct starts with its low word.
// q_bits(0x7fff000000000000, 0) is therefore infinity.
quadruple q_bits(u64 hi, u64 lo) { return {lo, hi}; }

// WRITE (c, *) into a CHARACTER(len) scalar; returns c.
std::string internal(size_t len, const std::function<void(list_internal_write_stmt*)>& items,
                     u32 flags = SF_ERR_RETURN) {
  // The '#' filling shows up in a comparison wherever the statement stores nothing, so blanks in
  // an expected text must come from the library. The block s keeps a pointer into buf, so buf must
  // keep its size until __f90_eilw has run.
  std::string buf(len, '#');
  list_internal_write_stmt s = {flags, &at, static_cast<i32>(len), 0, buf.data(), nullptr, nullptr, nullptr};
  EXPECT_EQ(__f90_silw(&s), 0);
  items(&s);
  // The statement is ended even when an item has failed. What an item returns is left for the
  // lambda to check, since some callers expect 1010 or 1060.
  __f90_eilw(&s);
  return buf;
}

// The text one value gets, through the internal-file item.
template <class F>
std::string text(F item, u32 flags = SF_ERR_RETURN) {
  // 100 characters leave room for two REAL(16) parts in parentheses, so no item is refused for
  // length here. The padding is then cut off. An all-blank buffer gives npos + 1 = 0, so c becomes
  // empty and the check on c[0] fails.
  std::string c = internal(100, item, flags);
  c.erase(c.find_last_not_of(' ') + 1);
  EXPECT_EQ(c[0], ' ');
  return c.substr(1);
}

std::string r8(double v, u32 flags = SF_ERR_RETURN) {
  return text([v](auto s) { EXPECT_EQ(__f90_ilw_r8(s, v), 0); }, flags);
}
std::string r4(float v) {
  return text([v](auto s) { EXPECT_EQ(__f90_ilw_r4(s, v), 0); });
}
std::string r16(quadruple v) {
  return text([v](auto s) { EXPECT_EQ(__f90_ilw_r16(s, v), 0); });
}

constexpr double inf = std::numeric_limits<double>::infinity();

// The rows sit on both sides of the switch between the two forms. 0.01 and 999999999.0 are the
// outer positional cases, while the double just below 0.01 and 1.0e9 take an exponent. Zero loses
// its sign, but infinity and NaN keep theirs. The double nearest 1.0e23 lies a little below it and
// its digit string starts with 0, hence "0.9999999999999999E+23".
TEST(RealWrite, TextOfValues) {
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1.0e9, "1.0E+9"},
      {999999999.0, "999999999.0"},
      {0.01, "0.01"},
      {std::nextafter(0.01, 0.0), "9.999999999999998E-3"},
      {0.0123, "0.0123"},
      {12.25, "12.25"},
      {1.0e10, "1.0E+10"},
      {0.001, "1.0E-3"},
      {-2.5e-7, "-2.5E-7"},
      {0.0, "0.0E+0"},
      {-0.0, "0.0E+0"},
      {inf, "Inf"},
      {-inf, "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "-NaN"},
      {std::numeric_limits<double>::signaling_NaN(), "NaN"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
      {std::numeric_limits<double>::denorm_min(), "4.940656458412465E-324"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014E-308"},
      {0x1.0p64, "1.8446744073709552E+19"},
      {1.0e23, "0.9999999999999999E+23"},
  };
  for (const auto& c : cases) EXPECT_EQ(r8(c.v), c.want) << c.want;

  // REAL(4) gets digits for its own precision. Rendered as a double, 0.1f would show the further
  // digits of its binary value instead of "0.1".
  EXPECT_EQ(r4(0.1f), "0.1");
  EXPECT_EQ(r4(1.0f / 3.0f), "0.33333334");
  EXPECT_EQ(r4(std::numeric_limits<float>::max()), "3.4028235E+38");
  // A subnormal is converted on the finer interval of its normalised form.
  EXPECT_EQ(r4(std::numeric_limits<float>::denorm_min()), "1.4012985E-45");
  EXPECT_EQ(r4(-std::numeric_limits<float>::infinity()), "-Inf");

  EXPECT_EQ(r16(q_of(__float128(1) / 3)), "0.3333333333333333333333333333333333");
  EXPECT_EQ(r16(q_of(FLT128_MAX)), "1.189731495357231765085759326628007E+4932");
  EXPECT_EQ(r16(q_of(-FLT128_DENORM_MIN)), "-6.475175119438025110924438958227647E-4966");
  // Written as bits: an exponent field of all ones with a zero fraction is Inf, with a nonzero
  // fraction NaN. The third pattern is the sign bit alone, a negative zero, which prints without
  // its sign.
  EXPECT_EQ(r16(q_bits(0x7fff000000000000, 0)), "Inf");
  EXPECT_EQ(r16(q_bits(0xffff800000000000, 0)), "-NaN");
  EXPECT_EQ(r16(q_bits(0x8000000000000000, 0)), "0.0E+0");
  // 35 digits that begin with 0: the value plus half a gap is 10^50.
  unsigned __int128 p5 = 1;
  // p5 becomes 5^49, which is odd, so (p5 - 1) / 2 * 2^50 equals 10^49 - 2^49. The integer has 113
  // bits and fits a REAL(16) exactly. Neighbours are 2^50 apart, so the halfway point above the
  // value is exactly 10^49, which is what brings out the leading 0.
  for (int i = 0; i < 49; ++i) p5 *= 5;
  EXPECT_EQ(r16(q_of(ldexpq(static_cast<__float128>((p5 - 1) / 2), 50))),
            "0." + std::string(34, '9') + "E+49");
  EXPECT_EQ(r16(q_of(-ldexpq(static_cast<__float128>((p5 - 1) / 2), 50))),
            "-0." + std::string(34, '9') + "E+49");
}

// Positional form, exponent form and zero are each tried with the comma, because expected_text
// below likewise places the mark separately in each.
TEST(RealWrite, DecimalComma) {
  EXPECT_EQ(r8(1.5, SF_ERR_RETURN | SF_DECIMAL_COMMA), "1,5");
  EXPECT_EQ(r8(1.0e10, SF_ERR_RETURN | SF_DECIMAL_COMMA), "1,0E+10");
  EXPECT_EQ(r8(-0.0, SF_ERR_RETURN | SF_DECIMAL_COMMA), "0,0E+0");
  // Both bits set is no choice of COMMA.
  EXPECT_EQ(r8(1.5, SF_ERR_RETURN | SF_DECIMAL_COMMA | SF_DECIMAL_POINT), "1.5");
}

TEST(RealWrite, Complex) {
  const float c4[2] = {1.0f, -2.0f};
  const double c8[2] = {1.0e10, 0.5};
  const double zeros[2] = {0.0, -0.0};
  const float odd[2] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()};
  const quadcomplex c16 = {q_of(__float128(1) / 3), q_of(-2)};
  EXPECT_EQ(text([&](auto s) { __f90_ilw_c4(s, c4); }), "(1.0,-2.0)");
  // With a decimal comma the two parts are separated by a semicolon, since a comma between them
  // would read as part of a number.
  EXPECT_EQ(text([&](auto s) { __f90_ilw_c4(s, c4); }, SF_ERR_RETURN | SF_DECIMAL_COMMA), "(1,0;-2,0)");
  EXPECT_EQ(text([&](auto s) { __f90_ilw_c8(s, c8); }), "(1.0E+10,0.5)");
  EXPECT_EQ(text([&](auto s) { __f90_ilw_c8(s, zeros); }), "(0.0E+0,0.0E+0)");
  EXPECT_EQ(text([&](auto s) { __f90_ilw_c4(s, odd); }), "(Inf,-NaN)");
  EXPECT_EQ(text([&](auto s) { __f90_ilw_c16(s, &c16); }), "(0.3333333333333333333333333333333333,-2.0)");
}

TEST(RealWrite, QuadByValueAndByAddress) {
  // The fixed seed makes a failing bit pattern come up again on the next run. The patterns may be
  // NaNs or infinities, which is harmless because two texts are compared, not two values.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200; ++i) {
    const quadruple q = q_bits(rng(), rng());
    EXPECT_EQ(r16(q), text([&](auto s) { __f90_ilw_r16_ref(s, &q); }));
  }
  // The internal renderer of the imaginary part takes long_double word order.
  const quadruple third = q_of(__float128(1) / 3);
  // w[0] is the least significant 32 bits and w[3] the most significant. The call below packs them
  // so that w[3] comes first in memory, the reverse of how third itself is stored.
  const u32 w[4] = {static_cast<u32>(third.lo), static_cast<u32>(third.lo >> 32),
                    static_cast<u32>(third.hi), static_cast<u32>(third.hi >> 32)};
  char buf[48];
  u64 n = 0;
  convert_quadruple({w[3] | (u64{w[2]} << 32), w[1] | (u64{w[0]} << 32)}, buf, &n, ',');
  EXPECT_EQ(std::string(buf, n), "0,3333333333333333333333333333333333");
  // The length comes back twice, as the return value and through n. The value is the last argument
  // here, while convert_quadruple takes it first.
  EXPECT_EQ(convert_double(buf, &n, '.', -0.5), 4u);
  EXPECT_EQ(std::string(buf, n), "-0.5");
}

// Every value written reads back as itself, the lowest value of each binade
// included (its lower neighbour lies only half a gap below).
TEST(RealWrite, DigitsReadBackAsTheValue) {
  std::mt19937_64 rng(2026);
  char t[64];
  auto check8 = [&](double v) {
    // The returned length marks where the terminator goes, which strtod needs. The comparison uses
    // ==, so a negative zero written as "0.0E+0" still passes. ASSERT leaves just the lambda, and
    // the loops go on with the next value.
    const u64 n = varn::listed::render_real8(t, v, '.');
    t[n] = 0;
    ASSERT_EQ(std::strtod(t, nullptr), v) << t;
  };
  auto check4 = [&](float v) {
    const u64 n = varn::listed::render_real4(t, v, '.');
    t[n] = 0;
    // strtof rounds once, straight to float. Going through strtod would round twice and could end
    // on a neighbouring value.
    ASSERT_EQ(std::strtof(t, nullptr), v) << t;
  };
  auto check16 = [&](__float128 v) {
    const u64 n = varn::listed::render_real16(t, q_of(v), '.');
    t[n] = 0;
    ASSERT_TRUE(strtoflt128(t, nullptr) == v) << t;
  };
  // The loops run from the smallest subnormal of each kind, 2^-1074, 2^-149 and 2^-16494, up to
  // its largest power of two.
  for (int e = -1074; e <= 1023; ++e) check8(std::ldexp(1.0, e));
  for (int e = -149; e <= 127; ++e) check4(std::ldexp(1.0f, e));
  for (int e = -16494; e <= 16383; ++e) check16(ldexpq(1, e));
  check8(std::numeric_limits<double>::max());
  check4(std::numeric_limits<float>::max());
  check16(FLT128_MAX);
  for (int i = 0; i < 100000; ++i) {
    u64 b = rng();
    // Infinities and NaNs are left out because a NaN does not equal itself. The continue also
    // drops the REAL(4) and REAL(16) values of this round.
    if (((b >> 52) & 0x7ff) == 0x7ff) continue;
    // Clearing the exponent field forces a subnormal. Random bits alone would give one in about
    // 2048 draws for REAL(8), and far fewer for REAL(16).
    if (i % 8 == 0) b &= 0x800fffffffffffffULL;  // subnormals
    double d;
    std::memcpy(&d, &b, 8);
    check8(d);
    u32 b4 = static_cast<u32>(b);
    if (((b4 >> 23) & 0xff) != 0xff) {
      if (i % 8 == 1) b4 &= 0x807fffff;
      float f;
      std::memcpy(&f, &b4, 4);
      check4(f);
    }
    quadruple q = q_bits(rng(), rng());
    if (((q.hi >> 48) & 0x7fff) == 0x7fff) continue;
    if (i % 8 == 2) q.hi &= 0x8000ffffffffffffULL;
    __float128 x;
    std::memcpy(&x, &q, 16);
    check16(x);
  }
}

// The text of a value laid out from the exact multi-word digits: positional
// for -1 <= k <= 9 (k digits before the point), exponent form elsewhere.
struct kind_bits {
  // nbits counts the significand with its hidden bit. A normal value is sig * 2^(field -
  // bias_shift): 1.0f has field 127, so 2^23 * 2^(127 - 150). subnormal_exp is the power of two of
  // the last fraction bit when the field is 0.
  int nbits, bias_shift, subnormal_exp;
};
std::string expected_text(bool sign, u32 field, u32 max_field, unsigned __int128 frac, const kind_bits& f,
                          char mark) {
  const int fbits = f.nbits - 1;
  // Zero returns before the sign is looked at, which is why -0.0 has none. It also guarantees a
  // set bit for the loop that normalises subnormals, which would otherwise not end.
  if (field == 0 && frac == 0) return std::string("0") + mark + "0E+0";
  std::string t = sign ? "-" : "";
  if (field == max_field) return t + (frac ? "NaN" : "Inf");
  unsigned __int128 sig = frac;
  // A subnormal is shifted up until its top bit reaches the hidden-bit place, and binexp drops by
  // one each time, so the value stays the same. The smallest REAL(4) needs 23 shifts and ends with
  // binexp -149 - 23 = -172.
  int binexp = f.subnormal_exp, gap = 0;
  if (field) {
    sig |= static_cast<unsigned __int128>(1) << fbits;
    binexp = static_cast<int>(field) - f.bias_shift;
    // At a power of two the lower neighbour is half as far away as the upper one. Field 1 is
    // excepted: the largest subnormal below it lies at the full distance.
    gap = frac == 0 && field > 1;
  } else {
    while (!((sig >> fbits) & 1)) sig <<= 1, --binexp;
  }
  u16 w[8];
  // The 16-bit words go in least significant first.
  for (int i = 0; i < 8; ++i) w[i] = static_cast<u16>(sig >> (16 * i));
  char d[64];
  i32 n, e;
  cvt_real_multiword(w, f.nbits, binexp, gap, d, &n, &e);
  // The value is the n digits times 10^e, so k counts the digits before the decimal mark. 12.25
  // has digits 1225 and e = -2, giving k = 2.
  const int k = e + n;
  if (field && k >= -1 && k <= 9) {
    // 0.1 has k = 0 and becomes "0." followed by its digits. 0.01 has k = -1 and needs one more
    // zero after the mark.
    if (k <= 0) return t + "0" + mark + (k < 0 ? "0" : "") + std::string(d, static_cast<size_t>(n));
    std::string digits(d, static_cast<size_t>(n));
    // Zeros are added until one digit stands after the mark. For 100.0 the digits are "1" with k =
    // 3, so three zeros make "1000", which is split into "100" and "0".
    if (n < k + 1) digits.append(static_cast<size_t>(k + 1 - n), '0');
    return t + digits.substr(0, static_cast<size_t>(k)) + mark + digits.substr(static_cast<size_t>(k));
  }
  char x[16];
  // One digit stands before the mark, so the exponent is k - 1, and %+d writes its plus sign as
  // well. 1.0e10 has k = 11 and ends in "E+10".
  snprintf(x, sizeof x, "E%+d", k - 1);
  return t + d[0] + mark + (n == 1 ? std::string("0") : std::string(d + 1, static_cast<size_t>(n - 1))) + x;
}

// Taking bits instead of a float lets got4 and want4 start from the same pattern. The string is
// built from the returned length, so t needs no terminator.
std::string got4(u32 b, char mark) {
  float v;
  std::memcpy(&v, &b, 4);
  char t[48];
  return std::string(t, varn::listed::render_real4(t, v, mark));
}
std::string want4(u32 b, char mark) {
  // 150 is the exponent bias 127 plus the 23 fraction bits. want8 and want16 follow the same sum:
  // 1023 + 52 = 1075 and 16383 + 112 = 16495.
  return expected_text(b >> 31, (b >> 23) & 0xff, 0xff, b & 0x7fffff, {24, 150, -149}, mark);
}
std::string got8(u64 b, char mark) {
  double v;
  std::memcpy(&v, &b, 8);
  char t[48];
  return std::string(t, varn::listed::render_real8(t, v, mark));
}
std::string want8(u64 b, char mark) {
  return expected_text(b >> 63, (b >> 52) & 0x7ff, 0x7ff, b & ((u64{1} << 52) - 1), {53, 1075, -1074}, mark);
}
std::string got16(quadruple q, char mark) {
  char t[48];
  return std::string(t, varn::listed::render_real16(t, q, mark));
}
std::string want16(quadruple q, char mark) {
  // The fraction has 112 bits: the low 48 of hi, placed above the 64 of lo.
  const unsigned __int128 frac = (static_cast<unsigned __int128>(q.hi & ((u64{1} << 48) - 1)) << 64) | q.lo;
  return expected_text(q.hi >> 63, (q.hi >> 48) & 0x7fff, 0x7fff, frac, {113, 16495, -16494}, mark);
}

// Every form of every kind against the exact digits: the values on both
// sides of each power of ten from 0.001 to 1.0E11 (k from -2 to 11),
// powers of two, subnormals and random bits, under both decimal marks.
TEST(RealWrite, TextMatchesExactDigits) {
  std::mt19937_64 rng(77);
  for (char mark : {'.', ','}) {
    for (int k = -3; k <= 11; ++k) {
      float f = std::pow(10.0f, static_cast<float>(k));
      double d = std::pow(10.0, k);
      __float128 q = powq(10, k);
      // Each round tests the current value, its lower neighbour negated and its upper neighbour,
      // then moves one step down. Together the three rounds reach from one step above the computed
      // power to three below it.
      for (int i = 0; i < 3; ++i) {
        for (float x : {f, -std::nextafter(f, 0.0f), std::nextafter(f, 1e30f)}) {
          u32 b;
          std::memcpy(&b, &x, 4);
          EXPECT_EQ(got4(b, mark), want4(b, mark)) << x;
        }
        for (double x : {d, -std::nextafter(d, 0.0), std::nextafter(d, 1e300)}) {
          u64 b;
          std::memcpy(&b, &x, 8);
          EXPECT_EQ(got8(b, mark), want8(b, mark)) << x;
        }
        for (__float128 x : {q, -nextafterq(q, 0), nextafterq(q, 1e300Q)}) {
          EXPECT_EQ(got16(q_of(x), mark), want16(q_of(x), mark)) << static_cast<double>(x);
        }
        f = std::nextafter(f, 0.0f);
        d = std::nextafter(d, 0.0);
        q = nextafterq(q, 0);
      }
    }
    for (int i = 0; i < 3000; ++i) {
      u64 b = rng();
      if (i % 4 == 0) b &= 0x800fffffffffffffULL;  // subnormals
      // This mask leaves a REAL(8) power of two, zero or infinity. The REAL(4) taken from the high
      // half keeps three fraction bits as well, and the REAL(16) has its fraction cleared
      // separately below.
      if (i % 4 == 1) b &= 0xfff0000000000000ULL;  // powers of two
      if (i % 4 == 2) {
        // Integers below a million scaled by 2^-40 to 2^19, so that many values fall in or near
        // the positional range, which random exponents seldom hit.
        const double x = std::ldexp(static_cast<double>(rng() % 1000000), static_cast<int>(rng() % 60) - 40);
        std::memcpy(&b, &x, 8);
      }
      const u32 b4 = static_cast<u32>(b >> 32);
      ASSERT_EQ(got4(b4, mark), want4(b4, mark));
      ASSERT_EQ(got8(b, mark), want8(b, mark));
      if (i >= 400) continue;  // the exact REAL(16) digits are slow to get
      // b supplies the high word, whose exponent field is 15 bits wide. After the subnormal mask
      // its low four bits remain, so these REAL(16) values have fields 0 to 15, around the border
      // between subnormal and normal.
      quadruple qb = q_bits(b, rng());
      if (i % 4 == 1) qb.lo = 0, qb.hi &= 0xffff000000000000ULL;
      ASSERT_EQ(got16(qb, mark), want16(qb, mark));
    }
  }
}

TEST(RealWrite, InternalFilePlacement) {
  EXPECT_EQ(internal(10, [](auto s) { EXPECT_EQ(__f90_ilw_r8(s, 1.5), 0); }), " 1.5      ");
  EXPECT_EQ(internal(10,
                     [](auto s) {
                       EXPECT_EQ(__f90_ilw_r4(s, 1.0f), 0);
                       EXPECT_EQ(__f90_ilw_r4(s, 2.0f), 0);
                       // " 1.0 2.0" fills 8 of the 10 characters and " 3.0" needs 4. The value
                       // would fit a record of its own, but a scalar has no second one, hence
                       // 1060. The 1010 below is for a value longer than the whole record.
                       EXPECT_EQ(__f90_ilw_r4(s, 3.0f), 1060);
                     }),
            " 1.0 2.0  ");
  EXPECT_EQ(internal(10, [](auto s) { EXPECT_EQ(__f90_ilw_r8(s, 1.0 / 3.0), 1010); }), "          ");
  const float c[2] = {1.0f, 2.0f};
  // The text with its leading blank is exactly 10 characters, so a full record is accepted.
  EXPECT_EQ(internal(10, [&](auto s) { EXPECT_EQ(__f90_ilw_c4(s, c), 0); }), " (1.0,2.0)");

  // CHARACTER(8) :: a(2): the imaginary part moves to the second element.
  char storage[17] = "################";
  internal_file::array1 a(storage, 2, 8, 8, &at);
  ASSERT_EQ(__f90_silw(&a), 0);
  EXPECT_EQ(__f90_ilw_c4(&a, c), 0);
  __f90_eilw(&a);
  // " (1.0," takes 6 of the first 8 characters and "2.0)" needs 4. The three blanks in the middle
  // are two of padding and the one that begins the second element.
  EXPECT_EQ(std::string(storage, 16), " (1.0,   2.0)   ");
}

TEST(RealWrite, InternalFileReports) {
  // Without SF_ERR_RETURN the error ends the process, so the statement runs in a child. "12345.5"
  // has 7 characters against a record of 4.
  auto r = testsupport::run_in_child([] {
    std::string c(4, ' ');
    list_internal_write_stmt s = {0, &at, 4, 0, c.data(), nullptr, nullptr, nullptr};
    __f90_silw(&s);
    __f90_ilw_r8(&s, 12345.5);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_NE(r.err.find(" Error 1010:  record too long\n Location:  the WRITE statement at line 7 of \"r.f90\"\n"),
            std::string::npos)
      << r.err;
}

// WRITE (30, *) on a unit of the given RECL; returns the file's bytes.
std::string on_unit(i64 recl, const std::function<void(list_write_stmt*)>& items) {
  hand_unit::settings h;
  h.recl = recl;
  return hand_unit::write(h, &at, items);
}

TEST(RealWrite, UnitPlacement) {
  EXPECT_EQ(on_unit(100,
                    [](auto s) {
                      __f90_slw_r4(s, 1.0f);
                      __f90_slw_r8(s, -2.5);
                      const quadruple h = q_of(100);
                      __f90_slw_r16_ref(s, &h);
                      __f90_eslw(s);
                    }),
            " 1.0 -2.5 100.0\n");
  const float c[2] = {1.5f, 2.5f};
  // 12 characters in the record: the complex value still fits its first
  // piece, and the second follows on the same record past RECL.
  EXPECT_EQ(on_unit(20,
                    [&](auto s) {
                      __f90_slw_ch(s, "abcdefghij", 10);
                      __f90_slw_i4(s, 7);
                      // " abcdefghij 7" holds 13 characters and " (1.5," brings it to 19 of 20.
                      // "2.5)" then ends at 23. In the next case the record already holds 16, the
                      // first piece would reach 22, and the whole value moves to a new record.
                      EXPECT_EQ(__f90_slw_c4(s, c), 0);
                      __f90_eslw(s);
                    }),
            " abcdefghij 7 (1.5,2.5)\n");
  EXPECT_EQ(on_unit(20,
                    [&](auto s) {
                      __f90_slw_ch(s, "abcdefghijklm", 13);
                      __f90_slw_i4(s, 7);
                      EXPECT_EQ(__f90_slw_c4(s, c), 0);
                      __f90_eslw(s);
                    }),
            " abcdefghijklm 7\n (1.5,2.5)\n");
  // A value longer than the record is refused, and the statement it ends
  // leaves none of its bytes, the records it completed before included.
  EXPECT_EQ(on_unit(10,
                    [](auto s) {
                      __f90_slw_r8(s, 1.5);
                      __f90_slw_r8(s, 12345.5);
                      // "12345.5" does not fit behind " 1.5" in 10 characters, so a first record
                      // was already complete when this 18-character value is refused. The file
                      // must still be empty.
                      EXPECT_EQ(__f90_slw_r8(s, 1.0 / 3.0), 1010);
                    }),
            "");
  // The second piece of a complex value is refused for its own length.
  const float wide[2] = {1.0f, 1.0e10f};
  // "1.0E+10)" alone is 8 characters, before any leading blank. With RECL 5 even " (1.0," is too
  // long, at 6.
  EXPECT_EQ(on_unit(8, [&](auto s) { EXPECT_EQ(__f90_slw_c4(s, wide), 1010); }), "");
  EXPECT_EQ(on_unit(5, [&](auto s) { EXPECT_EQ(__f90_slw_c4(s, wide), 1010); }), "");
}

TEST(RealWrite, PrintOnStandardOutput) {
  // A child process lets the test capture what goes to the real standard output. The statement
  // mixes a real, a complex and a REAL(16) passed by value on one record.
  auto r = testsupport::run_in_child([] {
    list_write_stmt s = {SF_UNIT_STAR, &at, 0, nullptr};
    __f90_sslw(&s);
    __f90_slw_r8(&s, 1.0);
    const double z[2] = {2.0, 3.0};
    __f90_slw_c8(&s, z);
    __f90_slw_r16(&s, q_of(-0.75));
    __f90_eslw(&s);
  });
  EXPECT_EQ(r.out, " 1.0 (2.0,3.0) -0.75\n");
}

}  // namespace
