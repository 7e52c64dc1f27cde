/*
 * Checks the Turbo Tape signal of single bytes and of whole files. Bytes are compared both by
 * decoding them and against literal sample values, because decoding alone would accept a wrong
 * wave shape of the right length. Whole files go through record_file, which feeds a MemorySource
 * to write_file inside render; the decoded bytes must equal the complete sequence from
 * expected_file, and the returned number of missing input bytes is checked beside it. The last
 * tests cover inversion and silence.
 */
#include <bit>

#include <gtest/gtest.h>

#include "render.hpp"
#include "encode/turbo_tape_writer.hpp"
#include "turbotape/io/byte_source.hpp"

namespace {

using signal_test::expected_file;
using signal_test::render;
using signal_test::repeated;
using signal_test::Samples;
using turbotape::encode::SampleSink;
using turbotape::encode::TurboTapeWriter;
using Bytes = std::vector<unsigned char>;

constexpr char spaces[] = "                ";

// name must have at least 16 bytes, and a zero byte among them is part of the name. An end of
// 65536 is allowed; its address bytes come out as 0, 0.
turbotape::FileHeader header_of(unsigned start, unsigned end, const char* name)
{
    turbotape::FileHeader header{turbotape::AddressBytes::from(start, end), {}};
    for (std::size_t i = 0; i < 16; ++i) header.name.bytes[i] = static_cast<std::uint8_t>(name[i]);
    return header;
}

// Records one file whose bytes come from data, starting at offset; returns the samples and sets missing.
Samples record_file(const std::string& data, std::size_t offset, unsigned start, unsigned end, std::uint64_t length,
                    const char* name, std::uint64_t& missing, bool inverted = false)
{
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // offset may lie beyond the data: the source then has nothing to give, and the full length
    // counts as missing.
    turbotape::io::MemorySource source(bytes, offset);
    return render([&](SampleSink& sink) {
        // missing is captured by reference and set while render runs the lambda, so the caller has
        // it when record_file returns.
        missing = TurboTapeWriter(sink, inverted).write_file(header_of(start, end, name), length, source);
    });
}

TEST(TurboTapeByte, EveryByteHasItsLengthAndDecodesBack)
{
    for (bool inverted : {false, true}) {
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << "byte " << byte << (inverted ? " inverted" : ""));
            Samples s = render([&](SampleSink& sink) { TurboTapeWriter(sink, inverted).write_byte(std::uint8_t(byte)); });
            // Eight pulses of 9 samples make 72, and a set bit takes 15 instead of 9. Byte 0
            // therefore has 72 samples and byte 255 has 120.
            EXPECT_EQ(s.size(), 72u + 6u * std::popcount(unsigned(byte)));
            // The braces make a vector with one element; parentheses would make one of that many
            // zero bytes.
            EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, inverted), Bytes{static_cast<unsigned char>(byte)});
        }
    }
}

TEST(TurboTapeByte, ShapesOfOneAndZero)
{
    const Samples one = {151, 193, 223, 237, 233, 210, 173, 128, 83, 46, 23, 19, 33, 63, 105};
    const Samples zero = {161, 211, 223, 190, 128, 66, 33, 45, 95};
    // 128 has only bit 7 set, and the highest bit goes first: one long pulse, then seven short
    // ones.
    Samples expected = one;
    for (int i = 0; i < 7; ++i) expected.insert(expected.end(), zero.begin(), zero.end());
    EXPECT_EQ(render([](SampleSink& sink) { TurboTapeWriter(sink, false).write_byte(128); }), expected);

    // The pilot byte: six short pulses, one long, one short.
    Samples pilot;
    for (int i = 0; i < 6; ++i) pilot.insert(pilot.end(), zero.begin(), zero.end());
    pilot.insert(pilot.end(), one.begin(), one.end());
    pilot.insert(pilot.end(), zero.begin(), zero.end());
    EXPECT_EQ(render([](SampleSink& sink) { TurboTapeWriter(sink, false).write_byte(2); }), pilot);

    // The inverted shapes, in full.
    const Samples inverted_one = {105, 63, 33, 19, 23, 46, 83, 128, 173, 210, 233, 237, 223, 193, 151};
    const Samples inverted_zero = {95, 45, 33, 66, 128, 190, 223, 211, 161};
    Samples inverted = inverted_one;
    for (int i = 0; i < 7; ++i) inverted.insert(inverted.end(), inverted_zero.begin(), inverted_zero.end());
    EXPECT_EQ(render([](SampleSink& sink) { TurboTapeWriter(sink, true).write_byte(128); }), inverted);
}

TEST(TurboTapeFile, ThreeBytesAtTheBasicStart)
{
    // Junk in front of the program shows that the bytes are taken from the offset on.
    const char name[] = "HELLO\0WORLD     ";
    std::uint64_t missing = 99;
    // The explicit length 6 belongs to the raw bytes. Offset 2 skips the first two, length 3 ends
    // before 0xEE, and neither part may show up on the tape.
    Samples s = record_file(std::string("\x01\x08\xA9\x05\x60\xEE", 6), 2, 2049, 2052, 3, name, missing);
    EXPECT_EQ(missing, 0u);
    Bytes bytes = signal_test::decode_turbo_bytes(s, 0, false);
    EXPECT_EQ(bytes, expected_file({1, 8, 4, 8}, name, {0xA9, 0x05, 0x60}));
    // The data block: type 0, the three bytes, their XOR 0xCC.
    std::size_t data = 630 + 9 + 193 + 630 + 9;
    EXPECT_EQ(Bytes(bytes.begin() + data, bytes.begin() + data + 5), (Bytes{0, 0xA9, 0x05, 0x60, 0xCC}));
}

