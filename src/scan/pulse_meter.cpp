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

void PulseMeter::confirm(EdgeTracker& edge, Polarity polarity, PulseSink& sink)
{
    if (edge.first < 0) return;
    // Noise can take the signal back over zero during the transition: its crossing is placed
    // halfway between the first and the last zero crossing before the trigger flipped.
    const double crossing = (edge.first + edge.last) / 2;
    if (edge.confirmed >= 0) sink.pulse(polarity, (crossing - edge.confirmed) * cycles_per_sample_);
    edge.confirmed = crossing;
    edge.first = edge.last = -1;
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

        // A sign change between the previous sample and this one: place the zero by linear
        // interpolation and keep it as the candidate of its direction.
        if ((previous_ <= 0) != (x <= 0)) {
            const double at = now - 1 + previous_ / (previous_ - x);
            EdgeTracker& edge = x > 0 ? rising_ : falling_;
            if ((x > 0) != high_) {
                if (edge.first < 0) edge.first = at;
                edge.last = at;
            }
        }
        previous_ = x;

        const double magnitude = std::fabs(x);
        half_cycle_peak_ = std::max(half_cycle_peak_, magnitude);
        level_ *= level_decay_;
        const double threshold = std::max(hysteresis_per_level * level_, silence_level);
        if (!high_ && x > threshold) {
            high_ = true;
            level_ = std::max(level_, half_cycle_peak_);
            half_cycle_peak_ = magnitude;
            confirm(rising_, Polarity::normal, sink);
        } else if (high_ && x < -threshold) {
            high_ = false;
            level_ = std::max(level_, half_cycle_peak_);
            half_cycle_peak_ = magnitude;
            confirm(falling_, Polarity::inverted, sink);
        }
    }
}

}  // namespace turbotape::scan
