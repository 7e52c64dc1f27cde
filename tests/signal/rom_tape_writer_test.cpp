/*
 * Checks the pulses that RomTapeWriter puts on tape by rendering short calls into a WAV file in
 * memory and reading the samples back as letters. The expected letters are built here, apart from
 * the writer, either by hand or bit by bit. The parameterised tests run once per polarity and hand
 * the same flag to the writer and to the reader. A last test compares raw sample values, where an
 * error shared by writer and reader would still show.
 */
#include <gtest/gtest.h>

#include "render.hpp"
#include "encode/rom_tape_writer.hpp"

namespace {

using signal_test::render;
using signal_test::Samples;
using turbotape::encode::RomTapeWriter;
using turbotape::encode::SampleSink;

std::string times(const std::string& s, int n)
{
    std::string all;
    for (int i = 0; i < n; ++i) all += s;
    return all;
}

// The pulse letters of one byte as the ROM reads it: bit 0 first, the odd-parity bit, the marker.
std::string byte_letters(unsigned byte)
{
    std::string letters;
    int ones = 0;
    for (int bit = 0; bit < 8; ++bit) {
        bool one = (byte >> bit) & 1;
        ones += one;
        letters += one ? "MS" : "SM";
    }
    // Parity makes the number of ones odd: byte 0 has none and gets a 1 (MS), byte 1 has one and
    // gets a 0 (SM).
    letters += ones % 2 == 0 ? "MS" : "SM";
    return letters + "LM";
}

class RomWriter : public testing::TestWithParam<bool> {};

TEST_P(RomWriter, SlowWriteOfTheEdgeBytes)
{
    const bool inverted = GetParam();
    struct Case {
        std::uint8_t byte;
        std::string letters;
    };
    // Spelled out without byte_letters, so that an error in that helper cannot hide. 0x80 starts
    // with seven SM pairs because bit 7 goes last.
    const Case cases[] = {
        {0, times("SM", 8) + "MS" + "LM"},
        {1, "MS" + times("SM", 7) + "SM" + "LM"},
        {255, times("MS", 8) + "MS" + "LM"},
        {0x80, times("SM", 7) + "MS" + "SM" + "LM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        Samples s = render([&](SampleSink& sink) { RomTapeWriter(sink, inverted).write_byte(c.byte); });
        // Nine bit pairs of 16 + 24 samples and a marker of 30 + 24 make 360 + 54 = 414. MS and SM
        // are equally long, so the value of the byte does not matter.
        EXPECT_EQ(s.size(), 414u);
        EXPECT_EQ(signal_test::rom_pulse_letters(s, inverted), c.letters);
    }
}

TEST_P(RomWriter, EveryByteTakes414SamplesWithOddParity)
{
    const bool inverted = GetParam();
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        Samples s = render([&](SampleSink& sink) { RomTapeWriter(sink, inverted).write_byte(std::uint8_t(byte)); });
        EXPECT_EQ(s.size(), 414u);
        EXPECT_EQ(signal_test::rom_pulse_letters(s, inverted), byte_letters(byte));
    }
}

TEST_P(RomWriter, LeadInSequences)
{
    const bool inverted = GetParam();
    struct Case {
        int shorts;
        std::uint8_t start;
        std::vector<unsigned> countdown;
    };
    // A start of 0 means short pulses alone, without marker or countdown, and a negative count of
    // shorts acts like 0.
    const Case cases[] = {
        {5, 137, {137, 136, 135, 134, 133, 132, 131, 130, 129}},
        {3, 9, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {2, 5, {5, 4, 3, 2, 1, 0, 255, 254, 253}},  // the countdown runs in 8 bits
        {4, 0, {}},
        {0, 0, {}},
        {-3, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shorts << " shorts, start " << unsigned(c.start));
        Samples s = render([&](SampleSink& sink) { RomTapeWriter(sink, inverted).write_lead_in(c.shorts, c.start); });
        std::string expected = times("S", std::max(c.shorts, 0));
        if (!c.countdown.empty()) expected += "LM";
        for (unsigned b : c.countdown) expected += byte_letters(b);
        EXPECT_EQ(signal_test::rom_pulse_letters(s, inverted), expected);
        // Five shorts with a countdown take 80 + 54 + 3726 = 3860 samples. Without the max, -3
        // shorts would give -48, a huge number as a size_t.
        std::size_t length = 16 * std::max(c.shorts, 0) + (c.countdown.empty() ? 0 : 54 + 9 * 414);
        EXPECT_EQ(s.size(), length);
    }
}

INSTANTIATE_TEST_SUITE_P(Polarity, RomWriter, testing::Bool(),
                         [](const auto& info) { return info.param ? "inverted" : "normal"; });

TEST(RomWriterShapes, PulsesAndTheirInversion)
{
    const Samples short_pulse = {146, 178, 203, 216, 216, 203, 178, 146, 110, 78, 53, 40, 40, 53, 78, 110};
    const Samples medium = {141, 166, 189, 207, 220, 227, 227, 220, 207, 189, 166, 141,
                            115, 90,  67,  49,  36,  29,  29,  36,  49,  67,  90,  115};
    const Samples long_pulse = {139, 162, 183, 202, 217, 228, 236, 238, 236, 228, 217, 202, 183, 162, 139,
                                117, 94,  73,  54,  39,  28,  20,  18,  20,  28,  39,  54,  73,  94,  117};
    EXPECT_EQ(render([](SampleSink& sink) { RomTapeWriter(sink, false).write_lead_in(1, 0); }), short_pulse);
    Samples marker = long_pulse;
    marker.insert(marker.end(), medium.begin(), medium.end());
    EXPECT_EQ(render([](SampleSink& sink) { RomTapeWriter(sink, false).write_byte_marker(); }), marker);

    auto write = [](bool inverted) {
        return render([&](SampleSink& sink) {
            RomTapeWriter rom(sink, inverted);
            rom.write_lead_in(20, 137);
            rom.write_byte(0x5A);
        });
    };
    Samples normal = write(false);
    Samples inverted = write(true);
    ASSERT_EQ(normal.size(), inverted.size());
    // The subtraction runs in int. 128 is its own mirror, while a normal sample of 0 would need
    // 256, which no byte can match.
    for (std::size_t i = 0; i < normal.size(); ++i) ASSERT_EQ(inverted[i], 256 - normal[i]) << "sample " << i;
}

}  // namespace
