// The library's measuring code in memory: TAP bytes, and pulse lengths of known signals at
// several sample rates, whatever the block sizes.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "scan/click_bridge.hpp"
#include "scan/pulse_meter.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/tap_encoder.hpp"

namespace {

namespace scan = turbotape::scan;

TEST(TapEncoder, ShortAndLongForms)
{
    struct Case {
        double cycles;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {200.9, {25}},                           // rounded down to units of 8
        {3, {1}},                                // never the zero byte of the long form
        {2047.5, {255}},                         // the longest one-byte pulse
        {2048, {0, 0x00, 0x08, 0x00}},           // the long form: zero, then cycles low byte first
        {1234567, {0, 0x87, 0xD6, 0x12}},
        {0xFFFFFF + 10.0, {0, 0xFF, 0xFF, 0xFF, 0, 10, 0, 0}},  // too long for 24 bits: split
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycles);
        scan::TapEncoder encoder;
        ASSERT_TRUE(encoder.add(c.cycles).ok());
        EXPECT_EQ(std::vector<std::uint8_t>(encoder.pending().begin(), encoder.pending().end()), c.bytes);
        EXPECT_EQ(encoder.data_length(), c.bytes.size());
        EXPECT_EQ(encoder.pulses(), 1u);
    }
    // A length no TAP file can hold fails at once, without filling memory, and adds nothing.
    for (double absurd : {std::numeric_limits<double>::infinity(), 1e30}) {
        SCOPED_TRACE(absurd);
        scan::TapEncoder encoder;
        EXPECT_EQ(encoder.add(absurd).error().kind, turbotape::ErrorKind::limit_reached);
        EXPECT_EQ(encoder.data_length(), 0u);
        EXPECT_TRUE(encoder.pending().empty());
    }
    const auto header = scan::tap_header(0x01020304);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 12), "C64-TAPE-RAW");
    EXPECT_EQ(header[12], 1);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin() + 16, header.end()), (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

// Many pulses, the pending bytes moved away now and then: together they are the bytes of each
// pulse in turn, and the counts follow every pulse.
TEST(TapEncoder, PendingBytesAcrossClearsAndGrowth)
{
    scan::TapEncoder encoder;
    std::vector<std::uint8_t> moved, expected;
    std::uint64_t pulses = 0;
    for (int i = 0; i < 20000; ++i) {
        const double cycles = i % 997 == 0 ? 5000.0 : 100.0 + i % 1900;
        ASSERT_TRUE(encoder.add(cycles).ok());
        ++pulses;
        if (cycles < 2048) expected.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(cycles) / 8));
        else expected.insert(expected.end(), {0, 0x88, 0x13, 0});
        EXPECT_EQ(encoder.data_length(), expected.size());
        EXPECT_EQ(encoder.pulses(), pulses);
        if (i % 3001 == 0 || i % 7919 == 0) {
            moved.insert(moved.end(), encoder.pending().begin(), encoder.pending().end());
            encoder.clear_pending();
            EXPECT_EQ(encoder.data_length(), expected.size());
        }
    }
    moved.insert(moved.end(), encoder.pending().begin(), encoder.pending().end());
    EXPECT_EQ(moved, expected);
}

// The pulses of the flat chain by direction, and how many the lifted chain gave.
struct Collector final : scan::PulseSink {
    std::vector<double> lengths[2];
    std::size_t lifted = 0;
    void pulse(scan::Equalization equalization, scan::Polarity polarity, double cycles) override
    {
        if (equalization == scan::Equalization::flat) lengths[scan::polarity_index(polarity)].push_back(cycles);
        else ++lifted;
    }
};

// Alternating sine cycles of 204 us and 340 us, starting upwards, at the given rate.
std::vector<float> pulse_train(double rate, int pairs, double amplitude)
{
    std::vector<float> samples;
    double t = 0;
    const double periods[] = {204e-6, 340e-6};
    for (int i = 0; i < 2 * pairs; ++i) {
        const double period = periods[i % 2];
        for (; t < period; t += 1 / rate) samples.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * t / period)));
        t -= period;
    }
    return samples;
}

