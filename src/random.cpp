// RANDOM_NUMBER of scalars and RANDOM_SEED: one generator state for the
// process, guarded by random_lock.
#include "random.h"

#include <unistd.h>

#include <cstring>

#include "platform.h"
#include "quad_arith.h"

using varn::rng::u128;

extern "C" {
// The 128-bit generator state as four 32-bit words. The entries that take no lock touch it
// directly, so their callers must keep other threads out.
u32 __f90_seed_value[4];
pthread_mutex_t random_lock = PTHREAD_MUTEX_INITIALIZER;
}

namespace varn::rng {

// The exponent field 0x3FFE puts q in [0.5, 1) with bits 15 to 126 of s as its fraction; bits 0 to
// 14 are dropped. Bit 127 then picks the half of [0, 1): s = 0 gives 0.5 - 0.5 = 0, s = 2^127
// gives 0.5, and 1 is not reached.
quadruple value16(u128 s) noexcept {
  quadruple q;
  quad::store(&q, static_cast<u128>(0x3FFE) << 112 | ((s >> 15) & quad::fraction_mask));
  // The subtraction is exact, since both operands lie within a factor of two of each other.
  if (!(s >> 127)) {
    const double half_d = 0.5;
    quadruple half;
    _Qdtoq(&half, &half_d);
    _Qsub(&q, &q, &half);
  }
  return q;
}

}  // namespace varn::rng

namespace {

using namespace varn::rng;

// One step of the shared state; the value is formed from the new state
// after the lock is given back.
inline u128 shared_step() noexcept {
  // Load, step and store are not atomic: without the lock two threads could draw the same value or
  // store a torn state.
  const u128 s = step(load(__f90_seed_value));
  store(__f90_seed_value, s);
  return s;
}

inline u128 locked_step() noexcept {
  pthread_mutex_lock(&random_lock);
  const u128 s = shared_step();
  pthread_mutex_unlock(&random_lock);
  return s;
}

// Works on the caller's own four words without a lock, so two threads must not pass the same state
// at once.
inline u128 private_step(u32* state) noexcept {
  const u128 s = step(load(state));
  store(state, s);
  return s;
}

// The elements RANDOM_SEED moves: the whole state, or as much of it as a
// shorter array holds.
inline i64 seed_elements(const dope_vector* dv) noexcept {
  // A negative extent counts as empty; an extent of 10 moves 4 elements and leaves the other 6
  // alone.
  const i64 extent = dv->extent(1);
  return extent < 0 ? 0 : extent < 4 ? extent : 4;
}

// The stride counts bytes, as base is a char pointer. An INTEGER(8) element keeps only its low 32
// bits, so 2^32 + 5 stores 5. An array shorter than four leaves the trailing state words as they
// were.
template <class Int>
void seed_put(const dope_vector* dv) noexcept {
  const i64 n = seed_elements(dv);
  const char* base = reinterpret_cast<const char*>(dv->base_addr);
  const i64 stride = dv->stride(1, 1);
  pthread_mutex_lock(&random_lock);
  for (i64 i = 0; i < n; ++i) {
    Int v;
    std::memcpy(&v, base + i * stride, sizeof v);
    __f90_seed_value[i] = static_cast<u32>(v);
  }
  pthread_mutex_unlock(&random_lock);
}

// A state word of 0xFFFFFFFF reads as -1 in INTEGER(4) and as 4294967295 in INTEGER(8); putting
// either back restores the same word.
template <class Int>
void seed_get(const dope_vector* dv) noexcept {
  const i64 n = seed_elements(dv);
  char* base = reinterpret_cast<char*>(dv->base_addr);
  const i64 stride = dv->stride(1, 1);
  pthread_mutex_lock(&random_lock);
  for (i64 i = 0; i < n; ++i) {
    // INTEGER(4) takes the word bit for bit, INTEGER(8) zero-extended.
    const Int v = static_cast<Int>(__f90_seed_value[i]);
    std::memcpy(base + i * stride, &v, sizeof v);
  }
  pthread_mutex_unlock(&random_lock);
}

}  // namespace

