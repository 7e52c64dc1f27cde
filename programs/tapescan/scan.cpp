#include "tapescan/scan.hpp"

#include <memory>
#include <vector>

#include "tapescan/tap_output.hpp"
#include "turbotape/scan/pulse_meter.hpp"
#include "turbotape/scan/tap_writer.hpp"

namespace tapescan {

namespace scan = turbotape::scan;
using turbotape::Error;
using turbotape::ErrorKind;
using turbotape::Result;

namespace {

// Frames read at a time; 16 channels of them stay within a few megabytes.
constexpr std::size_t frames_per_block = 32768;
constexpr std::size_t flush_size = 64 * 1024;  // bytes an encoder collects before they go to its file
// The lifted treble also lifts hiss and widens the clusters a little, so its chain must find this
// many times the tape-like pulses of the flat chain to be taken.
constexpr double boost_advantage = 1.05;

// The TAP file of one channel in one direction, built while the recording is read.
struct Candidate {
    scan::TapEncoder encoder;
    TapOutput output;
    std::optional<Error> failure;  // the first error of the encoder or of its file
};

// One chain of one channel: its statistics and the candidates it feeds.
struct ChainScan {
    int channel;
    scan::Equalization equalization;
    scan::PolarityAnalysis analysis;
    std::array<std::unique_ptr<Candidate>, 2> candidates;  // by polarity; none where it is not wanted
};

// One channel: its meter and its two chains.
class ChannelScan final : public scan::PulseSink {
public:
    ChannelScan(int channel, double sample_rate) : meter_(sample_rate)
    {
        for (scan::Equalization e : {scan::Equalization::flat, scan::Equalization::treble_boost})
            chains_[scan::equalization_index(e)] = {channel, e, {}, {}};
    }

    void pulse(scan::Equalization equalization, scan::Polarity polarity, double cycles) override
    {
        ChainScan& chain = chains_[scan::equalization_index(equalization)];
        chain.analysis.add(polarity, cycles);
        Candidate* candidate = chain.candidates[scan::polarity_index(polarity)].get();
        if (candidate == nullptr || candidate->failure) return;
        if (auto added = candidate->encoder.add(cycles); !added) candidate->failure = added.error();
    }

    // Measures this channel's samples of a block of interleaved frames.
    void measure(std::span<const float> interleaved, std::size_t channels)
    {
        const std::size_t frames = interleaved.size() / channels;
        samples_.resize(frames);
        const auto c = static_cast<std::size_t>(chains_[0].channel);
        for (std::size_t i = 0; i < frames; ++i) samples_[i] = interleaved[i * channels + c];
        meter_.measure(samples_, *this);
        for (ChainScan& chain : chains_) {
            for (auto& candidate : chain.candidates) {
                if (!candidate || candidate->failure) continue;
                if (auto flushed = candidate->output.flush(candidate->encoder, flush_size); !flushed)
                    candidate->failure = flushed.error();
            }
        }
    }

    std::array<ChainScan, 2> chains_;

private:
    scan::PulseMeter meter_;
    std::vector<float> samples_;
};

// Polarity the run settles on for a channel.
scan::Polarity polarity_of(const ScanSettings& settings, const scan::PolarityAnalysis& analysis)
{
    return settings.polarity ? *settings.polarity : analysis.likely_polarity();
}

}  // namespace

Result<ScanOutcome> scan_recording(AudioInput& input, const ScanSettings& settings, const std::string& output_name)
{
    const int channels = input.channels();
    std::vector<std::unique_ptr<ChannelScan>> scans;
    for (int c = 0; c < channels; ++c) {
        if (settings.channel && *settings.channel != c) continue;
        auto channel = std::make_unique<ChannelScan>(c, input.sample_rate());
        for (ChainScan& chain : channel->chains_) {
            for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
                if (settings.polarity && *settings.polarity != p) continue;
                auto output = TapOutput::create(output_name);
                if (!output) return output.error();
                auto candidate = std::make_unique<Candidate>();
                candidate->output = std::move(output.value());
                chain.candidates[scan::polarity_index(p)] = std::move(candidate);
            }
        }
        scans.push_back(std::move(channel));
    }

    std::vector<float> interleaved;
    std::uint64_t frames = 0;
    for (;;) {
        if (settings.interrupted && *settings.interrupted) return Error{ErrorKind::not_recognised, ""};
        auto read = input.read(interleaved, frames_per_block);
        if (!read) return read.error();
        const std::size_t n = read.value();
        if (n == 0) break;
        frames += n;
        for (auto& channel : scans) channel->measure(interleaved, static_cast<std::size_t>(channels));
    }

    // The channel and chain with the most tape-like pulses in the direction they would be read in.
    ChainScan* chosen = nullptr;
    double best_strength = 0;
    for (auto& channel : scans) {
        for (ChainScan& chain : channel->chains_) {
            chain.analysis.finish();
            double strength = static_cast<double>(chain.analysis.edge(polarity_of(settings, chain.analysis)).tape_pulses());
            if (chain.equalization == scan::Equalization::treble_boost) strength /= boost_advantage;
            if (chosen == nullptr || strength > best_strength) chosen = &chain, best_strength = strength;
        }
    }
    const scan::Polarity polarity = polarity_of(settings, chosen->analysis);
    if (!chosen->analysis.has_tape_signal(polarity))
        return Error{ErrorKind::invalid_input, "no tape signal found"};

    Candidate& candidate = *chosen->candidates[scan::polarity_index(polarity)];
    if (candidate.failure) return *candidate.failure;
    if (auto committed = candidate.output.commit(candidate.encoder); !committed) return committed.error();

    ScanOutcome outcome;
    outcome.channel = chosen->channel;
    outcome.polarity = polarity;
    outcome.equalization = chosen->equalization;
    outcome.analysis = chosen->analysis;
    outcome.frames = frames;
    outcome.pulses = candidate.encoder.pulses();
    return outcome;
}

}  // namespace tapescan
