/*
 * Checks the loader that a stand-alone recording carries in ROM format, from its stored bytes up
 * to the finished signal. The two chunks are first compared with known lengths, checksums and byte
 * sequences. The signal is then rendered and taken apart again by read_rom_blocks, whose four
 * blocks must hold the header twice and the data twice. The last test records a small program with
 * and without the loader and shows that the loader is simply put in front, leaving the rest
 * unchanged.
 */
#include <gtest/gtest.h>

#include "render.hpp"
#include "rom_reader.hpp"
#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/recording.hpp"
#include "encode/stand_alone_loader.hpp"

namespace {

using signal_test::render;
using signal_test::Samples;
using Bytes = std::vector<unsigned char>;
using turbotape::encode::loader_data_chunk;
using turbotape::encode::loader_header_chunk;
using turbotape::encode::SampleSink;

constexpr char spaces[] = "                ";

// Five lead-ins of short pulses, four markers before countdowns, 714 bytes, one second of silence.
constexpr std::size_t loader_length = (10000 + 300 + 5000 + 300 + 500) * 16 + 4 * 54 + 714 * 414 + 44100;
// The 714 bytes are two header blocks of 9 countdown bytes, 192 payload bytes and a checksum
// (202), and two data blocks of 9 + 145 + 1 (155). The total is 597512 samples; if the encoder's
// constant departs from it, the build stops here.
static_assert(loader_length == turbotape::encode::stand_alone_loader_length);

// text must hold at least name.size bytes. Zero bytes are copied like others, so a name may
// contain them and no terminator is looked for.
turbotape::C64Name name_of(const char* text)
{
    turbotape::C64Name name;
    for (std::size_t i = 0; i < name.size; ++i) name.bytes[i] = static_cast<std::uint8_t>(text[i]);
    return name;
}

Samples loader(const char* name, bool inverted)
{
    return render([&](SampleSink& sink) { turbotape::encode::write_stand_alone_loader(sink, inverted, name_of(name)); });
}

unsigned char xor_of(const auto& bytes)
{
    unsigned char x = 0;
    for (unsigned char b : bytes) x ^= b;
    return x;
}

Bytes slice(const auto& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

TEST(LoaderImage, SizesChecksumsAndAnchors)
{
    EXPECT_EQ(loader_header_chunk.size(), 171u);
    EXPECT_EQ(loader_data_chunk.size(), 145u);
    EXPECT_EQ(xor_of(loader_header_chunk), 44);
    EXPECT_EQ(xor_of(loader_data_chunk), 198);

    // An index into d is the address minus $0801: $088C gives 139, $0873 gives 114. h begins at
    // $0351, which is $033C plus the 5 + 16 payload bytes that precede the chunk.
    const auto& d = loader_data_chunk;
    const auto& h = loader_header_chunk;
    // $0801: link to $080B, line 0, SYS "2061", end of line, end of program.
    EXPECT_EQ(slice(d, 0, 12), (Bytes{0x0B, 0x08, 0, 0, 0x9E, '2', '0', '6', '1', 0, 0, 0}));
    // $088C: L, shifted O, RETURN, R, shifted U, RETURN.
    EXPECT_EQ(slice(d, 139, 6), (Bytes{0x4C, 0xCF, 0x0D, 0x52, 0xD5, 0x0D}));
    // $0873, copied to $033C: the replacement LOAD starts by storing A into ST.
    EXPECT_EQ(slice(d, 114, 2), (Bytes{0x85, 0x90}));
    // $035A: JMP $F5A9, the end of LOAD; $03BC: JMP $FC93, the end of a tape operation.
    EXPECT_EQ(slice(h, 0x35A - 0x351, 3), (Bytes{0x4C, 0xA9, 0xF5}));
    EXPECT_EQ(slice(h, 0x3BC - 0x351, 3), (Bytes{0x4C, 0x93, 0xFC}));
    // $03FB: the last byte is a BNE whose offset is the first of the four bytes at $03FC.
    EXPECT_EQ(h.back(), 0xD0);
}

class Loader : public testing::TestWithParam<bool> {};

TEST_P(Loader, RomReaderFindsBothBlocksTwice)
{
    const bool inverted = GetParam();
    const char name[] = "GAME\0 NAME\xA0     ";
    Samples s = loader(name, inverted);
    EXPECT_EQ(s.size(), loader_length);

    std::size_t end = 0;
    auto blocks = test_support::read_rom_blocks(s, 0, &end);
    ASSERT_EQ(blocks.size(), 4u);
    // The reader has to get through the closing short pulses and the silence as well, with nothing
    // left over.
    EXPECT_EQ(end, s.size());

    // Behind the first byte stand start and end address, low byte first: $0801 + 145 data bytes =
    // $0892, which is 146, 8. Another length of the data chunk changes the end address too.
    Bytes header = {3, 1, 8, 146, 8};
    for (std::size_t i = 0; i < 16; ++i) header.push_back(static_cast<unsigned char>(name[i]));
    for (unsigned char b : loader_header_chunk) header.push_back(b);
    Bytes data(loader_data_chunk.begin(), loader_data_chunk.end());
    // The first copy of a block counts down from 137, its repeat from 9.
    const unsigned starts[] = {137, 9, 137, 9};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(blocks[k].countdown_start, starts[k]);
        EXPECT_TRUE(blocks[k].parity_ok);
        EXPECT_TRUE(blocks[k].checksum_ok);
        EXPECT_EQ(blocks[k].bytes, k < 2 ? header : data);
    }
    EXPECT_EQ(blocks[3].checksum, 198);

    // The end: 500 short pulses after the last checksum, then one second at the zero line.
    EXPECT_EQ(blocks[3].end_sample, s.size() - 44100 - 500 * 16);
    EXPECT_EQ(Samples(s.end() - 44100, s.end()), Samples(44100, 128));
    Samples tail(s.end() - 44100 - 8000, s.end() - 44100);
    EXPECT_EQ(signal_test::rom_pulse_letters(tail, inverted), std::string(500, 'S'));
}

TEST_P(Loader, HeaderChecksumOfAPlainName)
{
    Samples s = loader(spaces, GetParam());
    auto blocks = test_support::read_rom_blocks(s, 0, nullptr);
    ASSERT_EQ(blocks.size(), 4u);
    // Sixteen equal bytes cancel out in an XOR, so a name of spaces adds nothing: 3 ^ 1 ^ 8 ^ 146
    // ^ 8 = 144, and 144 ^ 44 from the header chunk = 188.
    EXPECT_EQ(blocks[0].checksum, 188);
    EXPECT_EQ(blocks[1].checksum, 188);
}

TEST_P(Loader, NamesChangeOnlyTheNameBytesAndTheHeaderChecksum)
{
    const bool inverted = GetParam();
    const char first[] = "AAAAAAAAAAAAAAAA";
    const char second[] = "AB\0DEFGHIJKLMNOZ";
    Samples a = loader(first, inverted);
    Samples b = loader(second, inverted);
    ASSERT_EQ(a.size(), b.size());

    // Sample spans of the 16 name bytes (payload 5 to 20) and of the checksum of both header copies.
    auto blocks = test_support::read_rom_blocks(a, 0, nullptr);
    ASSERT_EQ(blocks.size(), 4u);
    auto may_differ = [&](std::size_t i) {
        for (std::size_t k = 0; k < 2; ++k) {
            // Nine countdown bytes of 414 samples lie between first_sample and the payload.
            // Payload byte 192, right after 5 + 16 + 171 bytes, is the checksum.
            std::size_t payload = blocks[k].first_sample + 9 * 414;
            if (i >= payload + 5 * 414 && i < payload + 21 * 414) return true;
            if (i >= payload + 192 * 414 && i < payload + 193 * 414) return true;
        }
        return false;
    };
    std::size_t differing = 0, outside = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        ++differing;
        if (!may_differ(i)) ++outside;
    }
    // Without this check two identical signals would pass, since nothing could then differ outside
    // the spans either.
    EXPECT_GT(differing, 0u);
    EXPECT_EQ(outside, 0u);
    auto other = test_support::read_rom_blocks(b, 0, nullptr);
    ASSERT_EQ(other.size(), 4u);
    // XOR takes the old name out and puts the new one in. Spaces and the sixteen As both come to
    // 0, so the second name alone moves the checksum away from 188. The explicit length 16 keeps
    // the zero byte in the name.
    EXPECT_EQ(other[0].checksum, 188 ^ xor_of(std::string(first, 16)) ^ xor_of(std::string(second, 16)) ^ xor_of(std::string(spaces, 16)));
    EXPECT_EQ(slice(other[0].bytes, 5, 16), Bytes(second, second + 16));
}

