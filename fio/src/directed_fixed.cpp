// Directed fixed-form digits of REAL(4) and REAL(8) values, from the
// companion library's directed floating conversions.
#include "directed_fixed.h"

#include <cstring>

#include "base_conversion.h"
#include "rederor.h"

namespace varn::rec {

namespace {

template <class T>
char* directed(const T& x, int n, bool up, int* point, int* negative, char* buf) {
  constexpr int precision = sizeof(T) == 4 ? 7 : 16;
  decimal_record r;
  decimal_conversion_mode m{up ? 2u : 1u, 1, precision};
  u32 exc = 0;
  if constexpr (sizeof(T) == 4)
    single_to_decimal(&x, &m, &r, &exc);
  else
    double_to_decimal(&x, &m, &r, &exc);
  *negative = r.sign != 0;
  *point = 0;
  switch (r.fpclass) {
    case fp_zero: {
      const int z = n < 1 ? 1 : n > 23 ? 23 : n;
      memset(buf, '0', static_cast<size_t>(z));
      buf[z] = '\0';
      return buf;
    }
    case fp_infinity:
      memcpy(buf, "Inf", 4);
      return buf;
    case fp_subnormal:
    case fp_normal:
      break;
    default:
      memcpy(buf, "NaN", 4);
      return buf;
  }
  const int count = r.ndigits;
  int p = count + r.exponent;
  // Digits up to the n-th after the point; any below it raise the last one
  // kept when the rounding goes away from zero.
  const i64 keep = static_cast<i64>(p) + n;
  const bool away = up != (r.sign != 0);
  if (keep >= count) {
    memcpy(buf, r.ds, static_cast<size_t>(count) + 1);
  } else if (keep <= 0) {
    // Below one unit of the last place: zero, or that unit.
    if (away) {
      memcpy(buf, "1", 2);
      p = 1 - n;
    } else {
      memcpy(buf, "0", 2);
      p = 0;
    }
  } else {
    bool tail = false;
    for (int i = static_cast<int>(keep); i < count && !tail; ++i) tail = r.ds[i] != '0';
    const int k = static_cast<int>(keep);
    memcpy(buf, r.ds, static_cast<size_t>(k));
    buf[k] = '\0';
    if (away && tail) {
      int i = k - 1;
      while (i >= 0 && buf[i] == '9') buf[i--] = '0';
      if (i >= 0) {
        ++buf[i];
      } else {
        buf[0] = '1';
        buf[1] = '\0';
        ++p;
      }
    }
  }
  *point = p;
  return buf;
}

}  // namespace

char* sfconvert_down(const float* x, int n, int* point, int* negative, char* buf) noexcept {
  return directed(*x, n, false, point, negative, buf);
}
char* sfconvert_up(const float* x, int n, int* point, int* negative, char* buf) noexcept {
  return directed(*x, n, true, point, negative, buf);
}
char* fconvert_down(int n, int* point, int* negative, char* buf, double x) noexcept {
  return directed(x, n, false, point, negative, buf);
}
char* fconvert_up(int n, int* point, int* negative, char* buf, double x) noexcept {
  return directed(x, n, true, point, negative, buf);
}

}  // namespace varn::rec
