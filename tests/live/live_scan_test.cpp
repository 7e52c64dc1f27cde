// The live scan over tapecast's recordings, clean and damaged: the reading it takes while the tape
// plays, the files it hands over before the tape ends, and what it keeps.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "memory_scan.hpp"
#include "scan_runs.hpp"
#include "turbotape/decode/decode_recording.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/scan/live_scan.hpp"

namespace {

namespace scan = turbotape::scan;
namespace decode = turbotape::decode;
using namespace scan_test;

// Every file handed over, with the samples heard by then.
class Heard final : public decode::DecodingHandler {
public:
    struct File {
        std::string prg;
        decode::Verdict verdict;
        std::size_t heard;
    };
    std::vector<File> files;
    std::size_t samples_heard = 0;

    turbotape::io::BufferedWriter* file_found(const decode::FoundFile&) override
    {
        sink_.emplace();
        writer_.emplace(*sink_);
        return &*writer_;
    }
    bool file_read(const decode::FoundFile& file, const decode::FileEnd& end) override
    {
        const auto prg = decode::prg_bytes({file.header, file.format, sink_->take(), end.verdict, end.statistics});
        files.push_back({std::string(prg.begin(), prg.end()), end.verdict, samples_heard});
        return true;
    }

private:
    std::optional<turbotape::io::MemorySink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
};

struct Listening {
    Heard heard;
    std::size_t taken_at = 0;  // samples heard when the reading was taken; none: the end
    turbotape::Result<scan::ScanChoice> choice = turbotape::Error{turbotape::ErrorKind::invalid_input, ""};
    std::string tap_data;
};

// The channels fed to a live scan block by block, as the page feeds it.
void listen(const std::vector<Signal>& channels, const scan::ScanSettings& settings, Listening& out,
            std::size_t block = 2048, decode::StreamOptions decoding = {})
{
    auto live =
        scan::LiveScan::start(channels[0].rate, static_cast<int>(channels.size()), out.heard, settings, decoding);
    ASSERT_TRUE(live.ok());
    const std::size_t length = channels[0].samples.size();
    out.taken_at = length;
    std::vector<float> samples;
    for (std::size_t at = 0; at < length; at += block) {
        const std::size_t n = std::min(block, length - at);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            samples.assign(channels[c].samples.begin() + at, channels[c].samples.begin() + at + n);
            live->measure_channel(static_cast<int>(c), samples);
        }
        out.heard.samples_heard = at + n;
        const bool taken = live->choice().has_value();
        live->decode_new_pulses();
        if (!taken && live->choice()) out.taken_at = at + n;
    }
    out.heard.samples_heard = std::numeric_limits<std::size_t>::max();
    out.choice = live->finish();
    out.tap_data.assign(live->tap_data().begin(), live->tap_data().end());
}

