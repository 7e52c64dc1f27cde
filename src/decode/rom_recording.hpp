// Decoding the ROM-format files of a whole recording held in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rom_file.hpp"
#include "turbotape/result.hpp"

namespace turbotape::decode {

// Every ROM-format file of a WAV or TAP file given whole, in recording order. Fails with
// not_recognised for anything else, unsupported_format for a WAV file in another sample format
// or a TAP file of a version other than 0 and 1.
Result<std::vector<RomFile>> decode_rom_recording(std::span<const std::uint8_t> file, bool inverted = false);

}  // namespace turbotape::decode
