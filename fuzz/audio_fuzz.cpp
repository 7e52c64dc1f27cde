// Arbitrary bytes as an audio file: libsndfile reads them from memory through the program's audio
// input, and a scan session measures every channel through both chains, its statistics and the
// TAP encoders of both directions; the TAP bytes moved out of each must hold exactly the pulses
// that went in, every pulse must be longer than nothing, and the session's choice must be one it
// can stand by.
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/scratch.hpp"
#include "scan/pulse_meter.hpp"
#include "tapescan/audio_input.hpp"
#include "turbotape/scan/scan_session.hpp"

namespace {

namespace scan = turbotape::scan;

// Compressed inputs can unpack to far more audio than their size; this many frames are enough.
constexpr std::uint64_t most_frames = 1 << 20;
constexpr std::size_t frames_per_block = 4096;

// Pulses in TAP version 1 data: a non-zero byte, or a zero and three bytes of a length above 2040.
std::uint64_t count_pulses(const std::vector<std::uint8_t>& tap, std::uint64_t& long_pieces)
{
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < tap.size(); ++n) {
        if (tap[i] != 0) {
            ++i;
            continue;
        }
        if (i + 4 > tap.size()) fuzz::fail("a long pulse cut short");
        const std::uint32_t cycles = tap[i + 1] | (tap[i + 2] << 8) | (tap[i + 3] << 16);
        if (cycles == 0) fuzz::fail("a long pulse of 0 cycles");
        ++long_pieces;
        i += 4;
    }
    return n;
}

constexpr scan::Polarity polarities[] = {scan::Polarity::normal, scan::Polarity::inverted};

// Every pulse a meter reports must be a length a tape can have: finite and above nothing.
struct CheckedPulses final : scan::PulseSink {
    void pulse(scan::Equalization, scan::Polarity, double cycles) override
    {
        if (!(cycles > 0) || !std::isfinite(cycles)) fuzz::fail("a pulse of " + std::to_string(cycles) + " cycles");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto input = tapescan::AudioInput::open_memory(std::span(data, size));
    if (!input) return 0;
    auto started = scan::ScanSession::start(input->sample_rate(), input->channels());
    if (!started) {
        if (input->sample_rate() >= scan::ScanSession::lowest_sample_rate &&
            input->sample_rate() <= scan::ScanSession::highest_sample_rate)
            fuzz::fail("a usable rate was refused");
        return 0;
    }
    scan::ScanSession& session = started.value();
    const auto channels = static_cast<std::size_t>(input->channels());
    if (session.chains().size() != 2 * channels) fuzz::fail("not two chains per channel");

    // A meter of its own on the first channel, whose pulses are looked at one by one.
    scan::PulseMeter checked_meter(input->sample_rate());
    CheckedPulses checked;

    // The TAP bytes of every chain and direction, moved out as they come.
    std::vector<std::vector<std::uint8_t>> taps(2 * session.chains().size());
    auto move_pending = [&] {
        for (std::size_t k = 0; k < session.chains().size(); ++k) {
            for (scan::Polarity p : polarities) {
                scan::TapEncoder* encoder = session.chains()[k].encoder(p);
                if (encoder == nullptr) fuzz::fail("a direction without its TAP data");
                auto& tap = taps[2 * k + static_cast<std::size_t>(scan::polarity_index(p))];
                tap.insert(tap.end(), encoder->pending().begin(), encoder->pending().end());
                encoder->clear_pending();
            }
        }
    };
    std::vector<float> interleaved, samples;
    std::uint64_t frames = 0;
    for (std::size_t block = 0; frames < most_frames; ++block) {
        auto read = input->read(interleaved, frames_per_block);
        if (!read || read.value() == 0) break;
        const std::size_t n = read.value();
        if (interleaved.size() != n * channels) fuzz::fail("a block of the wrong size");
        frames += n;
        checked_meter.measure_frames(interleaved, channels, 0, checked);
        // Interleaved frames and channels held apart in turn: both ways must measure alike.
        if (block % 2 == 0) {
            session.measure(interleaved);
        } else {
            samples.resize(n);
            for (std::size_t c = 0; c < channels; ++c) {
                for (std::size_t i = 0; i < n; ++i) samples[i] = interleaved[i * channels + c];
                session.measure_channel(static_cast<int>(c), samples);
            }
        }
        move_pending();
    }

    checked_meter.finish(checked);
    // The last pulses come when the session ends.
    const auto choice = session.finish();
    move_pending();
    if (!choice && choice.error().kind != turbotape::ErrorKind::invalid_input) fuzz::fail("an unexpected failure");
    for (std::size_t k = 0; k < session.chains().size(); ++k) {
        const scan::ChainScan& chain = session.chains()[k];
        if (session.samples_measured(k / 2) != frames) fuzz::fail("samples lost");
        for (scan::Polarity p : polarities) {
            const auto& tap = taps[2 * k + static_cast<std::size_t>(scan::polarity_index(p))];
            const scan::TapEncoder& encoder = *chain.encoder(p);
            std::uint64_t long_pieces = 0;
            const std::uint64_t pulses = count_pulses(tap, long_pieces);
            if (encoder.data_length() != tap.size()) fuzz::fail("the data length is wrong");
            if (pulses < encoder.pulses() || pulses > encoder.pulses() + long_pieces)
                fuzz::fail("pulses lost in the TAP data");
            const scan::Clusters clusters = chain.analysis().edge(p).histogram().clusters();
            if (clusters.found && !(clusters.short_us < clusters.long_us)) fuzz::fail("clusters out of order");
        }
    }
    if (choice) {
        const scan::ChainScan& chosen = session.chains()[choice->chain];
        if (chosen.channel() != choice->channel || chosen.equalization() != choice->equalization)
            fuzz::fail("the choice names another chain");
        if (!chosen.analysis().has_tape_signal(choice->polarity)) fuzz::fail("a choice without a tape signal");
    }
    return 0;
}
