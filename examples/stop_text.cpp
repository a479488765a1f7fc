// program finish
//   stop 'done'
// end program
#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  __f90_stop_char("done", 4);
}
