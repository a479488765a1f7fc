// Halting modes as traps of the calling thread's SSE unit. The x87 control
// word is never touched: every exception stays masked there, so a flag that
// the environment functions also write into the x87 status word cannot fire
// at a later x87 instruction.
#include <xmmintrin.h>

#include "rederor.h"

namespace {

// The MXCSR mask bits of the exceptions an exception code names.
unsigned trap_masks(int ex) noexcept {
  unsigned m = 0;
  if (ex & fex_invalid) m |= 0x0080;
  if (ex & fex_division) m |= 0x0200;
  if (ex & fex_overflow) m |= 0x0400;
  if (ex & fex_underflow) m |= 0x0800;
  if (ex & fex_inexact) m |= 0x1000;
  return m;
}

}  // namespace

int fex_get_handling(int ex) noexcept {
  const unsigned m = trap_masks(ex);
  if (m == 0) return fex_nonhalting;
  return (_mm_getcsr() & m) == 0 ? fex_halting : fex_nonhalting;
}

int fex_set_handling(int ex, int mode, void (*handler)()) noexcept {
  const unsigned m = trap_masks(ex);
  if (m == 0 || handler || (mode != fex_nonhalting && mode != fex_halting)) return 0;
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(mode == fex_halting ? csr & ~m : csr | m);
  return 1;
}