struct Case {
    const char* name;
    std::vector<Signal> (*channels)(const Signal& clean);
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case cases[] = {
    {"clean", [](const Signal& s) { return std::vector<Signal>{s}; }},
    {"clean_48kHz", [](const Signal& s) { return std::vector<Signal>{replay(s, 48000)}; }},
    {"inverted", [](const Signal& s) { Signal d = s; scale(d, -1); return std::vector<Signal>{d}; }},
    {"white_noise_15dB", [](const Signal& s) { Signal d = replay(s, 48000); add_noise(d, 15, 1); return std::vector<Signal>{d}; }},
    {"hiss_11dB_inverted", [](const Signal& s) {
        Signal d = replay(s, 44100);
        add_noise(d, 11, 2, 8000);
        scale(d, -1);
        return std::vector<Signal>{d};
    }},
    {"worn_tape", [](const Signal& s) {
        Signal d = replay(s, 48000, 0.9, 0.03, 6);
        Signal wow = replay(d, 48000, 1, 0.04, 0.5);
        low_pass(wow, 4000);
        add_noise(wow, 24, 3, 8000);
        add_hum(wow, 0.5 * peak(s));
        scale(wow, -0.5);
        return std::vector<Signal>{wow};
    }},
    {"stereo_tape_on_the_right", [](const Signal& s) {
        Signal tape = replay(s, 48000);
        Signal hiss = tape;
        scale(hiss, 0.02);
        add_noise(hiss, 0, 4);
        return std::vector<Signal>{hiss, tape};
    }},
};

class LiveScanOfDamage : public testing::TestWithParam<Case> {};

const std::vector<std::string>& programs()
{
    static const std::vector<std::string> made = random_programs({1500, 5000}, 31);
    return made;
}

Signal recording(bool stand_alone = false)
{
    Signal s = record_in_memory(programs(), {false, stand_alone});
    scale(s, 0.35 / peak(s));
    return s;
}

// The reading is taken within the first pilot, the same one the whole scan chooses at the end;
// every program is handed over complete while the tape still plays (the trailer behind each file
// lasts about a second).
void expect_live_reading(const std::vector<Signal>& channels, const scan::ScanSettings& settings = {})
{
    Listening listening;
    listen(channels, settings, listening);
    ASSERT_TRUE(listening.choice.ok()) << listening.choice.error().detail;
    const MemoryScan whole = scan_in_memory(channels, settings);
    ASSERT_TRUE(whole.choice.ok());
    EXPECT_EQ(listening.choice->channel, whole.choice->channel);
    EXPECT_EQ(listening.choice->polarity, whole.choice->polarity);
    EXPECT_TRUE(listening.tap_data == whole.tap.substr(turbotape::format::tap::header_size)) << "the TAP data differs";
    ASSERT_EQ(listening.heard.files.size(), programs().size());
    EXPECT_LT(listening.taken_at, listening.heard.files[0].heard);
    for (std::size_t i = 0; i < programs().size(); ++i) {
        SCOPED_TRACE("program " + std::to_string(i + 1));
        EXPECT_EQ(listening.heard.files[i].verdict, decode::Verdict::complete);
        EXPECT_TRUE(listening.heard.files[i].prg == programs()[i]);
        EXPECT_LT(listening.heard.files[i].heard, channels[0].samples.size());
    }
}

TEST_P(LiveScanOfDamage, TakesTheReadingEarlyAndHandsEveryProgramOverWhileTheTapePlays)
{
    static const Signal clean = recording();
    expect_live_reading(GetParam().channels(clean));
}

INSTANTIATE_TEST_SUITE_P(Live, LiveScanOfDamage, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(LiveScan, AStandAloneRecordingAndAPolarityGiven)
{
    // The ROM-format loaders in front of the programs are no Turbo Tape signal to decide on.
    expect_live_reading({recording(true)});
    Signal inverted = recording();
    scale(inverted, -1);
    expect_live_reading({inverted}, {std::nullopt, scan::Polarity::inverted});
}

TEST(LiveScan, NoTapeSignalTakesNoReadingAndDecodesNothing)
{
    Signal hiss = recording();
    scale(hiss, 0.1);
    add_noise(hiss, 0, 9, 8000);
    Listening listening;
    listen({hiss}, {}, listening);
    EXPECT_EQ(listening.taken_at, hiss.samples.size());
    ASSERT_FALSE(listening.choice.ok());
    EXPECT_EQ(listening.choice.error().detail, "no tape signal found");
    EXPECT_TRUE(listening.heard.files.empty());
    EXPECT_TRUE(listening.tap_data.empty());
}

}  // namespace

namespace {

TEST(LiveScan, RomFormatProgramsWhileTheTapePlays)
{
    // The direction of the edges is decided on the pulses that fill the format's three clusters:
    // the reading is taken in the first file's header, and each program is handed over complete
    // once its data block's repeat has ended (the first one long before the tape ends).
    const std::vector<std::string> rom_programs = random_programs({200, 900}, 41);
    Signal clean = record_in_memory(rom_programs, {false, false, turbotape::encode::TapeFormat::rom});
    scale(clean, 0.35 / peak(clean));
    Signal noisy = replay(clean, 48000);
    add_noise(noisy, 24, 5, 8000);
    scale(noisy, -1);
    for (const Signal* signal : {&clean, &noisy}) {
        SCOPED_TRACE(signal == &clean ? "clean" : "noisy and inverted");
        Listening listening;
        listen({*signal}, {}, listening, 2048, {.rom_format = true});
        ASSERT_TRUE(listening.choice.ok()) << listening.choice.error().detail;
        const MemoryScan whole = scan_in_memory({*signal}, {});
        ASSERT_TRUE(whole.choice.ok());
        EXPECT_EQ(listening.choice->polarity, whole.choice->polarity);
        ASSERT_EQ(listening.heard.files.size(), rom_programs.size());
        EXPECT_LT(listening.taken_at, listening.heard.files[0].heard);
        for (std::size_t i = 0; i < rom_programs.size(); ++i) {
            SCOPED_TRACE("program " + std::to_string(i + 1));
            EXPECT_EQ(listening.heard.files[i].verdict, decode::Verdict::complete);
            EXPECT_TRUE(listening.heard.files[i].prg == rom_programs[i]);
        }
        EXPECT_LT(listening.heard.files[0].heard, signal->samples.size() / 2);
        // Without the option the same reading is taken and no file is handed over.
        Listening turbo_only;
        listen({*signal}, {}, turbo_only);
        EXPECT_EQ(turbo_only.taken_at, listening.taken_at);
        EXPECT_TRUE(turbo_only.heard.files.empty());
    }
}

}  // namespace
