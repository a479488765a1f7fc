! List-directed READ through gfortran's run-time library, for the benchmarks
! of list-directed READ: one statement per call, the file rewound at its end.
module list_read_peers
  use iso_c_binding, only: c_int
  implicit none
  integer :: values(10)
contains
  ! READ (unit, *) values(1:n): one record per statement.
  subroutine gf_list_read_i4(unit, n) bind(C, name='gf_list_read_i4')
    integer(c_int), value :: unit, n
    integer :: ios
    read (unit, *, iostat=ios) values(1:n)
    if (ios /= 0) rewind (unit)
  end subroutine

  subroutine gf_list_read_close(unit) bind(C, name='gf_list_read_close')
    integer(c_int), value :: unit
    close (unit)
  end subroutine
end module
