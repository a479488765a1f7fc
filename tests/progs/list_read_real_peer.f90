! One list-directed READ of REAL items through gfortran's run-time library,
! for the tests of list-directed READ: the file, the kind (4 or 8) and the
! item count on the command line. The items are preset to -9; the line
! printed is the IOSTAT value, then the bits of each item in hexadecimal.
program list_read_real_peer
  implicit none
  character(len=4096) :: file, arg
  integer :: kind, n, ios
  real(4) :: a(100)
  real(8) :: b(100)
  call get_command_argument(1, file)
  call get_command_argument(2, arg)
  read (arg, *) kind
  call get_command_argument(3, arg)
  read (arg, *) n
  open (10, file=trim(file), status='old', action='read')
  a = -9
  b = -9
  if (kind == 4) then
    read (10, *, iostat=ios) a(1:n)
    print '(i0,*(1x,z8.8))', min(ios, 1), a(1:n)
  else
    read (10, *, iostat=ios) b(1:n)
    print '(i0,*(1x,z16.16))', min(ios, 1), b(1:n)
  end if
end program
