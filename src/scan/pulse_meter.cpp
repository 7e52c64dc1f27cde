#include "scan/pulse_meter.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "turbotape/format/tap.hpp"

namespace turbotape::scan {

namespace {

constexpr double nominal_short_seconds = 9 / 44100.0;  // a Turbo Tape 0 at normal speed
// Cycles hidden in a long half cycle are sought only where the signal (against its middle line)
// stays below this share of the level at the flip before.
constexpr double fallen_level_share = 0.5;

// The usual half-cycle peak of the dropout watch follows a rise within a few half cycles and a
// fall (that is no dropout) over a few dozen.
constexpr double reference_rise = 1.0 / 8;
constexpr double reference_fall = 1.0 / 32;
// Picked by whether the peak lies above (without a branch: half cycles rise and fall at random).
constexpr double reference_rates[2] = {reference_fall, reference_rise};
// The sign a trigger sees its signal with, low and high: picked without a branch, since the
// trigger may or may not have flipped where the signal left the band or passed the threshold.
constexpr double signs_seen[2] = {1.0, -1.0};

}  // namespace

PulseMeter::PulseMeter(double sample_rate, std::optional<Equalization> only)
    : PulseMeter(sample_rate, ClickBridge(sample_rate), only)
{
}

PulseMeter::PulseMeter(double sample_rate, const ClickBridge& clicks, std::optional<Equalization> only)
    : filters_(sample_rate),
      power_window_(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(power_window_seconds * sample_rate)))),
      power_peak_decay_(std::exp(-1 / (power_peak_time_constant * sample_rate))),
      clicks_(clicks),
      sample_rate_(sample_rate),
      cycles_per_sample_(format::tap::pal_clock / sample_rate),
      level_decay_(std::exp(-1 / (level_time_constant * sample_rate))),
      measures_flat_(only != Equalization::treble_boost),
      measures_lifted_(only != Equalization::flat),
      flat_signal_(1, 0.0)  // the flat signal runs one sample ahead of the lifted one
{
    // The most the buffers hold (what a repair reaches, what waits to be dropped, a new stretch),
    // reserved at once so that growing never takes twice as much.
    const std::size_t most = clicks_.holdback() + (stretches_dropped + 2) * stretch_samples;
    flat_signal_.reserve(most);
    lifted_signal_.reserve(most);
}

inline void PulseMeter::flip(Trigger& trigger, EdgeTracker& edge, double band_entered, Equalization equalization,
                             Polarity polarity, PulseSink& sink)
{
    trigger.level = std::max(trigger.level, trigger.half_cycle_peak);
    trigger.flip_level = trigger.level;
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
            d.reference += (peak - d.reference) * reference_rates[peak > d.reference];
        }
        return;
    }
    const double length = now - d.fell;
    if (!silent && peak >= recovered_share * d.reference) {
        // A fall longer than a dropout is a pause (between files, say), whatever comes after it.
        if (length >= shortest_dropout_seconds * sample_rate_ && length <= longest_dropout_seconds * sample_rate_)
            repairs_.add_dropout(d.fell / sample_rate_, length / sample_rate_);
        d.fell = -1;
    } else if (length > longest_dropout_seconds * sample_rate_) {
        // No dropout: the tape ended, or goes on at a new level.
        d.fell = -1;
        d.reference = peak;
    }
}

