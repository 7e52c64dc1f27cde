# cmake -DBUILD_DIR=... -DPREFIX=... [-DDESTDIR=...] [-DCONFIG=...] -DBINDIR=... -DMANDIR=...
#       [-DEXE_SUFFIX=...] -DPAGE_DIR=... -DPROGRAMS=a|b -DCOMPLETIONDIR=... -DCOMPLETION_FILE=...
#       -P check_install.cmake
#
# Installs the build tree into PREFIX (below DESTDIR when that is given) and fails unless the
# programs named in PROGRAMS (separated by |), their man pages and their bash completion are
# there: the pages unchanged, COMPLETION_FILE under the first program's name and a link to it
# under each other program's.
foreach(var BUILD_DIR PREFIX BINDIR MANDIR PAGE_DIR PROGRAMS COMPLETIONDIR COMPLETION_FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_install.cmake: ${var} is not set")
  endif()
endforeach()

if(DEFINED DESTDIR AND NOT DESTDIR STREQUAL "")
  set(root "${DESTDIR}${PREFIX}")
  set(env_arg "DESTDIR=${DESTDIR}")
  file(REMOVE_RECURSE "${DESTDIR}")
else()
  set(root "${PREFIX}")
  set(env_arg "--unset=DESTDIR")
endif()
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
# Start from nothing, so that files left by an earlier run cannot pass the check.
file(REMOVE_RECURSE "${PREFIX}")

set(config_args)
if(DEFINED CONFIG AND NOT CONFIG STREQUAL "")
  set(config_args --config "${CONFIG}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${env_arg}
          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

# An install directory may be given as an absolute path; DESTDIR is then still put in front.
function(installed_path out dir name)
  if(IS_ABSOLUTE "${dir}")
    if(DEFINED DESTDIR AND NOT DESTDIR STREQUAL "")
      set(${out} "${DESTDIR}${dir}/${name}" PARENT_SCOPE)
    else()
      set(${out} "${dir}/${name}" PARENT_SCOPE)
    endif()
  else()
    set(${out} "${root}/${dir}/${name}" PARENT_SCOPE)
  endif()
endfunction()

set(missing)
foreach(program ${PROGRAMS})
  installed_path(path "${BINDIR}" "${program}${EXE_SUFFIX}")
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    list(APPEND missing "${path}")
  endif()
endforeach()
foreach(program ${PROGRAMS})
  set(page ${program}.1)
  installed_path(path "${MANDIR}/man1" "${page}")
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    list(APPEND missing "${path}")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PAGE_DIR}/${page}" "${path}"
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${path} differs from ${PAGE_DIR}/${page}")
    endif()
  endif()
endforeach()
list(GET PROGRAMS 0 completed_by_file)
foreach(program ${PROGRAMS})
  installed_path(path "${COMPLETIONDIR}" "${program}")
  if(NOT EXISTS "${path}")
    list(APPEND missing "${path}")
  elseif(program STREQUAL completed_by_file)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${COMPLETION_FILE}" "${path}"
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${path} differs from ${COMPLETION_FILE}")
    endif()
  else()
    set(target)
    if(IS_SYMLINK "${path}")
      file(READ_SYMLINK "${path}" target)
    endif()
    if(NOT target STREQUAL completed_by_file)
      message(FATAL_ERROR "${path} is not a link to ${completed_by_file}")
    endif()
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "Not installed:\n  ${missing_text}\ncmake --install said:\n${output}")
endif()

if(DEFINED DESTDIR AND NOT DESTDIR STREQUAL "" AND EXISTS "${PREFIX}")
  message(FATAL_ERROR "DESTDIR was ignored: ${PREFIX} was created")
endif()
