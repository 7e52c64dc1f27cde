// What the ROM-format tests share: test data, the kinds of input a stream is decoded from, and
// decoding a generated stream through the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rom_tape_generator.hpp"
#include "decode/rom_file.hpp"

namespace rom_test {

using test_support::Bytes;

enum class Input { tap_v1, tap_v0, wav, wav_inverted };

const char* input_name(Input input);

// count bytes of a fixed pseudo-random sequence that holds every byte value.
Bytes test_data(std::size_t count, unsigned seed = 1);

struct Speed {
    double start = 1.0, end = 1.0;
};

// The file a generated recording holds, as the given input, decoded by decode_rom_recording
// (which must succeed).
std::vector<turbotape::decode::RomFile> decode(const std::vector<std::uint32_t>& cycles, Input input);
std::vector<turbotape::decode::RomFile> decode(const test_support::RomPulseStream& stream, Input input,
                                               Speed speed = {});

// The bytes a data file decodes to: its data, filled with zeros to whole blocks of 191.
Bytes data_file_bytes(const Bytes& data);

std::string verdict_name(turbotape::decode::RomVerdict verdict);

}  // namespace rom_test
