// program report
//   print *, ...                       ! (comes with list-directed output)
//   write (*, *) ... error return ...  ! here: a report, then STOP 3
// Calls the library as a compiled main program would.
#include <cstdio>

#include "error.h"
#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  // What a failing statement without IOSTAT= would say, minus the abort.
  static const source_location where = {25, 7, "report.f90"};
  __f90_write_message(1001);
  __f90_write_loc(&where);
  __f90_write_unit_number(-3);
  static const i32 code = 3;
  __f90_stop_int(&code);
}
