// program quad
//   real(16) :: one = 1, big = 1.0e22_16, right = 90
//   print *, exp(one), sqrt(2 * one)
//   print *, sin(big), cosd(right)
// end program
//
// Compiled code passes REAL*16 arguments by address and receives the value
// in a register; the entries are declared here as it sees them. sin(1e22)
// is reduced by pi/2 over the argument's whole size; COSD of 90 degrees is
// exactly 0.
#include <cstring>

#include "io.h"

extern "C" {
__float128 __Qexp(const quadruple* x) noexcept;
__float128 __Qsqrt(const quadruple* x) noexcept;
__float128 __Qsin(const quadruple* x) noexcept;
__float128 __Qcosd(const quadruple* x) noexcept;
}

namespace {
quadruple q(__float128 x) {
  quadruple v;
  memcpy(&v, &x, sizeof v);
  return v;
}
}  // namespace

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location first = {24, 3, "quad.f90"};
  static const source_location second = {24, 4, "quad.f90"};
  const quadruple one = q(1), two = q(2), big = q(1e22Q), right = q(90);

  list_write_stmt p = {SF_UNIT_STAR, &first, 0, nullptr};
  __f90_sslw(&p);
  __f90_slw_r16(&p, q(__Qexp(&one)));
  __f90_slw_r16(&p, q(__Qsqrt(&two)));
  __f90_eslw(&p);
  p = {SF_UNIT_STAR, &second, 0, nullptr};
  __f90_sslw(&p);
  __f90_slw_r16(&p, q(__Qsin(&big)));
  __f90_slw_r16(&p, q(__Qcosd(&right)));
  __f90_eslw(&p);
  __f90_stop();
}
