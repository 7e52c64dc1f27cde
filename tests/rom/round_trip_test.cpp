// Files of every kind and size class through the core and back, from TAP files and WAV samples,
// at tape speeds from 20 % slow to 20 % fast and drifting in between.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "rom_fixtures.hpp"
#include "decode/rom_recording.hpp"

namespace {

using namespace rom_test;
using test_support::RomTapeFile;
using turbotape::decode::RomFile;
using turbotape::decode::RomVerdict;

struct Case {
    std::uint8_t type;
    std::size_t size;
    Input input;
    Speed speed;
    bool end_markers = true;
};

std::string describe(const Case& c)
{
    return "type " + std::to_string(c.type) + ", " + std::to_string(c.size) + " bytes, " + input_name(c.input) +
           ", speed " + std::to_string(c.speed.start) + " to " + std::to_string(c.speed.end) +
           (c.end_markers ? "" : ", without end-of-data markers");
}

TEST(RomRoundTrip, EveryKindSizeInputAndSpeed)
{
    const Case cases[] = {
        // Size classes: one byte, around a block of 192, a few kilobytes, 60 KB.
        {3, 1, Input::tap_v1, {}},
        {3, 191, Input::tap_v1, {}},
        {3, 192, Input::tap_v0, {}},
        {3, 193, Input::wav, {}},
        {1, 5000, Input::wav_inverted, {}},
        {1, 60 * 1024, Input::tap_v0, {0.8, 0.8}},
        {3, 60 * 1024, Input::wav_inverted, {1.15, 0.85}},
        // Data files: less than a block, exactly one, more than one.
        {4, 1, Input::tap_v1, {}},
        {4, 191, Input::wav, {}},
        {4, 1000, Input::wav_inverted, {1.2, 1.2}},
        // Speeds, steady and drifting either way, in both forms of the signal.
        {3, 700, Input::wav, {0.8, 0.8}},
        {3, 700, Input::wav, {1.2, 1.2}},
        {3, 700, Input::wav_inverted, {0.8, 1.2}},
        {1, 700, Input::wav, {1.2, 0.8}},
        {3, 700, Input::tap_v1, {1.2, 0.8}},
        {4, 700, Input::tap_v1, {0.8, 1.2}},
        // Blocks that run into the next leader after a new-data marker.
        {3, 300, Input::wav, {}, false},
        {4, 300, Input::tap_v1, {0.9, 1.1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        const RomTapeFile file{c.type, 0x1000, test_support::name_bytes("ROUND TRIP"), test_data(c.size, unsigned(c.size))};
        test_support::RomLayout layout;
        layout.end_markers = c.end_markers;
        const std::vector<RomFile> files = decode(test_support::rom_pulses(test_support::rom_blocks(file), layout), c.input, c.speed);

        EXPECT_EQ(files.size(), c.type == 4 ? 2u : 1u);
        if (files.size() != (c.type == 4 ? 2u : 1u)) continue;
        const RomFile& got = files[0];
        EXPECT_EQ(got.header.type, c.type);
        EXPECT_EQ(got.header.addresses.start(), 0x1000u);
        EXPECT_EQ(got.header.addresses.end(), (0x1000u + c.size) & 0xFFFF);
        EXPECT_EQ(got.header.name, turbotape::C64Name{test_support::name_bytes("ROUND TRIP")});
        EXPECT_EQ(got.header_block[21], ' ');  // the filler
        EXPECT_EQ(got.bytes, c.type == 4 ? data_file_bytes(file.data) : file.data);
        EXPECT_EQ(verdict_name(got.verdict), "complete");
        EXPECT_TRUE(got.repaired_positions.empty());
        EXPECT_TRUE(got.header_repaired_positions.empty());
        if (c.type == 4) {
            EXPECT_EQ(files[1].header.type, 5);
            EXPECT_TRUE(files[1].bytes.empty());
            EXPECT_EQ(verdict_name(files[1].verdict), "complete");
        }
    }
}

TEST(RomRoundTrip, FilesOneAfterAnother)
{
    // A program, a data file and a relocatable program on one tape, as a home-made tape has them.
    const RomTapeFile files[] = {
        {3, 0xC000, test_support::name_bytes("FIRST"), test_data(100, 1)},
        {4, 0x033C, test_support::name_bytes("SECOND"), test_data(250, 2)},
        {1, 0x0801, test_support::name_bytes("THIRD"), test_data(2000, 3)},
    };
    std::vector<Bytes> blocks;
    for (const RomTapeFile& f : files) {
        const auto b = test_support::rom_blocks(f);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    for (Input input : {Input::tap_v1, Input::wav}) {
        SCOPED_TRACE(input_name(input));
        const std::vector<RomFile> got = decode(test_support::rom_pulses(blocks), input, {0.9, 1.1});
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].header.name.text_without_trailing_spaces(), "FIRST");
        EXPECT_EQ(got[0].bytes, files[0].data);
        EXPECT_EQ(got[1].header.name.text_without_trailing_spaces(), "SECOND");
        EXPECT_EQ(got[1].bytes, data_file_bytes(files[1].data));
        EXPECT_EQ(got[2].header.type, 5);
        EXPECT_EQ(got[3].header.name.text_without_trailing_spaces(), "THIRD");
        EXPECT_EQ(got[3].bytes, files[2].data);
        for (const RomFile& f : got) EXPECT_EQ(verdict_name(f.verdict), "complete");
    }
}

TEST(RomRoundTrip, HissOnTheSignal)
{
    // Noise of a standard deviation of 15 sample steps on pulses 100 steps high: every sample
    // differs from its neighbours by about as much as the hysteresis of a plain turning-point
    // search would allow.
    const RomTapeFile file{3, 0x0801, test_support::name_bytes("HISS"), test_data(2000)};
    const auto cycles = test_support::rom_cycles(test_support::rom_pulses(test_support::rom_blocks(file)).pulses, 0.9);
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        Bytes samples = test_support::rom_samples(cycles, inverted);
        std::uint32_t state = 12345;
        for (unsigned char& s : samples) {
            // A sum of four uniform values is close enough to normal noise (standard deviation 15).
            int noise = 0;
            for (int k = 0; k < 4; ++k) {
                state = state * 1664525u + 1013904223u;
                noise += int(state >> 24) - 128;
            }
            s = static_cast<unsigned char>(std::clamp(int(s) + noise * 15 / 148, 0, 255));
        }
        const std::string wav = test_support::wav_file(samples);
        const auto files = turbotape::decode::decode_rom_recording(
            {reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()}, inverted);
        ASSERT_TRUE(files.ok());
        ASSERT_EQ(files->size(), 1u);
        EXPECT_EQ(verdict_name(files->at(0).verdict), "complete");
        EXPECT_EQ(files->at(0).bytes, file.data);
    }
}

TEST(RomRoundTrip, JitteredPulses)
{
    // Every pulse of a TAP file off by up to a tenth of the gap between short and medium and
    // more: leaders still count as leaders, bytes still sort.
    const RomTapeFile file{3, 0x0801, test_support::name_bytes("JITTER"), test_data(3000)};
    const auto pulses = test_support::rom_pulses(test_support::rom_blocks(file)).pulses;
    struct Case {
        double speed;
        int jitter;  // cycles either way
    };
    for (const Case c : {Case{1.2, 40}, Case{0.8, 60}}) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", jitter " + std::to_string(c.jitter));
        std::vector<std::uint32_t> cycles = test_support::rom_cycles(pulses, c.speed);
        std::uint32_t state = 99;
        for (std::uint32_t& pulse : cycles) {
            state = state * 1664525u + 1013904223u;
            pulse = std::uint32_t(int(pulse) + int(state >> 16) % (2 * c.jitter + 1) - c.jitter);
        }
        const std::vector<RomFile> files = decode(cycles, Input::tap_v1);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(verdict_name(files[0].verdict), "complete");
        EXPECT_EQ(files[0].bytes, file.data);
    }
}

}  // namespace

