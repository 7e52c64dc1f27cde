// What the measured pulses say: where their lengths cluster, whether they look like a tape at all,
// and which edge direction gives the tighter clusters. All of it streams: nothing grows with the
// length of the recording.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "turbotape/format/rom_tape.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/scan/pulse_sink.hpp"

namespace turbotape::scan {

// Nominal Turbo Tape pulses, in microseconds: a 0 and a 1 at normal tape speed.
constexpr double nominal_short_us = 9 * 1e6 / 44100;   // about 204 us
constexpr double nominal_long_us = 15 * 1e6 / 44100;   // about 340 us
// The decoder's threshold: a pulse longer than this many C64 cycles reads as a 1.
constexpr double decoder_threshold_cycles = format::turbo_tape::tap_long_pulse_above;

// Nominal ROM-format pulses, in microseconds: the lengths the ROM's loader expects. Recordings
// place them anywhere near: tapecast's are 363, 544 and 680 us, a real tape's differ from machine
// to machine.
constexpr double nominal_rom_short_us = format::rom_tape::short_pulse_cycles * 1e6 / format::tap::pal_clock;    // about 390 us
constexpr double nominal_rom_medium_us = format::rom_tape::medium_pulse_cycles * 1e6 / format::tap::pal_clock;  // about 536 us
constexpr double nominal_rom_long_us = format::rom_tape::long_pulse_cycles * 1e6 / format::tap::pal_clock;      // about 698 us

// Converts between C64 (PAL) cycles and microseconds.
double cycles_to_us(double cycles);
double us_to_cycles(double us);

// The two Turbo Tape clusters found in a histogram.
struct Clusters {
    bool found = false;
    double short_us = 0;             // mean length of the short cluster
    double long_us = 0;              // mean length of the long cluster
    std::uint64_t short_pulses = 0;  // pulses within the short cluster
    std::uint64_t long_pulses = 0;
    std::uint64_t between = 0;       // pulses in the middle half of the gap between the clusters
    double speed_percent = 0;        // tape speed the clusters imply, 100 = nominal
};

// The three clusters of the ROM's own format found in a histogram: short and medium pulses pair
// into the bits, a long one starts each byte.
struct RomClusters {
    bool found = false;
    double short_us = 0;  // mean lengths of the three clusters
    double medium_us = 0;
    double long_us = 0;
    std::uint64_t short_pulses = 0;  // pulses within each cluster
    std::uint64_t medium_pulses = 0;
    std::uint64_t long_pulses = 0;
    double speed_percent = 0;  // tape speed against the ROM's nominal lengths, 100 = nominal
};

// Every pulse of a histogram, those outside its bins as well, by where its length lies against two
// clusters: within one of them (PulseHistogram::cluster_half_width of its mean), between them,
// or shorter or longer than both. Each pulse is counted once; without clusters (their lengths 0)
// every pulse is longer.
struct PulseTally {
    std::uint64_t shorter = 0;       // shorter than the short cluster
    std::uint64_t short_pulses = 0;  // within the short cluster
    std::uint64_t between = 0;       // between the two clusters
    std::uint64_t long_pulses = 0;   // within the long cluster
    std::uint64_t longer = 0;        // longer than the long cluster

    std::uint64_t total() const { return shorter + short_pulses + between + long_pulses + longer; }
};

namespace detail {

// The bin of each whole number of cycles below cycles (bins: none) for bins whose edges start at
// lowest_us and grow by ratio; made by repeated multiplication where bin_low_us uses pow, which
// is as good here: no edge lies within a hundredth of a cycle of a whole number.
template <std::size_t cycles>
constexpr std::array<std::uint8_t, cycles> bins_of_cycles(double lowest_us, double ratio, std::size_t bins)
{
    std::array<std::uint8_t, cycles> table{};
    std::size_t bin = 0;
    double high_us = lowest_us * ratio;  // the upper edge of bin
    for (std::size_t c = 0; c < cycles; ++c) {
        const double us = static_cast<double>(c) * 1e6 / format::tap::pal_clock;
        while (bin < bins && us >= high_us) ++bin, high_us *= ratio;
        table[c] = static_cast<std::uint8_t>(us < lowest_us ? bins : bin);
    }
    return table;
}

// The first whole number of cycles at or beyond the upper edge of the last of bins bins (edges
// as in bins_of_cycles): every shorter length from lowest_us on falls in one of them.
constexpr std::size_t cycles_beyond_bins(double lowest_us, double ratio, std::size_t bins)
{
    double high_us = lowest_us;
    for (std::size_t bin = 0; bin < bins; ++bin) high_us *= ratio;
    std::size_t cycles = 0;
    while (static_cast<double>(cycles) * 1e6 / format::tap::pal_clock < high_us) ++cycles;
    return cycles;
}

}  // namespace detail

// Histogram of pulse lengths in logarithmic bins, each bin_ratio wider than the last, so that a
// cluster spreads over the same number of bins at any tape speed.
class PulseHistogram {
public:
    static constexpr double lowest_us = 50;     // the first bin starts here
    static constexpr double bin_ratio = 1.03;   // each bin 3 % wider than the one before
    static constexpr std::size_t bin_count = 124;  // up to about 1950 us: the ROM format's slowest pulses
    // A cluster: lengths within +-6 % of its peak, narrow enough to keep the ROM format's short
    // pulses (363 us) out of the Turbo Tape long ones (340 us).
    static constexpr double cluster_half_width = 1.06;

