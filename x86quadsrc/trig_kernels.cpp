// The sine, cosine and tangent kernels on a reduced argument x + y. Above
// 0.15625 the argument is split into a grid point k/256 and an offset t:
// sin t and cos t - 1 come from short polynomials and the addition formulas
// combine them with the tabulated values at the grid point. Below it a
// longer polynomial in x alone serves.
#include "kernel_arith.h"
#include "trig.h"

namespace varn::real16 {

namespace {

constexpr long_double one{0x3fff0000, 0, 0, 0};

// sin x = x + x P, cos x = 1 + z Q for |x| < 0.15625 (z = x^2); sin t and
// cos t - 1 on the table path; tan x = x + x T.
constexpr long_double p1{0xbffc5555, 0x55555555, 0x55555555, 0x55554df2};  // -1.66666666666666666666666666666621134e-1
constexpr long_double p2{0x3ff81111, 0x11111111, 0x11111111, 0x0fce377f};  // 8.33333333333333333333333330149787676e-3
constexpr long_double p3{0xbff2a01a, 0x01a01a01, 0xa01a014b, 0x3f3ad528};  // -1.98412698412698412698404130288118071e-4
constexpr long_double p4{0x3fec71de, 0x3a556c73, 0x38ef801c, 0xae27f3c4};  // 2.75573192239858906410058735130726980e-6
constexpr long_double p5{0xbfe5ae64, 0x567f544c, 0x91f5e597, 0xe670c41a};  // -2.50521083854416312937890695376559530e-8
constexpr long_double p6{0x3fde6124, 0x613a620f, 0x04e8ff87, 0x4eca4316};  // 1.60590438364324437505099824377853406e-10
constexpr long_double p7{0xbfd6ae7f, 0x3aba3da6, 0xcf974f2b, 0x07112cce};  // -7.64716272280068551690145611427082501e-13
constexpr long_double p8{0x3fce94f8, 0x6a23d9ba, 0xb66ff079, 0x2dc2bd00};  // 2.81004642866190296172542884106884449e-15
// The cosine path below 0.15625 needs its own constant term, so these sit behind a leading one in
// q_one, while P leaves the x out and small_sin adds it last.
constexpr long_double q1{0xbffdffff, 0xffffffff, 0xffffffff, 0xfffffe06};  // -4.99999999999999999999999999999975637e-1
constexpr long_double q2{0x3ffa5555, 0x55555555, 0x55555555, 0x5511e10d};  // 4.16666666666666666666666666400606647e-2
constexpr long_double q3{0xbff56c16, 0xc16c16c1, 0x6c16c15e, 0x3cf87041};  // -1.38888888888888888888887770036393711e-3
constexpr long_double q4{0x3fefa01a, 0x01a01a01, 0xa0172833, 0x08a1b8e1};  // 2.48015873015873015849446846303181395e-5
constexpr long_double q5{0xbfe927e4, 0xfb7789f5, 0x72e49d56, 0x87a139e1};  // -2.75573192239858627632281925035600536e-7
constexpr long_double q6{0x3fe21eed, 0x8eff8218, 0x01d7a0b7, 0x51a38d46};  // 2.08767569876742426144195976072985400e-9
constexpr long_double q7{0xbfda9397, 0x48bc739a, 0xe6dab555, 0x78d6a08e};  // -1.14707448123966208907245212901079084e-11
constexpr long_double q8{0x3fd2ae57, 0xaed561e8, 0xa16dec73, 0x89de075a};  // 4.77776164739965159973066342226353089e-14
// The shorter pp and qq sets serve the table path, where the offset t is at most about 1/128. They
// lie close to the Taylor coefficients -1/3!, 1/5! and so on but are not those values rounded, so
// putting the exact fractions in their place changes the error of the truncated polynomial.
constexpr long_double pp1{0xbffc5555, 0x55555555, 0x55555555, 0x55504525};  // -1.66666666666666666666666666658678286e-1
constexpr long_double pp2{0x3ff81111, 0x11111111, 0x111110de, 0x0fe1dfc9};  // 8.33333333333333333333300372366092990e-3
constexpr long_double pp3{0xbff2a01a, 0x01a01a01, 0x9d183fea, 0xfb0d0f70};  // -1.98412698412698407604590348377833780e-4
constexpr long_double pp4{0x3fec71de, 0x3a55574d, 0xda2f4b42, 0x8febc48a};  // 2.75573192236190664131972310621090108e-6
constexpr long_double pp5{0xbfe5ae63, 0xca6f8c36, 0x072773a9, 0xb7da0838};  // -2.50519839857094701909399846913501212e-8
constexpr long_double qq1{0xbffdffff, 0xffffffff, 0xffffffff, 0xfffffaf5};  // -4.99999999999999999999999999999937841e-1
constexpr long_double qq2{0x3ffa5555, 0x55555555, 0x55555554, 0xdfa72d5f};  // 4.16666666666666666666666547839932797e-2
constexpr long_double qq3{0xbff56c16, 0xc16c16c1, 0x6c071082, 0xf4bad126};  // -1.38888888888888888805821123061805168e-3
constexpr long_double qq4{0x3fefa01a, 0x01a0181d, 0x70534a32, 0x5d078b75};  // 2.48015873015610537777158565890530325e-5
constexpr long_double qq5{0xbfe927e4, 0xe0914a3b, 0x4e49bd29, 0x6a570cfd};  // -2.75572809976252632573648837669515722e-7
// These start near 1/3, 2/15 and 17/315, the series of tan x. It converges more slowly than those
// of sine and cosine, hence thirteen terms for the same range.
constexpr long_double t1{0x3ffd5555, 0x55555555, 0x55555555, 0x55555610};  // 3.33333333333333333333333333333342321e-1
constexpr long_double t2{0x3ffc1111, 0x11111111, 0x11111111, 0x1101e30b};  // 1.33333333333333333333333333309383863e-1
constexpr long_double t3{0x3ffaba1b, 0xa1ba1ba1, 0xba1ba1bb, 0x1428f0bd};  // 5.39682539682539682539682790631868261e-2
constexpr long_double t4{0x3ff9664f, 0x4882c10f, 0x9f32d296, 0x3474f4fa};  // 2.18694885361552028218557697699441846e-2
constexpr long_double t5{0x3ff8226e, 0x355e6c23, 0xc9004ff2, 0x2ce1cd7a};  // 8.86323552990219657335455451999115283e-3
constexpr long_double t6{0x3ff6d6d3, 0xd0e157dd, 0xd83dd491, 0x0bd22975};  // 3.59212803657248006465219142754399481e-3
constexpr long_double t7{0x3ff57da3, 0x6452b785, 0xa776a2f2, 0x37a05a45};  // 1.45583438705145525785683380758190138e-3
constexpr long_double t8{0x3ff43558, 0x2480178b, 0xc5b5dfe2, 0xc068165f};  // 5.90027440931859985782998325620172568e-4
constexpr long_double t9{0x3ff2f57d, 0x7756e1ef, 0x97a52e32, 0xbe5c2ba5};  // 2.39129115211726518150111696190112243e-4
constexpr long_double t10{0x3ff1967e, 0x0b86db3c, 0x0b7f8956, 0xc4bf0bbd};  // 9.69153316938272974239402417319498204e-5
constexpr long_double t11{0x3ff04981, 0x0b6a3754, 0x379b93f0, 0x434d5696};  // 3.92799473318641560322817818422578059e-5
constexpr long_double t12{0x3fef0a78, 0xf764260e, 0xddc98588, 0x250c5ac3};  // 1.58830001884832382422764006488333396e-5
constexpr long_double t13{0x3fedd024, 0xa2861eeb, 0xefae927e, 0xf6f276f2};  // 6.91627122339680831116620228513172239e-6

// Also the origin of the table index: entry 0 of the sine, cosine and tangent tables belongs to
// 0.15625, so this limit and the tables can only change together.
constexpr u32 table_start = 0x3ffc4000;  // 0.15625
// Below this x^2 is under 2^-114, so x^3/6 is too small to move x in 113 bits, and x^2/2 too small
// to move 1.
constexpr u32 tiny_limit = 0x3fc60000;   // 2^-57
// Below this small_sin stops after p6, as the first term dropped, p7 z^7, is under 2^-138 relative
// to x. small_cos changes to the qq set, whose range on the table path is about the same.
constexpr u32 long_sincos = 0x3ff80000;  // 2^-7
// Below this four tangent terms do: the first one dropped, t5 z^5, is under 2^-126 relative to x.
constexpr u32 long_tan = 0x3ff30000;     // 2^-12

using u128 = quad::u128;
constexpr u128 one_b = bits_of(one);
// Xor with this mask negates a value held as bits; and with it gives the sign of x, nonzero when x
// is negative.
constexpr u128 sign_b = quad::sign_bit;

// The polynomials as nested in the formulas, outermost coefficient first:
// {one, pp1, ..., pp5} is one + z (pp1 + z (... + z pp5)).
constexpr u128 pp_one[] = {bits_of(one), bits_of(pp1), bits_of(pp2), bits_of(pp3), bits_of(pp4), bits_of(pp5)};
// Without the leading one, z times this is cos t - 1 itself. Forming the cosine first and
// subtracting 1 would lose its low bits.
constexpr u128 qq[] = {bits_of(qq1), bits_of(qq2), bits_of(qq3), bits_of(qq4), bits_of(qq5)};
constexpr u128 qq_one[] = {bits_of(one), bits_of(qq1), bits_of(qq2), bits_of(qq3), bits_of(qq4), bits_of(qq5)};
constexpr u128 p_long[] = {bits_of(p1), bits_of(p2), bits_of(p3), bits_of(p4),
                           bits_of(p5), bits_of(p6), bits_of(p7), bits_of(p8)};
// A prefix of p_long, so a change to p1 through p6 affects both ranges; the cosine has separate
// coefficients for its short form.
constexpr u128 p_short[] = {bits_of(p1), bits_of(p2), bits_of(p3), bits_of(p4), bits_of(p5), bits_of(p6)};
constexpr u128 q_one[] = {bits_of(one), bits_of(q1), bits_of(q2), bits_of(q3), bits_of(q4),
                          bits_of(q5),  bits_of(q6), bits_of(q7), bits_of(q8)};
constexpr u128 t_long[] = {bits_of(t1), bits_of(t2), bits_of(t3),  bits_of(t4),  bits_of(t5),
                           bits_of(t6), bits_of(t7), bits_of(t8),  bits_of(t9),  bits_of(t10),
                           bits_of(t11), bits_of(t12), bits_of(t13)};
constexpr u128 t_short[] = {bits_of(t1), bits_of(t2), bits_of(t3), bits_of(t4)};

inline u128 entry(const long_double* table, int i) noexcept { return bits_of(table[i]); }

// Word 0 of |x| rounded to six significant bits (bit 10 decides, upward):
// the grid point and its table index.
struct grid {
  // Only the top 32 bits can be nonzero, so the grid point is exact.
  u128 xk;
  int i;
};

// For 0.3, ix is 0x3ffd3333; adding 0x400 and masking gives 0x3ffd3000, which is 0.296875, with
// index 0xf000 >> 11 = 30. The index is not checked: |x| below 0.7890625 gives at most 74, the
// last entry, and 0.7890625 itself would round up to 75.
inline grid grid_point(u32 ix) noexcept {
  // A carry out of the fraction runs into the exponent and is still right: 0x3ffcfc00 becomes
  // 0x3ffd0000, the grid point 0.25. The spacing doubles with each power of two, from 1/256 up to
  // 1/64.
  const u32 top = (ix + 0x400) & 0x7ffff800;
  return {static_cast<u128>(top) << 96, static_cast<int>((top - table_start) >> 11)};
}

// t = |x + y| - xk, then sin t and cos t - 1.
struct offset {
  // c1 is about -t^2/2, at most 2^-15 or so in size, and is kept apart from the 1 so that its low
  // bits survive.
  u128 s1, c1;
};

// x must lie next to xk or -xk, as grid_point makes it.
inline offset offset_terms(const kernel_arith& q, u128 x, u128 y, u128 xk) noexcept {
  // The grid point and |x| are close enough to subtract exactly, so this goes first and only
  // bringing in the tail y rounds. For negative x both parts are negated, which makes t the same
  // for x + y and -(x + y).
  const u128 t = (x & sign_b) ? q.sub(y ^ sign_b, q.add(xk, x)) : q.sub(y, q.sub(xk, x));
  const u128 z = q.mul(t, t);
  return {q.mul(t, q.horner(z, pp_one)), q.mul(z, q.horner(z, qq))};
}

// sin(xk + t) = sh + (ch s1 + sh c1). The small terms and the table's tail are summed first and sh
// is added last, so that the final rounding dominates the error. The work is done on |x + y|, and
// the sign of x is put back at the end because sine is odd.
inline u128 table_sin(const kernel_arith& q, const offset& o, int i, u128 sign) noexcept {
  const u128 sh = entry(_TBL_sinl_hi, i);
  u128 r = q.add(q.mul(entry(_TBL_cosl_hi, i), o.s1), q.mul(sh, o.c1));
  r = q.add(r, entry(_TBL_sinl_lo, i));
  return q.add(sh, r) ^ sign;
}

// cos(xk + t) = ch - (sh s1 - ch c1), again with the large term last. No sign is taken: cosine is
// even and t already comes from |x + y|.
inline u128 table_cos(const kernel_arith& q, const offset& o, int i) noexcept {
  const u128 ch = entry(_TBL_cosl_hi, i);
  return q.add(ch, q.sub(entry(_TBL_cosl_lo, i), q.sub(q.mul(entry(_TBL_sinl_hi, i), o.s1), q.mul(ch, o.c1))));
}

// y is added as though the slope of sine were 1; the slope here is within about 0.013 of that, and
// y is only a tail of x. x goes in last to keep the small terms' bits.
inline u128 small_sin(const kernel_arith& q, u128 x, u128 y, u128 z, u32 ix) noexcept {
  const u128 p = q.mul(z, ix >= long_sincos ? q.horner(z, p_long) : q.horner(z, p_short));
  return q.add(x, q.add(y, q.mul(x, p)));
}

// The tail is not taken: it would change the cosine by about y sin x, less than 0.16 |y|.
inline u128 small_cos(const kernel_arith& q, u128 z, u32 ix) noexcept {
  return ix >= long_sincos ? q.horner(z, q_one) : q.horner(z, qq_one);
}

}  // namespace

// The tail of a tiny x is dropped with the cubic term, so x comes back unchanged, including a zero
// with its sign.
long_double __k_sinl(long_double x, long_double y) noexcept {
  const u128 xb = bits_of(x);
  const u32 ix = high_word(x);
  if (ix >= table_start) {
    const kernel_arith q;
    const grid g = grid_point(ix);
    return value_of(table_sin(q, offset_terms(q, xb, bits_of(y), g.xk), g.i, xb & sign_b));
  }
  if (ix < tiny_limit) return x;
  const kernel_arith q;
  return value_of(small_sin(q, xb, bits_of(y), q.mul(xb, xb), ix));
}

long_double __k_cosl(long_double x, long_double y) noexcept {
  const u128 xb = bits_of(x);
  const u32 ix = high_word(x);
  if (ix >= table_start) {
    const kernel_arith q;
    const grid g = grid_point(ix);
    return value_of(table_cos(q, offset_terms(q, xb, bits_of(y), g.xk), g.i));
  }
  if (ix < tiny_limit) return one;
  const kernel_arith q;
  return value_of(small_cos(q, q.mul(xb, xb), ix));
}

// Uses the helpers of __k_sinl and __k_cosl on the same inputs, so a change to a limit or branch
// there has to be made here too. The cosine is stored through c on every path.
long_double __k_sincosl(long_double x, long_double y, long_double* c) noexcept {
  const u128 xb = bits_of(x);
  const u32 ix = high_word(x);
  if (ix >= table_start) {
    const kernel_arith q;
    const grid g = grid_point(ix);
    const offset o = offset_terms(q, xb, bits_of(y), g.xk);
    *c = value_of(table_cos(q, o, g.i));
    return value_of(table_sin(q, o, g.i, xb & sign_b));
  }
  if (ix < tiny_limit) {
    *c = one;
    return x;
  }
  const kernel_arith q;
  const u128 z = q.mul(xb, xb);
  *c = value_of(small_cos(q, z, ix));
  return value_of(small_sin(q, xb, bits_of(y), z, ix));
}

// k chooses between two formulas instead of always inverting a finished tangent. tanl passes k = 0
// for an unreduced argument, zero included, and the low bit of the quadrant otherwise.
long_double __k_tanl(long_double x, long_double y, int k) noexcept {
  const kernel_arith q;
  const u128 xb = bits_of(x);
  const u32 ix = high_word(x);
  const u128 sign = xb & sign_b;
  if (ix >= table_start) {
    const grid g = grid_point(ix);
    const offset o = offset_terms(q, xb, bits_of(y), g.xk);
    const u128 T = entry(_TBL_tanl_hi, g.i);
    const u128 L = entry(_TBL_tanl_lo, g.i);
    if (k == 0) {
      const u128 u = q.mul(T, o.s1);
      // With T = tan xk, tan(xk + t) = T + s1 (1 + T^2) / (cos t - T s1). The numerator is s1 + T
      // u and the denominator 1 - (u - c1), so the quotient is only a correction to T.
      const u128 w = q.div(q.add(o.s1, q.mul(T, u)), q.sub(one_b, q.sub(u, o.c1)));
      const u128 v = q.add(L, w);
      return value_of(sign ? q.sub(T ^ sign_b, v) : q.add(T, v));
    }
    // The tangent is (T + n) / d, with n = s1 + T c1 plus the table's tail and d = cos t - T s1.
    // The negative reciprocal is thus one division, -d / (T + n), with no rounded tangent in
    // between.
    const u128 n = q.add(q.add(o.s1, q.mul(T, o.c1)), L);
    const u128 d = q.sub(one_b, q.sub(q.mul(T, o.s1), o.c1));
    // For negative x the two minus signs cancel, leaving d / (T + n); for positive x the minus
    // goes into the denominator.
    return value_of(sign ? q.div(d, q.add(T, n)) : q.div(d, q.sub(T ^ sign_b, n)));
  }
  if (ix < tiny_limit) return k == 0 ? x : value_of(q.div(one_b ^ sign_b, xb));
  const u128 z = q.mul(xb, xb);
  const u128 p = q.mul(z, ix >= long_tan ? q.horner(z, t_long) : q.horner(z, t_short));
  // Same order as in small_sin: the tail joins the small term x p before x is added.
  const u128 w = q.add(xb, q.add(bits_of(y), q.mul(xb, p)));
  return value_of(k == 0 ? w : q.div(one_b ^ sign_b, w));
}

}  // namespace varn::real16
