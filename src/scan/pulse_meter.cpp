#include "turbotape/scan/pulse_meter.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/tap.hpp"

namespace turbotape::scan {

PulseMeter::PulseMeter(double sample_rate, Equalization equalization)
    : hum_filter_(sample_rate),
      band_limit_(sample_rate),
      boost_(sample_rate),
      equalization_(equalization),
      cycles_per_sample_(format::tap::pal_clock / sample_rate),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate)))
{
}

void PulseMeter::flip(EdgeTracker& edge, double band_entered, Polarity polarity, PulseSink& sink)
{
    level_ = std::max(level_, half_cycle_peak_);
    half_cycle_peak_ = 0;
    // The crossing lies halfway through the band: the mean of two interpolated passes, which
    // halves the noise of a single zero crossing and ignores wiggles around zero.
    const double crossing = edge.band_left >= 0 ? (edge.band_left + band_entered) / 2 : band_entered;
    edge.band_left = -1;
    if (edge.confirmed >= 0) sink.pulse(polarity, (crossing - edge.confirmed) * cycles_per_sample_);
    edge.confirmed = crossing;
}

void PulseMeter::measure(std::span<const float> samples, PulseSink& sink)
{
    for (float sample : samples) {
        // Out-of-range input (NaN, infinities, absurd floats) would stick in the filters' state.
        const double input = std::isfinite(sample) ? std::clamp(double(sample), -largest_sample, largest_sample) : 0.0;
        double x = band_limit_.process(hum_filter_.process(input));
        if (equalization_ == Equalization::treble_boost) x = boost_.process(x);
        const double now = static_cast<double>(sample_index_);
        ++sample_index_;

        const double magnitude = std::fabs(x);
        half_cycle_peak_ = std::max(half_cycle_peak_, magnitude);
        level_ *= level_decay_;
        const double threshold = std::max(hysteresis_per_level * level_, silence_level);

        // Where the signal passes value v between the previous sample and this one (they straddle it).
        auto passing = [&](double v) { return now - 1 + (previous_ - v) / (previous_ - x); };
        // The last moment the signal leaves the band around zero on the side it came from begins
        // the transition; noise that takes it back there starts it anew.
        if (!high_ && previous_ < -threshold && x >= -threshold) rising_.band_left = passing(-threshold);
        if (high_ && previous_ > threshold && x <= threshold) falling_.band_left = passing(threshold);

        if (!high_ && x > threshold) {
            high_ = true;
            flip(rising_, passing(threshold), Polarity::normal, sink);
        } else if (high_ && x < -threshold) {
            high_ = false;
            flip(falling_, passing(-threshold), Polarity::inverted, sink);
        }
        previous_ = x;
    }
}

}  // namespace turbotape::scan
