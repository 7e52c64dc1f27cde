// One channel of a recording through one chain of the pulse meter: the pulses' statistics and,
// for each wanted edge direction, the TAP pulse data they make.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "turbotape/result.hpp"
#include "turbotape/scan/pulse_sink.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace turbotape::scan {

class PulseMeter;

class ChainScan final : private PulseSink {
public:
    // Channel channel (from 0) of a recording of channels channels. polarity: the only direction
    // to encode, or both when none is given.
    ChainScan(int channel, int channels, Equalization equalization, double sample_rate,
              std::optional<Polarity> polarity);
    ChainScan(ChainScan&&) noexcept;  // the meter keeps no pointer to its sink
    ChainScan& operator=(ChainScan&&) noexcept;
    ~ChainScan() override;

    // Measures the next samples of this channel.
    void measure(std::span<const float> samples);
    // Measures this channel's samples in a block of interleaved frames of every channel (a last
    // frame cut short is left out). Chains share nothing, so each can measure the same block on a
    // thread of its own.
    void measure_frames(std::span<const float> frames);

    // Ends the measuring: the statistics are complete afterwards.
    void finish() { analysis_.finish(); }

    int channel() const { return channel_; }
    Equalization equalization() const { return equalization_; }
    const PolarityAnalysis& analysis() const { return analysis_; }
    std::uint64_t samples_measured() const;

    // The TAP pulse data of one direction; none when that direction is not encoded. The caller may
    // move its pending bytes elsewhere as they come.
    TapEncoder* encoder(Polarity polarity);
    const TapEncoder* encoder(Polarity polarity) const;
    // The first failure of that direction's encoder (its data would pass 4 GiB).
    const std::optional<Error>& failure(Polarity polarity) const { return failures_[polarity_index(polarity)]; }

private:
    void pulse(Equalization, Polarity polarity, double cycles) override;

    int channel_;
    std::size_t channels_;
    Equalization equalization_;
    std::unique_ptr<PulseMeter> meter_;  // held apart, so that the meter's insides stay private
    PolarityAnalysis analysis_;
    std::array<std::optional<TapEncoder>, 2> encoders_;  // by polarity
    std::array<std::optional<Error>, 2> failures_;
    std::vector<float> samples_;  // this channel's samples of the block in measure_frames
};

}  // namespace turbotape::scan
