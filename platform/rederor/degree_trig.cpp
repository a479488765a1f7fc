// Sine, cosine and tangent of angles in degrees. The angle is reduced exactly
// (fmod by 360, then an exact offset t of at most 45 degrees from a multiple
// of 90), so every multiple of 90 gives an exact 0 or 1 and a huge angle the
// value of its remainder. The offset is turned into radians and evaluated in
// a wider format (x87 extended for REAL(8), REAL(8) for REAL(4)) and rounded
// once, which keeps the results within one unit in the last place.
//
// The octant rule is the one of the REAL*16 degree functions, zero signs
// included: sind(180) is -0, sind(-180) +0, cosd(270) -0.
#include <cmath>

#include "rederor.h"

namespace {

template <class F>
struct wider;
template <>
struct wider<double> {
  using type = long double;
  static type radians(double t) noexcept { return t * 0.0174532925199432957692369076848861271344L; }
  static type sin(type r) noexcept { return sinl(r); }
  static type cos(type r) noexcept { return cosl(r); }
};
template <>
struct wider<float> {
  using type = double;
  static type radians(float t) noexcept { return t * 0.017453292519943295; }
  static type sin(type r) noexcept { return std::sin(r); }
  static type cos(type r) noexcept { return std::cos(r); }
};

// Which kernel gives the sine and the cosine of a = |x mod 360| and with
// which sign, for the offsets t named beside each octant.
enum octant { q0, q12, q34, q5, q6, q7 };

template <class F>
struct reduced {
  F a;          // |x mod 360|, in [0, 360)
  octant q;
  bool negative;  // sign bit of x mod 360
};

template <class F>
reduced<F> reduce(F x) noexcept {
  const F r = std::fmod(x, F(360));
  const F a = std::fabs(r);
  // Comparisons of a finite value, so no flag; each octant boundary is exact.
  const octant q = a < F(45) ? q0 : a < F(135) ? q12 : a < F(225) ? q34 : a < F(270) ? q5 : a < F(315) ? q6 : q7;
  return {a, q, std::signbit(r)};
}

template <class F>
using wide = typename wider<F>::type;

template <class F>
wide<F> ks(F t) noexcept {
  return wider<F>::sin(wider<F>::radians(t));
}
template <class F>
wide<F> kc(F t) noexcept {
  return wider<F>::cos(wider<F>::radians(t));
}

template <class F>
wide<F> sine(const reduced<F>& d) noexcept {
  const F a = d.a;
  switch (d.q) {
    case q0: return ks(a);
    case q12: return kc(F(90) - a);
    case q34: return -ks(a - F(180));
    case q5:
    case q6: return -kc(a - F(270));
    case q7: break;
  }
  return ks(a - F(360));
}

template <class F>
wide<F> cosine(const reduced<F>& d) noexcept {
  const F a = d.a;
  switch (d.q) {
    case q0: return kc(a);
    case q12: return ks(F(90) - a);
    case q34: return -kc(F(180) - a);
    case q5: return ks(a - F(270));
    case q6: return -ks(F(270) - a);
    case q7: break;
  }
  return kc(a - F(360));
}

template <class F>
F sin_degrees(F x) noexcept {
  if (!std::isfinite(x)) return x - x;
  const reduced<F> d = reduce(x);
  const wide<F> s = sine(d);
  return static_cast<F>(d.negative ? -s : s);
}

template <class F>
F cos_degrees(F x) noexcept {
  if (!std::isfinite(x)) return x - x;
  return static_cast<F>(cosine(reduce(x)));
}

// The pair of the REAL*16 sincosdl: in octant 6 the sine is taken at 270 - a,
// which only matters for the sign of a zero.
template <class F>
F tan_degrees(F x) noexcept {
  if (!std::isfinite(x)) return x - x;
  const reduced<F> d = reduce(x);
  wide<F> s, c;
  const F a = d.a;
  switch (d.q) {
    case q0: s = ks(a), c = kc(a); break;
    case q12: s = kc(F(90) - a), c = ks(F(90) - a); break;
    case q34: s = -ks(a - F(180)), c = -kc(a - F(180)); break;
    case q5: s = -kc(a - F(270)), c = ks(a - F(270)); break;
    case q6: s = -kc(F(270) - a), c = -ks(F(270) - a); break;
    default: s = ks(a - F(360)), c = kc(a - F(360)); break;  // q7
  }
  if (d.negative) s = -s;
  // At odd multiples of 90 the cosine is a signed zero: the division gives
  // the infinity of the pole.
  return static_cast<F>(s / c);
}

}  // namespace

double sind(double x) noexcept { return sin_degrees(x); }
double cosd(double x) noexcept { return cos_degrees(x); }
double __tand(double x) noexcept { return tan_degrees(x); }
float __sindf(float x) noexcept { return sin_degrees(x); }
float __cosdf(float x) noexcept { return cos_degrees(x); }
float __tandf(float x) noexcept { return tan_degrees(x); }
