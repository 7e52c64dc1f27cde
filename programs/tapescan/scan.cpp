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

constexpr std::size_t frames_per_block = 4096;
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

// One channel through one chain: its meter, its statistics and the candidates it feeds.
class ChannelScan final : public scan::PulseSink {
public:
    ChannelScan(int channel, double sample_rate, scan::Equalization equalization)
        : channel_(channel), equalization_(equalization), meter_(sample_rate, equalization)
    {
    }

    void pulse(scan::Polarity polarity, double cycles) override
    {
        analysis_.pulse(polarity, cycles);
        Candidate* candidate = candidates_[scan::polarity_index(polarity)].get();
        if (candidate == nullptr || candidate->failure) return;
        if (auto added = candidate->encoder.add(cycles); !added) candidate->failure = added.error();
    }

    void measure(std::span<const float> samples)
    {
        meter_.measure(samples, *this);
        for (auto& candidate : candidates_) {
            if (!candidate || candidate->failure) continue;
            if (auto flushed = candidate->output.flush(candidate->encoder, flush_size); !flushed)
                candidate->failure = flushed.error();
        }
    }

    int channel_;
    scan::Equalization equalization_;
    scan::PolarityAnalysis analysis_;
    std::array<std::unique_ptr<Candidate>, 2> candidates_;

private:
    scan::PulseMeter meter_;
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
        for (scan::Equalization e : {scan::Equalization::flat, scan::Equalization::treble_boost}) {
            auto channel = std::make_unique<ChannelScan>(c, input.sample_rate(), e);
            for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
                if (settings.polarity && *settings.polarity != p) continue;
                auto output = TapOutput::create(output_name);
                if (!output) return output.error();
                auto candidate = std::make_unique<Candidate>();
                candidate->output = std::move(output.value());
                channel->candidates_[scan::polarity_index(p)] = std::move(candidate);
            }
            scans.push_back(std::move(channel));
        }
    }

    std::vector<float> interleaved, samples;
    std::uint64_t frames = 0;
    for (;;) {
        auto read = input.read(interleaved, frames_per_block);
        if (!read) return read.error();
        const std::size_t n = read.value();
        if (n == 0) break;
        frames += n;
        samples.resize(n);
        for (auto& channel : scans) {
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel->channel_)];
            channel->measure(samples);
        }
    }

    // The channel and chain with the most tape-like pulses in the direction they would be read in.
    ChannelScan* chosen = nullptr;
    double best_strength = 0;
    for (auto& channel : scans) {
        channel->analysis_.finish();
        double strength = static_cast<double>(channel->analysis_.edge(polarity_of(settings, channel->analysis_)).tape_pulses());
        if (channel->equalization_ == scan::Equalization::treble_boost) strength /= boost_advantage;
        if (chosen == nullptr || strength > best_strength) chosen = channel.get(), best_strength = strength;
    }
    const scan::Polarity polarity = polarity_of(settings, chosen->analysis_);
    if (!chosen->analysis_.has_tape_signal(polarity))
        return Error{ErrorKind::invalid_input, "no tape signal found"};

    Candidate& candidate = *chosen->candidates_[scan::polarity_index(polarity)];
    if (candidate.failure) return *candidate.failure;
    if (auto committed = candidate.output.commit(candidate.encoder); !committed) return committed.error();

    ScanOutcome outcome;
    outcome.channel = chosen->channel_;
    outcome.polarity = polarity;
    outcome.equalization = chosen->equalization_;
    outcome.analysis = chosen->analysis_;
    outcome.frames = frames;
    outcome.pulses = candidate.encoder.pulses();
    return outcome;
}

}  // namespace tapescan