void PulseMeter::hidden_cycles(Trigger& t, Equalization equalization, const double* signal, double from, double to,
                               PulseSink& sink)
{
    // The span's samples as the trigger sees them (low, awaiting the rise), those of the buffer.
    const auto first = std::max(static_cast<std::int64_t>(std::floor(from)) + 1, history_start_);
    const auto last = static_cast<std::int64_t>(std::ceil(to)) - 1;
    if (last - first < 3) return;
    const double sign = t.high ? -1 : 1;
    // Seen against the span's own middle line, the mean over a short pulse: the hum filter's answer
    // to the loud signal's end may still carry the weak one off zero.
    const std::int64_t half_window = std::max<std::int64_t>(1, std::llround(nominal_short_seconds * sample_rate_ / 2));
    const std::int64_t begin = std::max(first - half_window, history_start_);
    const std::int64_t end = std::min(last + half_window + 1, buffer_start_ + static_cast<std::int64_t>(
                                                                  (signal == flat_signal_.data() ? flat_signal_ : lifted_signal_).size()));
    auto raw = [&](std::int64_t time) { return sign * signal[time - buffer_start_]; };
    auto seen = [&](std::int64_t time) {
        const std::int64_t from_time = std::max(begin, time - half_window), to_time = std::min(end - 1, time + half_window);
        double sum = 0;
        for (std::int64_t k = from_time; k <= to_time; ++k) sum += raw(k);
        return raw(time) - sum / static_cast<double>(to_time - from_time + 1);
    };
    double peak = 0;
    for (std::int64_t k = first; k <= last; ++k) peak = std::max(peak, std::fabs(seen(k)));
    // Only where the signal has fallen far below the level it had: in noise, a long half cycle is
    // as loud as the others.
    if (peak > fallen_level_share * t.flip_level) return;
    const double small = std::max(hysteresis_per_level * peak, silence_level);
    // Crossings through zero, each counted once the signal is past small on the far side; only
    // whole cycles (a rise and a fall) are kept.
    std::array<double, 16> crossings;
    std::size_t found = 0;
    bool above = false;
    std::int64_t last_on_side = first;  // the last sample on the side the signal is on
    for (std::int64_t k = first + 1; k <= last && found + 1 < crossings.size(); ++k) {
        const double v = seen(k);
        if ((above ? -v : v) > small) {
            // The zero crossing between the last sample on the old side and the next one.
            std::int64_t j = k;
            while (j > last_on_side + 1 && (above ? seen(j - 1) < 0 : seen(j - 1) > 0)) --j;
            const double before = seen(j - 1), after = seen(j);
            const double change = after - before;
            crossings[found++] = static_cast<double>(j - 1) + (change != 0 ? std::clamp(-before / change, 0.0, 1.0) : 0.0);
            above = !above;
        }
        if ((above ? v : -v) > 0) last_on_side = k;
    }
    found -= found % 2;
    if (found == 0) return;
    const Polarity rising = t.high ? Polarity::inverted : Polarity::normal;
    const Polarity falling = t.high ? Polarity::normal : Polarity::inverted;
    EdgeTracker& awaited = t.edges[t.high ? 1 : 0];
    EdgeTracker& other = t.edges[t.high ? 0 : 1];
    for (std::size_t i = 0; i < found; ++i) {
        EdgeTracker& edge = i % 2 == 0 ? awaited : other;
        if (edge.confirmed >= 0)
            sink.pulse(equalization, i % 2 == 0 ? rising : falling, (crossings[i] - edge.confirmed) * cycles_per_sample_);
        edge.confirmed = crossings[i];
    }
    if (awaited.band_left < crossings[found - 1]) awaited.band_left = -1;
}

template <bool watches_dropouts>
void PulseMeter::cross(Trigger& t, Equalization equalization, const double* signal, double x_seen,
                       double previous_seen, double threshold, double now, PulseSink& sink)
{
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
        if (t.flip_before >= 0 && entered - t.last_flip > hiding_half_cycle_ratio * (t.last_flip - t.flip_before))
            [[unlikely]] hidden_cycles(t, equalization, signal, t.last_flip, entered, sink);
        flip(t, edge, entered, equalization, t.high ? Polarity::inverted : Polarity::normal, sink);
        t.high = !t.high;
        t.flip_before = t.last_flip;
        t.last_flip = entered;
        if constexpr (watches_dropouts) watch_dropout(peak, entered);
    }
}

