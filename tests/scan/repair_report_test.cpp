// tapescan's lines about what it repaired: how many dropouts it measured through and clicks it
// bridged, with -v where each began; -v alone is still the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sndfile.h>

#include "scan_runs.hpp"

namespace {

using namespace scan_test;

// tapecast's recording of the programs, its peak at peak_level of full scale, played at rate
// (empty when tapecast did not record).
Signal played(const std::vector<std::string>& programs, double peak_level, double rate)
{
    Signal tape = record(programs);
    if (tape.samples.empty()) return tape;
    scale(tape, peak_level / peak(tape));
    return replay(tape, rate);
}

TEST(RepairReport, DropoutsAndClicksAreCountedAndPlaced)
{
    const auto programs = random_programs({1500}, 3);
    Signal tape = played(programs, 0.1, 44100);
    ASSERT_FALSE(tape.samples.empty()) << "tapecast did not record";
    add_dropouts(tape, 30, 0.02, 4);  // one in every second, at random places
    // One click of 0.2 ms far above the level (eight times the peak), in the middle of the tape.
    const std::size_t middle = tape.samples.size() / 2;
    for (std::size_t i = 0; i < 9; ++i) tape.samples[middle + i] += 0.8 * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / 9));
    const double click_seconds = static_cast<double>(middle) / 44100;
    test_support::TempDir dir;
    ASSERT_TRUE(write_audio((dir / "rec.wav").string(), tape, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const auto whole_seconds = static_cast<std::size_t>(static_cast<double>(tape.samples.size()) / 44100);

    test_support::RunOptions options;
    options.dir = dir.path();
    const auto plain = test_support::run_program(TAPESCAN_PATH, {"rec.wav"}, options);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("Clicks bridged: 1\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Dropouts measured through: " + std::to_string(whole_seconds) + ", the longest 2"),
              std::string::npos)
        << plain.out;

    const auto listed = test_support::run_program(TAPESCAN_PATH, {"-v", "rec.wav"}, options);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto clicks = listed.out.find("Clicks bridged: 1, at ");
    ASSERT_NE(clicks, std::string::npos) << listed.out;
    EXPECT_NEAR(std::stod(listed.out.substr(clicks + 22)), click_seconds, 0.001);
    const auto dropouts = listed.out.find("Dropouts measured through: ");
    ASSERT_NE(dropouts, std::string::npos);
    const std::string line = listed.out.substr(dropouts, listed.out.find('\n', dropouts) - dropouts);
    EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')), whole_seconds + 1) << line;  // the longest, then each place
    EXPECT_EQ(line.substr(line.size() - 2), " s");
    // The report is otherwise the same with -v.
    EXPECT_EQ(listed.out.substr(0, clicks), plain.out.substr(0, clicks));

    const auto version = test_support::run_program(TAPESCAN_PATH, {"-v"}, options);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tapescan (turbotape ", 0), 0u) << version.out;
}

// The pauses between the files of a tape are no dropouts: a clean recording of three programs
// reports nothing repaired.
TEST(RepairReport, PausesBetweenFilesAreNoDropouts)
{
    const auto programs = random_programs({300, 300, 300}, 6);
    Signal tape = played(programs, 0.35, 44100);
    ASSERT_FALSE(tape.samples.empty()) << "tapecast did not record";
    test_support::TempDir dir;
    ASSERT_TRUE(write_audio((dir / "rec.wav").string(), tape, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    test_support::RunOptions options;
    options.dir = dir.path();
    const auto scanned = test_support::run_program(TAPESCAN_PATH, {"rec.wav"}, options);
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("Files on the tape: 3"), std::string::npos) << scanned.out;
    EXPECT_EQ(scanned.out.find("Dropouts"), std::string::npos) << scanned.out;
    EXPECT_EQ(scanned.out.find("Clicks"), std::string::npos) << scanned.out;
}

// Clicks as narrow as a short pulse (0.2 ms) and twice the tape's peak, half of them centred on a
// half cycle of the other sign, where they barely stand out in the full band: each is bridged and
// counted once, at its place, and the program comes back.
TEST(RepairReport, NarrowClicksOnEitherHalfCycleAreEachCountedOnce)
{
    const auto programs = random_programs({3000}, 5);
    Signal tape = played(programs, 0.35, 48000);
    ASSERT_FALSE(tape.samples.empty()) << "tapecast did not record";
    // Where the tape plays, between the first and the last tenth of it.
    std::vector<std::size_t> playing;
    for (std::size_t i = 1; i + 1 < tape.samples.size(); ++i)
        if (std::fabs(tape.samples[i]) > 0.3) playing.push_back(i);
    ASSERT_FALSE(playing.empty());
    const std::size_t first = playing[playing.size() / 10], last = playing[playing.size() * 9 / 10];
    constexpr int clicks = 12;
    constexpr std::size_t width = 10;  // samples: 0.2 ms
    std::vector<double> places;
    for (int c = 0; c < clicks; ++c) {
        // The nearest peak of a half cycle, and a click of the other sign on it for every other one.
        std::size_t at = first + (last - first) * static_cast<std::size_t>(c) / clicks;
        while (std::fabs(tape.samples[at]) < 0.3) ++at;
        while (std::fabs(tape.samples[at + 1]) > std::fabs(tape.samples[at])) ++at;
        const double sign = (tape.samples[at] > 0) == (c % 2 == 0) ? -1 : 1;
        const std::size_t begin = at - width / 2;
        for (std::size_t i = 0; i < width; ++i)
            tape.samples[begin + i] += sign * 0.7 * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / width));
        places.push_back(static_cast<double>(begin) / 48000);
    }
    test_support::TempDir dir;
    // Float samples: the clicks reach beyond full scale where they meet a half cycle of their sign.
    ASSERT_TRUE(write_audio((dir / "rec.wav").string(), tape, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    test_support::RunOptions options;
    options.dir = dir.path();
    const auto listed = test_support::run_program(TAPESCAN_PATH, {"-v", "rec.wav"}, options);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string counted = "Clicks bridged: " + std::to_string(clicks) + ", at ";
    const auto line = listed.out.find(counted);
    std::string expected;
    for (double place : places) expected += " " + std::to_string(place);
    ASSERT_NE(line, std::string::npos) << "placed at" << expected << "\n" << listed.out;
    std::size_t at = line + counted.size();
    for (double place : places) {
        EXPECT_NEAR(std::stod(listed.out.substr(at)), place, 0.001);
        at = listed.out.find_first_of(",\n", at) + 2;
    }
    EXPECT_EQ(grab_programs(dir, "rec.tap", programs), "");
}

}  // namespace
