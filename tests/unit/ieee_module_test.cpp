// The IEEE module entries as compiled code calls them: classes and values
// of the three REAL kinds, the tests on values, flags, rounding, the flags
// around a procedure, and halting, whose traps are taken in child processes.
#include "ieee.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cfenv>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "child.h"
#include "quad_arith.h"

namespace {

namespace mod = varn::ieee_module;

using u128 = unsigned __int128;

// The high word comes first in the argument list, so a call reads like the hexadecimal number,
// while the struct itself stores the low word first. Swapping the two in the braces would silently
// turn 1.0 into a tiny subnormal.
quadruple q_of(std::uint64_t hi, std::uint64_t lo) { return quadruple{lo, hi}; }
// Going through the bits, not a numeric conversion, keeps a signalling NaN such as 0x7F800001
// exactly as written; arithmetic on it would quiet it and raise invalid.
float f32(std::uint32_t b) { return std::bit_cast<float>(b); }
double f64(std::uint64_t b) { return std::bit_cast<double>(b); }

// Flags and modes as each test found them.
class Ieee : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing comes before the save, so the word kept in csr_ holds no exception flags and
    // writing it back in TearDown cannot bring stale ones into the next test.
    feclearexcept(FE_ALL_EXCEPT);
    csr_ = _mm_getcsr();
  }
  void TearDown() override {
    feclearexcept(FE_ALL_EXCEPT);
    // The saved word covers the SSE unit alone, so the x87 rounding direction needs fesetround.
    // The _mm_setcsr that follows also puts back the SSE trap masks, which the halting tests
    // change.
    fesetround(FE_TONEAREST);
    _mm_setcsr(csr_);
  }
  unsigned csr_ = 0;
};

TEST_F(Ieee, ClassOfReal4AndReal8) {
  // The rows sit on the borders between classes. 0x007FFFFF, the largest positive subnormal, is
  // class 8, and one more, 0x00800000, is the smallest normal, class 9. Likewise 0xFFBFFFFF is the
  // last signalling pattern of its sign, since the next one sets the quiet bit. Both signs of a
  // NaN share a class, unlike the other values.
  const struct {
    std::uint32_t f;
    std::uint64_t d;
    i32 cls;
  } cases[] = {
      {0x7F800001, 0x7FF0000000000001, 1},  {0xFFBFFFFF, 0xFFF7FFFFFFFFFFFF, 1},
      {0x7FC00000, 0x7FF8000000000000, 2},  {0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 2},
      {0xFF800000, 0xFFF0000000000000, 3},  {0xBF800000, 0xBFF0000000000000, 4},
      {0x80000001, 0x8000000000000001, 5},  {0x80000000, 0x8000000000000000, 6},
      {0x00000000, 0x0000000000000000, 7},  {0x007FFFFF, 0x000FFFFFFFFFFFFF, 8},
      {0x00800000, 0x0010000000000000, 9},  {0x7F7FFFFF, 0x7FEFFFFFFFFFFFFF, 9},
      {0x7F800000, 0x7FF0000000000000, 10},
  };
  for (const auto& c : cases) {
    const float f = f32(c.f);
    const double d = f64(c.d);
    EXPECT_EQ(__f95_ieee_class_s(f), c.cls) << std::hex << c.f;
    EXPECT_EQ(__f95_ieee_class_d(d), c.cls) << std::hex << c.d;
    EXPECT_EQ(mod::class_of_real4(&f), c.cls) << std::hex << c.f;
    EXPECT_EQ(mod::class_of_real8(&d), c.cls) << std::hex << c.d;
  }
  // Signalling NaNs have passed through all four entries by now, so an implementation that
  // classified by floating-point comparison would have left invalid set here.
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
}

