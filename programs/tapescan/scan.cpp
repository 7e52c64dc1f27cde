#include "tapescan/scan.hpp"

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "tapescan/block_workers.hpp"
#include "tapescan/tap_output.hpp"
#include "turbotape/scan/chain_scan.hpp"

namespace tapescan {

namespace scan = turbotape::scan;
using turbotape::Error;
using turbotape::ErrorKind;
using turbotape::Result;

namespace {

// Frames read at a time; 16 channels of them stay within a few megabytes.
constexpr std::size_t frames_per_block = 32768;
constexpr std::size_t flush_size = 64 * 1024;  // bytes an encoder collects before they go to its file

// One channel through one chain, with the temporary TAP file of each direction it encodes. The
// chains are measured apart, each on a thread of its own.
struct ChainWork {
    scan::ChainScan& chain;
    std::array<TapOutput, 2> outputs;  // by polarity, for the directions the chain encodes
    std::array<std::optional<Error>, 2> output_failures;
    std::vector<float> samples;

    // Measures the chain's channel in a block of interleaved frames, then moves the new pulse data
    // on to the files.
    void measure(std::span<const float> interleaved, std::size_t channels)
    {
        const std::size_t frames = interleaved.size() / channels;
        samples.resize(frames);
        const auto c = static_cast<std::size_t>(chain.channel());
        for (std::size_t i = 0; i < frames; ++i) samples[i] = interleaved[i * channels + c];
        chain.measure(samples);
        for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
            const int index = scan::polarity_index(p);
            scan::TapEncoder* encoder = chain.encoder(p);
            if (encoder == nullptr || chain.failure(p) || output_failures[index]) continue;
            if (auto flushed = outputs[index].flush(*encoder, flush_size); !flushed)
                output_failures[index] = flushed.error();
        }
    }
};

}  // namespace

Result<ScanOutcome> scan_recording(AudioInput& input, const ScanSettings& settings, const std::string& output_name)
{
    const int channels = input.channels();
    std::vector<int> measured;
    for (int c = 0; c < channels; ++c)
        if (!settings.channel || *settings.channel == c) measured.push_back(c);
    std::vector<scan::ChainScan> chains = scan::make_chain_scans(measured, input.sample_rate(), settings.polarity);
    std::vector<std::unique_ptr<ChainWork>> work;
    for (scan::ChainScan& chain : chains) {
        auto chain_work = std::make_unique<ChainWork>(ChainWork{chain, {}, {}, {}});
        for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
            if (chain.encoder(p) == nullptr) continue;
            auto output = TapOutput::create(output_name);
            if (!output) return output.error();
            chain_work->outputs[scan::polarity_index(p)] = std::move(output.value());
        }
        work.push_back(std::move(chain_work));
    }

    // Each chain is measured on a thread of its own while the next block is read into the other
    // buffer; they share nothing but the block they read.
    std::array<std::vector<float>, 2> blocks;
    std::size_t filling = 0;  // the buffer being read into
    std::vector<std::function<void()>> tasks;
    for (auto& w : work)
        tasks.push_back([&, w = w.get()] { w->measure(blocks[1 - filling], static_cast<std::size_t>(channels)); });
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

    for (scan::ChainScan& chain : chains) chain.finish();
    auto choice = scan::choose_reading(chains, settings.polarity);
    if (!choice) return choice.error();
    const scan::Polarity polarity = choice->reading.polarity;
    ChainWork& chosen = *work[choice->chain];
    const int index = scan::polarity_index(polarity);
    if (const auto& failed = chosen.chain.failure(polarity)) return *failed;
    if (chosen.output_failures[index]) return *chosen.output_failures[index];
    scan::TapEncoder& encoder = *chosen.chain.encoder(polarity);
    if (auto committed = chosen.outputs[index].commit(encoder); !committed) return committed.error();

    ScanOutcome outcome;
    outcome.channel = chosen.chain.channel();
    outcome.polarity = polarity;
    outcome.equalization = choice->reading.equalization;
    outcome.analysis = chosen.chain.analysis();
    outcome.frames = frames;
    outcome.pulses = encoder.pulses();
    return outcome;
}

}  // namespace tapescan
