// The pulse classifiers on crafted sample and pulse sequences, and the pulse statistics.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_fixture.hpp"
#include "tapegrab/pulses.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using decoder_test::RecordingFixture;
using test_support::Bits;
using test_support::Bytes;
namespace tg = tapegrab;

// Classifies count pulses with classify and returns the bits; stdout is captured meanwhile.
class Classifier : public RecordingFixture {
protected:
    Bits read_bits(int (*classify)(), std::size_t count)
    {
        Bits bits;
        for (std::size_t i = 0; i < count && !tg::end_of_file; ++i) bits.push_back(classify());
        return bits;
    }
    // Pulses of the whole WAV input, with the printed output (diagnostics and statistics).
    Bits read_all_wav_pulses(std::string& printed, bool count_from_second = true)
    {
        Bits bits;
        testing::internal::CaptureStdout();
        tg::init_stats();
        if (!count_from_second) tg::writing = 1;
        while (!tg::end_of_file) {
            int b = tg::bit();
            if (tg::end_of_file) break;
            bits.push_back(b);
            tg::writing = 1;
        }
        tg::writing = 0;
        tg::print_stats();
        std::fflush(stdout);
        printed = testing::internal::GetCapturedStdout();
        return bits;
    }
};

std::string stats_line(int bit, long count, double avg_samples)
{
    char line[120];
    std::snprintf(line, sizeof line, "Bit %d: count = %ld, avg len = %.2lf (%.1lf us)\n", bit, count, avg_samples,
                  avg_samples * 1000000.0 / 44100.0);
    return line;
}

TEST_F(Classifier, TurboTapeSignalInBothPolaritiesWithAndWithoutInversion)
{
    Bytes bytes = {2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0x00, 0xFF, 0x5A, 0xA5, 0x81, 0x7E};
    Bits sent = test_support::bytes_to_bits(bytes);
    for (bool inverted_signal : {false, true}) {
        for (int option_i : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "inverted signal " << inverted_signal << ", -i " << option_i);
            open_recording(test_support::bytes_of(test_support::bits_to_samples(sent, inverted_signal)));
            tg::inverted_waveform = option_i;
            std::string printed;
            Bits got = read_all_wav_pulses(printed);
            // The first pulse starts from the remembered samples and may measure wrongly; where
            // maxima fall inside pulses the last one is never closed by a following maximum.
            ASSERT_GE(got.size(), sent.size() - 1);
            ASSERT_LE(got.size(), sent.size());
            EXPECT_EQ(Bits(got.begin() + 1, got.end()), Bits(sent.begin() + 1, sent.begin() + long(got.size())));
            EXPECT_EQ(printed.find("Infile pos"), std::string::npos) << printed;
        }
    }
}

TEST_F(Classifier, SilenceIsZeroBitsOfEightSamples)
{
    open_recording(std::string(8 * 40, char(128)));
    tg::bit();  // the first pulse begins with the remembered samples
    tg::init_stats();
    tg::writing = 1;
    testing::internal::CaptureStdout();
    int before = tg::buffered_position(tg::ingresso);
    EXPECT_EQ(tg::bit(), 0);
    std::fflush(stdout);
    std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, "Infile pos: " + std::to_string(before + 8) + ", data pos: byte 0, bit 1, impulse len 8\n");
    tg::writing = 0;
    Bits rest = read_bits(tg::bit, 20);
    EXPECT_EQ(rest, Bits(20, 0));
}

