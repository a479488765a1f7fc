// program settings
//   type point
//     real(8) :: x, y
//   end type
//   integer :: steps = 40, seeds(3) = [7, 11, 13]
//   character(len=5) :: name = 'heat'''
//   type(point) :: origin = point(0.5d0, -1.25d0)
//   logical :: verbose = .true.
//   namelist /run/ steps, seeds, name, origin, verbose
//   open (10, file='run.nml', delim='apostrophe', status='replace')
//   write (10, nml=run)
//   close (10)
// end program
#include <cstddef>

#include "io.h"
#include "namelist.h"

namespace {

struct point {
  double x, y;
};

// The descriptor the compiler lays out once for the group, as read-only data.
const i64 seeds_lower[] = {1}, seeds_upper[] = {3};
const namelist_array_info seeds_shape = {
    1, NL_INTEGER_4, {.length = 0}, 3, 4, seeds_lower, seeds_upper};
const namelist_field point_fields[] = {
    {"X", offsetof(point, x), NL_REAL_8, {.length = 0}},
    {"Y", offsetof(point, y), NL_REAL_8, {.length = 0}},
};
const namelist_record_info point_type = {2, point_fields};
const namelist_item run_items[] = {
    {"STEPS", NL_INTEGER_4, {.length = 0}},
    {"SEEDS", NL_ARRAY, {.array = &seeds_shape}},
    {"NAME", NL_CHARACTER, {.length = 5}},
    {"ORIGIN", NL_RECORD, {.record = &point_type}},
    {"VERBOSE", NL_LOGICAL_4, {.length = 0}},
};
const namelist_group run_group = {"RUN", 5, run_items};

}  // namespace

int main(int argc, char** argv) {
  __f90_init(argc, argv);
  static const source_location open_at = {15, 10, "settings.f90"};
  static const source_location write_at = {25, 11, "settings.f90"};
  static const source_location close_at = {5, 12, "settings.f90"};
  // FILE=, STATUS='REPLACE', DELIM='APOSTROPHE'
  __f90_open(0x2 | 0x1000 | 0x40000, 10, "run.nml", 7, 0, &open_at, 0);

  i32 steps = 40;
  i32 seeds[3] = {7, 11, 13};
  char name[5] = {'h', 'e', 'a', 't', '\''};
  point origin = {0.5, -1.25};
  i32 verbose = 1;
  void* const addresses[] = {&steps, seeds, name, &origin, &verbose};
  const namelist_ctl write_10 = {10, 0, &write_at};
  __f90_snw(&write_10, &run_group, addresses);

  __f90_close(0, 10, &close_at);
  return 0;
}
