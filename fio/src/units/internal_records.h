// The element odometer over a character array: the records of an internal
// file that is an array, and the elements of a format held in one, are
// taken in array element order (first subscript fastest) by one step of
// counters, whatever the array section's strides.
#pragma once
#include <cstring>

#include "dope_vector.h"
#include "error_numbers.h"
#include "varn.h"

namespace varn::internal {

// A walk keeps per dimension its counter (0-based) and the address of the
// element that has the current subscripts in that dimension and above and
// the first ones below it; extent and stride come from the array.
template <class W>
concept element_walk = requires(W& w, int d) {
  w.counter(d) = 0;
  { w.extent(d) < 1 };
  w.set_element(d, w.element(d) + w.stride(d));
};

// Every counter 0, every element address the first element's.
template <element_walk W, class P>
inline void first_element(W& w, int rank, P base) {
  for (int d = 0; d < rank; ++d) {
    w.counter(d) = 0;
    w.set_element(d, base);
  }
}

// The counters and element addresses of element k (0-based, in array
// element order, below the element count); its address.
template <element_walk W, class P>
inline P element_at(W& w, int rank, P base, i64 k) {
  for (int d = 0; d < rank; ++d) {
    w.counter(d) = k % w.extent(d);
    k /= w.extent(d);
  }
  P a = base;
  for (int d = rank; d-- > 0;) {
    a += w.counter(d) * w.stride(d);
    w.set_element(d, a);
  }
  return a;
}

// The number of elements, at most INT64_MAX; 0 when an extent is below 1.
template <element_walk W>
inline i64 element_count(W& w, int rank) {
  i64 n = 1;
  for (int d = 0; d < rank; ++d) {
    if (w.extent(d) < 1) return 0;
    if (__builtin_mul_overflow(n, w.extent(d), &n)) n = INT64_MAX;
  }
  return n;
}

// One step to the next element: null after the last one (the counters are
// then all 0 again).
template <element_walk W>
inline auto next_element(W& w, int rank) -> decltype(w.element(0)) {
  for (int d = 0; d < rank; ++d) {
    if (++w.counter(d) < w.extent(d)) {
      auto a = w.element(d) + w.stride(d);
      for (int k = 0; k <= d; ++k) w.set_element(k, a);
      return a;
    }
    w.counter(d) = 0;
  }
  return nullptr;
}

// The first element of the array that a dope vector describes.
inline char* dope_base(const void* dope) {
  return reinterpret_cast<char*>(static_cast<const dope_vector*>(dope)->base_addr);
}

// The odometer of an internal-file statement block: rank i64 counters, then
// rank element pointers (stored without alignment assumptions), over the
// extents and strides of the block's dope vector.
struct block_odometer {
  i64* counters;
  unsigned char* elements;
  const i64* extents;
  const i64* strides;

  block_odometer(void* words, int rank, const void* dope)
      : counters(static_cast<i64*>(words)),
        elements(static_cast<unsigned char*>(words) + 8 * rank),
        extents(static_cast<const dope_vector*>(dope)->words),
        strides(static_cast<const dope_vector*>(dope)->words + rank) {}

  i64& counter(int d) { return counters[d]; }
  i64 extent(int d) const { return extents[d]; }
  i64 stride(int d) const { return strides[d]; }
  char* element(int d) const {
    char* p;
    memcpy(&p, elements + 8 * d, sizeof p);
    return p;
  }
  void set_element(int d, char* p) { memcpy(elements + 8 * d, &p, sizeof p); }
};

// Where a statement on an internal file starts: the variable, or the first
// element of the array, or with REC= (rec not null) element *rec in array
// element order. The file then holds the element count minus (*rec - 1)
// records, and the odometer stops after the last element, so that no
// record lies outside the array whatever its strides.
struct first_record {
  char* at;
  i32 err;        // 1055 without storage, 1057 for an extent below 1
  bool past_end;  // REC= names no record of the file: end of file
};
// An array's, out of line.
[[gnu::noinline]] inline first_record find_first_element(int rank, void* storage,
                                                         void* odometer_words, const i64* rec) {
  // A null dope vector is no storage either.
  char* base = storage ? dope_base(storage) : nullptr;
  if (!base) return {nullptr, err::unassociated_internal_unit, false};
  block_odometer o(odometer_words, rank, storage);
  for (int d = 0; d < rank; ++d)
    if (o.extent(d) < 1) return {nullptr, err::empty_internal_file, false};
  if (rec && *rec >= 1 && *rec <= element_count(o, rank))
    return {element_at(o, rank, base, *rec - 1), 0, false};
  first_element(o, rank, base);
  return {base, 0, rec != nullptr};
}
// A variable is found without a call.
[[gnu::always_inline]] inline first_record find_first_record(int rank, void* storage,
                                                             void* odometer_words,
                                                             const i64* rec) {
  if (rank != 0) return find_first_element(rank, storage, odometer_words, rec);
  if (!storage) return {nullptr, err::unassociated_internal_unit, false};
  return {static_cast<char*>(storage), 0, rec && *rec != 1};
}

}  // namespace varn::internal
