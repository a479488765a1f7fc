! The direct-access formatted WRITEs of the benchmarks through gfortran's
! run-time library, one record per call.
module direct_formatted_peers
  use iso_c_binding, only: c_int, c_double
  implicit none
contains
  subroutine gf_dfw_open(unit, recl) bind(C, name='gf_dfw_open')
    integer(c_int), value :: unit, recl
    character(len=32) :: name
    write (name, '(a,i0,a)') 'peer_', unit, '.dat'
    open (unit, file=name, form='formatted', access='direct', recl=recl, status='replace')
  end subroutine

  subroutine gf_dfw_10i8(unit, rec, values) bind(C, name='gf_dfw_10i8')
    integer(c_int), value :: unit, rec
    integer(c_int), intent(in) :: values(10)
    write (unit, '(10I8)', rec=rec) values
  end subroutine

  subroutine gf_dfw_3es25_16(unit, rec, x) bind(C, name='gf_dfw_3es25_16')
    integer(c_int), value :: unit, rec
    real(c_double), intent(in) :: x(3)
    write (unit, '(3ES25.16)', rec=rec) x
  end subroutine
end module
