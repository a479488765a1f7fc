// The synchronous-I/O flag: while set, every WRITE statement end writes out
// its unit. Every statement end on a buffered unit reads it, so it is one
// atomic word rather than a word under a mutex.
#include <atomic>

#include "unit_io.h"

namespace {
std::atomic<u32> sync_flag{0};
}  // namespace

extern "C" {
u32 __f90_get_synchronous_flag(void) noexcept { return sync_flag.load(std::memory_order_acquire); }

u32 __f90_set_synchronous_flag(u32 value) noexcept {
  return sync_flag.exchange(value, std::memory_order_acq_rel);
}
}
