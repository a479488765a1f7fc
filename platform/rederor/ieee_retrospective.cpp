/*
 * Prints one stderr line naming the floating-point exception flags set in the calling thread, or
 * nothing when none is; the flags are read, not cleared.
 */
#include "rederor.h"

#include <cfenv>
#include <cstdio>
#include <cstring>

void ieee_retrospective_(void) noexcept {
  static const struct {
    int flag;
    const char* name;
  } flags[] = {
      {FE_INVALID, "invalid"},     {FE_DIVBYZERO, "division-by-zero"},
      {FE_OVERFLOW, "overflow"},   {FE_UNDERFLOW, "underflow"},
      {FE_INEXACT, "inexact"},
  };
  int raised = fetestexcept(FE_ALL_EXCEPT);
  if (raised == 0) return;
  // With all five names, the newline and the terminator the text takes 97 bytes, so the appends
  // below fit.
  char line[160] = "IEEE exception flags raised during the run:";
  for (const auto& f : flags)
    if (raised & f.flag) {
      std::strcat(line, " ");
      std::strcat(line, f.name);
    }
  std::strcat(line, "\n");
  std::fputs(line, stderr);
  std::fflush(stderr);
}
