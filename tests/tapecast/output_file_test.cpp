// Where tapecast's output goes and when it appears: whole, under its name, once the recording is
// complete, never on a standard descriptor, through a symbolic link to the file it names, and one
// run's file at a time.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "child_process.hpp"
#include "fixtures.hpp"
#include "run_program.hpp"

using namespace tapecast_test;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

const std::string prompt = "Enter the numbers of the games you want to convert:";

RunResult tapecast(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "")
{
    RunOptions options;
    options.dir = dir.path();
    options.input = input;
    options.timeout_seconds = 60;
    return test_support::run_program(TAPECAST_PATH, args, options);
}

std::vector<std::string> files_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const fs::path& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The files of the descriptors test: a program, and an archive whose question is answered on
// standard input (the prompt is flushed while the output is open).
void write_descriptor_inputs(const TempDir& dir)
{
    write_file(dir / "in.prg", prg(0x0801, pattern(300, 4)));
    std::vector<T64Record> records(2);
    records[0] = {1, 1, 0x1000, 0x1000 + 50, 0, "ONE", pattern(50, 1)};
    records[1] = {1, 1, 0x2000, 0x2000 + 60, 0, "TWO", pattern(60, 2)};
    write_file(dir / "two.t64", t64(records, 2));
}

// Sets the umask for a test's runs, which inherit it, and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

// Started with standard output (or more) closed, the program must not take the descriptor for
// its output: the prompt it flushes would land in the recording.
TEST(StandardDescriptors, ClosedOnesDoNotReceiveTheOutput)
{
    struct Case {
        std::vector<int> closed;
        std::string answer;  // to the archive's question; none when standard input is closed
    };
    for (const Case& c : {Case{{1}, "1-2\n"}, Case{{0, 1}, ""}, Case{{0, 1, 2}, ""}, Case{{1, 2}, "2\n"}}) {
        std::string label;
        for (int fd : c.closed) label += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + label);
        TempDir dir;
        write_descriptor_inputs(dir);
        ASSERT_EQ(tapecast(dir, {"-o", "reference", "in.prg", "two.t64"}, c.answer).status, 0);
        const std::string expected = read_file(dir / "reference.wav");
        fs::remove(dir / "reference.wav");
        ChildProcess run(TAPECAST_PATH, {"-o", "out", "in.prg", "two.t64"}, dir.path(), c.closed);
        run.write_input(c.answer);
        EXPECT_EQ(run.wait(), 0);
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"in.prg", "out.wav", "two.t64"}));
        EXPECT_TRUE(read_file(dir / "out.wav") == expected) << "the recording differs";
    }
}

// The file that takes the recording, and the permission bits it ends with.
TEST(OutputFile, ReplacesWhatItsNameLeadsTo)
{
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, std::string>> links;  // name, target ('@' stands for the folder)
        std::string older;  // the destination's name when a file is there before the run
        unsigned older_mode;
        std::string destination;
    };
    const std::vector<Case> cases = {
        {"a new file", {}, "", 0, "out.wav"},
        {"a file replaced", {}, "out.wav", 0640, "out.wav"},
        {"a link to a file", {{"out.wav", "store/take.wav"}}, "store/take.wav", 0600, "store/take.wav"},
        {"a chain of links", {{"out.wav", "hop"}, {"hop", "store/take.wav"}}, "store/take.wav", 0604, "store/take.wav"},
        {"a link to no file yet", {{"out.wav", "store/new.wav"}}, "", 0, "store/new.wav"},
        {"a link by its full path", {{"out.wav", "@/store/take.wav"}}, "store/take.wav", 0600, "store/take.wav"},
    };
    // A new file gets 0666 less the umask, as any file a program creates.
    const Umask umask(002);
    TempDir reference;
    const std::string program = prg(0x0801, pattern(200, 6));
    write_file(reference / "in.prg", program);
    ASSERT_EQ(tapecast(reference, {"-o", "reference", "in.prg"}).status, 0);
    const std::string expected = read_file(reference / "reference.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::create_directory(dir / "store");
        write_file(dir / "in.prg", program);
        for (const auto& [name, target] : c.links)
            fs::create_symlink(target.front() == '@' ? (dir.path().string() + target.substr(1)) : target, dir / name);
        if (!c.older.empty()) {
            write_file(dir / c.older, "an older recording");
            ASSERT_EQ(::chmod((dir / c.older).c_str(), c.older_mode), 0);
        }
        RunResult r = tapecast(dir, {"-o", "out", "in.prg"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "in.prg: program file\nConverting in.prg\n");
        EXPECT_TRUE(read_file(dir / c.destination) == expected) << "the recording differs";
        EXPECT_EQ(mode_of(dir / c.destination), c.older.empty() ? 0664u : c.older_mode);
        // The links stay as they were, and no temporary file is left in either folder.
        for (const auto& [name, target] : c.links) {
            ASSERT_TRUE(fs::is_symlink(dir / name));
            EXPECT_EQ(fs::read_symlink(dir / name).filename(), fs::path(target).filename());
        }
        std::vector<std::string> top = {"in.prg", "store"};
        for (const auto& link : c.links) top.push_back(link.first);
        if (c.links.empty()) top.push_back("out.wav");
        std::sort(top.begin(), top.end());
        EXPECT_EQ(files_in(dir.path()), top);
        EXPECT_EQ(files_in(dir / "store"),
                  c.destination.rfind("store/", 0) == 0 ? std::vector<std::string>{fs::path(c.destination).filename()}
                                                        : std::vector<std::string>{});
    }
}

// A run that has recorded a program and waits at its question while a second one records a
// longer recording under the same name: the second run's file appears whole, and the first
// one's replaces it whole when it ends; never a mix of both.
TEST(OutputFile, TwoRunsOnOneOutputDoNotMix)
{
    TempDir dir;
    std::vector<T64Record> records(2);
    records[0] = {1, 1, 0x0801, 0x0801 + 50, 0, "FIRST", pattern(50, 1)};
    records[1] = {1, 1, 0x2000, 0x2000 + 30, 0, "SECOND", pattern(30, 2)};
    write_file(dir / "two.t64", t64(records, 2));
    write_file(dir / "small.prg", prg(0x0801, pattern(40, 3)));
    write_file(dir / "big.prg", prg(0x0801, pattern(5000, 4)));
    ASSERT_EQ(tapecast(dir, {"-o", "first", "small.prg", "two.t64"}, "1-2\n").status, 0);
    ASSERT_EQ(tapecast(dir, {"-o", "second", "big.prg"}).status, 0);
    const std::string first_recording = read_file(dir / "first.wav");
    const std::string second_recording = read_file(dir / "second.wav");
    ASSERT_LT(first_recording.size(), second_recording.size());
    fs::remove(dir / "first.wav");
    fs::remove(dir / "second.wav");

    ChildProcess first(TAPECAST_PATH, {"-o", "out", "small.prg", "two.t64"}, dir.path());
    ASSERT_TRUE(first.wait_for_output(prompt));
    EXPECT_EQ(tapecast(dir, {"-o", "out", "big.prg"}).status, 0);
    EXPECT_TRUE(read_file(dir / "out.wav") == second_recording) << "the second run's recording differs";
    first.write_input("1-2\n");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_TRUE(read_file(dir / "out.wav") == first_recording) << "the first run's recording differs";
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"big.prg", "out.wav", "small.prg", "two.t64"}));
}
