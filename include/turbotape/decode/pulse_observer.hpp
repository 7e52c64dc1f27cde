// What a decoder measures of a recording's pulses and reports along the way.
#pragma once

#include <array>
#include <cstdint>

namespace turbotape::decode {

// Counts and summed lengths of the pulses measured, indexed by bit value.
struct PulseStatistics {
    std::array<std::uint64_t, 2> count{};
    std::array<std::uint64_t, 2> samples{};  // summed lengths, in samples at 44100 per second

    friend bool operator==(const PulseStatistics&, const PulseStatistics&) = default;
};

// A pulse whose length lies outside the two expected bands, met while measuring.
struct UnexpectedPulse {
    std::uint64_t file_position;  // of the byte after the sample that closed the pulse
    std::uint64_t pulse_number;   // pulses measured so far, this one included
    int length;                   // in samples

    friend bool operator==(const UnexpectedPulse&, const UnexpectedPulse&) = default;
};

// Receives what a pulse source notices along the way.
class PulseObserver {
public:
    virtual ~PulseObserver() = default;
    virtual void unexpected_pulse_length(const UnexpectedPulse& pulse) = 0;
};

}  // namespace turbotape::decode
