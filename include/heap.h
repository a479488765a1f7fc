// The platform allocator as the intrinsics and ALLOCATE use it, with a seam
// through which tests make chosen allocations fail.
#pragma once
#include <cstddef>
#include <cstdlib>

#include "varn.h"

namespace varn {

// What an allocation is for; tests fail one kind and let the rest through.
enum class heap_use {
  object,       // the block of an ALLOCATE'd object
  table,        // the bucket array of an allocation sub-table
  cell,         // an overflow cell of an allocation sub-table
  copy_buffer,  // a copy-in buffer
  result,       // the result of TRIM or REPEAT
  name,         // the heap copy of a long environment variable name
  value_text,   // the text of a list-directed value that spans records
  name_index,   // the table of a NAMELIST group's names for one READ
  unit_buffer,  // a unit's buffer resized
};

// Test seam: when set, asked before each allocation; true makes it fail.
// Hidden in the shared library: only the tests of internals reach it.
using heap_failure_hook = bool (*)(heap_use use, std::size_t bytes);
extern heap_failure_hook heap_fails;

inline void* heap_alloc(heap_use use, std::size_t bytes) noexcept {
  if (heap_fails && heap_fails(use, bytes)) return nullptr;
  return malloc(bytes);
}
inline void* heap_realloc(heap_use use, void* p, std::size_t bytes) noexcept {
  if (heap_fails && heap_fails(use, bytes)) return nullptr;
  return realloc(p, bytes);
}
inline void* heap_zalloc(heap_use use, std::size_t bytes) noexcept {
  if (heap_fails && heap_fails(use, bytes)) return nullptr;
  return calloc(1, bytes);
}

// The end of a helper that cannot get its result's storage: status 11,
// through the normal exit, with nothing written.
[[noreturn]] void exit_out_of_memory() noexcept;

}  // namespace varn
