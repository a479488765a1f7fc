// The process's random-number generator: a 128-bit linear congruential
// generator whose whole state is the seed of RANDOM_SEED. The scalar entries
// step the shared state under random_lock; the private-state forms, the jump
// and the seed copy serve the array harvests.
#pragma once
#include <pthread.h>

#include <bit>
#include <cstring>

#include "base_conversion.h"
#include "dope_vector.h"
#include "varn.h"

// An INTERVAL value: the lower bound first. Returned by value as the two
// members of a small structure (XMM0, or XMM0 and XMM1).
struct interval4 {
  float lower;
  float upper;
};
struct interval8 {
  double lower;
  double upper;
};
static_assert(sizeof(interval4) == 8 && sizeof(interval8) == 16);

extern "C" {
// Four 32-bit words, word 0 the most significant; zero until RANDOM_SEED.
extern u32 __f90_seed_value[4];
extern pthread_mutex_t random_lock;

VARN_EXPORT float __f90_randomf(void) noexcept;
VARN_EXPORT float __f90_randomf_8(void) noexcept;
VARN_EXPORT float __f90_randomf_unlocked(void) noexcept;
VARN_EXPORT float __f90_randomf_unlocked_8(void) noexcept;
VARN_EXPORT double __f90_random(void) noexcept;
VARN_EXPORT double __f90_random_8(void) noexcept;
VARN_EXPORT double __f90_random_unlocked(void) noexcept;
VARN_EXPORT double __f90_random_unlocked_8(void) noexcept;
// REAL(16) as a plain two-word structure (RAX and RDX), not in XMM0.
VARN_EXPORT quadruple __f90_randomQ(void) noexcept;
VARN_EXPORT quadruple __f90_randomQ_8(void) noexcept;
VARN_EXPORT quadruple __f90_randomQ_unlocked(void) noexcept;
VARN_EXPORT quadruple __f90_randomQ_unlocked_8(void) noexcept;
// The x87 extended value.
VARN_EXPORT long double __f90_randoml(void) noexcept;
VARN_EXPORT long double __f90_randoml_8(void) noexcept;
VARN_EXPORT long double __f90_randoml_unlocked(void) noexcept;
VARN_EXPORT long double __f90_randoml_unlocked_8(void) noexcept;
VARN_EXPORT interval4 __ri_random(void) noexcept;
VARN_EXPORT interval8 __di_random(void) noexcept;

VARN_EXPORT i32 __f90_get_random_lock(void) noexcept;
VARN_EXPORT i32 __f90_release_random_lock(void) noexcept;

// The array harvests' side of the generator, inside the library only.
// The private-state forms step a caller's state instead of the shared one
// and take no lock.
float __f90_randomf_unlocked1(u32* state) noexcept;
double __f90_random_unlocked1(u32* state) noexcept;
quadruple __f90_randomQ_unlocked1(u32* state) noexcept;
long double __f90_randoml_unlocked1(u32* state) noexcept;
// Advances state by n steps (none when n <= 0).
void __f90_random_skip(i64 n, u32* state) noexcept;
// direction 0: state <- shared state; otherwise shared state <- state. No lock.
void __f90_copy_seed(u32* state, i32 direction) noexcept;

VARN_EXPORT void __f90_random_seed(void) noexcept;
VARN_EXPORT void __f90_random_seed_8(void) noexcept;
VARN_EXPORT i32 __f90_random_seed_size(void) noexcept;
VARN_EXPORT i64 __f90_random_seed_size_8(void) noexcept;
// Rank-1 arrays: min(extent, 4) elements at the descriptor's byte stride.
VARN_EXPORT void __f90_random_seed_put(const dope_vector* put) noexcept;
VARN_EXPORT void __f90_random_seed_put_8(const dope_vector* put) noexcept;
VARN_EXPORT void __f90_random_seed_get(const dope_vector* get) noexcept;
VARN_EXPORT void __f90_random_seed_get_8(const dope_vector* get) noexcept;
}

namespace varn::rng {

using u128 = unsigned __int128;

inline constexpr u64 multiplier = 0x5851F42D4C957F2D;
inline constexpr u128 increment =
    static_cast<u128>(0x8E8CB5035B12E8FD) << 64 | static_cast<u128>(0x53B8F5F0FDCCC693);

// Entry k advances a state by 2^k steps: S <- S * mults[k] + addns[k].
extern const u32 mults[64][4];
extern const u32 addns[64][4];

// Word 0 is the most significant, so each 64-bit half sits with its words
// swapped in memory: two 8-byte moves and two rotations.
inline u128 load(const u32* s) noexcept {
  u64 hi, lo;
  std::memcpy(&hi, s, 8);
  std::memcpy(&lo, s + 2, 8);
  return static_cast<u128>(std::rotl(hi, 32)) << 64 | std::rotl(lo, 32);
}
inline void store(u32* s, u128 v) noexcept {
  const u64 hi = std::rotl(static_cast<u64>(v >> 64), 32), lo = std::rotl(static_cast<u64>(v), 32);
  std::memcpy(s, &hi, 8);
  std::memcpy(s + 2, &lo, 8);
}

inline u128 step(u128 s) noexcept { return s * multiplier + increment; }

// The top p bits of a state times 2^-p: exact, in [0, 1 - 2^-p], +0 whatever
// the rounding direction.
inline float value4(u128 s) noexcept {
  return static_cast<float>(static_cast<u32>(s >> 104)) * 0x1p-24f;
}
inline double value8(u128 s) noexcept {
  return static_cast<double>(static_cast<i64>(s >> 75)) * 0x1p-53;
}
inline long double value_x87(u128 s) noexcept {
  return static_cast<long double>(static_cast<u64>(s >> 64)) * 0x1p-64L;
}
// REAL(16): state bits 126..15 under the exponent of 0.5, less 0.5 when bit
// 127 is clear.
quadruple value16(u128 s) noexcept;

}  // namespace varn::rng
