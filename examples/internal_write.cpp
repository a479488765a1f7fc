// program internal
//   character(len=12) :: lines(3)
//   lines = ' '
//   lines(3)(1:1) = '~'
//   write (lines, '(A,I4/L3,2X,Z4)') 'n =', 42, .true., 255
//   print '(A)', lines
// end program
//
// The format is compiled at run time here, as for a character expression,
// and handed to the statement, which frees it. Each element of the array is
// a record; the slash moves to the next one, and the last element, which
// the statement never reaches, keeps what it held.
#include <cstring>

#include "io.h"

namespace {

const source_location where = {25, 4, "internal.f90"};

fmt_stmt print_statement(const char* format) {
  i32* words = nullptr;
  i32* counters = nullptr;
  __f90_parse_format(&words, &counters, 0, &where, format, static_cast<i32>(strlen(format)), 0);
  return {.unit = 0,
          .flags = SF_UNIT_STAR | FMT_OWNED_FORMAT,
          .loc = &where,
          .fmt = {0, words, counters},
          .unit_ptr = nullptr,
          .edit = {}};
}

}  // namespace

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  char lines[3][12];
  memset(lines, ' ', sizeof lines);
  lines[2][0] = '~';
  // The array's descriptor head: base address, extent, byte stride.
  i64 dope[3] = {reinterpret_cast<i64>(&lines[0][0]), 3, 12};

  const char* format = "(A,I4/L3,2X,Z4)";
  i32* words = nullptr;
  i32* counters = nullptr;
  __f90_parse_format(&words, &counters, 0, &where, format, static_cast<i32>(strlen(format)), 0);
  fmt_internal_stmt w{};
  w.flags = FMT_OWNED_FORMAT;
  w.loc = &where;
  w.reclen = 12;
  w.rank = 1;
  w.storage = dope;
  w.fmt = {0, words, counters};
  __f90_sifw(&w);
  __f90_ifw_ch(&w, "n =", 3);
  __f90_ifw_i4(&w, 42);
  __f90_ifw_l4(&w, 1);
  __f90_ifw_i4(&w, 255);
  __f90_eifw(&w);

  fmt_stmt p = print_statement("(A)");
  __f90_ssfw(&p);
  for (auto& line : lines) __f90_sfw_ch(&p, line, 12);
  __f90_esfw(&p);
  return 0;
}
