// Directed fixed-form digits of REAL(8) values in the order of arguments
// the INTERVAL editing calls.
#include "directed_fixed.h"

#include "edit_real.h"

namespace varn::rec {

// The REAL(4) pair and the REAL(8) pair in the order that takes x first
// are the F editing's exact conversions (edit_real.cpp); this order of
// arguments comes to the same digits.
char* fconvert_down(int n, int* point, int* negative, char* buf, double x) noexcept {
  return fconvert_down(x, n, point, negative, buf);
}
char* fconvert_up(int n, int* point, int* negative, char* buf, double x) noexcept {
  return fconvert_up(x, n, point, negative, buf);
}

}  // namespace varn::rec
