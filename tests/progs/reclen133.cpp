// A program that sets its own line length of standard output.
#include <cstdio>

#include "io.h"
#include "unit.h"

extern "C" {
i64 __f90_stdout_reclen = 133;
}

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  fprintf(stderr, "recl=%lld width=%lld err=%lld\n",
          static_cast<long long>(__f90_default_output_unit.recl),
          static_cast<long long>(__f90_default_output_unit.line_width),
          static_cast<long long>(__f90_default_error_unit.recl));
  return 0;
}
