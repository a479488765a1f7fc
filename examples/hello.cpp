// program hello
//   print *, 'Hello', 42
// end program
#include "io.h"

// Prints one record through a start call, one call per item in order, and an end call, all sharing
// `print`.
int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location where = {19, 2, "hello.f90"};
  list_write_stmt print = {SF_UNIT_STAR, &where, 0, nullptr};
  __f90_sslw(&print);
  __f90_slw_ch(&print, "Hello", 5);
  __f90_slw_i4(&print, 42);
  __f90_eslw(&print);
  __f90_stop();
}
