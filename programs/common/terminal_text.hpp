// C64 names shown on a terminal: their control characters would move the cursor, clear the
// screen or set the window's title, so they are shown as escapes there.
#pragma once

#include <string>

namespace programs {

// True for the bytes a terminal takes as control characters: below 32, 127, and 128 to 159.
bool is_control_character(unsigned char byte);

// text with every control character written as \xNN (two upper-case hex digits).
std::string escape_control_characters(const std::string& text);

// text as it goes to standard output: escaped when standard output is a terminal, else as it is,
// so that a transcript keeps its bytes.
std::string shown_on_standard_output(const std::string& text);

}  // namespace programs
