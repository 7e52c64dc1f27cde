// tapegrab started with a standard descriptor closed, and with standard output's reader gone in
// the middle of a run.
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "fault_runs.hpp"

namespace {

using namespace faults;
using tapecast_test::ChildProcess;

const TurboFile game = test_support::make_file("GAME", 0x0801, pattern(200, 4));

// With standard input closed, the recording would be opened as descriptor 0 and the dialogue would
// read its answers from it: the first eight bytes of the signature as a name, then the lines
// "../x" and "o" that this recording holds, which name a file outside the folder and overwrite
// it. Standard input is /dev/null instead: every file is skipped.
TEST(ClosedStandardDescriptor, InputIsNotTheRecording)
{
    TempDir dir;
    fs::create_directory(dir / "in");
    std::string recording = test_support::tap_recording({game});
    // Bytes 13 to 19 of a TAP header are not read: room for the answers.
    recording.replace(13, 7, "\n../x\no");
    test_support::write_file(dir / "in" / "rec.tap", recording);
    test_support::write_file(dir / "x.prg", "not to be replaced");

    ChildProcess run(TAPEGRAB_PATH, {"rec.tap"}, dir / "in", {0});
    EXPECT_EQ(run.wait(), 0) << run.output();
    EXPECT_TRUE(contains(run.output(), "Skipping GAME")) << run.output();
    EXPECT_TRUE(contains(run.output(), summary("rec.tap", 0, 0, 1))) << run.output();
    EXPECT_EQ(test_support::read_file(dir / "x.prg"), "not to be replaced");
    EXPECT_EQ(names_in(dir / "in"), std::vector<std::string>{"rec.tap"});
    EXPECT_EQ(test_support::read_file(dir / "in" / "rec.tap"), recording);
}

// With standard output or error closed, the messages never go into an output or the recording.
TEST(ClosedStandardDescriptor, OutputsHoldTheirOwnBytes)
{
    for (const int closed : {1, 2}) {
        SCOPED_TRACE(closed);
        TempDir dir;
        const std::string recording = test_support::tap_recording({game});
        test_support::write_file(dir / "rec.tap", recording);
        ChildProcess run(TAPEGRAB_PATH, {"-p", "rec.tap"}, dir.path(), {closed});
        EXPECT_EQ(run.wait(), 0);
        EXPECT_EQ(test_support::read_file(dir / "GAME.p00"), p00_of(game));
        EXPECT_EQ(test_support::read_file(dir / "rec.tap"), recording);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"GAME.p00", "rec.tap"}));
    }
}

// Standard output's reader goes away while the second file is read: the SIGPIPE of the next
// message ends the run as Ctrl-C would. The archive holds the first file, and no temporary file
// is left.
TEST(ReaderGone, EndsTheRunAndWritesTheArchive)
{
    TempDir dir;
    fs::create_directory(dir / "temp");
    TurboFile first = test_support::make_file("F1", 1, pattern(300, 3));
    TurboFile second = test_support::make_file("F2", 1, pattern(8192, 4));
    second.long_data_zeros = true;  // a message for every 0 read
    test_support::write_file(dir / "long.wav", test_support::wav_recording({first, second}));
    ::setenv("TEMP", (dir / "temp").c_str(), 1);
    ChildProcess run(TAPEGRAB_PATH, {"-t", "game", "long.wav"}, dir.path());
    ::unsetenv("TEMP");
    ASSERT_TRUE(run.wait_for_output("Converting F2"));
    run.close_output();
    EXPECT_EQ(run.wait(), 8);  // F2 is cut off
    EXPECT_EQ(test_support::read_file(dir / "game.t64"), t64_of({first}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"game.t64", "long.wav", "temp"}));
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
}

}  // namespace
