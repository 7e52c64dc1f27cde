#include "scan/pulse_meter.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/tap.hpp"

namespace turbotape::scan {

PulseMeter::PulseMeter(double sample_rate, std::optional<Equalization> only)
    : hum_filter_(sample_rate),
      band_limit_(sample_rate),
      boost_(sample_rate),
      cycles_per_sample_(format::tap::pal_clock / sample_rate),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate))),
      measures_flat_(only != Equalization::treble_boost),
      measures_lifted_(only != Equalization::flat)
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
    // Seen with its sign turned while the trigger is high, the signal does the same in both
    // directions: it leaves the band around zero from below and flips the trigger above it. One
    // path for both keeps the branches few; turning a sign is exact, so every time comes out the same.
    const double x_seen = t.high ? -x : x;
    const double previous_seen = t.high ? -t.previous : t.previous;
    t.previous = x;
    EdgeTracker& edge = t.edges[t.high ? 1 : 0];
    // Where the signal passes value v (as seen) between the previous sample and this one.
    auto passing = [&](double v) { return now - 1 + (previous_seen - v) / (previous_seen - x_seen); };
    // The last moment the signal leaves the band on the side it came from begins the transition;
    // noise that takes it back there starts it anew.
    if (previous_seen < -threshold && x_seen >= -threshold) edge.band_left = passing(-threshold);
    if (x_seen > threshold) {
        flip(t, edge, passing(threshold), equalization, t.high ? Polarity::inverted : Polarity::normal, sink);
        t.high = !t.high;
    }
}

void PulseMeter::trigger(Trigger& trigger, std::span<const double> signal, Equalization equalization,
                         PulseSink& sink)
{
    // A local copy: the sink may be called at any sample, and members would have to go back to
    // memory around every possible call.
    Trigger t = trigger;
    double now = static_cast<double>(sample_index_);
    for (double x : signal) {
        step(t, equalization, x, now, sink);
        now += 1;
    }
    trigger = t;
}

void PulseMeter::measure(std::span<const float> samples, PulseSink& sink)
{
    // The filters run over a stretch of samples first, then each trigger over its chain's signal:
    // each loop keeps its few state variables in registers.
    std::array<double, stretch_samples> flat_signal, lifted_signal;
    while (!samples.empty()) {
        const std::size_t n = std::min(samples.size(), stretch_samples);
        HumFilter hum_filter = hum_filter_;
        BandLimit band_limit = band_limit_;
        TrebleBoost boost = boost_;
        // Out-of-range input (NaN, infinities, absurd floats) would stick in the filters' state.
        auto input = [&](std::size_t i) {
            const float sample = samples[i];
            return std::isfinite(sample) ? std::clamp(double(sample), -largest_sample, largest_sample) : 0.0;
        };
        // The lift in the same loop as the other filters, where its work fills their wait for
        // their previous outputs.
        if (measures_lifted_) {
            for (std::size_t i = 0; i < n; ++i) {
                flat_signal[i] = band_limit.process(hum_filter.process(input(i)));
                lifted_signal[i] = boost.process(flat_signal[i]);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) flat_signal[i] = band_limit.process(hum_filter.process(input(i)));
        }
        hum_filter_ = hum_filter;
        band_limit_ = band_limit;
        boost_ = boost;
        if (measures_flat_) trigger(flat_, std::span<const double>(flat_signal.data(), n), Equalization::flat, sink);
        if (measures_lifted_)
            trigger(lifted_, std::span<const double>(lifted_signal.data(), n), Equalization::treble_boost, sink);
        sample_index_ += n;
        samples = samples.subspan(n);
    }
}

}  // namespace turbotape::scan
