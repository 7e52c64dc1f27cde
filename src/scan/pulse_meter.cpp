#include "turbotape/scan/pulse_meter.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/tap.hpp"

namespace turbotape::scan {

PulseMeter::PulseMeter(double sample_rate)
    : hum_filter_(sample_rate),
      band_limit_(sample_rate),
      cycles_per_sample_(format::tap::pal_clock / sample_rate),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate)))
{
}

void PulseMeter::confirm(EdgeTracker& edge, Polarity polarity, PulseSink& sink)
{
    if (edge.candidate < 0) return;
    if (edge.last_crossing >= 0) sink.pulse(polarity, (edge.candidate - edge.last_crossing) * cycles_per_sample_);
    edge.last_crossing = edge.candidate;
    edge.candidate = -1;
}

void PulseMeter::measure(std::span<const float> samples, PulseSink& sink)
{
    for (float sample : samples) {
        const double x = band_limit_.process(hum_filter_.process(sample));
        const double now = static_cast<double>(sample_index_);
        ++sample_index_;

        // A sign change between the previous sample and this one: place the zero by linear
        // interpolation and keep it as the candidate of its direction.
        if ((previous_ <= 0) != (x <= 0)) {
            const double at = now - 1 + previous_ / (previous_ - x);
            (x > 0 ? rising_ : falling_).candidate = at;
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
