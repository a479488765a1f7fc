! Reads back with gfortran's run-time library a group that libvarn wrote,
! and prints the values: namelist_peer <group> <file>.
program namelist_peer
  implicit none
  integer :: i, k(3), j(3)
  character(len=4) :: s
  character(len=30) :: long
  character(len=19) :: w
  character(len=256) :: which, path
  namelist /nl/ i, k, s
  namelist /g/ long, w
  namelist /nl77/ i, s, j
  call get_command_argument(1, which)
  call get_command_argument(2, path)
  open (10, file=path, status='old')
  select case (which)
  case ('nl')
    read (10, nml=nl)
    write (*, '(4(i0,1x),a)') i, k, s
  case ('g')
    read (10, nml=g)
    write (*, '(a,"|",a)') long, w
  case ('nl77')
    read (10, nml=nl77)
    write (*, '(4(i0,1x),a)') i, j, s
  end select
end program
