! NAMELIST READ through gfortran's run-time library, for the benchmarks of
! NAMELIST READ: the files written by gfortran in its own layout, and one
! statement per call, the file rewound at its end.
module namelist_read_peers
  use iso_c_binding, only: c_int
  use namelist_peers, only: grp, arr, x
  implicit none
contains
  ! nml_group.txt: groups WRITEs of the group; nml_array.txt: one WRITE of
  ! the array of count values; both through unit.
  subroutine gf_nml_write_files(unit, groups, count) bind(C, name='gf_nml_write_files')
    integer(c_int), value :: unit, groups, count
    integer :: i
    if (allocated(x)) deallocate (x)
    allocate (x(count))
    do i = 1, count
      x(i) = 0.1d0 + i * 0.001d0
    end do
    open (unit, file='nml_group.txt', status='replace')
    do i = 1, groups
      write (unit, nml=grp)
    end do
    close (unit)
    open (unit, file='nml_array.txt', status='replace')
    write (unit, nml=arr)
    close (unit)
  end subroutine

  subroutine gf_nml_read_open(unit, array) bind(C, name='gf_nml_read_open')
    integer(c_int), value :: unit, array
    if (array /= 0) then
      open (unit, file='nml_array.txt', status='old')
    else
      open (unit, file='nml_group.txt', status='old')
    end if
  end subroutine

  subroutine gf_nml_read_group(unit) bind(C, name='gf_nml_read_group')
    integer(c_int), value :: unit
    integer :: ios
    read (unit, nml=grp, iostat=ios)
    if (ios /= 0) then
      rewind (unit)
      read (unit, nml=grp)
    end if
  end subroutine

  subroutine gf_nml_read_array(unit) bind(C, name='gf_nml_read_array')
    integer(c_int), value :: unit
    read (unit, nml=arr)
    rewind (unit)
  end subroutine
end module
