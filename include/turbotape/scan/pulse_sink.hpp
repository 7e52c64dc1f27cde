// How a pulse is measured (between which edges, through which chain) and where measured pulses go.
#pragma once

namespace turbotape::scan {

// Which edges delimit a pulse. normal: from upward zero crossing to the next one, the pulse
// boundaries of a recording whose pulses begin with their upper half; inverted: downward ones.
enum class Polarity { normal, inverted };

constexpr int polarity_index(Polarity p) { return p == Polarity::normal ? 0 : 1; }

// A chain's tone: flat, or with the treble lifted (see TrebleBoost).
enum class Equalization { flat, treble_boost };

constexpr int equalization_index(Equalization e) { return e == Equalization::flat ? 0 : 1; }

// Receives the measured pulses.
class PulseSink {
public:
    virtual ~PulseSink() = default;
    // One full cycle of the signal, measured through the given chain between two edges of the
    // given direction, in C64 (PAL) cycles.
    virtual void pulse(Equalization equalization, Polarity polarity, double cycles) = 0;
};

}  // namespace turbotape::scan
