// One channel of a recording through one chain of the pulse meter: the pulses' statistics and,
// for each wanted edge direction, the TAP pulse data they make; and the choice of the channel,
// chain and direction to keep once the recording has been read.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "turbotape/result.hpp"
#include "turbotape/scan/pulse_meter.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace turbotape::scan {

class ChainScan final : private PulseSink {
public:
    // polarity: the only direction to encode, or both when none is given.
    ChainScan(int channel, Equalization equalization, double sample_rate, std::optional<Polarity> polarity);
    ChainScan(ChainScan&&) = default;  // the meter keeps no pointer to its sink

    // Measures the next samples of this channel.
    void measure(std::span<const float> samples) { meter_.measure(samples, *this); }

    // Ends the measuring: the statistics are complete afterwards.
    void finish() { analysis_.finish(); }

    int channel() const { return channel_; }
    Equalization equalization() const { return equalization_; }
    const PolarityAnalysis& analysis() const { return analysis_; }

    // The TAP pulse data of one direction; none when that direction is not encoded. The caller may
    // move its pending bytes elsewhere as they come.
    TapEncoder* encoder(Polarity polarity);
    // The first failure of that direction's encoder (its data would pass 4 GiB).
    const std::optional<Error>& failure(Polarity polarity) const { return failures_[polarity_index(polarity)]; }

private:
    void pulse(Equalization, Polarity polarity, double cycles) override;

    int channel_;
    Equalization equalization_;
    PulseMeter meter_;
    PolarityAnalysis analysis_;
    std::array<std::optional<TapEncoder>, 2> encoders_;  // by polarity
    std::array<std::optional<Error>, 2> failures_;
};

// The chains of every channel measured, each channel's flat chain followed by its lifted one.
std::vector<ChainScan> make_chain_scans(std::span<const int> channels, double sample_rate,
                                        std::optional<Polarity> polarity);

struct ScanChoice {
    std::size_t chain = 0;  // index of the chosen chain
    Reading reading;        // its direction and strength
};

// Of chains made by make_chain_scans and finished: the channel with the stronger tape signal, read
// its best way (through best_reading). Fails with invalid_input when it holds no tape signal.
Result<ScanChoice> choose_reading(std::span<const ChainScan> chains, std::optional<Polarity> polarity);

}  // namespace turbotape::scan
