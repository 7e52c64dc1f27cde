#include "turbotape/scan/pulse_meter.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/tap.hpp"

namespace turbotape::scan {

PulseMeter::PulseMeter(double sample_rate)
    : hum_filter_(sample_rate),
      band_limit_(sample_rate),
      boost_(sample_rate),
      cycles_per_sample_(format::tap::pal_clock / sample_rate),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate)))
{
}

inline void PulseMeter::flip(Trigger& trigger, EdgeTracker& edge, double band_entered, Equalization equalization,
                      Polarity polarity, PulseSink& sink)
{
    trigger.level = std::max(trigger.level, trigger.half_cycle_peak);
    trigger.half_cycle_peak = 0;
    // The crossing lies halfway through the band: the mean of two interpolated passes is steadier
    // under noise than a single zero crossing, and wiggles around zero do not move it.
    const double crossing = edge.band_left >= 0 ? (edge.band_left + band_entered) / 2 : band_entered;
    edge.band_left = -1;
    if (edge.confirmed >= 0) sink.pulse(equalization, polarity, (crossing - edge.confirmed) * cycles_per_sample_);
    edge.confirmed = crossing;
}

inline void PulseMeter::step(Trigger& t, Equalization equalization, double x, double now, PulseSink& sink)
{
    t.half_cycle_peak = std::max(t.half_cycle_peak, std::fabs(x));
    t.level *= level_decay_;
    const double threshold = std::max(hysteresis_per_level * t.level, silence_level);
    const double previous = t.previous;
    t.previous = x;
    // Where the signal passes value v between the previous sample and this one (they straddle it).
    auto passing = [&](double v) { return now - 1 + (previous - v) / (previous - x); };
    if (!t.high) {
        // The last moment the signal leaves the band around zero on the side it came from begins
        // the transition; noise that takes it back there starts it anew.
        if (previous < -threshold && x >= -threshold) t.rising.band_left = passing(-threshold);
        if (x > threshold) {
            t.high = true;
            flip(t, t.rising, passing(threshold), equalization, Polarity::normal, sink);
        }
    } else {
        if (previous > threshold && x <= threshold) t.falling.band_left = passing(threshold);
        if (x < -threshold) {
            t.high = false;
            flip(t, t.falling, passing(-threshold), equalization, Polarity::inverted, sink);
        }
    }
}

void PulseMeter::measure(std::span<const float> samples, PulseSink& sink)
{
    // The filters and triggers work on local copies: the sink may be called at any sample, and
    // members would have to go back to memory around every possible call.
    HumFilter hum_filter = hum_filter_;
    BandLimit band_limit = band_limit_;
    TrebleBoost boost = boost_;
    Trigger flat = flat_, lifted = lifted_;
    double now = static_cast<double>(sample_index_);
    for (float sample : samples) {
        // Out-of-range input (NaN, infinities, absurd floats) would stick in the filters' state.
        const double input = std::isfinite(sample) ? std::clamp(double(sample), -largest_sample, largest_sample) : 0.0;
        const double x = band_limit.process(hum_filter.process(input));
        step(flat, Equalization::flat, x, now, sink);
        step(lifted, Equalization::treble_boost, boost.process(x), now, sink);
        now += 1;
    }
    sample_index_ += samples.size();
    hum_filter_ = hum_filter;
    band_limit_ = band_limit;
    boost_ = boost;
    flat_ = flat;
    lifted_ = lifted;
}

}  // namespace turbotape::scan
