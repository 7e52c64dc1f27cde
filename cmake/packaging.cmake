# Installing the library for other programs (a CMake package and a pkg-config file), and packing
# everything as two Debian packages with `cpack -G DEB`: turbotape (the programs, their man pages
# and bash completion) and libturbotape-dev (the library, its headers, CMake package and pkg-config
# file). Every install rule names its component, programs or development, and each component
# becomes one package.
include(CMakePackageConfigHelpers)

set(turbotape_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/turbotape)
install(TARGETS turbotape EXPORT turbotapeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/turbotape DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)
install(EXPORT turbotapeTargets NAMESPACE turbotape:: DESTINATION ${turbotape_cmake_dir}
  COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/turbotapeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/turbotapeConfig.cmake INSTALL_DESTINATION ${turbotape_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/turbotapeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/turbotapeConfig.cmake ${PROJECT_BINARY_DIR}/turbotapeConfigVersion.cmake
  DESTINATION ${turbotape_cmake_dir} COMPONENT development)

# The .pc file finds its prefix from where it lies, so the installed tree can be moved.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
string(REPLACE "/" ";" pc_dir_parts ${pc_dir})
list(TRANSFORM pc_dir_parts REPLACE ".+" "..")
list(JOIN pc_dir_parts "/" PC_PREFIX_FROM_PCDIR)
configure_file(${CMAKE_CURRENT_LIST_DIR}/turbotape.pc.in ${PROJECT_BINARY_DIR}/turbotape.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/turbotape.pc DESTINATION ${pc_dir} COMPONENT development)

# The Maintainer field and the changelog's signature need an address: set a real one to publish.
set(TURBOTAPE_PACKAGE_MAINTAINER "the turbotape developers <developers@turbotape.invalid>" CACHE STRING
  "The Debian packages' maintainer, as: name <address>")

set(CPACK_PACKAGE_NAME turbotape)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TURBOTAPE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TURBOTAPE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Directories cpack creates get these modes whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Each description's first line is the package's summary; cpack indents the rest as Debian wants,
# an empty line separating paragraphs.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME turbotape)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "C64 programs to and from Turbo Tape cassette recordings
tapegrab decodes Commodore 64 programs saved with the Turbo Tape fast loader
from a WAV or TAP recording of a cassette into .prg, PC64 .p00 or T64 files.
tapecast encodes .prg, P00 and T64 files into a Turbo Tape WAV recording that
loads on a real C64, optionally behind a loader that needs only the ROM.
tapescan turns a real cassette recording in any audio format into a TAP file.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libturbotape-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "C++ library for Commodore 64 Turbo Tape cassette recordings
The static C++20 library under tapegrab, tapecast and tapescan: decoding
Turbo Tape recordings (WAV and TAP), encoding programs into recordings, and
reading and writing .prg, P00 and T64 files. It never prints; it returns
results and reports progress to an observer.

This package holds the headers, the static library, its CMake package and
its pkg-config file.")

# The files a Debian package carries besides its contents, installed only in the Release tree that
# cpack packs (see below): the copyright file in Debian's machine-readable format, made from
# LICENSE, and the changelog, for both packages.
if(TURBOTAPE_DEBIAN_LAYOUT)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence's text")
  endif()
  set(debian_copyright_holders ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" license_text)
  # In the copyright file the text is indented by one space and an empty line is a lone dot.
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REPLACE "\n" "\n " debian_license_text " ${license_text}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  gzip_for_debian(${PROJECT_BINARY_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  foreach(component_package programs:turbotape development:libturbotape-dev)
    string(REPLACE ":" ";" component_package ${component_package})
    list(GET component_package 0 component)
    list(GET component_package 1 package)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

# The packages hold programs built Release and stripped, whatever the build type of the tree cpack
# runs in: cpack reads cpack_release_tree.cmake, which configures and builds a Release tree laid out
# for Debian in package-release/ of this build folder and packs that tree instead. A tree that is
# laid out for Debian already packs itself.
if(NOT TURBOTAPE_DEBIAN_LAYOUT)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_release_tree.cmake)
  set(CPACK_TURBOTAPE_RELEASE_TREE ${PROJECT_BINARY_DIR}/package-release)
  set(CPACK_TURBOTAPE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_TURBOTAPE_CMAKE_COMMAND ${CMAKE_COMMAND})
  set(CPACK_TURBOTAPE_GENERATOR ${CMAKE_GENERATOR})
  set(CPACK_TURBOTAPE_CXX_COMPILER ${CMAKE_CXX_COMPILER})
  set(CPACK_TURBOTAPE_MAINTAINER ${TURBOTAPE_PACKAGE_MAINTAINER})
  set(CPACK_TURBOTAPE_PREFIX_PATH "${CMAKE_PREFIX_PATH}")  # where this tree found its libraries
endif()
include(CPack)
