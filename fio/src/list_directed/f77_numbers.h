// Fixed-width fields of REAL values in the FORTRAN 77 compatible layout of
// list-directed output, shared by the unit and internal-file writers.
#pragma once
#include "base_conversion.h"
#include "varn.h"

// Quick estimates of floor(log10 |x|) from the exponent and the top
// fraction bits.
i32 __f90_silog(const float* x) noexcept;
i32 __f90_ilog(double x) noexcept;
i32 __f90_qilog(const quadruple* x) noexcept;

// The widths the complex items test before a value.
i32 __f90_width_f77compat(const float* x) noexcept;
i32 __f90_dwidth_f77compat(double x) noexcept;
i32 __f90_qwidth_f77compat(quadruple x) noexcept;

namespace varn::f77 {

struct field {
  char text[80];
  u64 len;
  u64 brk;  // the room tested before the field
};

void make_field(field& f, float v, char mark);
void make_field(field& f, double v, char mark);
void make_field(field& f, quadruple v, char mark);

inline i32 width_of(float v) { return __f90_width_f77compat(&v); }
inline i32 width_of(double v) { return __f90_dwidth_f77compat(v); }
inline i32 width_of(quadruple v) { return __f90_qwidth_f77compat(v); }

}  // namespace varn::f77
