// The loader in the ROM's tape format that lets a bare C64 load the Turbo Tape file behind it: a
// BASIC line and 6502 code in two ROM tape blocks, each recorded twice.
#pragma once

#include <array>
#include <cstdint>

#include "turbotape/c64_file.hpp"
#include "turbotape/encode/sample_sink.hpp"

namespace turbotape::encode {

// The last 171 bytes of the ROM header block; they lie at $0351 to $03FB in the cassette buffer.
extern const std::array<std::uint8_t, 171> loader_header_chunk;

// The ROM data block, 145 bytes loaded at $0801 to $0891.
extern const std::array<std::uint8_t, 145> loader_data_chunk;

// Samples the loader takes, whatever its name: five lead-ins of short pulses, four markers in front
// of countdowns, 714 bytes of 414 samples, one second of silence.
constexpr std::size_t stand_alone_loader_length = (10000 + 300 + 5000 + 300 + 500) * 16 + 4 * 54 + 714 * 414 + 44100;

// Appends the loader's whole signal, with name as its ROM file name.
void write_stand_alone_loader(SampleSink& sink, bool inverted, const C64Name& name);

}  // namespace turbotape::encode
