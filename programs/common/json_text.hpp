// Text put into the programs' JSON documents: raw bytes and file names or messages as JSON
// strings, quotes included, always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace programs {

// A JSON string of raw bytes, each taken as the code point of its value (a C64 name, say).
std::string json_string_of_bytes(std::string_view bytes);

// A JSON string of a file name or a message: its valid UTF-8 as it is, every other byte as the
// code point of its value.
std::string json_string_of_text(std::string_view text);

}  // namespace programs
