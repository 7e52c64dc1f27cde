// Damaged copies: bits flipped in either copy, pulses lost to dropouts and noise, recordings cut
// between the copies or inside them, and what the core makes of the two copies together.
#include <functional>

#include <gtest/gtest.h>

#include "rom_fixtures.hpp"

namespace {

using namespace rom_test;
using test_support::RomBitFlip;
using test_support::RomPulseStream;
using turbotape::decode::RomFile;

using Cycles = std::vector<std::uint32_t>;

// A program of 500 bytes: block 0 its header, block 1 its data.
constexpr std::size_t program_size = 500;
constexpr std::size_t data_block = 1;

// Replaces the pulses of bytes [from, to) of a copy by one pulse as long as all of them: the
// signal dropped out there.
std::function<void(Cycles&, const RomPulseStream&)> dropout(int copy, std::size_t from, std::size_t to)
{
    return [=](Cycles& cycles, const RomPulseStream& s) {
        const std::size_t a = test_support::rom_byte_pulse(s, data_block, copy, from);
        const std::size_t b = test_support::rom_byte_pulse(s, data_block, copy, to);
        std::uint32_t total = 0;
        for (std::size_t i = a; i < b; ++i) total += cycles[i];
        cycles.erase(cycles.begin() + long(a), cycles.begin() + long(b));
        cycles.insert(cycles.begin() + long(a), total);
    };
}

// Replaces the pulses of one byte of a copy by twice as many pulses of half a short pulse's length.
std::function<void(Cycles&, const RomPulseStream&)> crackle(int copy, std::size_t byte)
{
    return [=](Cycles& cycles, const RomPulseStream& s) {
        const std::size_t a = test_support::rom_byte_pulse(s, data_block, copy, byte);
        const std::size_t b = a + test_support::rom_pulses_per_byte;
        std::uint32_t total = 0;
        for (std::size_t i = a; i < b; ++i) total += cycles[i];
        cycles.erase(cycles.begin() + long(a), cycles.begin() + long(b));
        cycles.insert(cycles.begin() + long(a), total / 192, 192);
    };
}

// Ends the recording behind the first pulse of the marker in front of a byte of a copy of the
// data block: so the pulse before it, the last of a byte, ends in a WAV signal too.
std::function<void(Cycles&, const RomPulseStream&)> cut_at_byte(int copy, std::size_t byte)
{
    return [=](Cycles& cycles, const RomPulseStream& s) {
        cycles.resize(test_support::rom_byte_pulse(s, data_block, copy, byte) + 1);
    };
}

// Ends the recording inside the leader of the data block's repeat.
void cut_between_copies(Cycles& cycles, const RomPulseStream& s) { cycles.resize(s.copy_start[data_block * 2 + 1] + 50); }

// Ends the recording inside the header block's first copy, behind its name.
void cut_in_header(Cycles& cycles, const RomPulseStream& s) { cycles.resize(test_support::rom_byte_pulse(s, 0, 0, 60)); }

// The data block's first copy lost to noise from its leader to its end.
void first_copy_lost(Cycles& cycles, const RomPulseStream& s)
{
    for (std::size_t i = s.copy_start[data_block * 2]; i < s.copy_end[data_block * 2]; ++i) cycles[i] = 150 + (i % 7) * 60;
}

struct Case {
    const char* what;
    std::vector<RomBitFlip> flips;
    std::function<void(Cycles&, const RomPulseStream&)> damage;
    const char* verdict;
    std::vector<std::size_t> repaired;         // positions in the file's bytes
    std::function<void(Bytes&)> expected = {};  // the file's bytes from the data as it was saved
    std::vector<std::size_t> header_repaired = {};
};

TEST(RomRepair, TwoCopiesTogether)
{
    const Case cases[] = {
        {"a bit flipped in the first copy", {{1, 0, 10, 0x01}}, {}, "repaired", {10}},
        {"bits flipped in two bytes of the first copy", {{1, 0, 10, 0x80}, {1, 0, 499, 0x04}}, {}, "repaired", {10, 499}},
        {"the check bit flipped in the first copy", {{1, 0, 0, 0x100}}, {}, "repaired", {0}},
        {"a bit flipped in the repeat only", {{1, 1, 10, 0x01}}, {}, "complete", {}},
        {"bits flipped in both copies, at different bytes", {{1, 0, 10, 0x01}, {1, 1, 20, 0x02}}, {}, "repaired", {10}},
        {"bits flipped in both copies, at the same byte", {{1, 0, 10, 0x01}, {1, 1, 10, 0x02}}, {}, "checksum error", {},
         [](Bytes& b) { b[10] ^= 0x01; }},
        {"two bits of one byte of the first copy: the check bit holds, the checkbyte fails", {{1, 0, 33, 0x03}}, {},
         "repaired", {33}},
        {"two bits of one byte in each copy, at different bytes", {{1, 0, 33, 0x03}, {1, 1, 44, 0x0C}}, {}, "repaired", {33}},
        {"two bits of one byte in each copy, at the same byte", {{1, 0, 33, 0x03}, {1, 1, 33, 0x0C}}, {},
         "checksum error", {}, [](Bytes& b) { b[33] ^= 0x03; }},
        {"the checkbyte flipped in the first copy", {{1, 0, program_size, 0x10}}, {}, "repaired", {}},
        {"a name byte flipped in the first copy of the header", {{0, 0, 7, 0x01}}, {}, "repaired", {}, {}, {7}},
        {"a dropout over three bytes of the first copy", {}, dropout(0, 100, 103), "repaired", {100, 101, 102}},
        {"a dropout over one byte of each copy, at different bytes", {}, [](Cycles& c, const RomPulseStream& s) {
             dropout(1, 300, 301)(c, s);
             dropout(0, 200, 201)(c, s);
         }, "repaired", {200}},
        {"crackle over a byte of the first copy", {}, crackle(0, 250), "repaired", {250}},
        {"the first copy lost to noise", {}, first_copy_lost, "repaired",
         [] {
             std::vector<std::size_t> all(program_size);
             for (std::size_t i = 0; i < program_size; ++i) all[i] = i;
             return all;
         }()},
        {"cut between the copies", {}, cut_between_copies, "complete", {}},
        {"cut between the copies, a bit flipped in the first", {{1, 0, 10, 0x01}}, cut_between_copies,
         "checksum error", {}, [](Bytes& b) { b[10] ^= 0x01; }},
        {"cut inside the repeat, behind the byte the first copy lost", {{1, 0, 10, 0x01}}, cut_at_byte(1, 50), "repaired", {10}},
        {"cut inside the repeat, before the byte the first copy lost", {{1, 0, 300, 0x01}}, cut_at_byte(1, 50),
         "checksum error", {}, [](Bytes& b) { b[300] ^= 0x01; }},
        {"cut inside the first copy", {}, cut_at_byte(0, 200), "cut off", {}, [](Bytes& b) { b.resize(200); }},
        {"cut inside the header", {}, cut_in_header, "cut off", {}, [](Bytes& b) { b.clear(); }},
    };
    for (Input input : {Input::tap_v1, Input::wav}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + input_name(input));
            const test_support::RomTapeFile file{3, 0x2000, test_support::name_bytes("REPAIR"), test_data(program_size)};
            test_support::RomLayout layout;
            layout.flips = c.flips;
            const RomPulseStream stream = test_support::rom_pulses(test_support::rom_blocks(file), layout);
            Cycles cycles = test_support::rom_cycles(stream.pulses, 1.1);
            if (c.damage) c.damage(cycles, stream);

            const std::vector<RomFile> files = decode(cycles, input);
            EXPECT_EQ(files.size(), 1u);
            if (files.size() != 1) continue;
            const RomFile& got = files[0];
            EXPECT_EQ(verdict_name(got.verdict), c.verdict);
            EXPECT_EQ(got.repaired_positions, c.repaired);
            EXPECT_EQ(got.header_repaired_positions, c.header_repaired);
            EXPECT_EQ(got.header.name.text_without_trailing_spaces(), "REPAIR");
            Bytes expected = file.data;
            if (c.expected) c.expected(expected);
            EXPECT_EQ(got.bytes, expected);
        }
    }
}

TEST(RomRepair, DataFileBlocks)
{
    // A bit flipped in the first copy of the data file's second data block, at its fifth byte
    // (the type byte is the block's byte 0): position 191 + 4 of the file's data.
    const test_support::RomTapeFile file{4, 0x033C, test_support::name_bytes("DATA"), test_data(500)};
    test_support::RomLayout layout;
    layout.flips = {{2, 0, 5, 0x20}, {3, 1, 9, 0x01}};  // and one in the third block's repeat
    const std::vector<RomFile> files = decode(test_support::rom_pulses(test_support::rom_blocks(file), layout), Input::tap_v1);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(verdict_name(files[0].verdict), "repaired");
    EXPECT_EQ(files[0].repaired_positions, std::vector<std::size_t>{195});
    EXPECT_EQ(files[0].bytes, data_file_bytes(file.data));
    EXPECT_EQ(files[1].header.type, 5);
}

}  // namespace
