// A program file in the C64 ROM's own tape format, as the ROM's SAVE writes it: a header block and
// a data block, each recorded twice, which any C64 loads with LOAD at the ROM's speed.
#pragma once

#include <cstdint>

#include "turbotape/c64_file.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::encode {

class RomFileWriter {
public:
    // Renders into sink; inverted takes every pulse in the opposite polarity.
    RomFileWriter(SampleSink& sink, bool inverted);

    // A complete program file: the header block after the long leader and its repeat, the data
    // block of data_length bytes from data after the shorter leader and its repeat, a trailer
    // after each pair. The header's type is 1 (relocatable) for a program that loads at $0801,
    // where BASIC begins, else 3 (loaded at its own address); the addresses and the name follow,
    // then the filler of spaces. Bytes that data cannot give are recorded as 0, so the block still
    // holds the count its header announces; returns their number.
    std::uint64_t write_file(const FileHeader& header, std::uint64_t data_length, io::ByteSource& data);

private:
    SampleSink& sink_;
    bool inverted_;
};

}  // namespace turbotape::encode