TEST(PulseMeter, LengthsWithinACycleAtAnyRate)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        for (std::size_t block : {std::size_t(1), std::size_t(100), std::size_t(1) << 20}) {
            SCOPED_TRACE(block);
            const auto samples = pulse_train(rate, 2000, 0.3);
            scan::PulseMeter meter(rate);
            Collector collector;
            for (std::size_t at = 0; at < samples.size(); at += block)
                meter.measure(std::span(samples).subspan(at, std::min(block, samples.size() - at)), collector);
            const auto& normal = collector.lengths[0];
            ASSERT_GT(normal.size(), 3900u);
            // After the filters have settled every pulse is within 20 cycles of 201 or 335.
            int shorts = 0, longs = 0;
            for (std::size_t i = 200; i < normal.size(); ++i) {
                const bool is_long = normal[i] > scan::decoder_threshold_cycles;
                EXPECT_NEAR(normal[i], is_long ? 335 : 201, 20) << i;
                ++(is_long ? longs : shorts);
            }
            EXPECT_NEAR(shorts, longs, 2);
            EXPECT_NEAR(static_cast<double>(collector.lifted), static_cast<double>(normal.size() * 2), 4);
            // The same stream must come out whatever the block size: compare with one block.
            if (block != 1) continue;
            scan::PulseMeter whole(rate);
            Collector once;
            whole.measure(samples, once);
            EXPECT_EQ(once.lengths[0], collector.lengths[0]);
            EXPECT_EQ(once.lengths[1], collector.lengths[1]);
        }
    }
}

// Every pulse of every chain and direction, in the order they came.
struct Recorder final : scan::PulseSink {
    std::vector<double> lengths[2][2];  // by equalization and polarity
    void pulse(scan::Equalization equalization, scan::Polarity polarity, double cycles) override
    {
        lengths[scan::equalization_index(equalization)][scan::polarity_index(polarity)].push_back(cycles);
    }
};

TEST(PulseMeter, OneChainAloneMeasuresAsBothTogether)
{
    // Noise on the pulse train, so that the lifted chain's pulses differ from the flat one's.
    auto samples = pulse_train(44100, 2000, 0.3);
    std::uint32_t seed = 1;
    for (float& x : samples) x += 0.05f * (static_cast<float>((seed = seed * 1664525 + 1013904223) >> 8) / 16777216.0f - 0.5f);
    scan::PulseMeter both(44100);
    Recorder together;
    both.measure(samples, together);
    for (scan::Equalization e : {scan::Equalization::flat, scan::Equalization::treble_boost}) {
        SCOPED_TRACE(scan::equalization_index(e));
        scan::PulseMeter one(44100, e);
        Recorder alone;
        for (std::size_t at = 0; at < samples.size(); at += 777)
            one.measure(std::span(samples).subspan(at, std::min<std::size_t>(777, samples.size() - at)), alone);
        const int i = scan::equalization_index(e);
        EXPECT_TRUE(alone.lengths[1 - i][0].empty() && alone.lengths[1 - i][1].empty());
        ASSERT_GT(alone.lengths[i][0].size(), 3900u);
        EXPECT_EQ(alone.lengths[i][0], together.lengths[i][0]);
        EXPECT_EQ(alone.lengths[i][1], together.lengths[i][1]);
    }
    EXPECT_NE(together.lengths[0][0], together.lengths[1][0]);
}

