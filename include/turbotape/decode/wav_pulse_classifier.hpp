// Measuring the pulses of an 8-bit WAV signal: a pulse runs from one maximum of the waveform to the
// next, and its length in samples decides its bit.
#pragma once

#include "turbotape/decode/pulse_source.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

// Pulses of 9 samples stand for a 0 and of 15 for a 1; anything longer than 12 is a 1.
constexpr int wav_long_pulse_above = 12;

// Lengths outside 9..11 and 13..16 samples are reported while measuring.
constexpr bool is_unexpected_wav_length(int length) { return length <= 8 || length == 12 || length > 16; }

class WavPulseClassifier final : public PulseSource {
public:
    // samples must be positioned at the first sample; inverted turns the waveform upside down.
    // The observer (may be null) hears about unexpected lengths.
    WavPulseClassifier(io::ByteSource& samples, bool inverted, PulseObserver* observer = nullptr);

    int next_bit() override { return pulse(); }
    std::uint8_t next_byte() override;

    // Measures one pulse; 1 for every call once the samples have ended.
    int pulse();

private:
    io::ByteSource& samples_;
    PulseObserver* observer_;
    bool inverted_;
    // The last two samples of the previous pulse, carried into the next one.
    int current_ = 255;
    int newest_ = 255;
};

}  // namespace turbotape::decode
