// Measures the pulses of one channel of a tape recording: blocks of float samples in, pulse
// lengths in C64 cycles out, for both edge directions at once. Streams: state carries from one
// block to the next and no sample is kept beyond the current one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <vector>

#include "scan/click_bridge.hpp"

// The filters' loop is built a second time for processors with 256-bit vectors, where GCC or
// Clang targets x86-64.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
#define TURBOTAPE_SCAN_AVX2 1
#else
#define TURBOTAPE_SCAN_AVX2 0
#endif
#include "scan/filters.hpp"
#include "turbotape/scan/pulse_sink.hpp"
#include "turbotape/scan/repair_log.hpp"

namespace turbotape::scan {

// The measuring chains: hum and DC high-pass and band limit, then two triggers side by side, one
// on the flat signal and one with the treble lifted. Clicks are taken out of both signals first
// (see ClickBridge). Each trigger tracks the level of its signal and finds zero crossings with
// hysteresis relative to that level, each crossing placed between samples by interpolation. The
// flat chain also notes where its level fell away for a while (dropouts).
class PulseMeter {
public:
    // Hysteresis: the signal must pass this fraction of the tracked level, on the far side of zero,
    // before a crossing counts. The level follows the highest half-cycle peaks, noise included, so a
    // small fraction still clears the noise near the zero line; a larger one loses weak short pulses
    // (after a low-pass, or under heavy hiss) far more often than it saves split ones.
    static constexpr double hysteresis_per_level = 0.03;
    // The level is the peak of each half cycle, decaying with this time constant (in seconds) until
    // the next one: a long half cycle ends at about half its peak, and where the oxide is worn and
    // the signal falls away the level follows within a pulse or two, so the weak pulses there still
    // clear the hysteresis.
    static constexpr double level_time_constant = 0.0003;
    // Below this level (relative to full scale, -80 dBFS) there is no signal to follow: the noise
    // of the lowest bits of a 16-bit recording makes no pulses.
    static constexpr double silence_level = 1e-4;

    // Float input beyond this (24 dB over full scale) is clamped, so that one absurd sample cannot
    // leave a level that takes seconds to decay.
    static constexpr double largest_sample = 16;

    // A dropout: the flat chain's half-cycle peaks fall below this share of the level before them
    // (or no crossing comes for longer than dropout_silence_seconds), and rise back above
    // recovered_share of it within longest_dropout_seconds; a longer fall is a new level or a gap,
    // and one shorter than shortest_dropout_seconds is no more than a weak pulse.
    static constexpr double dropout_share = 0.4;
    static constexpr double recovered_share = 0.6;
    static constexpr double dropout_silence_seconds = 1e-3;
    static constexpr double shortest_dropout_seconds = 2e-3;
    static constexpr double longest_dropout_seconds = 0.5;

    // The hum filter's memory follows a fall of the level (see FilterCascade::scale_hum_memory):
    // the level here is the flat signal's power over one long pulse; while it lies below
    // fallen_power_share of its slowly decaying peak, the filter's memory is scaled with it.
    static constexpr double power_window_seconds = 340e-6;
    static constexpr double fallen_power_share = 0.05;
    static constexpr double power_peak_time_constant = 0.02;
    // ... unless what the hum filter removes (hum, an offset) has more than this share of that peak.
    static constexpr double foreign_power_share = 1;

    // A half cycle this many times as long as the one before may hide whole cycles that were too
    // weak for the hysteresis: where the level falls away, the half cycle under way holds on to the
    // loud level while the weak signal crosses zero. Its samples are searched again with the
    // hysteresis relative to their own peak.
    static constexpr double hiding_half_cycle_ratio = 2.2;

    // Measures through both chains, or through the given one alone (one chain each, two meters can
    // measure the same samples side by side).
    explicit PulseMeter(double sample_rate, std::optional<Equalization> only = std::nullopt);
    // The same with a copy of clicks (fresh, made for this rate) as its click bridge: the copies
    // share the bridge's read-only shapes, so that the meters of many channels hold them once.
    PulseMeter(double sample_rate, const ClickBridge& clicks, std::optional<Equalization> only = std::nullopt);

    // Measures a block of samples (full scale +-1) and reports every pulse completed in it, up to
    // the last ClickBridge::holdback() samples, which wait for the next block or finish().
    void measure(std::span<const float> samples, PulseSink& sink) { measure_strided(samples.data(), samples.size(), 1, sink); }
    // The same for channel channel of a block of interleaved frames of channels channels (a last
    // frame cut short is left out).
    void measure_frames(std::span<const float> frames, std::size_t channels, std::size_t channel, PulseSink& sink)
    {
        const std::size_t count = channels > 0 ? frames.size() / channels : 0;
        if (count > 0) measure_strided(frames.data() + channel, count, channels, sink);
    }
    // One channel of interleaved frames for one meter, its pulses for one sink.
    struct Channel {
        PulseMeter* meter;
        std::size_t channel;
        PulseSink* sink;
    };
    // Measures a block of interleaved frames of channels channels on several meters at once, each
    // on its own channel, with the same pulses as measure_frames on each in turn. The meters run
    // through the filters two at a time: the filters' recursion bounds their speed by its latency,
    // and two independent ones in one loop overlap.
    static void measure_frames(std::span<const Channel> meters, std::span<const float> frames, std::size_t channels);
    // Measures the samples still held back: the recording has ended.
    void finish(PulseSink& sink);

    // Samples measured so far.
    std::uint64_t samples_measured() const { return sample_index_; }
    // The clicks taken out and the dropouts measured through so far.
    const RepairLog& repairs() const { return repairs_; }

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
        double last_flip = -1, flip_before = -1;  // when the trigger flipped last, and the time before
        double flip_level = 0;                    // the level at the last flip
    };

