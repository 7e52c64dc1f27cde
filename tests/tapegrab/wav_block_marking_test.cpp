// The WAV pulse classifier, which looks at its samples in marked blocks, against a plain
// sample-by-sample measurement of the same pulses: bits, positions, statistics and reports must
// agree on every sequence, however the source splits the samples into windows.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "turbo_tape_generator.hpp"
#include "decode/wav_pulse_classifier.hpp"
#include "turbotape/io/byte_source.hpp"

namespace {

using test_support::Bytes;
using namespace turbotape::decode;

// The pulse rule followed one sample at a time, as plainly as it can be written.
class PlainClassifier {
public:
    PlainClassifier(turbotape::io::ByteSource& samples, bool inverted) : samples_(samples), inverted_(inverted) {}

    bool measuring = false;
    bool ended = false;
    PulseStatistics statistics;
    std::vector<UnexpectedPulse> reports;

    int pulse()
    {
        if (ended) return 1;
        int length = 0;
        bool reached_min = false;
        int min_at = 0;
        bool up = false;
        for (;;) {
            const int old = current_;
            current_ = newest_;
            const bool old_up = up;
            ++length;
            const int sample = samples_.next();
            if (sample < 0) {
                ended = true;
                return 1;
            }
            newest_ = inverted_ ? -1 - sample : sample;
            up = old != current_ ? old < current_ : !old_up;
            if (up == old_up) continue;
            const bool next_up = current_ < newest_ ? true : current_ > newest_ ? false : up;
            if (up) {
                if (length > 2 && next_up && !reached_min) {
                    min_at = length;
                    reached_min = true;
                }
            } else if (reached_min && !next_up && length - min_at > 3) {
                break;
            }
        }
        const int value = length > wav_long_pulse_above ? 1 : 0;
        if (measuring) {
            ++statistics.count[value];
            statistics.samples[value] += std::uint64_t(length);
            if (is_unexpected_wav_length(length))
                reports.push_back({samples_.position(), statistics.count[0] + statistics.count[1], length});
        }
        return value;
    }

private:
    turbotape::io::ByteSource& samples_;
    bool inverted_;
    int current_ = 255;
    int newest_ = 255;
};

// Hands out its bytes in windows of the given sizes, the last size repeating.
class WindowedSource final : public turbotape::io::ByteSource {
public:
    WindowedSource(const Bytes& bytes, std::vector<std::size_t> sizes) : bytes_(bytes), sizes_(std::move(sizes)) {}

private:
    Fill fill() override
    {
        if (next_ >= bytes_.size()) return Fill::end;
        const std::size_t size = std::min(sizes_[std::min(window_, sizes_.size() - 1)], bytes_.size() - next_);
        set_window(bytes_.data() + next_, size, next_);
        next_ += size;
        ++window_;
        return Fill::filled;
    }

