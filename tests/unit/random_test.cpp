// RANDOM_NUMBER of scalars and RANDOM_SEED against an independent model of
// the generator: every scalar entry over a long run, the values of chosen
// states, the jump and its tables, the seed arrays. (The first values of a
// fresh process are the program tests'.)
#include <gmp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>

#include "platform.h"
#include "random_reference.h"

namespace {

using namespace rngtest;

constexpr u128 kSeed = words(0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x0BADF00D);

std::string hex128(u128 v) {
  char b[40];
  snprintf(b, sizeof b, "%016" PRIx64 "%016" PRIx64, static_cast<std::uint64_t>(v >> 64),
           static_cast<std::uint64_t>(v));
  return b;
}

// Each scalar entry, called as compiled code calls it, gives the bits of the
// value the model expects of the state it stepped to.
struct ScalarEntry {
  const char* name;
  std::function<u128()> call;       // the value's bits
  std::function<u128(u128)> want;  // from the stepped state
  bool unlocked;
};

u128 bits4(float f) { return std::bit_cast<std::uint32_t>(f); }
u128 bits8(double d) { return std::bit_cast<std::uint64_t>(d); }
u128 bitsx(long double x) {
  const X87 v = x87_bits(&x);
  return static_cast<u128>(v.sign_exponent) << 64 | v.significand;
}
u128 want4(u128 s) { return real4_bits(s); }
u128 want8(u128 s) { return real8_bits(s); }
u128 wantx(u128 s) {
  const X87 v = x87_of(s);
  return static_cast<u128>(v.sign_exponent) << 64 | v.significand;
}

TEST(Random, EveryScalarEntryFollowsTheModel) {
  const ScalarEntry entries[] = {
      {"randomf", [] { return bits4(__f90_randomf()); }, want4, false},
      {"randomf_8", [] { return bits4(__f90_randomf_8()); }, want4, false},
      {"randomf_unlocked", [] { return bits4(__f90_randomf_unlocked()); }, want4, true},
      {"randomf_unlocked_8", [] { return bits4(__f90_randomf_unlocked_8()); }, want4, true},
      {"random", [] { return bits8(__f90_random()); }, want8, false},
      {"random_8", [] { return bits8(__f90_random_8()); }, want8, false},
      {"random_unlocked", [] { return bits8(__f90_random_unlocked()); }, want8, true},
      {"random_unlocked_8", [] { return bits8(__f90_random_unlocked_8()); }, want8, true},
      {"randomQ", [] { return quad_bits(__f90_randomQ()); }, real16_bits, false},
      {"randomQ_8", [] { return quad_bits(__f90_randomQ_8()); }, real16_bits, false},
      {"randomQ_unlocked", [] { return quad_bits(__f90_randomQ_unlocked()); }, real16_bits, true},
      {"randomQ_unlocked_8", [] { return quad_bits(__f90_randomQ_unlocked_8()); }, real16_bits, true},
      {"randoml", [] { return bitsx(__f90_randoml()); }, wantx, false},
      {"randoml_8", [] { return bitsx(__f90_randoml_8()); }, wantx, false},
      {"randoml_unlocked", [] { return bitsx(__f90_randoml_unlocked()); }, wantx, true},
      {"randoml_unlocked_8", [] { return bitsx(__f90_randoml_unlocked_8()); }, wantx, true},
  };
  constexpr int steps = 100000;
  for (const auto& e : entries) {
    put_state(kSeed);
    Lcg ref{kSeed};
    if (e.unlocked) {
      ASSERT_EQ(__f90_get_random_lock(), 0);
    }
    int mismatches = 0;
    for (int i = 0; i < steps && mismatches < 3; ++i) {
      const u128 got = e.call(), want = e.want(ref.next());
      if (got != want) {
        ++mismatches;
        ADD_FAILURE() << e.name << " step " << i + 1 << ": got " << hex128(got) << " want "
                      << hex128(want);
      }
    }
    if (e.unlocked) {
      ASSERT_EQ(__f90_release_random_lock(), 0);
    }
    if (mismatches == 0) {
      EXPECT_EQ(hex128(get_state()), hex128(ref.s)) << e.name;
    }
  }
}

// The private-state forms step the caller's words and leave the shared
// state alone.
TEST(Random, PrivateStateForms) {
  put_state(kSeed);
  const u128 start = words(0xFFFFFFFF, 0, 0x80000000, 1);
  struct Form {
    const char* name;
    std::function<u128(u32*)> call;
    std::function<u128(u128)> want;
  } forms[] = {
      {"randomf_unlocked1", [](u32* s) { return bits4(__f90_randomf_unlocked1(s)); }, want4},
      {"random_unlocked1", [](u32* s) { return bits8(__f90_random_unlocked1(s)); }, want8},
      {"randomQ_unlocked1", [](u32* s) { return quad_bits(__f90_randomQ_unlocked1(s)); },
       real16_bits},
      {"randoml_unlocked1", [](u32* s) { return bitsx(__f90_randoml_unlocked1(s)); }, wantx},
  };
  for (const auto& f : forms) {
    u32 state[4];
    varn::rng::store(state, start);
    Lcg ref{start};
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(hex128(f.call(state)), hex128(f.want(ref.next()))) << f.name << " " << i;
    EXPECT_EQ(hex128(varn::rng::load(state)), hex128(ref.s)) << f.name;
  }
  EXPECT_EQ(hex128(get_state()), hex128(kSeed));
}

// Each value is the state read with fewer or more bits: the REAL(4),
// REAL(8) and REAL(16) values of one state agree in their leading bits,
// zero exactly when their top bits are, and never 1.
TEST(Random, ValuesOfChosenStates) {
  struct Case {
    const char* name;
    u128 state_after_step;
    std::uint32_t real4;
    std::uint64_t real8;
  } cases[] = {
      {"all ones", ~static_cast<u128>(0), 0x3F7FFFFF, 0x3FEFFFFFFFFFFFFF},
      {"top 24 bits zero", words(0x000000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0x00000000,
       0x3E6FFFFFFF000000},
      {"bit 127 alone", words(0x80000000, 0, 0, 0), 0x3F000000, 0x3FE0000000000000},
      {"lowest bit of REAL(4)", words(0x00000100, 0, 0, 0), 0x33800000, 0x3E70000000000000},
      {"zero", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The state one step before, by the inverse of M (odd) mod 2^128 from
    // Newton's iteration.
    u128 inverse = kM;
    for (int i = 0; i < 7; ++i) inverse *= 2 - kM * inverse;
    const u128 back = (c.state_after_step - kA) * inverse;
    u32 state[4];
    varn::rng::store(state, back);
    u32 copy[4];
    std::memcpy(copy, state, sizeof copy);
    const float f = __f90_randomf_unlocked1(copy);
    std::memcpy(copy, state, sizeof copy);
    const double d = __f90_random_unlocked1(copy);
    std::memcpy(copy, state, sizeof copy);
    const quadruple q = __f90_randomQ_unlocked1(copy);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f), c.real4) << c.name;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d), c.real8) << c.name;
    EXPECT_EQ(hex128(quad_bits(q)), hex128(real16_bits(c.state_after_step))) << c.name;
    EXPECT_LT(f, 1.0f);
    EXPECT_LT(d, 1.0);
  }
}

