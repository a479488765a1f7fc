// EXPONENT, FRACTION, NEAREST, SET_EXPONENT, SPACING, RRSPACING and
// SELECTED_REAL_KIND of REAL(4) and REAL(8).
//
// The exponent comes from the bits with the convention of the REAL*16
// members (INT_MAX for an infinity or a NaN): the math library's ilogb
// raises invalid for a zero or a NaN, and the model functions must not.
#include <cmath>
#include <limits>

#include "ieee_bits.h"
#include "numeric_entries.h"
#include "varn.h"

namespace {

using ieee::exponent_of;

template <class F>
F scale(F x, int n) noexcept {
  if constexpr (sizeof(F) == 4)
    return scalbnf(x, n);
  else
    return scalbn(x, n);
}

template <class F>
constexpr int precision = ieee::format<F>::fraction_bits;  // p - 1

template <class F>
i32 exponent(F x) noexcept {
  if (ieee::is_zero(x)) return 0;
  return static_cast<i32>(static_cast<u32>(exponent_of(x)) + 1u);  // wraps for infinity and NaN
}

// x scaled into [1, 2) with its sign, exactly; a zero, an infinity or a NaN
// as x + x.
template <class F>
F unit_significand(F x) noexcept {
  if (ieee::is_zero(x) || ieee::exponent_field(x) == ieee::max_field<F>) return x + x;
  return scale(x, -exponent_of(x));
}

template <class F>
F set_exponent(F x, i32 i) noexcept {
  // i - 1 must not wrap: the most negative i asks for underflow, not overflow.
  return scale(unit_significand(x), i == INT32_MIN ? i : i - 1);
}

template <class F>
F spacing(F x) noexcept {
  constexpr F min_normal = ieee::from_bits<F>(ieee::bits_of<F>{1} << precision<F>);
  if (ieee::is_zero(x)) return min_normal;
  // The scaling of an infinity's exponent would turn a NaN into +Infinity.
  if (ieee::is_nan(x)) return x;
  if (ieee::exponent_field(x) == 0) return ieee::from_bits<F>(1);
  return scale(F(1), exponent_of(x) - precision<F>);
}

template <class F>
F rrspacing(F x) noexcept {
  if (ieee::is_zero(x)) return F(0);
  return scale(ieee::magnitude(x), precision<F> - exponent_of(x));
}

template <class F>
F nearest(F x, F s) noexcept {
  const F toward = std::isgreater(s, F(0)) ? std::numeric_limits<F>::infinity() : -std::numeric_limits<F>::infinity();
  if constexpr (sizeof(F) == 4)
    return nextafterf(x, toward);
  else
    return nextafter(x, toward);
}

// Kinds 4 and 8 only: no request yields 16.
i32 selected_real_kind(const i32* p, const i32* r) noexcept {
  auto by_range = [](i32 range, i32 narrow) -> i32 { return range <= 37 ? narrow : range <= 307 ? 8 : -2; };
  if (p == nullptr) return r == nullptr ? 4 : by_range(*r, 4);
  const i32 digits = *p;
  if (r == nullptr) return digits <= 6 ? 4 : digits <= 15 ? 8 : -1;
  if (digits <= 6) return by_range(*r, 4);
  if (digits <= 15) return by_range(*r, 8);
  return *r <= 307 ? -1 : -3;
}

}  // namespace

VARN_ENTRY i32 __f_exponent_f(float x) noexcept { return exponent(x); }
VARN_ENTRY i32 __f_exponent_d(double x) noexcept { return exponent(x); }
// The REAL(4) half is taken in REAL(8) and rounded back: exact.
VARN_ENTRY float __f_fraction_f(float x) noexcept { return static_cast<float>(0.5 * unit_significand(x)); }
VARN_ENTRY double __f_fraction_d(double x) noexcept { return 0.5 * unit_significand(x); }
VARN_ENTRY float __f_nearest_f(float x, float s) noexcept { return nearest(x, s); }
VARN_ENTRY double __f_nearest_d(double x, double s) noexcept { return nearest(x, s); }
VARN_ENTRY float __f_set_exponent_f(float x, i32 i) noexcept { return set_exponent(x, i); }
VARN_ENTRY double __f_set_exponent_d(double x, i32 i) noexcept { return set_exponent(x, i); }
VARN_ENTRY float __f_spacing_f(float x) noexcept { return spacing(x); }
VARN_ENTRY double __f_spacing_d(double x) noexcept { return spacing(x); }
VARN_ENTRY float __f_rrspacing_f(float x) noexcept { return rrspacing(x); }
VARN_ENTRY double __f_rrspacing_d(double x) noexcept { return rrspacing(x); }
VARN_ENTRY i32 _SELECTED_REAL_KIND(const i32* p, const i32* r) noexcept { return selected_real_kind(p, r); }
// Reads the first four bytes of each argument: an INTEGER(8) within the
// INTEGER(4) range reads the same on this little-endian machine.
VARN_ENTRY i64 _SELECTED_REAL_KIND_8(const i32* p, const i32* r) noexcept { return selected_real_kind(p, r); }
