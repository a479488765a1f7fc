// program positions
//   logical :: ex, op, nd
//   integer :: n, sz
//   character(len=20) :: nm, sq, ps
//   open (10, file='steps.txt', status='replace')
//   write (10, *) 'one', 1
//   write (10, *) 'two', 2
//   backspace (10)
//   endfile (10)
//   rewind (10)
//   inquire (file='steps.txt', exist=ex, opened=op, number=n, named=nd, name=nm, &
//            sequential=sq, position=ps, size=sz)
//   print *, ex, op, n, nd
//   print *, trim(nm)
//   print *, trim(sq), sz
//   print *, trim(ps)
//   close (10)
//   inquire (file='steps.txt', exist=ex, opened=op, number=n)
//   print *, ex, op, n
// end program
#include "inquire.h"
#include "io.h"

namespace {
const source_location open_at = {15, 5, "positions.f90"};
const source_location write_at = {25, 6, "positions.f90"};
const source_location back_at = {3, 8, "positions.f90"};
const source_location endfile_at = {10, 9, "positions.f90"};
const source_location rewind_at = {21, 10, "positions.f90"};
const source_location inquire_at = {14, 11, "positions.f90"};
const source_location print_at = {20, 13, "positions.f90"};
const source_location close_at = {5, 17, "positions.f90"};

void write_pair(const char* text, i64 len, i32 value) {
  list_write_stmt w = {0, &write_at, 10, nullptr};
  __f90_sslw(&w);
  __f90_slw_ch(&w, text, len);
  __f90_slw_i4(&w, value);
  __f90_eslw(&w);
}

i64 len_trim(const char* s, i64 len) {
  while (len > 0 && s[len - 1] == ' ') --len;
  return len;
}
}  // namespace

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  __f90_open(0x2 | 0x1000, 10, "steps.txt", 9, 0, &open_at, 0);
  write_pair("one", 3, 1);
  write_pair("two", 3, 2);
  posn_stmt back = {10, 0, &back_at};
  __f90_backspace(&back);
  posn_stmt end = {10, 0, &endfile_at};
  __f90_endfile(&end);
  posn_stmt rew = {10, 0, &rewind_at};
  __f90_rewind(&rew);

  char nm[20], sq[20], ps[20];
  inquire_file_stmt q = {};
  q.flags = 0x800 | 0x2000 | 0x10000 | 0x4000000;  // NAME, POSITION, SEQUENTIAL, SIZE
  q.loc = &inquire_at;
  q.file = "steps.txt";
  q.file_len = 9;
  q.name = nm;
  q.name_len = 20;
  q.position = ps;
  q.position_len = 20;
  q.sequential = sq;
  q.sequential_len = 20;
  __f90_inqf(&q);

  list_write_stmt p = {0x8, &print_at, 0, nullptr};
  __f90_sslw(&p);
  __f90_slw_l4(&p, q.exist);
  __f90_slw_l4(&p, q.opened);
  __f90_slw_i4(&p, static_cast<i32>(q.number));
  __f90_slw_l4(&p, q.named);
  __f90_eslw(&p);
  __f90_sslw(&p);
  __f90_slw_ch(&p, nm, len_trim(nm, 20));
  __f90_eslw(&p);
  __f90_sslw(&p);
  __f90_slw_ch(&p, sq, len_trim(sq, 20));
  __f90_slw_i4(&p, static_cast<i32>(q.size));
  __f90_eslw(&p);
  __f90_sslw(&p);
  __f90_slw_ch(&p, ps, len_trim(ps, 20));
  __f90_eslw(&p);

  __f90_close(0x2, 10, &close_at);
  inquire_file_stmt after = {};
  after.loc = &inquire_at;
  after.file = "steps.txt";
  after.file_len = 9;
  __f90_inqf(&after);
  __f90_sslw(&p);
  __f90_slw_l4(&p, after.exist);
  __f90_slw_l4(&p, after.opened);
  __f90_slw_i4(&p, static_cast<i32>(after.number));
  __f90_eslw(&p);
  __f90_stop();
}
