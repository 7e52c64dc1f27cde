#include "tapescan/scan.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tapescan/block_workers.hpp"
#include "tapescan/file_lines.hpp"
#include "tapescan/tap_output.hpp"
#include "turbotape/decode/tap_stream_decoder.hpp"
#include "turbotape/scan/live_scan.hpp"

namespace tapescan {

namespace scan = turbotape::scan;
using turbotape::Error;
using turbotape::ErrorKind;
using turbotape::Result;

namespace {

// Samples read at a time, of every channel together: few enough that 16 channels' blocks (two of
// them, one read while the other is measured) take half a megabyte, and enough that handing a
// block to the threads costs little beside measuring it. A stream's block is read whole before it
// is measured, so no block is longer than most_frames_per_block (0.7 s at 48 kHz): a file's line
// comes soon after its end has been sent.
constexpr std::size_t samples_per_block = 65536;
constexpr std::size_t most_frames_per_block = 32768;
// Bytes an encoder collects before they go to its file: four encoders a channel keep that much
// each (a block adds a few kilobytes at most). Writes of 64 KB cost little beside measuring; with
// many channels each encoder writes less at a time, so that their bytes together stay near a
// megabyte.
constexpr std::size_t largest_flush_size = 64 * 1024;
constexpr std::size_t smallest_flush_size = 8 * 1024;
constexpr std::size_t pending_bytes_per_recording = 128 * 1024;
// Channels measured together on one thread.
constexpr std::size_t channels_per_task = 2;

// The files of one reading, Turbo Tape and ROM-format ones, decoded from its pulse data as it grows.
struct ReadingFiles {
    FileLines lines;
    turbotape::decode::TapStreamDecoder decoder{lines, 1, {.rom_format = true}};
    std::size_t decoded = 0;  // of the encoder's pending bytes

    void decode(scan::TapEncoder& encoder)
    {
        const auto pending = encoder.pending();
        decoder.add(pending.subspan(decoded));
        decoded = pending.size();
    }
};

// One chain of the session with the temporary TAP file of each direction it encodes.
struct ChainWork {
    scan::ChainScan& chain;
    std::array<TapOutput, 2> outputs;  // by polarity, for the directions the chain encodes
    std::array<std::optional<Error>, 2> output_failures;
    // By polarity, when the files are decoded: until a reading is kept, every one is decoded
    // (each on its chain's thread), so that the one kept has its files from the start.
    std::array<std::unique_ptr<ReadingFiles>, 2> files;
    std::size_t flush_size = largest_flush_size;

    // Moves the new pulse data on to the files.
    void flush()
    {
        for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
            const int index = scan::polarity_index(p);
            scan::TapEncoder* encoder = chain.encoder(p);
            if (encoder == nullptr) continue;
            if (files[index]) files[index]->decode(*encoder);
            if (chain.failure(p) || output_failures[index]) continue;
            if (auto flushed = outputs[index].flush(*encoder, flush_size); !flushed)
                output_failures[index] = flushed.error();
            if (files[index] && encoder->pending().empty()) files[index]->decoded = 0;
        }
    }
};

bool is_set(const volatile std::sig_atomic_t* flag) { return flag != nullptr && *flag != 0; }

}  // namespace

Result<ScanOutcome> scan_recording(AudioInput& input, scan::ScanSession& session, const std::string& output_name,
                                   const ScanWatch& watch)
{
    const volatile std::sig_atomic_t* interrupted = watch.interrupted;
    std::vector<std::unique_ptr<ChainWork>> work;
    for (scan::ChainScan& chain : session.chains()) {
        auto chain_work = std::make_unique<ChainWork>(ChainWork{chain, {}, {}, {}});
        const std::size_t channels = std::max<std::size_t>(1, session.measured_channels());
        chain_work->flush_size =
            std::clamp(pending_bytes_per_recording / channels, smallest_flush_size, largest_flush_size);
        for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
            if (chain.encoder(p) == nullptr) continue;
            auto output = TapOutput::create(output_name);
            if (!output) return output.error();
            chain_work->outputs[scan::polarity_index(p)] = std::move(output.value());
            if (watch.file_found) chain_work->files[scan::polarity_index(p)] = std::make_unique<ReadingFiles>();
        }
        work.push_back(std::move(chain_work));
    }

    // Every two channels (both chains of each) are measured together on a thread of their own while
    // the next block is read into the other buffer; they share nothing but the block they read.
    // Two channels together cost less than each on a thread of its own (see
    // ScanSession::measure_frames_of), and the thread reading beside them keeps the time taken
    // near that of measuring alone.
    std::array<std::vector<float>, 2> blocks;
    std::size_t filling = 0;  // the buffer being read into
    std::vector<std::function<void()>> tasks;
    for (std::size_t first = 0; first < session.measured_channels(); first += channels_per_task) {
        const std::size_t count = std::min(channels_per_task, session.measured_channels() - first);
        tasks.push_back([&, first, count] {
            session.measure_frames_of(first, count, blocks[1 - filling]);
            for (std::size_t chain = 2 * first; chain < 2 * (first + count); ++chain) work[chain]->flush();
        });
    }
    BlockWorkers workers(std::move(tasks));

    // The reading whose files are given, once the signal has made it clear. Every reading goes
    // on being decoded (a small cost beside measuring), since the session may still choose
    // another at the end; its files then go on from as many as were given. Called between
    // blocks, while no chain measures.
    ReadingFiles* kept_files = nullptr;
    std::size_t files_given = 0;
    std::size_t skipped = 0;  // of the kept reading's lines: as many as another reading gave
    auto keep = [&](const scan::ScanChoice& choice) {
        ReadingFiles* files = work[choice.chain]->files[scan::polarity_index(choice.polarity)].get();
        if (files != kept_files && kept_files != nullptr) skipped = files_given;
        kept_files = files;
    };
    auto give_kept_files = [&] {
        if (kept_files == nullptr) return;
        for (const std::string& line : kept_files->lines.take()) {
            if (skipped > 0) {
                --skipped;
                continue;
            }
            watch.file_found(line);
            ++files_given;
        }
    };
    const auto ends_recording = [&] { return watch.ending_signal != 0 && *interrupted == watch.ending_signal; };

    const std::size_t frames_per_block =
        std::min(most_frames_per_block, samples_per_block / static_cast<std::size_t>(std::max(1, input.channels())));
    std::uint64_t frames = 0;
    for (;;) {
        auto read = input.read(blocks[filling], frames_per_block);
        workers.wait();
        if (watch.file_found) {
            if (kept_files == nullptr)
                if (const scan::ScanChoice leading = session.leading_choice(); scan::LiveScan::clear(session, leading))
                    keep(leading);
            give_kept_files();
        }
        // An interrupt can cut a read short, or make it look like the end of the recording: the
        // block it ends is left out.
        if (is_set(interrupted) && ends_recording()) break;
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
    if (watch.file_found) {
        // The reading chosen at the end may differ from the one kept while the signal was unclear;
        // its files so far have been decoded all the same.
        keep(*choice);
        kept_files->decode(encoder);
        kept_files->decoder.finish();
        give_kept_files();
    }
    // The last moment to stop without a TAP file.
    if (is_set(interrupted) && !ends_recording()) return Error{ErrorKind::interrupted, "interrupted"};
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
