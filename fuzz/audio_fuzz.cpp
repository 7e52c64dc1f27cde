// Arbitrary bytes as an audio file: libsndfile reads them from memory through the program's audio
// input, every channel goes through the pulse meter (both chains), its statistics and the TAP
// encoder, and the TAP bytes must hold exactly the pulses that went in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/scratch.hpp"
#include "tapescan/audio_input.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace {

namespace scan = turbotape::scan;

// Compressed inputs can unpack to far more audio than their size; this many frames are enough.
constexpr std::uint64_t most_frames = 1 << 20;
constexpr std::size_t frames_per_block = 4096;
constexpr int lowest_sample_rate = 22050;  // as tapescan refuses lower rates

// One chain's pulses: its statistics and one encoder per direction.
struct Chain {
    scan::PolarityAnalysis analysis;
    scan::TapEncoder encoders[2];
    std::vector<std::uint8_t> tap[2];
    std::uint64_t pulses[2] = {};

    void add(scan::Polarity polarity, double cycles)
    {
        const int i = scan::polarity_index(polarity);
        if (!(cycles > 0)) fuzz::fail("a pulse of " + std::to_string(cycles) + " cycles");
        analysis.add(polarity, cycles);
        if (!encoders[i].add(cycles)) fuzz::fail("the encoder refused a pulse");
        ++pulses[i];
        const auto bytes = encoders[i].pending();
        tap[i].insert(tap[i].end(), bytes.begin(), bytes.end());
        encoders[i].clear_pending();
    }
};

// Both chains of one channel.
struct Sink final : scan::PulseSink {
    Chain chains[2];
    void pulse(scan::Equalization equalization, scan::Polarity polarity, double cycles) override
    {
        chains[scan::equalization_index(equalization)].add(polarity, cycles);
    }
};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto input = tapescan::AudioInput::open_memory(std::span(data, size));
    if (!input || input->sample_rate() < lowest_sample_rate) return 0;
    const auto channels = static_cast<std::size_t>(input->channels());

    std::vector<scan::PulseMeter> meters;
    std::vector<Sink> sinks(channels);
    for (std::size_t c = 0; c < channels; ++c) meters.emplace_back(input->sample_rate());
    std::vector<float> interleaved, samples;
    std::uint64_t frames = 0;
    while (frames < most_frames) {
        auto read = input->read(interleaved, frames_per_block);
        if (!read || read.value() == 0) break;
        const std::size_t n = read.value();
        if (interleaved.size() != n * channels) fuzz::fail("a block of the wrong size");
        frames += n;
        samples.resize(n);
        for (std::size_t m = 0; m < meters.size(); ++m) {
            for (std::size_t i = 0; i < n; ++i) samples[i] = interleaved[i * channels + m];
            meters[m].measure(samples, sinks[m]);
        }
    }
    for (std::size_t m = 0; m < meters.size(); ++m) {
        if (meters[m].samples_measured() != frames) fuzz::fail("samples lost");
        for (Chain& chain : sinks[m].chains) {
            chain.analysis.finish();
            for (int i = 0; i < 2; ++i) {
                std::uint64_t long_pieces = 0;
                const std::uint64_t pulses = count_pulses(chain.tap[i], long_pieces);
                if (chain.encoders[i].data_length() != chain.tap[i].size()) fuzz::fail("the data length is wrong");
                if (pulses < chain.pulses[i] || pulses > chain.pulses[i] + long_pieces)
                    fuzz::fail("pulses lost in the TAP data");
                if (chain.encoders[i].pulses() != chain.pulses[i]) fuzz::fail("the encoder miscounted");
                const auto polarity = i == 0 ? scan::Polarity::normal : scan::Polarity::inverted;
                const scan::Clusters clusters = chain.analysis.edge(polarity).histogram().clusters();
                if (clusters.found && !(clusters.short_us < clusters.long_us)) fuzz::fail("clusters out of order");
                (void)chain.analysis.has_tape_signal(polarity);
            }
            (void)chain.analysis.likely_polarity();
        }
    }
    return 0;
}
