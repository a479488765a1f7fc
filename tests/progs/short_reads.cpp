// A program on a system whose reads return a few bytes at a time, as
// read(2) may: it reads the records of the file argv[1], steps back over
// the last one and prints what it reads after each statement.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "format.h"
#include "formatted.h"
#include "io.h"
#include "statements.h"

// The library's reads come here: at most 3 bytes of a file per call.
extern "C" ssize_t read(int fd, void* to, size_t n) {
  if (fd > 2 && n > 3) n = 3;
  return syscall(SYS_read, fd, to, n);
}

namespace {

const source_location where = {20, 1, "short.f90"};

// READ (10, '(A)') line, then the record as read, without trailing blanks.
void read_line() {
  i32* words = nullptr;
  i32* counters = nullptr;
  if (__f90_parse_format(&words, &counters, 1, &where, "(A)", 3, 0) != 0) return;
  fmt_read_stmt s{};
  s.unit = 10;
  s.flags = SF_ERR_RETURN | FMT_OWNED_FORMAT;
  s.loc = &where;
  s.fmt = {0, words, counters};
  char line[16];
  i32 rc = __f90_ssfr(&s);
  if (rc == 0) rc = __f90_sfr_ch(&s, line, sizeof line);
  if (rc == 0) rc = __f90_esfr(&s);
  size_t n = sizeof line;
  while (n > 0 && line[n - 1] == ' ') --n;
  if (rc == 0)
    printf("[%.*s]", static_cast<int>(n), line);
  else
    printf("[%d]", rc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (__f90_open(0x1 | 0x2 | 0x400, 10, argv[1], static_cast<i64>(strlen(argv[1])), 0, &where, 0))
    return 3;
  const posn_stmt back = {10, SF_ERR_RETURN, &where};
  for (int i = 0; i < 3; ++i) read_line();
  printf(" %d ", __f90_backspace(&back));
  read_line();
  printf(" %d %d ", __f90_backspace(&back), __f90_backspace(&back));
  read_line();
  printf("\n");
  return 0;
}