TEST(TurboTapeFile, AddressEdgesAndEmptyPrograms)
{
    struct Case {
        unsigned start, end;
        Bytes fields;
        std::uint64_t count;  // program bytes taken from the input
    };
    const Case cases[] = {
        {65533, 65536, {0xFD, 0xFF, 0x00, 0x00}, 3},  // ends at the top of memory
        {2049, 2049, {1, 8, 1, 8}, 0},                // no bytes
        {2049, 2000, {1, 8, 0xD0, 7}, 0},             // end below start: nothing is read
        {0, 256, {0, 0, 0, 1}, 256},
    };
    // 256 bytes are enough for the longest case, and the others use only the beginning.
    std::string program = signal_test::pattern_bytes(256);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        std::uint64_t missing = 99;
        Samples s = record_file(program, 0, c.start, c.end, c.count, spaces, missing);
        EXPECT_EQ(missing, 0u);
        Bytes data(program.begin(), program.begin() + c.count);
        EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, false), expected_file(c.fields, spaces, data));
    }
}

TEST(TurboTapeFile, PlainNameMakesOneRunOfSpaces)
{
    std::uint64_t missing = 0;
    Samples s = record_file("\x42", 0, 4096, 4097, 1, spaces, missing);
    Bytes bytes = signal_test::decode_turbo_bytes(s, 0, false);
    std::size_t header = 630 + 9;
    // Stops the test before the indexes below, the highest of which is header + 193, could run
    // past the end.
    ASSERT_GT(bytes.size(), header + 194);
    EXPECT_EQ(bytes[header + 5], 0);
    // The 16 name bytes and the 171 spaces behind them form one run of 187, from byte 6 to byte
    // 192 of the block.
    EXPECT_EQ(Bytes(bytes.begin() + header + 6, bytes.begin() + header + 193), repeated(32, 187));
    EXPECT_EQ(bytes[header + 193], 2);  // the data pilot follows at once
}

TEST(TurboTapeFile, MissingInputBytesAreRecordedAsZero)
{
    struct Case {
        std::string file;
        std::size_t offset;
        std::uint64_t missing;
    };
    const Case cases[] = {
        {"\x11\x22\x33\x44", 2, 3},  // two of five bytes there
        {"\x11\x22", 10, 5},         // offset beyond the end of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        std::uint64_t missing = 99;
        Samples s = record_file(c.file, c.offset, 2049, 2054, 5, spaces, missing);
        EXPECT_EQ(missing, c.missing);
        Bytes data(5, 0);
        // Only bytes that exist are copied. With offset 10 missing is 5, so the loop does not run
        // and the file is never indexed there.
        for (std::size_t i = 0; i < 5 - c.missing; ++i) data[i] = static_cast<unsigned char>(c.file[c.offset + i]);
        EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, false), expected_file({1, 8, 6, 8}, spaces, data));
    }
}

TEST(TurboTapeFile, LargeProgramComesBackWhole)
{
    // The first byte is zero, so the string needs its length of 2; as a plain C string it would be
    // empty and the offset of 2 would cut into the pattern.
    std::string file = std::string("\x00\x10", 2) + signal_test::pattern_bytes(50000);
    Bytes data(file.begin() + 2, file.end());
    std::uint64_t missing = 99;
    Samples s = record_file(file, 2, 0x1000, 0x1000 + 50000, 50000, spaces, missing);
    EXPECT_EQ(missing, 0u);
    // The end address is 4096 + 50000 = 54096 = 0xD350, stored low byte first.
    EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, false), expected_file({0x00, 0x10, 0x50, 0xD3}, spaces, data));
}

TEST(TurboTapeFile, InversionMirrorsEverySample)
{
    std::string program = signal_test::pattern_bytes(300);
    std::uint64_t missing = 0;
    // Offset 7 leaves 293 of the 300 bytes, so the comparison also covers seven bytes recorded as
    // zero.
    Samples normal = record_file(program, 7, 2049, 2349, 300, spaces, missing, false);
    Samples inverted = record_file(program, 7, 2049, 2349, 300, spaces, missing, true);
    ASSERT_EQ(normal.size(), inverted.size());
    // Counting the mismatches gives a single failure message instead of one for each sample.
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < normal.size(); ++i)
        if (inverted[i] != 256 - normal[i]) ++mismatches;
    EXPECT_EQ(mismatches, 0u);
}

TEST(Silence, SecondAtTheZeroLine)
{
    EXPECT_EQ(render([](SampleSink& sink) { turbotape::encode::append_silence(sink, 44100); }), Samples(44100, 128));
}

}  // namespace
