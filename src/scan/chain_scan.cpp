#include "turbotape/scan/chain_scan.hpp"

namespace turbotape::scan {

ChainScan::ChainScan(int channel, Equalization equalization, double sample_rate, std::optional<Polarity> polarity)
    : channel_(channel), equalization_(equalization), meter_(sample_rate, equalization)
{
    for (Polarity p : {Polarity::normal, Polarity::inverted})
        if (!polarity || *polarity == p) encoders_[polarity_index(p)].emplace();
}

TapEncoder* ChainScan::encoder(Polarity polarity)
{
    auto& encoder = encoders_[polarity_index(polarity)];
    return encoder ? &*encoder : nullptr;
}

void ChainScan::pulse(Equalization, Polarity polarity, double cycles)
{
    analysis_.add(polarity, cycles);
    const int p = polarity_index(polarity);
    if (!encoders_[p] || failures_[p]) return;
    if (auto added = encoders_[p]->add(cycles); !added) failures_[p] = added.error();
}

std::vector<ChainScan> make_chain_scans(std::span<const int> channels, double sample_rate,
                                        std::optional<Polarity> polarity)
{
    std::vector<ChainScan> chains;
    chains.reserve(2 * channels.size());
    for (int channel : channels)
        for (Equalization e : {Equalization::flat, Equalization::treble_boost})
            chains.emplace_back(channel, e, sample_rate, polarity);
    return chains;
}

Result<ScanChoice> choose_reading(std::span<const ChainScan> chains, std::optional<Polarity> polarity)
{
    ScanChoice choice;
    for (std::size_t i = 0; i + 1 < chains.size(); i += 2) {
        const std::array<PolarityAnalysis, 2> pair = {chains[i].analysis(), chains[i + 1].analysis()};
        const Reading r = best_reading(pair, polarity);
        if (i == 0 || r.strength > choice.reading.strength) {
            choice.chain = i + static_cast<std::size_t>(equalization_index(r.equalization));
            choice.reading = r;
        }
    }
    if (chains.empty() || !chains[choice.chain].analysis().has_tape_signal(choice.reading.polarity))
        return Error{ErrorKind::invalid_input, "no tape signal found"};
    return choice;
}

}  // namespace turbotape::scan
