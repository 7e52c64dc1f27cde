// The Turbo Tape signal: one pulse per bit, whole files of header and data block.
#pragma once

#include <cstdint>
#include <span>

#include "turbotape/c64_file.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::encode {

class TurboTapeWriter {
public:
    // Renders into sink; inverted takes every pulse in the opposite polarity.
    TurboTapeWriter(SampleSink& sink, bool inverted);

    // One byte as eight pulses, most significant bit first: 9 samples for a 0, 15 for a 1.
    void write_byte(std::uint8_t byte);

    // A complete file: pilot, sync countdown and the header block; pilot, countdown, the data block
    // of data_length bytes from data and their XOR; the trailer. Bytes that data cannot give are
    // recorded as 0, so the block still holds the count its header announces; returns their number.
    std::uint64_t write_file(const FileHeader& header, std::uint64_t data_length, io::ByteSource& data);

private:
    void write_bytes(std::span<const std::uint8_t> bytes);
    void write_repeated(std::uint8_t byte, std::size_t count);
    void write_sync();

    SampleSink& sink_;
    bool inverted_;
};

}  // namespace turbotape::encode
