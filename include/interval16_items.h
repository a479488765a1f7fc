// The items of INTERVAL with REAL(16) bounds that only the library's own
// code passes: internal READ and unformatted WRITE. Not exported.
#pragma once
#include "formatted.h"
#include "unformatted.h"
#include "varn.h"

extern "C" {
i32 __f90_ifr_ia32(fmt_internal_read_stmt* s, void* item) noexcept;
i32 __f90_suw_ia32(unf_stmt* s, const void* v) noexcept;
i32 __f90_duw_ia32(unf_direct_stmt* s, const void* v) noexcept;
}
