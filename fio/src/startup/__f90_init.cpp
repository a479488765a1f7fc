// The start entries of compiled main programs.
#include "platform.h"
#include "startup.h"
#include "unit.h"
#include "unit_table.h"

extern "C" {
i32 __xargc = 0;
char** __xargv = nullptr;
i64 __f90_start_time = 0;
i32 __f90_io_delay_ftrunc = 0;

void __f90_init(i32 argc, char** argv) noexcept {
  __xargc = argc;
  __xargv = argv;
  f_init();
}

void f_init(void) noexcept {
  __f90_opencat();
  // A thread that a constructor started may have run a statement already.
  varn::init_io(false, nullptr);
  __f90_start_time = gethrtime();
}

void __f90_io_delay_ftruncate(void) noexcept { __f90_io_delay_ftrunc = 1; }
}
