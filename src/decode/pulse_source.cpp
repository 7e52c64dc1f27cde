/*
 * Reads bytes in bulk through next_byte().
 */
#include "decode/pulse_source.hpp"

namespace turbotape::decode {

std::size_t PulseSource::next_bytes(std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = next_byte();
        // With ended_ already set, a non-empty out still gets one byte.
        if (ended_) return i + 1;
    }
    return out.size();
}

}  // namespace turbotape::decode
