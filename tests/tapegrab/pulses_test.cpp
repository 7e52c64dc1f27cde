// The WAV pulse classifier and the TAP pulse reader on crafted samples and pulse bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "turbo_tape_generator.hpp"
#include "decode/tap_pulse_reader.hpp"
#include "decode/wav_pulse_classifier.hpp"
#include "turbotape/io/byte_source.hpp"

namespace {

using test_support::Bits;
using test_support::Bytes;
using namespace turbotape::decode;
using turbotape::io::MemorySource;

// Remembers every report of an unexpected length.
struct Reports final : PulseObserver {
    std::vector<UnexpectedPulse> seen;
    void unexpected_pulse_length(const UnexpectedPulse& pulse) override { seen.push_back(pulse); }
};

// A classifier over samples held by the fixture.
struct Wav {
    Bytes samples;
    MemorySource source{samples};
    Reports reports;
    WavPulseClassifier classifier;

    explicit Wav(Bytes s, bool inverted = false)
        : samples(std::move(s)), source(samples), classifier(source, inverted, &reports)
    {
    }
    // Bits of the pulses until the samples end (the call meeting the end gives no pulse).
    Bits all_bits()
    {
        Bits bits;
        for (;;) {
            int b = classifier.pulse();
            if (classifier.ended()) return bits;
            bits.push_back(b);
        }
    }
    // Samples consumed by the next pulse.
    int next_length()
    {
        const auto before = source.position();
        classifier.pulse();
        return int(source.position() - before);
    }
};

// A triangle pulse of length samples, its maximum at the first one; the classifier measures
// such pulses to the sample.
void append_triangle(Bytes& samples, int length)
{
    const int half = length / 2;
    for (int i = 0; i < length; ++i) {
        const int distance = i <= half ? i : length - i;
        samples.push_back(static_cast<unsigned char>(220 - distance * 180 / half));
    }
}

TEST(WavPulseClassifier, TurboTapeSignalInBothPolaritiesWithAndWithoutInversion)
{
    Bytes bytes = {2, 2, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0x00, 0xFF, 0x5A, 0xA5, 0x81, 0x7E};
    Bits sent = test_support::bytes_to_bits(bytes);
    for (bool inverted_signal : {false, true}) {
        for (bool option_i : {false, true}) {
            SCOPED_TRACE(testing::Message() << "inverted signal " << inverted_signal << ", -i " << option_i);
            Wav wav(test_support::bits_to_samples(sent, inverted_signal), option_i);
            wav.classifier.set_measuring(true);
            Bits got = wav.all_bits();
            // The first pulse starts from the remembered samples and may measure wrongly; where
            // maxima fall inside pulses the last one is never closed by a following maximum.
            ASSERT_GE(got.size(), sent.size() - 1);
            ASSERT_LE(got.size(), sent.size());
            EXPECT_EQ(Bits(got.begin() + 1, got.end()), Bits(sent.begin() + 1, sent.begin() + long(got.size())));
            EXPECT_TRUE(wav.reports.seen.empty());
        }
    }
}

TEST(WavPulseClassifier, LengthsAroundTheThresholdAndTheExpectedBands)
{
    // Long above 12 samples; reported at 8 or less, at 12, and above 16.
    struct Case {
        int length;
        int bit;
        bool reported;
    };
    const Case cases[] = {{7, 0, true},   {8, 0, true},   {9, 0, false},  {10, 0, false}, {11, 0, false},
                          {12, 0, true},  {13, 1, false}, {14, 1, false}, {15, 1, false}, {16, 1, false},
                          {17, 1, true},  {18, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes samples;
        for (int length : {9, 9, 9, c.length, 9, 9, 9}) append_triangle(samples, length);
        Wav wav(samples);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(wav.classifier.pulse(), 0);
        wav.classifier.set_measuring(true);
        const auto before = wav.source.position();
        EXPECT_EQ(wav.classifier.pulse(), c.bit);
        EXPECT_EQ(wav.source.position() - before, std::uint64_t(c.length));
        EXPECT_EQ(wav.classifier.pulse(), 0);
        const PulseStatistics& s = wav.classifier.statistics();
        EXPECT_EQ(s.count[c.bit], c.bit == 0 ? 2u : 1u);
        EXPECT_EQ(s.samples[c.bit], std::uint64_t(c.bit == 0 ? c.length + 9 : c.length));
        ASSERT_EQ(wav.reports.seen.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(wav.reports.seen[0].length, c.length);
            EXPECT_EQ(wav.reports.seen[0].pulse_number, 1u);
            EXPECT_EQ(wav.reports.seen[0].file_position, before + std::uint64_t(c.length));
        }
    }
}

TEST(WavPulseClassifier, NothingIsCountedOrReportedWhileNotMeasuring)
{
    Wav wav(Bytes(8 * 40, 128));
    for (int k = 0; k < 10; ++k) wav.classifier.pulse();
    EXPECT_EQ(wav.classifier.statistics(), PulseStatistics{});
    EXPECT_TRUE(wav.reports.seen.empty());
}

TEST(WavPulseClassifier, SilenceIsZeroBitsOfEightSamples)
{
    const Bytes samples(100 + 8 * 40, 128);
    MemorySource source(samples, 100);  // the position counts from the start of the span
    Reports reports;
    WavPulseClassifier classifier(source, false, &reports);
    classifier.pulse();  // the first pulse begins with the remembered samples
    classifier.set_measuring(true);
    const auto before = source.position();
    EXPECT_EQ(classifier.pulse(), 0);
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].file_position, before + 8);
    EXPECT_EQ(reports.seen[0].pulse_number, 1u);
    EXPECT_EQ(reports.seen[0].length, 8);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(classifier.pulse(), 0);
    EXPECT_EQ(classifier.statistics().count[0], 21u);
    EXPECT_EQ(classifier.statistics().samples[0], 21u * 8);
}

