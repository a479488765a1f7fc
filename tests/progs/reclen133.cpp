// A program that sets its own line length of standard output.
#include <cstdio>
#include <string>

#include "io.h"
#include "unit.h"

extern "C" {
// C linkage keeps the name unmangled for the library to find, and the constant initialiser has 133
// in place before __f90_init runs.
i64 __f90_stdout_reclen = 133;
}

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  fprintf(stderr, "recl=%lld width=%lld err=%lld\n",
          static_cast<long long>(__f90_default_output_unit.recl),
          static_cast<long long>(__f90_default_output_unit.line_width),
          static_cast<long long>(__f90_default_error_unit.recl));
  // print *, repeat('x', 200)
  static const source_location where = {19, 1, "reclen.f90"};
  // 200 characters exceed the length of 133 by 67, so this one item cannot fit on a single line.
  std::string text(200, 'x');
  list_write_stmt s = {SF_UNIT_STAR, &where, 0, nullptr};
  __f90_sslw(&s);
  __f90_slw_ch(&s, text.data(), static_cast<i64>(text.size()));
  __f90_eslw(&s);
  return 0;
}
