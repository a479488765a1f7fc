# What `cmake --install` puts in place: the two shared libraries with their
# development links, the headers that compiled code and the examples
# include, a pkg-config file and a CMake package. Tests, benchmarks and
# examples stay in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The headers a caller of the entries includes, and every header they
# include; the library's own headers (fio/src, x86quadsrc, platform) and the
# shared ones that only it uses are not installed. They include each other
# by bare name, so they go together in one folder.
set(VARN_PUBLIC_HEADERS
  io.h varn.h error.h error_numbers.h base_conversion.h record_fields.h
  format.h formatted.h statements.h list_read.h namelist.h per_descriptor.h
  startup.h unformatted.h unit.h unit_io.h inquire.h)
list(TRANSFORM VARN_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/)
set(VARN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/varn)
set(VARN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/varn)

target_include_directories(varn PUBLIC $<INSTALL_INTERFACE:${VARN_INSTALL_INCLUDEDIR}>)
# The installed libvarn.so.1 finds the librederor.so.1 installed beside it,
# unless the packager chose its search path (CMAKE_INSTALL_RPATH, which
# the target took when it was made, or none with CMAKE_SKIP_INSTALL_RPATH).
if(NOT DEFINED CMAKE_INSTALL_RPATH)
  set_target_properties(varn PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS varn rederor EXPORT varnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${VARN_PUBLIC_HEADERS} DESTINATION ${VARN_INSTALL_INCLUDEDIR})

install(EXPORT varnTargets NAMESPACE varn:: DESTINATION ${VARN_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/varnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/varnConfig.cmake INSTALL_DESTINATION ${VARN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varnConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/varnConfig.cmake ${PROJECT_BINARY_DIR}/varnConfigVersion.cmake
  DESTINATION ${VARN_INSTALL_CMAKEDIR})

# varn.pc finds the prefix from its own folder, ${pcfiledir}, so that the
# installed tree may move (a relocatable package, a prefix copied
# elsewhere). Below an absolute CMAKE_INSTALL_LIBDIR its folder says nothing
# of the prefix: it then names the prefix given to `cmake --install
# --prefix`, known only when the install runs. An absolute LIBDIR or
# INCLUDEDIR stands as it is.
set(VARN_PC_INSTALLDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
cmake_path(NORMAL_PATH VARN_PC_INSTALLDIR)
if(IS_ABSOLUTE "${VARN_PC_INSTALLDIR}" OR VARN_PC_INSTALLDIR MATCHES "^\\.\\.(/|$)")
  set(VARN_PC_PREFIX "@VARN_PC_PREFIX@")
else()
  string(REGEX REPLACE "/$" "" VARN_PC_PREFIX "${VARN_PC_INSTALLDIR}")
  string(REGEX REPLACE "[^/]+" ".." VARN_PC_PREFIX "${VARN_PC_PREFIX}")
  set(VARN_PC_PREFIX "\${pcfiledir}/${VARN_PC_PREFIX}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VARN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VARN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(VARN_PC_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/varn.pc.in ${PROJECT_BINARY_DIR}/varn.pc.in @ONLY)
install(CODE "
  set(VARN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/varn.pc.in\" \"${PROJECT_BINARY_DIR}/varn.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/varn.pc DESTINATION ${VARN_PC_INSTALLDIR})
