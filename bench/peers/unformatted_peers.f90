! The statements of the unformatted benchmarks through gfortran's run-time
! library: files named by unit in the current directory, one call per
! statement or per run of statements.
module unformatted_peers
  use iso_c_binding, only: c_int, c_int64_t, c_double
  implicit none
contains
  subroutine gf_unf_open(unit, swapped, stream) bind(C, name='gf_unf_open')
    integer(c_int), value :: unit, swapped, stream
    character(len=32) :: name
    write (name, '(a,i0,a)') 'peer_', unit, '.bin'
    if (stream /= 0) then
      open (unit, file=name, form='unformatted', access='stream', status='replace')
    else if (swapped /= 0) then
      open (unit, file=name, form='unformatted', status='replace', convert='big_endian')
    else
      open (unit, file=name, form='unformatted', status='replace')
    end if
  end subroutine

  subroutine gf_unf_rewind(unit) bind(C, name='gf_unf_rewind')
    integer(c_int), value :: unit
    rewind (unit)
  end subroutine

  subroutine gf_unf_close_delete(unit) bind(C, name='gf_unf_close_delete')
    integer(c_int), value :: unit
    close (unit, status='delete')
  end subroutine

  subroutine gf_unf_write_reals(unit, a, n) bind(C, name='gf_unf_write_reals')
    integer(c_int), value :: unit
    integer(c_int64_t), value :: n
    real(c_double), intent(in) :: a(n)
    write (unit) a
  end subroutine

  subroutine gf_unf_read_reals(unit, a, n) bind(C, name='gf_unf_read_reals')
    integer(c_int), value :: unit
    integer(c_int64_t), value :: n
    real(c_double), intent(out) :: a(n)
    read (unit) a
  end subroutine

  subroutine gf_unf_write_ints(unit, count) bind(C, name='gf_unf_write_ints')
    integer(c_int), value :: unit, count
    integer(c_int) :: i
    do i = 1, count
      write (unit) i
    end do
  end subroutine

  subroutine gf_unf_read_ints(unit, count, sum) bind(C, name='gf_unf_read_ints')
    integer(c_int), value :: unit, count
    integer(c_int64_t), intent(out) :: sum
    integer(c_int) :: i, v
    sum = 0
    do i = 1, count
      read (unit) v
      sum = sum + v
    end do
  end subroutine

  subroutine gf_direct_open(unit) bind(C, name='gf_direct_open')
    integer(c_int), value :: unit
    character(len=32) :: name
    write (name, '(a,i0,a)') 'peer_', unit, '.bin'
    open (unit, file=name, form='unformatted', access='direct', recl=512, status='replace')
  end subroutine

  subroutine gf_direct_write(unit, order, n, buf) bind(C, name='gf_direct_write')
    integer(c_int), value :: unit, n
    integer(c_int), intent(in) :: order(n)
    integer(c_int64_t), intent(in) :: buf(64)
    integer(c_int) :: i
    do i = 1, n
      write (unit, rec=order(i)) buf
    end do
  end subroutine

  subroutine gf_direct_read(unit, order, n, buf) bind(C, name='gf_direct_read')
    integer(c_int), value :: unit, n
    integer(c_int), intent(in) :: order(n)
    integer(c_int64_t), intent(out) :: buf(64)
    integer(c_int) :: i
    do i = 1, n
      read (unit, rec=order(i)) buf
    end do
  end subroutine
end module
