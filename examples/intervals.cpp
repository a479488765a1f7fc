// program intervals
//   character(len=16) :: text = '[0.1,0.3] 2.50'
//   interval :: v, w             ! REAL(8) bounds
//   read (text, *) v, w          ! w: 2.50 stands for [2.49,2.51]
//   print *, v, w
//   write (*, '(VF17.4,1X,Y14.3)') v, w
// end program
//
// Neither 0.1 nor 0.3 is a REAL(8) value: the lower bound is read toward
// minus infinity and the upper toward plus infinity, so the interval holds
// both numbers; output rounds each bound outward again, and Y writes one
// number whose digits but the last are certain. The format is
// compiled at run time here, as for a character expression, and handed to
// the statement, which frees it.
#include <cstring>

#include "io.h"
#include "list_read.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location read_at = {20, 4, "intervals.f90"};
  static const source_location print_at = {24, 5, "intervals.f90"};
  static const source_location write_at = {25, 6, "intervals.f90"};
  char text[16];
  memset(text, ' ', sizeof text);
  memcpy(text, "[0.1,0.3] 2.50", 14);
  double v[2] = {0, 0}, w[2] = {0, 0};  // lower bound, upper bound
  list_internal_read_stmt r{};
  r.loc = &read_at;
  r.reclen = sizeof text;
  r.storage = text;
  __f90_silr(&r);
  __f90_ilr_ia16(&r, v);
  __f90_ilr_ia16(&r, w);
  __f90_eilr(&r);

  list_write_stmt p = {SF_UNIT_STAR, &print_at, 0, nullptr};
  __f90_sslw(&p);
  __f90_slw_ia16(&p, v);
  __f90_slw_ia16(&p, w);
  __f90_eslw(&p);

  const char* format = "(VF17.4,1X,Y14.3)";
  i32* words = nullptr;
  i32* counters = nullptr;
  __f90_parse_format(&words, &counters, 0, &write_at, format, static_cast<i32>(strlen(format)), 0);
  fmt_stmt f = {.unit = 0,
                .flags = SF_UNIT_STAR | FMT_OWNED_FORMAT,
                .loc = &write_at,
                .fmt = {0, words, counters},
                .unit_ptr = nullptr,
                .edit = {}};
  __f90_ssfw(&f);
  __f90_sfw_ia16(&f, v);
  __f90_sfw_ia16(&f, w);
  __f90_esfw(&f);
  __f90_stop();
}