TEST_P(Loader, StandAloneRecordingPutsTheLoaderRightInFrontOfThePilot)
{
    const bool inverted = GetParam();
    const std::string file = "\x01\x08\x10\x20\x30";
    auto input = turbotape::containers::ProgramInput::from_memory(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    auto record = [&](bool stand_alone) {
        return render([&](SampleSink& sink) {
            turbotape::encode::RecordingObserver quiet;
            turbotape::encode::Recording recording(sink, {inverted, stand_alone}, quiet);
            EXPECT_TRUE(recording.record_input(input, "p").ok());
        });
    };
    Samples with = record(true);
    Samples plain = record(false);
    // The expected loader has a name of spaces, although record_input is given "p".
    Samples alone = loader(spaces, inverted);
    ASSERT_EQ(with.size(), loader_length + plain.size());
    EXPECT_TRUE(Samples(with.begin(), with.begin() + loader_length) == alone);
    EXPECT_TRUE(Samples(with.begin() + loader_length, with.end()) == plain);

    std::size_t turbo = 0;
    auto blocks = test_support::read_rom_blocks(with, 0, &turbo);
    EXPECT_EQ(blocks.size(), 4u);
    // The reader must stop at the first Turbo Tape sample, behind the loader's second of silence,
    // and not take the pilot for ROM pulses.
    EXPECT_EQ(turbo, loader_length);
}

INSTANTIATE_TEST_SUITE_P(Polarity, Loader, testing::Bool(),
                         [](const auto& info) { return info.param ? "inverted" : "normal"; });

}  // namespace