// Every NaN has a class: quiet when fraction bit 111 is set, else signalling.
TEST_F(Ieee, ClassOfReal16) {
  // The fraction spans both words: 48 bits in hi, 64 in lo. Fraction bit 111 is therefore bit 47
  // of hi, 0x0000800000000000. Several rows depend on lo alone: hi 0x7FFF000000000000 is infinity
  // with lo 0 but a signalling NaN with lo 1, and hi 0x8000000000000000 is minus zero or a
  // negative subnormal in the same way.
  const struct {
    std::uint64_t hi, lo;
    i32 cls;
  } cases[] = {
      {0x7FFF000000000000, 1, 1},
      {0xFFFF000000000000, 1, 1},
      {0x7FFF400000000000, 0, 1},  // the top fraction bit clear: signalling
      {0x7FFF000000000001, 0, 1},
      {0x7FFF800000000000, 0, 2},
      {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 2},
      {0x7FFF800000000000, 5, 2},
      {0xFFFF000000000000, 0, 3},
      {0xBFFF000000000000, 0, 4},
      {0x8000FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 5},
      {0x8000000000000000, 1, 5},
      {0x8000000000000000, 0, 6},
      {0, 0, 7},
      {0, 1, 8},
      {0x0001000000000000, 0, 9},
      {0x7FFEFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 9},
      {0x7FFF000000000000, 0, 10},
  };
  for (const auto& c : cases) {
    const quadruple q = q_of(c.hi, c.lo);
    EXPECT_EQ(__f95_ieee_class_q(&q), c.cls) << std::hex << c.hi << " " << c.lo;
    EXPECT_EQ(mod::class_of_real16(&q), c.cls) << std::hex << c.hi << " " << c.lo;
  }
  // The library's own 0/0 is a NaN of the quiet class.
  quadruple zero = q_of(0, 0), nan;
  _Qdiv(&nan, &zero, &zero);
  EXPECT_EQ(__f95_ieee_class_q(&nan), 2);
}

