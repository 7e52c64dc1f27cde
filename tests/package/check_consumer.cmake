# cmake -DBUILD_DIR=... [-DCONFIG=...] -DPREFIX=... -DWORK=... -DCONSUMER=... -DEXAMPLE=... -DCXX=...
#       -DLIBDIR=... [-DPKG_CONFIG=...] -P check_consumer.cmake
#
# Installs the build into a fresh PREFIX, then builds the library example EXAMPLE against it: with
# find_package(turbotape) through the project in CONSUMER, and, when PKG_CONFIG names pkg-config,
# with the flags it gives. Both must build, run and get the program back.
file(REMOVE_RECURSE "${PREFIX}" "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
  set(last_output "${output}" PARENT_SCOPE)
endfunction()

function(expect_program_back how)
  if(NOT last_output MATCHES "the program came back byte for byte")
    message(FATAL_ERROR "the example built with ${how} said:\n${last_output}")
  endif()
endfunction()

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args})

# find_package
run(${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK}/cmake" -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX}
    -DLIBRARY_EXAMPLE=${EXAMPLE})
run(${CMAKE_COMMAND} --build "${WORK}/cmake")
run("${WORK}/cmake/library_example")
expect_program_back(find_package)

# pkg-config
if(NOT PKG_CONFIG)
  return()
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig ${PKG_CONFIG} --cflags --libs turbotape)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} "${EXAMPLE}" -o "${WORK}/pkg-config-example" ${flags})
run("${WORK}/pkg-config-example")
expect_program_back(pkg-config)
