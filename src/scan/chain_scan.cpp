#include "turbotape/scan/chain_scan.hpp"

namespace turbotape::scan {

ChainScan::ChainScan(int channel, Equalization equalization, std::optional<Polarity> polarity)
    : channel_(channel), equalization_(equalization)
{
    for (Polarity p : {Polarity::normal, Polarity::inverted})
        if (!polarity || *polarity == p) encoders_[polarity_index(p)].emplace();
}

TapEncoder* ChainScan::encoder(Polarity polarity)
{
    auto& encoder = encoders_[polarity_index(polarity)];
    return encoder ? &*encoder : nullptr;
}

const TapEncoder* ChainScan::encoder(Polarity polarity) const
{
    const auto& encoder = encoders_[polarity_index(polarity)];
    return encoder ? &*encoder : nullptr;
}

void ChainScan::add_pulse(Polarity polarity, double cycles)
{
    analysis_.add(polarity, cycles);
    const int p = polarity_index(polarity);
    if (!encoders_[p] || failures_[p]) return;
    if (auto added = encoders_[p]->add(cycles); !added) failures_[p] = added.error();
}

}  // namespace turbotape::scan
