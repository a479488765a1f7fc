! List-directed READ through gfortran's run-time library, for the benchmarks
! of list-directed READ: one statement per call, the file rewound at its end.
module list_read_peers
  use iso_c_binding, only: c_int, c_char
  implicit none
  integer :: values(10)
  real(8) :: reals(10)
  character(len=512) :: line
contains
  ! READ (unit, *) values(1:n): one record per statement.
  subroutine gf_list_read_i4(unit, n) bind(C, name='gf_list_read_i4')
    integer(c_int), value :: unit, n
    integer :: ios
    read (unit, *, iostat=ios) values(1:n)
    if (ios /= 0) rewind (unit)
  end subroutine

  ! READ (unit, *) reals(1:n): REAL(8) items.
  subroutine gf_list_read_r8(unit, n) bind(C, name='gf_list_read_r8')
    integer(c_int), value :: unit, n
    integer :: ios
    read (unit, *, iostat=ios) reals(1:n)
    if (ios /= 0) rewind (unit)
  end subroutine

  ! The record of the internal READ below: n characters of text.
  subroutine gf_internal_line(text, n) bind(C, name='gf_internal_line')
    integer(c_int), value :: n
    character(kind=c_char), intent(in) :: text(n)
    integer :: i
    line = ' '
    do i = 1, min(n, len(line))
      line(i:i) = text(i)
    end do
  end subroutine

  ! READ (line, *) reals(1:n).
  subroutine gf_internal_read_r8(n) bind(C, name='gf_internal_read_r8')
    integer(c_int), value :: n
    read (line, *) reals(1:n)
  end subroutine

  subroutine gf_list_read_close(unit) bind(C, name='gf_list_read_close')
    integer(c_int), value :: unit
    close (unit)
  end subroutine
end module
