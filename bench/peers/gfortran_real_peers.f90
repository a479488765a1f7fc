! One-item formatted WRITEs of REAL values through gfortran's run-time
! library, the peers of the formatted REAL benchmarks.
module gfortran_real_peers
  use iso_c_binding, only: c_int, c_float, c_double
  implicit none
contains
  subroutine gf_write_es24_16_r8(unit, x) bind(C, name='gf_write_es24_16_r8')
    integer(c_int), value :: unit
    real(c_double), value :: x
    write (unit, '(ES24.16)') x
  end subroutine

  subroutine gf_write_e15_7_r8(unit, x) bind(C, name='gf_write_e15_7_r8')
    integer(c_int), value :: unit
    real(c_double), value :: x
    write (unit, '(E15.7)') x
  end subroutine

  subroutine gf_write_es24_16_r4(unit, x) bind(C, name='gf_write_es24_16_r4')
    integer(c_int), value :: unit
    real(c_float), value :: x
    write (unit, '(ES24.16)') x
  end subroutine

  subroutine gf_write_e15_7_r4(unit, x) bind(C, name='gf_write_e15_7_r4')
    integer(c_int), value :: unit
    real(c_float), value :: x
    write (unit, '(E15.7)') x
  end subroutine
end module
