// What a program sees of the generator and the CPU_TIME start when it
// begins, and the IEEE module data and the two-word REAL(16) conventions as
// compiled code reaches them: by name, through the dynamic linker.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "child.h"

namespace {

using testsupport::run_program;

// The values are pinned from a process's first draw, so a child is run: an earlier draw in the
// same process would shift the later ones.
TEST(FreshProcess, RandomNumbersAndSeed) {
  char real8[64];
  // The integer has 53 bits, so the product is exact and lies between 0.5 and 1. snprintf makes
  // the text because %a leaves the choice of leading hex digit to the C library.
  snprintf(real8, sizeof real8, "%a", 0x11D196A06B625D * 0x1p-53);
  auto r = run_program({FRESH_STATE, "random"});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  // real4 3f0e8cb5 has the significand 8e8cb5, the top 24 bits of the state after one step. The
  // get_8 words print as 2^32 - 1; sign-extended ones would print as -1.
  EXPECT_EQ(r.out, std::string("get 00000000000000000000000000000000\n"
                               "real4 3f0e8cb5\n"
                               "after one step 8e8cb5035b12e8fd53b8f5f0fdccc693\n"
                               "real8 ") +
                       real8 +
                       "\n"
                       "after two steps 9a664a5a39b3cd09a4a1463068dd9b6a\n"
                       "get_8 4294967295 4294967295 4294967295 4294967295\n");
}

TEST(FreshProcess, FirstCpuTimeIsZeroForEveryKind) {
  const struct {
    const char* kind;
    const char* first;
  } cases[] = {
      {"4", "first 00 00 00 00\n"},
      {"8", "first 00 00 00 00 00 00 00 00\n"},
      {"16", "first 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
  };
  for (const auto& c : cases) {
    auto r = run_program({FRESH_STATE, "cpu_time", c.kind});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    // Bytes are compared rather than numbers, so a negative zero fails too.
    EXPECT_EQ(r.out, std::string(c.first) + "later ok\n") << c.kind;
  }
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the names out of the global scope, so tests reach them through sym.
    handle_ = dlopen(LIBVARN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle is still null.
    if (handle_) dlclose(handle_);
  }
  // A missing name is recorded as a failure but still returns null, so callers test the pointer
  // before using it.
  void* sym(const char* name) {
    void* p = dlsym(handle_, name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  void* handle_ = nullptr;
};

TEST_F(Library, IeeeModuleConstants) {
  // Array constants are checked in element order: ieee_usual is overflow 8, divide by zero 4,
  // invalid 1, and ieee_all appends underflow 16 and inexact 32.
  const struct {
    const char* name;
    std::initializer_list<std::int32_t> value;
  } constants[] = {
      {"__f95_ieee_arithmetic_types.ieee_signaling_nan_", {1}},
      {"__f95_ieee_arithmetic_types.ieee_quiet_nan_", {2}},
      {"__f95_ieee_arithmetic_types.ieee_negative_inf_", {3}},
      {"__f95_ieee_arithmetic_types.ieee_negative_normal_", {4}},
      {"__f95_ieee_arithmetic_types.ieee_negative_denormal_", {5}},
      {"__f95_ieee_arithmetic_types.ieee_negative_zero_", {6}},
      {"__f95_ieee_arithmetic_types.ieee_positive_zero_", {7}},
      {"__f95_ieee_arithmetic_types.ieee_positive_denormal_", {8}},
      {"__f95_ieee_arithmetic_types.ieee_positive_normal_", {9}},
      {"__f95_ieee_arithmetic_types.ieee_positive_inf_", {10}},
      {"__f95_ieee_arithmetic_types.ieee_nearest_", {0}},
      {"__f95_ieee_arithmetic_types.ieee_down_", {1}},
      {"__f95_ieee_arithmetic_types.ieee_up_", {2}},
      {"__f95_ieee_arithmetic_types.ieee_to_zero_", {3}},
      {"__f95_ieee_arithmetic_types.ieee_other_", {4}},
      {"__f95_ieee_exception_types.ieee_invalid_", {1}},
      {"__f95_ieee_exception_types.ieee_divide_by_zero_", {4}},
      {"__f95_ieee_exception_types.ieee_overflow_", {8}},
      {"__f95_ieee_exception_types.ieee_underflow_", {16}},
      {"__f95_ieee_exception_types.ieee_inexact_", {32}},
      {"__f95_ieee_exception_types.ieee_usual_", {8, 4, 1}},
      {"__f95_ieee_exception_types.ieee_all_", {8, 4, 1, 16, 32}},
      {"ieee_features.ieee_datatype_", {1}},
      {"ieee_features.ieee_denormal_", {2}},
      {"ieee_features.ieee_divide_", {3}},
      {"ieee_features.ieee_halting_", {4}},
      {"ieee_features.ieee_inexact_flag_", {5}},
      {"ieee_features.ieee_inf_", {6}},
      {"ieee_features.ieee_invalid_flag_", {7}},
      {"ieee_features.ieee_nan_", {8}},
      {"ieee_features.ieee_rounding_", {9}},
      {"ieee_features.ieee_sqrt_", {10}},
      {"ieee_features.ieee_underflow_flag_", {11}},
  };
  EXPECT_EQ(std::size(constants), 33u);
  for (const auto& c : constants) {
    const auto* p = static_cast<const std::int32_t*>(sym(c.name));
    if (!p) continue;
    int i = 0;
    // The message is built after the comparison has advanced i, hence i - 1.
    for (std::int32_t v : c.value) EXPECT_EQ(p[i++], v) << c.name << "[" << i - 1 << "]";
    Dl_info info;
    // dladdr gives one name for an address, so two constants of equal value sharing storage would
    // fail here for at least one of them.
    ASSERT_NE(dladdr(p, &info), 0);
    EXPECT_EQ(std::string(info.dli_sname), c.name);
  }
}

// REAL(16) as two 64-bit words: returned in RAX and RDX, passed by value in
// two integer registers each.
struct two_words {
  // Member order picks the register: lo, the first eight bytes, travels in RAX. Integer members
  // keep the structure out of the SSE registers.
  std::uint64_t lo, hi;
};

TEST_F(Library, Real16AsTwoWordStructures) {
  auto put = reinterpret_cast<void (*)(const void*)>(sym("__f90_random_seed_put"));
  auto random_q = reinterpret_cast<two_words (*)()>(sym("__f90_randomQ"));
  auto random_q8 = reinterpret_cast<two_words (*)()>(sym("__f90_randomQ_8"));
  auto unordered_q = reinterpret_cast<std::int32_t (*)(two_words, two_words)>(sym("__f95_ieee_unordered_q"));
  ASSERT_TRUE(put && random_q && random_q8 && unordered_q);
  std::int32_t zero[4] = {};
  std::int64_t dv[4] = {reinterpret_cast<std::int64_t>(zero), 4, 4, 0};
  // The three draws below continue one sequence from this seed, so their order matters.
  put(dv);
  // From state 0 the first step gives A: bit 127 set, the value 0.5 + f
  // with the fraction of state bits 126..15.
  const two_words q = random_q();
  // Exponent 0x3FFE means 2^-1, so the value is 1.1137 / 2, about 0.557.
  EXPECT_EQ(q.hi, 0x3FFE1D196A06B625u);
  EXPECT_EQ(q.lo, 0xD1FAA771EBE1FB99u);
  // The _8 form takes the second step of the same sequence, which shows that both entry points
  // share one state.
  const two_words q2 = random_q8();
  EXPECT_EQ(q2.hi, 0x3FFE34CC94B47367u);
  EXPECT_EQ(q2.lo, 0x9A1349428C60D1BBu);
  // Bit 127 clear: 0.5 is taken off, leaving 0.21...
  const two_words q3 = random_q();
  // Exponent 0x3FFC means 2^-3: 1.679 / 8 is about 0.21. Renormalising from 2^-1 shifts the
  // fraction left by two, so the last two bits of lo are zero.
  EXPECT_EQ(q3.hi, 0x3FFCADE2164333FAu);
  EXPECT_EQ(q3.lo, 0x287E1693E9D24C64u);

  // Each NaN has a single fraction bit, nan in the low word and top_nan in the high one, so a test
  // of only one word would miss one of them. The infinities have a zero fraction.
  const two_words one = {0, 0x3FFF000000000000}, nan = {1, 0x7FFF000000000000},
                  inf = {0, 0x7FFF000000000000}, minus_inf = {0, 0xFFFF000000000000},
                  top_nan = {0, 0xFFFF000000000001};
  EXPECT_EQ(unordered_q(nan, one), 1);
  EXPECT_EQ(unordered_q(one, nan), 1);
  EXPECT_EQ(unordered_q(one, top_nan), 1);
  EXPECT_EQ(unordered_q(inf, minus_inf), 0);
  EXPECT_EQ(unordered_q(one, one), 0);
}

}  // namespace