TEST(WavPulseClassifier, MeasuredLengthsOfOddShapes)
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
        Bytes samples;
        while (samples.size() < 3000)
            for (int v : shape.samples) samples.push_back(static_cast<unsigned char>(v));
        Wav wav(samples);
        for (int k = 0; k < 10; ++k) wav.classifier.pulse();  // settle
        std::vector<int> seen;
        for (int k = 0; k < 8; ++k) seen.push_back(wav.next_length());
        // The steady pattern, entered at whichever of its lengths the settling left off.
        const auto& p = shape.lengths;
        std::size_t phase = std::find(p.begin(), p.end(), seen[0]) - p.begin();
        std::vector<int> expected;
        for (std::size_t k = 0; k < seen.size(); ++k) expected.push_back(p[(phase + k) % p.size()]);
        EXPECT_EQ(seen, expected);
    }
}

TEST(WavPulseClassifier, RampEndsNoPulse)
{
    // A zero pulse, a long rising ramp, then zero pulses: the ramp joins one long pulse.
    Bytes samples = test_support::bits_to_samples({0, 0, 0});
    for (int v = 20; v < 240; v += 2) samples.push_back(static_cast<unsigned char>(v));
    Bytes tail = test_support::bits_to_samples({0, 0, 0, 0});
    samples.insert(samples.end(), tail.begin(), tail.end());
    Wav wav(samples);
    wav.classifier.pulse();
    std::vector<std::pair<int, int>> pulses;  // bit and measured length of each completed pulse
    for (;;) {
        const auto before = wav.source.position();
        int b = wav.classifier.pulse();
        if (wav.classifier.ended()) break;
        pulses.emplace_back(b, int(wav.source.position() - before));
    }
    // 0, the ramp inside one long pulse, then the zero pulses (the last one is never closed).
    ASSERT_EQ(pulses.size(), 5u);
    EXPECT_EQ(pulses[0], std::make_pair(0, 9));
    EXPECT_EQ(pulses[1].first, 1);
    EXPECT_GT(pulses[1].second, 110);
    for (std::size_t i = 2; i < pulses.size(); ++i) EXPECT_EQ(pulses[i], std::make_pair(0, 9));
}

