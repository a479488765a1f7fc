// AINT, ANINT and NINT on the representation: the results do not depend on
// the rounding direction and raise no flag (a signalling NaN excepted, which
// is quieted as any arithmetic would).
#include <climits>

#include "ieee_bits.h"
#include "rederor.h"

namespace {

using ieee::format;

template <class F>
F truncated(F x) noexcept {
  const int e = ieee::exponent_field(x) - format<F>::bias;
  if (e >= format<F>::fraction_bits) return ieee::is_nan(x) ? x + x : x;
  const auto u = ieee::to_bits(x);
  if (e < 0) return ieee::from_bits<F>(u & ieee::sign_mask<F>);
  return ieee::from_bits<F>(u & ~(ieee::fraction_mask<F> >> e));
}

// Halves away from zero: adding half a unit of the last integral place to the
// magnitude bits carries into the exponent when it must.
template <class F>
F nearest_away(F x) noexcept {
  const int e = ieee::exponent_field(x) - format<F>::bias;
  if (e >= format<F>::fraction_bits) return ieee::is_nan(x) ? x + x : x;
  const auto u = ieee::to_bits(x);
  const auto sign = u & ieee::sign_mask<F>;
  if (e < -1) return ieee::from_bits<F>(sign);
  if (e == -1) return ieee::from_bits<F>(sign | ieee::to_bits(F(1)));
  const auto half = (ieee::bits_of<F>{1} << (format<F>::fraction_bits - 1)) >> e;
  return ieee::from_bits<F>((u + half) & ~(ieee::fraction_mask<F> >> e));
}

// Values outside INTEGER(4), infinities and NaNs give INT_MIN.
template <class F>
int nearest_int(F x) noexcept {
  if (ieee::is_nan(x)) return INT_MIN;
  const F r = nearest_away(x);
  if (r >= F(-2147483648.0) && r < F(2147483648.0)) return static_cast<int>(r);
  return INT_MIN;
}

}  // namespace

float aintf(float x) noexcept { return truncated(x); }
float anintf(float x) noexcept { return nearest_away(x); }
double anint(double x) noexcept { return nearest_away(x); }
double __anint(double x) noexcept { return nearest_away(x); }
int nintf(float x) noexcept { return nearest_int(x); }
int nint(double x) noexcept { return nearest_int(x); }
