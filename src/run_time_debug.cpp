/*
 * Prints a labelled value on stderr in hex and signed decimal: 0xffffffff gives -1.
 */
#include <cstdio>

#include "error.h"

extern "C" void __f90_run_time(const char* where, const char* what, u32 value) noexcept {
  fprintf(stderr, "%s: ", where);
  fprintf(stderr, "%s ", what);
  fprintf(stderr, "0x%x = %d", value, static_cast<int>(value));
  fprintf(stderr, "\n");
}