    // The bin of a pulse of each whole number of cycles (bin_count: none), so that filing a pulse
    // costs one look-up; edges fall on whole cycles, well within a bin's width. One table for every
    // histogram: the eight of a channel would otherwise crowd each other out of the cache.
    static constexpr std::size_t longest_binned_cycles =
        detail::cycles_beyond_bins(lowest_us, bin_ratio, bin_count);  // the last bin's upper edge, rounded up
    static_assert(bin_count < 256);
    // Worked out at compile time (see pulse_statistics.cpp) and defined there once, read-only.
    static const std::array<std::uint8_t, longest_binned_cycles> bin_of_cycles;

    // Files one pulse (in cycles); one outside the bins is counted as shorter or longer than them
    // (a length that is no number as shorter: the TAP encoder writes it as the shortest pulse).
    void add(double cycles)
    {
        if (!(cycles >= 0)) {
            ++shorter_;
            return;
        }
        if (cycles >= static_cast<double>(longest_binned_cycles)) {
            ++longer_;
            return;
        }
        // In range here, so the plain conversion (to int) serves.
        Bin& bin = bins_[bin_of_cycles[static_cast<std::size_t>(static_cast<int>(cycles))]];
        ++bin.count;
        bin.sum_cycles += cycles;
    }
    std::uint64_t count(std::size_t bin) const { return bins_[bin].count; }
    // Pulses within the bins, and those shorter or longer than every bin.
    std::uint64_t total() const;
    std::uint64_t shorter() const { return shorter_ + bins_[bin_count].count; }
    std::uint64_t longer() const { return longer_; }
    // Lower and upper edge of a bin, in microseconds.
    static double bin_low_us(std::size_t bin);
    static double bin_high_us(std::size_t bin) { return bin_low_us(bin + 1); }
    // The short and long clusters of a Turbo Tape recording, if there are both.
    Clusters clusters() const;
    // The short, medium and long clusters of a ROM-format recording, if there are all three.
    RomClusters rom_clusters() const;
    // This histogram's pulses against clusters (found in this histogram or another one): a bin
    // counts where its centre lies.
    PulseTally tally(const Clusters& clusters) const;

private:
    // Mean length in microseconds and count of the pulses within cluster_half_width of centre_us.
    std::pair<double, std::uint64_t> cluster_around(double centre_us) const;
    std::uint64_t pulses_between(double low_us, double high_us) const;
    std::size_t peak_bin(double low_us, double high_us) const;

    // A bin's count beside its summed lengths (cycles), so that filing a pulse touches one place.
    struct Bin {
        std::uint64_t count = 0;
        double sum_cycles = 0;
    };
    // One more past the last: the pulses shorter than the first bin, filed like the others so that
    // the common case takes no branch of its own.
    std::array<Bin, bin_count + 1> bins_{};
    std::uint64_t shorter_ = 0;  // the rest of the shorter ones: below zero, or no number
    std::uint64_t longer_ = 0;
};

// Statistics of one edge direction: a histogram of every pulse, and the statistics that judge the
// signal, kept only over stretches that look like a tape: windows of consecutive pulses in which
// most pulses repeat the length of one of the two before them (a tape holds few distinct lengths;
// noise and silence do not).
class EdgeStatistics {
public:
    static constexpr std::size_t window_pulses = 256;
    static constexpr double same_length_ratio = 1.1;  // lengths within +-10 % count as the same
    static constexpr double tape_like_share = 0.6;    // noise reaches about 0.35
    static constexpr std::size_t shortest_last_window = 64;  // a shorter tail of pulses is ignored

