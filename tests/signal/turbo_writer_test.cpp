/*
 * Checks the Turbo Tape functions that write to an output descriptor, here called uscita, rather
 * than to a sink. WAV_write is tested byte by byte, by length, decoded value and literal wave
 * shape. For convert the program is put into a scratch file through Input, and the decoded tape is
 * compared with expected_file, along with the number of missing bytes that convert returns. The
 * functions get no polarity argument; it is given to render as its second parameter.
 */
#include <bit>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "render.hpp"
#include "run_program.hpp"
#include "tapecast/turbo_writer.hpp"

namespace {

using signal_test::render;
using signal_test::Samples;
using Bytes = std::vector<unsigned char>;

constexpr char spaces[] = "                ";

// A file of bytes in a scratch folder, open for reading while the object lives.
struct Input {
    test_support::TempDir dir;
    int fd = -1;
    explicit Input(const std::string& bytes)
    {
        test_support::write_file(dir / "in", bytes);
        fd = ::open((dir / "in").c_str(), O_RDONLY);
    }
    ~Input() { ::close(fd); }
};

using signal_test::expected_file;
using signal_test::repeated;

TEST(WavWrite, EveryByteHasItsLengthAndDecodesBack)
{
    for (bool inverted : {false, true}) {
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << "byte " << byte << (inverted ? " inverted" : ""));
            Samples s = render([&](int uscita) { tapecast::WAV_write(byte, uscita); }, inverted);
            // A clear bit is 9 samples long and a set bit 15, which is 72 for eight clear bits and
            // 6 more per set bit: 78 for byte 1, 120 for byte 255.
            EXPECT_EQ(s.size(), 72u + 6u * std::popcount(unsigned(byte)));
            EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, inverted), Bytes{static_cast<unsigned char>(byte)});
        }
    }
    // Only the low 8 bits of the argument count.
    EXPECT_EQ(render([](int uscita) { tapecast::WAV_write(0x1FF, uscita); }),
              render([](int uscita) { tapecast::WAV_write(0xFF, uscita); }));
}

TEST(WavWrite, ShapesOfOneAndZero)
{
    const Samples one = {151, 193, 223, 237, 233, 210, 173, 128, 83, 46, 23, 19, 33, 63, 105};
    const Samples zero = {161, 211, 223, 190, 128, 66, 33, 45, 95};
    // Bits go out from the highest down, so 128 is one long pulse followed by seven short ones.
    Samples expected = one;
    for (int i = 0; i < 7; ++i) expected.insert(expected.end(), zero.begin(), zero.end());
    EXPECT_EQ(render([](int uscita) { tapecast::WAV_write(128, uscita); }), expected);

    // The pilot byte: six short pulses, one long, one short.
    Samples pilot;
    for (int i = 0; i < 6; ++i) pilot.insert(pilot.end(), zero.begin(), zero.end());
    pilot.insert(pilot.end(), one.begin(), one.end());
    pilot.insert(pilot.end(), zero.begin(), zero.end());
    EXPECT_EQ(render([](int uscita) { tapecast::WAV_write(2, uscita); }), pilot);
}

TEST(Convert, ThreeBytesAtTheBasicStart)
{
    // Junk in front of the program shows that the input is positioned at the offset.
    Input in(std::string("\x01\x08\xA9\x05\x60\xEE", 6));
    // The zero byte in the middle belongs to the 16 name bytes: convert has to take a fixed length
    // and must not stop there as at the end of a C string.
    const char name[] = "HELLO\0WORLD     ";
    // Starting from -1 makes the check for 0 meaningful: it passes only if convert's result was
    // really stored.
    long missing = -1;
    // 2049 to 2052 asks for 3 bytes. convert derives that number from the two addresses, and the 2
    // behind them is the offset in the input.
    Samples s = render([&](int uscita) { missing = tapecast::convert(in.fd, uscita, 2049, 2052, 2, name); });
    EXPECT_EQ(missing, 0);
    Bytes bytes = signal_test::decode_turbo_bytes(s, 0, false);
    EXPECT_EQ(bytes, expected_file({1, 8, 4, 8}, name, {0xA9, 0x05, 0x60}));
    // The data block: type 0, the three bytes, their XOR 0xCC.
    std::size_t data = 630 + 9 + 193 + 630 + 9;
    EXPECT_EQ(Bytes(bytes.begin() + data, bytes.begin() + data + 5), (Bytes{0, 0xA9, 0x05, 0x60, 0xCC}));
}

