# Read by cpack as CPACK_PROJECT_CONFIG_FILE. Configures and builds the programs and the library
# Release in a tree of their own, laid out for Debian, and has cpack pack that tree: so the
# packages are the same whatever the build type of the tree cpack was started in. The tree is kept,
# so that packing again builds only what changed.
set(tree ${CPACK_TURBOTAPE_RELEASE_TREE})
set(generator_args -G "${CPACK_TURBOTAPE_GENERATOR}")
if(EXISTS ${tree}/CMakeCache.txt)
  set(generator_args)  # the tree keeps the generator it was made with
endif()
execute_process(
  COMMAND ${CPACK_TURBOTAPE_CMAKE_COMMAND} -S ${CPACK_TURBOTAPE_SOURCE_DIR} -B ${tree} ${generator_args}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
    -DCMAKE_CXX_COMPILER=${CPACK_TURBOTAPE_CXX_COMPILER}
    -DTURBOTAPE_PACKAGE_MAINTAINER=${CPACK_TURBOTAPE_MAINTAINER}
    "-DCMAKE_PREFIX_PATH=${CPACK_TURBOTAPE_PREFIX_PATH}"
    -DTURBOTAPE_DEBIAN_LAYOUT=ON -DTURBOTAPE_TESTS=OFF -DTURBOTAPE_BENCH=OFF
    -DTURBOTAPE_FUZZ=OFF -DTURBOTAPE_SANITIZE=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the Release tree ${tree} failed (${result}):\n${output}")
endif()

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 8)
  set(cores 8)
endif()
execute_process(
  COMMAND ${CPACK_TURBOTAPE_CMAKE_COMMAND} --build ${tree} --config Release --parallel ${cores}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the Release tree ${tree} failed (${result}):\n${output}")
endif()

set(CPACK_INSTALL_CMAKE_PROJECTS "${tree};turbotape;ALL;/")
set(CPACK_BUILD_CONFIG Release)
