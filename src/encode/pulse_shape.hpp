// Pulse shapes shared by the signal writers: one full cycle of the waveform as sample values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace turbotape::encode {

template <std::size_t N>
using PulseShape = std::array<std::uint8_t, N>;

// The same pulse in the opposite polarity: every sample mirrored about the zero line 128.
template <std::size_t N>
constexpr PulseShape<N> mirrored(const PulseShape<N>& shape)
{
    PulseShape<N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = std::uint8_t(256 - shape[i]);
    return out;
}

// A shape's samples sum to 128 per sample, so the pulse carries no offset from the zero line.
template <std::size_t N>
constexpr bool centred(const PulseShape<N>& shape)
{
    unsigned sum = 0;
    for (std::uint8_t s : shape) sum += s;
    return sum == 128 * N;
}

}  // namespace turbotape::encode
