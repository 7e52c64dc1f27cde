// tapecast ended by a signal in the middle of a conversion: no output appears, the temporary file
// is gone, an older file of the output's name stays as it was, and the program ends by the signal.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "fixtures.hpp"
#include "run_program.hpp"

using namespace tapecast_test;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::RunStep;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

const std::string prompt = "Enter the numbers of the games you want to convert:";

std::vector<std::string> files_in(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program, recorded first, then archives whose questions hold the run while the temporary file
// already holds that program's recording.
void write_inputs(const TempDir& dir)
{
    write_file(dir / "a.prg", prg(0x0801, pattern(3000, 1)));
    std::vector<T64Record> records(2);
    records[0] = {1, 1, 0x1000, 0x1000 + 500, 0, "ONE", pattern(500, 2)};
    records[1] = {1, 1, 0x2000, 0x2000 + 600, 0, "TWO", pattern(600, 3)};
    write_file(dir / "b.t64", t64(records, 2));
    write_file(dir / "c.t64", t64(records, 2));
}

}  // namespace

// Ctrl-C, a kill and a hang-up while the archive's question waits for its answer.
TEST(StopSignal, AtTheQuestionLeavesNoOutput)
{
    // The runs start with the signals at their default actions, as from an interactive shell: one
    // that whoever started the tests ignores would stay ignored in tapecast.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool older : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + (older ? ", an older file" : ""));
            TempDir dir;
            write_inputs(dir);
            if (older) write_file(dir / "out.wav", "an older recording");
            RunOptions options;
            options.dir = dir.path();
            options.timeout_seconds = 60;
            options.hold_stdin_open = true;
            RunStep at_question;
            at_question.wait_for_output = prompt;
            at_question.signal = signal_number;
            options.steps = {at_question};
            RunResult r = test_support::run_program(TAPECAST_PATH, {"-o", "out", "a.prg", "b.t64"}, options);
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.steps_taken, 1u);
            EXPECT_EQ(r.status, 128 + signal_number);
            // Nothing is recorded after the signal, and nothing said about it.
            EXPECT_EQ(r.out, "a.prg: program file\nConverting a.prg\nb.t64: T64 file\n" + prompt);
            std::vector<std::string> expected = {"a.prg", "b.t64", "c.t64"};
            if (older) expected.push_back("out.wav");
            EXPECT_EQ(files_in(dir), expected);
            if (older) {
                EXPECT_TRUE(read_file(dir / "out.wav") == "an older recording") << "the older file was replaced";
            }
        }
    }
}

// Standard output's reader goes away at the first question. The next write to standard output
// meets no reader: the second question's prompt stops the run before its programs; without a
// second question, the messages still buffered are found unwritable before the output takes its
// name.
TEST(StopSignal, ReaderOfStandardOutputGoneLeavesNoOutput)
{
    struct Case {
        std::string label;
        std::vector<std::string> inputs;
        std::string answers;
    };
    const std::vector<Case> cases = {
        {"a second question", {"a.prg", "b.t64", "c.t64"}, "1-2\n1-2\n"},
        {"only buffered messages", {"a.prg", "b.t64"}, "1-2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_inputs(dir);
        write_file(dir / "out.wav", "an older recording");
        std::vector<std::string> args = {"-o", "out"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        ChildProcess run(TAPECAST_PATH, args, dir.path());
        ASSERT_TRUE(run.wait_for_output(prompt));
        run.close_output();
        run.write_input(c.answers);
        EXPECT_EQ(run.wait(), 128 + SIGPIPE);
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.prg", "b.t64", "c.t64", "out.wav"}));
        EXPECT_TRUE(read_file(dir / "out.wav") == "an older recording") << "the older file was replaced";
    }
}
