// STOP.
#include <cstdio>
#include <cstdlib>

#include "error.h"
#include "report.h"
#include "startup.h"
#include "unit.h"
#include "unit_table.h"

namespace {
constexpr auto print = varn::diagnostic;
}  // namespace

extern "C" {

void __f90_stop(void) noexcept {
  __f90_cleanup();
  exit(0);
}

void __f90_stop_char(const char* text, i32 length) noexcept {
  __f90_cleanup();
  // A negative precision would make printf read up to a NUL the text may lack.
  if (!text || length < 0) length = 0;
  print(__f90_psfmt(1), static_cast<int>(length), text ? text : "");
  exit(0);
}

void __f90_stop_int(const i32* code) noexcept {
  __f90_cleanup();
  print(__f90_psfmt(2), static_cast<int>(*code));
  varn::note_exit_status(*code);
  exit(*code);
}

void __f90_stop_nostatus(const i32* code) noexcept {
  __f90_cleanup();
  print(__f90_psfmt(2), static_cast<int>(*code));
  exit(0);
}

}  // extern "C"