// Given one sample at a time or all at once, the meter finds every pulse of both chains to the bit
// the same: through noise, a fall of the level (half cycles below the level before them) and
// silence (the level decays to nothing). A trigger that treats a long stretch otherwise than a
// sample at a time must keep to this.
TEST(PulseMeter, TheSamplesOneByOneMeasureAsOneBlock)
{
    constexpr double rate = 48000;
    std::uint32_t seed = 7;
    auto noise = [&](double size) {
        return static_cast<float>(size * (static_cast<double>((seed = seed * 1664525 + 1013904223) >> 8) / 16777216.0 - 0.5));
    };
    std::vector<float> samples;
    auto add = [&](std::vector<float> part, double noise_size) {
        for (float x : part) samples.push_back(x + noise(noise_size));
    };
    add(pulse_train(rate, 900, 0.3), 0.06);
    add(pulse_train(rate, 500, 0.1), 0.03);
    add(std::vector<float>(static_cast<std::size_t>(0.2 * rate), 0.0f), 0);
    add(pulse_train(rate, 500, 0.25), 0.04);
    scan::PulseMeter whole(rate), by_samples(rate);
    Recorder once, one_by_one;
    whole.measure(samples, once);
    whole.finish(once);
    for (std::size_t at = 0; at < samples.size(); ++at) by_samples.measure(std::span(samples).subspan(at, 1), one_by_one);
    by_samples.finish(one_by_one);
    for (int e = 0; e < 2; ++e)
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(2 * e + p);
            EXPECT_GT(once.lengths[e][p].size(), 3700u);
            EXPECT_EQ(once.lengths[e][p], one_by_one.lengths[e][p]);
        }
}

TEST(PulseMeter, SilenceAndBadSamplesMakeNoPulses)
{
    std::vector<float> samples(48000, 0.0f);
    samples[100] = NAN;
    samples[200] = INFINITY;
    samples[300] = 1e30f;
    for (std::size_t i = 1000; i < samples.size(); i += 2) samples[i] = 2.0f / 32768;  // two 16-bit steps
    scan::PulseMeter meter(48000);
    Collector collector;
    meter.measure(samples, collector);
    EXPECT_LT(collector.lengths[0].size() + collector.lengths[1].size(), 4u);
    // The absurd sample was a click.
    EXPECT_EQ(meter.repairs().clicks, 1u);
    // And the meter still measures afterwards.
    const auto train = pulse_train(48000, 200, 0.3);
    meter.measure(train, collector);
    meter.finish(collector);
    EXPECT_GT(collector.lengths[0].size(), 390u);
}

// Every pulse of every chain and direction is longer than nothing. The threshold moves with the
// level, so when a loud stretch ends the sample before a flip may already lie beyond the
// threshold: the crossing must then stay within that sample's interval instead of being
// extrapolated back before the pulse began (as bytes of an 8-channel file read one channel at a
// time, with its block size too small, once made "a pulse of -71.45 cycles").
TEST(PulseMeter, NoPulseRunsBackwards)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    std::vector<Case> cases;
    {
        // Loud pulses, then a slow creep of nearly equal samples after the hum filter's step.
        std::vector<float> s = pulse_train(44100, 50, 0.9);
        for (int i = 0; i < 4000; ++i) s.push_back(0.9f - 0.0001f * static_cast<float>(i % 200));
        cases.push_back({"creep after loud pulses", s});
    }
    for (std::uint32_t longest_hold : {6, 9, 16}) {
        // 8-bit steps of pseudo-random bytes, each held for up to a few samples, as a file read
        // wrongly.
        std::vector<float> s;
        std::uint32_t seed = 7 + 31 * longest_hold;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 1664525 + 1013904223;
            const float byte = static_cast<float>((seed >> 24) & 0xFF) / 128.0f - 1;
            for (std::uint32_t k = 0; k < 1 + (seed >> 8) % longest_hold; ++k) s.push_back(byte);
        }
        cases.push_back({"held random bytes", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan::PulseMeter meter(22050);
        Recorder recorder;
        meter.measure(c.samples, recorder);
        meter.finish(recorder);
        std::size_t pulses = 0;
        for (const auto& chain : recorder.lengths)
            for (const auto& direction : chain)
                for (double cycles : direction) {
                    ++pulses;
                    ASSERT_GT(cycles, 0) << pulses;
                }
        EXPECT_GT(pulses, 100u);
    }
}

// The flat chain's normal pulses with the sample at which each was reported; the meter is fed one
// sample at a time so that the test knows where it is.
struct TimedPulses final : scan::PulseSink {
    std::size_t now = 0;
    std::vector<std::size_t> at;
    void pulse(scan::Equalization equalization, scan::Polarity polarity, double) override
    {
        if (equalization == scan::Equalization::flat && polarity == scan::Polarity::normal) at.push_back(now);
    }
};


