// The companion library's halting modes: each exception code and its trap
// bit in MXCSR, the refused requests, and an x87 unit left alone.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "rederor.h"

namespace {

// Uses the no-wait form of the store, so reading the control word does not raise an x87 exception
// that is still pending and leaves the word as it was.
unsigned short x87_control_word() {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

TEST(FexHandling, CodesAndTheirTraps) {
  const unsigned csr = _mm_getcsr();
  const unsigned short cw = x87_control_word();
  const struct {
    int code;
    unsigned mask;
  } cases[] = {
      {fex_inexact, 0x1000}, {fex_division, 0x200}, {fex_underflow, 0x800}, {fex_overflow, 0x400},
      {fex_invalid, 0x80},   {0x010, 0x80},         {0x800, 0x80},          {0x2 | 0x8, 0x600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fex_get_handling(c.code), fex_nonhalting) << c.code;
    EXPECT_EQ(fex_set_handling(c.code, fex_halting, nullptr), 1) << c.code;
    // A mask bit that is set in MXCSR holds the trap back, so halting must clear exactly c.mask.
    // For 0x2 | 0x8 that is 0x600, the bits 0x200 and 0x400 together, and the comparison after the
    // second call shows both set again.
    EXPECT_EQ(_mm_getcsr(), csr & ~c.mask) << c.code;
    EXPECT_EQ(fex_get_handling(c.code), fex_halting) << c.code;
    EXPECT_EQ(fex_set_handling(c.code, fex_nonhalting, nullptr), 1) << c.code;
    EXPECT_EQ(_mm_getcsr(), csr) << c.code;
  }
  EXPECT_EQ(x87_control_word(), cw);
}

TEST(FexHandling, RefusedRequestsChangeNothing) {
  const unsigned csr = _mm_getcsr();
  EXPECT_EQ(fex_set_handling(0, fex_halting, nullptr), 0);
  EXPECT_EQ(fex_set_handling(fex_overflow, 2, nullptr), 0);
  EXPECT_EQ(fex_set_handling(fex_overflow, -1, nullptr), 0);
  // A handler function is refused even with a code and a mode that succeed without one.
  EXPECT_EQ(fex_set_handling(fex_overflow, fex_halting, [] {}), 0);
  EXPECT_EQ(_mm_getcsr(), csr);
  EXPECT_EQ(fex_get_handling(0), fex_nonhalting);
}

}  // namespace
