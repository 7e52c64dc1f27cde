// Ctrl-C in the middle of a long recording, in the P00 and the T64 output mode: the run ends with
// its summary, the files finished before are whole, the cut one is named or left out, and the
// temporary file is gone. Where exactly the interrupt lands varies, so every outcome is checked
// against what the transcript says happened.
#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace faults;

constexpr int file_count = 8;

// Long programs behind short pilots, so that nearly all of the recording is data.
const std::vector<TurboFile>& long_files()
{
    static const std::vector<TurboFile> files = [] {
        std::vector<TurboFile> v;
        for (int i = 0; i < file_count; ++i) {
            TurboFile f = test_support::make_file("F" + std::to_string(i + 1), 1, pattern(65534, unsigned(i + 3)));
            f.pilot_length = 20;
            f.trailer_length = 4;  // the checksum byte needs a pulse behind it
            v.push_back(f);
        }
        return v;
    }();
    return files;
}

struct InterruptCase {
    std::string label;
    std::vector<std::string> args;
    bool t64;
};

class Interrupt : public ::testing::TestWithParam<InterruptCase> {
protected:
    static void SetUpTestSuite() { recording = test_support::wav_recording(long_files()); }
    static void TearDownTestSuite() { recording.clear(); }
    static std::string recording;
};

std::string Interrupt::recording;

TEST_P(Interrupt, EndsWithTheSummaryAndKeepsWhatWasFinished)
{
    const InterruptCase& c = GetParam();
    const auto& files = long_files();
    TempDir dir;
    fs::create_directory(dir / "temp");
    test_support::write_file(dir / "long.wav", recording);
    RunOptions options = in_folder(dir);
    options.interrupt_after_ms = 40;  // well inside the run: the decoder gets through it in a fraction of a second
    RunResult r = test_support::run_program(TAPEGRAB_PATH, c.args, options);
    ASSERT_FALSE(r.timed_out);

    const std::size_t finished = count_of(r.out, "Successful\n");
    ASSERT_LT(finished, std::size_t(file_count)) << "the run was not interrupted\n" << r.out;
    const bool broken = contains(r.out, "The WAV file ended unexpectedly\n");
    EXPECT_EQ(r.status, broken ? 8 : 0) << r.out;
    const std::string end = search("long.wav") + summary("long.wav", int(finished), 0, c.t64 && broken ? 1 : 0);
    const std::string& cut = raw_name(files[finished]);
    const std::string cut_p00 = "F" + std::to_string(finished + 1) + ".p00";

    if (c.t64) {
        // The cut file gets no record; the archive holds exactly the finished ones.
        if (broken) EXPECT_TRUE(contains(r.out, "The WAV file ended unexpectedly\nSkipping " + cut + "\n\n" + end)) << r.out;
        else EXPECT_TRUE(r.out.ends_with(end)) << r.out;
        EXPECT_FALSE(contains(r.out, "is broken"));
        std::vector<TurboFile> kept(files.begin(), files.begin() + long(finished));
        if (finished > 0) EXPECT_TRUE(test_support::read_file(dir / "game.t64") == t64_of(kept));
        else EXPECT_FALSE(fs::exists(dir / "game.t64"));
    } else {
        if (broken) EXPECT_TRUE(r.out.ends_with("The WAV file ended unexpectedly\n\n" + end + "The file " + cut_p00 +
                                                " is broken\n"))
            << r.out;
        else EXPECT_TRUE(r.out.ends_with(end)) << r.out;
        for (std::size_t i = 0; i < finished; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(test_support::read_file(dir / ("F" + std::to_string(i + 1) + ".p00")) == p00_of(files[i]));
        }
        if (broken) {
            // Every byte but the one being read when the run stopped is as recorded.
            std::string partial = test_support::read_file(dir / cut_p00), whole = p00_of(files[finished]);
            ASSERT_LE(partial.size(), whole.size());
            ASSERT_GT(partial.size(), 0u);
            EXPECT_TRUE(partial.substr(0, partial.size() - 1) == whole.substr(0, partial.size() - 1));
        }
        EXPECT_EQ(names_in(dir.path()).size(), finished + (broken ? 1 : 0) + 2);  // and long.wav, temp
    }
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
}

INSTANTIATE_TEST_SUITE_P(OutputModes, Interrupt,
                         testing::Values(InterruptCase{"P00", {"-p", "long.wav"}, false},
                                         InterruptCase{"T64", {"-t", "game", "long.wav"}, true}),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.label; });

}  // namespace
