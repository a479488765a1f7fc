! Formatted READ from a CHARACTER variable through gfortran's run-time
! library, for the tests of internal READ: the format, the record and the
! item ("ch3", "ch4" or "r8") on the command line. The item is printed, a
! CHARACTER one between bars and a REAL(8) one as the hex digits of its
! bits; "error" for any condition.
program internal_read_peer
  implicit none
  character(len=256) :: fmt, arg, kind
  character(len=:), allocatable :: rec
  character(len=3) :: c3
  character(len=4) :: c4
  real(8) :: x
  integer :: ios, n
  call get_command_argument(1, fmt)
  call get_command_argument(2, arg, length=n)
  rec = arg(1:n)
  call get_command_argument(3, kind)
  select case (trim(kind))
  case ('ch3')
    read (rec, trim(fmt), iostat=ios) c3
    if (ios == 0) print '(3a)', '|', c3, '|'
  case ('ch4')
    read (rec, trim(fmt), iostat=ios) c4
    if (ios == 0) print '(3a)', '|', c4, '|'
  case default
    read (rec, trim(fmt), iostat=ios) x
    if (ios == 0) print '(z16.16)', x
  end select
  if (ios /= 0) print '(a)', 'error'
end program