TEST_F(Ieee, ValueOfEveryClass) {
  // One representative is fixed for each class: -1.0 and 1.0 for the normals, the subnormals of
  // largest magnitude for 5 and 8. The quiet NaN differs by kind: REAL(4) has every fraction bit
  // set, the wider two just the top one. Numbers outside 1 to 10 give plus zero, the same bits as
  // class 7; 0, 11 and -1 check both ends.
  const struct {
    i32 cls;
    std::uint32_t f;
    std::uint64_t d;
    std::uint64_t q_hi, q_lo;
  } cases[] = {
      {1, 0x7F800001, 0x7FF0000000000001, 0x7FFF000000000000, 1},
      {2, 0x7FFFFFFF, 0x7FF8000000000000, 0x7FFF800000000000, 0},
      {3, 0xFF800000, 0xFFF0000000000000, 0xFFFF000000000000, 0},
      {4, 0xBF800000, 0xBFF0000000000000, 0xBFFF000000000000, 0},
      {5, 0x807FFFFF, 0x800FFFFFFFFFFFFF, 0x8000FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {6, 0x80000000, 0x8000000000000000, 0x8000000000000000, 0},
      {7, 0, 0, 0, 0},
      {8, 0x007FFFFF, 0x000FFFFFFFFFFFFF, 0x0000FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {9, 0x3F800000, 0x3FF0000000000000, 0x3FFF000000000000, 0},
      {10, 0x7F800000, 0x7FF0000000000000, 0x7FFF000000000000, 0},
      {0, 0, 0, 0, 0},
      {11, 0, 0, 0, 0},
      {-1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Results are compared as bits because a NaN is unequal to itself and minus zero equals plus
    // zero, so a comparison of values would fail on the first and miss a wrong sign on the second.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(__f95_value_s(c.cls)), c.f) << c.cls;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(__f95_value_d(c.cls)), c.d) << c.cls;
    // Starting from 1, 1 makes the zero rows meaningful: a word left unwritten would still read 1.
    quadruple q = q_of(1, 1);
    __f95_value_q(&q, c.cls);
    EXPECT_EQ(q.hi, c.q_hi) << c.cls;
    EXPECT_EQ(q.lo, c.q_lo) << c.cls;
    // The module procedures; X selects the kind and is not read.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mod::value_of_real4(nullptr, &c.cls)), c.f) << c.cls;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(mod::value_of_real8(nullptr, &c.cls)), c.d) << c.cls;
    const __float128 r = mod::value_of_real16(nullptr, &c.cls);
    quadruple rq;
    // The 16 bytes are copied to get at the two words without arithmetic or conversion; this
    // relies on quadruple having the low word first, as __float128 has on x86.
    std::memcpy(&rq, &r, 16);
    EXPECT_EQ(rq.hi, c.q_hi) << c.cls;
    EXPECT_EQ(rq.lo, c.q_lo) << c.cls;
  }
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST_F(Ieee, ClassAndRoundComparisons) {
  // a and b are separate objects with equal values, so a comparison of the addresses instead of
  // the values would fail.
  const i32 a = 3, b = 3, c = 4;
  EXPECT_EQ(mod::class_eq(&a, &b), 1);
  EXPECT_EQ(mod::class_eq(&a, &c), 0);
  EXPECT_EQ(mod::class_ne(&a, &c), 1);
  EXPECT_EQ(mod::class_ne(&a, &b), 0);
  EXPECT_EQ(mod::round_eq(&a, &b), 1);
  EXPECT_EQ(mod::round_eq(&a, &c), 0);
  EXPECT_EQ(mod::round_ne(&a, &c), 1);
  EXPECT_EQ(mod::round_ne(&a, &b), 0);
}

// Unordered, finite and normal on the bits, signalling NaNs included, with
// no flag raised.
TEST_F(Ieee, TestsOnValues) {
  // Zeros count as normal here, while subnormals are finite but not normal. The last row keeps the
  // fraction's set bits out of the low 32 bits of the double and out of the low word of the
  // quadruple, so a test that looked just there would take the NaN for an infinity.
  const struct {
    const char* name;
    std::uint32_t f;
    std::uint64_t d;
    std::uint64_t q_hi, q_lo;
    bool nan, finite, normal;
  } cases[] = {
      {"+0", 0, 0, 0, 0, false, true, true},
      {"-0", 0x80000000, 0x8000000000000000, 0x8000000000000000, 0, false, true, true},
      {"smallest subnormal", 1, 1, 0, 1, false, true, false},
      {"largest subnormal", 0x807FFFFF, 0x800FFFFFFFFFFFFF, 0x8000FFFFFFFFFFFF, ~0ull, false, true, false},
      {"smallest normal", 0x00800000, 0x0010000000000000, 0x0001000000000000, 0, false, true, true},
      {"1", 0x3F800000, 0x3FF0000000000000, 0x3FFF000000000000, 0, false, true, true},
      {"largest", 0xFF7FFFFF, 0xFFEFFFFFFFFFFFFF, 0xFFFEFFFFFFFFFFFF, ~0ull, false, true, true},
      {"-inf", 0xFF800000, 0xFFF0000000000000, 0xFFFF000000000000, 0, false, false, false},
      {"quiet NaN", 0x7FC00000, 0x7FF8000000000000, 0x7FFF800000000000, 0, true, false, false},
      {"signalling NaN", 0xFF800001, 0xFFF0000000000001, 0xFFFF000000000000, 1, true, false, false},
      {"NaN in the high fraction", 0x7FA00000, 0x7FF4000000000000, 0x7FFF000100000000, 0, true, false,
       false},
  };
  const float one4 = 1.0f;
  const double one8 = 1.0;
  const quadruple one16 = q_of(0x3FFF000000000000, 0);
  for (const auto& c : cases) {
    const float f = f32(c.f);
    const double d = f64(c.d);
    const quadruple q = q_of(c.q_hi, c.q_lo);
    // The NaN is tried on either side of an ordinary 1.0, since a check of one operand alone would
    // pass half of these.
    EXPECT_EQ(__f95_ieee_unordered_s(f, one4), c.nan) << c.name;
    EXPECT_EQ(__f95_ieee_unordered_s(one4, f), c.nan) << c.name;
    EXPECT_EQ(__f95_ieee_unordered_d(d, one8), c.nan) << c.name;
    EXPECT_EQ(__f95_ieee_unordered_d(one8, d), c.nan) << c.name;
    EXPECT_EQ(__f95_ieee_unordered_q(q, one16), c.nan) << c.name;
    EXPECT_EQ(__f95_ieee_unordered_q(one16, q), c.nan) << c.name;
    EXPECT_EQ(__f95_ieee_isfinite_s(f), c.finite) << c.name;
    EXPECT_EQ(__f95_ieee_isfinite_d(d), c.finite) << c.name;
    EXPECT_EQ(__f95_ieee_isfinite_q(&q), c.finite) << c.name;
    EXPECT_EQ(__f95_ieee_isnormal_s(f), c.normal) << c.name;
    EXPECT_EQ(__f95_ieee_isnormal_d(d), c.normal) << c.name;
    EXPECT_EQ(__f95_ieee_isnormal_q(&q), c.normal) << c.name;
  }
  // Infinities are ordered even with opposite signs, though their exponent field is the same as a
  // NaN's.
  const float inf4 = f32(0x7F800000), minus_inf4 = f32(0xFF800000);
  EXPECT_EQ(__f95_ieee_unordered_s(inf4, minus_inf4), 0);
  EXPECT_EQ(__f95_ieee_unordered_q(q_of(0x7FFF000000000000, 0), q_of(0xFFFF000000000000, 0)), 0);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST_F(Ieee, FlagsOneByOne) {
  // These are the x86 exception bits: invalid 1, division by zero 4, overflow 8, underflow 16,
  // inexact 32. Bit 2, the denormal operand, is left out. As the numbers match the FE_ constants,
  // fetestexcept can be compared with flag directly, which also shows that setting overflow does
  // not bring inexact along.
  for (i32 flag : {1, 4, 8, 16, 32}) {
    feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(__f95_ieee_get_flag(&flag), 0) << flag;
    __f95_ieee_set_flag(&flag, 1);
    EXPECT_EQ(__f95_ieee_get_flag(&flag), 1) << flag;
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), flag);
    __f95_ieee_set_flag(&flag, 1);  // already signalling
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), flag);
    __f95_ieee_set_flag(&flag, 0);
    EXPECT_EQ(__f95_ieee_get_flag(&flag), 0) << flag;
  }
  // Several bits at once, as the mask of the environment functions.
  const i32 usual = 13;
  // 13 is 1 + 4 + 8. Overflow alone is signalling, yet the query answers 1: a mask reads as set
  // when at least one of its flags is. The halting query differs, as it wants all of them.
  feraiseexcept(FE_OVERFLOW);
  EXPECT_EQ(__f95_ieee_get_flag(&usual), 1);
  __f95_ieee_set_flag(&usual, 1);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 13);
  __f95_ieee_set_flag(&usual, 0);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST_F(Ieee, Rounding) {
  const struct {
    i32 round;
    int direction;
  } cases[] = {{2, FE_UPWARD}, {0, FE_TONEAREST}, {1, FE_DOWNWARD}, {3, FE_TOWARDZERO}};
  // The codes equal the two-bit rounding field of the SSE control word. Upward comes first, so the
  // first call must really change the default, and toward zero comes last for the out-of-range
  // check below.
  for (const auto& c : cases) {
    __f95_ieee_set_round(&c.round);
    EXPECT_EQ(fegetround(), c.direction);
    EXPECT_EQ((_mm_getcsr() >> 13) & 3, static_cast<unsigned>(c.round));  // the SSE unit's too
    // 77 is no rounding code, so a call that stored nothing would show.
    i32 got = 77;
    __f95_ieee_get_round(&got);
    EXPECT_EQ(got, c.round);
  }
  const i32 beyond = 4;
  // Cut to two bits, 4 would become 0, round to nearest; the direction left by the loop, toward
  // zero, tells that apart from a call that was ignored.
  __f95_ieee_set_round(&beyond);  // outside the contract: nothing changes
  EXPECT_EQ(fegetround(), FE_TOWARDZERO);
}

TEST_F(Ieee, StatusWord) {
  feraiseexcept(FE_DIVBYZERO | FE_INEXACT);
  // Starting from -1 checks that all 64 bits are written: the expected 36 is 4 + 32, and an upper
  // half left as ones would make the result negative.
  i64 status = -1;
  __f95_ieee_getenv(&status);
  EXPECT_EQ(status, 36);
  const i64 set = 8 | 16 | (i64{0x12345} << 32);  // only the low 32 bits count
  // Setting replaces the flags and does not add to them: division by zero and inexact, signalling
  // until now, must be gone, leaving 8 + 16.
  __f95_ieee_setenv(&set);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW | FE_UNDERFLOW);
}

