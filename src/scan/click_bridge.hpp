// Finds clicks in a channel's filtered signal and takes them out again before its crossings are
// measured. A click is a one-sided spike added to the tape signal, which stands far above the
// level the signal had just before. There it is fitted as a raised-cosine bump of the width and
// place that explain the signal best, passed through the same filters (so its filtered tail goes
// with it), and the fit is subtracted from both chains' signals, leaving the pulses that ran
// underneath. A half cycle of the tape itself is a bump as high as the level; noise, a level that
// comes back after a dropout and the start of a tape stand out on both sides, a click on one.
// The pulses under a click lean on a plain fit of it by about half their level, so its height is
// fitted below their band (low-passed at 1 kHz, where the tape leaves next to nothing and a click
// most of its weight), its width and place in the full band, and of the bumps that fit about as
// well, the one is taken whose remains cross zero most like the tape just before. Then the tape
// under the click is fitted along with it: a sequence of the cycles the tape played just before,
// of whichever lengths it had (two for Turbo Tape, three for the ROM's format), that with the bump
// explains the stretch, and the bump's height, width and place fitted again in the full band
// beside that tape. A click as narrow as a short pulse and twice the tape's peak comes out so
// within a few hundredths of the level, where the plain fit left a third. A click that meets a
// half cycle of the other sign barely stands out in the full band, so the signal is watched below
// the pulses' band too, and a click seen only there is taken out only where the tape fitted under
// it explains what it leaves.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "scan/filters.hpp"
#include "turbotape/scan/repair_log.hpp"

namespace turbotape::scan {

class ClickBridge {
public:
    // A sample this far above the level before it is suspected to be part of a click.
    static constexpr double suspicious_per_level = 1.6;
    // A bump is fitted from up to a short pulse (204 us) before the sample that stood out.
    static constexpr double lead_seconds = 204e-6;
    // A fitted click is taken out only when it stands this far above the level (filtered, as the
    // level is), taking it out leaves at most most_energy_left of the signal's energy where it
    // was, and what is left there still swings as far as pulses_left_per_level: a half cycle of
    // the tape itself looks like a bump too, but as high as the level, and nothing would be left
    // of it.
    static constexpr double least_height_per_level = 1.2;
    static constexpr double most_energy_left = 0.6;
    // Noticed below the pulses' band only, it must leave at most this much of the low-passed
    // signal's energy: a half cycle misread under noise leaves half of it there.
    static constexpr double most_low_energy_left = 0.35;
    static constexpr double pulses_left_per_level = 0.4;
    // One-sided: on the other side the signal stays within this many times the level (a level
    // coming back after a dropout stands out on both sides).
    static constexpr double other_side_per_level = 2;
    // ... and before any fit, within a short pulse of the sample that stood out, one side must
    // reach this many times as far as the other.
    static constexpr double least_side_ratio = 1.4;
    // The widths of bump tried, from 20 us to about 2 ms, each this much wider than the last.
    static constexpr double narrowest_seconds = 20e-6;
    static constexpr double widest_seconds = 2e-3;
    static constexpr double width_step = 1.35;
    // The filtered bump is followed this long, tail included.
    static constexpr double longest_fit_seconds = 10e-3;

    explicit ClickBridge(double sample_rate);

    // Samples of the signal a repair may change behind and ahead of the point where a click was
    // noticed: the measuring must stay this far behind the newest sample.
    std::size_t holdback() const { return back_reach_ + ahead_reach_; }

    // Watches new samples of the flat signal, at times first_time onwards; flat holds the buffer
    // from buffer_start on, the new samples at its end.
    void watch(const std::vector<double>& flat, std::int64_t buffer_start, std::int64_t first_time);