TEST(Random, IntervalPairsAreOrderedSteps) {
  put_state(kSeed);
  Lcg ref{kSeed};
  for (int i = 0; i < 10000; ++i) {
    const interval4 v = __ri_random();
    const float a = std::bit_cast<float>(real4_bits(ref.next()));
    const float b = std::bit_cast<float>(real4_bits(ref.next()));
    ASSERT_EQ(v.lower, std::min(a, b)) << i;
    ASSERT_EQ(v.upper, std::max(a, b)) << i;
  }
  for (int i = 0; i < 10000; ++i) {
    const interval8 v = __di_random();
    const double a = std::bit_cast<double>(real8_bits(ref.next()));
    const double b = std::bit_cast<double>(real8_bits(ref.next()));
    ASSERT_EQ(v.lower, std::min(a, b)) << i;
    ASSERT_EQ(v.upper, std::max(a, b)) << i;
  }
  EXPECT_EQ(hex128(get_state()), hex128(ref.s));
}

// A jump by square-and-multiply of the step's affine map, apart from the
// library's tables.
u128 jump(u128 s, std::uint64_t n) {
  u128 mul = kM, add = kA;  // the map of 2^k steps
  while (n) {
    if (n & 1) s = s * mul + add;
    add = add * mul + add;
    mul *= mul;
    n >>= 1;
  }
  return s;
}

