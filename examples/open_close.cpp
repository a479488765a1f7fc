// program files
//   open (10, file='records.txt', status='replace')
//   write (10, *) 'first', 1
//   write (10, *) 'second', 2
//   close (10, status='keep')
//   open (11, status='scratch')
//   write (11, *) 'gone after close'
//   close (11)
// end program
#include <cstdio>

#include "io.h"
#include "unit.h"

// Writes two records to a named file, then one to a scratch file opened without a name, and tries
// to reopen the scratch path after the close to report whether the file is gone.
int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location open_at = {15, 2, "files.f90"};
  static const source_location write_at = {25, 3, "files.f90"};
  static const source_location close_at = {5, 5, "files.f90"};
  __f90_open(0x2 | 0x1000, 10, "records.txt", 11, 0, &open_at, 0);
  const char* words[] = {"first", "second"};
  for (int i = 0; i < 2; ++i) {
    list_write_stmt w = {0, &write_at, 10, nullptr};
    __f90_sslw(&w);
    // The length leaves out the terminating null: 5 for "first" at i = 0, 6 for "second" at i = 1.
    __f90_slw_ch(&w, words[i], i == 0 ? 5 : 6);
    __f90_slw_i4(&w, i + 1);
    __f90_eslw(&w);
  }
  __f90_close(0x2, 10, &close_at);

  __f90_open(0x1400, 11, nullptr, 0, 0, &open_at, 0);
  unit_block* u;
  // The path is copied out while the unit is held, since fopen needs it after unit 11 is closed.
  __f90_get_numbered_unit_r(&u, 11);
  char scratch[1025];
  snprintf(scratch, sizeof scratch, "%s", u->file_name);
  __f90_release_unit(u);
  list_write_stmt w = {0, &write_at, 11, nullptr};
  __f90_sslw(&w);
  __f90_slw_ch(&w, "gone after close", 16);
  __f90_eslw(&w);
  __f90_close(0, 11, &close_at);
  FILE* f = fopen(scratch, "r");
  printf("scratch file %s\n", f ? "still there" : "removed");
  if (f) fclose(f);
  __f90_stop();
}
