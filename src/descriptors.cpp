// Reading, setting and recomputing the words of array descriptors; ASSOCIATED.
#include <cstdio>

#include "assertion.h"
#include "dope_vector.h"

namespace {

// Address arithmetic of descriptors wraps like the machine's, never traps.
i64 wrap_mul(i64 a, i64 b) noexcept {
  // The product is formed unsigned because signed overflow is undefined in C++; the low 64 bits
  // are the same, so a stride of -1 times 8 still gives -8.
  return static_cast<i64>(static_cast<u64>(a) * static_cast<u64>(b));
}
i64 wrap_sub(i64 a, i64 b) noexcept {
  return static_cast<i64>(static_cast<u64>(a) - static_cast<u64>(b));
}

// The base address less the offset of the element whose subscripts are all
// at their lower bounds, from the words a rank-`rank` descriptor would have.
i64 origin(const dope_vector* dv, int rank) noexcept {
  // With base 1000, lower bound 1 and stride 8 this gives 992, so subscript i is found at 992 + 8
  // * i without subtracting the bound again.
  i64 vo = dv->base_addr;
  for (int d = rank; d >= 1; --d)
    vo = wrap_sub(vo, wrap_mul(dv->lowbound(rank, d), dv->stride(rank, d)));
  return vo;
}

}  // namespace

extern "C" {

i64 __f90_dvget_base_addr(const dope_vector* dv) noexcept { return dv->base_addr; }

i64 __f90_dvget_extent(const dope_vector* dv, i32, i32 dim) noexcept { return dv->extent(dim); }

i64 __f90_dvget_stride(const dope_vector* dv, i32 rank, i32 dim) noexcept {
  return dv->stride(rank, dim);
}

i64 __f90_dvget_vo(const dope_vector* dv, i32 rank) noexcept { return dv->vo(rank); }

i64 __f90_dvget_lowbound(const dope_vector* dv, i32 rank, i32 dim) noexcept {
  return dv->lowbound(rank, dim);
}

i64 __f90_dvget_size(const dope_vector* dv, i64 m, i32 rank) noexcept {
  // A zero m is returned here, before the loop would divide by it.
  if (rank <= 0 || m == 0) return m;
  for (int d = 1; d <= rank; ++d) {
    const i64 e = dv->extent(d);
    // Tested before multiplying, so the product cannot overflow: with m at 2^62 the quotient is 1,
    // and an extent of 2 gives -1.
    if (e < 0 || e > INT64_MAX / m) return -1;
    m *= e;
    if (m == 0) return 0;
  }
  return m;
}

i64 __f90_dvset_base_addr(dope_vector* dv, i64 base) noexcept { return dv->base_addr = base; }

void __f90_dvset_orig_base(dope_vector* dv, i64 vo, i32 rank) noexcept { dv->vo(rank) = vo; }

i64 __f90_dvset_extent(dope_vector* dv, i64 extent, i64, i32, i32 dim) noexcept {
  // Bounds 5 to 3 give a computed extent of -1; it is stored, and returned, as 0.
  return dv->extent(dim) = extent < 0 ? 0 : extent;
}

void __f90_dvset_lowbound(dope_vector* dv, i64 lowbound, i64, i32 rank, i32 dim) noexcept {
  dv->lowbound(rank, dim) = lowbound;
}

void __f90_dvset_stride(dope_vector* dv, i64 stride, i64 element_size, i32 rank, i32 dim) noexcept {
  dv->stride(rank, dim) = wrap_mul(stride, element_size);
}

void __f90_dvrecompute_contig_stride(dope_vector* dv, i64 element_size, i32 rank) noexcept {
  if (rank <= 0) return;
  i64 stride = element_size;
  // Strides come first because origin reads them. For 8-byte elements and extents 10 and 20 they
  // become 8 and 80, and lower bounds of 1 then put vo 88 below the base.
  for (int d = 1; d <= rank; ++d) {
    dv->stride(rank, d) = stride;
    stride = wrap_mul(stride, dv->extent(d));
  }
  dv->vo(rank) = origin(dv, rank);
}

void __f90_dvrecompute_vo(dope_vector* dv, i32 rank) noexcept {
  if (rank <= 0) return;
  dv->vo(rank) = origin(dv, rank);
}

i32 __f90_dvguess_rank(const dope_vector* dv) noexcept {
  int picked = 0, fitting = 0;
  for (int r = 1; r <= dope_vector_max_rank; ++r) {
    // Strides and bounds are looked up by rank, so each trial reads the words as that rank would
    // lay them out. The lowest rank whose stored vo matches wins, and 0 means none did.
    if (origin(dv, r) != dv->vo(r)) continue;
    if (!picked) picked = r;
    ++fitting;
  }
  if (fitting > 1) {
    fprintf(stderr, "KV INTERNAL WARNING: more than one reasonable guess at rank, picked %d\n",
            picked);
    fflush(stderr);
  }
  return picked;
}

i32 __f90_associated(const dope_vector* dv1, i32 rank1, i32 element_size1, const dope_vector* dv2,
                     i32 rank2, i32 element_size2) noexcept {
  VARN_CHECK(dv1);
  if (dv1->base_addr == 0) return 0;
  if (!dv2) return 1;
  if (rank1 != rank2 || element_size1 != element_size2 || element_size1 == 0) return 0;
  if (dv1->base_addr != dv2->base_addr) return 0;
  for (int d = 1; d <= rank1; ++d) {
    const i64 e = dv1->extent(d);
    if (e != dv2->extent(d) || e == 0) return 0;
  }
  // A dimension of one element is never stepped over, so its stride may differ.
  for (int d = 1; d <= rank1; ++d)
    if (dv1->extent(d) > 1 && dv1->stride(rank1, d) != dv2->stride(rank1, d)) return 0;
  return 1;
}

}  // extern "C"