// The tracked level follows a fall of 40 dB within a pulse or two, so the weak pulses where the
// oxide is worn still clear the hysteresis (a level followed over milliseconds, as it once was,
// stays above them for most of the 20 ms); the fall and its recovery are noted as a dropout. The
// hum filter's answer to the loud signal's sudden end takes the first few milliseconds.
TEST(PulseMeter, TheLevelFollowsAFallWithinAPulseOrTwo)
{
    const double rate = 48000;
    const std::vector<float> loud = pulse_train(rate, 300, 0.5);  // about 0.16 s
    const std::vector<float> quiet = pulse_train(rate, 37, 0.005);  // about 20 ms
    std::vector<float> samples = loud;
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    samples.insert(samples.end(), loud.begin(), loud.end());
    scan::PulseMeter meter(rate);
    TimedPulses pulses;
    for (; pulses.now < samples.size(); ++pulses.now) meter.measure(std::span(samples).subspan(pulses.now, 1), pulses);
    meter.finish(pulses);
    // The meter reports each pulse a holdback after it ends; the first quiet pulse, after the one
    // that ends where the fall begins, comes within a few milliseconds.
    const std::size_t delay = scan::ClickBridge(rate).holdback();
    const auto first = std::upper_bound(pulses.at.begin(), pulses.at.end(), loud.size() + delay + 5);
    ASSERT_NE(first, pulses.at.end());
    EXPECT_LT(static_cast<double>(*first - loud.size() - delay) / rate, 0.004);
    const auto in_fall = std::count_if(pulses.at.begin(), pulses.at.end(), [&](std::size_t at) {
        return at > loud.size() + delay && at <= loud.size() + quiet.size() + delay;
    });
    EXPECT_GE(in_fall, 60);  // of the 74 quiet pulses
    const scan::RepairLog& repairs = meter.repairs();
    EXPECT_EQ(repairs.clicks, 0u);
    ASSERT_EQ(repairs.dropouts, 1u);
    ASSERT_EQ(repairs.dropout_seconds.size(), 1u);
    EXPECT_NEAR(repairs.dropout_seconds[0], static_cast<double>(loud.size()) / rate, 0.001);
    EXPECT_NEAR(repairs.longest_dropout_seconds, static_cast<double>(quiet.size()) / rate, 0.002);
}

// Meters measuring their channels of the same frames together (two at a time through the
// filters, and one left over) report what each one alone reports, pulse for pulse: a fall of the
// level that the hum filter's memory follows in one channel and not in the other, bad samples and
// a click in one only.
TEST(PulseMeter, MetersTogetherMeasureAsEachAlone)
{
    const double rate = 48000;
    const std::vector<float> loud = pulse_train(rate, 300, 0.5), quiet = pulse_train(rate, 37, 0.005);
    std::vector<std::vector<float>> channels(3);
    channels[0] = loud;
    channels[0].insert(channels[0].end(), quiet.begin(), quiet.end());
    channels[0].insert(channels[0].end(), loud.begin(), loud.end());
    // After the fall: the peaks of power they leave would hide it.
    const std::size_t length = channels[0].size();
    channels[0][length - 5000] = NAN;
    channels[0][length - 4000] = -INFINITY;
    channels[0][length - 3000] = 1e30f;
    channels[0][length - 8000] += 0.9f;
    std::uint32_t seed = 1;
    for (std::size_t c = 1; c < 3; ++c) {
        channels[c] = pulse_train(rate, 1000, 0.1 * static_cast<double>(c));
        channels[c].resize(length);
        for (float& x : channels[c])
            x += 0.02f * (static_cast<float>((seed = seed * 1664525 + 1013904223) >> 8) / 16777216.0f - 0.5f);
    }
    std::vector<float> frames;
    for (std::size_t i = 0; i < length; ++i)
        for (const auto& channel : channels) frames.push_back(channel[i]);

    const scan::ClickBridge clicks(rate);
    std::vector<scan::PulseMeter> together, alone;
    for (int c = 0; c < 3; ++c) together.emplace_back(rate, clicks), alone.emplace_back(rate, clicks);
    Recorder together_pulses[3], alone_pulses[3];
    std::vector<scan::PulseMeter::Channel> meters;
    for (std::size_t c = 0; c < 3; ++c) meters.push_back({&together[c], c, &together_pulses[c]});
    for (std::size_t at = 0; at < length; at += 777) {
        const auto block = std::span<const float>(frames).subspan(3 * at, 3 * std::min<std::size_t>(777, length - at));
        scan::PulseMeter::measure_frames(meters, block, 3);
        for (std::size_t c = 0; c < 3; ++c) alone[c].measure_frames(block, 3, c, alone_pulses[c]);
    }
    for (std::size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        together[c].finish(together_pulses[c]);
        alone[c].finish(alone_pulses[c]);
        ASSERT_GT(alone_pulses[c].lengths[0][0].size(), 600u);
        for (int e = 0; e < 2; ++e)
            for (int p = 0; p < 2; ++p) EXPECT_EQ(together_pulses[c].lengths[e][p], alone_pulses[c].lengths[e][p]);
        EXPECT_EQ(together[c].repairs().clicks, alone[c].repairs().clicks);
        EXPECT_EQ(together[c].repairs().dropout_seconds, alone[c].repairs().dropout_seconds);
    }
    EXPECT_GE(alone[0].repairs().clicks, 1u);
    EXPECT_GE(alone[0].repairs().dropouts, 1u);
    EXPECT_EQ(alone[1].repairs().dropouts, 0u);
}

}  // namespace

