// Bytes in the pulse format of the C64 ROM's own tape routines: blocks closed by a byte marker and
// the next leader, as the stand-alone loader has them, or by the end-of-data marker, as the ROM's
// SAVE writes them.
#pragma once

#include <cstdint>
#include <span>

#include "turbotape/encode/sample_sink.hpp"

namespace turbotape::encode {

class RomTapeWriter {
public:
    // Renders into sink; inverted takes every pulse in the opposite polarity.
    RomTapeWriter(SampleSink& sink, bool inverted);

    // The byte marker: a long pulse, then a medium one.
    void write_byte_marker();

    // That many short pulses: a leader or a trailer.
    void write_short_pulses(int count);

    // One byte: eight bit pairs from bit 0 up, the odd-parity bit, the byte marker (414 samples).
    void write_byte(std::uint8_t byte);

    // That many short pulses; unless countdown_start is 0, then the marker and the nine countdown
    // bytes countdown_start down to countdown_start - 8, counted in 8 bits.
    void write_lead_in(int short_pulses, std::uint8_t countdown_start);

    // The bytes of a block, then their XOR.
    void write_block(std::span<const std::uint8_t> bytes);

    // A block as the ROM writes it, after its leader: the byte marker, the nine countdown bytes
    // countdown_start down to countdown_start - 8, the bytes and their XOR, each byte but the last
    // followed by a byte marker, the last by the end-of-data marker.
    void write_closed_block(std::uint8_t countdown_start, std::span<const std::uint8_t> bytes);

private:
    void write_bit(bool one);
    // Eight bit pairs from bit 0 up and the odd-parity bit, without a marker.
    void write_bits(std::uint8_t byte);
    // The end-of-data marker: a long pulse, then a short one.
    void write_end_of_data_marker();

    SampleSink& sink_;
    std::span<const std::uint8_t> short_, medium_, long_;
};

}  // namespace turbotape::encode