extern "C" {

float __f90_randomf(void) noexcept { return value4(locked_step()); }
float __f90_randomf_unlocked(void) noexcept { return value4(shared_step()); }
double __f90_random(void) noexcept { return value8(locked_step()); }
double __f90_random_unlocked(void) noexcept { return value8(shared_step()); }
quadruple __f90_randomQ(void) noexcept { return value16(locked_step()); }
quadruple __f90_randomQ_unlocked(void) noexcept { return value16(shared_step()); }
long double __f90_randoml(void) noexcept { return value_x87(locked_step()); }
long double __f90_randoml_unlocked(void) noexcept { return value_x87(shared_step()); }

// The twins for 8-byte default integers take no integer: the same entries.
float __f90_randomf_8(void) noexcept __attribute__((alias("__f90_randomf")));
float __f90_randomf_unlocked_8(void) noexcept __attribute__((alias("__f90_randomf_unlocked")));
double __f90_random_8(void) noexcept __attribute__((alias("__f90_random")));
double __f90_random_unlocked_8(void) noexcept __attribute__((alias("__f90_random_unlocked")));
quadruple __f90_randomQ_8(void) noexcept __attribute__((alias("__f90_randomQ")));
quadruple __f90_randomQ_unlocked_8(void) noexcept __attribute__((alias("__f90_randomQ_unlocked")));
long double __f90_randoml_8(void) noexcept __attribute__((alias("__f90_randoml")));
long double __f90_randoml_unlocked_8(void) noexcept __attribute__((alias("__f90_randoml_unlocked")));

// The lock is given back between the endpoints: another thread's step may
// fall between them.
interval4 __ri_random(void) noexcept {
  const float a = value4(locked_step());
  const float b = value4(locked_step());
  // The draws come in either order, so the smaller becomes the first endpoint: 0.7 then 0.2 gives
  // {0.2, 0.7}.
  return b >= a ? interval4{a, b} : interval4{b, a};
}
interval8 __di_random(void) noexcept {
  const double a = value8(locked_step());
  const double b = value8(locked_step());
  return b >= a ? interval8{a, b} : interval8{b, a};
}

// Between this call and the release, use the unlocked entries: the mutex is not recursive, and a
// locking entry called by the holder would block on it.
i32 __f90_get_random_lock(void) noexcept { return pthread_mutex_lock(&random_lock); }
i32 __f90_release_random_lock(void) noexcept { return pthread_mutex_unlock(&random_lock); }

float __f90_randomf_unlocked1(u32* state) noexcept { return value4(private_step(state)); }
double __f90_random_unlocked1(u32* state) noexcept { return value8(private_step(state)); }
quadruple __f90_randomQ_unlocked1(u32* state) noexcept { return value16(private_step(state)); }
long double __f90_randoml_unlocked1(u32* state) noexcept { return value_x87(private_step(state)); }

// Jumps ahead by the binary digits of n, one multiply and add modulo 2^128 per set bit: n = 13
// applies table entries 0, 2 and 3. Entry k must therefore stand for 2^k steps. A zero or negative
// n leaves the state unchanged.
void __f90_random_skip(i64 n, u32* state) noexcept {
  u128 s = load(state);
  for (int k = 0; n > 0; ++k, n >>= 1)
    if (n & 1) s = s * load(mults[k]) + load(addns[k]);
  store(state, s);
}

// Direction 0 copies the shared state out to the caller; any other value copies it in. No lock is
// taken here.
void __f90_copy_seed(u32* state, i32 direction) noexcept {
  if (direction == 0)
    std::memcpy(state, __f90_seed_value, sizeof __f90_seed_value);
  else
    std::memcpy(__f90_seed_value, state, sizeof __f90_seed_value);
}

void __f90_random_seed(void) noexcept {
  // Read before the lock: the thread, the process, the clock.
  const u32 thread = static_cast<u32>(pthread_self());
  const u32 process = static_cast<u32>(getpid());
  const u64 now = static_cast<u64>(gethrtime());
  const u32 hi = static_cast<u32>(now >> 32), lo = static_cast<u32>(now);
  pthread_mutex_lock(&random_lock);
  // The sums wrap modulo 2^32. All four words change under one hold of the lock, so a locked draw
  // cannot see a mix of old and new seed.
  __f90_seed_value[0] = process + hi;
  __f90_seed_value[1] = thread + hi;
  __f90_seed_value[2] = lo;
  __f90_seed_value[3] = hi;
  pthread_mutex_unlock(&random_lock);
}
void __f90_random_seed_8(void) noexcept __attribute__((alias("__f90_random_seed")));

// Must agree with the length of __f90_seed_value and the cap in seed_elements.
i32 __f90_random_seed_size(void) noexcept { return 4; }
i64 __f90_random_seed_size_8(void) noexcept { return 4; }

void __f90_random_seed_put(const dope_vector* put) noexcept { seed_put<i32>(put); }
void __f90_random_seed_put_8(const dope_vector* put) noexcept { seed_put<i64>(put); }
void __f90_random_seed_get(const dope_vector* get) noexcept { seed_get<i32>(get); }
void __f90_random_seed_get_8(const dope_vector* get) noexcept { seed_get<u64>(get); }

}  // extern "C"
