// Ctrl-C inside a file's data, in the P00 and the T64 output mode: the run ends with its summary,
// the file before is whole, the cut one is named or left out, no later file is looked for and the
// temporary file is gone. Every 0 in the data of F2 is drawn out so that tapegrab reports it, so it
// writes all along that data; once the file's milestone line shows, the test stops reading, and
// tapegrab is held at a write inside the data when the signal comes.
#include <csignal>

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

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

// The number in the statistics line of bit b after from; -1 without one.
long bit_count(const std::string& out, std::size_t from, int b)
{
    const std::string label = "Bit " + std::to_string(b) + ": count = ";
    const std::size_t at = out.find(label, from);
    return at == std::string::npos ? -1 : std::stol(out.substr(at + label.size()));
}

TEST_P(Interrupt, CutsTheFileAndEndsWithTheSummary)
{
    const InterruptCase& c = GetParam();
    const auto& files = recorded_files();
    TempDir dir;
    fs::create_directory(dir / "temp");
    test_support::write_file(dir / "long.wav", test_support::wav_recording(files));
    RunOptions options = in_folder(dir);
    options.steps = {{.wait_for_output = c.milestone, .stall_output = true, .signal = SIGINT}};
    RunResult r = test_support::run_program(TAPEGRAB_PATH, c.args, options);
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
    testing::Values(InterruptCase{"P00", {"-p", "long.wav"}, false, "Writing file F2.p00...\n"},
                    InterruptCase{"T64", {"-t", "game", "long.wav"}, true,
                                  "Converting F2" + std::string(14, ' ') + "\n"}),  // the name as on tape
    [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.label; });

}  // namespace
