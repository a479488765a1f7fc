// RANDOM_NUMBER of arrays. The lock is held only to take the array's run off
// the shared state by one jump; the elements are filled afterwards from a
// private copy, so concurrent harvests get disjoint runs and large ones do
// not hold up other threads.
#include <cstdlib>
#include <cstring>

#include "assertion.h"
#include "error.h"
#include "error_numbers.h"
#include "random.h"
#include "vrandom.h"

using varn::rng::u128;

namespace {

using namespace varn::rng;

[[noreturn]] void unallocated_harvest() noexcept {
  // One line, without banner or location.
  __f90_cleanup();
  __f90_write_message(err::unallocated_array_argument);
  abort();
}

// The elements of the harvest; 0 when any extent is.
u64 element_count(const dope_vector* dv, i32 rank) noexcept {
  u64 n = 1;
  for (int d = 1; d <= rank; ++d) {
    const i64 e = dv->extent(d);
    if (e <= 0) return 0;
    n *= static_cast<u64>(e);
  }
  return n;
}

// The shared state as it was, after moving it on by `steps`.
u128 reserve(u64 steps) noexcept {
  u32 work[4];
  __f90_get_random_lock();
  __f90_copy_seed(work, 0);
  const u128 start = load(work);
  __f90_random_skip(static_cast<i64>(steps), work);
  __f90_copy_seed(work, 1);
  __f90_release_random_lock();
  return start;
}

// Visits every element in array element order, dimension 1 fastest; the
// address is the base plus each index times its byte stride.
template <class Put>
void fill(const dope_vector* dv, i32 rank, u128 s, Put put) noexcept {
  const u64 base = static_cast<u64>(dv->base_addr);
  if (rank <= 0) {
    put(reinterpret_cast<char*>(base), s);
    return;
  }
  i64 index[dope_vector_max_rank] = {};
  const i64 inner_extent = dv->extent(1);
  const u64 inner_stride = static_cast<u64>(dv->stride(rank, 1));
  u64 row = base;
  for (;;) {
    u64 at = row;
    for (i64 i = 0; i < inner_extent; ++i, at += inner_stride) put(reinterpret_cast<char*>(at), s);
    int d = 2;
    for (; d <= rank; ++d) {
      const u64 stride = static_cast<u64>(dv->stride(rank, d));
      row += stride;
      if (++index[d - 1] < dv->extent(d)) break;
      row -= stride * static_cast<u64>(index[d - 1]);
      index[d - 1] = 0;
    }
    if (d > rank) return;
  }
}

template <class T>
inline void put_value(char* p, T v) noexcept {
  std::memcpy(p, &v, sizeof v);
}
// The x87 format's 10 bytes; the rest of the slot is not the value's.
inline void put_x87(char* p, long double v) noexcept { std::memcpy(p, &v, 10); }

// Each element takes `per_element` values from the private state, each
// value made by `value` from the stepped state as the private-state form
// would make it.
template <int per_element, class Put>
void harvest(const dope_vector* dv, i32 rank, Put put) noexcept {
  if (!dv->base_addr) unallocated_harvest();
  VARN_CHECK(rank <= dope_vector_max_rank);
  const u64 n = element_count(dv, rank);
  if (n == 0) return;
  fill(dv, rank, reserve(n * per_element), put);
}

template <class T, class Value>
auto one(Value value) noexcept {
  return [value](char* p, u128& s) {
    s = step(s);
    put_value<T>(p, value(s));
  };
}

template <class T, class Value>
auto pair(Value value) noexcept {
  return [value](char* p, u128& s) {
    s = step(s);
    const T a = value(s);
    s = step(s);
    const T b = value(s);
    put_value<T>(p, a);
    put_value<T>(p + sizeof(T), b);
  };
}

template <class T, class Value>
auto ordered_pair(Value value) noexcept {
  return [value](char* p, u128& s) {
    s = step(s);
    const T a = value(s);
    s = step(s);
    const T b = value(s);
    put_value<T>(p, b >= a ? a : b);
    put_value<T>(p + sizeof(T), b >= a ? b : a);
  };
}

// The value forms as objects the fill loops inline.
constexpr auto real4 = [](u128 s) { return value4(s); };
constexpr auto real8 = [](u128 s) { return value8(s); };
constexpr auto real16 = [](u128 s) { return value16(s); };

}  // namespace

extern "C" {

void __f90_vrandomf(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, one<float>(real4));
}
void __f90_vrandom(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, one<double>(real8));
}
void __f90_vrandomQ(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, one<quadruple>(real16));
}
void __f90_vrandoml(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, [](char* p, u128& s) {
    s = step(s);
    put_x87(p, value_x87(s));
  });
}
void __f90_vrandomcf(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, pair<float>(real4));
}
void __f90_vrandomc(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, pair<double>(real8));
}
void __f90_vrandomcQ(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, pair<quadruple>(real16));
}
void __f90_vrandomcl(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, [](char* p, u128& s) {
    s = step(s);
    put_x87(p, value_x87(s));
    s = step(s);
    put_x87(p + 16, value_x87(s));
  });
}
void __f90_vrandomif(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, ordered_pair<float>(real4));
}
void __f90_vrandomi(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, ordered_pair<double>(real8));
}

}  // extern "C"