TEST(Random, SkipEqualsSingleSteps) {
  for (i64 n : {1, 2, 3, 1000}) {
    u32 state[4];
    varn::rng::store(state, kSeed);
    __f90_random_skip(n, state);
    Lcg ref{kSeed};
    for (i64 i = 0; i < n; ++i) ref.next();
    EXPECT_EQ(hex128(varn::rng::load(state)), hex128(ref.s)) << n;
  }
  for (i64 n : {(i64{1} << 32) + 5, INT64_MAX}) {
    u32 state[4];
    varn::rng::store(state, kSeed);
    __f90_random_skip(n, state);
    EXPECT_EQ(hex128(varn::rng::load(state)), hex128(jump(kSeed, static_cast<std::uint64_t>(n))))
        << n;
  }
  for (i64 n : {i64{0}, i64{-1}, INT64_MIN}) {
    u32 state[4];
    varn::rng::store(state, kSeed);
    __f90_random_skip(n, state);
    EXPECT_EQ(hex128(varn::rng::load(state)), hex128(kSeed)) << n;
  }
}

// n calls of the entry after a GET leave the state the jump by n gives.
TEST(Random, CallsAfterGetMatchTheJump) {
  put_state(kSeed);
  for (int i = 0; i < 777; ++i) __f90_random();
  u32 state[4];
  varn::rng::store(state, kSeed);
  __f90_random_skip(777, state);
  EXPECT_EQ(hex128(get_state()), hex128(varn::rng::load(state)));
}

// Entry k against its closed forms, computed exactly with GMP: M^(2^k) mod
// 2^128 and A (M^(2^k) - 1) / (M - 1) mod 2^128, the division made exact by
// working modulo (M - 1) 2^128.
TEST(Random, JumpTablesAreTheClosedForms) {
  auto set128 = [](mpz_t z, u128 v) {
    mpz_set_ui(z, static_cast<unsigned long>(v >> 64));
    mpz_mul_2exp(z, z, 64);
    mpz_add_ui(z, z, static_cast<unsigned long>(v));
  };
  auto get128 = [](const mpz_t z) {
    mpz_t t;
    mpz_init(t);
    mpz_fdiv_r_2exp(t, z, 128);
    const u128 lo = mpz_get_ui(t);
    mpz_fdiv_q_2exp(t, t, 64);
    const u128 v = static_cast<u128>(mpz_get_ui(t)) << 64 | (lo & 0xFFFFFFFFFFFFFFFF);
    mpz_clear(t);
    return v;
  };
  mpz_t m, a, m1, mod, e, p, inc;
  mpz_inits(m, a, m1, mod, e, p, inc, nullptr);
  set128(m, kM);
  set128(a, kA);
  mpz_sub_ui(m1, m, 1);
  mpz_mul_2exp(mod, m1, 128);
  for (int k = 0; k < 64; ++k) {
    mpz_set_ui(e, 1);
    mpz_mul_2exp(e, e, static_cast<unsigned long>(k));
    mpz_powm(p, m, e, mod);  // M^(2^k) mod (M - 1) 2^128
    mpz_sub_ui(inc, p, 1);
    ASSERT_TRUE(mpz_divisible_p(inc, m1));
    mpz_divexact(inc, inc, m1);
    mpz_mul(inc, inc, a);
    EXPECT_EQ(hex128(varn::rng::load(varn::rng::mults[k])), hex128(get128(p))) << "mults " << k;
    EXPECT_EQ(hex128(varn::rng::load(varn::rng::addns[k])), hex128(get128(inc))) << "addns " << k;
  }
  mpz_clears(m, a, m1, mod, e, p, inc, nullptr);
}

TEST(Random, CopySeed) {
  put_state(kSeed);
  u32 state[4] = {};
  __f90_copy_seed(state, 0);
  EXPECT_EQ(hex128(varn::rng::load(state)), hex128(kSeed));
  varn::rng::store(state, 12345);
  __f90_copy_seed(state, 1);
  EXPECT_EQ(hex128(get_state()), "00000000000000000000000000003039");
  EXPECT_EQ(hex128(varn::rng::load(state)), "00000000000000000000000000003039");
}

TEST(RandomSeed, Size) {
  EXPECT_EQ(__f90_random_seed_size(), 4);
  EXPECT_EQ(__f90_random_seed_size_8(), 4);
}

TEST(RandomSeed, PutAndGetOfBothIntegerKinds) {
  // INTEGER(4): bit for bit, words of 2^31 and above negative.
  i32 put4[4] = {-1, 0x7FFFFFFF, INT32_MIN, 5};
  Descriptor p4(put4, {4}, {4});
  __f90_random_seed_put(p4.get());
  EXPECT_EQ(hex128(get_state()), "ffffffff7fffffff8000000000000005");

  // INTEGER(8): the low 32 bits in, zero-extended out.
  i64 put8[4] = {-1, -1, -1, -1};
  Descriptor p8(put8, {4}, {8});
  __f90_random_seed_put_8(p8.get());
  i64 got8[4] = {};
  Descriptor g8(got8, {4}, {8});
  __f90_random_seed_get_8(g8.get());
  for (i64 v : got8) EXPECT_EQ(v, 4294967295);

  i64 wide[4] = {0x100000005, -0x100000000, 0x7FFFFFFF00000001, 0};
  Descriptor w8(wide, {4}, {8});
  __f90_random_seed_put_8(w8.get());
  EXPECT_EQ(hex128(get_state()), "00000005000000000000000100000000");
  i32 got4[4];
  Descriptor g4(got4, {4}, {4});
  __f90_random_seed_get(g4.get());
  EXPECT_EQ(got4[0], 5);
  EXPECT_EQ(got4[2], 1);
}

