#include "turbotape/scan/pulse_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "turbotape/format/tap.hpp"

namespace turbotape::scan {

constinit const std::array<std::uint8_t, PulseHistogram::longest_binned_cycles> PulseHistogram::bin_of_cycles =
    detail::bins_of_cycles<PulseHistogram::longest_binned_cycles>(lowest_us, bin_ratio, bin_count);

namespace {

// Where the short cluster is sought: Turbo Tape's 0 at tape speeds from 130 % down to the decoder's
// threshold, beyond which the recording cannot be read anyway.
constexpr double shortest_short_us = nominal_short_us / 1.3;
// The long cluster lies near this multiple of the short one (15 samples to 9), within +-4 %; the
// ROM format's short pulses (363 us, 1.78 times a Turbo 0) stay outside.
constexpr double long_per_short = 15.0 / 9.0;
constexpr double long_search_ratio = 1.04;
// A ROM-format recording is found by its three clusters together: every bin where a medium
// cluster may lie (tape speeds from 130 % down to 74 %) is tried, with the short cluster 1.33 to
// 1.55 times shorter (1.375 on the ROM's nominal lengths, 1.5 in tapecast's), which keeps a Turbo
// Tape long pulse of a mixed recording (1.6 times shorter than tapecast's medium) out, and the
// long one 1.2 to 1.4 times longer (1.30 nominal, 1.25 tapecast's); the trio whose smallest
// cluster is largest wins. The short pulses outnumber the medium ones, so on a slow tape, where
// they reach the medium ones' range, the medium peak alone would be taken for their own.
constexpr double lowest_rom_medium_us = nominal_rom_medium_us / 1.3;
constexpr double highest_rom_medium_us = nominal_rom_medium_us / 0.74;
constexpr double rom_short_below_medium_least = 1.33;
constexpr double rom_short_below_medium_most = 1.55;
constexpr double rom_long_above_medium_least = 1.2;
constexpr double rom_long_above_medium_most = 1.4;
// A cluster needs this many pulses to count: a Turbo Tape pilot alone has 630 of the long ones.
constexpr std::uint64_t minimum_cluster_pulses = 256;

}  // namespace

double cycles_to_us(double cycles) { return cycles * 1e6 / format::tap::pal_clock; }
double us_to_cycles(double us) { return us * format::tap::pal_clock / 1e6; }

double PulseHistogram::bin_low_us(std::size_t bin) { return lowest_us * std::pow(bin_ratio, static_cast<double>(bin)); }

std::uint64_t PulseHistogram::total() const
{
    std::uint64_t n = 0;
    for (std::size_t bin = 0; bin < bin_count; ++bin) n += count(bin);
    return n;
}

std::size_t PulseHistogram::peak_bin(double low_us, double high_us) const
{
    std::size_t best = bin_count;
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        const double centre = std::sqrt(bin_low_us(bin) * bin_high_us(bin));
        if (centre < low_us || centre > high_us) continue;
        if (best == bin_count || count(bin) > count(best)) best = bin;
    }
    return best;
}

std::pair<double, std::uint64_t> PulseHistogram::cluster_around(double centre_us) const
{
    double sum = 0;
    std::uint64_t n = 0;
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        const double centre = std::sqrt(bin_low_us(bin) * bin_high_us(bin));
        if (centre < centre_us / cluster_half_width || centre > centre_us * cluster_half_width) continue;
        sum += bins_[bin].sum_cycles;
        n += count(bin);
    }
    return {n ? cycles_to_us(sum / static_cast<double>(n)) : 0.0, n};
}

std::uint64_t PulseHistogram::pulses_between(double low_us, double high_us) const
{
    std::uint64_t n = 0;
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        const double centre = std::sqrt(bin_low_us(bin) * bin_high_us(bin));
        if (centre > low_us && centre < high_us) n += count(bin);
    }
    return n;
}

Clusters PulseHistogram::clusters() const
{
    Clusters result;
    const std::size_t short_peak = peak_bin(shortest_short_us, cycles_to_us(decoder_threshold_cycles));
    if (short_peak == bin_count || count(short_peak) == 0) return result;
    const double short_centre = std::sqrt(bin_low_us(short_peak) * bin_high_us(short_peak));
    const double long_guess = short_centre * long_per_short;
    const std::size_t long_peak = peak_bin(long_guess / long_search_ratio, long_guess * long_search_ratio);
    if (long_peak == bin_count || count(long_peak) == 0) return result;
    const double long_centre = std::sqrt(bin_low_us(long_peak) * bin_high_us(long_peak));

    std::tie(result.short_us, result.short_pulses) = cluster_around(short_centre);
    std::tie(result.long_us, result.long_pulses) = cluster_around(long_centre);
    const double gap = result.long_us - result.short_us;
    result.between = pulses_between(result.short_us + gap / 4, result.long_us - gap / 4);
    // Both clusters together: a short pulse beside long ones measures a little long, and the other
    // way round, which the sum evens out.
    result.speed_percent = 100 * (nominal_short_us + nominal_long_us) / (result.short_us + result.long_us);
    result.found = result.short_pulses >= minimum_cluster_pulses && result.long_pulses >= minimum_cluster_pulses;
    return result;
}

