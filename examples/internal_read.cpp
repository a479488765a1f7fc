// program internal_read
//   character(len=8) :: lines(2)
//   integer :: n, k
//   real :: x
//   logical :: t
//   lines = ['  42 1.5', 'T  0FF']
//   read (lines, '(I4,F4.1/L1,Z5)') n, x, t, k
//   print *, n, x, t, k
// end program
//
// The format is compiled at run time here, as for a character expression,
// and handed to the statement, which frees it. Each element of the array is
// a record, read in place; the slash moves to the next one, and a field
// that runs past a record's end reads blanks there.
#include <cstring>

#include "io.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location where = {20, 7, "internal_read.f90"};
  char lines[2][8];
  memcpy(lines, "  42 1.5T  0FF  ", sizeof lines);
  // The array's descriptor head: base address, extent, byte stride.
  i64 dope[3] = {reinterpret_cast<i64>(&lines[0][0]), 2, 8};

  const char* format = "(I4,F4.1/L1,Z5)";
  i32* words = nullptr;
  i32* counters = nullptr;
  __f90_parse_format(&words, &counters, 0, &where, format, static_cast<i32>(strlen(format)), 0);
  fmt_internal_read_stmt r{};
  r.flags = FMT_OWNED_FORMAT;
  r.loc = &where;
  r.reclen = 8;
  r.rank = 1;
  r.storage = dope;
  r.fmt = {0, words, counters};
  i32 n = 0, k = 0, t = 0;
  float x = 0;
  __f90_sifr(&r);
  __f90_ifr_i4(&r, &n);
  __f90_ifr_r4(&r, &x);
  __f90_ifr_l4(&r, &t);
  __f90_ifr_i4(&r, &k);
  __f90_eifr(&r);

  list_write_stmt print = {SF_UNIT_STAR, &where, 0, nullptr};
  __f90_sslw(&print);
  __f90_slw_i4(&print, n);
  __f90_slw_r4(&print, x);
  __f90_slw_l4(&print, t);
  __f90_slw_i4(&print, k);
  __f90_eslw(&print);
  return 0;
}
