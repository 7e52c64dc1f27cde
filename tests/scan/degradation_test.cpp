// Every program of a tapecast recording comes back byte for byte through tapescan and tapegrab
// after one kind of tape damage at a time, at 44100 and 48000 Hz, and after a worn tape's and an
// old tape's mix; and from stereo, lossy and 22050 Hz recordings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sndfile.h>

#include "scan_runs.hpp"
#include "target_damages.hpp"

namespace {

using namespace scan_test;

constexpr double level = target_level;

// The clean recording at its own rate, scaled to level, made once for all cases.
struct Clean {
    std::vector<std::string> programs = random_programs({1500, 5000, 20000}, 12);
    Signal signal = [this] {
        Signal s = record(programs);
        scale(s, level / peak(s));
        return s;
    }();
};

const Clean& clean()
{
    static const Clean recording;
    return recording;
}

const std::vector<Damage> damages = with_damages({
    {"inverted", [](const Signal& s, double rate) { Signal d = replay(s, rate); scale(d, -1); return d; }},
    {"clicks_1ms_twice_the_peak_every_5s", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_clicks(d, 2, 0.001, 5, 8); return d; }},
});

class Degradation : public testing::TestWithParam<std::tuple<Damage, double>> {};

TEST_P(Degradation, EveryProgramComesBack)
{
    const auto& [damage, rate] = GetParam();
    ASSERT_FALSE(clean().signal.samples.empty()) << "tapecast did not record";
    test_support::TempDir dir;
    const Signal damaged = damage.apply(clean().signal, rate);
    ASSERT_TRUE(write_audio((dir / "rec.wav").string(), damaged,
                            SF_FORMAT_WAV | (damage.needs_headroom ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16)));
    EXPECT_EQ(round_trip(dir, "rec.wav", clean().programs), "");
}

// The tape on the first channel, the second holding noise four times as loud: the tape's channel
// is chosen.
TEST(Recordings, TheTapeBesideALouderNoiseChannel)
{
    ASSERT_FALSE(clean().signal.samples.empty());
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        test_support::TempDir dir;
        const Signal tape = replay(clean().signal, rate);
        const Signal noise = noise_like(tape, 4 * std::sqrt(signal_power(tape)), 11);
        ASSERT_TRUE(write_audio((dir / "rec.wav").string(), tape, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, &noise));
        EXPECT_EQ(round_trip(dir, "rec.wav", clean().programs), "");
    }
}

// Lossy copies at settings that keep every program today, through the Debian encoders; skipped
// where an encoder is missing.
struct LossyCopy {
    const char* file;     // its extension names the encoder
    const char* encoder;  // the program write_lossy runs
    double setting;       // kbit/s, or Vorbis quality
};

const LossyCopy lossy_copies[] = {
    {"rec.mp3", "/usr/bin/lame", 96},
    {"rec.ogg", "/usr/bin/sox", 6},
    {"rec.opus", "/usr/bin/opusenc", 96},
};

TEST(Recordings, LossyCopies)
{
    ASSERT_FALSE(clean().signal.samples.empty());
    for (const LossyCopy& copy : lossy_copies) {
        if (!std::filesystem::exists(copy.encoder)) {
            std::printf("note: %s is not installed, %s is skipped\n", copy.encoder, copy.file);
            continue;
        }
        for (double rate : {44100.0, 48000.0}) {
            SCOPED_TRACE(std::string(copy.file) + " at " + std::to_string(static_cast<int>(rate)));
            test_support::TempDir dir;
            ASSERT_TRUE(write_lossy((dir / copy.file).string(), replay(clean().signal, rate), copy.setting));
            EXPECT_EQ(round_trip(dir, copy.file, clean().programs), "");
        }
    }
}

// The lowest rate a scan takes, with white noise at 20 dB.
TEST(Recordings, At22050HzWithNoise)
{
    ASSERT_FALSE(clean().signal.samples.empty());
    test_support::TempDir dir;
    Signal d = replay(clean().signal, 22050);
    add_noise(d, 20, 12);
    ASSERT_TRUE(write_audio((dir / "rec.wav").string(), d, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    EXPECT_EQ(round_trip(dir, "rec.wav", clean().programs), "");
}

INSTANTIATE_TEST_SUITE_P(AtTheTargetLevel, Degradation,
                         testing::Combine(testing::ValuesIn(damages), testing::Values(44100.0, 48000.0)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

}  // namespace