    const Bytes& bytes_;
    std::vector<std::size_t> sizes_;
    std::size_t next_ = 0, window_ = 0;
};

struct Reports final : PulseObserver {
    std::vector<UnexpectedPulse> seen;
    void unexpected_pulse_length(const UnexpectedPulse& pulse) override { seen.push_back(pulse); }
};

// Every pulse of samples, measured from the second pulse on, both ways; the classifier reads
// through windows of the given sizes and by bytes where by_bytes is set. Fails the test at the
// first difference.
void expect_same_pulses(const Bytes& samples, bool inverted, const std::vector<std::size_t>& windows, bool by_bytes)
{
    turbotape::io::MemorySource plain_source(samples);
    PlainClassifier plain(plain_source, inverted);
    WindowedSource source(samples, windows);
    Reports reports;
    WavPulseClassifier classifier(source, inverted, &reports);
    for (std::size_t k = 0; !plain.ended; ++k) {
        // Measuring goes on after the first pulse and off again for a while in the middle.
        const bool measuring = k > 0 && (k < 40 || k > 60);
        plain.measuring = measuring;
        classifier.set_measuring(measuring);
        if (by_bytes && k % 8 == 0) {
            // One to four bytes at a time.
            const std::size_t count = 1 + k / 8 % 4;
            std::vector<std::uint8_t> expected;
            for (std::size_t b = 0; b < count && !plain.ended; ++b) {
                unsigned value = 0;
                for (int i = 0; i < 8; ++i) value = (value << 1) | unsigned(plain.pulse());
                expected.push_back(static_cast<std::uint8_t>(value));
            }
            std::vector<std::uint8_t> got(count);
            got.resize(classifier.next_bytes(got));
            ASSERT_EQ(got, expected) << "bytes at pulse " << k;
            k += 8 * count - 1;
        } else {
            const int expected = plain.pulse();
            ASSERT_EQ(classifier.pulse(), expected) << "pulse " << k;
        }
        ASSERT_EQ(classifier.ended(), plain.ended) << "pulse " << k;
        ASSERT_EQ(source.position(), plain_source.position()) << "pulse " << k;
    }
    EXPECT_EQ(classifier.statistics(), plain.statistics);
    EXPECT_TRUE(reports.seen == plain.reports) << reports.seen.size() << " reports, " << plain.reports.size() << " expected";
    EXPECT_EQ(classifier.pulse(), 1);  // and so on once the samples have ended
}

// Sequences that meet every branch of the rule: flat stretches of every length, plateaus at
// turns, single-sample spikes, ramps, the extreme levels, noise over a small and a full range.
std::vector<std::pair<std::string, Bytes>> sequences()
{
    std::vector<std::pair<std::string, Bytes>> out;
    std::mt19937 random(1234);
    auto noise = [&](std::size_t n, unsigned levels) {
        Bytes b(n);
        for (auto& v : b) v = static_cast<unsigned char>(random() % levels * (255 / (levels - 1)));
        return b;
    };
    out.emplace_back("noise over three levels", noise(400, 3));
    out.emplace_back("noise over two levels", noise(400, 2));
    out.emplace_back("noise over all levels", noise(400, 256));
    out.emplace_back("silence", Bytes(200, 128));
    out.emplace_back("extremes", noise(300, 2));  // only 0 and 255
    Bytes plateaus;
    for (int run = 1; run < 12; ++run)
        for (unsigned char v : {200, 60, 60, 120}) plateaus.insert(plateaus.end(), std::size_t(run), v);
    out.emplace_back("plateaus of every length", plateaus);
    // Level stretches of 8 to 40 samples, each behind a one-sample spike or a step.
    Bytes stretches;
    for (int length = 8; length <= 40; ++length) {
        const auto level = static_cast<unsigned char>(60 + length * 4);
        stretches.push_back(static_cast<unsigned char>(length % 3 ? 250 - length : level + 1));
        stretches.insert(stretches.end(), std::size_t(length), level);
    }
    out.emplace_back("level stretches", stretches);
    Bytes dips;
    for (int gap = 9; gap <= 40; ++gap) {
        dips.insert(dips.end(), std::size_t(gap), 128);
        dips.push_back(gap % 2 ? 127 : 90);
    }
    out.emplace_back("dips in silence", dips);
    Bytes ramps;
    for (int step : {1, 2, 5, 40})
        for (int v = 0; v < 256; v += step) ramps.push_back(static_cast<unsigned char>((v / 64) % 2 ? 255 - v : v));
    out.emplace_back("ramps", ramps);
    Bytes spikes = Bytes(30, 100);
    for (int k = 0; k < 30; ++k) {
        spikes.push_back(k % 3 ? 250 : 5);
        spikes.insert(spikes.end(), std::size_t(k % 7 + 1), 100);
    }
    out.emplace_back("spikes", spikes);
    Bytes signal = test_support::bits_to_samples(test_support::bytes_to_bits({2, 2, 9, 8, 0x5A, 0x81, 0xFF, 0}));
    out.emplace_back("turbo tape signal", signal);
    Bytes noisy = signal;
    for (auto& v : noisy) v = static_cast<unsigned char>(std::clamp(int(v) + int(random() % 61) - 30, 0, 255));
    out.emplace_back("noisy signal", noisy);
    Bytes clipped = signal;
    for (auto& v : clipped) v = std::clamp<unsigned char>(v, 60, 200);
    out.emplace_back("clipped signal", clipped);
    // Long enough for whole words of marks: a walk that never stays level, and the signal with a
    // little noise, a level step now and then and small bumps behind some of its maxima.
    Bytes walk;
    int level = 128;
    for (int i = 0; i < 1500; ++i) {
        int step = int(random() % 12) + 1;
        if (random() % 2) step = -step;
        if (level + step < 0 || level + step > 255) step = -step;
        level += step;
        walk.push_back(static_cast<unsigned char>(level));
    }
    out.emplace_back("walk without level steps", walk);
    Bytes rough = test_support::bits_to_samples(test_support::bytes_to_bits(noise(40, 256)));
    for (std::size_t i = 1; i < rough.size(); ++i) {
        rough[i] = static_cast<unsigned char>(std::clamp(int(rough[i]) + int(random() % 7) - 3, 0, 255));
        if (random() % 97 == 0) rough[i] = rough[i - 1];
        if (i + 2 < rough.size() && random() % 31 == 0) rough[i + 1] = static_cast<unsigned char>(std::min(255, rough[i] + 2));
    }
    out.emplace_back("rough signal", rough);
    out.emplace_back("three samples", Bytes{10, 200, 10});
    out.emplace_back("no samples", Bytes{});
    return out;
}

TEST(WavBlockMarking, SameAsSampleBySampleAtEveryWindowBoundary)
{
    for (const auto& [what, samples] : sequences()) {
        for (bool inverted : {false, true}) {
            SCOPED_TRACE(what + (inverted ? ", inverted" : ""));
            // One window, then a boundary at every offset, then windows of a few samples each.
            expect_same_pulses(samples, inverted, {samples.size() + 1}, false);
            for (std::size_t split = 1; split < samples.size(); ++split) {
                SCOPED_TRACE(split);
                expect_same_pulses(samples, inverted, {split, samples.size()}, split % 2 == 0);
                if (testing::Test::HasFatalFailure()) return;
            }
            for (std::size_t size : {1, 2, 3, 4, 5, 7, 64, 65})
                expect_same_pulses(samples, inverted, {size}, size % 2 == 1);
        }
    }
}

TEST(WavBlockMarking, SameAsSampleBySampleOverLongRecordings)
{
    // Longer than a marking block, in the source's own 64 KiB windows and in odd ones.
    std::mt19937 random(99);
    Bytes samples = test_support::recording_samples({test_support::make_file("LONG", 0x0801, Bytes(3000, 0x3C))});
    for (std::size_t i = 0; i < samples.size(); i += 1 + random() % 5000) samples[i] = static_cast<unsigned char>(random());
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        expect_same_pulses(samples, inverted, {65536}, true);
        expect_same_pulses(samples, inverted, {4095, 4097, 1}, false);
        expect_same_pulses(samples, inverted, {4096, 3}, true);
    }
}

}  // namespace
