# cmake -DREADME=README.md -DEXAMPLE=examples/library_example.cpp -P check_readme_example.cmake
#
# Fails unless the README shows the library example verbatim, as one ```cpp block: the program
# that the consumer test builds is then the one the README shows.
file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
string(FIND "${readme}" "\n```cpp\n${example}```\n" position)
if(position EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${EXAMPLE} verbatim in a ```cpp block: copy the file "
    "into the README's block whole, or the block into the file")
endif()
