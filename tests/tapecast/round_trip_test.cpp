// Programs recorded by tapecast and read back by tapegrab come back byte for byte.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "run_program.hpp"

using namespace tapecast_test;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Runs program with dir as its directory, so the tests can name inputs and outputs relative to it.
// The input string goes to the child's standard input and has to hold the answers to its questions
// in the order they are asked.
RunResult run_in(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                 const std::string& input = "")
{
    RunOptions options;
    options.dir = dir.path();
    options.input = input;
    options.timeout_seconds = 300;
    return test_support::run_program(program, args, options);
}

// Records the inputs (answering a selection question with typed) and decodes the recording,
// naming the files P1, P2, ... in the order found.
RunResult record_and_decode(const TempDir& dir, bool inverted, const std::vector<std::string>& inputs,
                            const std::string& typed, int files)
{
    std::vector<std::string> cast_args;
    if (inverted) cast_args.push_back("-i");
    cast_args.insert(cast_args.end(), {"-o", "tape"});
    cast_args.insert(cast_args.end(), inputs.begin(), inputs.end());
    RunResult cast = run_in(dir, TAPECAST_PATH, cast_args, typed);
    // A gtest ASSERT cannot be used in a function that returns a value, so a failed recording is
    // noted here and the decoding below still runs.
    EXPECT_EQ(cast.status, 0) << cast.out;
    std::string names;
    // Builds the answers for tapegrab's standard input, one line per expected file: files = 2
    // gives P1 and P2. The callers look for the results as P1.prg, P2.prg and so on.
    for (int i = 1; i <= files; ++i) names += "P" + std::to_string(i) + "\n";
    std::vector<std::string> grab_args;
    // The decoder must be told the same polarity as the recorder, so -i goes to both programs or
    // to neither.
    if (inverted) grab_args.push_back("-i");
    // tapecast was given the bare name tape; its recording is opened here with .wav added.
    grab_args.push_back("tape.wav");
    return run_in(dir, TAPEGRAB_PATH, grab_args, names);
}

}  // namespace

// The parameter tells whether the recording is inverted. The suite is instantiated below with
// false and true, so each TEST_P runs once per polarity.
class RoundTrip : public testing::TestWithParam<bool> {};

