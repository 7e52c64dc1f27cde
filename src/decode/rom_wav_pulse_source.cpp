#include "rom_wav_pulse_source.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"

namespace turbotape::decode {

namespace {

// A turning point holds once the signal has come back from it by a quarter of the height between
// the latest maximum and minimum, so that hiss riding on a pulse's crest does not pass for a turn;
// and by at least 4 sample steps, more than the quantisation of a quiet signal.
constexpr int turning_share = 4;  // the height divided by this
constexpr int least_turning_step = 4 * 4;  // in the smoothed signal's units of a quarter step

constexpr double cycles_per_sample = double(format::tap::pal_clock) / format::wav::sample_rate;

}  // namespace

RomWavPulseSource::RomWavPulseSource(io::ByteSource& samples, bool inverted) : samples_(samples), inverted_(inverted)
{
}

bool RomWavPulseSource::take(int sample)
{
    const std::uint64_t index = index_++;
    const int previous = previous_;
    previous_ = sample;
    const int hysteresis = std::max(least_turning_step, (maximum_ - minimum_) / turning_share);
    if (rising_) {
        if (sample > extreme_) {
            extreme_ = sample;
        } else if (sample <= extreme_ - hysteresis) {
            maximum_ = extreme_;
            extreme_ = sample;
            rising_ = false;
        }
    } else if (sample < extreme_) {
        extreme_ = sample;
    } else if (sample >= extreme_ + hysteresis) {
        minimum_ = extreme_;
        extreme_ = sample;
        rising_ = true;
        armed_ = true;
    }
    if (!armed_ || index == 0) return false;
    const int midline2 = maximum_ + minimum_;  // twice the midline, to stay in whole numbers
    if (2 * sample < midline2) return false;
    armed_ = false;
    if (2 * previous < midline2) {
        crossing_ = double(index - 1) + (midline2 / 2.0 - previous) / double(sample - previous);
    } else {
        // A minimum confirmed above the midline (a signal barely larger than the hysteresis).
        crossing_ = double(index);
    }
    return true;
}

std::optional<std::uint32_t> RomWavPulseSource::next_pulse()
{
    for (;;) {
        const int sample = samples_.next();
        if (sample < 0) return std::nullopt;
        const int value = inverted_ ? 255 - sample : sample;
        // Smoothed by the taps 1, 2, 1: hiss is damped to 61 %, the shortest pulse (14 samples)
        // keeps 95 % of its height, and every pulse is delayed alike, by one sample.
        const int smoothed = older_ + 2 * old_ + value;
        older_ = old_;
        old_ = value;
        if (!take(smoothed)) continue;
        const std::optional<double> start = pulse_start_;
        pulse_start_ = crossing_;
        if (!start) continue;  // the first crossing only opens the first pulse
        const double cycles = std::round((crossing_ - *start) * cycles_per_sample);
        return cycles < double(UINT32_MAX) ? std::uint32_t(cycles) : UINT32_MAX;
    }
}

}  // namespace turbotape::decode
