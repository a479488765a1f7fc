// The seam through which tests make the platform allocator fail; the
// contract check of the entries.
#include "heap.h"

#include <cstdio>
#include <cstdlib>

#include "assertion.h"

namespace varn {

heap_failure_hook heap_fails = nullptr;

void exit_out_of_memory() noexcept { exit(11); }

void contract_failed(const char* expr, const char* file, int line) noexcept {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  fflush(stderr);
  abort();
}

}  // namespace varn