    // Takes out the clicks noticed whose reach the buffers now hold (every one when final): flat
    // and lifted hold the chains' signals from buffer_start on, lifted one sample less far.
    void repair(std::vector<double>& flat, std::vector<double>& lifted, std::int64_t buffer_start, bool final,
                double sample_rate, RepairLog& log);

private:
    struct Shape {
        double width = 0;                    // in samples
        std::vector<double> flat, lifted;    // the bump of height 1 through both chains' filters
        double energy = 0;                   // of the flat one
        double peak = 0;                     // of the flat one
        std::vector<double> low;             // the flat one low-passed, its tail included
    };
    // Fourth-order Butterworth low-pass (two sections) for the fit.
    struct LowPass {
        Biquad first, second;
        double process(double x) { return second.process(first.process(x)); }
    };
    struct Suspect {
        std::int64_t time;
        double level;
        // Noticed below the pulses' band (see watch): the low-pass answers late, so a bump may
        // begin up to low_delay_ earlier.
        bool low = false;
    };

    // Fits the bump that best explains the signal around a suspect and subtracts it from both
    // signals, if it is a click's; true when it was.
    bool take_out_bump(std::vector<double>& flat, std::vector<double>& lifted, std::int64_t buffer_start,
                       const Suspect& suspect);

    // A bump tried: its shape, where it begins (in the buffer), the height chosen and what it
    // leaves (the lower the better).
    struct Candidate {
        const Shape* shape = nullptr;
        std::int64_t start = 0;
        double height = 0;
        double cost = std::numeric_limits<double>::infinity();
    };
    // The shape beginning at start (in the buffer) fitted to the low-passed signal low, which
    // begins at window_begin, for its height; its cost is what it leaves of the full-band flat
    // signal over that window: the squares of what stands beyond the level, and energy_weight of
    // the energy.
    Candidate judge(const std::vector<double>& flat, const std::vector<double>& low, std::int64_t start,
                    std::int64_t window_begin, const Shape& shape, double level) const;
    // The fit looks at the signal low-passed here (Hz), below the pulses' fundamentals, over
    // this much (seconds) beyond the bump, where the low-pass still rings.
    static constexpr double low_pass_hz = 1000;
    static constexpr double low_pass_q[2] = {0.5411961, 1.3065630};  // of a fourth-order Butterworth's sections
    static constexpr double low_tail_seconds = 2e-3;
    // A bump is taken out only when, low-passed, it stands this many times above the highest
    // peak of the low-passed signal over the reference span before it.
    static constexpr double least_low_significance = 2;
    // ... or least_low_suspicion times, where the tape fitted under it explains what it leaves.
    static constexpr double least_low_suspicion = 1.2;
    // Of bumps that leave nothing beyond the level, the one that leaves the least energy wins.
    static constexpr double energy_weight = 1e-3;

    // Of the bumps tried whose cost lies within equally_good_share of the least, the one whose
    // remains between window_begin and window_end cross zero (past a band of
    // crossing_band_per_level of the level) at intervals most like the half cycles over the
    // reference_seconds before.
    Candidate likeliest(const std::vector<double>& flat, const std::vector<Candidate>& tried, double least_cost,
                        std::int64_t window_begin, std::int64_t window_end, double level) const;
    static constexpr double equally_good_share = 0.1;
    static constexpr double crossing_band_per_level = 0.1;
    static constexpr double reference_seconds = 3e-3;

