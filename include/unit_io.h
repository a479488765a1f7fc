// Helpers of every statement on an external unit: writing a unit's bytes to
// its file, reading a formatted record, the implicit open of a unit's first
// transfer, and the small helpers around them.
#pragma once
#include <cstdio>

#include "error.h"
#include "error_numbers.h"
#include "varn.h"

struct unit_block;

extern "C" {
VARN_EXPORT void __f90_write_a(unit_block* u, const void* buf, u64 len, i64 unit,
                               const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_write_r(unit_block* u, const void* buf, u64 len) noexcept;
VARN_EXPORT void __f90_flush_unit_a(unit_block* u, i64 unit, const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_flush_unit_r(unit_block* u) noexcept;
VARN_EXPORT const char* __f90_copy_filename(const unit_block* u, char* buf) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_system_error_a(i32 err, unit_block* u, i64 unit,
                                                     const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_read_sf_record(unit_block* u, u32 flags, i64 unit,
                                     const source_location* loc) noexcept;
VARN_EXPORT void __f90_assign_iomsg(i32 err, char* msg, i32 len) noexcept;
VARN_EXPORT void __f90_swapbuff(void* dst, const void* src, i32 count, u32 size) noexcept;
VARN_EXPORT i32 __f90_io_malloc(void** out, u32 flags, u64 size,
                                const source_location* loc) noexcept;
VARN_EXPORT u32 __f90_get_synchronous_flag(void) noexcept;
VARN_EXPORT u32 __f90_set_synchronous_flag(u32 value) noexcept;

// Implicit open on the first data transfer.
VARN_EXPORT void __f90_open_for_input_a(i64 unit, unit_block* u,
                                        const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_open_for_input_r(i64 unit, unit_block* u) noexcept;
VARN_EXPORT void __f90_open_for_output_a(i64 unit, unit_block* u,
                                         const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_open_for_output_r(i64 unit, unit_block* u) noexcept;
}
