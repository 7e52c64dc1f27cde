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

// One channel through one chain: its meter, the statistics of its pulses and the candidates they
// feed. The two chains of a channel are measured apart, each on a thread of its own.
class ChainScan final : public scan::PulseSink {
public:
    ChainScan(int channel, scan::Equalization equalization, double sample_rate)
        : channel_(channel), meter_(sample_rate, equalization)
    {
    }

    void pulse(scan::Equalization, scan::Polarity polarity, double cycles) override
    {
        analysis_.add(polarity, cycles);
        Candidate* candidate = candidates_[scan::polarity_index(polarity)].get();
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
        for (auto& candidate : candidates_) {
            if (!candidate || candidate->failure) continue;
            if (auto flushed = candidate->output.flush(candidate->encoder, flush_size); !flushed)
                candidate->failure = flushed.error();
        }
    }

    int channel_;
    scan::PolarityAnalysis analysis_;
    std::array<std::unique_ptr<Candidate>, 2> candidates_;  // by polarity; none where it is not wanted

private:
    scan::PulseMeter meter_;
    std::vector<float> samples_;
};

}  // namespace

Result<ScanOutcome> scan_recording(AudioInput& input, const ScanSettings& settings, const std::string& output_name)
{
    const int channels = input.channels();
    // The flat chain and then the lifted one of every candidate channel, in equalization_index order.
    std::vector<std::unique_ptr<ChainScan>> scans;
    for (int c = 0; c < channels; ++c) {
        if (settings.channel && *settings.channel != c) continue;
        for (scan::Equalization e : {scan::Equalization::flat, scan::Equalization::treble_boost}) {
            auto chain = std::make_unique<ChainScan>(c, e, input.sample_rate());
            for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
                if (settings.polarity && *settings.polarity != p) continue;
                auto output = TapOutput::create(output_name);
                if (!output) return output.error();
                auto candidate = std::make_unique<Candidate>();
                candidate->output = std::move(output.value());
                chain->candidates_[scan::polarity_index(p)] = std::move(candidate);
            }
            scans.push_back(std::move(chain));
        }
    }

    // Each chain of each channel is measured on a thread of its own while the next block is read
    // into the other buffer; they share nothing but the block they read.
    std::array<std::vector<float>, 2> blocks;
    std::size_t filling = 0;  // the buffer being read into
    std::vector<std::function<void()>> tasks;
    for (auto& channel : scans)
        tasks.push_back([&, scan = channel.get()] { scan->measure(blocks[1 - filling], static_cast<std::size_t>(channels)); });
    BlockWorkers workers(std::move(tasks));
    std::uint64_t frames = 0;
    for (;;) {
        if (settings.interrupted && *settings.interrupted) return Error{ErrorKind::interrupted, "interrupted"};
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
    std::size_t chosen = 0;  // the chosen channel's flat chain in scans
    scan::Reading reading;
    for (std::size_t i = 0; i < scans.size(); i += 2) {
        std::array<scan::PolarityAnalysis, 2> chains;
        for (std::size_t e = 0; e < 2; ++e) {
            scans[i + e]->analysis_.finish();
            chains[e] = scans[i + e]->analysis_;
        }
        const scan::Reading r = scan::best_reading(chains, settings.polarity);
        if (i == 0 || r.strength > reading.strength) chosen = i, reading = r;
    }
    ChainScan& chain = *scans[chosen + static_cast<std::size_t>(scan::equalization_index(reading.equalization))];
    const scan::PolarityAnalysis& analysis = chain.analysis_;
    if (!analysis.has_tape_signal(reading.polarity)) return Error{ErrorKind::invalid_input, "no tape signal found"};

    Candidate& candidate = *chain.candidates_[scan::polarity_index(reading.polarity)];
    if (candidate.failure) return *candidate.failure;
    if (auto committed = candidate.output.commit(candidate.encoder); !committed) return committed.error();

    ScanOutcome outcome;
    outcome.channel = chain.channel_;
    outcome.polarity = reading.polarity;
    outcome.equalization = reading.equalization;
    outcome.analysis = analysis;
    outcome.frames = frames;
    outcome.pulses = candidate.encoder.pulses();
    return outcome;
}

}  // namespace tapescan
