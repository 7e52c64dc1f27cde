// Where the ROM-format decoding core takes its input from: pulse lengths in C64 cycles, one pulse
// at a time, whatever the recording's format.
#pragma once

#include <cstdint>
#include <optional>

namespace turbotape::decode {

class RomPulseSource {
public:
    virtual ~RomPulseSource() = default;

    // The length of the next pulse in C64 cycles; nothing once the recording has ended.
    virtual std::optional<std::uint32_t> next_pulse() = 0;

    // Where the source stands in the recording's file: the position of the byte it reads next.
    virtual std::uint64_t position() const = 0;

    // Called by the block reader at the places it could start over from: while it hunts for a
    // leader, before each pulse, and between the bytes of a block. A copy of the reader made
    // then, asked for the next block and given the pulses from here on, reads the same blocks as
    // the reader itself. A source of pulses that arrive piece by piece keeps such a copy, to start
    // over from when its pulses ran out too early.
    virtual void restart_point() {}

protected:
    RomPulseSource() = default;
    RomPulseSource(const RomPulseSource&) = default;
    RomPulseSource& operator=(const RomPulseSource&) = default;
};

}  // namespace turbotape::decode
