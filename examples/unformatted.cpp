// program unformatted
//   integer :: a(3) = [1, 2, 3], b(3)
//   real(8) :: x = 0.1d0, y
//   open (10, file='data.bin', form='unformatted', status='replace')
//   write (10) a, x
//   rewind (10)
//   read (10) b, y
//   print *, b, y
//   close (10)
// end program
//
// The record is 20 bytes of data between two 4-byte length markers, as
// gfortran writes it. The array travels as one block; its element size,
// in the flags word, is what a byte-swapped file would reverse by.
#include "io.h"
#include "unformatted.h"

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location open_at = {15, 4, "unformatted.f90"};
  static const source_location write_at = {25, 5, "unformatted.f90"};
  static const source_location rewind_at = {21, 6, "unformatted.f90"};
  static const source_location read_at = {20, 7, "unformatted.f90"};
  static const source_location print_at = {24, 8, "unformatted.f90"};
  static const source_location close_at = {5, 9, "unformatted.f90"};
  // FILE=, STATUS='REPLACE', FORM='UNFORMATTED'
  __f90_open(0x2 | 0x1000 | 0x4000, 10, "data.bin", 8, 0, &open_at, 0);

  const i32 a[3] = {1, 2, 3};
  const u32 block_of_4 = 2u << UNF_SIZE_SHIFT;  // elements of 2^2 bytes
  unf_stmt w = {10, 0, &write_at, nullptr, 0};
  __f90_ssuw(&w);
  w.flags = (w.flags & ~(UNF_CLASS_MASK | UNF_SIZE_MASK)) | block_of_4;
  __f90_suw_n(&w, a, sizeof a);
  __f90_suw_r8(&w, 0.1);
  __f90_esuw(&w);

  posn_stmt rew = {10, 0, &rewind_at};
  __f90_rewind(&rew);

  i32 b[3] = {};
  double y = 0;
  unf_read_stmt r = {10, 0, 0, &read_at, nullptr};
  __f90_ssur(&r);
  r.flags = (r.flags & ~(UNF_CLASS_MASK | UNF_SIZE_MASK)) | block_of_4;
  __f90_sur_n(&r, b, sizeof b);
  __f90_sur_8(&r, &y);
  __f90_esur(&r);

  list_write_stmt p = {SF_UNIT_STAR, &print_at, 0, nullptr};
  __f90_sslw(&p);
  for (i32 v : b) __f90_slw_i4(&p, v);
  __f90_slw_r8(&p, y);
  __f90_eslw(&p);
  __f90_close(0, 10, &close_at);
  __f90_stop();
}
