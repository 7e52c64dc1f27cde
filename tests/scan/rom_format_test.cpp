// Recordings in the ROM's own tape format through tapescan: the clusters that make them a tape
// signal, every program back byte for byte from the TAP file (normal and inverted, clean and
// damaged, at 44100 and 48000 Hz), a recording of both formats, and the report's list of files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sndfile.h>

#include "json_value.hpp"
#include "scan_runs.hpp"
#include "target_damages.hpp"
#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/scan/pulse_statistics.hpp"

namespace {

using namespace scan_test;
namespace scan = turbotape::scan;
namespace decode = turbotape::decode;
using test_support::run_program;

constexpr double level = target_level;

// A histogram of pulses of the given lengths (in microseconds), each that many times.
scan::PulseHistogram histogram_of(std::initializer_list<std::pair<double, int>> lengths)
{
    scan::PulseHistogram histogram;
    for (const auto& [us, n] : lengths)
        for (int i = 0; i < n; ++i) histogram.add(scan::us_to_cycles(us));
    return histogram;
}

TEST(RomClusters, FoundBesideTurboTapeAndApart)
{
    struct Case {
        const char* name;
        scan::PulseHistogram histogram;
        bool turbo_tape, rom;
    };
    const Case cases[] = {
        {"tapecast's ROM format", histogram_of({{363, 5000}, {544, 3000}, {680, 400}}), false, true},
        {"the ROM's nominal lengths", histogram_of({{390, 5000}, {536, 3000}, {698, 400}}), false, true},
        {"ROM format 10 % slow", histogram_of({{403, 5000}, {604, 3000}, {756, 400}}), false, true},
        // The short pulses, the most numerous, lie where a faster tape's medium ones would.
        {"ROM format 20 % slow", histogram_of({{454, 5000}, {680, 3000}, {850, 400}}), false, true},
        {"Turbo Tape", histogram_of({{204, 5000}, {340, 5000}}), true, false},
        {"Turbo Tape 20 % slow", histogram_of({{255, 5000}, {425, 5000}}), true, false},
        // The Turbo Tape long pulses outnumber the ROM format's short ones next to them.
        {"both", histogram_of({{204, 9000}, {340, 9000}, {363, 3000}, {544, 2000}, {680, 300}}), true, true},
        {"too few long pulses", histogram_of({{363, 5000}, {544, 3000}, {680, 100}}), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.histogram.clusters().found, c.turbo_tape);
        const scan::RomClusters rom = c.histogram.rom_clusters();
        EXPECT_EQ(rom.found, c.rom);
    }
    const scan::RomClusters both = cases[6].histogram.rom_clusters();
    EXPECT_NEAR(both.short_us, 363, 4);
    EXPECT_NEAR(both.medium_us, 544, 5);
    EXPECT_NEAR(both.long_us, 680, 6);
    EXPECT_EQ(both.short_pulses, 3000u);
    const scan::RomClusters nominal = cases[1].histogram.rom_clusters();
    const scan::RomClusters slow = cases[3].histogram.rom_clusters();
    EXPECT_NEAR(slow.short_us, 454, 5);
    EXPECT_NEAR(slow.medium_us, 680, 7);
    EXPECT_NEAR(slow.long_us, 850, 8);
    EXPECT_NEAR(nominal.speed_percent, 100, 1);
    EXPECT_NEAR(cases[2].histogram.rom_clusters().speed_percent, 100 * 1624.0 / (403 + 604 + 756), 1);
}

// Seeded programs of 1 byte to a few KB, and tapecast -r's recording of them, normal and inverted.
struct RomRecordings {
    std::vector<std::string> programs = random_programs({1, 700, 3000}, 21);
    Signal normal = record(programs, {"-r"});
    Signal inverted = record(programs, {"-r", "-i"});
};

const RomRecordings& rom_recordings()
{
    static const RomRecordings recordings;
    return recordings;
}

// The programs (their .prg bytes) of the TAP file's files that are complete, decoded with the
// ROM-format files found; the formats of every file, in tape order.
struct TapContents {
    std::vector<std::string> programs;
    std::vector<decode::BlockFormat> formats;
};

TapContents decode_tap(const std::string& tap)
{
    TapContents contents;
    decode::DecodingOptions options;
    options.rom_format = true;
    const auto recording = decode::decode_recording(std::vector<std::uint8_t>(tap.begin(), tap.end()), options);
    if (!recording) return contents;
    for (const auto& file : recording->files) {
        contents.formats.push_back(file.format);
        if (file.verdict != decode::Verdict::complete) continue;
        const auto prg = decode::prg_bytes(file);
        contents.programs.emplace_back(prg.begin(), prg.end());
    }
    return contents;
}

std::vector<std::string> sorted(std::vector<std::string> programs)
{
    std::sort(programs.begin(), programs.end());
    return programs;
}

// The damages of the Turbo Tape robustness tests at their target levels (their inverted
// recording is this test's inverted half), and more besides.
const std::vector<Damage> damages = with_damages({
    {"clean", [](const Signal& s, double rate) { return replay(s, rate); }},
    {"speed_10_percent_slow", [](const Signal& s, double rate) { return replay(s, rate, 0.9); }},
    // Beyond the target: the lengths measured between the wrong edges fill three clusters of
    // their own there, and only the steps between neighbouring pulses tell the direction.
    {"wow_16_percent_half_Hz", [](const Signal& s, double rate) { return replay(s, rate, 1, 0.16, 0.5); }},
});

class RomRecording : public testing::TestWithParam<std::tuple<Damage, double, bool>> {};

// tapescan with auto polarity, then the decoder over its TAP file: every program back, and the
// direction the recording was made in chosen.
TEST_P(RomRecording, EveryProgramComesBack)
{
    const auto& [damage, rate, inverted] = GetParam();
    const Signal& clean = inverted ? rom_recordings().inverted : rom_recordings().normal;
    ASSERT_FALSE(clean.samples.empty()) << "tapecast did not record";
    Signal scaled = clean;
    scale(scaled, level / peak(scaled));
    test_support::TempDir dir;
    ASSERT_TRUE(write_audio((dir / "rom.wav").string(), damage.apply(scaled, rate),
                            SF_FORMAT_WAV | (damage.needs_headroom ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16)));

    test_support::RunOptions options;
    options.dir = dir.path();
    const auto scanned = run_program(TAPESCAN_PATH, {"--json", "rom.wav"}, options);
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const auto report = parse_json(scanned.out);
    ASSERT_TRUE(report) << scanned.out;
    if (damage.shows_polarity) {
        EXPECT_EQ((*report)["polarity"].text, inverted != damage.inverts ? "inverted" : "normal");
    }
    EXPECT_EQ((*report)["clusters"]["count"].number, 3);
    const TapContents contents = decode_tap(test_support::read_file(dir / "rom.tap"));
    const std::vector<std::string> expected = sorted(rom_recordings().programs);
    EXPECT_TRUE(sorted(contents.programs) == expected)
        << contents.programs.size() << " complete of " << contents.formats.size() << " files found";
    // The report lists the same files, in the same order.
    const auto& files = (*report)["files"].items;
    ASSERT_EQ(files.size(), contents.formats.size()) << scanned.out;
    for (const auto& file : files) {
        EXPECT_EQ(file["format"].text, "rom");
        EXPECT_EQ(file["verdict"].text, "complete");
    }
}

INSTANTIATE_TEST_SUITE_P(AtTheTargetLevel, RomRecording,
                         testing::Combine(testing::ValuesIn(damages), testing::Values(44100.0, 48000.0), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param))) +
                                    (std::get<2>(info.param) ? "_inverted" : "_normal");
                         });

