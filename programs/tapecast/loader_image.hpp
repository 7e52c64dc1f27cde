// The stand-alone loader as the C64 receives it: a BASIC line and 6502 code in two ROM tape blocks.
#pragma once

#include <array>

namespace tapecast {

// The last 171 bytes of the ROM header block; they lie at $0351 to $03FB in the cassette buffer.
extern const std::array<unsigned char, 171> header_chunk;

// The ROM data block, 145 bytes loaded at $0801 to $0891.
extern const std::array<unsigned char, 145> data_chunk;

}  // namespace tapecast
