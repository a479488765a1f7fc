// The array descriptor that compiled code lays out, and the entries that
// read, set and recompute its words.
#pragma once
#include "error.h"
#include "varn.h"

inline constexpr int dope_vector_max_rank = 7;

// 3r + 2 words of 8 bytes for rank r: base address, r extents, r byte
// strides, the virtual origin, r lower bounds. The rank travels beside it,
// so only the base address has a fixed place; a descriptor is as long as its
// rank needs, and only the words of that rank may be touched.
struct dope_vector {
  i64 base_addr;
  i64 words[3 * dope_vector_max_rank + 1];

  // Dimensions d count from 1.
  i64& extent(int d) noexcept { return words[d - 1]; }
  i64& stride(int rank, int d) noexcept { return words[rank + d - 1]; }
  i64& vo(int rank) noexcept { return words[2 * rank]; }
  i64& lowbound(int rank, int d) noexcept { return words[2 * rank + d]; }
  i64 extent(int d) const noexcept { return words[d - 1]; }
  i64 stride(int rank, int d) const noexcept { return words[rank + d - 1]; }
  i64 vo(int rank) const noexcept { return words[2 * rank]; }
  i64 lowbound(int rank, int d) const noexcept { return words[2 * rank + d]; }
};
static_assert(sizeof(dope_vector) == 8 * (3 * dope_vector_max_rank + 2));
static_assert(offsetof(dope_vector, base_addr) == 0);
static_assert(offsetof(dope_vector, words) == 8);

extern "C" {
VARN_EXPORT i64 __f90_dvget_base_addr(const dope_vector* dv) noexcept;
VARN_EXPORT i64 __f90_dvget_extent(const dope_vector* dv, i32 rank, i32 dim) noexcept;
VARN_EXPORT i64 __f90_dvget_stride(const dope_vector* dv, i32 rank, i32 dim) noexcept;
VARN_EXPORT i64 __f90_dvget_vo(const dope_vector* dv, i32 rank) noexcept;
VARN_EXPORT i64 __f90_dvget_lowbound(const dope_vector* dv, i32 rank, i32 dim) noexcept;
VARN_EXPORT i64 __f90_dvget_size(const dope_vector* dv, i64 m, i32 rank) noexcept;
VARN_EXPORT i64 __f90_dvset_base_addr(dope_vector* dv, i64 base) noexcept;
VARN_EXPORT void __f90_dvset_orig_base(dope_vector* dv, i64 vo, i32 rank) noexcept;
VARN_EXPORT i64 __f90_dvset_extent(dope_vector* dv, i64 extent, i64 element_size, i32 rank,
                                   i32 dim) noexcept;
VARN_EXPORT void __f90_dvset_lowbound(dope_vector* dv, i64 lowbound, i64 element_size, i32 rank,
                                      i32 dim) noexcept;
VARN_EXPORT void __f90_dvset_stride(dope_vector* dv, i64 stride, i64 element_size, i32 rank,
                                    i32 dim) noexcept;
VARN_EXPORT void __f90_dvrecompute_contig_stride(dope_vector* dv, i64 element_size,
                                                 i32 rank) noexcept;
VARN_EXPORT void __f90_dvrecompute_vo(dope_vector* dv, i32 rank) noexcept;
VARN_EXPORT i32 __f90_dvguess_rank(const dope_vector* dv) noexcept;
VARN_EXPORT i32 __f90_associated(const dope_vector* dv1, i32 rank1, i32 element_size1,
                                 const dope_vector* dv2, i32 rank2, i32 element_size2) noexcept;

// Copy-in and copy-out of an array section for a callee that needs its
// elements contiguous.
VARN_EXPORT void __f95_make_contig(const dope_vector* dv, void** data, void** block,
                                   i64 element_size, i32 rank, i32 copy_in,
                                   const source_location* loc) noexcept;
VARN_EXPORT void __f95_restore_contig(const dope_vector* dv, void* data, void* block,
                                      i64 element_size, i32 rank, i32 copy_out) noexcept;
}
