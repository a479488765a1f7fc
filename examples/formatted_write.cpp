// program formatted
//   character(*), parameter :: place = '(''abc'',T10,''x'',/,2X,''yz'')'
//   integer :: n = 42, mask = 255
//   logical :: ok = .true.
//   write (*, place)
//   write (*, '(''ab'')', advance='no')
//   write (*, '(''cd'')')
//   write (*, '(A,I5,1X,Z4,1X,B8.8,L3)') 'n =', n, mask, 5, ok
//   write (*, '(3I4)') 1, -22, 333, 4
//   write (*, '(ES12.4,EN12.3,2E11.3)') 1d0 / 3, 12345d0, (1.5, -2.5)
// end program
//
// Each format is compiled at run time here, as for a character expression,
// and handed to the statement, which frees it. The last format runs out
// after three items: it reverts, and the fourth item begins a record of its
// own. A COMPLEX item takes a descriptor for each of its parts.
#include <cstring>
#include <initializer_list>

#include "io.h"

namespace {

const source_location where = {25, 3, "formatted.f90"};

fmt_stmt statement(const char* format) {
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
  fmt_stmt place = statement("('abc',T10,'x',/,2X,'yz')");
  __f90_ssfw(&place);
  __f90_esfw(&place);

  fmt_stmt first = statement("('ab')");
  __f90_ssfw(&first);
  __f90_sfw_advance(&first, "NO", 2);
  __f90_esfw(&first);
  fmt_stmt second = statement("('cd')");
  __f90_ssfw(&second);
  __f90_esfw(&second);

  fmt_stmt items = statement("(A,I5,1X,Z4,1X,B8.8,L3)");
  __f90_ssfw(&items);
  __f90_sfw_ch(&items, "n =", 3);
  __f90_sfw_i4(&items, 42);
  __f90_sfw_i4(&items, 255);
  __f90_sfw_i4(&items, 5);
  __f90_sfw_l4(&items, 1);
  __f90_esfw(&items);
  fmt_stmt reverted = statement("(3I4)");
  __f90_ssfw(&reverted);
  for (i32 v : {1, -22, 333, 4}) __f90_sfw_i4(&reverted, v);
  __f90_esfw(&reverted);
  fmt_stmt reals = statement("(ES12.4,EN12.3,2E11.3)");
  __f90_ssfw(&reals);
  __f90_sfw_r8(&reals, 1.0 / 3);
  __f90_sfw_r8(&reals, 12345.0);
  const float z[2] = {1.5f, -2.5f};
  __f90_sfw_c4(&reals, z);
  __f90_esfw(&reals);
  __f90_stop();
}
