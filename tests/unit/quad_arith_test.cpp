// Binary128 arithmetic, comparisons and conversions, checked bit for bit
// against GCC's __float128 (libgcc soft-fp) and the C library's sqrtf128 in
// all four MXCSR rounding directions. (libquadmath's sqrtq is not correctly
// rounded, so it cannot serve.) Where the reference's NaN choice differs from the
// library's documented one (which NaN survives, the default NaN), the
// expectation is the library's rule.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cinttypes>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "q_wrappers.h"
#include "quad_arith.h"

namespace {

using u128 = unsigned __int128;

// The cast to 128 bits has to come before the shift, because shifting a 64-bit word by 64 is
// undefined. The shift binds tighter than the bitwise or.
constexpr u128 mk(u64 hi, u64 lo) { return static_cast<u128>(hi) << 64 | lo; }
// The initializer gives the low word first, so it depends on the field order of quadruple. B reads
// the same two words by name, and the tests rely on B(Q(v)) giving v back.
quadruple Q(u128 v) { return quadruple{static_cast<u64>(v), static_cast<u64>(v >> 64)}; }
u128 B(const quadruple& q) { return mk(q.hi, q.lo); }
// Copies the pattern instead of converting the integer: F(1) is the smallest subnormal, not 1.0.
// NaN payloads and signalling NaNs get through untouched for the same reason; bits is the inverse.
__float128 F(u128 v) {
  __float128 f;
  memcpy(&f, &v, 16);
  return f;
}
u128 bits(__float128 f) {
  u128 v;
  memcpy(&v, &f, 16);
  return v;
}
u64 dbits(double d) {
  u64 v;
  memcpy(&v, &d, 8);
  return v;
}
double dval(u64 v) {
  double d;
  memcpy(&d, &v, 8);
  return d;
}

// Fixed width, 32 digits and the terminator in a 40-byte buffer, so equal strings mean equal
// values. The tests compare these strings so that a failure prints both operands as readable
// words.
std::string hex(u128 v) {
  char b[40];
  snprintf(b, sizeof b, "%016" PRIx64 "%016" PRIx64, static_cast<u64>(v >> 64), static_cast<u64>(v));
  return b;
}

constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 kInf = mk(0x7fff000000000000, 0);
constexpr u128 kQuiet = static_cast<u128>(1) << 111;
// Sign clear and every other bit set: 0x7fffffffffffffff ffffffffffffffff. The quiet bit is among
// them, so this is a positive quiet NaN.
constexpr u128 kDefaultNan = ~kSign;
constexpr u128 kOne = mk(0x3fff000000000000, 0);
// Infinity has a zero fraction, so subtracting one borrows from the exponent and leaves
// 0x7ffeffffffffffff with an all-ones low word, the finite neighbour just below infinity.
constexpr u128 kMaxFinite = kInf - 1;

// Without the sign, patterns order like integers, and whatever lies above infinity has exponent
// 0x7fff and a nonzero fraction. Infinity itself compares equal and is not counted.
bool is_nan(u128 v) { return (v & ~kSign) > kInf; }

// The library's NaN rule for two operands.
u128 nan_of(u128 a, u128 b) {
  if (is_nan(a) && is_nan(b)) {
    // A clear bit 111 marks a signalling NaN. The first operand survives in one pairing,
    // signalling against quiet; in the other three the second does. Sign and payload of the
    // survivor are kept and the quiet bit is set.
    const bool sa = !(a & kQuiet), sb = !(b & kQuiet);
    return ((sa && !sb) ? a : b) | kQuiet;
  }
  // Needs at least one NaN operand. With none it would return b with the quiet bit forced in, so
  // the random test checks both operands before asking.
  return (is_nan(a) ? a : b) | kQuiet;
}

// MXCSR values the calls run under: each rounding direction, with the flag
// bits clear or set, and all exceptions masked (so a stray flag would show
// rather than trap).
constexpr unsigned kModeNames[4] = {0, 1, 2, 3};
// The index is the MXCSR rounding-control code itself, which fixes the order of the names. There
// is no range check, so m must be 0 to 3.
const char* mode_name(unsigned m) {
  static const char* n[] = {"nearest", "down", "up", "zero"};
  return n[m];
}
// 0x1f80 sets the six exception masks, the direction goes to bits 13 and 14, and the sticky flags
// occupy bits 0 to 5. Mode 2 with no flags gives 0x4000 | 0x1f80 = 0x5f80.
unsigned csr_for(unsigned mode, unsigned flags) { return 0x1f80u | mode << 13 | flags; }

// Runs the library call under csr; records a failure when MXCSR changed.
struct csr_checker {
  // Taken once at construction. Both run and ref go back to this value before they return, so
  // gtest's own code and the operand generators work in the caller's environment.
  unsigned saved = _mm_getcsr();
  int changed = 0;
  template <class Fn>
  auto run(unsigned csr, Fn fn) {
    _mm_setcsr(csr);
    auto r = fn();
    // Read before the restore, otherwise the effect of the call would be lost. The whole register
    // is compared, so a raised flag, a cleared flag and a changed direction all count.
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    // The counter goes up on every change, but only the first five add a message. Code that reads
    // changed afterwards therefore sees the full number.
    if (after != csr && changed++ < 5) ADD_FAILURE() << std::hex << "MXCSR " << csr << " became " << after;
    return r;
  }
  // The same switch without the comparison: the reference raises inexact and other flags as a
  // matter of course, and those must not be reported as failures of the library.
  template <class Fn>
  auto ref(unsigned csr, Fn fn) {
    _mm_setcsr(csr);
    auto r = fn();
    _mm_setcsr(saved);
    return r;
  }
  // Covers an exit by exception from fn, which would skip the restore inside run or ref.
  ~csr_checker() { _mm_setcsr(saved); }
};

// Operand generators -------------------------------------------------------

struct gen {
  // A fixed seed, and each test builds its own generator, so a failing operand pair comes back on
  // every run. Adding or removing a draw shifts all operands drawn after it.
  std::mt19937_64 rng{0x5eed1234abcdull};
  u64 u() { return rng(); }
  // n must not be zero. The result lies in 0 to n - 1; the slight bias of the modulo does not
  // matter for picking test cases.
  u64 below(u64 n) { return rng() % n; }
  bool coin() { return rng() & 1; }

