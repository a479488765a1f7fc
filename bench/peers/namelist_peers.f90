! The NAMELIST WRITE statements of the namelist benchmarks through gfortran's
! run-time library, on a unit connected to /dev/null.
module namelist_peers
  use iso_c_binding, only: c_int
  implicit none
  type rec_t
    integer :: a
    real(8) :: b
    character(len=4) :: c
  end type
  integer :: n = 42, m = -7
  integer(2) :: k = 300
  integer(8) :: big = 1234567890123_8
  real(4) :: r4 = 1.5
  real(8) :: r8 = 0.1d0
  integer :: ia(6) = [1, 2, 3, 4, 5, 6]
  real(8) :: ra(4) = [0.5d0, 1.25d0, -3.0d0, 1.0d10]
  character(len=12) :: name = 'namelist_12c'
  logical :: flag = .true.
  complex(8) :: z = (1.0d0, -2.5d0)
  type(rec_t) :: t = rec_t(3, 2.5d0, 'abcd')
  namelist /grp/ n, m, k, big, r4, r8, ia, ra, name, flag, z, t
  real(8), allocatable :: x(:)
  namelist /arr/ x
contains
  subroutine gf_nml_open(unit, count) bind(C, name='gf_nml_open')
    integer(c_int), value :: unit, count
    integer :: i
    open (unit, file='/dev/null')
    if (allocated(x)) deallocate (x)
    allocate (x(count))
    do i = 1, count
      x(i) = 0.1d0 + i * 0.001d0
    end do
  end subroutine

  subroutine gf_nml_group(unit) bind(C, name='gf_nml_group')
    integer(c_int), value :: unit
    write (unit, nml=grp)
  end subroutine

  subroutine gf_nml_array(unit) bind(C, name='gf_nml_array')
    integer(c_int), value :: unit
    write (unit, nml=arr)
  end subroutine

  subroutine gf_nml_close(unit) bind(C, name='gf_nml_close')
    integer(c_int), value :: unit
    close (unit)
  end subroutine
end module
