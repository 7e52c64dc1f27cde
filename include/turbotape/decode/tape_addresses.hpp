// Where a Turbo Tape file lies in the C64's memory, as its header block carries it.
#pragma once

#include <cstddef>

#include "turbotape/c64_file.hpp"

namespace turbotape::decode {

// The address one past a file's last byte as the tape carries it: the 16-bit field holds 65536
// as 0, so an end of 0 above a start of more than 0 is 65536 (its bytes are on the tape).
unsigned tape_end_address(const FileHeader& header);

// The number of data bytes on the tape: from the start to tape_end_address, none when the end
// does not lie above the start.
std::size_t tape_data_length(const FileHeader& header);

}  // namespace turbotape::decode
