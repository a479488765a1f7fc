// The platform allocator behind the seam that tests use to make it fail.
#include "heap.h"

#include <cstdio>
#include <cstdlib>

#include "assertion.h"

namespace varn {

heap_failure_hook heap_fails = nullptr;

void* heap_alloc(heap_use use, std::size_t bytes) noexcept {
  if (heap_fails && heap_fails(use, bytes)) return nullptr;
  return malloc(bytes);
}

void* heap_zalloc(heap_use use, std::size_t bytes) noexcept {
  if (heap_fails && heap_fails(use, bytes)) return nullptr;
  return calloc(1, bytes);
}

void exit_out_of_memory() noexcept { exit(11); }

void contract_failed(const char* expr, const char* file, int line) noexcept {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  fflush(stderr);
  abort();
}

}  // namespace varn
