// The decoder's temporary data file in T64 mode.
#pragma once

#include <string>

#include "tapegrab/transcript.hpp"

namespace tapegrab {

// Creates a new, unique "tg" file (mode 0600) in TEMP's directory, else the system one; its name
// goes to temporary_file_name. Returns the read-write descriptor, or -1 after printing the failure.
int create_temporary_file(Transcript& transcript, std::string& temporary_file_name);

}  // namespace tapegrab
