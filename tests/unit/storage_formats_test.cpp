// The x87 extended and binary128 storage conversions and sign inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "base_conversion.h"
#include "x87_storage.h"

namespace {

long double x87(u64 significand, u16 sign_exponent) {
  unsigned char b[sizeof(long double)] = {};
  std::memcpy(b, &significand, 8);
  std::memcpy(b + 8, &sign_exponent, 2);
  long double x;
  std::memcpy(&x, b, sizeof x);
  return x;
}

bool same_x87(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

TEST(StorageFormats, WideningIsExact) {
  const struct {
    long double x;
    u64 hi, lo;
  } cases[] = {
      {1.0L, 0x3fff000000000000, 0},
      {-0.0L, 0x8000000000000000, 0},
      {x87(0xc000000000000000, 0x7fff), 0x7fff800000000000, 0},  // quiet NaN
      {x87(1, 0), 0, u64{1} << 49},                              // smallest denormal
      {std::numeric_limits<long double>::infinity(), 0x7fff000000000000, 0},
      {x87(0xffffffffffffffff, 0x7ffe), 0x7ffeffffffffffff, 0xfffe000000000000},
  };
  for (const auto& c : cases) {
    const quadruple q = ldouble2quadruple(c.x);
    EXPECT_EQ(q.hi, c.hi);
    EXPECT_EQ(q.lo, c.lo);
  }
  // Against the compiler's own exact widening on random canonical values.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    u16 se = static_cast<u16>(rng());
    u64 sig = rng();
    if ((se & 0x7fff) == 0x7fff) continue;
    sig = (se & 0x7fff) ? sig | (u64{1} << 63) : sig & ~(u64{1} << 63);
    const long double x = x87(sig, se);
    const __float128 w = static_cast<__float128>(x);
    const quadruple q = ldouble2quadruple(x);
    ASSERT_EQ(std::memcmp(&q, &w, 16), 0) << std::hex << se << " " << sig;
    ASSERT_TRUE(same_x87(quadruple2ldouble(q), x));
  }
}

TEST(StorageFormats, NarrowingTruncates) {
  EXPECT_EQ(quadruple2ldouble({1, 0x3fff000000000000}), 1.0L);  // 1 + 2^-112
  const long double nz = quadruple2ldouble({0, 0x8000000000000000});
  EXPECT_TRUE(nz == 0 && std::signbit(nz));
  // A signalling NaN whose payload lies below bit 49 loses it all.
  const long double inf = quadruple2ldouble({1, 0xffff000000000000});
  EXPECT_TRUE(std::isinf(inf) && inf < 0);
  // A binary128 subnormal becomes the x87 denormal of the same value.
  EXPECT_TRUE(same_x87(quadruple2ldouble({u64{1} << 49, 0}), x87(1, 0)));
}

TEST(StorageFormats, UnaryMinusFlipsOnlyTheSign) {
  const quadruple z = unary_minus({0, 0});
  EXPECT_EQ(z.hi, 0x8000000000000000u);
  const quadruple nan = unary_minus({5, 0x7fff400000000000});
  EXPECT_EQ(nan.hi, 0xffff400000000000u);
  EXPECT_EQ(nan.lo, 5u);
}

}  // namespace
