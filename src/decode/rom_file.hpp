// Value types for one file read from a ROM-format recording: its header fields, its bytes, and
// how well the two copies of its blocks gave them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "turbotape/c64_file.hpp"
#include "turbotape/format/rom_tape.hpp"

namespace turbotape::decode {

// How a file's blocks came off the tape; a file takes the worst verdict of its blocks.
enum class RomVerdict {
    complete,        // every block's first copy was good
    repaired,        // bytes of a bad first copy were taken from the repeat, and the checkbyte holds
    checksum_error,  // a block that neither copy, nor the two together, gives good: the bytes as best they are
    cut_off,         // the recording ended (or the signal broke off) inside: bytes are missing
};

// What the header block says.
struct RomFileHeader {
    std::uint8_t type = format::rom_tape::type_program;  // one of the header types of format/rom_tape.hpp
    AddressBytes addresses;                               // for a data file as its header holds them
    C64Name name;

    friend bool operator==(const RomFileHeader&, const RomFileHeader&) = default;
};

struct RomFile {
    RomFileHeader header;
    // The whole header block, the filler (which may hold code) included.
    std::array<std::uint8_t, format::rom_tape::header_block_size> header_block{};
    // A program's bytes from its start address on, as its data block holds them; a data file's
    // data, the 191 bytes of each of its data blocks in turn; none for an end-of-tape marker.
    std::vector<std::uint8_t> bytes;
    RomVerdict verdict = RomVerdict::complete;
    // Positions in bytes, and in header_block, that were taken from the repeat, in rising order.
    std::vector<std::size_t> repaired_positions;
    std::vector<std::size_t> header_repaired_positions;
    // Where the reading of the header block's first copy (of its repeat, without one) ended, as a
    // position in the recording's file: a place inside the file, to order it among other files.
    std::uint64_t position = 0;
};

}  // namespace turbotape::decode
