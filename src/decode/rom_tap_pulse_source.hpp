// The pulses of a TAP file as lengths in cycles, for the ROM-format core.
#pragma once

#include <cstdint>
#include <optional>

#include "rom_pulse_source.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

class RomTapPulseSource final : public RomPulseSource {
public:
    // pulses must be positioned at the first pulse byte; version 0 or 1 (the long forms of
    // overlong pulses differ).
    RomTapPulseSource(io::ByteSource& pulses, std::uint8_t version);

    std::optional<std::uint32_t> next_pulse() override;
    std::uint64_t position() const override { return pulses_.position(); }

private:
    io::ByteSource& pulses_;
    std::uint8_t version_;
};

}  // namespace turbotape::decode