TEST(WavPulseClassifier, FreshClassifiersGiveTheSameBits)
{
    // The remembered samples belong to each object: a second one over the same signal starts anew.
    const Bytes samples = test_support::bits_to_samples(test_support::bytes_to_bits({2, 9, 0x5A, 0xC3}));
    Wav first(samples), second(samples);
    const Bits bits = first.all_bits();
    EXPECT_EQ(second.all_bits(), bits);
}

// A reader over a TAP file's pulse bytes.
struct Tap {
    Bytes pulses;
    MemorySource source{pulses};
    TapPulseReader reader;

    Tap(std::uint8_t version, const std::string& bytes)
        : pulses(bytes.begin(), bytes.end()), source(pulses), reader(source, version)
    {
        reader.set_measuring(true);
    }
    Bits bits(std::size_t count)
    {
        Bits b;
        for (std::size_t i = 0; i < count && !reader.ended(); ++i) b.push_back(reader.pulse());
        return b;
    }
};

TEST(TapPulseReader, PulseBytesAgainstTheThreshold)
{
    // 0x20 is 256 cycles, 0x21 is 264: the threshold lies between them.
    Tap tap(1, std::string("\x19\x2a\x20\x21\x01\xff", 6));
    EXPECT_EQ(tap.bits(6), (Bits{0, 1, 0, 1, 0, 1}));
    EXPECT_FALSE(tap.reader.ended());
}

TEST(TapPulseReader, LongPulsesOfBothVersions)
{
    struct Case {
        std::uint8_t version;
        std::string bytes;
        std::uint64_t long_samples;
    };
    // Version 0: a zero byte is 2040 cycles. Version 1: it is followed by the length in
    // cycles, 0x002710 = 10000. A length below the threshold is a short pulse.
    const Case cases[] = {
        {0, std::string("\x00\x19", 2), 2040 * 44100 / 985248},
        {1, std::string("\x00\x10\x27\x00\x19", 5), 10000 * 44100 / 985248},
        {2, std::string("\x00\x10\x27\x00\x19", 5), 10000 * 44100 / 985248},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        Tap tap(c.version, c.bytes);
        EXPECT_EQ(tap.bits(2), (Bits{1, 0}));
        EXPECT_EQ(tap.reader.statistics().count, (std::array<std::uint64_t, 2>{1, 1}));
        EXPECT_EQ(tap.reader.statistics().samples, (std::array<std::uint64_t, 2>{8, c.long_samples}));
    }
    Tap short_long_form(1, std::string("\x00\x06\x01\x00", 4));  // 262 cycles
    EXPECT_EQ(short_long_form.bits(1), Bits{0});
    Tap just_long(1, std::string("\x00\x07\x01\x00", 4));  // 263 cycles
    EXPECT_EQ(just_long.bits(1), Bits{1});
}

TEST(TapPulseReader, EndOfPulsesGivesZeroBits)
{
    Tap tap(1, "\x19");
    EXPECT_EQ(tap.reader.pulse(), 0);
    EXPECT_FALSE(tap.reader.ended());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tap.reader.pulse(), 0);
    EXPECT_TRUE(tap.reader.ended());
    // A recording cut inside a long pulse's length ends there.
    Tap cut(1, std::string("\x19\x00\x10", 3));
    EXPECT_EQ(cut.reader.pulse(), 0);
    cut.reader.pulse();
    EXPECT_TRUE(cut.reader.ended());
    EXPECT_EQ(cut.reader.statistics().count[0], 1u);
}

