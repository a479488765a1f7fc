// program reals
//   real(16) :: third = 1.0_16 / 3
//   print *, 1.5, 0.1d0, 2d0**64, third
//   print *, (1.0, -2.5), (1d10, 0.5d0)
// end program
#include <cstring>

#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location first = {19, 3, "reals.f90"};
  static const source_location second = {19, 4, "reals.f90"};
  // 1/3 to REAL(16) precision, as the compiler lays the constant out.
  const quadruple third = {0x5555555555555555ULL, 0x3ffd555555555555ULL};

  list_write_stmt print = {SF_UNIT_STAR, &first, 0, nullptr};
  __f90_sslw(&print);
  __f90_slw_r4(&print, 1.5f);
  __f90_slw_r8(&print, 0.1);
  __f90_slw_r8(&print, 18446744073709551616.0);
  __f90_slw_r16(&print, third);
  __f90_eslw(&print);

  const float c4[2] = {1.0f, -2.5f};
  const double c8[2] = {1e10, 0.5};
  print = {SF_UNIT_STAR, &second, 0, nullptr};
  __f90_sslw(&print);
  __f90_slw_c4(&print, c4);
  __f90_slw_c8(&print, c8);
  __f90_eslw(&print);
  __f90_stop();
}