namespace {

double us(double microseconds) { return scan::us_to_cycles(microseconds); }

// Turbo Tape pulses among the ROM format's ones, at three tape speeds: the clusters are the
// Turbo Tape ones, and the speed comes out of both.
TEST(Clusters, TurboTapeBesideTheRomFormat)
{
    for (double speed : {0.8, 1.0, 1.2}) {
        SCOPED_TRACE(speed);
        scan::PulseHistogram histogram;
        for (int i = 0; i < 3000; ++i) {
            histogram.add(us(204 / speed));
            histogram.add(us(340 / speed));
        }
        for (int i = 0; i < 9000; ++i) histogram.add(us(363 / speed));  // more ROM short pulses than Turbo long ones
        for (int i = 0; i < 2000; ++i) histogram.add(us(544 / speed));
        for (int i = 0; i < 40; ++i) histogram.add(us(272 / speed));  // between the clusters
        const scan::Clusters c = histogram.clusters();
        ASSERT_TRUE(c.found);
        EXPECT_NEAR(c.short_us, 204 / speed, 1);
        EXPECT_NEAR(c.long_us, 340 / speed, 1);
        EXPECT_EQ(c.short_pulses, 3000u);
        EXPECT_EQ(c.long_pulses, 3000u);
        EXPECT_EQ(c.between, 40u);
        EXPECT_NEAR(c.speed_percent, 100 * speed, 0.5);
    }
}

// The look-up table that files pulses agrees with the bins' edges for every whole number of cycles.
TEST(PulseHistogram, EveryWholeCycleInTheBinOfItsLength)
{
    using scan::PulseHistogram;
    for (std::size_t cycles = 0; cycles < PulseHistogram::longest_binned_cycles; ++cycles) {
        const double length_us = scan::cycles_to_us(static_cast<double>(cycles));
        std::size_t expected = PulseHistogram::bin_count;
        for (std::size_t bin = 0; bin < PulseHistogram::bin_count; ++bin)
            if (length_us >= PulseHistogram::bin_low_us(bin) && length_us < PulseHistogram::bin_high_us(bin)) expected = bin;
        ASSERT_EQ(PulseHistogram::bin_of_cycles[cycles], expected) << cycles << " cycles";
        // Only the lengths below the first bin are left out of every bin (and counted as shorter).
        ASSERT_EQ(expected == PulseHistogram::bin_count, length_us < PulseHistogram::lowest_us) << cycles << " cycles";
    }
    // The first length beyond the table is beyond the last bin, and counted as longer.
    EXPECT_GE(scan::cycles_to_us(static_cast<double>(PulseHistogram::longest_binned_cycles)),
              PulseHistogram::bin_high_us(PulseHistogram::bin_count - 1));
    PulseHistogram histogram;
    histogram.add(static_cast<double>(PulseHistogram::longest_binned_cycles) - 1);
    histogram.add(static_cast<double>(PulseHistogram::longest_binned_cycles));
    EXPECT_EQ(histogram.shorter(), 0u);
    EXPECT_EQ(histogram.longer(), 1u);
}

// Every pulse lands once in the tally: outside the bins, around the clusters and between them.
TEST(Clusters, TheTallyCountsEveryPulseOnce)
{
    scan::PulseHistogram histogram;
    const struct {
        double us;
        int count;
    } lengths[] = {{10, 7}, {150, 5}, {204, 3000}, {212, 400}, {272, 40}, {340, 3000}, {600, 11}, {2500, 13}};
    for (const auto& l : lengths)
        for (int i = 0; i < l.count; ++i) histogram.add(us(l.us));
    histogram.add(std::numeric_limits<double>::quiet_NaN());
    histogram.add(-5);
    EXPECT_EQ(histogram.shorter(), 9u);  // 10 us, no number, below zero
    EXPECT_EQ(histogram.longer(), 13u);
    const scan::PulseTally tally = histogram.tally(histogram.clusters());
    EXPECT_EQ(tally.shorter, 9u + 5);
    EXPECT_EQ(tally.short_pulses, 3400u);
    EXPECT_EQ(tally.between, 40u);
    EXPECT_EQ(tally.long_pulses, 3000u);
    EXPECT_EQ(tally.longer, 11u + 13);
    EXPECT_EQ(tally.total(), histogram.total() + histogram.shorter() + histogram.longer());
}

TEST(Clusters, NotFoundWithoutBothClusters)
{
    scan::PulseHistogram only_short, too_few, nothing;
    for (int i = 0; i < 5000; ++i) only_short.add(us(204));
    for (int i = 0; i < 100; ++i) too_few.add(us(204)), too_few.add(us(340));
    EXPECT_FALSE(only_short.clusters().found);
    EXPECT_FALSE(too_few.clusters().found);
    EXPECT_FALSE(nothing.clusters().found);
}

// Noise-like lengths in one direction, a tape's in the other: only the tape's count as tape-like,
// and the analysis leans towards it whichever direction it is.
TEST(PolarityAnalysis, TheDirectionWithTheTape)
{
    for (scan::Polarity tape : {scan::Polarity::normal, scan::Polarity::inverted}) {
        const scan::Polarity other = tape == scan::Polarity::normal ? scan::Polarity::inverted : scan::Polarity::normal;
        scan::PolarityAnalysis analysis;
        unsigned seed = 7;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 1103515245 + 12345;
            analysis.add(tape, us((seed >> 16) % 3 == 0 ? 340 : 204));
            analysis.add(other, us(100 + (seed >> 8) % 600));
        }
        analysis.finish();
        EXPECT_EQ(analysis.likely_polarity(), tape);
        EXPECT_TRUE(analysis.has_tape_signal(tape));
        EXPECT_FALSE(analysis.has_tape_signal(other));
        EXPECT_GT(analysis.edge(tape).tape_pulses(), 19000u);
        EXPECT_LT(analysis.edge(other).tape_pulses(), 1000u);
        // Every pulse of either direction is in its histogram of all pulses, tape-like or not.
        for (scan::Polarity p : {tape, other}) EXPECT_EQ(analysis.edge(p).all_pulses().total(), 20000u);
    }
}

}  // namespace

