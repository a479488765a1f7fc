! Reads back with gfortran's run-time library a group that libvarn wrote,
! and prints the values: namelist_peer <group> <file>. The groups nla, gr
! and ef read the input of NAMELIST READ tests the same way.
program namelist_peer
  implicit none
  integer :: i, k(3), j(3)
  character(len=4) :: s
  character(len=30) :: long
  character(len=19) :: w
  character(len=256) :: which, path
  real :: ra(5)
  integer :: ia(2), ib, jf, ios
  namelist /nla/ ra
  namelist /gr/ ia, ib
  namelist /e/ ib
  namelist /f/ jf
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
  case ('nla')
    ra = -1
    read (10, nml=nla)
    write (*, '(5(f0.1,1x))') ra
  case ('gr')
    ia = -1
    ib = -1
    read (10, nml=gr, iostat=ios)
    write (*, '(l1,3(1x,i0))') ios /= 0, ia, ib
  case ('ef')
    jf = -1
    read (10, nml=e)
    read (10, nml=f)
    write (*, '(i0)') jf
  end select
end program
