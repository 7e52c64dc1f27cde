/*
 * Gives the ROM-format decoder its TAP pulses by way of read_tap_pulse.
 */
#include "rom_tap_pulse_source.hpp"

#include "decode/tap_pulse_reader.hpp"

namespace turbotape::decode {

// pulses is held by reference and must outlive this.
RomTapPulseSource::RomTapPulseSource(io::ByteSource& pulses, std::uint8_t version)
    : pulses_(pulses), version_(version)
{
}

std::optional<std::uint32_t> RomTapPulseSource::next_pulse() { return read_tap_pulse(pulses_, version_); }

}  // namespace turbotape::decode
