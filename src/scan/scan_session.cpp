/*
 * Measures a recording's pulses and settles which channel, equalization and polarity to read. A
 * session comes from start, which checks the arguments; samples then pass through one meter per
 * scanned channel, whose pulses a small sink sorts into that channel's two chains, flat and
 * treble-boosted. Meters and chains are parallel lists addressed by position, which differs from
 * the channel number when a single channel is selected. Once all samples are in, finish flushes
 * both lists and returns the strongest reading or an error.
 */
#include "turbotape/scan/scan_session.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "scan/pulse_meter.hpp"

namespace turbotape::scan {

namespace {

// A rate as the user gave it: 16000, or 11025.5.
std::string rate_text(double hz)
{
    // %g keeps six significant digits and drops trailing zeros, so 1000000 would read 1e+06.
    char text[32];
    std::snprintf(text, sizeof text, "%g", hz);
    return text;
}

}  // namespace

Result<ScanSession> ScanSession::start(double sample_rate, int channels, const ScanSettings& settings)
{
    // Negated so that NaN is refused here: it fails every comparison and would pass a plain
    // "below" test as well as the upper limit's.
    if (!(sample_rate >= lowest_sample_rate))
        return Error{ErrorKind::unsupported_format, "the sample rate of " + rate_text(sample_rate) + " Hz is below " +
                                                        rate_text(lowest_sample_rate) + " Hz"};
    if (sample_rate > highest_sample_rate)
        return Error{ErrorKind::unsupported_format, "the sample rate of " + rate_text(sample_rate) + " Hz is above " +
                                                        rate_text(highest_sample_rate) + " Hz"};
    if (channels <= 0) return Error{ErrorKind::invalid_input, "the recording has no channels"};
    // Channels count from 0: a stereo recording accepts 0 and 1.
    if (settings.channel && (*settings.channel < 0 || *settings.channel >= channels))
        return Error{ErrorKind::invalid_input, "the recording has no channel " + std::to_string(*settings.channel)};
    return ScanSession(sample_rate, channels, settings);
}

ScanSession::ScanSession(double sample_rate, int channels, const ScanSettings& settings)
    : sample_rate_(sample_rate), channels_(channels), settings_(settings)
{
    // With channel 1 selected, first and last are both 1, giving one meter and two chains, all at
    // position 0.
    const int first = settings.channel.value_or(0);
    const int last = settings.channel.value_or(channels - 1);
    chains_.reserve(2 * static_cast<std::size_t>(last - first + 1));
    meters_.reserve(static_cast<std::size_t>(last - first + 1));
    const ClickBridge clicks(sample_rate);  // its shapes made once, for every meter
    for (int channel = first; channel <= last; ++channel) {
        // Flat before treble boost at each position; chain_index has to agree with this order.
        for (Equalization e : {Equalization::flat, Equalization::treble_boost})
            chains_.emplace_back(channel, e, settings.polarity);
        meters_.push_back(std::make_unique<PulseMeter>(sample_rate, clicks));
    }
}

// Defaulted here, where pulse_meter.hpp makes PulseMeter complete, as destroying its unique_ptr
// requires.
ScanSession::ScanSession(ScanSession&&) noexcept = default;
ScanSession& ScanSession::operator=(ScanSession&&) noexcept = default;
ScanSession::~ScanSession() = default;

std::uint64_t ScanSession::samples_measured(std::size_t position) const { return meters_[position]->samples_measured(); }
const RepairLog& ScanSession::repairs(std::size_t position) const { return meters_[position]->repairs(); }

namespace {

// Hands each pulse of a channel's meter to the chain it came through.
struct ChannelChains final : PulseSink {
    // References into chains_, so a sink must not outlive them or a reallocation of that vector.
    ChainScan& flat;
    ChainScan& lifted;
    ChannelChains(ChainScan& flat, ChainScan& lifted) : flat(flat), lifted(lifted) {}
    void pulse(Equalization equalization, Polarity polarity, double cycles) override
    {
        (equalization == Equalization::flat ? flat : lifted).add_pulse(polarity, cycles);
    }
};

}  // namespace

// Takes positions, not channel numbers; every group reads the same interleaved frames from their
// start. Ten positions run as a group of 8 and one of 2.
void ScanSession::measure_frames_of(std::size_t first, std::size_t count, std::span<const float> frames)
{
    // A few channels at a time, so that the sinks and the meters' list stay on the stack.
    constexpr std::size_t group = 8;
    for (std::size_t from = first; from < first + count; from += group) {
        const std::size_t n = std::min(group, first + count - from);
        // Optional because a sink has no default constructor; emplace builds it in place, so the
        // pointer stored in meters holds until the group is measured.
        std::array<std::optional<ChannelChains>, group> sinks;
        std::array<PulseMeter::Channel, group> meters;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t position = from + k;
            ChannelChains& sink = sinks[k].emplace(chains_[chain_index(position, Equalization::flat)],
                                                   chains_[chain_index(position, Equalization::treble_boost)]);
            meters[k] = {meters_[position].get(), static_cast<std::size_t>(sink.flat.channel()), &sink};
        }
        // The stride is the recording's full channel count, even if fewer are scanned.
        PulseMeter::measure_frames(std::span(meters).first(n), frames, static_cast<std::size_t>(channels_));
    }
}

void ScanSession::measure(std::span<const float> frames) { measure_frames_of(0, meters_.size(), frames); }

// Takes one channel's samples on their own; a channel that is not being scanned is passed over
// silently.
void ScanSession::measure_channel(int channel, std::span<const float> samples)
{
    for (std::size_t position = 0; position < meters_.size(); ++position) {
        ChannelChains sink(chains_[chain_index(position, Equalization::flat)],
                           chains_[chain_index(position, Equalization::treble_boost)]);
        if (sink.flat.channel() == channel) meters_[position]->measure(samples, sink);
    }
}

Result<ScanChoice> ScanSession::finish()
{
    // Flushing happens once; a repeated call only evaluates the choice again.
    if (!finished_) {
        for (std::size_t position = 0; position < meters_.size(); ++position) {
            ChannelChains sink(chains_[chain_index(position, Equalization::flat)],
                               chains_[chain_index(position, Equalization::treble_boost)]);
            meters_[position]->finish(sink);
        }
        // Only after the meters, whose finish can still hand pulses to these chains.
        for (ChainScan& chain : chains_) chain.finish();
        finished_ = true;
    }
    const ScanChoice choice = leading_choice();
    const ChainScan& chosen = chains_[choice.chain];
    // Tested before the chain's own failure, so a recording without a signal is reported as such.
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
        // Strengths are already weighed between equalizations, so they compare directly across
        // channels. Strengths of 500, 500 and 620 select position 0, then 2; if all are 0,
        // position 0 stands and the choice still names a real chain.
        const Reading reading = best_reading({flat.analysis(), lifted.analysis()}, settings_.polarity);
        // Strictly stronger only: of channels that carry the same signal, the first is kept.
        if (position == 0 || reading.strength > strength) {
            choice.chain = chain_index(position, reading.equalization);
            choice.channel = flat.channel();
            choice.equalization = reading.equalization;
            choice.polarity = reading.polarity;
            choice.repairs = meters_[position]->repairs();
            strength = reading.strength;
        }
    }
    return choice;
}

}  // namespace turbotape::scan
