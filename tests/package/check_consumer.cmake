# Installs the build into a fresh PREFIX, then builds the consumer in CONSUMER against it twice:
# with find_package(turbotape) and with the flags pkg-config gives. Both must build and run.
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

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args})

# find_package
run(${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK}/cmake" -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build "${WORK}/cmake")
run("${WORK}/cmake/consumer")
if(NOT last_output MATCHES "consumer: ok")
  message(FATAL_ERROR "the consumer built with find_package said:\n${last_output}")
endif()

# pkg-config
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not found: the pkg-config build is not checked")
  return()
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig ${PKG_CONFIG} --cflags --libs turbotape)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} "${CONSUMER}/consumer.cpp" -o "${WORK}/pkg-consumer" ${flags})
run("${WORK}/pkg-consumer")
if(NOT last_output MATCHES "consumer: ok")
  message(FATAL_ERROR "the consumer built with pkg-config said:\n${last_output}")
endif()
