// The decoder's P00 and T64 outputs meeting a file size limit: the failure is named, the run ends
// non-zero, the file that did not fit is not called a success, and no temporary file stays.
#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace faults;

struct LimitCase {
    std::string label;
    std::vector<std::string> args;
    long limit;
    int status;
    std::vector<std::string> printed;  // pieces of the transcript, in this order
    int successes;                     // "Successful" lines
    std::string end;                   // the summary's counts and broken files, which end the transcript
    std::vector<std::string> names;    // the working folder afterwards, temp included
};

// SMALL fits anywhere; BIG (3000 bytes) does not fit into 1000. Both fit into the temporary file
// under 3150, but the archive of both (128 + 3100 bytes) does not.
const TurboFile small = test_support::make_file("SMALL", 0x1000, pattern(100, 1));
const TurboFile big = test_support::make_file("BIG", 0x0801, pattern(3000, 2));

class OutputLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(OutputLimit, IsReportedAndNothingTemporaryStays)
{
    const LimitCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "temp");
    test_support::write_file(dir / "rec.wav", test_support::wav_recording({small, big}));
    RunOptions options = in_folder(dir);
    options.file_size_limit = c.limit;
    options.input = "S\nB\n";  // the dialogue's names
    RunResult r = test_support::run_program(TAPEGRAB_PATH, c.args, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.out;
    std::size_t at = 0;
    for (const std::string& piece : c.printed) {
        std::size_t found = r.out.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\n" << r.out;
        at = found + piece.size();
    }
    EXPECT_EQ(count_of(r.out, "Successful\n"), std::size_t(c.successes)) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.end)) << r.out;
    EXPECT_FALSE(contains(r.out, "Skipping")) << r.out;
    EXPECT_EQ(names_in(dir.path()), c.names);
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
}

const std::string big_name = raw_name(big);

// A file that does not reach the disk whole is removed, named as broken, and counted neither as
// converted nor as skipped; in T64 mode the archive takes the files that fitted, or stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Decoder, OutputLimit,
    testing::Values(
        LimitCase{"P00DataCutOff", {"-p", "rec.wav"}, 1000, 8,
                  {"Writing file SMALL.p00...\n", "Successful\n",
                   "Writing file BIG.p00...\nCould not write file BIG.p00\n"},
                  1, summary("rec.wav", 1, 0, 0) + "The file BIG.p00 is broken\n",
                  {"SMALL.p00", "rec.wav", "temp"}},
        LimitCase{"P00HeaderCutOff", {"-p", "rec.wav"}, 10, 8,
                  {"Writing file SMALL.p00...\nCould not write file SMALL.p00\n",
                   "Writing file BIG.p00...\nCould not write file BIG.p00\n"},
                  0, summary("rec.wav", 0, 0, 0) + "The file SMALL.p00 is broken\nThe file BIG.p00 is broken\n",
                  {"rec.wav", "temp"}},
        LimitCase{"PrgDialogue", {"rec.wav"}, 1000, 8,
                  {"Writing file S.prg...\n", "Successful\n", "Writing file B.prg...\nCould not write file B.prg\n"},
                  1, summary("rec.wav", 1, 0, 0) + "The file B.prg is broken\n", {"S.prg", "rec.wav", "temp"}},
        LimitCase{"T64TemporaryFileFull", {"-t", "game", "rec.wav"}, 1000, 5,
                  {"Converting SMALL", "Successful\n", "Converting " + big_name + "\nCould not write file " + big_name +
                   "\n", "\n\n" + search("rec.wav")},
                  1, summary("rec.wav", 1, 0, 0), {"game.t64", "rec.wav", "temp"}},
        // No success is claimed for files that are in no archive.
        LimitCase{"T64ArchiveFull", {"-t", "game", "rec.wav"}, 3150, 5,
                  {"Converting SMALL", "Successful\n", "Converting BIG", "Successful\n",
                   "Could not write file game.t64\nEnd of file rec.wav\n"},
                  2, summary("rec.wav", 0, 0, 0), {"rec.wav", "temp"}}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.label; });

// What the files hold where the limit left them: an older file of a name that a file which did
// not fit would have replaced stays as it was, and an archive whose temporary data hit the limit
// holds the files that fitted, whole.
TEST(OutputLimitContents, KeptBytesAreTheDecodedOnes)
{
    TempDir dir;
    fs::create_directory(dir / "temp");
    test_support::write_file(dir / "rec.wav", test_support::wav_recording({small, big}));
    test_support::write_file(dir / "B.prg", "an older B");
    RunOptions options = in_folder(dir, "S\nB\no\n");
    options.file_size_limit = 1000;
    RunResult dialogue = test_support::run_program(TAPEGRAB_PATH, {"rec.wav"}, options);
    ASSERT_EQ(dialogue.status, 8);
    EXPECT_TRUE(contains(dialogue.out, "Could not write file B.prg\n")) << dialogue.out;
    EXPECT_EQ(test_support::read_file(dir / "S.prg"), test_support::prg_of(small));
    EXPECT_EQ(test_support::read_file(dir / "B.prg"), "an older B");

    ASSERT_EQ(test_support::run_program(TAPEGRAB_PATH, {"-t", "game", "rec.wav"}, options).status, 5);
    EXPECT_EQ(test_support::read_file(dir / "game.t64"), t64_of({small}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"B.prg", "S.prg", "game.t64", "rec.wav", "temp"}));
}

// Both programs' outputs pointed at a device on which every write fails for want of space: both
// write an output only by renaming a finished file onto its name, which a device cannot take, so
// they refuse it at once and leave the link as it was.
TEST(FullDevice, ArchiveAndRecordingRefuseTheDevice)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no full device here";
    TempDir dir;
    fs::create_directory(dir / "temp");
    test_support::write_file(dir / "rec.wav", test_support::wav_recording({small}));
    test_support::write_file(dir / "in.prg", test_support::prg_of(small));
    fs::create_symlink("/dev/full", dir / "full.t64");
    fs::create_symlink("/dev/full", dir / "full.wav");

    RunResult grab = test_support::run_program(TAPEGRAB_PATH, {"-t", "full.t64", "rec.wav"}, in_folder(dir));
    EXPECT_EQ(grab.status, 5);
    EXPECT_EQ(grab.out, "Could not create file full.t64\n");
    EXPECT_TRUE(fs::is_empty(dir / "temp"));
    EXPECT_TRUE(fs::is_symlink(dir / "full.t64"));

    RunResult cast = test_support::run_program(TAPECAST_PATH, {"-o", "full.wav", "in.prg"}, in_folder(dir));
    EXPECT_EQ(cast.status, 5);
    EXPECT_EQ(cast.out, "Could not create file full.wav\n");
    EXPECT_TRUE(fs::is_symlink(dir / "full.wav"));
}

}  // namespace