namespace {

// The counts follow each pulse's own tests against the one and the two pulses before it, whatever
// windows the pulses fall in: stretches of tape-like pulses and of noise, lengths on either side
// of the bounds of a repeat (10 %) and of a step (1.38 to 1.62), and the ROM steps asked for
// between any two pulses, a window's first and last among them.
TEST(EdgeStatistics, CountsAsEachPulseAgainstItsNeighbours)
{
    const double lengths_us[] = {204, 224, 225, 282, 340, 373, 374, 544, 551, 552, 2600, 20};
    std::vector<double> pulses;
    unsigned seed = 11;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int stretch = 0; stretch < 24; ++stretch)
        for (unsigned i = 0, n = 100 + next() % 400; i < n; ++i)
            pulses.push_back(us(stretch % 3 == 2 ? 60 + next() % 700 : lengths_us[next() % (stretch % 2 ? 12 : 5)]));
    pulses.resize(pulses.size() / 256 * 256 + 100);  // a last window long enough to count

    scan::EdgeStatistics statistics;
    std::uint64_t steps = 0, tape_repeats = 0, tape_pulses = 0, window_repeats = 0;
    std::vector<float> window;
    float last = 0, before = 0;
    auto judge = [&] {
        if (window_repeats >= 0.6 * static_cast<double>(window.size())) {
            tape_repeats += window_repeats;
            for (float length : window) tape_pulses += length >= us(50) && length < us(1950);
        }
        window.clear();
        window_repeats = 0;
    };
    for (std::size_t k = 0; k < pulses.size(); ++k) {
        const float length = static_cast<float>(pulses[k]);
        auto same = [length](float other) { return length <= other * 1.1 && other <= length * 1.1; };
        auto step_up = [](float shorter, float longer) { return shorter > 0 && longer >= shorter * 1.38 && longer <= shorter * 1.62; };
        window_repeats += same(last) || same(before);
        steps += step_up(last, length) || step_up(length, last);
        before = last;
        last = length;
        window.push_back(length);
        statistics.add(pulses[k]);
        if (window.size() == 256) judge();
        if (k % 97 == 0 || k % 256 == 0 || k % 256 == 255) {
            ASSERT_EQ(statistics.rom_steps(), steps) << "after pulse " << k;
        }
    }
    judge();
    statistics.finish();
    EXPECT_EQ(statistics.rom_steps(), steps);
    EXPECT_EQ(statistics.tape_repeats(), tape_repeats);
    EXPECT_EQ(statistics.tape_pulses(), tape_pulses);
    EXPECT_GT(tape_repeats, 0u);
    EXPECT_LT(tape_pulses, pulses.size() * 9 / 10);  // some windows left out
}

