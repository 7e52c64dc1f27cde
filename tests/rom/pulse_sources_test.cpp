// The pulse sources the core reads from: TAP pulses with both long forms, and pulses measured in
// WAV samples, whatever their polarity, offset or level.
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "rom_fixtures.hpp"
#include "decode/rom_tap_pulse_source.hpp"
#include "decode/rom_wav_pulse_source.hpp"
#include "turbotape/io/byte_source.hpp"

namespace {

using namespace turbotape::decode;
using rom_test::Bytes;

std::vector<std::uint32_t> all_pulses(RomPulseSource& source)
{
    std::vector<std::uint32_t> out;
    while (const auto pulse = source.next_pulse()) out.push_back(*pulse);
    return out;
}

TEST(RomTapPulseSource, BothLongForms)
{
    struct Case {
        std::uint8_t version;
        Bytes pulse_bytes;
        std::vector<std::uint32_t> cycles;
    };
    const Case cases[] = {
        {1, {0x30, 0x00, 0x10, 0x27, 0x00, 0x42}, {384, 10000, 528}},
        {0, {0x30, 0x00, 0x42}, {384, 2040, 528}},
        {1, {0x56, 0x00, 0x10, 0x27}, {688}},  // cut inside a long form: the pulses end before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        turbotape::io::MemorySource bytes(c.pulse_bytes);
        RomTapPulseSource source(bytes, c.version);
        EXPECT_EQ(all_pulses(source), c.cycles);
    }
}

TEST(RomWavPulseSource, MeasuresEachPulseOnItsOwn)
{
    // Every pairing of the three lengths, at speeds 0.8 and 1.2, so a pulse beside a longer or a
    // shorter one shows whether its neighbour leaks into its length.
    std::vector<test_support::RomPulse> kinds;
    using test_support::RomPulse;
    for (RomPulse a : {RomPulse::short_pulse, RomPulse::medium_pulse, RomPulse::long_pulse})
        for (RomPulse b : {RomPulse::short_pulse, RomPulse::medium_pulse, RomPulse::long_pulse})
            for (int i = 0; i < 3; ++i) kinds.insert(kinds.end(), {a, a, b, b});
    const auto cycles = test_support::rom_cycles(kinds, 0.8, 1.2);

    struct Case {
        const char* what;
        bool inverted;
        int offset;    // added to every sample
        double level;  // every sample's distance from 128 scaled by this
    };
    const Case cases[] = {
        {"normal", false, 0, 1.0},
        {"inverted", true, 0, 1.0},
        {"offset upwards", false, 20, 1.0},
        {"offset downwards, inverted", true, -25, 1.0},
        {"quiet", false, 0, 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes samples = test_support::rom_samples(cycles, c.inverted);
        for (unsigned char& s : samples) s = static_cast<unsigned char>(std::lround(128 + c.offset + (s - 128) * c.level));
        turbotape::io::MemorySource bytes(samples);
        RomWavPulseSource source(bytes, c.inverted);
        const std::vector<std::uint32_t> measured = all_pulses(source);
        // The first pulse only opens the measuring, the last one has no end.
        ASSERT_EQ(measured.size(), cycles.size() - 2);
        // Within half a sample (a sample is 22.3 cycles): a thirteenth of the 144 cycles between
        // short and medium, where a neighbour leaking in by a quarter would add 36 or more.
        int worst = 0;
        for (std::size_t i = 0; i < measured.size(); ++i)
            worst = std::max(worst, std::abs(int(measured[i]) - int(cycles[i + 1])));
        EXPECT_LE(worst, 11);
    }
}

}  // namespace