RomClusters PulseHistogram::rom_clusters() const
{
    RomClusters result;
    auto centre_of = [](std::size_t bin) { return std::sqrt(bin_low_us(bin) * bin_high_us(bin)); };
    std::uint64_t best_smallest = 0;
    for (std::size_t medium_bin = 0; medium_bin < bin_count; ++medium_bin) {
        const double medium_centre = centre_of(medium_bin);
        if (medium_centre < lowest_rom_medium_us || medium_centre > highest_rom_medium_us || count(medium_bin) == 0)
            continue;
        // Only a bin that is the peak of its own neighbourhood can be a cluster's centre.
        if ((medium_bin > 0 && count(medium_bin - 1) > count(medium_bin)) ||
            (medium_bin + 1 < bin_count && count(medium_bin + 1) > count(medium_bin)))
            continue;
        const std::size_t short_peak =
            peak_bin(medium_centre / rom_short_below_medium_most, medium_centre / rom_short_below_medium_least);
        const std::size_t long_peak =
            peak_bin(medium_centre * rom_long_above_medium_least, medium_centre * rom_long_above_medium_most);
        if (short_peak == bin_count || long_peak == bin_count) continue;
        RomClusters trio;
        std::tie(trio.short_us, trio.short_pulses) = cluster_around(centre_of(short_peak));
        std::tie(trio.medium_us, trio.medium_pulses) = cluster_around(medium_centre);
        std::tie(trio.long_us, trio.long_pulses) = cluster_around(centre_of(long_peak));
        const std::uint64_t smallest = std::min({trio.short_pulses, trio.medium_pulses, trio.long_pulses});
        if (smallest <= best_smallest) continue;
        best_smallest = smallest;
        result = trio;
    }
    if (best_smallest == 0) return result;
    result.speed_percent = 100 * (nominal_rom_short_us + nominal_rom_medium_us + nominal_rom_long_us) /
                           (result.short_us + result.medium_us + result.long_us);
    result.found = result.short_pulses >= minimum_cluster_pulses && result.medium_pulses >= minimum_cluster_pulses &&
                   result.long_pulses >= minimum_cluster_pulses;
    return result;
}

PulseTally PulseHistogram::tally(const Clusters& clusters) const
{
    PulseTally tally;
    tally.shorter = shorter();
    tally.longer = longer_;
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        const double centre = std::sqrt(bin_low_us(bin) * bin_high_us(bin));
        const std::uint64_t n = count(bin);
        if (centre < clusters.short_us / cluster_half_width) tally.shorter += n;
        else if (centre <= clusters.short_us * cluster_half_width) tally.short_pulses += n;
        else if (centre < clusters.long_us / cluster_half_width) tally.between += n;
        else if (centre <= clusters.long_us * cluster_half_width) tally.long_pulses += n;
        else tally.longer += n;
    }
    return tally;
}

namespace {

// The loop of EdgeStatistics::neighbours over count pulses from lengths on, each compared with the
// one and the two before it; written once, built for any processor and for 256-bit vectors.
// Whether a pulse repeats one of its two neighbours and whether it steps from the one before
// either way round, in doubles as the (float) lengths come, without branches: on a tape's data either
// answer is as good as random. Each pulse's tests stand alone, so the loop takes several at once.
[[gnu::always_inline]] inline std::pair<std::size_t, std::size_t> count_neighbours(const float* lengths, std::size_t count)
{
    constexpr double same = EdgeStatistics::same_length_ratio;
    constexpr double least = EdgeStatistics::rom_step_least, most = EdgeStatistics::rom_step_most;
    std::size_t repeats = 0, steps = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The two before the first lie before lengths (kept from the window before): negative
        // offsets from the pulse itself, never an index that wraps around.
        const float* pulse = lengths + i;
        const double length = pulse[0], last = pulse[-1], before = pulse[-2];
        const double same_most = length * same;
        repeats += static_cast<std::size_t>(((length <= last * same) & (last <= same_most)) |
                                            ((length <= before * same) & (before <= same_most)));
        steps += static_cast<std::size_t>(((last > 0) & (length >= last * least) & (length <= last * most)) |
                                          ((length > 0) & (last >= length * least) & (last <= length * most)));
    }
    return {repeats, steps};
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
#define TURBOTAPE_NEIGHBOURS_AVX2 1
// No fused multiply-add: every result is the same as the other loop's.
__attribute__((target("avx2"))) std::pair<std::size_t, std::size_t> count_neighbours_avx2(const float* lengths,
                                                                                          std::size_t count)
{
    return count_neighbours(lengths, count);
}
#else
#define TURBOTAPE_NEIGHBOURS_AVX2 0
#endif

}  // namespace