TEST(ReadTapPulse, LengthsInCyclesOfBothVersions)
{
    struct Case {
        std::uint8_t version;
        std::string bytes;
        std::vector<std::uint32_t> cycles;  // every pulse up to the end
    };
    const Case cases[] = {
        {1, std::string("\x19\xff", 2), {200, 2040}},
        {0, std::string("\x00\x19", 2), {2040, 200}},                // a zero byte is the longest short form
        {1, std::string("\x00\x10\x27\x00\x19", 5), {10000, 200}},  // zero, then three length bytes
        {1, std::string("\x19\x00\x10", 3), {200}},                 // cut inside a length: the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        Bytes bytes(c.bytes.begin(), c.bytes.end());
        MemorySource source(bytes);
        std::vector<std::uint32_t> cycles;
        while (auto pulse = turbotape::decode::read_tap_pulse(source, c.version)) cycles.push_back(*pulse);
        EXPECT_EQ(cycles, c.cycles);
    }
}

TEST(TapPulseReader, StatisticsDoNotOverflow)
{
    // 3000 pulses of 0xFFFFFF cycles sum to far more samples than 32 bits hold.
    std::string pulses;
    for (int i = 0; i < 3000; ++i) pulses += std::string("\x00\xff\xff\xff", 4);
    Tap tap(1, pulses);
    tap.bits(3000);
    EXPECT_EQ(tap.reader.statistics().count[1], 3000u);
    EXPECT_EQ(tap.reader.statistics().samples[1], 3000u * (std::uint64_t(0xFFFFFF) * 44100 / 985248));
}

}  // namespace

namespace {

// next_byte() and next_bytes() take eight one-byte pulses at a time where they can; a long form
// (a zero byte, with three length bytes behind it from version 1 on) anywhere among the eight
// must give what eight pulse() calls give: bits, statistics and position alike.
TEST(TapPulseReader, WholeBytesEqualEightPulsesAroundLongForms)
{
    struct Form {
        std::uint8_t version;
        std::string bytes;
    };
    const Form forms[] = {
        {0, std::string("\x00", 1)},                   // 2040 cycles: a 1
        {1, std::string("\x00\x10\x27\x00", 4)},       // 10000 cycles: a 1
        {1, std::string("\x00\x06\x01\x00", 4)},       // 262 cycles: a 0
        {2, std::string("\x00\xff\xff\xff", 4)},       // the longest: a 1
    };
    const std::string shorts = "\x19\x2a\x21\x20\x01\xff\x2a\x19\x19\x2a\x2a\x2a\x19\x33\x05\x40";
    for (const Form& form : forms) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(testing::Message() << "version " << int(form.version) << ", long form at pulse " << offset);
            // Eight bytes' worth of pulses, a long form at the offset of the second, fourth and
            // last byte, and a few pulses behind the last whole byte.
            std::string pulses;
            for (std::size_t k = 0; k < 64 + 3; ++k) {
                const bool long_form = k % 8 == offset && (k / 8 == 1 || k / 8 == 3 || k / 8 == 7);
                pulses += long_form ? form.bytes : std::string(1, shorts[k % shorts.size()]);
            }
            Tap by_pulse(form.version, pulses), by_byte(form.version, pulses), by_span(form.version, pulses);
            std::vector<std::uint8_t> bytes(9);
            ASSERT_EQ(by_span.reader.next_bytes(bytes), 9u);
            for (std::size_t b = 0; b < 9; ++b) {
                unsigned expected = 0;
                for (int i = 0; i < 8; ++i) expected = (expected << 1) | unsigned(by_pulse.reader.pulse());
                ASSERT_EQ(by_byte.reader.next_byte(), expected) << "byte " << b;
                ASSERT_EQ(bytes[b], expected) << "byte " << b;
                if (b < 8) {
                    EXPECT_EQ(by_byte.source.position(), by_pulse.source.position()) << "byte " << b;
                    EXPECT_EQ(by_byte.reader.statistics(), by_pulse.reader.statistics()) << "byte " << b;
                }
            }
            // The ninth byte met the end of the pulses in all three.
            EXPECT_TRUE(by_pulse.reader.ended());
            EXPECT_TRUE(by_byte.reader.ended());
            EXPECT_TRUE(by_span.reader.ended());
            EXPECT_EQ(by_byte.reader.statistics(), by_pulse.reader.statistics());
            EXPECT_EQ(by_span.reader.statistics(), by_pulse.reader.statistics());
        }
    }
}

}  // namespace
