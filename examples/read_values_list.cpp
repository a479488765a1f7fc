// program read_values_list     ! fort.14 holds "(1.5,-2) 'It''s' .TRUE." and "2*0.25"
//   complex(8) :: z
//   character(len=4) :: c
//   logical :: l
//   real(8) :: x, y
//   read (14, *) z, c, l, x, y  ! the values continue in the next record
//   print *, z, c, l, x, y
// end program
#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location r6 = {20, 6, "read_values_list.f90"};
  static const source_location p7 = {24, 7, "read_values_list.f90"};
  double z[2] = {0, 0}, x = 0, y = 0;
  char c[4];
  i32 l = 0;
  list_read_stmt s = {14, 0, &r6, nullptr, {}};
  __f90_sslr(&s);
  __f90_slr_c8(&s, z);
  __f90_slr_ch(&s, c, 4);
  __f90_slr_l4(&s, &l);
  __f90_slr_r8(&s, &x);
  __f90_slr_r8(&s, &y);
  __f90_eslr(&s);
  list_write_stmt w = {SF_UNIT_STAR, &p7, 0, nullptr};
  __f90_sslw(&w);
  __f90_slw_c8(&w, z);
  __f90_slw_ch(&w, c, 4);
  __f90_slw_l4(&w, l);
  __f90_slw_r8(&w, x);
  __f90_slw_r8(&w, y);
  __f90_eslw(&w);
  return 0;
}
