// program read_integers_list     ! fort.13 holds "3*7 ,,5/ 9" and "42"
//   integer :: a(6) = -1, n
//   read (13, *) a               ! three 7s, a null value, 5; the slash ends the input
//   read (13, *) n               ! the next record
//   print *, a, n
// end program
#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location r3 = {20, 3, "read_integers_list.f90"};
  static const source_location r4 = {20, 4, "read_integers_list.f90"};
  static const source_location p5 = {24, 5, "read_integers_list.f90"};
  i32 a[6] = {-1, -1, -1, -1, -1, -1};
  i32 n = 0;
  list_read_stmt s = {13, 0, &r3, nullptr, {}};
  __f90_sslr(&s);
  for (i32& x : a) __f90_slr_i4(&s, &x);
  __f90_eslr(&s);
  s = {13, 0, &r4, nullptr, {}};
  __f90_sslr(&s);
  __f90_slr_i4(&s, &n);
  __f90_eslr(&s);
  list_write_stmt w = {SF_UNIT_STAR, &p5, 0, nullptr};
  __f90_sslw(&w);
  for (i32 x : a) __f90_slw_i4(&w, x);
  __f90_slw_i4(&w, n);
  __f90_eslw(&w);
  return 0;
}
