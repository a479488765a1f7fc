// RANDOM_NUMBER of arrays: the harvest's descriptor and its rank. The run an
// array needs is reserved from the shared generator in one jump under
// random_lock and filled outside it, in array element order. The caller must
// not hold random_lock.
#pragma once
#include "dope_vector.h"
#include "varn.h"

extern "C" {
VARN_EXPORT void __f90_vrandomf(const dope_vector* harvest, i32 rank) noexcept;
VARN_EXPORT void __f90_vrandom(const dope_vector* harvest, i32 rank) noexcept;
VARN_EXPORT void __f90_vrandomQ(const dope_vector* harvest, i32 rank) noexcept;
// Each element the 10 bytes of the x87 format.
VARN_EXPORT void __f90_vrandoml(const dope_vector* harvest, i32 rank) noexcept;
// COMPLEX: two values per element, the real part first.
VARN_EXPORT void __f90_vrandomcf(const dope_vector* harvest, i32 rank) noexcept;
VARN_EXPORT void __f90_vrandomc(const dope_vector* harvest, i32 rank) noexcept;
VARN_EXPORT void __f90_vrandomcQ(const dope_vector* harvest, i32 rank) noexcept;
// Each part in a 16-byte slot whose first 10 bytes hold the value.
VARN_EXPORT void __f90_vrandomcl(const dope_vector* harvest, i32 rank) noexcept;
// INTERVAL: two values per element, the smaller as the lower bound.
VARN_EXPORT void __f90_vrandomif(const dope_vector* harvest, i32 rank) noexcept;
VARN_EXPORT void __f90_vrandomi(const dope_vector* harvest, i32 rank) noexcept;
}
