// Reading the pulses of a TAP file: one byte per pulse in units of 8 C64 cycles, with the
// version's form for pulses too long for one byte.
#pragma once

#include <cstdint>
#include <optional>

#include "decode/pulse_source.hpp"
#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

// Pulses longer than this are a 1.
constexpr std::uint32_t tap_long_pulse_above = format::turbo_tape::tap_long_pulse_above;

// The length in C64 cycles of the next pulse of a TAP file of the given version; nothing once the
// pulses have ended, also when they end inside the length of a long pulse.
std::optional<std::uint32_t> read_tap_pulse(io::ByteSource& pulses, std::uint8_t version);

class TapPulseReader final : public PulseSource {
public:
    // pulses must be positioned at the first pulse byte (offset 20 of the file).
    TapPulseReader(io::ByteSource& pulses, std::uint8_t version);

    int next_bit() override { return pulse(); }
    std::uint8_t next_byte() override;
    std::size_t next_bytes(std::span<std::uint8_t> out) override;

    // Reads one pulse; 0 for every call once the pulses have ended.
    int pulse();

private:
    int end_of_pulses()
    {
        ended_ = true;
        return 0;
    }
    void measure(int value, std::uint32_t cycles);
    // The rest of a pulse whose first byte was 0 (a long pulse) or -1 (the end of the pulses).
    int pulse_from(int first);

    io::ByteSource& pulses_;
    std::uint8_t version_;
};

}  // namespace turbotape::decode
