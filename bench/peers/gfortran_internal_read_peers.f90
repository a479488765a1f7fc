! Formatted READ from internal files through gfortran's run-time library,
! one statement per call, from CHARACTER variables of the module that the
! benchmark fills once.
module gfortran_internal_read_peers
  use iso_c_binding, only: c_int, c_double, c_char
  implicit none
  character(len=12) :: records12(1024)
  character(len=25) :: records25(1024)
  character(len=80) :: record80
  character(len=250) :: record250
contains
  ! Record k (1-based) of n characters: 12 or 25 into the tables, 80 or
  ! 250 into the single records.
  subroutine gf_internal_read_put(n, k, text) bind(C, name='gf_internal_read_put')
    integer(c_int), value :: n, k
    character(kind=c_char), intent(in) :: text(n)
    integer :: i
    do i = 1, n
      select case (n)
      case (12)
        records12(k)(i:i) = text(i)
      case (25)
        records25(k)(i:i) = text(i)
      case (80)
        record80(i:i) = text(i)
      case default
        record250(i:i) = text(i)
      end select
    end do
  end subroutine

  subroutine gf_internal_read_i12(k, value) bind(C, name='gf_internal_read_i12')
    integer(c_int), value :: k
    integer(c_int), intent(out) :: value
    read (records12(k), '(I12)') value
  end subroutine

  subroutine gf_internal_read_10i8(values) bind(C, name='gf_internal_read_10i8')
    integer(c_int), intent(out) :: values(10)
    read (record80, '(10I8)') values
  end subroutine

  subroutine gf_internal_read_e25_16(k, x) bind(C, name='gf_internal_read_e25_16')
    integer(c_int), value :: k
    real(c_double), intent(out) :: x
    read (records25(k), '(E25.16)') x
  end subroutine

  subroutine gf_internal_read_10e25_16(values) bind(C, name='gf_internal_read_10e25_16')
    real(c_double), intent(out) :: values(10)
    read (record250, '(10E25.16)') values
  end subroutine
end module