    // Takes the next pulse of this direction, in cycles.
    void add(double cycles)
    {
        if (file(cycles)) judge_window();
    }
    // The same in two steps: files the pulse, and tells whether its window is full, which
    // judge_window() must then take before the next pulse.
    bool file(double cycles)
    {
        window_[kept_before + filled_++] = cycles;
        return filled_ == window_pulses;
    }
    void judge_window();
    // Judges the pulses of an unfinished window at the end of the recording.
    void finish();
    // Pulses of tape-like windows within the histogram's range, and their histogram.
    std::uint64_t tape_pulses() const { return histogram_.total(); }
    // Pulses of tape-like windows that repeated one of the two lengths before them: how tightly
    // this direction's lengths cluster, counted finer than whole windows.
    std::uint64_t tape_repeats() const { return tape_repeats_; }
    // Pulses that stand to the one before as a ROM-format bit's medium pulse to its short one,
    // either way round: half of a ROM-format recording's data pulses between the right edges,
    // few between the wrong ones, where each pulse is the mean of two neighbours. Neighbours share
    // the tape's speed, so wow and flutter leave the count as it is.
    std::uint64_t rom_steps() const { return rom_steps_ + neighbours(filled_).steps; }
    static constexpr double rom_step_least = 1.38;  // tapecast's 1.5, the ROM's nominal 1.375
    static constexpr double rom_step_most = 1.62;   // below a Turbo Tape 1 against a 0 (1.67)
    const PulseHistogram& histogram() const { return histogram_; }
    // Every pulse of this direction, tape-like or not: what its TAP data holds. Like histogram(),
    // it takes a window's pulses when the window ends: complete once finish() has been called.
    const PulseHistogram& all_pulses() const { return all_pulses_; }

private:
    // The repeats and ROM steps among the first count pulses of the window, each against the
    // pulses before it, in the window or the one before.
    struct NeighbourCounts {
        std::size_t repeats = 0;
        std::size_t steps = 0;
    };
    NeighbourCounts neighbours(std::size_t count) const;
    // Ends the window of filled_ pulses: files them in the histogram of all pulses, counts their
    // steps, judges them where judged is true (else they are left out of the tape-like ones), and
    // keeps the last two for the next window's first ones.
    void end_window(bool judged);

    // Lengths in cycles: the last two pulses before the window, then the window's pulses. They
    // go to the histograms, and are compared with their neighbours (as floats), a window at a
    // time: a pulse then costs its store alone, and the loops over the window stay in the cache
    // and take several pulses at once.
    static constexpr std::size_t kept_before = 2;
    std::array<double, kept_before + window_pulses> window_{};
    std::size_t filled_ = 0;
    std::uint64_t tape_repeats_ = 0;
    std::uint64_t rom_steps_ = 0;
    PulseHistogram histogram_;
    PulseHistogram all_pulses_;
};

// Both edge directions of one channel, side by side, and the polarity they suggest.
class PolarityAnalysis {
public:
    // Fewer tape-like pulses than this means there is no tape signal (a pilot alone has 5040).
    static constexpr std::uint64_t minimum_tape_pulses = 1024;

    // Takes the next pulse of one direction, in cycles.
    void add(Polarity polarity, double cycles) { edges_[polarity_index(polarity)].add(cycles); }
    // The same in two steps (see EdgeStatistics::file): true when judge(polarity) must follow.
    bool file(Polarity polarity, double cycles) { return edges_[polarity_index(polarity)].file(cycles); }
    void judge(Polarity polarity) { edges_[polarity_index(polarity)].judge_window(); }
    // Ends both directions' last windows; call once the recording has ended.
    void finish();
    const EdgeStatistics& edge(Polarity polarity) const { return edges_[polarity_index(polarity)]; }
    // Where either direction shows the ROM format's three clusters, the one with more ROM steps;
    // else the one whose lengths cluster more tightly (more tape repeats); normal on a tie.
    Polarity likely_polarity() const;
    // True when the direction has enough tape-like pulses and they form the clusters of a tape:
    // Turbo Tape's two, the ROM format's three, or both.
    bool has_tape_signal(Polarity polarity) const;

private:
    std::array<EdgeStatistics, 2> edges_;
};

// How to read one channel: through which chain, between which edges, and how strong its tape
// signal is that way.
struct Reading {
    Equalization equalization = Equalization::flat;
    Polarity polarity = Polarity::normal;
    double strength = 0;  // tape repeats, the lifted chain's discounted (see best_reading)
};

// The lifted treble also lifts hiss and widens the clusters a little, so its chain must find this
// many times the tape repeats of the flat chain to be taken.
constexpr double lifted_chain_advantage = 1.05;

// The better reading of a channel from the analyses of its two chains (finished, indexed by
// equalization_index); the polarity is the one given, or else each chain's likely one. Of several
// channels, the one with the greatest strength carries the stronger tape signal.
Reading best_reading(const std::array<PolarityAnalysis, 2>& chains, std::optional<Polarity> polarity = std::nullopt);

}  // namespace turbotape::scan
