/*
 * Feeds finished pulses to the analysis and to one encoder per polarity, each of which can fail
 * and stop without affecting the other.
 */
#include "turbotape/scan/chain_scan.hpp"

namespace turbotape::scan {

ChainScan::ChainScan(int channel, Equalization equalization, std::optional<Polarity> polarity)
    : channel_(channel), equalization_(equalization)
{
    // With no polarity given, both are encoded.
    for (Polarity p : {Polarity::normal, Polarity::inverted})
        if (!polarity || *polarity == p) encoded_[polarity_index(p)] = encoding_[polarity_index(p)] = true;
}

void ChainScan::finish_pulse(Polarity polarity, double cycles, bool full, bool encoded)
{
    if (full) analysis_.judge(polarity);
    const int p = polarity_index(polarity);
    if (encoded) return;
    if (auto added = encoders_[p].add(cycles); !added) {
        failures_[p] = added.error();
        // Keeps the error and marks this polarity as no longer encoding.
        encoding_[p] = false;
    }
}

}  // namespace turbotape::scan
