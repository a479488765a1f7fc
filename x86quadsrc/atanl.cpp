// ATAN: an odd polynomial below 1/8; from 1/8 to 8 a reduction against the
// nearest of 97 grid points whose arctangents are tabulated as head and
// tail; beyond, pi/2 - atan(1/x). Negative results are formed by
// subtraction, so that directed rounding rounds them as the negative
// numbers they are.
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double pio2hi{0x3fff921f, 0xb54442d1, 0x8469898c, 0xc51701b8};  // 1.57079632679489661923132169163975140e+0
constexpr long_double pio2lo{0x3f8ccd12, 0x9024e088, 0xa67cc740, 0x20bbea64};  // 4.33590506506189051239852201302167613e-35
constexpr long_double one{0x3fff0000, 0, 0, 0};  // 1
constexpr long_double p1{0xbffd5555, 0x55555555, 0x55555555, 0x55554533};  // -3.33333333333333333333333333333134465e-1
constexpr long_double p2{0x3ffc9999, 0x99999999, 0x99999999, 0x971b6b3d};  // 1.99999999999999999999999998993127759e-1
constexpr long_double p3{0xbffc2492, 0x49249249, 0x24924913, 0x55af8066};  // -1.42857142857142857142855360622130942e-1
constexpr long_double p4{0x3ffbc71c, 0x71c71c71, 0xc71bf9b4, 0xed7c8334};  // 1.11111111111111111109521984273713977e-1
constexpr long_double p5{0xbffb745d, 0x1745d174, 0x5c209109, 0x364919fe};  // -9.09090909090909082550360383524806171e-2
constexpr long_double p6{0x3ffb3b13, 0xb13b13af, 0xf54ffe87, 0x654c1068};  // 7.69230769230766405213074321470892541e-2
constexpr long_double p7{0xbffb1111, 0x11110fee, 0x74fc21bc, 0x72c008e2};  // -6.66666666666021383518771322836371774e-2
constexpr long_double p8{0x3ffae1e1, 0xe1e07995, 0x5a4ba25d, 0xb890fcbe};  // 5.88235294015243939909728335960866207e-2
constexpr long_double p9{0xbffaaf28, 0x6b2d06f8, 0xd15a43d8, 0x05069183};  // -5.26315778044753399304661404050952966e-2
constexpr long_double p10{0x3ffa8618, 0x318024f2, 0x58b05e24, 0x067ebe2c};  // 4.76189581687818493317585599088678846e-2
constexpr long_double p11{0xbffa6422, 0x6ec7d548, 0x522af1ba, 0x80779302};  // -4.34734500583227402268101972455353786e-2
constexpr long_double p12{0x3ffa464a, 0x3bc3daa0, 0xc08ec271, 0x751a64ca};  // 3.98303191457963503750258920464775226e-2
constexpr long_double p13{0xbffa1248, 0xfbdeb3e2, 0x820f6b0c, 0x1c7f2ffa};  // -3.34820670446983057519665774941389479e-2
constexpr long_double q1{0xbffd5555, 0x55555555, 0x55555555, 0x5550f543};  // -3.33333333333333333333333333319527385e-1
constexpr long_double q2{0x3ffc9999, 0x99999999, 0x9999998e, 0x22b856f9};  // 1.99999999999999999999998814611439260e-1
constexpr long_double q3{0xbffc2492, 0x49249249, 0x248ccfc4, 0x580addd4};  // -1.42857142857142857105763031943546701e-1
constexpr long_double q4{0x3ffbc71c, 0x71c71c6f, 0x31950f93, 0x7b68a240};  // 1.11111111111110537326304820899454160e-1
constexpr long_double q5{0xbffb745d, 0x17457bbc, 0x45d09a34, 0xa884a613};  // -9.09090909042183420916737325868102201e-2
constexpr long_double q6{0x3ffb3b13, 0xab04919a, 0x16d7fcec, 0xd2270d66};  // 7.69230537781369270685017176715070113e-2
constexpr long_double q7{0xbffb10d4, 0x9047f407, 0xd18caaf3, 0x7767d41e};  // -6.66089664439386149991473173430571805e-2

// atan x = x + x z P(z) for |x| < 1/8, z = x^2.
inline long_double poly_p(const long_double& z) noexcept {
  return p1 + z * (p2 + z * (p3 + z * (p4 + z * (p5 + z * (p6 + z * (p7 + z * (p8 + z * (p9 + z * (p10 + z * (p11 + z * (p12 + z * p13)))))))))));
}

// atan s = s (1 + z R(z)) for |s| < 1/64.
inline long_double poly_r(const long_double& z) noexcept {
  return q1 + z * (q2 + z * (q3 + z * (q4 + z * (q5 + z * (q6 + z * q7)))));
}

}  // namespace

long_double atanl(long_double x) noexcept {
  const u32 ix = x.w[0] & ~ld_sign;
  const bool negative = x.w[0] & ld_sign;
  const long_double a = magnitude(x);
  if (ix < 0x3ffc0000) {
    if (ix < 0x3fc50000) return x;
    const long_double z = x * x;
    if (ix < 0x3fe20000) return x + (x * z) * p1;
    if (ix < 0x3feb0000) return x + (x * z) * (p1 + z * p2);
    return x + (x * z) * poly_p(z);
  }
  if (ix < 0x40020000) {
    // |x| rounded to five significant bits on word 0, half a step upward.
    const u32 t = (ix + 0x800) & 0x7ffff000;
    const long_double y{t, 0, 0, 0};
    const int k = static_cast<int>((t - 0x3ffc0000) >> 12);
    const long_double s = (negative ? y - a : a - y) / (one + a * y);
    const long_double z = s * s;
    const long_double q =
        ix == t ? s * (one + z * (q1 + z * (q2 + z * (q3 + z * q4)))) : s * (one + z * poly_r(z));
    return negative ? (q - _TBL_atanl_lo[k]) - _TBL_atanl_hi[k] : (q + _TBL_atanl_lo[k]) + _TBL_atanl_hi[k];
  }
  long_double t;
  if (ix < 0x40050400) {
    const long_double r = one / a;
    const long_double z = r * r;
    t = r * (one + z * poly_p(z));
    t = t - pio2lo;
  } else if (ix < 0x40260000) {
    const long_double r = one / a;
    const long_double z = r * r;
    t = r * (one + z * poly_r(z));
    t = t - pio2lo;
  } else if (ix < 0x40720000) {
    t = one / a - pio2lo;
  } else {
    if (is_nan(x)) return a - a;
    t = -pio2lo;
  }
  return negative ? t - pio2hi : pio2hi - t;
}

long_double __Qatan_ld(const long_double* x) noexcept { return atanl(*x); }

}  // namespace varn::real16
