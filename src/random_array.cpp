// RANDOM_NUMBER of arrays. The lock is held only to take the array's run off
// the shared state by one jump; the elements are filled afterwards from a
// private copy, so concurrent harvests get disjoint runs and large ones do
// not hold up other threads.
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "assertion.h"
#include "error.h"
#include "error_numbers.h"
#include "random.h"
#include "report.h"
#include "vrandom.h"

using varn::rng::u128;

namespace {

using namespace varn::rng;

[[noreturn]] void unallocated_harvest() noexcept {
  // One line, without banner or location.
  varn::clean_up_before_report();
  __f90_write_message(err::unallocated_array_argument);
  abort();
}

// The elements of the harvest; 0 when any extent is 0 or less.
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

// One value into its place: an x87 value as the 10 bytes of its format (the
// rest of the slot is not the value's), the others whole.
template <class T>
inline void put_value(char* p, T v) noexcept {
  std::memcpy(p, &v, std::is_same_v<T, long double> ? 10 : sizeof v);
}

// Reserves per_element values for each element, then `put` makes them
// from the private state, as the private-state forms would, and stores them.
template <int per_element, class Put>
void harvest(const dope_vector* dv, i32 rank, Put put) noexcept {
  if (!dv->base_addr) unallocated_harvest();
  VARN_CHECK(rank <= dope_vector_max_rank);
  const u64 n = element_count(dv, rank);
  if (n == 0) return;
  fill(dv, rank, reserve(n * per_element), put);
}

// What an element of `values` values of type T receives: one value, or two
// in the order made (COMPLEX) or the smaller first (INTERVAL).
template <class T, int values, bool ordered = false, class Value>
auto element(Value value) noexcept {
  return [value](char* p, u128& s) {
    s = step(s);
    T a = value(s);
    if constexpr (values == 2) {
      s = step(s);
      T b = value(s);
      if constexpr (ordered) {
        if (b < a) std::swap(a, b);
      }
      put_value(p + sizeof(T), b);
    }
    put_value(p, a);
  };
}

// The value forms as objects the fill loops inline.
constexpr auto real4 = [](u128 s) { return value4(s); };
constexpr auto real8 = [](u128 s) { return value8(s); };
constexpr auto real16 = [](u128 s) { return value16(s); };
constexpr auto x87 = [](u128 s) { return value_x87(s); };

}  // namespace

extern "C" {

void __f90_vrandomf(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, element<float, 1>(real4));
}
void __f90_vrandom(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, element<double, 1>(real8));
}
void __f90_vrandomQ(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, element<quadruple, 1>(real16));
}
void __f90_vrandoml(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<1>(harvest_dv, rank, element<long double, 1>(x87));
}
void __f90_vrandomcf(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, element<float, 2>(real4));
}
void __f90_vrandomc(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, element<double, 2>(real8));
}
void __f90_vrandomcQ(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, element<quadruple, 2>(real16));
}
void __f90_vrandomcl(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, element<long double, 2>(x87));
}
void __f90_vrandomif(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, element<float, 2, true>(real4));
}
void __f90_vrandomi(const dope_vector* harvest_dv, i32 rank) noexcept {
  harvest<2>(harvest_dv, rank, element<double, 2, true>(real8));
}

}  // extern "C"
