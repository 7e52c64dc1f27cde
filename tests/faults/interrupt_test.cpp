// Ctrl-C (or SIGTERM, SIGHUP, SIGPIPE) inside a file's data, in the P00 and the T64 output mode: the run ends with its summary,
// the file before is whole, the cut one is named or left out, no later file is looked for and the
// temporary file is gone. Every 0 in the data of F2 is drawn out so that tapegrab reports it, so it
// writes all along that data; once the file's milestone line shows, the test stops reading, and
// tapegrab is held at a write inside the data when the signal comes.
#include <csignal>
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace faults;

const std::vector<TurboFile>& recorded_files()
{
    static const std::vector<TurboFile> files = [] {
        std::vector<TurboFile> v;
        for (unsigned i = 0; i < 3; ++i)
            v.push_back(test_support::make_file("F" + std::to_string(i + 1), 1, pattern(i == 1 ? 8192 : 300, i + 3)));
        v[1].long_data_zeros = true;  // the file cut off
        return v;
    }();
    return files;
}

struct InterruptCase {
    std::string label;
    std::vector<std::string> args;
    bool t64;
    std::string milestone;  // the line after which the file's data is read
    friend void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.label; }
};

class Interrupt : public ::testing::TestWithParam<std::tuple<InterruptCase, int>> {};

// The number in the statistics line of bit b after from; -1 without one.
long bit_count(const std::string& out, std::size_t from, int b)
{
    const std::string label = "Bit " + std::to_string(b) + ": count = ";
    const std::size_t at = out.find(label, from);
    return at == std::string::npos ? -1 : std::stol(out.substr(at + label.size()));
}

TEST_P(Interrupt, CutsTheFileAndEndsWithTheSummary)
{
    const auto& [c, signal_number] = GetParam();
    const auto& files = recorded_files();
    TempDir dir;
    fs::create_directory(dir / "temp");
    test_support::write_file(dir / "long.wav", test_support::wav_recording(files));
    RunOptions options = in_folder(dir);
    options.steps = {{.wait_for_output = c.milestone, .stall_output = true, .signal = signal_number}};
    RunResult r = run_with_default_sigpipe(TAPEGRAB_PATH, c.args, options);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.steps_taken, 1u) << r.out;
    EXPECT_EQ(r.status, 8) << r.out;

    // F1 converted, then one report per 0 read of F2, the statistics of the bytes read, the end.
    const std::size_t data = r.out.find(c.milestone);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(count_of(r.out.substr(0, data), "Successful\n"), 1u) << r.out.substr(0, data);
    const std::size_t statistics = r.out.find("Bit 0: count = ", data);
    ASSERT_NE(statistics, std::string::npos);
    const long zeros = bit_count(r.out, statistics, 0), ones = bit_count(r.out, statistics, 1);
    const std::string reports = r.out.substr(data + c.milestone.size(), statistics - data - c.milestone.size());
    EXPECT_EQ(count_of(reports, "\n"), std::size_t(zeros));
    EXPECT_EQ(count_of(reports, ", impulse len 12\n"), std::size_t(zeros));
    ASSERT_EQ((zeros + ones) % 8, 0);
    const std::size_t bytes_read = std::size_t(zeros + ones) / 8;
    ASSERT_GT(bytes_read, 0u);
    ASSERT_LT(bytes_read, files[1].data.size());
    const std::size_t after = r.out.find("\n", r.out.find("Bit 1: count = ", statistics)) + 1;
    const std::string end = search("long.wav") + summary("long.wav", 1, 0, c.t64 ? 1 : 0);

    if (c.t64) {
        // The cut file gets no record; the archive holds the first one alone.
        EXPECT_EQ(r.out.substr(after),
                  "The WAV file ended unexpectedly\nSkipping " + raw_name(files[1]) + "\n\n" + end);
        EXPECT_TRUE(test_support::read_file(dir / "game.t64") == t64_of({files[0]}));
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"game.t64", "long.wav", "temp"}));
    } else {
        EXPECT_EQ(r.out.substr(after), "The WAV file ended unexpectedly\n\n" + end + "The file F2.p00 is broken\n");
        EXPECT_TRUE(test_support::read_file(dir / "F1.p00") == p00_of(files[0]));
        // The cut file holds every byte read, each as recorded.
        EXPECT_TRUE(test_support::read_file(dir / "F2.p00") ==
                    p00_of(files[1]).substr(0, p00_of(files[1]).size() - files[1].data.size() + bytes_read));
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"F1.p00", "F2.p00", "long.wav", "temp"}));
    }
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
}

INSTANTIATE_TEST_SUITE_P(
    OutputModes, Interrupt,
    testing::Combine(testing::Values(InterruptCase{"P00", {"-p", "long.wav"}, false, "Writing file F2.p00...\n"},
                                     InterruptCase{"T64", {"-t", "game", "long.wav"}, true,
                                                   "Converting F2" + std::string(14, ' ') + "\n"}),  // the name as on tape
                     testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE)),
    [](const testing::TestParamInfo<std::tuple<InterruptCase, int>>& info) {
        return std::get<0>(info.param).label + "_" + sigabbrev_np(std::get<1>(info.param));
    });

// A stop signal in the first file's data: no file was recorded, so an older archive of that name
// stays as it was, and neither temporary file is left.
TEST(InterruptBeforeAnyFile, LeavesAnOlderArchiveAsItWas)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(sigabbrev_np(signal_number));
        TempDir dir;
        fs::create_directory(dir / "temp");
        test_support::write_file(dir / "long.wav", test_support::wav_recording({recorded_files()[1]}));
        test_support::write_file(dir / "game.t64", "an older archive");
        RunOptions options = in_folder(dir);
        options.steps = {{.wait_for_output = "Converting F2", .stall_output = true, .signal = signal_number}};
        RunResult r = run_with_default_sigpipe(TAPEGRAB_PATH, {"-t", "game", "long.wav"}, options);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.steps_taken, 1u) << r.out;
        EXPECT_EQ(r.status, 8) << r.out;
        EXPECT_TRUE(r.out.ends_with("The WAV file ended unexpectedly\nSkipping " + raw_name(recorded_files()[1]) +
                                    "\n\n" + search("long.wav") + summary("long.wav", 0, 0, 1)))
            << r.out;
        EXPECT_EQ(test_support::read_file(dir / "game.t64"), "an older archive");
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"game.t64", "long.wav", "temp"}));
        EXPECT_TRUE(fs::is_empty(dir / "temp"));
    }
}

}  // namespace