TEST(RandomSeed, PutOfZeroRepeatsAFreshProcess) {
  put_state(kSeed);
  __f90_random();
  put_state(0);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(__f90_randomf()), 0x3F0E8CB5u);
}

TEST(RandomSeed, GetThenPutRepeatsTheSequence) {
  put_state(kSeed);
  for (int i = 0; i < 5; ++i) __f90_random();
  i32 saved[4];
  Descriptor s(saved, {4}, {4});
  __f90_random_seed_get(s.get());
  double first[8], again[8];
  for (double& v : first) v = __f90_random();
  __f90_random_seed_put(s.get());
  for (double& v : again) v = __f90_random();
  EXPECT_EQ(0, std::memcmp(first, again, sizeof first));
}

// Elements lie at the descriptor's byte stride, backwards too.
TEST(RandomSeed, StridedArrays) {
  i32 put[8] = {1, 99, 2, 99, 3, 99, 4, 99};
  Descriptor p(put, {4}, {8});
  __f90_random_seed_put(p.get());
  EXPECT_EQ(hex128(get_state()), "00000001000000020000000300000004");
  i64 got[7] = {-7, -7, -7, -7, -7, -7, -7};
  Descriptor g(got + 6, {4}, {-16});
  __f90_random_seed_get_8(g.get());
  const i64 want[7] = {4, -7, 3, -7, 2, -7, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// A shorter array moves only the elements it has; elements beyond the
// fourth are left alone.
TEST(RandomSeed, ShortAndLongArrays) {
  put_state(kSeed);
  i32 two[2] = {7, 8};
  Descriptor p2(two, {2}, {4});
  __f90_random_seed_put(p2.get());
  EXPECT_EQ(hex128(get_state()), "0000000700000008deadbeef0badf00d");

  i64 three[4] = {-1, -1, -1, -1};
  Descriptor g3(three, {3}, {8});
  __f90_random_seed_get_8(g3.get());
  EXPECT_EQ(three[0], 7);
  EXPECT_EQ(three[1], 8);
  EXPECT_EQ(three[2], 0xDEADBEEF);
  EXPECT_EQ(three[3], -1);

  i32 none[1] = {42};
  Descriptor p0(none, {0}, {4});
  __f90_random_seed_put(p0.get());
  Descriptor pn(none, {-3}, {4});
  __f90_random_seed_put(pn.get());
  __f90_random_seed_get(pn.get());
  EXPECT_EQ(none[0], 42);
  EXPECT_EQ(hex128(get_state()), "0000000700000008deadbeef0badf00d");

  i32 six[6] = {1, 2, 3, 4, 5, 6};
  Descriptor p6(six, {6}, {4});
  __f90_random_seed_put(p6.get());
  EXPECT_EQ(hex128(get_state()), "00000001000000020000000300000004");
  i32 out[6] = {0, 0, 0, 0, -5, -6};
  Descriptor g6(out, {6}, {4});
  __f90_random_seed_get(g6.get());
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(out[4], -5);
  EXPECT_EQ(out[5], -6);
}

// The default seed: word 0 the process plus the clock's high word, word 1
// the thread plus it, then the clock's low and high words.
TEST(RandomSeed, DefaultSeedFromClockProcessAndThread) {
  for (auto entry : {__f90_random_seed, __f90_random_seed_8}) {
    const hrtime_t before = gethrtime();
    entry();
    const hrtime_t after = gethrtime();
    const u128 s = get_state();
    const auto w = [&](int i) { return static_cast<std::uint32_t>(s >> (96 - 32 * i)); };
    const std::uint64_t clock = static_cast<std::uint64_t>(w(3)) << 32 | w(2);
    EXPECT_GE(clock, static_cast<std::uint64_t>(before));
    EXPECT_LE(clock, static_cast<std::uint64_t>(after));
    EXPECT_EQ(w(0) - w(3), static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(w(1) - w(3), static_cast<std::uint32_t>(pthread_self()));
  }
}

}  // namespace
