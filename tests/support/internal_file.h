// Internal files laid out as compiled code lays them out: the statement
// block with room for the odometer, and the dope vector of a character array.
#pragma once
#include <cstddef>

#include "io.h"

namespace internal_file {

// The block of an internal WRITE (or READ) with room for the index
// counters and element pointers of a rank-R array.
template <int R, class Block = list_internal_write_stmt>
struct stmt {
  Block s;
  i64 index[R > 0 ? R : 1];
  char* element[R > 0 ? R : 1];
};
static_assert(offsetof(stmt<2>, index) == 56);
static_assert(offsetof(stmt<2>, element) == 72);

// CHARACTER(len) :: a(extent) whose elements lie `stride` bytes apart from
// `base` on: the dope vector and its WRITE (a, *) block.
struct array1 {
  struct {
    char* base;
    i64 extent, stride;
  } dv;
  stmt<1> b{};
  array1(char* base, i64 extent, i64 stride, i32 len, const source_location* loc, u32 flags = SF_ERR_RETURN)
      : dv{base, extent, stride} {
    b.s = {flags, loc, len, 1, &dv, nullptr, nullptr, nullptr};
  }
  array1(const array1&) = delete;
  array1& operator=(const array1&) = delete;
  list_internal_write_stmt* operator&() { return &b.s; }
};

}  // namespace internal_file
