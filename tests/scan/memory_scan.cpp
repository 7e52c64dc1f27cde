/*
 * Turns programs into a synthetic tape signal, scans such signals back into a TAP file, and counts
 * the programs that survive. The three functions are steps of one chain: the samples from the
 * first, changed or not, are the channels of the second, whose TAP bytes go to the third. Failure
 * in any step comes back as an empty or zero result or as the error in the choice, so callers
 * check the values.
 */
#include "memory_scan.hpp"

#include <algorithm>

#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/encode/memory_recording.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace scan_test {

namespace scan = turbotape::scan;

Signal record_in_memory(const std::vector<std::string>& programs, turbotape::encode::SignalOptions options)
{
    std::vector<std::vector<std::uint8_t>> files;
    for (const std::string& program : programs) files.emplace_back(program.begin(), program.end());
    std::vector<turbotape::encode::MemoryInput> inputs(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        inputs[i].name = "p" + std::to_string(i) + ".prg";
        inputs[i].bytes = files[i];
    }
    const auto wav = turbotape::encode::record_wav_in_memory(inputs, options);
    // A recording that cannot be made gives a default Signal; the encoder's error is dropped here.
    if (!wav) return {};
    return from_wav8(std::string(wav->begin(), wav->end()));
}

MemoryScan scan_in_memory(const std::vector<Signal>& channels, const scan::ScanSettings& settings,
                          std::size_t frames_per_block)
{
    MemoryScan result;
    // The choice keeps its initial invalid_input error, with an empty message.
    if (channels.empty()) return result;
    auto session = scan::ScanSession::start(channels[0].rate, static_cast<int>(channels.size()), settings);
    if (!session) {
        result.choice = session.error();
        return result;
    }
    // The TAP data of every chain and direction, as the pending bytes are moved out.
    std::vector<std::string> data(2 * session->chains().size());
    // The first channel's length bounds the reads from every channel, so none may be shorter.
    const std::size_t length = channels[0].samples.size();
    std::vector<float> frames;
    // Clearing right after the append keeps the next call from adding the same bytes twice.
    auto move_pending = [&] {
        for (std::size_t k = 0; k < session->chains().size(); ++k) {
            for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) {
                scan::TapEncoder* encoder = session->chains()[k].encoder(p);
                if (encoder == nullptr) continue;
                // Two slots per chain: chain 1 owns slots 2 and 3. A direction without an encoder
                // leaves its slot empty, so the numbering holds.
                data[2 * k + static_cast<std::size_t>(scan::polarity_index(p))].append(encoder->pending().begin(),
                                                                                     encoder->pending().end());
                encoder->clear_pending();
            }
        }
    };
    // The block size must be above zero, or the loop would not advance. With 10000 samples and
    // blocks of 4096, the last block has 1808 frames.
    for (std::size_t at = 0; at < length; at += frames_per_block) {
        const std::size_t n = std::min(frames_per_block, length - at);
        frames.clear();
        for (std::size_t i = at; i < at + n; ++i)
            for (const Signal& channel : channels) frames.push_back(static_cast<float>(channel.samples[i]));
        session->measure(frames);
        move_pending();
    }
    // The last pulses come when the session ends.
    result.choice = session->finish();
    move_pending();
    if (!result.choice) return result;
    const scan::ChainScan& chosen = session->chains()[result.choice->chain];
    // The header is built last because it takes the data length, which can still grow until the
    // session has finished.
    const auto header = scan::tap_header(static_cast<std::uint32_t>(chosen.encoder(result.choice->polarity)->data_length()));
    result.tap.assign(header.begin(), header.end());
    result.tap += data[2 * result.choice->chain + static_cast<std::size_t>(scan::polarity_index(result.choice->polarity))];
    return result;
}

// Each program is looked up on its own and adds 0 or 1, in any order; one listed twice counts
// twice even if a single decoded file matches it.
std::size_t programs_back(const std::string& tap, const std::vector<std::string>& programs)
{
    const std::vector<std::uint8_t> bytes(tap.begin(), tap.end());
    const auto recording = turbotape::decode::decode_recording(bytes);
    if (!recording) return 0;
    std::size_t back = 0;
    for (const std::string& program : programs) {
        back += std::any_of(recording->files.begin(), recording->files.end(), [&](const auto& file) {
            const auto prg = turbotape::decode::prg_bytes(file);
            return file.verdict == turbotape::decode::Verdict::complete &&
                   std::string(prg.begin(), prg.end()) == program;
        });
    }
    return back;
}

}  // namespace scan_test