// Both directions alike: the normal one is taken, alone and in a channel's better reading.
TEST(PolarityAnalysis, ATieIsReadNormal)
{
    scan::PolarityAnalysis analysis;
    for (int i = 0; i < 6000; ++i)
        for (scan::Polarity p : {scan::Polarity::normal, scan::Polarity::inverted}) analysis.add(p, us(i % 3 ? 204 : 340));
    analysis.finish();
    ASSERT_EQ(analysis.edge(scan::Polarity::inverted).tape_repeats(), analysis.edge(scan::Polarity::normal).tape_repeats());
    ASSERT_TRUE(analysis.has_tape_signal(scan::Polarity::inverted));
    EXPECT_EQ(analysis.likely_polarity(), scan::Polarity::normal);
    EXPECT_EQ(scan::best_reading({analysis, analysis}).polarity, scan::Polarity::normal);
}

}  // namespace

namespace {

// A channel's analysis holding count tape pulses in the given direction.
scan::PolarityAnalysis tape_analysis(scan::Polarity polarity, int count)
{
    scan::PolarityAnalysis analysis;
    for (int i = 0; i < count; ++i) analysis.add(polarity, scan::us_to_cycles(i % 3 ? 204 : 340));
    analysis.finish();
    return analysis;
}

TEST(BestReading, TheLiftedChainOnlyWhenClearlyBetter)
{
    using scan::Equalization;
    using scan::Polarity;
    struct Case {
        int flat, lifted;
        Equalization expected;
    };
    for (const Case& c : {Case{10240, 10240, Equalization::flat}, Case{10240, 10496, Equalization::flat},
                          Case{10240, 11264, Equalization::treble_boost}, Case{0, 4096, Equalization::treble_boost}}) {
        SCOPED_TRACE(std::to_string(c.flat) + " / " + std::to_string(c.lifted));
        const std::array<scan::PolarityAnalysis, 2> chains = {tape_analysis(Polarity::inverted, c.flat),
                                                              tape_analysis(Polarity::inverted, c.lifted)};
        const scan::Reading reading = scan::best_reading(chains);
        EXPECT_EQ(reading.equalization, c.expected);
        EXPECT_EQ(reading.polarity, Polarity::inverted);
        // Told the polarity, the reading keeps it, and finds no tape pulses that way.
        const scan::Reading told = scan::best_reading(chains, Polarity::normal);
        EXPECT_EQ(told.polarity, Polarity::normal);
        EXPECT_EQ(told.strength, 0);
    }
}

}  // namespace