TEST_P(RoundTrip, ProgramsOfEveryInputKind)
{
    const bool inverted = GetParam();
    TempDir dir;
    // A program without content: its start and end address are the same, and it must still take up
    // a file on the tape.
    const std::string empty = prg(0x0801, "");
    const std::string one_byte = prg(0xC000, "\x00");
    // The explicit length 6 keeps the zero bytes inside the name; without it the string would end
    // after AB. Ten more zeros fill the name to 16 bytes.
    const std::string zero_name = std::string("AB\0\0CD", 6) + std::string(10, '\0');
    const std::string p00_data = pattern(300, 7);
    std::vector<T64Record> records(4);
    records[0] = {1, 1, 0x0801, 0x0801 + 40, 0, "FIRST", pattern(40, 1)};
    records[1] = {1, 1, 0x1000, 0x1000 + 77, 0, "SECOND", pattern(77, 2)};
    // An entry of zeros between used ones. It is covered by the selection 4,1-3 below but must
    // yield no file.
    records[2] = {0, 0, 0, 0, 0, "", ""};
    records[3] = {1, 1, 0x8000, 0x8000 + 512, 0, "FOURTH", pattern(512, 4)};
    // One entry announcing 50 bytes of which the archive holds 20: the rest is recorded as 0.
    const std::string cut = pattern(20, 5);
    write_file(dir / "empty.prg", empty);
    write_file(dir / "one.prg", one_byte);
    write_file(dir / "named.p00", p00(zero_name, 0x1000, p00_data));
    write_file(dir / "several.t64", t64(records, 4));
    write_file(dir / "short.t64", t64({{1, 1, 0x4000, 0x4000 + 50, 0, "SHORT", cut}}, 1));

    // The seven files are two PRGs, one P00, three from several.t64 and one from short.t64. The
    // answer names entry 4 first, yet the checks below expect FIRST, SECOND, FOURTH: the tape
    // follows the archive's order, not the typed one.
    RunResult grab = record_and_decode(dir, inverted, {"empty.prg", "one.prg", "named.p00", "several.t64", "short.t64"},
                                       "4,1-3\n", 7);
    EXPECT_EQ(grab.status, 0) << grab.out;
    EXPECT_NE(grab.out.find("Files successfully converted: 7\n"), std::string::npos) << grab.out;
    // The line must end straight after AB, so neither the zeros nor the CD behind them are shown.
    // SECOND, in contrast, is shown with the spaces that fill it to 16 characters.
    EXPECT_NE(grab.out.find("Found AB\n"), std::string::npos);
    EXPECT_NE(grab.out.find("Found SECOND          \n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "P1.prg"), empty);
    EXPECT_EQ(read_file(dir / "P2.prg"), one_byte);
    // The P00 wrapping does not survive the tape: the program comes back as a plain PRG with its
    // load address in front.
    EXPECT_EQ(read_file(dir / "P3.prg"), prg(0x1000, p00_data));
    EXPECT_EQ(read_file(dir / "P4.prg"), prg(0x0801, pattern(40, 1)));
    EXPECT_EQ(read_file(dir / "P5.prg"), prg(0x1000, pattern(77, 2)));
    EXPECT_EQ(read_file(dir / "P6.prg"), prg(0x8000, pattern(512, 4)));
    // 20 stored bytes and 30 zeros make up the 50 that the entry's addresses announce.
    EXPECT_EQ(read_file(dir / "P7.prg"), prg(0x4000, cut + std::string(30, '\0')));
}

TEST_P(RoundTrip, SixtyKilobytes)
{
    TempDir dir;
    // 61440 bytes from 0x0801 (2049) end at 63489, still below the 65536 limit that RoundTripLimit
    // tests.
    const std::string big = prg(0x0801, pattern(60 * 1024, 9));
    write_file(dir / "big.prg", big);
    RunResult grab = record_and_decode(dir, GetParam(), {"big.prg"}, "", 1);
    EXPECT_EQ(grab.status, 0) << grab.out;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 60 KB strings.
    EXPECT_TRUE(read_file(dir / "P1.prg") == big);
}

// -N: a program file's program goes on the tape under its file's name; P00 and T64 programs keep
// the names they hold.
TEST(RoundTripNames, ProgramFilesNamedAfterTheirFiles)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "games");
    const std::string hello = prg(0x0801, pattern(30, 1));
    const std::string longer = prg(0x1000, pattern(40, 2));
    write_file(dir / "hello.prg", hello);
    // The expected tape name, A MUCH LONGER NA, shows what happens to this path: directory and
    // extension are dropped, letters become capitals and the rest is cut to 16 characters.
    write_file(dir / "games" / "a much longer name.prg", longer);
    write_file(dir / "game.p00", p00(name16("GAME"), 0x2000, pattern(20, 3)));
    write_file(dir / "solo.t64", t64({{1, 1, 0x3000, 0x3000 + 10, 0, "SOLO", pattern(10, 4)}}, 1));
    const std::vector<std::string> inputs = {"hello.prg", "games/a much longer name.prg", "game.p00", "solo.t64"};
    struct Case {
        bool named;
        std::vector<std::string> found;
    };
    // Without -N a program file has no name to offer, and its header is found with 16 spaces.
    const std::string blank(16, ' ');
    for (const Case& c : {Case{true, {"HELLO           ", "A MUCH LONGER NA", "GAME            ", "SOLO            "}},
                          Case{false, {blank, blank, "GAME            ", "SOLO            "}}}) {
        SCOPED_TRACE(c.named ? "-N" : "without -N");
        std::vector<std::string> args;
        if (c.named) args.push_back("-N");
        args.insert(args.end(), {"-o", "tape"});
        args.insert(args.end(), inputs.begin(), inputs.end());
        RunResult cast = run_in(dir, TAPECAST_PATH, args);
        EXPECT_EQ(cast.status, 0);
        // The messages are the same in both cases, because -N changes the name on the tape and not
        // what is reported.
        EXPECT_EQ(cast.out, "hello.prg: program file\nConverting hello.prg\n"
                            "games/a much longer name.prg: program file\nConverting games/a much longer name.prg\n"
                            "game.p00: P00 file\nConverting game.p00\nsolo.t64: T64 file\nConverting 1 (SOLO            )\n");
        RunResult grab = run_in(dir, TAPEGRAB_PATH, {"tape.wav"}, "P1\nP2\nP3\nP4\n");
        EXPECT_EQ(grab.status, 0) << grab.out;
        std::size_t at = 0;
        for (const std::string& name : c.found) {
            at = grab.out.find("Found " + name + "\n", at);
            ASSERT_NE(at, std::string::npos) << name << "\n" << grab.out;
            // Moving past the match makes the next search start behind it. This checks the order
            // of the names, and without it the two blank names could both match the same line.
            ++at;
        }
        EXPECT_EQ(read_file(dir / "P1.prg"), hello);
        EXPECT_EQ(read_file(dir / "P2.prg"), longer);
    }
}

