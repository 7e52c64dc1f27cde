#include "turbotape/scan/chain_scan.hpp"

#include "scan/pulse_meter.hpp"

namespace turbotape::scan {

ChainScan::ChainScan(int channel, int channels, Equalization equalization, double sample_rate,
                     std::optional<Polarity> polarity)
    : channel_(channel),
      channels_(static_cast<std::size_t>(channels)),
      equalization_(equalization),
      meter_(std::make_unique<PulseMeter>(sample_rate, equalization))
{
    for (Polarity p : {Polarity::normal, Polarity::inverted})
        if (!polarity || *polarity == p) encoders_[polarity_index(p)].emplace();
}

ChainScan::ChainScan(ChainScan&&) noexcept = default;
ChainScan& ChainScan::operator=(ChainScan&&) noexcept = default;
ChainScan::~ChainScan() = default;

void ChainScan::measure(std::span<const float> samples) { meter_->measure(samples, *this); }

std::uint64_t ChainScan::samples_measured() const { return meter_->samples_measured(); }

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