  u128 sign() { return coin() ? kSign : 0; }
  // A fraction with only its top `keep` bits random (sparse values make
  // exact results and ties).
  u128 fraction(int keep) {
    u128 f = mk(u(), u()) & ((static_cast<u128>(1) << 112) - 1);
    // Clears the low 112 - keep bits: keep = 1 leaves just bit 111, so the fraction is 0 or one
    // half, and keep = 0 leaves zero. keep must stay within 0 to 112, or the shift count goes
    // wrong.
    if (keep < 112) f &= ~((static_cast<u128>(1) << (112 - keep)) - 1);
    return f;
  }
  u128 frac_any() {
    switch (below(4)) {
      case 0:
        return fraction(static_cast<int>(below(60)));
      case 1:
        // Half of these get at least ten leading ones: fraction(112) / 1024 is below 2^102, so
        // subtracting it from the all-ones fraction leaves the top ten bits set. Such values sit
        // just under a power of two, where rounding carries into the exponent.
        return fraction(112) | (coin() ? 0 : (static_cast<u128>(1) << 112) - 1 - fraction(112) / 1024);
      default:
        return fraction(112);
    }
  }
  u128 with_exp(i64 e) {
    // Exponents below 1 turn into 0 (zero or subnormal) or 1 (smallest normal binade) at random.
    // Without the clamp a negative e would spread into the sign bit when cast and shifted.
    if (e < 1) e = coin() ? 0 : 1;
    // Stops one short of 0x7fff, so with_exp yields neither an infinity nor a NaN whatever e is
    // passed.
    if (e > 0x7ffe) e = 0x7ffe;
    return sign() | static_cast<u128>(e) << 112 | frac_any();
  }
  u128 special() {
    static const u128 table[] = {
        0,
        kInf,
        kOne,
        kMaxFinite,
        mk(0x0001000000000000, 0),                   // smallest normal
        1,                                           // smallest subnormal
        mk(0x0000ffffffffffff, ~0ull),               // largest subnormal
        mk(0x7fff800000000000, 0),                   // quiet NaN
        mk(0x7fff000000000000, 1),                   // signalling NaN
        mk(0x7fffc00000000000, 0x1234),              // quiet NaN with payload
        mk(0x7fff400000000000, 0x9876),              // signalling NaN with payload
        mk(0x3f8e000000000000, 0),                   // 2^-113
        mk(0x3ffeffffffffffff, ~0ull),               // 1 - 2^-113
        mk(0x3fff000000000000, 1),                   // 1 + 2^-112
        mk(0x4000000000000000, 0),                   // 2
    };
    // The table entries have a clear sign bit, so or-ing in a random sign gives each value in both
    // signs, the zeros and NaNs included.
    return table[below(std::size(table))] | sign();
  }
  u128 random_bits() { return mk(u(), u()); }
  // The right shift of 0 to 112 places spreads the leading bit over the whole fraction while the
  // exponent field stays 0. A shift of 112 leaves a signed zero.
  u128 subnormal() { return sign() | (fraction(112) >> below(113)); }
  // Biased exponents 16343 to 16423, that is magnitudes from 2^-40 up to below 2^41. Products and
  // quotients of two such values stay far from overflow and underflow.
  u128 moderate() { return with_exp(16383 + static_cast<i64>(below(81)) - 40); }
};

// The enumerator values index the name table in op_name, so the two orders have to match.
enum class op { add, sub, mul, div };

std::pair<u128, u128> operands(gen& g, op o) {
  // Kinds 0 to 4 pick families shared by all four operations. Kinds 5 to 9 fall through to the
  // part shaped for the operation, where 8 and 9 aim at the top of the exponent range.
  const u64 kind = g.below(10);
  switch (kind) {
    case 0:
      // A braced list is evaluated left to right, so the draws for the two operands happen in a
      // fixed order and the sequence stays reproducible.
      return {g.random_bits(), g.random_bits()};
    case 1:
      return {g.moderate(), g.moderate()};
    case 2:
      return {g.special(), g.coin() ? g.special() : g.moderate()};
    case 3: {
      const u128 a = g.coin() ? g.subnormal() : g.moderate();
      return {a, g.coin() ? g.subnormal() : g.with_exp(static_cast<i64>(g.below(200)))};
    }
    case 4: {  // close to each other: cancellation, ulp neighbours
      const u128 a = g.coin() ? g.moderate() : g.random_bits() & ~mk(0x8000000000000000, 0);
      // The shift of 64 to 127 leaves at most 64 random low bits, so b differs from a in the tail
      // of the fraction alone, sometimes by just the last bit or not at all.
      u128 b = a ^ (g.random_bits() >> (64 + g.below(64)));
      // Flipping the sign half the time lets addition cancel as deeply as subtraction does.
      if (g.coin()) b ^= kSign;
      return {a, b};
    }
    default:
      break;
  }
  const u128 a = g.moderate();
  const i64 ea = static_cast<i64>((a >> 112) & 0x7fff);
  switch (o) {
    case op::add:
    case op::sub: {
      // Exponent gaps across the whole alignment range, sparse or full.
      const i64 d = static_cast<i64>(g.below(140));
      // The gap of 0 to 139 goes past the 113-bit significand, so b ranges from fully overlapping
      // to a mere sticky contribution. ea is at least 16343, hence ea - d stays positive and the
      // cast is harmless to the sign bit.
      const u128 b = g.sign() | static_cast<u128>(ea - d) << 112 | g.fraction(static_cast<int>(g.below(113)));
      if (kind >= 8) {  // near the top of the range
        // Keeps the sign and fraction of a but gives it the largest finite exponent. With the
        // partner's exponent at 0x7ffc to 0x7ffe, equal effective signs overflow often and not in
        // every case.
        const u128 x = (a & (kSign | ((static_cast<u128>(1) << 112) - 1))) | mk(0x7ffe000000000000, 0);
        return {x, g.sign() | static_cast<u128>(0x7ffe - g.below(3)) << 112 | g.frac_any()};
      }
      return g.coin() ? std::pair{a, b} : std::pair{b, a};
    }
    case op::mul:
    case op::div: {
      // Results near the bottom or the top of the exponent range.
      const bool top = kind >= 8;
      // The biased exponent wanted for the result: 0x7ffc to 0x8000 at the top, -120 to 9 at the
      // bottom. The smallest subnormal corresponds to -111, so the low range reaches results that
      // lie entirely below it.
      const i64 target = top ? 0x7ffe + static_cast<i64>(g.below(5)) - 2 : static_cast<i64>(g.below(130)) - 120;
      // Solves for the exponent of b. A product has ea + eb - 16383 and a quotient ea - eb +
      // 16383, so with ea = 16383 and a product target of 5, eb comes out as 5.
      const i64 eb = o == op::mul ? target - ea + 16383 : ea - target + 16383;
      // The clamp keeps b a normal finite number. Where it takes effect the result misses its
      // target exponent slightly, which does no harm.
      u128 b = g.sign() | static_cast<u128>(eb < 1 ? 1 : eb > 0x7ffe ? 0x7ffe : eb) << 112;
      // Half of the divisors and factors are pure powers of two. The result then has the
      // significand of x, which makes exact results and exact ties common near the subnormal
      // range.
      b |= g.coin() ? 0 : g.fraction(static_cast<int>(g.below(113)));
      u128 x = a;
      if (g.coin()) x &= ~((static_cast<u128>(1) << (112 - g.below(113))) - 1);  // sparse
      return {x, b};
    }
  }
  return {a, a};
}

u128 lib_binary(op o, u128 a, u128 b) {
  quadruple qa = Q(a), qb = Q(b), r;
  switch (o) {
    case op::add:
      _Qadd(&r, &qa, &qb);
      break;
    case op::sub:
      _Qsub(&r, &qa, &qb);
      break;
    case op::mul:
      _Qmul(&r, &qa, &qb);
      break;
    case op::div:
      _Qdiv(&r, &qa, &qb);
      break;
  }
  return B(r);
}

// The operands and the result pass through volatile objects so that the
// compiler keeps the soft-float call between the MXCSR switches.
u128 ref_binary(op o, u128 a, u128 b) {
  volatile __float128 x = F(a), y = F(b), r = 0;
  switch (o) {
    case op::add:
      r = x + y;
      break;
    case op::sub:
      r = x - y;
      break;
    case op::mul:
      r = x * y;
      break;
    case op::div:
      r = x / y;
      break;
  }
  return bits(r);
}

const char* op_name(op o) {
  static const char* n[] = {"add", "sub", "mul", "div"};
  return n[static_cast<int>(o)];
}

// Random and edge operands ------------------------------------------------

TEST(QuadArithmetic, MatchesSoftFloatInEveryDirection) {
  gen g;
  csr_checker csr;
  constexpr int kPerOpAndMode = 60000;
  int mismatches = 0;
  for (op o : {op::add, op::sub, op::mul, op::div}) {
    for (unsigned mode : kModeNames) {
      for (int i = 0; i < kPerOpAndMode; ++i) {
        auto [a, b] = operands(g, o);
        // Half of the calls start with a random subset of the six sticky flags already set. A
        // clear start exposes a call that raises flags, a preset one exposes a call that clears
        // them.
        const unsigned c = csr_for(mode, g.coin() ? 0x3f & static_cast<unsigned>(g.u()) : 0);
        const u128 got = csr.run(c, [&] { return lib_binary(o, a, b); });
        u128 want = csr.ref(c, [&] { return ref_binary(o, a, b); });
        // The reference decides whether the result is a NaN, not which one. Its pattern is
        // replaced by the operand rule, or by the default NaN when an invalid operation made it
        // from operands that were numbers.
        if (is_nan(want)) want = (is_nan(a) || is_nan(b)) ? nan_of(a, b) : kDefaultNan;
        // All mismatches are counted and the first ten printed, so a broken path does not flood
        // the log while the final check still fails with the full count.
        if (got != want && mismatches++ < 10)
          ADD_FAILURE() << op_name(o) << " " << mode_name(mode) << " a=" << hex(a) << " b=" << hex(b)
                        << " got " << hex(got) << " want " << hex(want);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(QuadArithmetic, SquareRootMatchesSoftFloat) {
  gen g;
  csr_checker csr;
  int mismatches = 0;
  for (unsigned mode : kModeNames) {
    for (int i = 0; i < 30000; ++i) {
      u128 x;
      switch (g.below(6)) {
        case 0:
          x = g.random_bits();
          break;
        case 1:
          x = g.special();
          break;
        case 2:
          x = g.subnormal() & ~kSign;
          break;
        case 3:  // squares of short values and their neighbours
          x = mk(0x3fff000000000000, 0) | g.fraction(static_cast<int>(g.below(57)));
          // Steps on the bit pattern: one ulp below the square, the square itself, or one above.
          // With at most 55 fraction bits the square fits 113 bits and its root is exact, so the
          // neighbours test roots that are barely inexact.
          x = bits(F(x) * F(x)) + static_cast<u128>(g.below(3)) - 1;
          break;
        default:
          x = g.moderate() & ~kSign;
          break;
      }
      const unsigned c = csr_for(mode, g.coin() ? 0x3f & static_cast<unsigned>(g.u()) : 0);
      const quadruple qx = Q(x);
      const u128 got = csr.run(c, [&] { return bits(__Qsqrt(&qx)); });
      u128 want = csr.ref(c, [&] {
        volatile __float128 v = F(x);
        volatile __float128 r = sqrtf128(v);
        return bits(r);
      });
      // A NaN operand is returned with its own sign and payload, quieted. Any other NaN comes from
      // a negative operand and must be the default one.
      if (is_nan(want)) want = is_nan(x) ? x | kQuiet : kDefaultNan;
      if (got != want && mismatches++ < 10)
        ADD_FAILURE() << "sqrt " << mode_name(mode) << " x=" << hex(x) << " got " << hex(got) << " want "
                      << hex(want);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Exact cases with their expected words -----------------------------------

struct binary_case {
  op o;
  unsigned mode;
  u128 a, b, want;
};

TEST(QuadArithmetic, SignedZerosAndRoundingEdges) {
  const u128 one_minus = mk(0x3ffeffffffffffff, ~0ull);  // 1 - 2^-113
  // The spacing above 1 is 2^-112, so this is a quarter of it: nearest drops it from 1 + tiny,
  // while upward rounding moves to kOne + 1.
  const u128 tiny = mk(0x3f8d000000000000, 0);            // 2^-114
  // Exactly halfway to the next value above 1, hence a tie in additions. Below 1 the spacing is
  // 2^-113, so subtracting it from 1 is exact and gives one_minus.
  const u128 half_ulp = mk(0x3f8e000000000000, 0);         // 2^-113
  const u128 big = mk(0x7ffeffffffffffff, ~0ull);
  const u128 x = mk(0x4005123456789abc, 0xdef0123456789abc);
  const binary_case cases[] = {
      {op::sub, 0, x, x, 0},
      {op::sub, 1, x, x, kSign},
      {op::add, 2, x, x ^ kSign, 0},
      {op::add, 1, x, x ^ kSign, kSign},
      {op::add, 0, kSign, kSign, kSign},
      {op::add, 0, 0, kSign, 0},
      {op::add, 1, 0, kSign, kSign},
      {op::sub, 0, kSign, 0, kSign},
      {op::add, 0, big, big, kInf},
      {op::add, 3, big, big, big},
      {op::add, 1, big, big, big},
      {op::add, 1, big | kSign, big | kSign, kInf | kSign},
      {op::add, 2, big | kSign, big | kSign, big | kSign},
      {op::add, 0, kOne, tiny, kOne},
      {op::add, 2, kOne, tiny, kOne + 1},
      {op::add, 1, kOne | kSign, tiny | kSign, (kOne + 1) | kSign},
      {op::add, 0, kOne, half_ulp, kOne},                         // tie, even stays
      {op::add, 0, kOne + 1, half_ulp, kOne + 2},                 // tie, odd rises
      {op::sub, 0, kOne, half_ulp, one_minus},                    // exact
      {op::sub, 0, kOne, mk(0x3f37000000000000, 0), kOne},        // 1 - 2^-200
      {op::sub, 3, kOne, mk(0x3f37000000000000, 0), one_minus},
      {op::add, 0, mk(0x0000800000000000, 0), mk(0x0000800000000000, 0), mk(0x0001000000000000, 0)},
      // Products below half the smallest subnormal, and exact ties.
      {op::mul, 0, mk(0x3ffe000000000000, 0), 1, 0},              // 2^-16495: tie to even 0
      {op::mul, 2, mk(0x3ffe000000000000, 0), 1, 1},
      {op::mul, 1, mk(0x3ffe000000000000, 0) | kSign, 1, 1 | kSign},
      {op::mul, 0, mk(0x3ffd000000000000, 0), 1, 0},
      {op::mul, 0, mk(0x3fff800000000000, 0), 1, 2},              // 1.5 * min: tie, to even 2
      {op::mul, 0, mk(0x4000400000000000, 0), 1, 2},              // 2.5 * min: tie, to even 2
      {op::mul, 3, mk(0x3fff800000000000, 0), 1, 1},
      {op::div, 0, 1, mk(0x4000000000000000, 0), 0},              // min / 2
      {op::div, 2, 1, mk(0x4000000000000000, 0), 1},
      {op::div, 0, 3, mk(0x4000000000000000, 0), 2},              // 1.5 min: tie to even
      {op::div, 0, kOne, 0, kInf},
      {op::div, 0, kOne | kSign, 0, kInf | kSign},
      {op::div, 0, kOne, kInf, 0},
      {op::div, 0, kOne, kInf | kSign, kSign},
      // Invalid operations give the positive default NaN.
      {op::mul, 0, 0, kInf, kDefaultNan},
      {op::mul, 0, kInf | kSign, kSign, kDefaultNan},
      {op::div, 0, 0, kSign, kDefaultNan},
      {op::div, 0, kInf, kInf | kSign, kDefaultNan},
      {op::add, 0, kInf, kInf | kSign, kDefaultNan},
      {op::sub, 0, kInf, kInf, kDefaultNan},
      {op::sub, 0, kOne, kInf, kInf | kSign},
      {op::sub, 0, kInf | kSign, kOne, kInf | kSign},
  };
  csr_checker csr;
  for (const auto& c : cases) {
    const u128 got = csr.run(csr_for(c.mode, 0), [&] { return lib_binary(c.o, c.a, c.b); });
    // Compared as patterns, so +0 and -0 are different results here and a NaN has to match in
    // every bit.
    EXPECT_EQ(hex(got), hex(c.want)) << op_name(c.o) << " " << mode_name(c.mode) << " " << hex(c.a) << " "
                                     << hex(c.b);
  }
}

TEST(QuadArithmetic, NanChoice) {
  const u128 qnan = mk(0x7fff800000000000, 7), qnan2 = mk(0xffffc00000000000, 9);
  // The quiet bit is 0x0000800000000000 in the high word; it is clear in both of these. Signs and
  // payloads differ among the four NaNs so that the result shows which operand survived.
  const u128 snan = mk(0x7fff000000000000, 5), snan2 = mk(0xffff100000000000, 0);
  const u128 one = kOne;
  const struct {
    u128 a, b, want;
  } cases[] = {
      {qnan, one, qnan},
      {one, qnan2, qnan2},
      {snan, one, snan | kQuiet},
      {one, snan2, snan2 | kQuiet},
      {qnan, qnan2, qnan2},             // two quiet: the second
      {snan, snan2, snan2 | kQuiet},    // two signalling: the second
      {qnan, snan2, snan2 | kQuiet},    // the signalling one
      {snan, qnan2, snan | kQuiet},
      {qnan2, kInf, qnan2},
      {kInf, snan, snan | kQuiet},
      {0, qnan2, qnan2},
  };
  csr_checker csr;
  for (const auto& c : cases)
    for (op o : {op::add, op::sub, op::mul, op::div}) {
      const u128 got = csr.run(csr_for(0, 0), [&] { return lib_binary(o, c.a, c.b); });
      EXPECT_EQ(hex(got), hex(c.want)) << op_name(o) << " " << hex(c.a) << " " << hex(c.b);
    }
}

TEST(QuadArithmetic, NegationAndAliasing) {
  const u128 values[] = {0, kSign, kInf, mk(0x7fff000000000000, 1), mk(0xffff800000000000, 3), kOne, 1};
  for (u128 v : values) {
    quadruple q = Q(v), r;
    _Qneg(&r, &q);
    EXPECT_EQ(hex(B(r)), hex(v ^ kSign));  // a signalling NaN stays signalling
    // q still holds v at this point, since the first call wrote to r, so the in-place negation has
    // the same expected word.
    _Qneg(&q, &q);
    EXPECT_EQ(hex(B(q)), hex(v ^ kSign));
  }
  // The result may be an operand.
  const u128 x = mk(0x4000800000000000, 0), y = mk(0x3fff000000000000, 0);  // 3 and 1
  quadruple a = Q(x), b = Q(y);
  // The steps build on each other: a becomes 4, then b = 4 * 1, then a / a = 1 with all three
  // pointers equal, then b - b = +0. Reordering them changes the expected words.
  _Qadd(&a, &a, &b);
  EXPECT_EQ(hex(B(a)), hex(mk(0x4001000000000000, 0)));  // 4
  _Qmul(&b, &a, &b);
  EXPECT_EQ(hex(B(b)), hex(mk(0x4001000000000000, 0)));
  _Qdiv(&a, &a, &a);
  EXPECT_EQ(hex(B(a)), hex(kOne));
  _Qsub(&b, &b, &b);
  EXPECT_EQ(hex(B(b)), hex(0));
}

TEST(QuadArithmetic, SquareRootEdges) {
  // The square root of 2 cut to 113 bits, which is also the nearest value. Upward rounding is the
  // one direction that expects the next pattern.
  const u128 sqrt2_down = mk(0x3fff6a09e667f3bc, 0xc908b2fb1366ea95);
  const struct {
    unsigned mode;
    u128 x, want;
  } cases[] = {
      {0, kSign, kSign},
      {1, 0, 0},
      {0, kInf, kInf},
      {0, kInf | kSign, kDefaultNan},
      {0, kOne | kSign, kDefaultNan},
      {0, 1 | kSign, kDefaultNan},
      {0, mk(0xffff000000000000, 1), mk(0xffff800000000000, 1)},  // NaN: quieted, sign kept
      {0, mk(0x4000000000000000, 0), sqrt2_down},  // the nearer one
      {1, mk(0x4000000000000000, 0), sqrt2_down},
      {3, mk(0x4000000000000000, 0), sqrt2_down},
      {2, mk(0x4000000000000000, 0), sqrt2_down + 1},
      {2, mk(0x4001000000000000, 0), mk(0x4000000000000000, 0)},  // sqrt 4 = 2
      {1, mk(0x4002200000000000, 0), mk(0x4000800000000000, 0)},  // sqrt 9 = 3
      {0, 1, mk(0x1fc8000000000000, 0)},                          // 2^-16494 -> 2^-8247
      {2, kMaxFinite, mk(0x5ffeffffffffffff, ~0ull) + 1},
  };
  csr_checker csr;
  for (const auto& c : cases) {
    const quadruple q = Q(c.x);
    const u128 got = csr.run(csr_for(c.mode, 0), [&] { return bits(__Qsqrt(&q)); });
    EXPECT_EQ(hex(got), hex(c.want)) << mode_name(c.mode) << " " << hex(c.x);
  }
}

// Comparisons -------------------------------------------------------------

TEST(QuadCompare, MatchesIeeeOnRandomPairs) {
  gen g;
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    u128 a, b;
    switch (g.below(4)) {
      case 0:
        a = g.random_bits(), b = g.random_bits();
        break;
      case 1:
        a = g.special(), b = g.special();
        break;
      case 2:
        // The shift of 0 to 127 places the highest differing bit anywhere from the sign down to
        // the last fraction bit, so the order may be decided in either word.
        a = g.moderate(), b = a ^ (g.random_bits() >> (g.below(128)));
        break;
      default:
        a = g.moderate(), b = g.coin() ? a : a ^ kSign;
        break;
    }
    const quadruple qa = Q(a), qb = Q(b);
    const __float128 x = F(a), y = F(b);
    const int got[6] = {_Qeq(&qa, &qb), _Qne(&qa, &qb), _Qlt(&qa, &qb),
                        _Qle(&qa, &qb), _Qgt(&qa, &qb), _Qge(&qa, &qb)};
    // The bool results widen to 0 or 1, and the arrays are compared bytewise, so the library has
    // to return exactly 1 for true and not just some nonzero value.
    const int want[6] = {x == y, x != y, x < y, x <= y, x > y, x >= y};
    if (memcmp(got, want, sizeof got) != 0 && mismatches++ < 10)
      ADD_FAILURE() << hex(a) << " " << hex(b) << " eq ne lt le gt ge " << got[0] << got[1] << got[2] << got[3]
                    << got[4] << got[5] << " want " << want[0] << want[1] << want[2] << want[3] << want[4]
                    << want[5];
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(QuadCompare, ZerosNansAndOrder) {
  const u128 nan = mk(0x7fff800000000000, 0), snan = mk(0xffff000000000000, 1);
  const u128 m1 = kOne | kSign, m2 = mk(0xc000000000000000, 0);
  // The six wanted results per pair. With a NaN on either side, or on both, ne is 1 and the other
  // five are 0, even when the operands have the same pattern.
  const struct {
    u128 a, b;
    int eq, ne, lt, le, gt, ge;
  } cases[] = {
      {0, kSign, 1, 0, 0, 1, 0, 1},
      {kSign, 0, 1, 0, 0, 1, 0, 1},
      {nan, nan, 0, 1, 0, 0, 0, 0},
      {snan, kOne, 0, 1, 0, 0, 0, 0},
      {kOne, snan, 0, 1, 0, 0, 0, 0},
      {kInf | kSign, m2, 0, 1, 1, 1, 0, 0},
      {kMaxFinite, kInf, 0, 1, 1, 1, 0, 0},
      {m2, m1, 0, 1, 1, 1, 0, 0},  // larger magnitude is smaller
      {kInf, kInf, 1, 0, 0, 1, 0, 1},
      {kSign, 1, 0, 1, 1, 1, 0, 0},
      {1 | kSign, 0, 0, 1, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    const quadruple a = Q(c.a), b = Q(c.b);
    EXPECT_EQ(_Qeq(&a, &b), c.eq) << hex(c.a) << " " << hex(c.b);
    EXPECT_EQ(_Qne(&a, &b), c.ne) << hex(c.a) << " " << hex(c.b);
    EXPECT_EQ(_Qlt(&a, &b), c.lt) << hex(c.a) << " " << hex(c.b);
    EXPECT_EQ(_Qle(&a, &b), c.le) << hex(c.a) << " " << hex(c.b);
    EXPECT_EQ(_Qgt(&a, &b), c.gt) << hex(c.a) << " " << hex(c.b);
    EXPECT_EQ(_Qge(&a, &b), c.ge) << hex(c.a) << " " << hex(c.b);
  }
}

// Conversions -------------------------------------------------------------

TEST(QuadConvert, DoubleToQuadAndBack) {
  gen g;
  csr_checker csr;
  int mismatches = 0;
  for (int i = 0; i < 100000; ++i) {
    u64 d = g.u();
    switch (g.below(4)) {
      case 0:
        // The shift binds tighter than the or: the mask keeps the sign and the lowest 52 - k
        // fraction bits for k = 0 to 52, and clears the exponent. k = 52 leaves a signed zero.
        d &= 0x8000000000000000ull | 0xfffffffffffffull >> g.below(53);  // subnormal or zero
        break;
      case 1:
        d |= 0x7ff0000000000000ull;  // infinity or NaN
        // Keeps the sign and exponent but thins the fraction to a random set of low bits. When
        // none remain the value is an infinity.
        if (g.coin()) d &= 0xfff0000000000000ull | (g.u() >> g.below(64));
        break;
      default:
        break;
    }
    const double dv = dval(d);
    quadruple r;
    // run stores what fn returns, so the lambda has to yield a value and the comma supplies 0. The
    // direction is random because every double is exact in binary128 and none may change the
    // result.
    csr.run(csr_for(static_cast<unsigned>(g.below(4)), 0), [&] { return _Qdtoq(&r, &dv), 0; });
    const u128 got = B(r);
    u128 want = bits(static_cast<__float128>(dv));
    // A NaN keeps its sign, its 52 fraction bits move up by 112 - 52 = 60 places, and the quiet
    // bit is set.
    if (dv != dv) want = (static_cast<u128>(d >> 63) << 127) | kInf | static_cast<u128>(d & 0xfffffffffffffull) << 60 | kQuiet;
    if (got != want && mismatches++ < 10) ADD_FAILURE() << std::hex << d << " got " << hex(got) << " want " << hex(want);
    // Back in every direction: unchanged, signalling NaNs quieted.
    for (unsigned mode : kModeNames) {
      const double back = csr.run(csr_for(mode, 0), [&] { return _Qqtod(&r); });
      const u64 expect = (dv != dv) ? d | 0x8000000000000ull : d;
      if (dbits(back) != expect && mismatches++ < 10)
        ADD_FAILURE() << std::hex << d << " " << mode_name(mode) << " back " << dbits(back);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(QuadConvert, QuadToDoubleMatchesSoftFloat) {
  gen g;
  csr_checker csr;
  int mismatches = 0;
  for (unsigned mode : kModeNames) {
    for (int i = 0; i < 50000; ++i) {
      u128 x;
      switch (g.below(5)) {
        case 0:  // around the double subnormal range
          // Exponent 0x3bcc stands for 2^-1075, half the smallest double. The range runs from
          // 2^-1079 to 2^-1020, so it covers complete underflow, all double subnormals and the
          // first normals.
          x = g.with_exp(0x3bcc + static_cast<i64>(g.below(60)) - 4);
          break;
        case 1:  // around the overflow threshold
          x = g.with_exp(0x43fe + static_cast<i64>(g.below(3)));
          // Sets all fraction bits from a random position below 64 up to the top, giving values
          // just under the next power of two, where rounding decides between the largest double
          // and infinity.
          if (g.coin()) x |= (static_cast<u128>(1) << 112) - (static_cast<u128>(1) << g.below(64));
          break;
        case 2:  // ties and near ties at the 53-bit boundary
          x = g.with_exp(0x3c01 + static_cast<i64>(g.below(2000))) & ~((static_cast<u128>(1) << 60) - 1);
          // A double keeps 52 of the 112 fraction bits, so the lower 60 are dropped and bit 59
          // alone is exactly half a unit. The next line sometimes adds a low bit, which turns the
          // tie into a value just above it.
          x |= static_cast<u128>(1) << 59;
          x ^= g.coin() ? static_cast<u128>(g.below(4)) : 0;
          break;
        case 3:
          x = g.special();
          break;
        default:
          x = g.random_bits();
          break;
      }
      const quadruple q = Q(x);
      const unsigned c = csr_for(mode, g.coin() ? 0x3f : 0);
      const u64 got = dbits(csr.run(c, [&] { return _Qqtod(&q); }));
      u64 want = dbits(csr.ref(c, [&] {
        volatile __float128 v = F(x);
        volatile double r = static_cast<double>(v);
        return r;
      }));
      // A NaN keeps its sign and the top fraction bits that fit a double, with the quiet bit
      // forced; the low 60 payload bits are cut off and not rounded.
      if (is_nan(x))
        want = static_cast<u64>(x >> 64) >> 63 << 63 | 0x7ff8000000000000ull |
               (static_cast<u64>(x >> 60) & 0x7ffffffffffffull);
      if (got != want && mismatches++ < 10)
        ADD_FAILURE() << mode_name(mode) << " " << hex(x) << std::hex << " got " << got << " want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(QuadConvert, QuadToDoubleEdges) {
  const struct {
    unsigned mode;
    u128 x;
    u64 want;
  } cases[] = {
      {0, mk(0x3fff000000000000, 0) | static_cast<u128>(1) << 59, 0x3ff0000000000000},  // 1 + 2^-53
      {2, mk(0x3fff000000000000, 0) | static_cast<u128>(1) << 59, 0x3ff0000000000001},
      {1, mk(0xbfff000000000000, 0) | static_cast<u128>(1) << 59, 0xbff0000000000001},
      {2, mk(0xbfff000000000000, 0) | static_cast<u128>(1) << 59, 0xbff0000000000000},
      {0, mk(0x43feffffffffffff, 0xffffffffffffffff), 0x7ff0000000000000},
      {3, mk(0x43feffffffffffff, 0xffffffffffffffff), 0x7fefffffffffffff},
      {1, mk(0x43ff000000000000, 0), 0x7fefffffffffffff},
      {2, mk(0xc3ff000000000000, 0), 0xffefffffffffffff},
      {1, mk(0xc3ff000000000000, 0), 0xfff0000000000000},
      {0, mk(0x3bcc000000000000, 0), 0},                    // 2^-1075: tie to even 0
      {2, mk(0x3bcc000000000000, 0), 1},
      {0, mk(0x3bcc000000000000, 1), 1},
      {2, mk(0x3bcb000000000000, 0), 1},
      {1, mk(0xbbcb000000000000, 0), 0x8000000000000001},
      {0, mk(0xbbcb000000000000, 0), 0x8000000000000000},
      {2, 1, 1},                                            // a binary128 subnormal
      {0, kSign, 0x8000000000000000},
      {0, mk(0xffff000000000000, 1ull << 60), 0xfff8000000000001},  // NaN payload cut
  };
  csr_checker csr;
  for (const auto& c : cases) {
    const quadruple q = Q(c.x);
    const u64 got = dbits(csr.run(csr_for(c.mode, 0), [&] { return _Qqtod(&q); }));
    EXPECT_EQ(got, c.want) << mode_name(c.mode) << " " << hex(c.x);
  }
}

TEST(QuadConvert, IntegersToQuad) {
  gen g;
  for (int i = 0; i < 20000; ++i) {
    // The random shift spreads the magnitudes from one bit to 64 bits. The casts below keep the
    // low bits, so the signed conversions see negative numbers as well.
    const u64 v = g.u() >> g.below(64);
    quadruple r;
    _Qitoq(&r, static_cast<int>(v));
    ASSERT_EQ(hex(B(r)), hex(bits(static_cast<__float128>(static_cast<int>(v))))) << v;
    _Qlltoq(&r, static_cast<long long>(v));
    ASSERT_EQ(hex(B(r)), hex(bits(static_cast<__float128>(static_cast<long long>(v))))) << v;
    _Qulltoq(&r, v);
    ASSERT_EQ(hex(B(r)), hex(bits(static_cast<__float128>(v)))) << v;
  }
  quadruple r;
  _Qitoq(&r, 0);
  EXPECT_EQ(hex(B(r)), hex(0));
  // -2^31 has no positive counterpart in int. Its exponent field is 0x3fff + 31 = 0x401e, and
  // 0xc01e with the sign.
  _Qitoq(&r, INT_MIN);
  EXPECT_EQ(hex(B(r)), hex(mk(0xc01e000000000000, 0)));
  _Qlltoq(&r, LLONG_MIN);
  EXPECT_EQ(hex(B(r)), hex(mk(0xc03e000000000000, 0)));
  _Qulltoq(&r, ~0ull);
  EXPECT_EQ(hex(B(r)), hex(mk(0x403effffffffffff, 0xfffe000000000000)));
  const double tiny = dval(1);
  _Qdtoq(&r, &tiny);
  EXPECT_EQ(hex(B(r)), hex(mk(0x3bcd000000000000, 0)));
  const double mzero = -0.0;
  _Qdtoq(&r, &mzero);
  EXPECT_EQ(hex(B(r)), hex(kSign));
}

TEST(QuadConvert, QuadToIntegersInRange) {
  gen g;
  for (int i = 0; i < 50000; ++i) {
    const u128 x = g.with_exp(16383 + static_cast<i64>(g.below(70)) - 3);
    const quadruple q = Q(x);
    const __float128 f = F(x);
    // A cast outside the target's range is undefined in C++, so the built-in conversion can serve
    // as reference just inside these limits. The table in the next test covers the limits and what
    // lies beyond.
    if (f < 2147483648.0Q && f > -2147483648.0Q) {
      ASSERT_EQ(_Qqtoi(&q), static_cast<int>(f)) << hex(x);
    }
    if (f < 9223372036854775808.0Q && f > -9223372036854775808.0Q) {
      ASSERT_EQ(_Qqtoll(&q), static_cast<long long>(f)) << hex(x);
    }
    if (f >= 0 && f < 18446744073709551616.0Q) {
      ASSERT_EQ(_Qqtoull(&q), static_cast<unsigned long long>(f)) << hex(x);
    } else if (f < 0 && f > -9223372036854775808.0Q) {
      // Negative values wrap modulo 2^64 after truncation: -5.5 becomes 5 and then 0 - 5, the
      // pattern of -5 in 64 bits.
      ASSERT_EQ(_Qqtoull(&q), 0 - static_cast<unsigned long long>(-f)) << hex(x);
    }
  }
}

TEST(QuadConvert, QuadToIntegersOutOfRange) {
  const auto q = [](__float128 f) { return Q(bits(f)); };
  const u128 nan = mk(0x7fff800000000000, 0);
  // Truncation comes before the range check: 2147483647.9 still fits int, 2147483648.0 does not
  // and gives INT_MIN. Infinities, NaNs and values too large give the most negative pattern, in
  // the unsigned column as 0x8000000000000000.
  const struct {
    quadruple x;
    int i;
    long long ll;
    unsigned long long ull;
  } cases[] = {
      {q(2147483647.9Q), 2147483647, 2147483647, 2147483647},
      {q(2147483648.0Q), INT_MIN, 2147483648LL, 2147483648ULL},
      {q(-2147483648.5Q), INT_MIN, -2147483648LL, 0 - 2147483648ULL},
      {q(-2147483649.0Q), INT_MIN, -2147483649LL, 0 - 2147483649ULL},
      {q(-2147483648.7Q), INT_MIN, -2147483648LL, 0 - 2147483648ULL},
      {q(-0.9Q), 0, 0, 0},
      {q(-1.5Q), -1, -1, ~0ULL},
      {q(-5.5Q), -5, -5, 0 - 5ULL},
      {q(9223372036854775808.0Q), INT_MIN, LLONG_MIN, 9223372036854775808ULL},
      {q(-9223372036854775808.5Q), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {q(-9223372036854775809.0Q), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {q(18446744073709551615.0Q), INT_MIN, LLONG_MIN, ~0ULL},
      {q(18446744073709551616.0Q), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {Q(kInf), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {Q(kInf | kSign), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {Q(nan), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {Q(nan | kSign), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {Q(kMaxFinite), INT_MIN, LLONG_MIN, 0x8000000000000000ULL},
      {Q(1), 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_Qqtoi(&c.x), c.i) << hex(B(c.x));
    EXPECT_EQ(_Qqtoll(&c.x), c.ll) << hex(B(c.x));
    EXPECT_EQ(_Qqtoull(&c.x), c.ull) << hex(B(c.x));
  }
}

TEST(QuadConvert, ComparisonsAndConversionsLeaveMxcsr) {
  csr_checker csr;
  // a is slightly above 2^1024, so it overflows a double and a long long, and n is a signalling
  // NaN. Ordinary floating-point instructions would raise flags on such operands.
  const quadruple a = Q(mk(0x43ff000000000000, 5)), n = Q(mk(0x7fff000000000000, 1));
  for (unsigned mode : kModeNames)
    for (unsigned flags : {0u, 0x3fu}) {
      const unsigned c = csr_for(mode, flags);
      volatile double sink = 0;
      // The volatile sink gives the converted value a use, so the call is kept although nothing
      // checks the number.
      csr.run(c, [&] { return sink = _Qqtod(&a), 0; });
      csr.run(c, [&] { return _Qqtoi(&n) ^ static_cast<int>(_Qqtoll(&a)) ^ static_cast<int>(_Qqtoull(&n)); });
      csr.run(c, [&] { return _Qlt(&a, &n) + _Qeq(&a, &a) + _Qge(&n, &a); });
      const double sn = dval(0x7ff0000000000001);
      quadruple r;
      csr.run(c, [&] { return _Qdtoq(&r, &sn), 0; });
    }
  EXPECT_EQ(csr.changed, 0);
}

// The by-value wrappers of the I/O code hand their operands on unchanged.
TEST(QuadWrappers, ByValue) {
  const quadruple three = Q(mk(0x4000800000000000, 0)), two = Q(mk(0x4000000000000000, 0));
  const quadruple nan = Q(mk(0x7fff800000000000, 0));
  EXPECT_TRUE(Q_GT(three, two));
  EXPECT_FALSE(Q_GT(two, three));
  EXPECT_TRUE(Q_GE(two, two));
  EXPECT_FALSE(Q_GE(nan, two));
  EXPECT_TRUE(Q_LT(two, three));
  EXPECT_FALSE(Q_LT(nan, three));
  // Subtraction and division are tested with unequal operands, so a wrapper that swapped them
  // would give -1 or 2/3.
  EXPECT_EQ(hex(B(Q_SUB(three, two))), hex(kOne));
  EXPECT_EQ(hex(B(Q_MUL(three, two))), hex(mk(0x4001800000000000, 0)));
  EXPECT_EQ(hex(B(Q_DIV(three, two))), hex(mk(0x3fff800000000000, 0)));
}

}  // namespace
