// Sorting ROM-format pulses into short, medium and long by the lengths of the recording at hand:
// learned from each block's leader and followed as the tape's speed drifts.
#pragma once

#include <array>
#include <cstdint>

namespace turbotape::decode {

enum class RomPulseKind { short_pulse, medium_pulse, long_pulse, none };

class RomPulseClassifier {
public:
    // Starts from the nominal lengths.
    RomPulseClassifier();

    // Feeds a pulse while hunting for a leader: true once the pulses up to this one form a leader,
    // a run of pulses of one length in the reach of a short pulse at any tape speed.
    bool hunt_leader(std::uint32_t cycles);

    // The leader found by hunt_leader sets the short length; medium and long start at the usual
    // multiples of it until pulses of their own come. The next hunt starts afresh.
    void learn_leader();

    // Feeds a pulse of the leader after it was learned: true while it still belongs to the leader
    // (its length follows).
    bool continues_leader(std::uint32_t cycles);

    RomPulseKind classify(std::uint32_t cycles) const;

    // Moves the length of kind (not none) a step towards cycles, so the lengths follow a drifting
    // speed; once that length is known, the pulse also moves the tape's speed, which scales all
    // three lengths at once.
    void follow(RomPulseKind kind, std::uint32_t cycles);

    // The current length of kind (not none), in cycles.
    double length(RomPulseKind kind) const { return lengths_[static_cast<int>(kind)] * speed_; }

private:
    std::array<double, 3> lengths_;          // short, medium, long, in cycles at speed_ 1
    double speed_ = 1;                       // the tape's speed against the one lengths_ hold, from the latest pulses
    std::array<std::uint32_t, 3> followed_;  // pulses followed since the last leader, per kind
    double run_length_ = 0;                  // mean length of the run of leader pulses, in cycles
    std::uint32_t run_pulses_ = 0;
};

}  // namespace turbotape::decode
