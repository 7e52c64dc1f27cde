// What one chain of the pulse meter made of one channel of a recording: the pulses' statistics
// and, for each wanted edge direction, the TAP pulse data they make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "turbotape/result.hpp"
#include "turbotape/scan/pulse_sink.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace turbotape::scan {

class ChainScan final {
public:
    // Channel channel (from 0) through the chain of the given equalization. polarity: the only
    // direction to encode, or both when none is given.
    ChainScan(int channel, Equalization equalization, std::optional<Polarity> polarity);

    // Takes the chain's next pulse of one direction, in cycles.
    void add_pulse(Polarity polarity, double cycles);
    // Ends the measuring: the statistics are complete afterwards.
    void finish() { analysis_.finish(); }

    int channel() const { return channel_; }
    Equalization equalization() const { return equalization_; }
    const PolarityAnalysis& analysis() const { return analysis_; }

    // The TAP pulse data of one direction; none when that direction is not encoded. The caller may
    // move its pending bytes elsewhere as they come.
    TapEncoder* encoder(Polarity polarity);
    const TapEncoder* encoder(Polarity polarity) const;
    // The first failure of that direction's encoder (its data would pass 4 GiB).
    const std::optional<Error>& failure(Polarity polarity) const { return failures_[polarity_index(polarity)]; }

private:
    int channel_;
    Equalization equalization_;
    PolarityAnalysis analysis_;
    std::array<std::optional<TapEncoder>, 2> encoders_;  // by polarity
    std::array<std::optional<Error>, 2> failures_;
};

}  // namespace turbotape::scan
