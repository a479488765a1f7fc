// Bit views of REAL*16 values shared by the tests of the long_double class
// and of the entries for compiled code.
#pragma once
#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "long_double.h"

namespace quad_test {

using u128 = unsigned __int128;
using varn::real16::long_double;

constexpr u128 mk(u64 hi, u64 lo) { return static_cast<u128>(hi) << 64 | lo; }
inline u128 B(__float128 f) {
  u128 v;
  memcpy(&v, &f, 16);
  return v;
}
inline __float128 F(u128 v) {
  __float128 f;
  memcpy(&f, &v, 16);
  return f;
}
// The long_double holding the value of a binary128 bit pattern, and back.
inline long_double L(u128 v) {
  return long_double(static_cast<u32>(v >> 96), static_cast<u32>(v >> 64), static_cast<u32>(v >> 32),
                     static_cast<u32>(v));
}
inline u128 B(const long_double& x) {
  return static_cast<u128>(x.w[0]) << 96 | static_cast<u128>(x.w[1]) << 64 | static_cast<u128>(x.w[2]) << 32 | x.w[3];
}
inline std::string hex(u128 v) {
  char b[40];
  snprintf(b, sizeof b, "%016" PRIx64 "%016" PRIx64, static_cast<u64>(v >> 64), static_cast<u64>(v));
  return b;
}

// The four rounding directions, nearest first, and a guard that runs a
// scope in one of them.
constexpr int kDirections[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

struct rounding {
  int saved = fegetround();
  explicit rounding(int d) { fesetround(d); }
  ~rounding() { fesetround(saved); }
};

}  // namespace quad_test
