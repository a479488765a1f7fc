// program table
//   integer :: n
//   real(8) :: x
//   open (10, file='table.dat', access='direct', form='formatted', recl=12, &
//         status='replace')
//   write (10, '(I4,F8.3)', rec=3) 3, 2.5d0
//   write (10, '(I4,F8.3)', rec=1) 1, -0.125d0
//   read (10, '(I4,F8.3)', rec=3) n, x
//   print *, n, x
//   read (10, '(I4,F8.3)', rec=1) n, x
//   print *, n, x
//   close (10)
// end program
//
// Each record is RECL characters at its place in the file, written or read
// in any order. The format is compiled at run time here, as for a character
// expression; the program keeps it and frees it at the end.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "io.h"

namespace {
const source_location open_at = {15, 4, "table.f90"};
const source_location write_at = {25, 6, "table.f90"};
const source_location read_at = {20, 8, "table.f90"};
const source_location print_at = {24, 9, "table.f90"};
const source_location close_at = {5, 12, "table.f90"};

void print(i32 n, double x) {
  list_write_stmt p = {SF_UNIT_STAR, &print_at, 0, nullptr};
  __f90_sslw(&p);
  __f90_slw_i4(&p, n);
  __f90_slw_r8(&p, x);
  __f90_eslw(&p);
}
}  // namespace

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  // FILE=, RECL=, ACCESS='DIRECT', STATUS='REPLACE', FORM='FORMATTED'
  __f90_open(0x2 | 0x4 | 0x10 | 0x1000 | 0x2000, 10, "table.dat", 9, 12, &open_at, 0);
  const char* text = "(I4,F8.3)";
  i32* words = nullptr;
  i32* counters = nullptr;
  __f90_parse_format(&words, &counters, 0, &write_at, text, static_cast<i32>(strlen(text)), 0);

  const struct {
    i64 rec;
    i32 n;
    double x;
  } rows[] = {{3, 3, 2.5}, {1, 1, -0.125}};
  for (const auto& row : rows) {
    fmt_direct_stmt w{};
    w.unit_number = 10;
    w.rec = row.rec;
    w.loc = &write_at;
    w.fmt = {0, words, counters};
    __f90_sdfw(&w);
    __f90_dfw_i4(&w, row.n);
    __f90_dfw_r8(&w, row.x);
    __f90_edfw(&w);
  }
  for (i64 rec : {3, 1}) {
    fmt_read_stmt r{};
    r.unit = 10;
    r.rec = rec;
    r.loc = &read_at;
    r.fmt = {0, words, counters};
    i32 n = 0;
    double x = 0;
    __f90_sdfr(&r);
    __f90_dfr_i4(&r, &n);
    __f90_dfr_r8(&r, &x);
    __f90_edfr(&r);
    print(n, x);
  }
  __f90_close(0, 10, &close_at);
  free(words);  // the counters live in the same block
  __f90_stop();
}
