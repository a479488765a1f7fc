! Formatted READ through gfortran's run-time library, for the benchmarks of
! formatted READ: one statement per call, the file rewound at its end.
module read_peers
  use iso_c_binding, only: c_int
  implicit none
  integer :: values(50)
  double precision :: reals(50)
contains
  ! READ (unit, '(I10)') values(1:n): n records of one field each.
  subroutine gf_read_i10(unit, n) bind(C, name='gf_read_i10')
    integer(c_int), value :: unit, n
    integer :: ios
    read (unit, '(I10)', iostat=ios) values(1:n)
    if (ios /= 0) rewind (unit)
  end subroutine

  ! READ (unit, '(F12.4)') reals(1:n)
  subroutine gf_read_f12_4(unit, n) bind(C, name='gf_read_f12_4')
    integer(c_int), value :: unit, n
    integer :: ios
    read (unit, '(F12.4)', iostat=ios) reals(1:n)
    if (ios /= 0) rewind (unit)
  end subroutine

  ! READ (unit, '(ES24.16)') reals(1:n)
  subroutine gf_read_es24_16(unit, n) bind(C, name='gf_read_es24_16')
    integer(c_int), value :: unit, n
    integer :: ios
    read (unit, '(ES24.16)', iostat=ios) reals(1:n)
    if (ios /= 0) rewind (unit)
  end subroutine

  subroutine gf_read_close(unit) bind(C, name='gf_read_close')
    integer(c_int), value :: unit
    close (unit)
  end subroutine
end module