// Entered with overflow signalling: inside, all five quiet; after raising
// inexact and restoring, overflow and inexact signal, the rest are quiet.
TEST_F(Ieee, SaveAndRestoreAroundAProcedure) {
  feraiseexcept(FE_OVERFLOW);
  std::uint64_t saved = 0xFFFFFFFFFFFFFFFF;
  __f95_save_exceptions(reinterpret_cast<u32*>(&saved));
  EXPECT_EQ(saved, 0xFFFFFFFF00000008u);  // 32 bits written, nothing more
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
  // volatile keeps the division at run time; folded by the compiler, it would raise no inexact for
  // the restore to preserve.
  volatile float x = 1.0f;
  x = x / 3.0f;
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
  // Restoring merges the saved flags with those raised since: 8 from entry and 32 from the
  // division give 40. A plain overwrite would lose inexact.
  __f95_restore_exceptions(reinterpret_cast<const u32*>(&saved));
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW | FE_INEXACT);

  // A flag the procedure cleared that was signalling on entry comes back.
  u32 saved2;
  // This second save quiets both flags again, so the restore has to bring back 40 from saved2
  // alone.
  __f95_save_exceptions(&saved2);
  EXPECT_EQ(saved2, static_cast<u32>(FE_OVERFLOW | FE_INEXACT));
  __f95_restore_exceptions(&saved2);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW | FE_INEXACT);
}