TEST(Convert, AddressEdgesAndEmptyPrograms)
{
    struct Case {
        int start, end;
        Bytes fields;
        std::size_t count;  // program bytes taken from the input
    };
    // The address fields hold the low 16 bits, so 65536 becomes 0, 0. An end below the start is
    // still written as given, 2000 being 0x07D0, while the data block stays empty.
    const Case cases[] = {
        {65533, 65536, {0xFD, 0xFF, 0x00, 0x00}, 3},  // ends at the top of memory
        {2049, 2049, {1, 8, 1, 8}, 0},                // no bytes
        {2049, 2000, {1, 8, 0xD0, 7}, 0},             // end below start: nothing is read
        {0, 256, {0, 0, 0, 1}, 256},
    };
    std::string program = signal_test::pattern_bytes(256);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        Input in(program);
        // With nothing to read, the input is not touched: an invalid descriptor does as well.
        int ingresso = c.count == 0 ? -1 : in.fd;
        long missing = -1;
        Samples s = render([&](int uscita) { missing = tapecast::convert(ingresso, uscita, c.start, c.end, 0, spaces); });
        EXPECT_EQ(missing, 0);
        Bytes data(program.begin(), program.begin() + c.count);
        EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, false), expected_file(c.fields, spaces, data));
    }
}

TEST(Convert, PlainNameMakesOneRunOfSpaces)
{
    Input in("\x42");
    Samples s = render([&](int uscita) { tapecast::convert(in.fd, uscita, 4096, 4097, 0, spaces); });
    Bytes bytes = signal_test::decode_turbo_bytes(s, 0, false);
    std::size_t header = 630 + 9;
    // The indexes below reach up to header + 193, so a shorter result has to end the test here.
    ASSERT_GT(bytes.size(), header + 194);
    EXPECT_EQ(bytes[header + 5], 0);
    // Inside the block, bytes 6 to 21 are the name and 22 to 192 the 171 spaces, together 187
    // equal bytes.
    EXPECT_EQ(Bytes(bytes.begin() + header + 6, bytes.begin() + header + 193), repeated(32, 187));
    EXPECT_EQ(bytes[header + 193], 2);  // the data pilot follows at once
}

TEST(Convert, MissingInputBytesAreRecordedAsZero)
{
    struct Case {
        std::string file;
        long offset;
        long missing;
    };
    const Case cases[] = {
        {"\x11\x22\x33\x44", 2, 3},  // two of five bytes there
        {"\x11\x22", 10, 5},         // offset beyond the end of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Input in(c.file);
        long missing = -1;
        Samples s = render([&](int uscita) { missing = tapecast::convert(in.fd, uscita, 2049, 2054, c.offset, spaces); });
        EXPECT_EQ(missing, c.missing);
        // Starts as five zeros, the value expected for bytes the input cannot supply. The loop
        // then fills in those that exist: two for offset 2, none for offset 10.
        Bytes data(5, 0);
        for (long i = 0; i < 5 - c.missing; ++i) data[i] = static_cast<unsigned char>(c.file[c.offset + i]);
        EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, false), expected_file({1, 8, 6, 8}, spaces, data));
    }
}

TEST(Convert, LargeProgramComesBackWhole)
{
    // The length 2 is needed because the string starts with a zero byte. Offset 2 skips this pair,
    // and the 50000 bytes behind it end at 0x1000 + 50000 = 0xD350.
    std::string file = std::string("\x00\x10", 2) + signal_test::pattern_bytes(50000);
    Input in(file);
    Bytes data(file.begin() + 2, file.end());
    Samples s = render([&](int uscita) { tapecast::convert(in.fd, uscita, 0x1000, 0x1000 + 50000, 2, spaces); });
    EXPECT_EQ(signal_test::decode_turbo_bytes(s, 0, false),
              expected_file({0x00, 0x10, 0x50, 0xD3}, spaces, data));
}

TEST(Convert, InversionMirrorsEverySample)
{
    Input in(signal_test::pattern_bytes(300));
    // The same descriptor is read four times over both renders, from offset 0 and from offset 7 in
    // turn. This works only because convert positions the input itself instead of reading on from
    // where the last call stopped.
    auto write = [&](int uscita) {
        tapecast::convert(in.fd, uscita, 2049, 2349, 0, spaces);
        // The silence lies between two programs, so the comparison also covers the change from
        // pulses to the zero line and back.
        tapecast::add_silence(uscita);
        tapecast::convert(in.fd, uscita, 2049, 2100, 7, spaces);
    };
    Samples normal = render(write, false);
    Samples inverted = render(write, true);
    ASSERT_EQ(normal.size(), inverted.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < normal.size(); ++i)
        if (inverted[i] != 256 - normal[i]) ++mismatches;
    EXPECT_EQ(mismatches, 0u);
}

TEST(AddSilence, OneSecondAtTheZeroLine)
{
    // Rendered inverted on purpose: 256 - 128 is 128 again, so the polarity must not move the zero
    // line.
    Samples s = render([](int uscita) { tapecast::add_silence(uscita); }, true);
    EXPECT_EQ(s, Samples(44100, 128));
}

}  // namespace
