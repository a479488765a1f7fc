// program read_integers          ! fort.12 holds "   42 -17" and "  7 123456"
//   integer :: i, j, k, m
//   read (12, '(I5,I4)') i, j
//   read (12, '(I3)', advance='no') k
//   read (12, '(1X,I3)') m      ! the same record, from where the last READ stopped
//   print *, i, j, k, m
// end program
#include <cstdlib>
#include <initializer_list>

#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location r3 = {20, 3, "read_integers.f90"};
  static const source_location r4 = {20, 4, "read_integers.f90"};
  static const source_location r5 = {20, 5, "read_integers.f90"};
  static const source_location p6 = {24, 6, "read_integers.f90"};
  // The compiler's table of parsed formats.
  auto parsed = [](const char* text, i32 len, i32** counters) {
    i32* words;
    __f90_parse_format(&words, counters, 0, &r3, text, len, 0);
    return words;
  };
  i32 *c1, *c2, *c3;
  i32* i5i4 = parsed("(I5,I4)", 7, &c1);
  i32* i3 = parsed("(I3)", 4, &c2);
  i32* x1i3 = parsed("(1X,I3)", 7, &c3);
  i32 i, j, k, m;
  fmt_read_stmt s = {12, 0, 0, &r3, {0, i5i4, c1}, nullptr, {}};
  __f90_ssfr(&s);
  __f90_sfr_i4(&s, &i);
  __f90_sfr_i4(&s, &j);
  __f90_esfr(&s);
  s = {12, 0, 0, &r4, {0, i3, c2}, nullptr, {}};
  __f90_ssfr(&s);
  __f90_sfr_advance(&s, "no", 2);
  __f90_sfr_i4(&s, &k);
  __f90_esfr(&s);
  s = {12, 0, 0, &r5, {0, x1i3, c3}, nullptr, {}};
  __f90_ssfr(&s);
  __f90_sfr_i4(&s, &m);
  __f90_esfr(&s);
  list_write_stmt w = {SF_UNIT_STAR, &p6, 0, nullptr};
  __f90_sslw(&w);
  __f90_slw_i4(&w, i);
  __f90_slw_i4(&w, j);
  __f90_slw_i4(&w, k);
  __f90_slw_i4(&w, m);
  __f90_eslw(&w);
  for (i32* f : {i5i4, i3, x1i3}) free(f);
  return 0;
}
