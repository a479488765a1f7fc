! Formatted WRITE to internal files through gfortran's run-time library, one
! statement per call, into CHARACTER variables of the module.
module gfortran_internal_peers
  use iso_c_binding, only: c_int, c_double, c_char
  implicit none
  character(len=12) :: record12
  character(len=80) :: record80
  character(len=25) :: record25
  character(len=20) :: record20
  character(len=250) :: record250
contains
  subroutine gf_internal_i12(value) bind(C, name='gf_internal_i12')
    integer(c_int), value :: value
    write (record12, '(I12)') value
  end subroutine

  subroutine gf_internal_10i8(values) bind(C, name='gf_internal_10i8')
    integer(c_int), intent(in) :: values(10)
    write (record80, '(10I8)') values
  end subroutine

  subroutine gf_internal_es25_16(x) bind(C, name='gf_internal_es25_16')
    real(c_double), value :: x
    write (record25, '(ES25.16)') x
  end subroutine

  subroutine gf_internal_f20_6(x) bind(C, name='gf_internal_f20_6')
    real(c_double), value :: x
    write (record20, '(F20.6)') x
  end subroutine

  subroutine gf_internal_10es25_16(values) bind(C, name='gf_internal_10es25_16')
    real(c_double), intent(in) :: values(10)
    write (record250, '(10ES25.16)') values
  end subroutine

  ! The first n characters of the last record of n characters (12, 80, 25,
  ! 20 or 250).
  subroutine gf_internal_record(n, out) bind(C, name='gf_internal_record')
    integer(c_int), value :: n
    character(kind=c_char), intent(out) :: out(n)
    integer :: k
    do k = 1, n
      select case (n)
      case (12)
        out(k) = record12(k:k)
      case (80)
        out(k) = record80(k:k)
      case (25)
        out(k) = record25(k:k)
      case (20)
        out(k) = record20(k:k)
      case default
        out(k) = record250(k:k)
      end select
    end do
  end subroutine
end module