TEST_F(Classifier, MeasuredLengthsOfOddShapes)
{
    struct Shape {
        const char* what;
        std::vector<int> samples;  // one period, repeated
        std::vector<int> lengths;  // the steady pattern of measured lengths
    };
    auto sine = [](int period) {
        std::vector<int> s;
        for (int i = 0; i < period; ++i) s.push_back(int(128 + 100 * std::sin(2 * M_PI * i / period)));
        return s;
    };
    std::vector<int> square_7_8(7, 200);
    square_7_8.insert(square_7_8.end(), 8, 50);
    const Shape shapes[] = {
        {"sine of 6 samples is merged", sine(6), {12}},
        {"square with plateaus of 7 and 8", square_7_8, {7, 8}},
        {"sine of 20 samples", sine(20), {20}},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::string samples;
        while (samples.size() < 3000)
            for (int v : shape.samples) samples.push_back(char(v));
        open_recording(samples);
        read_bits(tg::bit, 10);  // settle
        std::vector<int> seen;
        for (int k = 0; k < 8; ++k) {
            int before = tg::buffered_position(tg::ingresso);
            tg::bit();
            seen.push_back(tg::buffered_position(tg::ingresso) - before);
        }
        // The steady pattern, entered at whichever of its lengths the settling left off.
        const auto& p = shape.lengths;
        std::size_t phase = std::find(p.begin(), p.end(), seen[0]) - p.begin();
        std::vector<int> expected;
        for (std::size_t k = 0; k < seen.size(); ++k) expected.push_back(p[(phase + k) % p.size()]);
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(Classifier, RampEndsNoPulse)
{
    // A zero pulse, a long rising ramp, then zero pulses: the ramp joins one long pulse.
    Bytes samples = test_support::bits_to_samples({0, 0, 0});
    for (int v = 20; v < 240; v += 2) samples.push_back(v);
    Bytes tail = test_support::bits_to_samples({0, 0, 0, 0});
    samples.insert(samples.end(), tail.begin(), tail.end());
    open_recording(test_support::bytes_of(samples));
    tg::bit();
    std::vector<std::pair<int, int>> pulses;  // bit and measured length of each completed pulse
    for (;;) {
        int before = tg::buffered_position(tg::ingresso);
        int b = tg::bit();
        if (tg::end_of_file) break;
        pulses.emplace_back(b, tg::buffered_position(tg::ingresso) - before);
    }
    // 0, the ramp inside one long pulse, then the zero pulses (the last one is never closed).
    ASSERT_EQ(pulses.size(), 5u);
    EXPECT_EQ(pulses[0], std::make_pair(0, 9));
    EXPECT_EQ(pulses[1].first, 1);
    EXPECT_GT(pulses[1].second, 110);
    for (std::size_t i = 2; i < pulses.size(); ++i) EXPECT_EQ(pulses[i], std::make_pair(0, 9));
}

TEST_F(Classifier, EndOfInputGivesFixedBits)
{
    open_recording(std::string(30, char(128)));
    read_bits(tg::bit, 100);
    ASSERT_TRUE(tg::end_of_file);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tg::bit(), 1);
    open_recording("C64-TAPE-RAW" + std::string(8, '\0') + "\x19", 20);
    tg::check_if_TAP(tg::ingresso);
    ::lseek(tg::ingresso, 20, SEEK_SET);
    tg::init_buffering();
    EXPECT_EQ(tg::tap_bit(), 0);
    EXPECT_FALSE(tg::end_of_file);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tg::tap_bit(), 0);
    EXPECT_TRUE(tg::end_of_file);
}

// A TAP file of the given version and pulse bytes, positioned at its first pulse.
class TapClassifier : public Classifier {
protected:
    void open_tap(unsigned char version, const std::string& pulses)
    {
        open_recording("C64-TAPE-RAW" + std::string(1, char(version)) + std::string(7, '\0') + pulses);
        ASSERT_EQ(tg::check_if_TAP(tg::ingresso), 3);
        ASSERT_EQ(::lseek(tg::ingresso, 20, SEEK_SET), 20);
        tg::init_buffering();
        tg::init_stats();
    }
    std::string stats()
    {
        testing::internal::CaptureStdout();
        tg::print_stats();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(TapClassifier, PulseBytesAgainstTheThreshold)
{
    open_tap(1, std::string("\x19\x2a\x20\x21\x01\xff", 6));
    EXPECT_EQ(read_bits(tg::tap_bit, 6), (Bits{0, 1, 0, 1, 0, 1}));
    EXPECT_FALSE(tg::end_of_file);
}

TEST_F(TapClassifier, LongPulsesOfBothVersions)
{
    open_tap(0, std::string("\x00\x19", 2));
    EXPECT_EQ(read_bits(tg::tap_bit, 2), (Bits{1, 0}));
    EXPECT_EQ(stats(), stats_line(0, 1, 8) + stats_line(1, 1, 91));

    // In version 1 a zero is followed by the length in cycles: 0x002710 = 10000.
    open_tap(1, std::string("\x00\x10\x27\x00\x19", 5));
    EXPECT_EQ(read_bits(tg::tap_bit, 2), (Bits{1, 0}));
    EXPECT_EQ(stats(), stats_line(0, 1, 8) + stats_line(1, 1, 10000 * 44100 / 985248));
}

TEST_F(TapClassifier, CutInsideLongPulseLengthEndsTheInput)
{
    open_tap(1, std::string("\x19\x00\x10", 3));
    EXPECT_EQ(tg::tap_bit(), 0);
    tg::tap_bit();
    EXPECT_TRUE(tg::end_of_file);
}

TEST_F(TapClassifier, InversionChangesNothing)
{
    open_tap(1, std::string("\x19\x2a\x19\x2a", 4));
    tg::inverted_waveform = 1;
    EXPECT_EQ(read_bits(tg::tap_bit, 4), (Bits{0, 1, 0, 1}));
}

TEST_F(TapClassifier, StatisticsDoNotOverflow)
{
    // 3000 pulses of 0xFFFFFF cycles sum to far more samples than 32 bits hold.
    std::string pulses;
    for (int i = 0; i < 3000; ++i) pulses += std::string("\x00\xff\xff\xff", 4);
    open_tap(1, pulses);
    read_bits(tg::tap_bit, 3000);
    EXPECT_EQ(stats(), "");  // no 0 pulses: nothing is printed, not even for the 1 pulses
    open_tap(1, "\x19" + pulses);
    read_bits(tg::tap_bit, 3001);
    EXPECT_EQ(stats(), stats_line(0, 1, 8) + stats_line(1, 3000, double(std::int64_t(0xFFFFFF) * 44100 / 985248)));
}

}  // namespace
