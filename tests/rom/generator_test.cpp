// The generator's recordings read back through the test-side reader of the ROM format, which
// shares no code with it: the core is then tested against recordings known to be right.
#include <gtest/gtest.h>

#include "rom_fixtures.hpp"
#include "rom_reader.hpp"

namespace {

using namespace test_support;

TEST(RomTapeGenerator, BlocksReadBackThroughTheTestReader)
{
    RomTapeFile file{3, 0xC000, name_bytes("READER"), rom_test::test_data(300)};
    RomLayout layout;
    layout.end_markers = false;  // the reader knows the layout of the stand-alone loader only
    layout.flips = {{1, 1, 5, 1}};  // one bit of the data block's repeat
    const std::vector<Bytes> blocks = rom_blocks(file);
    const Bytes samples = rom_samples(rom_cycles(rom_pulses(blocks, layout).pulses));

    const std::vector<RomBlock> read = read_rom_blocks(samples, 0, nullptr);
    ASSERT_EQ(read.size(), 4u);
    const unsigned countdowns[] = {0x89, 0x09, 0x89, 0x09};
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].countdown_start, countdowns[i]);
        Bytes expected = blocks[i / 2];
        if (i == 3) expected[5] ^= 1;
        EXPECT_EQ(read[i].bytes, expected);
        EXPECT_EQ(read[i].parity_ok, i != 3);
        EXPECT_EQ(read[i].checksum_ok, i != 3);
    }
    EXPECT_EQ(read[0].bytes[0], 3);
    EXPECT_EQ(read[0].bytes[1], 0x00);
    EXPECT_EQ(read[0].bytes[2], 0xC0);
    EXPECT_EQ(read[0].bytes[3], 300 & 0xFF);
    EXPECT_EQ(read[0].bytes[4], 0xC1);
}

TEST(RomTapeGenerator, DataFileBlocks)
{
    const RomTapeFile file{4, 0x033C, name_bytes("DATA"), rom_test::test_data(400)};
    const std::vector<Bytes> blocks = rom_blocks(file);
    ASSERT_EQ(blocks.size(), 5u);  // header, three data blocks, end-of-tape marker
    EXPECT_EQ(blocks[0][0], 4);
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(blocks[i].size(), 192u);
        EXPECT_EQ(blocks[i][0], 2);
    }
    EXPECT_EQ(blocks[3][1 + 400 - 2 * 191], 0);  // the filler behind the data
    EXPECT_EQ(blocks[4][0], 5);
}

TEST(RomTapeGenerator, SpeedAndDrift)
{
    const std::vector<RomPulse> pulses(101, RomPulse::short_pulse);
    const auto steady = rom_cycles(pulses, 1.2);
    EXPECT_EQ(steady.front(), 320u);
    EXPECT_EQ(steady.back(), 320u);
    const auto drifting = rom_cycles(pulses, 0.8, 1.2);
    EXPECT_EQ(drifting.front(), 480u);
    EXPECT_EQ(drifting[50], 384u);
    EXPECT_EQ(drifting.back(), 320u);
}

}  // namespace
