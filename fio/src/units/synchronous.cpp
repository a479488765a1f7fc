// The synchronous-I/O flag: while set, every WRITE statement end writes out
// its unit. Every statement end on a buffered unit reads it, so it is one
// atomic word rather than a word under a mutex.
#include "unit_io.h"
#include "write_out.h"

u32 varn::synchronous_flag = 0;

extern "C" {
u32 __f90_get_synchronous_flag(void) noexcept {
  // The word as it was set, not its truth value: set and get agree.
  return __atomic_load_n(&varn::synchronous_flag, __ATOMIC_ACQUIRE);
}

u32 __f90_set_synchronous_flag(u32 value) noexcept {
  return __atomic_exchange_n(&varn::synchronous_flag, value, __ATOMIC_ACQ_REL);
}
}
