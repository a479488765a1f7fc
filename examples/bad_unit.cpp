// program bad_unit
//   write (-3, *) 'never written'   ! no IOSTAT=: a run-time report and abort
// end program
#include "error.h"
#include "io.h"
#include "unit.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location where = {25, 2, "bad_unit.f90"};
  unit_block* u;
  __f90_get_numbered_unit_a(&u, -3, &where);
  __f90_release_unit(u);
  __f90_stop();
}
