// The C64 name a program file's program gets on the tape when it is named after its file (a
// plain program file holds no name of its own).
#pragma once

#include <string_view>

#include "turbotape/c64_file.hpp"

namespace turbotape::encode {

// The base name of file_name without its extension ("games/hello.prg" gives "HELLO"), letters
// upper-cased, cut to 16 bytes and filled up with blanks. A name that begins with its only dot
// (".hidden") is kept whole.
C64Name program_name_from_file_name(std::string_view file_name);

}  // namespace turbotape::encode
