! The direct-access formatted READs of the benchmarks through gfortran's
! run-time library, one record per call.
module direct_read_peers
  use iso_c_binding, only: c_int, c_double, c_char
  implicit none
contains
  subroutine gf_dfr_open(unit, recl, name, length) bind(C, name='gf_dfr_open')
    integer(c_int), value :: unit, recl, length
    character(kind=c_char, len=1), intent(in) :: name(length)
    character(len=length) :: file
    integer :: k
    do k = 1, length
      file(k:k) = name(k)
    end do
    open (unit, file=file, form='formatted', access='direct', recl=recl, status='old')
  end subroutine

  subroutine gf_dfr_10i8(unit, rec, values) bind(C, name='gf_dfr_10i8')
    integer(c_int), value :: unit, rec
    integer(c_int), intent(out) :: values(10)
    read (unit, '(10I8)', rec=rec) values
  end subroutine

  subroutine gf_dfr_3e25_16(unit, rec, x) bind(C, name='gf_dfr_3e25_16')
    integer(c_int), value :: unit, rec
    real(c_double), intent(out) :: x(3)
    read (unit, '(3E25.16)', rec=rec) x
  end subroutine

  subroutine gf_dfr_close(unit) bind(C, name='gf_dfr_close')
    integer(c_int), value :: unit
    close (unit)
  end subroutine
end module