template <bool watches_dropouts>
void PulseMeter::trigger(Trigger& trigger, const double* signal, std::size_t count, double first,
                         Equalization equalization, PulseSink& sink)
{
    const double* buffer = signal - (static_cast<std::int64_t>(first) - buffer_start_);
    // A local copy: the sink may be called at any sample, and members would have to go back to
    // memory around every possible call. What every sample changes stays in registers; the rest
    // of the trigger is needed only where the signal leaves the band or crosses it.
    Trigger t = trigger;
    double level = t.level, peak = t.half_cycle_peak, previous = t.previous;
    // Seen with its sign turned while the trigger is high, the signal does the same in both
    // directions: it leaves the band around zero from below and flips the trigger above it. One
    // path for both keeps the branches few; turning a sign is exact, so every time comes out the same.
    double sign = signs_seen[t.high];
    const double decay = level_decay_;
    double now = first;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = signal[i];
        peak = std::max(peak, std::fabs(x));
        level *= decay;
        const double threshold = std::max(hysteresis_per_level * level, silence_level);
        const double x_seen = sign * x;
        const double previous_seen = sign * previous;
        previous = x;
        // Either of the two things cross() looks for, in one test.
        if (((previous_seen < -threshold) & (x_seen >= -threshold)) | (x_seen > threshold)) {
            t.level = level;
            t.half_cycle_peak = peak;
            cross<watches_dropouts>(t, equalization, buffer, x_seen, previous_seen, threshold, now, sink);
            level = t.level;
            peak = t.half_cycle_peak;
            sign = signs_seen[t.high];
        }
        now += 1;
    }
    t.level = level;
    t.half_cycle_peak = peak;
    t.previous = previous;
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
    // What lies further back than a repair reaches is out of reach, a stretch or more at a time;
    // the buffers let it go only every few stretches, which saves moving what is kept each time.
    const std::int64_t keep = static_cast<std::int64_t>(clicks_.holdback());
    const std::int64_t unreached = triggered_ - keep - history_start_;
    if (unreached >= static_cast<std::int64_t>(stretch_samples)) history_start_ += unreached;
    const std::int64_t drop = history_start_ - buffer_start_;
    if (drop >= static_cast<std::int64_t>(stretches_dropped * stretch_samples)) {
        flat_signal_.erase(flat_signal_.begin(), flat_signal_.begin() + drop);
        lifted_signal_.erase(lifted_signal_.begin(), lifted_signal_.begin() + drop);
        buffer_start_ += drop;
    }
}

// Out-of-range input (NaN, infinities, absurd floats) would stick in the filters' state.
[[gnu::always_inline]] inline double PulseMeter::filter_input(float sample)
{
    return std::isfinite(sample) ? std::clamp(double(sample), -largest_sample, largest_sample) : 0.0;
}

inline void PulseMeter::filter_step(FilterCascade& filters, PowerWatch& power, const FilterStretch& stretch,
                                    std::size_t i) const
{
    const double x = filter_input(stretch.samples[i * stretch.stride]);
    const FilterCascade::Output out = filters.process(x);
    stretch.flat[i] = out.flat;
    stretch.lifted[i] = out.lifted;
    const double gone = i >= stretch.first_leaving ? stretch.leaving[i] : 0.0;
    // The window's change first: the running sum then takes one add from sample to sample.
    power.sum = std::max(0.0, power.sum + (out.flat * out.flat - gone * gone));
    power.peak = std::max(power.sum, power.peak * power_peak_decay_);
    // What the hum filter takes away (the input as it was when this output's sample came in,
    // less the output), and its peak: hum or an offset far louder than the tape is no longer
    // the tape's own, and must stay in the memory whatever the tape does.
    const double removed = power.inputs[1] - out.flat;
    power.inputs[1] = power.inputs[0];
    power.inputs[0] = x;
    power.removed_peak = std::max(removed * removed * static_cast<double>(power_window_),
                                  power.removed_peak * power_peak_decay_);
    if (power.sum < fallen_power_share * power.peak && power.removed_peak < foreign_power_share * power.peak)
        [[unlikely]] {
        // From the power before the fall on, then down with it (never up: the level coming
        // back outgrows what the memory holds of the fall).
        const double before = power.followed > 0 ? power.followed : power.peak;
        if (power.sum < before) {
            filters.scale_hum_memory(std::sqrt(power.sum / before));
            power.followed = power.sum;
        }
    } else {
        power.followed = 0;
    }
}

template <bool>
[[gnu::always_inline]] inline void PulseMeter::filter_loop(const FilterStretch& stretch)
{
    FilterCascade filters = filters_;
    PowerWatch power = power_;
    for (std::size_t i = 0; i < stretch.count; ++i) filter_step(filters, power, stretch, i);
    filters_ = filters;
    power_ = power;
}

namespace {

// Two cascades side by side as FilterCascadePair runs them, but each in vectors of its own: where
// vectors hold four doubles, eight lanes in one vector type would go through memory.
class FilterCascadesApart {
public:
    using Two = FilterCascadePair::Two;
    FilterCascadesApart(const FilterCascade& first, const FilterCascade& second) : first_(first), second_(second) {}
    void split(FilterCascade& first, FilterCascade& second) const { first = first_, second = second_; }
    FilterCascadePair::Output process(double first_x, double second_x)
    {
        const FilterCascade::Output a = first_.process(first_x), b = second_.process(second_x);
        return {Two{a.flat, b.flat}, Two{a.lifted, b.lifted}};
    }
    void scale_hum_memory(Two factors)
    {
        first_.scale_hum_memory(factors[0]);
        second_.scale_hum_memory(factors[1]);
    }

private:
    FilterCascade first_, second_;
};

}  // namespace

