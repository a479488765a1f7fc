// Copy-in and copy-out of array sections that a callee needs contiguous.
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "dope_vector.h"
#include "error_numbers.h"
#include "heap.h"

namespace {

constexpr int levels = dope_vector_max_rank;

bool valid_rank(i32 rank) noexcept { return rank >= 1 && rank <= levels; }

// Elements in column-major order without gaps. Beyond comparing the last
// stride with the size of the lower dimensions, every lower dimension that
// has more than one element must have its own contiguous stride: a last
// stride that happens to match says nothing about the strides below it.
bool contiguous(const dope_vector* dv, i64 element_size, int rank) noexcept {
  if (rank == 1) return dv->stride(1, 1) == element_size;
  u64 product = static_cast<u64>(element_size);
  bool negative = false;
  for (int d = 1; d < rank; ++d) {
    const i64 s = dv->stride(rank, d);
    if (s < 0) negative = true;
    if (dv->extent(d) > 1 && static_cast<u64>(s) != product) return false;
    product *= static_cast<u64>(dv->extent(d));
  }
  u64 last = static_cast<u64>(dv->stride(rank, rank));
  if (negative) last |= u64{1} << 63;
  return last == product;
}

// Bytes of all elements; false when no array in memory can be that large.
bool total_bytes(const dope_vector* dv, i64 element_size, int rank, u64* bytes) noexcept {
  u64 n = static_cast<u64>(element_size);
  for (int d = 1; d <= rank; ++d) {
    if (dv->extent(d) == 0) {
      *bytes = 0;
      return true;
    }
  }
  for (int d = 1; d <= rank; ++d)
    if (__builtin_mul_overflow(n, static_cast<u64>(dv->extent(d)), &n)) return false;
  *bytes = n;
  return n <= PTRDIFF_MAX - 15;
}

// Leading dimensions that lie back to back are merged into one block that an
// innermost step moves whole; level 0 is the first dimension not merged.
struct walk_state {
  i64 extent[levels];
  i64 stride[levels];
  i64 block;
};

walk_state build_walk(const dope_vector* dv, i64 element_size, int rank) noexcept {
  walk_state w;
  w.block = element_size;
  int k = 0;
  for (int d = 1; d <= rank; ++d) {
    const i64 s = dv->stride(rank, d);
    if (k == 0 && s == w.block) {
      w.block = static_cast<i64>(static_cast<u64>(w.block) * static_cast<u64>(dv->extent(d)));
      continue;
    }
    w.extent[k] = dv->extent(d);
    w.stride[k] = s;
    ++k;
  }
  for (; k < levels; ++k) {
    w.extent[k] = 1;
    w.stride[k] = 0;
  }
  return w;
}

// One innermost run of blocks; single fixed-size accesses for the widths a
// load can move, so unaligned strides stay defined.
template <size_t B, bool ToBuffer>
inline void move_run(uintptr_t a, i64 stride, i64 n, char*& buf, size_t block) noexcept {
  const size_t width = B ? B : block;
  auto one = [width](uintptr_t at, char* b) {
    char* elem = reinterpret_cast<char*>(at);
    if constexpr (ToBuffer)
      memcpy(b, elem, B ? B : width);
    else
      memcpy(elem, b, B ? B : width);
  };
  i64 i = 0;
  const uintptr_t s = static_cast<uintptr_t>(stride);
  // Offsets from one base, hidden from the compiler: left to itself it
  // derives each address from the one before, and every step waits on the
  // previous add.
  uintptr_t s1 = s, s2 = 2 * s, s3 = 3 * s;
  asm("" : "+r"(s1), "+r"(s2), "+r"(s3));
  if constexpr (B == 8 && ToBuffer) {
    // Two elements to a 16-byte store: the stores, not the loads, bound a
    // gather of 8-byte elements.
    uintptr_t s5 = 5 * s, s6 = 6 * s, s7 = 7 * s;
    asm("" : "+r"(s5), "+r"(s6), "+r"(s7));
    const uintptr_t s4 = 4 * s, s8 = 8 * s;
    auto load = [](uintptr_t at) {
      double v;
      memcpy(&v, reinterpret_cast<const void*>(at), 8);
      return v;
    };
    auto pair = [&](uintptr_t x, uintptr_t y, char* to) {
      _mm_storeu_pd(reinterpret_cast<double*>(to), _mm_set_pd(load(y), load(x)));
    };
    for (; i + 8 <= n; i += 8) {
      pair(a, a + s1, buf);
      pair(a + s2, a + s3, buf + 16);
      pair(a + s4, a + s5, buf + 32);
      pair(a + s6, a + s7, buf + 48);
      a += s8;
      buf += 64;
    }
  }
  const uintptr_t s4 = 4 * s;
  for (; i + 4 <= n; i += 4) {
    one(a, buf);
    one(a + s1, buf + width);
    one(a + s2, buf + 2 * width);
    one(a + s3, buf + 3 * width);
    a += s4;
    buf += 4 * width;
  }
  for (; i < n; ++i) {
    one(a, buf);
    a += s;
    buf += width;
  }
}

template <size_t B, bool ToBuffer>
void walk(const walk_state& w, uintptr_t base, char* buf) noexcept {
  const size_t block = static_cast<size_t>(w.block);
  uintptr_t s[levels];
  for (int k = 0; k < levels; ++k) s[k] = static_cast<uintptr_t>(w.stride[k]);
  uintptr_t a6 = base;
  for (i64 i6 = 0; i6 < w.extent[6]; ++i6, a6 += s[6]) {
    uintptr_t a5 = a6;
    for (i64 i5 = 0; i5 < w.extent[5]; ++i5, a5 += s[5]) {
      uintptr_t a4 = a5;
      for (i64 i4 = 0; i4 < w.extent[4]; ++i4, a4 += s[4]) {
        uintptr_t a3 = a4;
        for (i64 i3 = 0; i3 < w.extent[3]; ++i3, a3 += s[3]) {
          uintptr_t a2 = a3;
          for (i64 i2 = 0; i2 < w.extent[2]; ++i2, a2 += s[2]) {
            uintptr_t a1 = a2;
            for (i64 i1 = 0; i1 < w.extent[1]; ++i1, a1 += s[1])
              move_run<B, ToBuffer>(a1, w.stride[0], w.extent[0], buf, block);
          }
        }
      }
    }
  }
}

template <bool ToBuffer>
void copy(const dope_vector* dv, i64 element_size, int rank, char* buf) noexcept {
  const walk_state w = build_walk(dv, element_size, rank);
  const auto base = static_cast<uintptr_t>(dv->base_addr);
  switch (w.block) {
    case 1:
      walk<1, ToBuffer>(w, base, buf);
      break;
    case 2:
      walk<2, ToBuffer>(w, base, buf);
      break;
    case 4:
      walk<4, ToBuffer>(w, base, buf);
      break;
    case 8:
      walk<8, ToBuffer>(w, base, buf);
      break;
    case 16:
      walk<16, ToBuffer>(w, base, buf);
      break;
    default:
      if (w.block > 0) walk<0, ToBuffer>(w, base, buf);
      break;
  }
}

}  // namespace

extern "C" {

void __f95_make_contig(const dope_vector* dv, void** data, void** block, i64 element_size, i32 rank,
                       i32 copy_in, const source_location* loc) noexcept {
  void* base = reinterpret_cast<void*>(dv->base_addr);
  // Ranks beyond what a descriptor may have are handed back as they are.
  if (!base || !valid_rank(rank) || contiguous(dv, element_size, rank)) {
    *data = base;
    *block = base;
    return;
  }
  u64 bytes = 0;
  void* raw = nullptr;
  if (total_bytes(dv, element_size, rank, &bytes))
    raw = varn::heap_alloc(varn::heap_use::copy_buffer, bytes + 15);
  if (!raw) __f95_error_message_and_abort(varn::err::no_memory, loc);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
  *block = raw;
  if (copy_in && bytes) copy<true>(dv, element_size, rank, aligned);
  *data = aligned;
}

void __f95_restore_contig(const dope_vector* dv, void* data, void* block, i64 element_size,
                          i32 rank, i32 copy_out) noexcept {
  if (data == reinterpret_cast<void*>(dv->base_addr)) return;
  if (copy_out && valid_rank(rank)) copy<false>(dv, element_size, rank, static_cast<char*>(data));
  free(block);
}

}  // extern "C"
