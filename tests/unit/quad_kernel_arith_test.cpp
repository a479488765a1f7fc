// The inline binary128 arithmetic of the trigonometric kernels and the
// reduction against the general routines: every sum, difference and
// product the same bits, in every rounding direction, over operand pairs
// aimed at the alignment, cancellation, rounding and range corners.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <random>

#include "kernel_arith.h"
#include "quad_test_bits.h"

namespace {

using namespace quad_test;
using varn::real16::kernel_arith;

// The binary128 fields used below are the sign in bit 127, the biased exponent in bits 112 to 126
// and the fraction in bits 0 to 111.
constexpr u128 kSign = static_cast<u128>(1) << 127;
constexpr u128 kFraction = (static_cast<u128>(1) << 112) - 1;

u128 fraction(std::mt19937_64& g) { return mk(g(), g()) & kFraction; }
u128 sign(std::mt19937_64& g) { return (g() & 1) ? kSign : 0; }
// The clamp lets callers add or subtract any distance without spilling into the sign bit. An
// exponent below 0 becomes 0, a zero or subnormal; one above 0x7fff becomes 0x7fff, an infinity or
// NaN.
u128 with_exponent(std::mt19937_64& g, int e) {
  e = e < 0 ? 0 : e > 0x7fff ? 0x7fff : e;
  return sign(g) | static_cast<u128>(e) << 112 | fraction(g);
}
int exponent(u128 v) { return static_cast<int>((v >> 112) & 0x7fff); }

// The second generator receives the first operand, so that a class can place it at a chosen
// distance. The lambdas capture nothing, which is what lets them convert to plain function
// pointers.
struct pair_class {
  const char* name;
  u128 (*first)(std::mt19937_64&);
  u128 (*second)(std::mt19937_64&, u128 a);
};

const pair_class kClasses[] = {
    {"any bits", [](std::mt19937_64& g) { return mk(g(), g()); },
     [](std::mt19937_64& g, u128) { return mk(g(), g()); }},
    // every alignment from 0 to past the significand
    {"exponents 0 to 130 apart", [](std::mt19937_64& g) { return with_exponent(g, 16383 + int(g() % 64) - 32); },
     [](std::mt19937_64& g, u128 a) { return with_exponent(g, exponent(a) - int(g() % 131)); }},
    {"a few units apart",
     [](std::mt19937_64& g) { return with_exponent(g, 16383 + int(g() % 200) - 100); },
     [](std::mt19937_64& g, u128 a) { return ((a & ~kSign) + static_cast<u128>(int64_t(g() % 9) - 4)) | sign(g); }},
    {"one bit apart", [](std::mt19937_64& g) { return with_exponent(g, 16383 + int(g() % 200) - 100); },
     [](std::mt19937_64& g, u128 a) { return (a ^ static_cast<u128>(1) << (g() % 113)) | sign(g); }},
    // exact results and halfway cases
    {"short significands",
     [](std::mt19937_64& g) {
       // Shifting down and up again clears the low keep bits. At keep = 112 the fraction is gone
       // and a signed power of two remains.
       const int keep = int(g() % 113);
       return with_exponent(g, 16383 + int(g() % 40) - 20) >> keep << keep;
     },
     [](std::mt19937_64& g, u128 a) {
       // Independent cuts let one operand end right at the other's rounding position: 1 plus
       // 2^-113 is half a unit of 1, an exact tie.
       const int keep = int(g() % 113);
       return with_exponent(g, exponent(a) - int(g() % 120)) >> keep << keep;
     }},
    {"zeros and special values",
     [](std::mt19937_64& g) { return with_exponent(g, 16383 + int(g() % 20) - 10); },
     [](std::mt19937_64& g, u128) {
       // In order: zero, the smallest and largest subnormal, the smallest normal, infinity, a
       // quiet and a signalling NaN, and the largest finite value.
       const u128 specials[] = {0, 1, kFraction, static_cast<u128>(1) << 112, mk(0x7fff000000000000, 0),
                                mk(0x7fff800000000000, 0), mk(0x7fff000000000000, 1), mk(0x7ffeffffffffffff, ~0ull)};
       return specials[g() % 8] | sign(g);
     }},
    // subnormal, overflowing and underflowing results
    {"ends of the range",
     [](std::mt19937_64& g) { return with_exponent(g, (g() & 1) ? int(g() % 140) : 0x7fff - int(g() % 140)); },
     [](std::mt19937_64& g, u128 a) {
       // Staying within seven binades of a keeps sums near the end of the range, while products of
       // two such operands overflow or underflow.
       return (g() & 1) ? with_exponent(g, exponent(a) - int(g() % 8))
                        : with_exponent(g, 16383 + int(g() % 9000) - 4500);
     }},
    {"results near the ends",
     [](std::mt19937_64& g) { return with_exponent(g, (g() & 1) ? 8191 + int(g() % 5) : 24575 - int(g() % 5)); },
     [](std::mt19937_64& g, u128 a) {
       // The biased exponents are chosen by their sum: 8191 + 8193 - 16383 = 1 is the smallest
       // normal exponent, and 24575 + 24574 - 16383 = 32766 the largest finite one.
       return with_exponent(g, exponent(a) < 16383 ? 8193 - int(g() % 5) : 24574 + int(g() % 5));
     }},
};

TEST(QuadKernelArith, SameBitsAsTheGeneralRoutines) {
  const unsigned saved = _mm_getcsr();
  for (const auto& c : kClasses) {
    // Seeding inside the class loop makes a class's operands independent of the classes before it.
    // The generator runs on through the four directions, so each of them gets different pairs.
    std::mt19937_64 g(2024);
    for (int d = 0; d < 4; ++d) {
      // Bits 13 and 14 of MXCSR hold the rounding control: 0 is to nearest, 1 down, 2 up and 3
      // toward zero. The other bits keep their saved values.
      _mm_setcsr((saved & ~0x6000u) | static_cast<unsigned>(d) << 13);
      const kernel_arith q;
      for (int i = 0; i < 50000; ++i) {
        // The first operand must be drawn before the second, which may be derived from it.
        const u128 a = c.first(g), b = c.second(g, a);
        const u128 sum = q.add(a, b), difference = q.sub(a, b), product = q.mul(a, b);
        // Whole bit patterns are compared, so the sign of a zero and the payload of a NaN count as
        // well.
        if (sum != varn::quad::add_bits(a, b, 0))
          FAIL() << c.name << ", direction " << d << ": " << hex(a) << " + " << hex(b) << " gives " << hex(sum);
        if (difference != varn::quad::add_bits(a, b, 0x80000000u))
          FAIL() << c.name << ", direction " << d << ": " << hex(a) << " - " << hex(b) << " gives " << hex(difference);
        if (product != varn::quad::mul_bits(a, b))
          FAIL() << c.name << ", direction " << d << ": " << hex(a) << " * " << hex(b) << " gives " << hex(product);
      }
    }
  }
  _mm_setcsr(saved);
}

// The polynomial form: c[0] + z (c[1] + z c[2]), each step rounded.
TEST(QuadKernelArith, HornerRoundsEachStep) {
  const unsigned saved = _mm_getcsr();
  std::mt19937_64 g(7);
  for (int d = 0; d < 4; ++d) {
    _mm_setcsr((saved & ~0x6000u) | static_cast<unsigned>(d) << 13);
    const kernel_arith q;
    for (int i = 0; i < 20000; ++i) {
      // Each coefficient lies about three binades below the one before, so the sums have to align
      // operands of different size.
      const u128 c[3] = {with_exponent(g, 16383 - int(g() % 4)), with_exponent(g, 16380 - int(g() % 4)),
                         with_exponent(g, 16377 - int(g() % 4))};
      // The exponent runs from -1 down to -30 and the sign is cleared, so z lies in (0, 1).
      const u128 z = with_exponent(g, 16383 - 1 - int(g() % 30)) & ~kSign;
      // The expected value takes four roundings, in this order: z c[2], plus c[1], times z, plus
      // c[0]. An evaluation that kept a product unrounded could differ in the last bit.
      const u128 inner = varn::quad::add_bits(c[1], varn::quad::mul_bits(z, c[2]), 0);
      const u128 want = varn::quad::add_bits(c[0], varn::quad::mul_bits(z, inner), 0);
      if (q.horner(z, c) != want) FAIL() << "direction " << d << ": z " << hex(z);
    }
  }
  _mm_setcsr(saved);
}

}  // namespace
