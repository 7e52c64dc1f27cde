#include "scan/pulse_meter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#if TURBOTAPE_SCAN_AVX2
#include <immintrin.h>
#endif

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

// The loudest level the decay powers reach down from (a clamped sample through the filters stays
// far below it); a louder one takes the trigger's slower path.
constexpr double loudest_level = 64;
// The decay powers stop here: the relative error of a level from them (the rounding of one product
// per sample against one product) stays far below powers_error.
constexpr std::size_t most_decay_powers = 4096;

#if TURBOTAPE_SCAN_AVX2
// Bounds the relative difference between a threshold from the decay powers and the one the
// sample-by-sample product gives.
constexpr double powers_error = 1e-12;

// The largest of four.
__attribute__((target("avx2"))) inline double largest(__m256d v)
{
    const __m128d halves = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_max_sd(halves, _mm_unpackhi_pd(halves, halves)));
}

// Each of four the largest of it and those before it.
__attribute__((target("avx2"))) inline __m256d running_largest(__m256d v)
{
    v = _mm256_max_pd(v, _mm256_permute4x64_pd(v, 0x90));     // with the one before
    return _mm256_max_pd(v, _mm256_permute4x64_pd(v, 0x40));  // with the two before that
}

// Of four samples, a bit for each where cross() has something to do, or may have: x and previous
// are the samples and the ones before, seen the sign bit that turns them as the trigger sees them
// (the same as a product with -1 or 1), threshold each one's (to within powers_error).
__attribute__((target("avx2"))) inline unsigned wanted(__m256d x, __m256d previous, __m256d seen, __m256d threshold)
{
    const __m256d x_seen = _mm256_xor_pd(x, seen), previous_seen = _mm256_xor_pd(previous, seen);
    const __m256d negative = _mm256_sub_pd(_mm256_setzero_pd(), threshold);
    const __m256d left = _mm256_and_pd(_mm256_cmp_pd(previous_seen, negative, _CMP_LT_OQ),
                                       _mm256_cmp_pd(x_seen, negative, _CMP_GE_OQ));
    const __m256d passed = _mm256_cmp_pd(x_seen, threshold, _CMP_GT_OQ);
    // Too close to the threshold to tell: either magnitude within the rounding error of it.
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d low = _mm256_mul_pd(threshold, _mm256_set1_pd(1 - powers_error));
    const __m256d high = _mm256_mul_pd(threshold, _mm256_set1_pd(1 + powers_error));
    const __m256d x_size = _mm256_and_pd(x, magnitude), previous_size = _mm256_and_pd(previous, magnitude);
    const __m256d close = _mm256_or_pd(
        _mm256_and_pd(_mm256_cmp_pd(x_size, low, _CMP_GE_OQ), _mm256_cmp_pd(x_size, high, _CMP_LE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(previous_size, low, _CMP_GE_OQ), _mm256_cmp_pd(previous_size, high, _CMP_LE_OQ)));
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(left, passed), close)));
}
#endif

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
      decay_powers_(1, 1.0),
      measures_flat_(only != Equalization::treble_boost),
      measures_lifted_(only != Equalization::flat),
      flat_signal_(1, 0.0)  // the flat signal runs one sample ahead of the lifted one
{
    // The most the buffers hold (what a repair reaches, what waits to be dropped, a new stretch),
    // reserved at once so that growing never takes twice as much.
    const std::size_t most = clicks_.holdback() + (stretches_dropped + 2) * stretch_samples;
    flat_signal_.reserve(most);
    lifted_signal_.reserve(most);
    // In long double, so that each power lies within a rounding or two of the exact one.
    long double power = 1;
    while (decay_powers_.size() < most_decay_powers &&
           (decay_powers_.size() < 32 || loudest_level * decay_powers_.back() >= silence_level / 2)) {
        power *= level_decay_;
        decay_powers_.push_back(static_cast<double>(power));
    }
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

inline void PulseMeter::watch_dropout(double peak, double now)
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
[[gnu::always_inline]] inline void PulseMeter::cross(Trigger& t, Equalization equalization, const double* signal, double x_seen,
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
        ++t.flips;
        t.flip_before = t.last_flip;
        t.last_flip = entered;
        if constexpr (watches_dropouts) watch_dropout(peak, entered);
    }
}

