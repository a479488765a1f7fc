// program formatted
//   character(*), parameter :: place = '(''abc'',T10,''x'',/,2X,''yz'')'
//   write (*, place)
//   write (*, '(''ab'')', advance='no')
//   write (*, '(''cd'')')
// end program
//
// Each format is compiled at run time here, as for a character expression,
// and handed to the statement, which frees it.
#include <cstring>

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
  __f90_stop();
}