    // The tape under a click, fitted along with it: the tape's cycles (from one rising pass
    // through zero to the next) over the reference span before the click, sorted into kinds by
    // their length, each kind played as its latest cycle; the sequence of them that, begun at the
    // last rising pass before the bump, best explains what the bump leaves (a beam search, paths
    // judged by what they leave per sample), and the bump's height fitted in the full band to
    // what that sequence leaves, a few times over. Of the bumps tried, the one that leaves least
    // beside its tape is taken, when the tape explains the stretch at all (at most tape_fit_share
    // of the energy the plain fit leaves); else best as it was; fitted tells which. The finer
    // bumps tried around the one chosen are kept in finer.
    // A kind of the tape's cycles (from one rising pass through zero to the next), by its latest
    // cycle: where it begins and how long it is (samples).
    struct Kind {
        double begin, length;
    };
    // The rising passes and the kinds of cycle over the reference span that ends at end (in the
    // buffer); false where it holds too few cycles or more kinds than a tape plays.
    bool tape_cycles_before(const std::vector<double>& flat, std::int64_t end, double level, std::vector<double>& rising,
                            std::vector<Kind>& kinds) const;
    Candidate with_tape_under(const std::vector<double>& flat, const std::vector<Candidate>& tried,
                              const Candidate& best, double level, std::vector<Shape>& finer, bool& fitted) const;
    static constexpr int tape_refine_steps = 4;
    static constexpr double cycle_kind_share = 0.15;  // a cycle this much longer than a kind's is of another
    // A tape plays two lengths of cycle (Turbo Tape) or three (the ROM format); noise that only
    // looks like a tape sorts into more, and fitting a sequence of those costs far more than it saves.
    static constexpr std::size_t most_cycle_kinds = 3;
    static constexpr std::size_t beam_width = 64;
    static constexpr int tape_fit_rounds = 3;
    static constexpr double tape_fit_share = 0.3;

    // A bump of width samples beginning offset samples into the shape.
    Shape make_shape(double width, double offset) const;
    // How much of a shape its fit looks at.
    std::int64_t fit_length(const Shape& shape) const;

    FilterCascade filters_;     // fresh, as the meter's began
    LowPass low_pass_;          // fresh
    std::size_t low_tail_;      // samples
    std::size_t reference_length_;  // samples
    // Read-only once made: copies of a bridge (the meters of one recording) share them.
    std::shared_ptr<const std::vector<Shape>> shapes_;
    std::size_t lead_;          // samples
    std::size_t longest_;       // samples of a shape at least
    std::size_t one_sided_after_;  // samples after a bump where the other side is looked at too
    std::size_t widest_;        // samples of the widest bump
    std::size_t back_reach_;    // how far before the point noticed a click may begin
    std::size_t ahead_reach_;   // how far after it its fit may reach
    // Samples watched at a time (see watch).
    static constexpr std::size_t watch_group = 32;

    double level_ = 0;          // the signal's peak level, decaying, at the end of the last group
    double level_decay_;        // per sample
    double group_decay_;        // over a group
    std::vector<double> group_weights_;  // see the constructor
    double group_peak_ = 0;     // of the group under way, decayed to its end
    std::vector<double> past_levels_;  // the level at the end of each of the last groups, a ring
    std::size_t next_level_ = 0;       // the oldest of them
    bool suspicious_ = false;   // the signal stands out now
    std::deque<Suspect> suspects_;

    // The watch below the pulses' band: a click whose top meets a half cycle of the other sign
    // barely stands out in the full band, yet keeps its weight below it, where the tape leaves
    // little. The signal is summed over low_step_ samples at a time (a box that also keeps the
    // cost small) and low-passed there at low_pass_hz (second order); a sample of that above
    // low_suspicious_per_level times its own level before, and above low_least_per_level times the
    // full band's, is suspected.
    static constexpr double low_suspicious_per_level = 1.6;
    static constexpr double low_least_per_level = 0.25;
    // Only where the tape itself leaves little below its band (less than this share of its
    // level): a dull tape, or one of longer pulses, keeps much of itself there.
    static constexpr double low_quiet_share = 0.15;
    static constexpr double low_watch_rate = 11025;  // Hz at least, after the box
    static constexpr double low_delay_seconds = 6e-4;
    std::size_t low_step_;      // samples summed
    std::size_t low_delay_;     // samples
    Biquad low_watch_;          // at the box's rate
    double low_sum_ = 0;        // of the box under way
    std::size_t low_count_ = 0; // samples in it
    double low_level_ = 0;      // the low-passed signal's peak level, decaying
    double low_decay_;          // per box
    std::vector<double> past_low_levels_;  // beside past_levels_
    bool low_suspicious_ = false;
};

}  // namespace turbotape::scan
