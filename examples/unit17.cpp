// program unit17
//   write (17, *) 'first', 1, .true.
//   write (17, *) 'second', -2_8
// end program                 ! no CLOSE, no STOP: fort.17 holds both records
#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location w2 = {25, 2, "unit17.f90"};
  static const source_location w3 = {25, 3, "unit17.f90"};
  list_write_stmt w = {0, &w2, 17, nullptr};
  __f90_sslw(&w);
  __f90_slw_ch(&w, "first", 5);
  __f90_slw_i4(&w, 1);
  __f90_slw_l4(&w, 1);
  __f90_eslw(&w);
  w = {0, &w3, 17, nullptr};
  __f90_sslw(&w);
  __f90_slw_ch(&w, "second", 6);
  __f90_slw_i8(&w, -2);
  __f90_eslw(&w);
  return 0;
}