// The generator turns the parameter into a readable suffix, giving test names such as
// Polarity/RoundTrip.SixtyKilobytes/inverted.
INSTANTIATE_TEST_SUITE_P(Polarity, RoundTrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "inverted" : "normal"; });

// No Turbo Tape header holds the end address 65536 (its 16-bit field would store 0), so a program
// ending there is skipped with the reason; the programs around it are recorded as ever.
TEST(RoundTripLimit, ProgramEndingAt65536IsSkipped)
{
    TempDir dir;
    const std::string before = prg(0x0801, pattern(100, 1));
    const std::string after = pattern(80, 2);
    write_file(dir / "before.prg", before);
    // 0xC000 is 49152, and 49152 + 16384 = 65536, the first end address that does not fit.
    write_file(dir / "top.prg", prg(0xC000, pattern(16384, 3)));
    // The same end reached from a P00 file: 65280 + 256 = 65536.
    write_file(dir / "top.p00", p00(std::string("TOP") + std::string(13, '\0'), 0xFF00, pattern(256, 4)));
    // One byte shorter than top.prg: 49152 + 16383 = 65535, the highest end a header can hold, so
    // this one must be recorded.
    write_file(dir / "below.prg", prg(0xC000, pattern(16383, 5)));
    write_file(dir / "after.t64", t64({{1, 1, 0x3000, 0x3000 + 80, 0, "AFTER", after}}, 1));
    RunResult cast = run_in(dir, TAPECAST_PATH, {"-o", "tape", "before.prg", "top.prg", "top.p00", "below.prg", "after.t64"});
    EXPECT_EQ(cast.status, 0);
    const std::string reason = ": it ends at address 65536, which a Turbo Tape header cannot hold\n";
    EXPECT_EQ(cast.out, "before.prg: program file\nConverting before.prg\n"
                        "top.prg: program file\nSkipping top.prg" + reason +
                        "top.p00: P00 file\nSkipping top.p00 (TOP)" + reason +
                        "below.prg: program file\nConverting below.prg\n"
                        "after.t64: T64 file\nConverting 1 (AFTER           )\n");
    // Four names are offered for three recorded files. P4 must stay unused, which the check for a
    // missing P4.prg confirms.
    RunResult grab = run_in(dir, TAPEGRAB_PATH, {"tape.wav"}, "P1\nP2\nP3\nP4\n");
    EXPECT_EQ(grab.status, 0) << grab.out;
    EXPECT_NE(grab.out.find("Files successfully converted: 3\n"), std::string::npos) << grab.out;
    EXPECT_EQ(read_file(dir / "P1.prg"), before);
    EXPECT_EQ(read_file(dir / "P2.prg"), prg(0xC000, pattern(16383, 5)));
    EXPECT_EQ(read_file(dir / "P3.prg"), prg(0x3000, after));
    EXPECT_FALSE(std::filesystem::exists(dir / "P4.prg"));

    // When it was the only program, nothing is recorded, and an older file stays as it was.
    write_file(dir / "only.wav", "an older recording");
    RunResult only = run_in(dir, TAPECAST_PATH, {"-o", "only", "top.prg"});
    EXPECT_EQ(only.status, 0);
    EXPECT_EQ(only.out, "top.prg: program file\nSkipping top.prg" + reason);
    EXPECT_TRUE(read_file(dir / "only.wav") == "an older recording") << "the older file was replaced";
}
