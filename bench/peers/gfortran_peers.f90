! The statements of the statement-cost benchmarks through gfortran's run-time
! library, called from the benchmarks one statement per call.
module gfortran_peers
  use iso_c_binding, only: c_int, c_float, c_double
  implicit none
  character(len=10), parameter :: text = 'abcdefghij'
contains
  subroutine gf_write_i4(unit, value) bind(C, name='gf_write_i4')
    integer(c_int), value :: unit, value
    write (unit, *) value
  end subroutine

  subroutine gf_write_ch10(unit) bind(C, name='gf_write_ch10')
    integer(c_int), value :: unit
    write (unit, *) text
  end subroutine

  ! Formatted WRITEs of literals and positions.
  subroutine gf_write_literals(unit) bind(C, name='gf_write_literals')
    integer(c_int), value :: unit
    write (unit, '(''abc'',T10,''x'',2X,''yz'')')
  end subroutine

  subroutine gf_write_nonadvancing_pair(unit) bind(C, name='gf_write_nonadvancing_pair')
    integer(c_int), value :: unit
    write (unit, '(''ab'')', advance='no')
    write (unit, '(''cd'')')
  end subroutine

  ! Formatted WRITEs of INTEGER(4) items.
  subroutine gf_write_i12(unit, value) bind(C, name='gf_write_i12')
    integer(c_int), value :: unit, value
    write (unit, '(I12)') value
  end subroutine

  subroutine gf_write_50i12(unit, values) bind(C, name='gf_write_50i12')
    integer(c_int), value :: unit
    integer(c_int), intent(in) :: values(50)
    write (unit, '(50I12)') values
  end subroutine

  ! Formatted WRITEs of REAL items.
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

  subroutine gf_write_f12_4_r8(unit, x) bind(C, name='gf_write_f12_4_r8')
    integer(c_int), value :: unit
    real(c_double), value :: x
    write (unit, '(F12.4)') x
  end subroutine

  subroutine gf_write_g15_7_r8(unit, x) bind(C, name='gf_write_g15_7_r8')
    integer(c_int), value :: unit
    real(c_double), value :: x
    write (unit, '(G15.7)') x
  end subroutine

  ! Closes a unit that the statements above opened implicitly, removing its
  ! file.
  subroutine gf_close_delete(unit) bind(C, name='gf_close_delete')
    integer(c_int), value :: unit
    close (unit, status='delete')
  end subroutine

  ! OPEN, one WRITE and CLOSE with STATUS='DELETE' of a file in the current
  ! directory.
  subroutine gf_open_write_delete(unit) bind(C, name='gf_open_write_delete')
    integer(c_int), value :: unit
    open (unit, file='peer_cycle.txt')
    write (unit, *) 1
    close (unit, status='delete')
  end subroutine
end module
