// The scan session in memory: what it refuses, the chains it measures, how it chooses among
// channels and directions, and that every way of feeding it measures alike.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "memory_scan.hpp"
#include "scan_runs.hpp"
#include "turbotape/scan/scan_session.hpp"

namespace {

namespace scan = turbotape::scan;
using namespace scan_test;
using turbotape::ErrorKind;

// Pilot bytes at the given rate: six short cycles, one long, one short, as on the tape.
Signal pilot(double rate, int cycles, double amplitude = 0.5)
{
    Signal signal;
    signal.rate = rate;
    double t = 0;
    for (int i = 0; i < cycles; ++i) {
        const double period = i % 8 == 6 ? 340e-6 : 204e-6;
        for (; t < period; t += 1 / rate) signal.samples.push_back(amplitude * std::sin(2 * M_PI * t / period));
        t -= period;
    }
    return signal;
}

Signal silence_like(const Signal& other)
{
    Signal silence = other;
    scale(silence, 0);
    return silence;
}

TEST(ScanSession, RefusesWhatItCannotScan)
{
    struct Case {
        double rate;
        int channels;
        std::optional<int> channel;
        std::optional<ErrorKind> refusal;
        const char* detail;
    };
    const Case cases[] = {
        {8000, 1, {}, ErrorKind::unsupported_format, "the sample rate of 8000 Hz is below 22050 Hz"},
        {16000, 2, {}, ErrorKind::unsupported_format, "the sample rate of 16000 Hz is below 22050 Hz"},
        {22049.5, 1, {}, ErrorKind::unsupported_format, "the sample rate of 22049.5 Hz is below 22050 Hz"},
        {NAN, 1, {}, ErrorKind::unsupported_format, ""},
        {22050, 1, {}, {}, ""},
        {192000, 16, {}, {}, ""},
        {768000, 1, {}, {}, ""},
        {768001, 1, {}, ErrorKind::unsupported_format, "the sample rate of 768001 Hz is above 768000 Hz"},
        {117419076, 8, {}, ErrorKind::unsupported_format, "the sample rate of 1.17419e+08 Hz is above 768000 Hz"},
        {44100, 0, {}, ErrorKind::invalid_input, ""},
        {44100, 2, 1, {}, ""},
        {44100, 2, 2, ErrorKind::invalid_input, ""},
        {44100, 2, -1, ErrorKind::invalid_input, ""},
        {16000, 1, 3, ErrorKind::unsupported_format, "the sample rate of 16000 Hz is below 22050 Hz"},  // the rate first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        scan::ScanSettings settings;
        settings.channel = c.channel;
        const auto session = scan::ScanSession::start(c.rate, c.channels, settings);
        ASSERT_EQ(session.ok(), !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(session.error().kind, *c.refusal);
            if (*c.detail) {
                EXPECT_EQ(session.error().detail, c.detail);
            }
            continue;
        }
        // Two chains for each channel measured, flat and lifted, each with its channel.
        const int measured = c.channel ? 1 : c.channels;
        ASSERT_EQ(session->chains().size(), 2u * measured);
        for (int m = 0; m < measured; ++m) {
            const int channel = c.channel.value_or(m);
            int flat = 0, lifted = 0;
            for (const scan::ChainScan& chain : session->chains()) {
                if (chain.channel() != channel) continue;
                ++(chain.equalization() == scan::Equalization::flat ? flat : lifted);
            }
            EXPECT_EQ(flat, 1) << channel;
            EXPECT_EQ(lifted, 1) << channel;
        }
    }
}

// Silence on the first channel and a tape signal on the second: the second is chosen, between
// the edges that start its pulses, and its TAP data hold the pulses of that direction.
TEST(ScanSession, TheChannelWithTheTapeIsChosen)
{
    const Signal tape = pilot(48000, 6000);
    const Signal silence = silence_like(tape);
    for (std::optional<scan::Polarity> told : {std::optional<scan::Polarity>{}, std::optional(scan::Polarity::normal)}) {
        SCOPED_TRACE(told ? "told normal" : "chosen from the signal");
        auto session = scan::ScanSession::start(48000, 2, {std::nullopt, told});
        ASSERT_TRUE(session.ok());
        std::vector<float> block;
        for (std::size_t at = 0; at < tape.samples.size(); at += 1000) {
            const std::size_t n = std::min<std::size_t>(1000, tape.samples.size() - at);
            for (const Signal* channel : {&silence, &tape}) {
                block.assign(channel->samples.begin() + at, channel->samples.begin() + at + n);
                session->measure_channel(channel == &tape ? 1 : 0, block);
            }
        }
        session->measure_channel(2, block);  // a channel the recording lacks is passed over
        const auto choice = session->finish();
        ASSERT_TRUE(choice.ok()) << choice.error().detail;
        EXPECT_EQ(choice->channel, 1);
        EXPECT_EQ(choice->polarity, scan::Polarity::normal);
        const scan::ChainScan& chosen = session->chains()[choice->chain];
        EXPECT_EQ(chosen.channel(), 1);
        EXPECT_EQ(chosen.equalization(), choice->equalization);
        EXPECT_EQ(chosen.encoder(scan::Polarity::inverted) == nullptr, told.has_value());
        const scan::TapEncoder* encoder = chosen.encoder(scan::Polarity::normal);
        ASSERT_NE(encoder, nullptr);
        EXPECT_GT(encoder->pulses(), 5900u);  // about one per cycle
        // Read back with the decoder's threshold, one pulse in eight is long, as in the pilot.
        std::size_t longs = 0;
        for (std::uint8_t unit : encoder->pending()) longs += unit * 8.0 > scan::decoder_threshold_cycles;
        EXPECT_NEAR(double(longs), encoder->pulses() / 8.0, 2);
    }
    // Silence everywhere: no tape signal.
    const auto quiet = scan_in_memory({silence, silence});
    ASSERT_FALSE(quiet.choice.ok());
    EXPECT_EQ(quiet.choice.error().kind, ErrorKind::invalid_input);
    EXPECT_EQ(quiet.choice.error().detail, "no tape signal found");
}

// The same tape signal on both channels: the first channel is kept, not the last one that ties.
TEST(ScanSession, AStereoTieKeepsTheFirstChannel)
{
    const Signal tape = pilot(44100, 8000);
    for (std::optional<scan::Polarity> told : {std::optional<scan::Polarity>{}, std::optional(scan::Polarity::normal)}) {
        SCOPED_TRACE(told ? "told normal" : "chosen from the signal");
        const auto scanned = scan_in_memory({tape, tape, tape}, {std::nullopt, told});
        ASSERT_TRUE(scanned.choice.ok()) << scanned.choice.error().detail;
        EXPECT_EQ(scanned.choice->channel, 0);
        // Told a channel, that one is measured alone and kept.
        const auto second = scan_in_memory({tape, tape, tape}, {2, told});
        ASSERT_TRUE(second.choice.ok()) << second.choice.error().detail;
        EXPECT_EQ(second.choice->channel, 2);
        EXPECT_EQ(second.tap, scanned.tap);
    }
}

// Interleaved frames through the session, planar blocks per channel, and each channel on a thread
// of its own all give the same TAP data, whatever the block size.
TEST(ScanSession, EveryWayOfFeedingItMeasuresAlike)
{
    const Signal tape = pilot(48000, 4000, 0.3);
    Signal hiss = tape;
    scale(hiss, 0.1);
    add_noise(hiss, 0, 5);
    const std::vector<Signal> channels = {hiss, tape};
    const auto reference = scan_in_memory(channels, {}, 4096);
    ASSERT_TRUE(reference.choice.ok());
    EXPECT_EQ(reference.choice->channel, 1);
    EXPECT_EQ(scan_in_memory(channels, {}, 1).tap, reference.tap);

    auto planar = scan::ScanSession::start(48000, 2);
    auto threaded = scan::ScanSession::start(48000, 2);
    ASSERT_TRUE(planar.ok() && threaded.ok());
    std::vector<float> frames, samples;
    const std::size_t length = tape.samples.size();
    for (std::size_t at = 0; at < length; at += 777) {
        const std::size_t n = std::min<std::size_t>(777, length - at);
        frames.clear();
        for (std::size_t i = at; i < at + n; ++i)
            for (const Signal& channel : channels) frames.push_back(static_cast<float>(channel.samples[i]));
        for (int c = 0; c < 2; ++c) {
            samples.assign(channels[c].samples.begin() + at, channels[c].samples.begin() + at + n);
            planar->measure_channel(c, samples);
        }
        std::vector<std::thread> threads;
        for (std::size_t position = 0; position < threaded->measured_channels(); ++position)
            threads.emplace_back([&threaded, position, &frames] { threaded->measure_frames_of(position, frames); });
        for (auto& thread : threads) thread.join();
    }
    for (scan::ScanSession* session : {&planar.value(), &threaded.value()}) {
        const auto choice = session->finish();
        ASSERT_TRUE(choice.ok());
        EXPECT_EQ(choice->chain, reference.choice->chain);
        EXPECT_EQ(choice->polarity, reference.choice->polarity);
        const auto pending = session->chains()[choice->chain].encoder(choice->polarity)->pending();
        EXPECT_EQ(std::string(pending.begin(), pending.end()), reference.tap.substr(20));
    }
}

// The scan's design choices, each on a case that needs it: programs recorded by the encoder, spoiled
// in memory, scanned and decoded.
struct Recorded {
    std::vector<std::string> programs = random_programs({1500, 5000}, 12);
    Signal signal = record_in_memory(programs);
};

const Recorded& recorded()
{
    static const Recorded recording;
    return recording;
}

// A 16-bit recording made far too quietly, its peaks 4 steps high: the band around zero (the
// silence floor, 3.3 steps) spans most of each half cycle, and the rounding to whole steps is
// noise in it. Placing the crossing halfway through the band keeps the programs; placing it
// where the signal leaves the band loses them.
TEST(ScanDesign, TheCrossingHalfwayThroughTheBand)
{
    ASSERT_FALSE(recorded().signal.samples.empty());
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        Signal quiet = replay(recorded().signal, rate);
        scale(quiet, 4 / 32768.0 / peak(quiet));
        quantize(quiet, 1 / 32768.0);
        const auto scanned = scan_in_memory({quiet});
        ASSERT_TRUE(scanned.choice.ok()) << scanned.choice.error().detail;
        EXPECT_EQ(programs_back(scanned.tap, recorded().programs), recorded().programs.size());
    }
}

// Half a minute of tape hiss alone, as on a blank leader, is no tape: about a quarter of its pulses
// repeat one of the two lengths before them, in a window now and then a third, far below the share
// a tape-like window needs.
TEST(ScanDesign, HissAloneIsNoTape)
{
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        Signal hiss;
        hiss.rate = rate;
        hiss.samples.assign(static_cast<std::size_t>(30 * rate), 0.0);
        hiss.samples[0] = 0.1;  // add_noise scales to the power of the samples that are not zero
        add_noise(hiss, 20, 11, 8000);
        hiss.samples[0] = 0;
        const auto scanned = scan_in_memory({hiss});
        ASSERT_FALSE(scanned.choice.ok());
        EXPECT_EQ(scanned.choice.error().detail, "no tape signal found");
    }
}

}  // namespace