template <class Cascades, bool>
[[gnu::always_inline]] inline void PulseMeter::filter_loop(PulseMeter& first, const FilterStretch& first_stretch,
                                                           PulseMeter& second, const FilterStretch& second_stretch)
{
    // filter_step for both meters at once, each of the power watch's values a pair of the two
    // meters' ones, every operation the same as the one meter's on each of the two.
    using Two = FilterCascadePair::Two;
    const auto max = [](Two a, Two b) { return a < b ? b : a; };  // std::max lane by lane
    Cascades joined(first.filters_, second.filters_);
    Cascades filters = joined;  // a copy whose address is never taken, to stay in registers
    Two sum = {first.power_.sum, second.power_.sum};
    Two peak = {first.power_.peak, second.power_.peak};
    Two followed = {first.power_.followed, second.power_.followed};
    Two removed_peak = {first.power_.removed_peak, second.power_.removed_peak};
    Two newer_input = {first.power_.inputs[0], second.power_.inputs[0]};
    Two older_input = {first.power_.inputs[1], second.power_.inputs[1]};
    const Two decay = {first.power_peak_decay_, second.power_peak_decay_};
    const Two window = {static_cast<double>(first.power_window_), static_cast<double>(second.power_window_)};
    const Two zero = {0, 0};
    for (std::size_t i = 0; i < first_stretch.count; ++i) {
        const double first_x = filter_input(first_stretch.samples[i * first_stretch.stride]);
        const double second_x = filter_input(second_stretch.samples[i * second_stretch.stride]);
        const FilterCascadePair::Output out = filters.process(first_x, second_x);
        const Two x = {first_x, second_x};
        first_stretch.flat[i] = out.flat[0], second_stretch.flat[i] = out.flat[1];
        first_stretch.lifted[i] = out.lifted[0], second_stretch.lifted[i] = out.lifted[1];
        const Two gone = {i >= first_stretch.first_leaving ? first_stretch.leaving[i] : 0.0,
                          i >= second_stretch.first_leaving ? second_stretch.leaving[i] : 0.0};
        sum = max(zero, sum + (out.flat * out.flat - gone * gone));
        peak = max(sum, peak * decay);
        const Two removed = older_input - out.flat;
        older_input = newer_input;
        newer_input = x;
        removed_peak = max(removed * removed * window, removed_peak * decay);
        const auto fallen = (sum < fallen_power_share * peak) & (removed_peak < foreign_power_share * peak);
        if ((fallen[0] | fallen[1]) != 0) [[unlikely]] {
            Two factors = {1, 1};
            // Lane k's memory follows as one meter's does (indices known, so that nothing of the
            // pairs needs to go to memory).
            const auto follow = [&](auto lane) {
                constexpr int k = lane;
                if (fallen[k] == 0) {
                    followed[k] = 0;
                    return;
                }
                const double before = followed[k] > 0 ? followed[k] : peak[k];
                if (sum[k] < before) {
                    factors[k] = std::sqrt(sum[k] / before);
                    followed[k] = sum[k];
                }
            };
            follow(std::integral_constant<int, 0>());
            follow(std::integral_constant<int, 1>());
            filters.scale_hum_memory(factors);
        } else {
            followed = zero;
        }
    }
    joined = filters;
    joined.split(first.filters_, second.filters_);
    PulseMeter* meters[] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        PowerWatch& power = meters[k]->power_;
        power.sum = sum[k], power.peak = peak[k], power.followed = followed[k], power.removed_peak = removed_peak[k];
        power.inputs = {newer_input[k], older_input[k]};
    }
}

void PulseMeter::filter(const FilterStretch& stretch) { filter_loop<false>(stretch); }

void PulseMeter::filter(PulseMeter& first, const FilterStretch& first_stretch, PulseMeter& second,
                        const FilterStretch& second_stretch)
{
    filter_loop<FilterCascadesApart, false>(first, first_stretch, second, second_stretch);
}

#if TURBOTAPE_SCAN_AVX2
// The same loops for processors with 256-bit vectors, where the four lanes of the filters stay in
// one register each; no fused multiply-add, so every result is the same as the other loops'.
__attribute__((target("avx2"))) void PulseMeter::filter_avx2(const FilterStretch& stretch)
{
    filter_loop<true>(stretch);
}

