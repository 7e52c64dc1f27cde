# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DOUT=... -DWITH_TAPESCAN=ON|OFF [-DLINTIAN=...] -P check_deb.cmake
#
# Packs the build with cpack -G DEB into OUT and checks the two packages: the file list of each,
# exactly (turbotape: the programs, their man pages gzipped, the bash completion, copyright and
# changelog; libturbotape-dev: the headers, the static library, the CMake package, the pkg-config
# file, copyright and changelog); that the programs are stripped, the man pages and the completion
# are the source's; and, when LINTIAN names lintian, that lintian reports no error.
foreach(var BUILD_DIR SOURCE_DIR OUT WITH_TAPESCAN)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_deb.cmake: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
  set(last_output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
run(cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}")
set(cpack_output "${last_output}")
file(GLOB packages RELATIVE "${OUT}" "${OUT}/*.deb")
list(SORT packages)
if(NOT packages MATCHES "^libturbotape-dev_[^;]+\\.deb;turbotape_[^;]+\\.deb$")
  message(FATAL_ERROR "expected libturbotape-dev and turbotape in ${OUT}, found: ${packages}\n${cpack_output}")
endif()
list(GET packages 0 development_package)
list(GET packages 1 programs_package)

# The files and links of a package (not its folders), as "path" and "path -> target", sorted.
function(package_entries out package)
  run(dpkg-deb -c "${OUT}/${package}")
  string(REGEX MATCHALL "[^\n]+" lines "${last_output}")
  set(entries)
  foreach(line ${lines})
    if(line MATCHES "^[^d][^ ]* +[^ ]+ +[0-9]+ +[^ ]+ +[^ ]+ +\\./(.+)$")
      list(APPEND entries "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT entries)
  set(${out} "${entries}" PARENT_SCOPE)
  set(${out}_listing "${last_output}" PARENT_SCOPE)
endfunction()

function(expect_entries package expected)
  package_entries(entries ${package})
  list(SORT expected)
  if(NOT entries STREQUAL expected)
    set(missing ${expected})
    set(unexpected ${entries})
    if(entries)
      list(REMOVE_ITEM missing ${entries})
    endif()
    if(expected)
      list(REMOVE_ITEM unexpected ${expected})
    endif()
    list(JOIN missing "\n  " missing)
    list(JOIN unexpected "\n  " unexpected)
    message(FATAL_ERROR "${package} differs from the expected files.\nmissing:\n  ${missing}\n"
      "unexpected:\n  ${unexpected}\nits contents:\n${entries_listing}")
  endif()
endfunction()

set(programs tapecast tapegrab)
if(WITH_TAPESCAN)
  list(APPEND programs tapescan)
endif()
set(completions usr/share/bash-completion/completions)
set(expected ${completions}/tapegrab usr/share/doc/turbotape/copyright usr/share/doc/turbotape/changelog.gz)
foreach(program ${programs})
  list(APPEND expected usr/bin/${program} usr/share/man/man1/${program}.1.gz)
  if(NOT program STREQUAL tapegrab)
    list(APPEND expected "${completions}/${program} -> tapegrab")
  endif()
endforeach()
expect_entries(${programs_package} "${expected}")

# The library lands in Debian's multiarch folder (usr/lib/<triplet>) or in usr/lib.
package_entries(entries ${development_package})
set(libdir usr/lib)
foreach(entry ${entries})
  if(entry MATCHES "^(usr/lib(/[^/]+)?)/libturbotape\\.a$")
    set(libdir ${CMAKE_MATCH_1})
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE "${SOURCE_DIR}/include" "${SOURCE_DIR}/include/turbotape/*")
list(TRANSFORM headers PREPEND usr/include/)
set(expected ${headers}
  ${libdir}/libturbotape.a
  ${libdir}/cmake/turbotape/turbotapeConfig.cmake
  ${libdir}/cmake/turbotape/turbotapeConfigVersion.cmake
  ${libdir}/cmake/turbotape/turbotapeTargets.cmake
  ${libdir}/cmake/turbotape/turbotapeTargets-release.cmake
  ${libdir}/pkgconfig/turbotape.pc
  usr/share/doc/libturbotape-dev/copyright
  usr/share/doc/libturbotape-dev/changelog.gz)
expect_entries(${development_package} "${expected}")

# What the programs' package holds.
set(root "${OUT}/contents/turbotape")
file(MAKE_DIRECTORY "${root}")
run(dpkg-deb -x "${OUT}/${programs_package}" "${root}")
find_program(READELF readelf)
foreach(program ${programs})
  if(READELF)
    run(${READELF} -S -W "${root}/usr/bin/${program}")
    if(last_output MATCHES "\\.symtab|\\.debug_")
      message(FATAL_ERROR "usr/bin/${program} is not stripped:\n${last_output}")
    endif()
  endif()
  execute_process(COMMAND gzip -dc "${root}/usr/share/man/man1/${program}.1.gz"
    OUTPUT_FILE "${OUT}/${program}.1" RESULT_VARIABLE result)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/${program}.1" "${SOURCE_DIR}/man/${program}.1"
    RESULT_VARIABLE differs)
  if(NOT result EQUAL 0 OR NOT differs EQUAL 0)
    message(FATAL_ERROR "usr/share/man/man1/${program}.1.gz does not unpack to man/${program}.1")
  endif()
endforeach()
if(NOT READELF)
  message(STATUS "readelf not found: the programs are not checked for being stripped")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${root}/${completions}/tapegrab"
  "${SOURCE_DIR}/completion/turbotape.bash" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${completions}/tapegrab differs from completion/turbotape.bash")
endif()
file(STRINGS "${root}/usr/share/doc/turbotape/copyright" format_line LIMIT_COUNT 1)
if(NOT format_line STREQUAL "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
  message(FATAL_ERROR "usr/share/doc/turbotape/copyright is not in Debian's copyright format: ${format_line}")
endif()

if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error --tag-display-limit 0
      "${OUT}/${programs_package}" "${OUT}/${development_package}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian reports errors (status ${result}):\n${output}")
  endif()
  message(STATUS "lintian:\n${output}")
endif()
