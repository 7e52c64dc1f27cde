#include "turbotape/scan/chain_scan.hpp"

namespace turbotape::scan {

ChainScan::ChainScan(int channel, int channels, Equalization equalization, double sample_rate,
                     std::optional<Polarity> polarity)
    : channel_(channel),
      channels_(static_cast<std::size_t>(channels)),
      equalization_(equalization),
      meter_(sample_rate, equalization)
{
    for (Polarity p : {Polarity::normal, Polarity::inverted})
        if (!polarity || *polarity == p) encoders_[polarity_index(p)].emplace();
}

void ChainScan::measure_frames(std::span<const float> frames)
{
    const std::size_t count = channels_ > 0 ? frames.size() / channels_ : 0;
    samples_.resize(count);
    const auto c = static_cast<std::size_t>(channel_);
    for (std::size_t i = 0; i < count; ++i) samples_[i] = frames[i * channels_ + c];
    measure(samples_);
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

void ChainScan::pulse(Equalization, Polarity polarity, double cycles)
{
    analysis_.add(polarity, cycles);
    const int p = polarity_index(polarity);
    if (!encoders_[p] || failures_[p]) return;
    if (auto added = encoders_[p]->add(cycles); !added) failures_[p] = added.error();
}

}  // namespace turbotape::scan