namespace {

// Gain of a filter at hz, measured on a settled sine: the amplitude of the output's component at
// hz over about half a second, relative to the input's.
template <class Filter>
double measured_gain(Filter filter, double rate, double hz)
{
    const int settle = static_cast<int>(rate / 5);
    const int length = static_cast<int>(std::round(std::max(20.0, std::round(hz / 2)) * rate / hz));
    double in_phase = 0, quadrature = 0;
    for (int i = 0; i < settle + length; ++i) {
        const double phase = 2 * M_PI * hz * i / rate;
        const double y = filter.process(std::sin(phase));
        if (i >= settle) in_phase += y * std::sin(phase), quadrature += y * std::cos(phase);
    }
    return 2 * std::hypot(in_phase, quadrature) / length;
}

// The textbook responses of the designs. The bilinear transform with the corner pre-warped maps
// frequency hz to the analog prototype's frequency tan(pi hz / rate) / tan(pi corner / rate),
// relative to its corner.
double relative_frequency(double hz, double corner, double rate)
{
    return std::tan(M_PI * hz / rate) / std::tan(M_PI * corner / rate);
}

// Butterworth of the given order: |H|^2 = 1 / (1 + w^(2 order)), w relative to the corner.
double butterworth_low_pass(int order, double corner, double hz, double rate)
{
    return 1 / std::sqrt(1 + std::pow(relative_frequency(hz, corner, rate), 2 * order));
}

double butterworth_high_pass(int order, double corner, double hz, double rate)
{
    return 1 / std::sqrt(1 + std::pow(relative_frequency(hz, corner, rate), -2 * order));
}

// The audio cookbook's high shelf of slope 1, A = 10^(gain_db / 40), 1/Q = sqrt 2:
// H(s) = A (A s^2 + sqrt(2 A) s + 1) / (s^2 + sqrt(2 A) s + A), s relative to the corner.
double high_shelf(double gain_db, double corner, double hz, double rate)
{
    const double a = std::pow(10, gain_db / 40);
    const std::complex<double> s(0, relative_frequency(hz, corner, rate));
    return std::abs(a * (a * s * s + std::sqrt(2 * a) * s + 1.0) / (s * s + std::sqrt(2 * a) * s + a));
}

// Each filter's response at several frequencies and rates against its design: hum and DC
// high-pass 4th-order Butterworth at 150 Hz, band limit 2nd-order Butterworth at 9 kHz, treble
// lift a +6 dB shelf from 3 kHz.
TEST(Filters, ResponsesFollowTheirDesignsAtEveryRate)
{
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        for (double hz : {50.0, 60.0, 100.0, 150.0, 200.0, 300.0, 1200.0, 3000.0, 4900.0, 6000.0, 9000.0, 10000.0,
                          15000.0, 20000.0, 40000.0}) {
            if (hz > 0.45 * rate) continue;
            SCOPED_TRACE(hz);
            const double hum = butterworth_high_pass(4, 150, hz, rate);
            const double band = butterworth_low_pass(2, 9000, hz, rate);
            const double lift = high_shelf(6, 3000, hz, rate);
            EXPECT_NEAR(measured_gain(scan::HumFilter(rate), rate, hz), hum, 0.002 * hum + 1e-5);
            EXPECT_NEAR(measured_gain(scan::BandLimit(rate), rate, hz), band, 0.002 * band + 1e-5);
            EXPECT_NEAR(measured_gain(scan::TrebleBoost(rate), rate, hz), lift, 0.002 * lift);
        }
    }
}

}  // namespace
