#include "tapescan/scan.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tapescan/block_workers.hpp"
#include "tapescan/tap_output.hpp"

namespace tapescan {

namespace scan = turbotape::scan;
using turbotape::Error;
using turbotape::ErrorKind;
using turbotape::Result;

namespace {

// Frames read at a time; 16 channels of them stay within a few megabytes.
constexpr std::size_t frames_per_block = 32768;
constexpr std::size_t flush_size = 64 * 1024;  // bytes an encoder collects before they go to its file

// One chain of the session with the temporary TAP file of each direction it encodes.
struct ChainWork {
    scan::ChainScan& chain;
    std::array<TapOutput, 2> outputs;  // by polarity, for the directions the chain encodes
    std::array<std::optional<Error>, 2> output_failures;

    // Moves the new pulse data on to the files.
    void flush()
    {
        for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
            const int index = scan::polarity_index(p);
            scan::TapEncoder* encoder = chain.encoder(p);
            if (encoder == nullptr || chain.failure(p) || output_failures[index]) continue;
            if (auto flushed = outputs[index].flush(*encoder, flush_size); !flushed)
                output_failures[index] = flushed.error();
        }
    }
};

bool is_set(const volatile std::sig_atomic_t* flag) { return flag != nullptr && *flag != 0; }

}  // namespace

Result<ScanOutcome> scan_recording(AudioInput& input, scan::ScanSession& session, const std::string& output_name,
                                   const volatile std::sig_atomic_t* interrupted)
{
    std::vector<std::unique_ptr<ChainWork>> work;
    for (scan::ChainScan& chain : session.chains()) {
        auto chain_work = std::make_unique<ChainWork>(ChainWork{chain, {}, {}});
        for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
            if (chain.encoder(p) == nullptr) continue;
            auto output = TapOutput::create(output_name);
            if (!output) return output.error();
            chain_work->outputs[scan::polarity_index(p)] = std::move(output.value());
        }
        work.push_back(std::move(chain_work));
    }

    // Each channel (both its chains) is measured on a thread of its own while the next block is
    // read into the other buffer; they share nothing but the block they read.
    std::array<std::vector<float>, 2> blocks;
    std::size_t filling = 0;  // the buffer being read into
    std::vector<std::function<void()>> tasks;
    for (std::size_t position = 0; position < session.measured_channels(); ++position)
        tasks.push_back([&, position] {
            session.measure_frames_of(position, blocks[1 - filling]);
            work[2 * position]->flush();
            work[2 * position + 1]->flush();
        });
    BlockWorkers workers(std::move(tasks));
    std::uint64_t frames = 0;
    for (;;) {
        auto read = input.read(blocks[filling], frames_per_block);
        workers.wait();
        // An interrupt can cut a read short, or make it look like the end of the recording.
        if (is_set(interrupted)) return Error{ErrorKind::interrupted, "interrupted"};
        if (!read) return read.error();
        const std::size_t n = read.value();
        if (n == 0) break;
        frames += n;
        filling = 1 - filling;
        workers.start();
    }

    auto choice = session.finish();
    if (!choice) return choice.error();
    ChainWork& chosen = *work[choice->chain];
    const int index = scan::polarity_index(choice->polarity);
    if (chosen.output_failures[index]) return *chosen.output_failures[index];
    scan::TapEncoder& encoder = *chosen.chain.encoder(choice->polarity);
    if (auto committed = chosen.outputs[index].commit(encoder); !committed) return committed.error();

    ScanOutcome outcome;
    outcome.channel = choice->channel;
    outcome.polarity = choice->polarity;
    outcome.equalization = choice->equalization;
    outcome.analysis = chosen.chain.analysis();
    outcome.frames = frames;
    outcome.pulses = encoder.pulses();
    outcome.repairs = choice->repairs;
    return outcome;
}

}  // namespace tapescan
