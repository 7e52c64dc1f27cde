# gzip_for_debian(input output): a build rule that compresses input into output as Debian wants
# man pages and changelogs compressed: gzip -9, without the file's name and time, so that every
# build gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)

function(gzip_for_debian input output)
  # gzip replaces a file by its .gz beside it: it works on a copy in a folder of its own.
  get_filename_component(name ${output} NAME)
  string(REGEX REPLACE "\\.gz$" "" name ${name})
  set(work ${output}.work)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND ${CMAKE_COMMAND} -E copy ${input} ${work}/${name}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${work}/${name}
    COMMAND ${CMAKE_COMMAND} -E rename ${work}/${name}.gz ${output}
    DEPENDS ${input}
    VERBATIM)
endfunction()