unsigned short x87_control_word() {
  unsigned short cw;
  // The x87 unit has a control word of its own, which _mm_getcsr does not show; fnstcw stores it
  // without first waiting for pending exceptions.
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

TEST_F(Ieee, HaltingModes) {
  // Each mask is the flag shifted left by 7, for instance 4 becomes 0x200. A set mask bit means no
  // trap, so halting clears it: for flag 4 the field goes from 0x1F80 to 0x1D80. The field also
  // holds the denormal mask, 0x100, which has to stay set throughout.
  const struct {
    i32 flag;
    unsigned mxcsr_mask;
  } cases[] = {{1, 0x80}, {4, 0x200}, {8, 0x400}, {16, 0x800}, {32, 0x1000}};
  const unsigned short cw = x87_control_word();
  for (const auto& c : cases) {
    EXPECT_EQ(__f95_ieee_get_halt(&c.flag), 0) << c.flag;
    __f95_ieee_set_halt(&c.flag, 1);
    EXPECT_EQ(__f95_ieee_get_halt(&c.flag), 1) << c.flag;
    EXPECT_EQ(_mm_getcsr() & 0x1F80, 0x1F80 & ~c.mxcsr_mask) << c.flag;
    __f95_ieee_set_halt(&c.flag, 0);
    EXPECT_EQ(__f95_ieee_get_halt(&c.flag), 0) << c.flag;
    EXPECT_EQ(_mm_getcsr() & 0x1F80, 0x1F80u) << c.flag;
  }
  // Together: halting only when every one of them halts.
  const i32 usual = 13, invalid = 1;
  // With invalid alone halting, the query for 13 must still answer 0. Once all three halt, the
  // field is 0x1F80 less 0x680, that is 0x1800.
  __f95_ieee_set_halt(&invalid, 1);
  EXPECT_EQ(__f95_ieee_get_halt(&usual), 0);
  __f95_ieee_set_halt(&usual, 1);
  EXPECT_EQ(__f95_ieee_get_halt(&usual), 1);
  EXPECT_EQ(_mm_getcsr() & 0x1F80, 0x1F80u & ~(0x80u | 0x200u | 0x400u));
  __f95_ieee_set_halt(&usual, 0);
  EXPECT_EQ(x87_control_word(), cw);  // never the x87 unit
}

// In children: IEEE_SET_FLAG while halting makes the flag signalling and the
// program goes on, an x87 operation after it too; raising the flag through
// the status word stops it, for every exception that halts.
TEST(IeeeHalting, SetFlagGoesOnSetenvStops) {
  auto set_flag = testsupport::run_in_child([] {
    const i32 invalid = 1;
    __f95_ieee_set_halt(&invalid, 1);
    __f95_ieee_set_flag(&invalid, 1);
    // long double arithmetic runs on the x87 unit, where an unmasked exception left pending would
    // trap at the next such operation. Both products are exact, 4.5 here and 1.0 in the SSE
    // operation below, so they raise nothing themselves and a trap could come just from the flag
    // set before.
    volatile long double a = 1.5L, b = 3.0L;
    a = a * b;
    volatile double c = 2.0, d = 0.5;
    c = c * d;
    printf("%d\n", __f95_ieee_get_flag(&invalid));
  });
  EXPECT_TRUE(set_flag.exited && set_flag.exit_code == 0) << set_flag.err;
  EXPECT_EQ(set_flag.out, "1\n");

  for (i32 flag : {1, 4, 8, 16, 32}) {
    auto setenv = testsupport::run_in_child([flag] {
      __f95_ieee_set_halt(&flag, 1);
      // The status holds the very bit that was made to halt. The line printed afterwards is
      // reached if no trap comes, and then appears in the failure message.
      const i64 status = flag;
      __f95_ieee_setenv(&status);
      printf("went on\n");
    });
    EXPECT_TRUE(setenv.signaled && setenv.signal == SIGFPE) << flag << " " << setenv.out;
  }

  // Not halting: the flags are set and the program goes on.
  auto quiet = testsupport::run_in_child([] {
    const i32 invalid = 1;
    __f95_ieee_set_halt(&invalid, 1);
    // Invalid halts but is not among these bits, so no trap is due: 8 + 16 + 32 is 56, printed in
    // hexadecimal as 38.
    const i64 status = 8 | 16 | 32;
    __f95_ieee_setenv(&status);
    printf("%x\n", fetestexcept(FE_ALL_EXCEPT));
  });
  EXPECT_TRUE(quiet.exited && quiet.exit_code == 0) << quiet.err;
  EXPECT_EQ(quiet.out, "38\n");
}

}  // namespace
