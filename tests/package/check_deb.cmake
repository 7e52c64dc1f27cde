# Packs the build with cpack -G DEB into OUT and checks the package's file list: the programs,
# their man pages, the library with its headers, CMake package and pkg-config file, all below /usr.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
set(config_args)
if(CONFIG)
  set(config_args -C ${CONFIG})
endif()
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}" ${config_args}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(GLOB packages "${OUT}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${OUT}, found: ${packages}\n${output}")
endif()
execute_process(COMMAND dpkg-deb -c ${packages} RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed: ${error}")
endif()

set(expected
  "\\./usr/bin/tapegrab\n"
  "\\./usr/bin/tapecast\n"
  "\\./usr/share/man/man1/tapegrab\\.1"
  "\\./usr/share/man/man1/tapecast\\.1"
  "\\./usr/lib/[^\n]*libturbotape\\.a\n"
  "\\./usr/include/turbotape/result\\.hpp\n"
  "\\./usr/include/turbotape/c64_file\\.hpp\n"
  "\\./usr/lib/[^\n]*cmake/turbotape/turbotapeConfig\\.cmake\n"
  "\\./usr/lib/[^\n]*cmake/turbotape/turbotapeTargets\\.cmake\n"
  "\\./usr/lib/[^\n]*pkgconfig/turbotape\\.pc\n")
if(WITH_TAPESCAN)
  list(APPEND expected "\\./usr/bin/tapescan\n" "\\./usr/share/man/man1/tapescan\\.1")
endif()
set(missing)
foreach(pattern ${expected})
  if(NOT listing MATCHES "${pattern}")
    list(APPEND missing "${pattern}")
  endif()
endforeach()
# Nothing may land outside /usr.
string(REGEX MATCHALL " \\./[^\n]*" entries "${listing}")
foreach(entry ${entries})
  if(NOT entry MATCHES "^ \\./(usr/.*)?$")
    list(APPEND missing "outside /usr: ${entry}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the package lacks or misplaces:\n${missing}\nits files:\n${listing}")
endif()