    // Where the flat chain's level stands against the level before a fall.
    struct DropoutWatch {
        double reference = 0;     // the usual half-cycle peak, followed slowly
        double last_flip = -1;    // time of the last crossing, in samples
        double fell = -1;         // where the level fell away, or -1
    };

    // Samples filtered at a time: small enough to stay in the cache.
    static constexpr std::size_t stretch_samples = 1024;
    // The buffers drop what lies out of reach once it fills this many stretches.
    static constexpr std::size_t stretches_dropped = 4;

    void measure_strided(const float* samples, std::size_t count, std::size_t stride, PulseSink& sink);
    // One stretch through the filters: count samples (stride floats apart) in, both chains'
    // signals out; leaving: the flat samples a power window before them (from first_leaving on).
    struct FilterStretch {
        const float* samples;
        std::size_t stride, count;
        double* flat;
        double* lifted;
        const double* leaving;
        std::size_t first_leaving;
    };
    // Makes room in the buffers for the next count samples (stride floats apart) and returns
    // their stretch; finish_stretch measures it once it has been filtered.
    FilterStretch begin_stretch(const float* samples, std::size_t count, std::size_t stride);
    void finish_stretch(const FilterStretch& stretch, PulseSink& sink);
    struct PowerWatch;
    static double filter_input(float sample);
    // One sample (stretch's i-th) through the filters and the power watch.
    [[gnu::always_inline]] void filter_step(FilterCascade& filters, PowerWatch& power, const FilterStretch& stretch,
                                            std::size_t i) const;
    template <bool>
    void filter_loop(const FilterStretch& stretch);
    void filter(const FilterStretch& stretch);
    // One meter's stretch through the fastest of those loops this processor runs.
    void filter_alone(const FilterStretch& stretch);
    // Two meters' stretches (of the same count) in one loop.
    template <class Cascades, bool>
    static void filter_loop(PulseMeter& first, const FilterStretch& first_stretch, PulseMeter& second,
                            const FilterStretch& second_stretch);
    static void filter(PulseMeter& first, const FilterStretch& first_stretch, PulseMeter& second,
                       const FilterStretch& second_stretch);
#if TURBOTAPE_SCAN_AVX2
    void filter_avx2(const FilterStretch& stretch);
    static void filter_avx2(PulseMeter& first, const FilterStretch& first_stretch, PulseMeter& second,
                            const FilterStretch& second_stretch);
    static void filter_avx512(PulseMeter& first, const FilterStretch& first_stretch, PulseMeter& second,
                              const FilterStretch& second_stretch);
#endif
    // Runs the triggers over the buffered signals up to time end (exclusive), then drops what
    // no repair reaches back to any more.
    void trigger_until(std::int64_t end, PulseSink& sink);
    // Runs one chain's trigger over a stretch of its signal, which begins at time first.
    template <bool watches_dropouts>
    void trigger(Trigger& trigger, const double* signal, std::size_t count, double first, Equalization equalization,
                 PulseSink& sink);
    // Where the chain's sample at time now (in samples) leaves the band around zero or passes the
    // threshold: x_seen and previous_seen are it and the sample before, seen as the trigger sees them.
    template <bool watches_dropouts>
    void cross(Trigger& trigger, Equalization equalization, const double* signal, double x_seen, double previous_seen,
               double threshold, double now, PulseSink& sink);
    // Emits the whole cycles hidden in the chain's signal (of the buffer) between times from and
    // to, while the trigger awaited its flip.
    void hidden_cycles(Trigger& trigger, Equalization equalization, const double* signal, double from, double to,
                       PulseSink& sink);
    // The trigger flipped in this direction, band_entered being where the far side was reached.
    void flip(Trigger& trigger, EdgeTracker& edge, double band_entered, Equalization equalization, Polarity polarity,
              PulseSink& sink);
    void watch_dropout(double peak, double now);

    // The flat signal's power over the last window and its slowly decaying peak (sums of squares).
    struct PowerWatch {
        double sum = 0;
        double peak = 0;
        double followed = 0;  // the power the filter's memory was last scaled to, 0: none
        double removed_peak = 0;  // of what the hum filter removes, over a window
        std::array<double, 2> inputs{};  // the last two inputs, the newest first
    };

    FilterCascade filters_;
    PowerWatch power_;
    std::size_t power_window_;  // samples
    double power_peak_decay_;   // per sample
    ClickBridge clicks_;
    double sample_rate_;
    double cycles_per_sample_;
    double level_decay_;  // per-sample factor of the level's decay
    std::uint64_t sample_index_ = 0;
    bool measures_flat_, measures_lifted_;
#if TURBOTAPE_SCAN_AVX2
    bool has_avx2_ = __builtin_cpu_supports("avx2");  // asked once for each meter
    bool has_avx512_ = __builtin_cpu_supports("avx512f");
#endif
    Trigger flat_, lifted_;
    DropoutWatch dropout_;
    RepairLog repairs_;
    // Both chains' signals, from buffer_start_ on (times in samples of the input; the first few
    // are the zeros the filters start from); the lifted one ends a sample earlier.
    std::vector<double> flat_signal_, lifted_signal_;
    std::int64_t buffer_start_ = -FilterCascade::lifted_delay;
    // The oldest time a search for hidden cycles looks back to: what lies before it is out of
    // reach of every repair, and goes from the buffers a few stretches later.
    std::int64_t history_start_ = -FilterCascade::lifted_delay;
    std::int64_t triggered_ = -FilterCascade::lifted_delay;  // the triggers have seen the times before
};

}  // namespace turbotape::scan