template <bool watches_dropouts>
void PulseMeter::trigger_samples(Trigger& t, const double* signal, const double* buffer, std::size_t begin,
                                 std::size_t end, double first, Equalization equalization, PulseSink& sink)
{
    // What every sample changes stays in registers; the rest of the trigger is needed only where
    // the signal leaves the band or crosses it.
    double level = t.level, peak = t.half_cycle_peak, previous = t.previous;
    // Seen with its sign turned while the trigger is high, the signal does the same in both
    // directions: it leaves the band around zero from below and flips the trigger above it. One
    // path for both keeps the branches few; turning a sign is exact, so every time comes out the same.
    double sign = signs_seen[t.high];
    const double decay = level_decay_;
    double now = first + static_cast<double>(begin);
    for (std::size_t i = begin; i < end; ++i) {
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
}

#if TURBOTAPE_SCAN_AVX2
// Looks at eight samples at a time for the next one where cross() has something to do, and goes
// there directly: the branch per sample, which noise and the pulses' lengths make a guess, becomes
// one per crossing. The level over a block comes from the decay powers, the level at the last
// crossing times a power, in place of one product per sample; the thresholds from it differ
// from the sample-by-sample ones by a rounding error at most (powers_error), so every sample that
// lies that close to one is handed to cross() too, with the threshold and the level worked out
// sample by sample as trigger_samples() has them. The pulses come out the same to the bit. One
// chain's stretch after the other: taking turns block by block made the sink's work (a scan of
// each chain) slower than the triggers gained.
__attribute__((target("avx2"))) void PulseMeter::trigger_avx2(const double* flat, const double* lifted,
                                                               std::size_t count, double first, PulseSink& sink)
{
    constexpr std::size_t block = 8;
    const double* powers = decay_powers_.data();
    const std::size_t power_count = decay_powers_.size();
    const double decay = level_decay_;
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d silence = _mm256_set1_pd(silence_level);
    const __m256d hysteresis = _mm256_set1_pd(hysteresis_per_level);
    // One chain's trigger between blocks (from sample i on).
    struct Chain {
        Trigger& t;
        const double* signal;
        const double* buffer;
        Equalization equalization;
        // The level after sample set, which the thresholds of a block take from the powers, and
        // the level at the sample before the block, sample by sample.
        double level_set, level;
        std::size_t set;
        double peak, sign;
        __m256d block_peak;  // over the blocks passed since the last crossing
        std::size_t i;
    };
    auto start = [&](Trigger& t, const double* signal, Equalization equalization, auto watches)
                     __attribute__((target("avx2"))) {
        const double* buffer = signal - (static_cast<std::int64_t>(first) - buffer_start_);
        // The first sample's previous one is the trigger's, not the stretch's.
        trigger_samples<decltype(watches)::value>(t, signal, buffer, 0, 1, first, equalization, sink);
        return Chain{t, signal, buffer, equalization, t.level, t.level, 0, t.half_cycle_peak, signs_seen[t.high],
                     _mm256_setzero_pd(), 1};
    };
    // The next block of the chain's samples: passed, or gone through up to the first sample where
    // cross() is needed.
    auto step = [&](Chain& c, auto watches) __attribute__((target("avx2"))) {
        constexpr bool watches_dropouts = decltype(watches)::value;
        const std::size_t since = c.i - c.set;
        if (since + block > power_count) [[unlikely]] {
            // Beyond the powers the level lies below silence_level (unless it started louder than
            // loudest_level): then it no longer counts anywhere, the threshold is silence_level and
            // the next flip takes the half cycle's peak, just as with a level of 0.
            if (c.level_set * powers[since - 1] * (1 + powers_error) < silence_level) {
                c.level_set = c.level = 0;
                c.set = c.i - 1;
            } else {
                c.t.level = c.level;
                c.t.half_cycle_peak = std::max(c.peak, largest(c.block_peak));
                c.t.previous = c.signal[c.i - 1];
                trigger_samples<watches_dropouts>(c.t, c.signal, c.buffer, c.i, c.i + 1, first, c.equalization, sink);
                c.level_set = c.level = c.t.level;
                c.set = c.i;
                c.peak = c.t.half_cycle_peak;
                c.block_peak = _mm256_setzero_pd();
                c.sign = signs_seen[c.t.high];
                ++c.i;
            }
            return;
        }
        // The product sample by sample: cross() needs it at the sample it is given, and the next
        // block starts from it. Not a branch: the chain is short and leaves the blocks' tests alone.
        std::array<double, block> levels;
        for (double& l : levels) l = c.level *= decay;
        const double* x = c.signal + c.i;
        // The hysteresis times the powers first: that product need not wait for the level.
        const __m256d level_set = _mm256_set1_pd(c.level_set);
        const __m256d threshold_low = _mm256_max_pd(
            _mm256_mul_pd(level_set, _mm256_mul_pd(hysteresis, _mm256_loadu_pd(powers + since))), silence);
        const __m256d threshold_high = _mm256_max_pd(
            _mm256_mul_pd(level_set, _mm256_mul_pd(hysteresis, _mm256_loadu_pd(powers + since + 4))), silence);
        const __m256d seen = _mm256_and_pd(_mm256_set1_pd(c.sign), _mm256_set1_pd(-0.0));
        const __m256d x_low = _mm256_loadu_pd(x), x_high = _mm256_loadu_pd(x + 4);
        const unsigned wanted_mask = wanted(x_low, _mm256_loadu_pd(x - 1), seen, threshold_low) |
                                     wanted(x_high, _mm256_loadu_pd(x + 3), seen, threshold_high) << 4;
        const __m256d size_low = _mm256_and_pd(x_low, magnitude), size_high = _mm256_and_pd(x_high, magnitude);
        if (wanted_mask == 0) {
            c.block_peak = _mm256_max_pd(c.block_peak, _mm256_max_pd(size_low, size_high));
            c.i += block;
            return;
        }
        // The half cycle's peak up to each sample of the block, worked out while the tests are:
        // the next block's thresholds wait for it.
        std::array<double, block> peaks;
        const __m256d peak_before = _mm256_set1_pd(std::max(c.peak, largest(c.block_peak)));
        const __m256d peaks_low = _mm256_max_pd(running_largest(size_low), peak_before);
        _mm256_storeu_pd(peaks.data(), peaks_low);
        _mm256_storeu_pd(peaks.data() + 4,
                         _mm256_max_pd(running_largest(size_high), _mm256_permute4x64_pd(peaks_low, 0xff)));
        // The samples for cross() one after the other, until the trigger flips: the sign and the
        // thresholds of the samples after a flip change, those after anything else do not.
        for (unsigned remaining = wanted_mask; remaining != 0; remaining &= remaining - 1) {
            const auto lane = static_cast<unsigned>(std::countr_zero(remaining));
            const std::size_t at = c.i + lane;
            Trigger& t = c.t;
            t.level = levels[lane];
            t.half_cycle_peak = peaks[lane];
            const bool was_high = t.high;
            cross<watches_dropouts>(t, c.equalization, c.buffer, c.sign * c.signal[at], c.sign * c.signal[at - 1],
                                    std::max(hysteresis_per_level * levels[lane], silence_level),
                                    first + static_cast<double>(at), sink);
            if (t.high != was_high) {
                // A flip takes the larger of level and peak: where the level from the powers shows
                // which, the next block need not wait for the product.
                if (__builtin_expect(c.level_set * powers[since + lane] * (1 + powers_error) < peaks[lane], 1))
                    c.level = peaks[lane];
                else
                    c.level = t.level;
                c.level_set = c.level;
                c.set = at;
                c.peak = t.half_cycle_peak;
                c.block_peak = _mm256_setzero_pd();
                c.sign = signs_seen[t.high];
                c.i = at + 1;
                return;
            }
        }
        // No flip in the block.
        c.level = levels[block - 1];
        c.peak = peaks[block - 1];
        c.block_peak = _mm256_setzero_pd();
        c.i += block;
    };
    auto finish = [&](Chain& c, auto watches) __attribute__((target("avx2"))) {
        c.t.level = c.level;
        c.t.half_cycle_peak = std::max(c.peak, largest(c.block_peak));
        c.t.previous = c.signal[c.i - 1];
        trigger_samples<decltype(watches)::value>(c.t, c.signal, c.buffer, c.i, count, first, c.equalization, sink);
    };
    const std::true_type watching;
    const std::false_type not_watching;
    if (flat != nullptr) {
        Chain f = start(flat_, flat, Equalization::flat, watching);
        while (f.i + block <= count) step(f, watching);
        finish(f, watching);
    }
    if (lifted != nullptr) {
        Chain l = start(lifted_, lifted, Equalization::treble_boost, not_watching);
        while (l.i + block <= count) step(l, not_watching);
        finish(l, not_watching);
    }
}
#endif

template <bool watches_dropouts>
void PulseMeter::trigger(Trigger& trigger, const double* signal, std::size_t count, double first,
                         Equalization equalization, PulseSink& sink)
{
    const double* buffer = signal - (static_cast<std::int64_t>(first) - buffer_start_);
    // A local copy: the sink may be called at any sample, and members would have to go back to
    // memory around every possible call.
    Trigger t = trigger;
    trigger_samples<watches_dropouts>(t, signal, buffer, 0, count, first, equalization, sink);
    trigger = t;
}

void PulseMeter::trigger_until(std::int64_t end, PulseSink& sink)
{
    if (end > triggered_) {
        const auto from = static_cast<std::size_t>(triggered_ - buffer_start_);
        const auto count = static_cast<std::size_t>(end - triggered_);
        const auto first = static_cast<double>(triggered_);
        bool in_blocks = false;
#if TURBOTAPE_SCAN_AVX2
        // Blocks need a few samples: the first sample's previous one is the trigger's.
        constexpr std::size_t fewest = 16;
        // Blocks of eight samples pay where the triggers flip once in five samples or less often
        // (a tape's pulses at 44.1 kHz and more); a weak tape under noise, noise alone or a low
        // rate go faster sample by sample. Either way the pulses are the same.
        constexpr std::size_t fewest_samples_per_flip = 5;
        const Trigger& watched = measures_flat_ ? flat_ : lifted_;
        const std::uint64_t flips_before = watched.flips;
        in_blocks = has_avx2_ && count >= fewest && flips_sparse_;
        if (in_blocks)
            trigger_avx2(measures_flat_ ? flat_signal_.data() + from : nullptr,
                         measures_lifted_ ? lifted_signal_.data() + from : nullptr, count, first, sink);
#endif
        if (!in_blocks && measures_flat_)
            trigger<true>(flat_, flat_signal_.data() + from, count, first, Equalization::flat, sink);
        if (!in_blocks && measures_lifted_)
            trigger<false>(lifted_, lifted_signal_.data() + from, count, first, Equalization::treble_boost, sink);
#if TURBOTAPE_SCAN_AVX2
        flips_sparse_ = (watched.flips - flips_before) * fewest_samples_per_flip <= count;
#endif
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

template <bool>
[[gnu::always_inline]] inline void PulseMeter::filter_loop(const FilterStretch& stretch)
{
    FilterCascade filters = filters_;
    PowerWatch power = power_;
    const float* samples = stretch.samples;
    double* flat = stretch.flat;
    double* lifted = stretch.lifted;
    const double* leaving = stretch.leaving;
    const double window = static_cast<double>(power_window_);
    for (std::size_t i = 0; i < stretch.count; ++i) {
        // Out-of-range input (NaN, infinities, absurd floats) would stick in the filters' state.
        const float sample = samples[i * stretch.stride];
        const double x = std::isfinite(sample) ? std::clamp(double(sample), -largest_sample, largest_sample) : 0.0;
        const FilterCascade::Output out = filters.process(x);
        flat[i] = out.flat;
        lifted[i] = out.lifted;
        const double gone = i >= stretch.first_leaving ? leaving[i] : 0.0;
        // The window's change first: the running sum then takes one add from sample to sample.
        power.sum = std::max(0.0, power.sum + (out.flat * out.flat - gone * gone));
        power.peak = std::max(power.sum, power.peak * power_peak_decay_);
        // What the hum filter takes away (the input as it was when this output's sample came in,
        // less the output), and its peak: hum or an offset far louder than the tape is no longer
        // the tape's own, and must stay in the memory whatever the tape does.
        const double removed = power.inputs[1] - out.flat;
        power.inputs[1] = power.inputs[0];
        power.inputs[0] = x;
        power.removed_peak = std::max(removed * removed * window, power.removed_peak * power_peak_decay_);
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
    filters_ = filters;
    power_ = power;
}

void PulseMeter::filter(const FilterStretch& stretch) { filter_loop<false>(stretch); }

#if TURBOTAPE_SCAN_AVX2
// The same loop for processors with 256-bit vectors, where the four lanes of the filters stay in
// one register each; no fused multiply-add, so every result is the same as the other loop's.
__attribute__((target("avx2"))) void PulseMeter::filter_avx2(const FilterStretch& stretch)
{
    filter_loop<true>(stretch);
}
#endif

void PulseMeter::measure_strided(const float* samples, std::size_t count, std::size_t stride, PulseSink& sink)
{
    while (count > 0) {
        const std::size_t n = std::min(count, stretch_samples);
        const std::size_t old = flat_signal_.size();
        flat_signal_.resize(old + n);
        lifted_signal_.resize(old - 1 + n);
        double* flat = flat_signal_.data() + old;
        double* lifted = lifted_signal_.data() + old - 1;
        // Recounted for every stretch: a repair may have changed the samples since they came.
        power_.sum = 0;
        for (std::size_t k = old > power_window_ ? old - power_window_ : 0; k < old; ++k)
            power_.sum += flat_signal_[k] * flat_signal_[k];
        const FilterStretch stretch{samples, stride, n, flat, lifted, flat - static_cast<std::ptrdiff_t>(power_window_),
                                    old >= power_window_ ? 0 : power_window_ - old};
#if TURBOTAPE_SCAN_AVX2
        if (has_avx2_) filter_avx2(stretch);
        else
#endif
            filter(stretch);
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
