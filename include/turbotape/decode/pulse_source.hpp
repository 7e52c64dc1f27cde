// The pulses of a recording as bits (short = 0, long = 1), whatever the recording's format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

class PulseSource {
public:
    virtual ~PulseSource() = default;

    // The next pulse as a bit. Once the recording has ended every call gives the source's fixed bit.
    virtual int next_bit() = 0;
    // The next eight pulses, the first one as bit 7.
    virtual std::uint8_t next_byte() = 0;
    // Fills out with next_byte() values, as many calls would; stops after the byte during which
    // the recording ended. Returns the count of bytes given.
    virtual std::size_t next_bytes(std::span<std::uint8_t> out);

    // True once the recording has ended.
    bool ended() const { return ended_; }

    // Statistics are gathered, and odd lengths reported, only while measuring is on.
    void set_measuring(bool on) { measuring_ = on; }
    const PulseStatistics& statistics() const { return statistics_; }
    void clear_statistics() { statistics_ = {}; }

protected:
    PulseSource() = default;

    bool ended_ = false;
    bool measuring_ = false;
    PulseStatistics statistics_;
};

}  // namespace turbotape::decode