namespace {

using test_support::RomPulse;

// Damage of the kinds a scan of a noisy or phase-distorted recording leaves in a TAP file, so
// often that both copies of most bytes hold some: each comes back byte for byte.
TEST(RomRoundTrip, SplitPulsesAndMarkersOutOfShape)
{
    const RomTapeFile file{3, 0x0801, test_support::name_bytes("SPLITS"), test_data(1500)};
    const auto pulses = test_support::rom_pulses(test_support::rom_blocks(file)).pulses;
    const std::vector<std::uint32_t> clean = test_support::rom_cycles(pulses);
    using Damage = std::function<std::vector<std::uint32_t>()>;
    // Splits every period-th pulse of the given kind at share of its length.
    auto split = [&](RomPulse kind, std::size_t period, double share) {
        std::vector<std::uint32_t> cycles;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < clean.size(); ++i) {
            if (pulses[i] == kind && ++seen % period == 0) {
                const auto first = std::uint32_t(clean[i] * share);
                cycles.insert(cycles.end(), {first, clean[i] - first});
            } else {
                cycles.push_back(clean[i]);
            }
        }
        return cycles;
    };
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        // A sliver of 50 cycles before or after the rest of a pulse.
        {"slivers at the start", [&] { return split(RomPulse::medium_pulse, 7, 0.1); }},
        {"slivers at the end", [&] { return split(RomPulse::short_pulse, 9, 0.87); }},
        // A bit's medium pulse and a marker's long one in two parts of about the same length.
        {"medium pulses halved", [&] { return split(RomPulse::medium_pulse, 7, 0.45); }},
        {"long pulses halved", [&] { return split(RomPulse::long_pulse, 3, 0.55); }},
        {"long pulses in a sliver and the rest", [&] { return split(RomPulse::long_pulse, 3, 0.25); }},
        // Phase distortion: every marker's long pulse shortened below the medium length's
        // midpoint to the long one, its medium pulse lengthened past it.
        {"markers out of shape", [&] {
             std::vector<std::uint32_t> cycles = clean;
             for (std::size_t i = 0; i + 1 < cycles.size(); ++i)
                 if (pulses[i] == RomPulse::long_pulse && pulses[i + 1] == RomPulse::medium_pulse) {
                     cycles[i] = std::uint32_t(cycles[i] * 0.84);
                     cycles[i + 1] = std::uint32_t(cycles[i + 1] * 1.12);
                 }
             return cycles;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RomFile> files = decode(c.damage(), Input::tap_v1);
        EXPECT_EQ(files.size(), 1u);
        if (files.size() != 1) continue;
        EXPECT_TRUE(files[0].verdict == RomVerdict::complete || files[0].verdict == RomVerdict::repaired)
            << verdict_name(files[0].verdict);
        EXPECT_EQ(files[0].bytes, file.data);
    }
}

}  // namespace