__attribute__((target("avx2"))) void PulseMeter::filter_avx2(PulseMeter& first, const FilterStretch& first_stretch,
                                                              PulseMeter& second, const FilterStretch& second_stretch)
{
    filter_loop<FilterCascadesApart, true>(first, first_stretch, second, second_stretch);
}

// Two meters' filters in one loop where the eight lanes of both cascades fit one register. The
// processors with these vectors have fused multiply-adds too, which round once where the other
// loops round twice: they are kept out.
#if defined(__clang__)
__attribute__((target("avx512f,no-fma")))
#else
__attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif
void PulseMeter::filter_avx512(PulseMeter& first, const FilterStretch& first_stretch, PulseMeter& second,
                               const FilterStretch& second_stretch)
{
    filter_loop<FilterCascadePair, true>(first, first_stretch, second, second_stretch);
}
#endif

void PulseMeter::filter_alone(const FilterStretch& stretch)
{
#if TURBOTAPE_SCAN_AVX2
    if (has_avx2_) filter_avx2(stretch);
    else
#endif
        filter(stretch);
}

PulseMeter::FilterStretch PulseMeter::begin_stretch(const float* samples, std::size_t count, std::size_t stride)
{
    const std::size_t old = flat_signal_.size();
    flat_signal_.resize(old + count);
    lifted_signal_.resize(old - 1 + count);
    double* flat = flat_signal_.data() + old;
    double* lifted = lifted_signal_.data() + old - 1;
    // Recounted for every stretch: a repair may have changed the samples since they came.
    power_.sum = 0;
    for (std::size_t k = old > power_window_ ? old - power_window_ : 0; k < old; ++k)
        power_.sum += flat_signal_[k] * flat_signal_[k];
    return {samples, stride, count, flat, lifted, flat - static_cast<std::ptrdiff_t>(power_window_),
            old >= power_window_ ? 0 : power_window_ - old};
}

void PulseMeter::finish_stretch(const FilterStretch& stretch, PulseSink& sink)
{
    const auto old = static_cast<std::int64_t>(flat_signal_.size() - stretch.count);
    clicks_.watch(flat_signal_, buffer_start_, buffer_start_ + old);
    clicks_.repair(flat_signal_, lifted_signal_, buffer_start_, false, sample_rate_, repairs_);
    const std::int64_t ready = buffer_start_ + static_cast<std::int64_t>(lifted_signal_.size());
    trigger_until(ready - static_cast<std::int64_t>(clicks_.holdback()), sink);
    sample_index_ += stretch.count;
}

void PulseMeter::measure_strided(const float* samples, std::size_t count, std::size_t stride, PulseSink& sink)
{
    while (count > 0) {
        const std::size_t n = std::min(count, stretch_samples);
        const FilterStretch stretch = begin_stretch(samples, n, stride);
        filter_alone(stretch);
        finish_stretch(stretch, sink);
        samples += n * stride;
        count -= n;
    }
}

void PulseMeter::measure_frames(std::span<const Channel> meters, std::span<const float> frames, std::size_t channels)
{
    const std::size_t count = channels > 0 ? frames.size() / channels : 0;
    // Stretch by stretch as each meter alone would take them, so that every meter measures as it
    // would alone.
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, stretch_samples);
        const float* samples = frames.data() + done * channels;
        for (std::size_t k = 0; k < meters.size();) {
            PulseMeter& first = *meters[k].meter;
            const FilterStretch first_stretch = first.begin_stretch(samples + meters[k].channel, n, channels);
            if (k + 1 < meters.size()) {
                PulseMeter& second = *meters[k + 1].meter;
                const FilterStretch second_stretch = second.begin_stretch(samples + meters[k + 1].channel, n, channels);
#if TURBOTAPE_SCAN_AVX2
                if (first.has_avx512_) filter_avx512(first, first_stretch, second, second_stretch);
                else if (first.has_avx2_) filter_avx2(first, first_stretch, second, second_stretch);
                else
#endif
                    filter(first, first_stretch, second, second_stretch);
                first.finish_stretch(first_stretch, *meters[k].sink);
                second.finish_stretch(second_stretch, *meters[k + 1].sink);
                k += 2;
            } else {
                first.filter_alone(first_stretch);
                first.finish_stretch(first_stretch, *meters[k].sink);
                k += 1;
            }
        }
        done += n;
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
