// Measures the pulses of one channel of a tape recording: blocks of float samples in, pulse
// lengths in C64 cycles out, for both edge directions at once. Streams: state carries from one
// block to the next and no sample is kept beyond the current one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "scan/filters.hpp"
#include "turbotape/scan/pulse_sink.hpp"

namespace turbotape::scan {

// The measuring chains: hum and DC high-pass and band limit, then two triggers side by side, one
// on the flat signal and one with the treble lifted. Each tracks the level of its signal and
// finds zero crossings with hysteresis relative to that level, each crossing placed between
// samples by interpolation.
class PulseMeter {
public:
    // Hysteresis: the signal must pass this fraction of the tracked level, on the far side of zero,
    // before a crossing counts. The level follows the highest half-cycle peaks, noise included, so a
    // small fraction still clears the noise near the zero line; a larger one loses weak short pulses
    // (after a low-pass, or under heavy hiss) far more often than it saves split ones.
    static constexpr double hysteresis_per_level = 0.03;
    // The level is the peak of each half cycle, followed with this time constant (in seconds): the
    // level of a tape changes slowly, but the end of a recording should not leave a stale one.
    static constexpr double level_time_constant = 0.004;
    // Below this level (relative to full scale, -80 dBFS) there is no signal to follow: the noise
    // of the lowest bits of a 16-bit recording makes no pulses.
    static constexpr double silence_level = 1e-4;

    // Float input beyond this (24 dB over full scale) is clamped, so that one absurd sample cannot
    // leave a level that takes seconds to decay.
    static constexpr double largest_sample = 16;

    // Measures through both chains, or through the given one alone (one chain each, two meters can
    // measure the same samples side by side).
    explicit PulseMeter(double sample_rate, std::optional<Equalization> only = std::nullopt);

    // Measures a block of samples (full scale +-1) and reports every pulse completed in it.
    void measure(std::span<const float> samples, PulseSink& sink);

    // Samples measured so far.
    std::uint64_t samples_measured() const { return sample_index_; }

private:
    // One edge direction (times in samples, -1: none yet): the crossing that began the pulse in
    // progress, and when the signal last left the band around zero on its way to the far side.
    struct EdgeTracker {
        double confirmed = -1;
        double band_left = -1;
    };

    // A Schmitt trigger around zero on one chain's signal.
    struct Trigger {
        double level = 0;
        double half_cycle_peak = 0;
        double previous = 0;  // the sample before the current one
        bool high = false;    // last confirmed above zero
        std::array<EdgeTracker, 2> edges;  // the rising edge's (awaited while low), the falling one's
    };

    // Samples filtered at a time before the triggers see them: small enough to stay in the cache.
    static constexpr std::size_t stretch_samples = 1024;

    // Runs one chain's trigger over a stretch of its signal, which begins at sample_index_.
    void trigger(Trigger& trigger, std::span<const double> signal, Equalization equalization, PulseSink& sink);
    // Takes the chain's next sample x at time now (in samples).
    void step(Trigger& trigger, Equalization equalization, double x, double now, PulseSink& sink);
    // The trigger flipped in this direction, band_entered being where the far side was reached.
    void flip(Trigger& trigger, EdgeTracker& edge, double band_entered, Equalization equalization, Polarity polarity,
              PulseSink& sink);

    HumFilter hum_filter_;
    BandLimit band_limit_;
    TrebleBoost boost_;
    double cycles_per_sample_;
    double level_decay_;  // per-sample factor of the level's decay
    std::uint64_t sample_index_ = 0;
    bool measures_flat_, measures_lifted_;
    Trigger flat_, lifted_;
};

}  // namespace turbotape::scan
