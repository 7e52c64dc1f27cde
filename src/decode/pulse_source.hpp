// The pulses of a recording as bits (short = 0, long = 1), whatever the recording's format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "turbotape/decode/pulse_observer.hpp"

namespace turbotape::decode {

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
