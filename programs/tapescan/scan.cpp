#include "tapescan/scan.hpp"

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "tapescan/block_workers.hpp"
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

// The TAP file of one channel through one chain in one direction, built while the recording is read.
struct Candidate {
    scan::TapEncoder encoder;
    TapOutput output;
    std::optional<Error> failure;  // the first error of the encoder or of its file
};

// One channel: its meter, the statistics of its two chains and the candidates they feed.
class ChannelScan final : public scan::PulseSink {
public:
    ChannelScan(int channel, double sample_rate) : channel_(channel), meter_(sample_rate) {}

    void pulse(scan::Equalization equalization, scan::Polarity polarity, double cycles) override
    {
        const int e = scan::equalization_index(equalization);
        analyses_[e].add(polarity, cycles);
        Candidate* candidate = candidates_[e][scan::polarity_index(polarity)].get();
        if (candidate == nullptr || candidate->failure) return;
        if (auto added = candidate->encoder.add(cycles); !added) candidate->failure = added.error();
    }

    // Measures this channel's samples of a block of interleaved frames.
    void measure(std::span<const float> interleaved, std::size_t channels)
    {
        const std::size_t frames = interleaved.size() / channels;
        samples_.resize(frames);
        const auto c = static_cast<std::size_t>(channel_);
        for (std::size_t i = 0; i < frames; ++i) samples_[i] = interleaved[i * channels + c];
        meter_.measure(samples_, *this);
        for (auto& by_polarity : candidates_) {
            for (auto& candidate : by_polarity) {
                if (!candidate || candidate->failure) continue;
                if (auto flushed = candidate->output.flush(candidate->encoder, flush_size); !flushed)
                    candidate->failure = flushed.error();
            }
        }
    }

    int channel_;
    std::array<scan::PolarityAnalysis, 2> analyses_;  // by equalization
    // By equalization and polarity; none where the polarity is not wanted.
    std::array<std::array<std::unique_ptr<Candidate>, 2>, 2> candidates_;

private:
    scan::PulseMeter meter_;
    std::vector<float> samples_;
};

}  // namespace

Result<ScanOutcome> scan_recording(AudioInput& input, const ScanSettings& settings, const std::string& output_name)
{
    const int channels = input.channels();
    std::vector<std::unique_ptr<ChannelScan>> scans;
    for (int c = 0; c < channels; ++c) {
        if (settings.channel && *settings.channel != c) continue;
        auto channel = std::make_unique<ChannelScan>(c, input.sample_rate());
        for (auto& by_polarity : channel->candidates_) {
            for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
                if (settings.polarity && *settings.polarity != p) continue;
                auto output = TapOutput::create(output_name);
                if (!output) return output.error();
                auto candidate = std::make_unique<Candidate>();
                candidate->output = std::move(output.value());
                by_polarity[scan::polarity_index(p)] = std::move(candidate);
            }
        }
        scans.push_back(std::move(channel));
    }

    // Each channel is measured on a thread of its own while the next block is read into the other
    // buffer; the channels share nothing but the block they read.
    std::array<std::vector<float>, 2> blocks;
    std::size_t filling = 0;  // the buffer being read into
    std::vector<std::function<void()>> tasks;
    for (auto& channel : scans)
        tasks.push_back([&, scan = channel.get()] { scan->measure(blocks[1 - filling], static_cast<std::size_t>(channels)); });
    BlockWorkers workers(std::move(tasks));
    std::uint64_t frames = 0;
    for (;;) {
        if (settings.interrupted && *settings.interrupted) return Error{ErrorKind::not_recognised, ""};
        auto read = input.read(blocks[filling], frames_per_block);
        if (!read) return read.error();
        workers.wait();
        const std::size_t n = read.value();
        if (n == 0) break;
        frames += n;
        filling = 1 - filling;
        workers.start();
    }

    // The channel with the stronger tape signal, read its best way.
    ChannelScan* chosen = nullptr;
    scan::Reading reading;
    for (auto& channel : scans) {
        for (auto& analysis : channel->analyses_) analysis.finish();
        const scan::Reading r = scan::best_reading(channel->analyses_, settings.polarity);
        if (chosen == nullptr || r.strength > reading.strength) chosen = channel.get(), reading = r;
    }
    const scan::PolarityAnalysis& analysis = chosen->analyses_[scan::equalization_index(reading.equalization)];
    if (!analysis.has_tape_signal(reading.polarity)) return Error{ErrorKind::invalid_input, "no tape signal found"};

    Candidate& candidate =
        *chosen->candidates_[scan::equalization_index(reading.equalization)][scan::polarity_index(reading.polarity)];
    if (candidate.failure) return *candidate.failure;
    if (auto committed = candidate.output.commit(candidate.encoder); !committed) return committed.error();

    ScanOutcome outcome;
    outcome.channel = chosen->channel_;
    outcome.polarity = reading.polarity;
    outcome.equalization = reading.equalization;
    outcome.analysis = analysis;
    outcome.frames = frames;
    outcome.pulses = candidate.encoder.pulses();
    return outcome;
}

}  // namespace tapescan
