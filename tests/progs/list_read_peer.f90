! List-directed READ of INTEGER(4) items through gfortran's run-time
! library, for the tests of list-directed READ: the file, then the item
! count of each READ statement, on the command line. Each statement's items
! are preset to -1 and printed on a line of their own; "end" at the end of
! the file, "error" for any other condition.
program list_read_peer
  implicit none
  character(len=4096) :: file, arg
  integer :: k, n, ios
  integer :: v(100)
  call get_command_argument(1, file)
  open (10, file=trim(file), status='old', action='read')
  do k = 2, command_argument_count()
    call get_command_argument(k, arg)
    read (arg, *) n
    v(1:n) = -1
    read (10, *, iostat=ios) v(1:n)
    if (ios < 0) then
      print '(a)', 'end'
      exit
    else if (ios > 0) then
      print '(a)', 'error'
      exit
    end if
    print '(*(i0,:,1x))', v(1:n)
  end do
end program
