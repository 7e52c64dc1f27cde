# Installing the library for other programs (a CMake package and a pkg-config file) and packing
# programs, man pages and library as one Debian package with `cpack -G DEB`.
include(CMakePackageConfigHelpers)

set(turbotape_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/turbotape)
install(TARGETS turbotape EXPORT turbotapeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/turbotape DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT turbotapeTargets NAMESPACE turbotape:: DESTINATION ${turbotape_cmake_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/turbotapeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/turbotapeConfig.cmake INSTALL_DESTINATION ${turbotape_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/turbotapeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/turbotapeConfig.cmake ${PROJECT_BINARY_DIR}/turbotapeConfigVersion.cmake
  DESTINATION ${turbotape_cmake_dir})

# The .pc file finds its prefix from where it lies, so the installed tree can be moved.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
string(REPLACE "/" ";" pc_dir_parts ${pc_dir})
list(TRANSFORM pc_dir_parts REPLACE ".+" "..")
list(JOIN pc_dir_parts "/" PC_PREFIX_FROM_PCDIR)
configure_file(${CMAKE_CURRENT_LIST_DIR}/turbotape.pc.in ${PROJECT_BINARY_DIR}/turbotape.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/turbotape.pc DESTINATION ${pc_dir})

set(CPACK_PACKAGE_NAME turbotape)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C64 programs to and from Turbo Tape cassette recordings")
set(CPACK_PACKAGE_CONTACT "the turbotape developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the turbotape developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
