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
    void add_pulse(Polarity polarity, double cycles)
    {
        // What is rare comes last, in one call: the common pulse then costs no call, and nothing
        // has to be kept across one.
        const bool full = analysis_.file(polarity, cycles);
        const int p = polarity_index(polarity);
        const bool encoded = !encoding_[p] || encoders_[p].add_short(cycles);
        if (full || !encoded) [[unlikely]]
            finish_pulse(polarity, cycles, full, encoded);
    }
    // Ends the measuring: the statistics are complete afterwards.
    void finish() { analysis_.finish(); }

    int channel() const { return channel_; }
    Equalization equalization() const { return equalization_; }
    const PolarityAnalysis& analysis() const { return analysis_; }

    // The TAP pulse data of one direction; none when that direction is not encoded. The caller may
    // move its pending bytes elsewhere as they come.
    TapEncoder* encoder(Polarity polarity)
    {
        const int p = polarity_index(polarity);
        return encoded_[p] ? &encoders_[p] : nullptr;
    }
    const TapEncoder* encoder(Polarity polarity) const
    {
        const int p = polarity_index(polarity);
        return encoded_[p] ? &encoders_[p] : nullptr;
    }
    // The first failure of that direction's encoder (its data would pass 4 GiB).
    const std::optional<Error>& failure(Polarity polarity) const { return failures_[polarity_index(polarity)]; }

private:
    // The rest of add_pulse's work where the pulse filled its window, or where it takes more than
    // one byte (or the buffer or the data is full).
    void finish_pulse(Polarity polarity, double cycles, bool full, bool encoded);

    int channel_;
    Equalization equalization_;
    PolarityAnalysis analysis_;
    // By polarity: the encoders, whether each is wanted, and whether it still takes pulses (not
    // once it failed), kept apart so that a pulse tests one flag.
    std::array<TapEncoder, 2> encoders_;
    std::array<bool, 2> encoded_{};
    std::array<bool, 2> encoding_{};
    std::array<std::optional<Error>, 2> failures_;
};

}  // namespace turbotape::scan
