#include "turbotape/scan/scan_session.hpp"

#include <cstdio>
#include <string>

namespace turbotape::scan {

namespace {

// A rate as the user gave it: 16000, or 11025.5.
std::string rate_text(double hz)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", hz);
    return text;
}

}  // namespace

Result<ScanSession> ScanSession::start(double sample_rate, int channels, const ScanSettings& settings)
{
    if (!(sample_rate >= lowest_sample_rate))
        return Error{ErrorKind::unsupported_format, "the sample rate of " + rate_text(sample_rate) + " Hz is below " +
                                                        rate_text(lowest_sample_rate) + " Hz"};
    if (channels <= 0) return Error{ErrorKind::invalid_input, "the recording has no channels"};
    if (settings.channel && (*settings.channel < 0 || *settings.channel >= channels))
        return Error{ErrorKind::invalid_input, "the recording has no channel " + std::to_string(*settings.channel)};
    return ScanSession(sample_rate, channels, settings);
}

ScanSession::ScanSession(double sample_rate, int channels, const ScanSettings& settings)
    : sample_rate_(sample_rate), channels_(channels), settings_(settings)
{
    const int first = settings.channel.value_or(0);
    const int last = settings.channel.value_or(channels - 1);
    chains_.reserve(2 * static_cast<std::size_t>(last - first + 1));
    for (int channel = first; channel <= last; ++channel)
        for (Equalization e : {Equalization::flat, Equalization::treble_boost})
            chains_.emplace_back(channel, channels, e, sample_rate, settings.polarity);
}

void ScanSession::measure(std::span<const float> frames)
{
    for (ChainScan& chain : chains_) chain.measure_frames(frames);
}

void ScanSession::measure_channel(int channel, std::span<const float> samples)
{
    for (ChainScan& chain : chains_)
        if (chain.channel() == channel) chain.measure(samples);
}

Result<ScanChoice> ScanSession::finish()
{
    for (ChainScan& chain : chains_) chain.finish();
    const ScanChoice choice = leading_choice();
    const ChainScan& chosen = chains_[choice.chain];
    if (!chosen.analysis().has_tape_signal(choice.polarity)) return Error{ErrorKind::invalid_input, "no tape signal found"};
    if (const auto& failed = chosen.failure(choice.polarity)) return *failed;
    return choice;
}

ScanChoice ScanSession::leading_choice() const
{
    ScanChoice choice;
    double strength = 0;
    for (std::size_t position = 0; position < chains_.size() / 2; ++position) {
        const ChainScan& flat = chains_[chain_index(position, Equalization::flat)];
        const ChainScan& lifted = chains_[chain_index(position, Equalization::treble_boost)];
        const Reading reading = best_reading({flat.analysis(), lifted.analysis()}, settings_.polarity);
        // Strictly stronger only: of channels that carry the same signal, the first is kept.
        if (position == 0 || reading.strength > strength) {
            choice.chain = chain_index(position, reading.equalization);
            choice.channel = flat.channel();
            choice.equalization = reading.equalization;
            choice.polarity = reading.polarity;
            strength = reading.strength;
        }
    }
    return choice;
}

}  // namespace turbotape::scan
