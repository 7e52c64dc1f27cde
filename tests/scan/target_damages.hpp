// The damages that tapescan brings every program back through, at their target levels: the
// robustness tests of both tape formats run a recording through each.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "degrade.hpp"

namespace scan_test {

// The peak of a recording before the damage: room for hum and noise.
constexpr double target_level = 0.35;

struct Damage {
    const char* name;
    std::function<Signal(const Signal&, double rate)> apply;
    bool inverts = false;  // the damage turns the recording upside down
    // Phase distortion moves one edge direction's crossings against the other's, and the
    // direction that reads better need not be the one the recording was made in.
    bool shows_polarity = true;
    // The damage reaches beyond full scale (a click several times the peak on top of a half
    // cycle): written as float samples, since a 16-bit file would clip it and lose the pulses
    // under its top to the file rather than to the scan.
    bool needs_headroom = false;
};

inline void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

// Each at its target level, for a recording of target_level at its own rate, replayed at rate.
const std::vector<Damage>& target_damages();

// The damages followed by more of a test's own.
std::vector<Damage> with_damages(std::vector<Damage> more);

}  // namespace scan_test
