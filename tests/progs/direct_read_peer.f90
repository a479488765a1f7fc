! Direct-access formatted READ through gfortran's run-time library, for the
! tests of direct READ: the file, RECL, REC, the format and the number of
! INTEGER items on the command line. Prints the values, then next= and the
! unit's next record number (INQUIRE NEXTREC=); "error" for any condition.
program direct_read_peer
  implicit none
  character(len=256) :: file, arg, fmt
  integer :: recl, rec, n, ios, k, next
  integer :: v(10)
  call get_command_argument(1, file)
  call get_command_argument(2, arg)
  read (arg, *) recl
  call get_command_argument(3, arg)
  read (arg, *) rec
  call get_command_argument(4, fmt)
  call get_command_argument(5, arg)
  read (arg, *) n
  open (10, file=trim(file), form='formatted', access='direct', recl=recl, status='old')
  read (10, trim(fmt), rec=rec, iostat=ios) (v(k), k = 1, n)
  inquire (10, nextrec=next)
  if (ios /= 0) then
    write (*, '(a)', advance='no') 'error '
  else
    do k = 1, n
      write (*, '(i0,1x)', advance='no') v(k)
    end do
  end if
  print '(a,i0)', 'next=', next
end program
