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

namespace {

using namespace scan_test;

constexpr double level = 0.35;  // peak of the recording before the damage: room for hum and noise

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

struct Damage {
    const char* name;
    std::function<Signal(const Signal&, double rate)> apply;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

const Damage damages[] = {
    {"white_noise_15dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_noise(d, 15, 1); return d; }},
    {"hiss_11dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_noise(d, 11, 2, 8000); return d; }},
    {"hum_150_percent", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_hum(d, 1.5 * level); return d; }},
    {"dc_offset_95_percent_half_level", [](const Signal& s, double rate) {
        Signal d = replay(s, rate);
        scale(d, 0.5);
        add_offset(d, 0.95 * level * 0.5);
        return d;
    }},
    {"speed_20_percent_slow", [](const Signal& s, double rate) { return replay(s, rate, 0.8); }},
    {"speed_20_percent_fast", [](const Signal& s, double rate) { return replay(s, rate, 1.2); }},
    {"flutter_8_percent_6Hz", [](const Signal& s, double rate) { return replay(s, rate, 1, 0.08, 6); }},
    {"wow_12_percent_half_Hz", [](const Signal& s, double rate) { return replay(s, rate, 1, 0.12, 0.5); }},
    {"clipped_64_times", [](const Signal& s, double rate) { Signal d = replay(s, rate); scale(d, 64); clip(d, level); return d; }},
    {"one_8bit_step", [](const Signal& s, double rate) {
        Signal d = replay(s, rate);
        scale(d, 1 / 128.0 / level);
        quantize(d, 1 / 128.0);
        return d;
    }},
    {"low_pass_2000Hz", [](const Signal& s, double rate) { Signal d = replay(s, rate); low_pass(d, 2000); return d; }},
    {"inverted", [](const Signal& s, double rate) { Signal d = replay(s, rate); scale(d, -1); return d; }},
    {"dropouts_20ms_40dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_dropouts(d, 40, 0.02, 4); return d; }},
    {"dropouts_50ms_30dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_dropouts(d, 30, 0.05, 5); return d; }},
    {"dropouts_100ms_20dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_dropouts(d, 20, 0.1, 6); return d; }},
    {"level_pumping_95_percent_4Hz", [](const Signal& s, double rate) { Signal d = replay(s, rate); pump_level(d, 0.95, 4); return d; }},
    {"level_pumping_90_percent_40Hz", [](const Signal& s, double rate) { Signal d = replay(s, rate); pump_level(d, 0.9, 40); return d; }},
    {"clicks_1ms_twice_the_peak_every_5s", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_clicks(d, 2, 0.001, 5, 8); return d; }},
    {"all_pass_1kHz", [](const Signal& s, double rate) { Signal d = replay(s, rate); all_pass(d, 1000); return d; }},
    {"negative_half_waves_halved", [](const Signal& s, double rate) { Signal d = replay(s, rate); shrink_negative_half_waves(d, 0.5); return d; }},
    {"speed_drifting_from_80_to_120_percent", [](const Signal& s, double rate) { return replay_drifting(s, rate, 0.8, 1.2); }},
    {"ten_seconds_of_loud_music_before", [](const Signal& s, double rate) { return with_music_before(replay(s, rate), 10, 0.9, 5); }},
    {"old_tape", [](const Signal& s, double rate) {
        // Worn oxide (dropouts of 10 ms, 12 dB deep, once a second), a pumping level, hiss and
        // phase distortion at once.
        Signal d = replay(s, rate);
        add_dropouts(d, 12, 0.01, 9);
        pump_level(d, 0.3, 4);
        add_noise(d, 28, 10, 8000);
        all_pass(d, 2000);
        return d;
    }},
    {"worn_tape", [](const Signal& s, double rate) {
        // Slow, wavering, dull, noisy and humming at once, on an inverted recording.
        Signal d = replay(s, rate, 0.9, 0.03, 6);
        Signal wow = replay(d, rate, 1, 0.04, 0.5);
        low_pass(wow, 4000);
        add_noise(wow, 24, 3, 8000);
        add_hum(wow, 0.5 * level);
        scale(wow, -0.5);
        return wow;
    }},
};

class Degradation : public testing::TestWithParam<std::tuple<Damage, double>> {};

TEST_P(Degradation, EveryProgramComesBack)
{
    const auto& [damage, rate] = GetParam();
    ASSERT_FALSE(clean().signal.samples.empty()) << "tapecast did not record";
    test_support::TempDir dir;
    const Signal damaged = damage.apply(clean().signal, rate);
    ASSERT_TRUE(write_audio((dir / "rec.wav").string(), damaged, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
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