// As the Turbo Tape recordings: the tape on the first channel beside noise four times as loud on
// the second, and the lowest rate a scan takes with white noise at 20 dB.
TEST(RomRecordings, BesideALouderNoiseChannelAndAt22050Hz)
{
    const Signal& clean = rom_recordings().normal;
    ASSERT_FALSE(clean.samples.empty()) << "tapecast did not record";
    Signal scaled = clean;
    scale(scaled, level / peak(scaled));
    {
        test_support::TempDir dir;
        const Signal tape = replay(scaled, 48000);
        const Signal noise = noise_like(tape, 4 * std::sqrt(signal_power(tape)), 11);
        ASSERT_TRUE(write_audio((dir / "rec.wav").string(), tape, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, &noise));
        EXPECT_EQ(round_trip(dir, "rec.wav", rom_recordings().programs, {"-q"}, {"-r"}), "");
    }
    {
        test_support::TempDir dir;
        Signal d = replay(scaled, 22050);
        add_noise(d, 20, 12);
        ASSERT_TRUE(write_audio((dir / "rec.wav").string(), d, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        EXPECT_EQ(round_trip(dir, "rec.wav", rom_recordings().programs, {"-q"}, {"-r"}), "");
    }
}

// tapegrab -r straight on the recording, an 8-bit 44100 Hz WAV file as tapecast writes, played
// 10 % and 20 % slow and fast: every program back through tapegrab's own measuring of the samples.
TEST(RomWavRecording, EverySpeedComesBack)
{
    const Signal& clean = rom_recordings().normal;
    ASSERT_FALSE(clean.samples.empty()) << "tapecast did not record";
    for (double speed : {0.8, 0.9, 1.1, 1.2}) {
        SCOPED_TRACE(speed);
        test_support::TempDir dir;
        Signal played = replay(clean, 44100, speed);
        scale(played, 0.9 / peak(played));
        ASSERT_TRUE(write_audio((dir / "rom.wav").string(), played, SF_FORMAT_WAV | SF_FORMAT_PCM_U8));
        EXPECT_EQ(grab_programs(dir, "rom.wav", rom_recordings().programs, {"-r"}), "");
    }
}

}  // namespace

namespace {

// A tape of both formats: Turbo Tape programs, then the ROM-format ones. The text report names both
// formats' clusters and lists every file in tape order; the decoder finds every program.
TEST(MixedRecording, BothFormatsComeBackAndAreListed)
{
    const std::vector<std::string> turbo_programs = random_programs({2000, 6000}, 31);
    Signal tape = record(turbo_programs);
    const Signal& rom = rom_recordings().normal;
    ASSERT_FALSE(tape.samples.empty() || rom.samples.empty()) << "tapecast did not record";
    tape.samples.insert(tape.samples.end(), rom.samples.begin(), rom.samples.end());
    scale(tape, level / peak(tape));
    test_support::TempDir dir;
    ASSERT_TRUE(write_audio((dir / "mixed.wav").string(), replay(tape, 48000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    test_support::RunOptions options;
    options.dir = dir.path();
    const auto scanned = run_program(TAPESCAN_PATH, {"mixed.wav"}, options);
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("Short pulses: "), std::string::npos) << scanned.out;
    EXPECT_NE(scanned.out.find("ROM-format pulses: short "), std::string::npos) << scanned.out;
    const auto list = scanned.out.find("Written mixed.tap\nFiles on the tape: 5\n");
    ASSERT_NE(list, std::string::npos) << scanned.out;
    std::vector<std::string> formats;
    for (std::size_t at = scanned.out.find('\n', scanned.out.find("Files on the tape", list)) + 1; at < scanned.out.size();
         at = scanned.out.find('\n', at) + 1)
        formats.push_back(scanned.out.find("Turbo Tape program", at) == at + 5 ? "turbo" : "rom");
    EXPECT_EQ(formats, (std::vector<std::string>{"turbo", "turbo", "rom", "rom", "rom"})) << scanned.out;
    EXPECT_NE(scanned.out.find("  3: ROM relocatable program \"\" $0801-$0802, complete\n"), std::string::npos)
        << scanned.out;

    std::vector<std::string> expected = turbo_programs;
    expected.insert(expected.end(), rom_recordings().programs.begin(), rom_recordings().programs.end());
    const TapContents contents = decode_tap(test_support::read_file(dir / "mixed.tap"));
    EXPECT_TRUE(sorted(contents.programs) == sorted(expected)) << contents.programs.size() << " complete";
    EXPECT_EQ(contents.formats, (std::vector<decode::BlockFormat>{decode::BlockFormat::turbo_tape, decode::BlockFormat::turbo_tape,
                                                                  decode::BlockFormat::rom, decode::BlockFormat::rom,
                                                                  decode::BlockFormat::rom}));

    const auto json = run_program(TAPESCAN_PATH, {"--json", "mixed.wav"}, options);
    const auto report = parse_json(json.out);
    ASSERT_TRUE(report) << json.out;
    EXPECT_EQ((*report)["clusters"]["count"].number, 5);
    EXPECT_EQ((*report)["files"].items.size(), 5u);
    EXPECT_EQ((*report)["files"].items[0]["format"].text, "turbo_tape");
}

}  // namespace
