#include "turbotape/scan/pulse_meter.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/tap.hpp"

namespace turbotape::scan {

namespace {

// The usual half-cycle peak of the dropout watch follows a rise within a few half cycles and a
// fall (that is no dropout) over a few dozen.
constexpr double reference_rise = 1.0 / 8;
constexpr double reference_fall = 1.0 / 32;

}  // namespace

PulseMeter::PulseMeter(double sample_rate, std::optional<Equalization> only)
    : filters_(sample_rate),
      clicks_(sample_rate),
      sample_rate_(sample_rate),
      cycles_per_sample_(format::tap::pal_clock / sample_rate),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate))),
      measures_flat_(only != Equalization::treble_boost),
      measures_lifted_(only != Equalization::flat),
      flat_signal_(1, 0.0)  // the flat signal runs one sample ahead of the lifted one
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

void PulseMeter::watch_dropout(double peak, double now)
{
    DropoutWatch& d = dropout_;
    const double gap = d.last_flip >= 0 ? now - d.last_flip : 0;
    const double last = d.last_flip;
    d.last_flip = now;
    const bool silent = gap > dropout_silence_seconds * sample_rate_;
    if (d.fell < 0) {
        if (d.reference > 0 && (silent || peak < dropout_share * d.reference)) {
            d.fell = silent ? last : now;
        } else {
            d.reference += (peak - d.reference) * (peak > d.reference ? reference_rise : reference_fall);
        }
        return;
    }
    const double length = now - d.fell;
    if (!silent && peak >= recovered_share * d.reference) {
        if (length >= shortest_dropout_seconds * sample_rate_)
            repairs_.add_dropout(d.fell / sample_rate_, length / sample_rate_);
        d.fell = -1;
    } else if (length > longest_dropout_seconds * sample_rate_) {
        // No dropout: the tape ended, or goes on at a new level.
        d.fell = -1;
        d.reference = peak;
    }
}

template <bool watches_dropouts>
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
    // Where the signal passes value v (as seen) between the previous sample and this one. The
    // threshold moves with the level, so the previous sample may already lie beyond it: the pass
    // is then this sample's interval's start, never a time outside it.
    auto passing = [&](double v) {
        const double change = previous_seen - x_seen;
        return now - 1 + (change != 0 ? std::clamp((previous_seen - v) / change, 0.0, 1.0) : 0.0);
    };
    // The last moment the signal leaves the band on the side it came from begins the transition;
    // noise that takes it back there starts it anew.
    if (previous_seen < -threshold && x_seen >= -threshold) edge.band_left = passing(-threshold);
    if (x_seen > threshold) {
        const double peak = t.half_cycle_peak;
        const double entered = passing(threshold);
        flip(t, edge, entered, equalization, t.high ? Polarity::inverted : Polarity::normal, sink);
        t.high = !t.high;
        if constexpr (watches_dropouts) watch_dropout(peak, entered);
    }
}

template <bool watches_dropouts>
void PulseMeter::trigger(Trigger& trigger, const double* signal, std::size_t count, double first,
                         Equalization equalization, PulseSink& sink)
{
    // A local copy: the sink may be called at any sample, and members would have to go back to
    // memory around every possible call.
    Trigger t = trigger;
    double now = first;
    for (std::size_t i = 0; i < count; ++i) {
        step<watches_dropouts>(t, equalization, signal[i], now, sink);
        now += 1;
    }
    trigger = t;
}

void PulseMeter::trigger_until(std::int64_t end, PulseSink& sink)
{
    if (end > triggered_) {
        const auto from = static_cast<std::size_t>(triggered_ - buffer_start_);
        const auto count = static_cast<std::size_t>(end - triggered_);
        const auto first = static_cast<double>(triggered_);
        if (measures_flat_) trigger<true>(flat_, flat_signal_.data() + from, count, first, Equalization::flat, sink);
        if (measures_lifted_)
            trigger<false>(lifted_, lifted_signal_.data() + from, count, first, Equalization::treble_boost, sink);
        triggered_ = end;
    }
    // What lies further back than a repair reaches goes, a stretch or more at a time.
    const std::int64_t keep = static_cast<std::int64_t>(clicks_.holdback());
    const std::int64_t drop = triggered_ - keep - buffer_start_;
    if (drop >= static_cast<std::int64_t>(stretch_samples)) {
        flat_signal_.erase(flat_signal_.begin(), flat_signal_.begin() + drop);
        lifted_signal_.erase(lifted_signal_.begin(), lifted_signal_.begin() + drop);
        buffer_start_ += drop;
    }
}

void PulseMeter::measure_strided(const float* samples, std::size_t count, std::size_t stride, PulseSink& sink)
{
    while (count > 0) {
        const std::size_t n = std::min(count, stretch_samples);
        const std::size_t old = flat_signal_.size();
        flat_signal_.resize(old + n);
        lifted_signal_.resize(old - 1 + n);
        double* flat = flat_signal_.data() + old;
        double* lifted = lifted_signal_.data() + old - 1;
        FilterCascade filters = filters_;
        for (std::size_t i = 0; i < n; ++i) {
            // Out-of-range input (NaN, infinities, absurd floats) would stick in the filters' state.
            const float sample = samples[i * stride];
            const double x = std::isfinite(sample) ? std::clamp(double(sample), -largest_sample, largest_sample) : 0.0;
            const FilterCascade::Output out = filters.process(x);
            flat[i] = out.flat;
            lifted[i] = out.lifted;
        }
        filters_ = filters;
        clicks_.watch(flat_signal_, buffer_start_, buffer_start_ + static_cast<std::int64_t>(old));
        clicks_.repair(flat_signal_, lifted_signal_, buffer_start_, false, sample_rate_, repairs_);
        const std::int64_t ready = buffer_start_ + static_cast<std::int64_t>(lifted_signal_.size());
        trigger_until(ready - static_cast<std::int64_t>(clicks_.holdback()), sink);
        sample_index_ += n;
        samples += n * stride;
        count -= n;
    }
}

void PulseMeter::finish(PulseSink& sink)
{
    // The filters' last outputs, for the last samples given.
    const FilterCascade::Output first = filters_.process(0);
    const FilterCascade::Output second = filters_.process(0);
    const FilterCascade::Output third = filters_.process(0);
    flat_signal_.insert(flat_signal_.end(), {first.flat, second.flat});
    lifted_signal_.insert(lifted_signal_.end(), {first.lifted, second.lifted, third.lifted});
    clicks_.watch(flat_signal_, buffer_start_, buffer_start_ + static_cast<std::int64_t>(flat_signal_.size()) - 2);
    clicks_.repair(flat_signal_, lifted_signal_, buffer_start_, true, sample_rate_, repairs_);
    trigger_until(buffer_start_ + static_cast<std::int64_t>(lifted_signal_.size()), sink);
}

}  // namespace turbotape::scan