EdgeStatistics::NeighbourCounts EdgeStatistics::neighbours(std::size_t count) const
{
    // The lengths as floats, each rounded once.
    std::array<float, kept_before + window_pulses> rounded;
    for (std::size_t i = 0; i < kept_before + count; ++i) rounded[i] = static_cast<float>(window_[i]);
    const float* lengths = rounded.data() + kept_before;
#if TURBOTAPE_NEIGHBOURS_AVX2
    const auto [repeats, steps] =
        __builtin_cpu_supports("avx2") ? count_neighbours_avx2(lengths, count) : count_neighbours(lengths, count);
#else
    const auto [repeats, steps] = count_neighbours(lengths, count);
#endif
    return {repeats, steps};
}

void EdgeStatistics::end_window(bool judged)
{
    const NeighbourCounts counts = neighbours(filled_);
    rom_steps_ += counts.steps;
    const double* lengths = window_.data() + kept_before;
    if (judged && static_cast<double>(counts.repeats) >= tape_like_share * static_cast<double>(filled_)) {
        // Both histograms in one loop: each waits on its bins where pulses repeat, the two side
        // by side wait half as long.
        for (std::size_t i = 0; i < filled_; ++i) {
            all_pulses_.add(lengths[i]);
            histogram_.add(static_cast<float>(lengths[i]));
        }
        tape_repeats_ += counts.repeats;
    } else {
        for (std::size_t i = 0; i < filled_; ++i) all_pulses_.add(lengths[i]);
    }
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(filled_), kept_before, window_.begin());
    filled_ = 0;
}

void EdgeStatistics::judge_window() { end_window(true); }

void EdgeStatistics::finish() { end_window(filled_ >= shortest_last_window); }

void PolarityAnalysis::finish()
{
    for (auto& edge : edges_) edge.finish();
}

Polarity PolarityAnalysis::likely_polarity() const
{
    // Measured at the wrong edges every pulse is the mean of its two neighbours. On a ROM-format
    // recording, whose bits pair a short pulse with a medium one, that gives lengths of their own
    // (short and medium merge into one between them), which repeat as well as the true ones do,
    // and under wow or flutter even fill three clusters of their own: there the steps between
    // neighbours tell.
    const EdgeStatistics& normal = edge(Polarity::normal);
    const EdgeStatistics& inverted = edge(Polarity::inverted);
    const bool rom = normal.histogram().rom_clusters().found || inverted.histogram().rom_clusters().found;
    if (rom && normal.rom_steps() != inverted.rom_steps())
        return inverted.rom_steps() > normal.rom_steps() ? Polarity::inverted : Polarity::normal;
    // On a Turbo Tape recording the wrong edges put a length between the true ones wherever a
    // short and a long pulse meet: fewer pulses repeat one of the lengths just before them, and
    // fewer stretches look like a tape.
    return inverted.tape_repeats() > normal.tape_repeats() ? Polarity::inverted : Polarity::normal;
}

bool PolarityAnalysis::has_tape_signal(Polarity polarity) const
{
    const EdgeStatistics& statistics = edge(polarity);
    return statistics.tape_pulses() >= minimum_tape_pulses &&
           (statistics.histogram().clusters().found || statistics.histogram().rom_clusters().found);
}

Reading best_reading(const std::array<PolarityAnalysis, 2>& chains, std::optional<Polarity> polarity)
{
    Reading best;
    bool first = true;
    for (Equalization e : {Equalization::flat, Equalization::treble_boost}) {
        const PolarityAnalysis& analysis = chains[equalization_index(e)];
        Reading reading{e, polarity ? *polarity : analysis.likely_polarity(), 0};
        reading.strength = static_cast<double>(analysis.edge(reading.polarity).tape_repeats());
        if (e == Equalization::treble_boost) reading.strength /= lifted_chain_advantage;
        if (first || reading.strength > best.strength) best = reading;
        first = false;
    }
    return best;
}

}  // namespace turbotape::scan
