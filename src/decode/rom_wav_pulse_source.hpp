// The pulses of an 8-bit 44100 Hz WAV signal as lengths in cycles, for the ROM-format core.
//
// The waveform's turning points are found with a hysteresis that grows with the signal's height,
// and the midline between the latest maximum and minimum follows the signal's offset. A pulse runs from one rising crossing of
// that midline to the next, the crossing placed between two samples by linear interpolation: a
// pulse's length is then its own, whereas the distance from one maximum to the next mixes in a
// quarter of each neighbouring pulse, enough to take a long pulse beside a short one for a medium.
#pragma once

#include <cstdint>
#include <optional>

#include "rom_pulse_source.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

class RomWavPulseSource final : public RomPulseSource {
public:
    // samples must be positioned at the first sample; inverted turns the waveform upside down, so
    // that pulses run from one falling crossing to the next. The first crossing only opens the
    // first pulse, and the pulse the samples end in is not given: its length is unknown.
    RomWavPulseSource(io::ByteSource& samples, bool inverted);

    std::optional<std::uint32_t> next_pulse() override;
    std::uint64_t position() const override { return samples_.position(); }

private:
    // Takes one smoothed sample; true when a rising crossing lies between it and the one before,
    // which is then at crossing_ (in samples from the start).
    bool take(int sample);

    io::ByteSource& samples_;
    bool inverted_;
    int older_ = 128, old_ = 128;  // the two samples before the newest, for the smoothing
    // The rest works on the smoothed signal, four times the sample values.
    std::uint64_t index_ = 0;  // of the sample taken last
    int previous_ = 4 * 128;
    bool rising_ = true;       // heading for a maximum
    bool armed_ = false;       // a minimum was confirmed and its rising crossing is still to come
    int extreme_ = 4 * 128;    // the highest (rising) or lowest (falling) sample since the last turn
    int maximum_ = 4 * 128, minimum_ = 4 * 128;  // the latest confirmed turning points
    double crossing_ = 0;
    std::optional<double> pulse_start_;  // the crossing that opened the pulse being measured
};

}  // namespace turbotape::decode
