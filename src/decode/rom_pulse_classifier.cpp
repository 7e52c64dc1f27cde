#include "rom_pulse_classifier.hpp"

#include <algorithm>
#include <cmath>

#include "turbotape/format/rom_tape.hpp"

namespace turbotape::decode {

namespace {

namespace rom = format::rom_tape;

// Tape speeds from 20 % slow to 20 % fast, with room for the jitter of real recordings: a short
// pulse lies within these multiples of its nominal length.
constexpr double shortest_short = 0.7 * rom::short_pulse_cycles;
constexpr double longest_short = 1.45 * rom::short_pulse_cycles;

// A leader pulse differs from the run's mean by at most this share of it. Medium pulses, the
// nearest other kind, are 37 % to 50 % longer than short ones, so bytes (short and medium pulses
// by turns) hardly ever pass for a leader; if they do, no countdown follows and the hunt goes on.
constexpr double leader_spread = 0.18;
// Pulses in a run before it counts as a leader. Bytes never hold more than two short pulses in a
// row, so a run this long is a leader even in the middle of a block.
constexpr std::uint32_t leader_min_pulses = 32;

// Medium and long lengths as multiples of the short one until their own pulses are seen: between
// the nominal TAP lengths (1.375, 1.79) and those of a 44100 Hz rendering (1.5, 1.875), so that
// the first markers of a block sort right in either.
constexpr double medium_to_short = 1.44;
constexpr double long_to_short = 1.83;

// A length follows its pulses with this weight once the first few have set it.
constexpr double follow_weight = 1.0 / 16;
// Once a kind's length is known from this many of its pulses, its pulses also tell the tape's
// speed, which moves all three lengths at once with this weight: the long pulses, one in twenty,
// would follow a flutter far too late on their own.
constexpr std::uint32_t known_after_pulses = 4;
constexpr double speed_weight = 1.0 / 16;

// The lengths stay ordered and apart, whatever pulses pass as which kind: a medium pulse between
// these multiples of the short one, a long one between these multiples of the medium one.
constexpr double medium_least = 1.2, medium_most = 1.75;
constexpr double long_least = 1.1, long_most = 1.5;

}  // namespace

RomPulseClassifier::RomPulseClassifier()
    : lengths_{double(rom::short_pulse_cycles), double(rom::medium_pulse_cycles), double(rom::long_pulse_cycles)},
      followed_{}
{
}

bool RomPulseClassifier::hunt_leader(std::uint32_t cycles)
{
    const double length = cycles;
    if (length < shortest_short || length > longest_short) {
        run_pulses_ = 0;
        return false;
    }
    if (run_pulses_ == 0 || std::fabs(length - run_length_) > leader_spread * run_length_) {
        run_pulses_ = 1;
        run_length_ = length;
        return false;
    }
    ++run_pulses_;
    // A running mean over the first pulses, then one that leans on the latest.
    run_length_ += (length - run_length_) / std::min<double>(run_pulses_, 16);
    return run_pulses_ >= leader_min_pulses;
}

void RomPulseClassifier::learn_leader()
{
    lengths_ = {run_length_, run_length_ * medium_to_short, run_length_ * long_to_short};
    speed_ = 1;
    // The short length is known from the leader already; the others are estimates.
    followed_ = {leader_min_pulses, 0, 0};
    run_pulses_ = 0;
}

bool RomPulseClassifier::continues_leader(std::uint32_t cycles)
{
    if (classify(cycles) != RomPulseKind::short_pulse) return false;
    lengths_[0] += (double(cycles) / speed_ - lengths_[0]) * follow_weight;
    // The medium and long lengths keep their proportion to it until their own pulses come.
    lengths_[1] = lengths_[0] * medium_to_short;
    lengths_[2] = lengths_[0] * long_to_short;
    return true;
}

RomPulseKind RomPulseClassifier::classify(std::uint32_t cycles) const
{
    const double length = cycles / speed_;
    const double s = lengths_[0], m = lengths_[1], l = lengths_[2];
    // Each kind reaches halfway to its neighbours; short as far down as medium lies above it,
    // long as far up as medium lies below it.
    if (length < s - (m - s)) return RomPulseKind::none;
    if (length < (s + m) / 2) return RomPulseKind::short_pulse;
    if (length < (m + l) / 2) return RomPulseKind::medium_pulse;
    if (length < l + (l - m)) return RomPulseKind::long_pulse;
    return RomPulseKind::none;
}

void RomPulseClassifier::follow(RomPulseKind kind, std::uint32_t cycles)
{
    const int k = static_cast<int>(kind);
    // The first pulses of a kind after a leader count most: a medium or long length taken from
    // the short one is only an estimate.
    const double weight = std::max(1.0 / (followed_[k] + 2), follow_weight);
    if (followed_[k] >= known_after_pulses) speed_ += (double(cycles) / lengths_[k] - speed_) * speed_weight;
    ++followed_[k];
    lengths_[k] += (double(cycles) / speed_ - lengths_[k]) * weight;
    lengths_[1] = std::clamp(lengths_[1], lengths_[0] * medium_least, lengths_[0] * medium_most);
    lengths_[2] = std::clamp(lengths_[2], lengths_[1] * long_least, lengths_[1] * long_most);
}

}  // namespace turbotape::decode
