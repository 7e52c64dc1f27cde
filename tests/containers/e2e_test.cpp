// tapegrab -t and -p run on generated recordings: archives, P00 files, messages and statuses.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "turbotape/format/little_endian.hpp"
#include "run_program.hpp"
#include "turbo_tape_generator.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_support;

// Both readers hand on a bare pointer, which carries no length, so the tests assert the archive's
// size before they read a field.
unsigned le16(const std::string& s, std::size_t at) { return turbotape::format::read_le16(reinterpret_cast<const unsigned char*>(&s[at])); }
unsigned le32(const std::string& s, std::size_t at) { return turbotape::format::read_le32(reinterpret_cast<const unsigned char*>(&s[at])); }

// Bytes that step by 7 modulo 256 and so repeat only after 256: pattern(100, 1) starts 1, 8, 15.
// Data that is shifted, swapped or cut short therefore fails the comparison.
Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + seed);
    return b;
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A working folder with the recording and a TEMP folder of its own that must end up empty.
class ContainerRun : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(dir / "temp"); }

    // Runs the program inside the test's folder, so relative names in args refer to files there.
    // An env given by the caller replaces the default TEMP setting instead of adding to it.
    RunResult tapegrab(const std::vector<std::string>& args, std::vector<std::string> env = {})
    {
        if (env.empty()) env.push_back("TEMP=" + (dir / "temp").string());
        RunOptions options;
        options.dir = dir.path();
        options.env = env;
        options.timeout_seconds = 60;
        RunResult r = run_program(TAPEGRAB_PATH, args, options);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // this function must return a result.
        EXPECT_FALSE(r.timed_out);
        return r;
    }

    // The name is free because some tests need WAV contents under a .t64 name or in a subfolder.
    void recording(const std::vector<TurboFile>& files, const std::string& name = "rec.wav")
    {
        write_file(dir / name, wav_recording(files));
    }

    bool temp_is_empty() const { return fs::is_empty(dir / "temp"); }

    TempDir dir;
};

// Checks the archive byte by byte: a 64-byte header, one 32-byte entry per file, then the data of
// the files in tape order.
TEST_F(ContainerRun, ArchiveOfTwoFiles)
{
    TurboFile first = make_file("FIRST", 0x0801, pattern(100, 1));
    TurboFile second = make_file("SECOND", 0xC000, pattern(200, 2));
    recording({first, second});

    RunResult r = tapegrab({"-t", "game", "-n", "my tape", "rec.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Found FIRST           \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Converting FIRST           \n"), std::string::npos);
    EXPECT_NE(r.out.find("Converting SECOND          \n"), std::string::npos);
    // This line belongs to -p, which writes separate files; -t must not print it.
    EXPECT_EQ(r.out.find("Writing file"), std::string::npos);
    EXPECT_NE(r.out.find("Files successfully converted: 2\n"), std::string::npos);

    std::string t64 = read_file(dir / "game.t64");
    // 64 + 2 * 32 + 100 + 200 = 428.
    ASSERT_EQ(t64.size(), 428u);
    EXPECT_EQ(t64.substr(0, 19), "C64 tape image file");
    // The T64 header holds the number of entries there is room for at 34 and the number in use at
    // 36; both match the files found.
    EXPECT_EQ(le16(t64, 34), 2u);
    EXPECT_EQ(le16(t64, 36), 2u);
    // The name given with -n arrives upper-cased and padded with spaces to 24 characters.
    EXPECT_EQ(t64.substr(40, 24), "MY TAPE" + std::string(17, ' '));
    // Two type bytes, then start and end address, low byte first. The end is exclusive: 0x0801 +
    // 100 = 0x0865.
    EXPECT_EQ(t64.substr(64, 6), std::string("\x01\x01\x01\x08\x65\x08", 6));
    EXPECT_EQ(le32(t64, 64 + 8), 128u);
    EXPECT_EQ(t64.substr(64 + 16, 16), "FIRST           ");
    // The explicit length keeps the zero byte of 0xC000 in the string; the end is 0xC000 + 200 =
    // 0xC0C8.
    EXPECT_EQ(t64.substr(96, 6), std::string("\x01\x01\x00\xc0\xc8\xc0", 6));
    // The second file's data starts after the 128 bytes of header and entries and the first file's
    // 100 bytes.
    EXPECT_EQ(le32(t64, 96 + 8), 228u);
    EXPECT_EQ(t64.substr(128), as_string(first.data) + as_string(second.data));
    EXPECT_TRUE(temp_is_empty());
}

// Two kinds of damage in one run: a file with a wrong checksum still goes into the archive, while
// one whose data stops early does not.
TEST_F(ContainerRun, ChecksumErrorIsKeptAndCutLastFileLeftOut)
{
    TurboFile good = make_file("GOOD", 0x0801, pattern(30, 3));
    TurboFile bad = make_file("BAD", 0x1000, pattern(40, 4));
    bad.checksum = 0x55 ^ 0xFF;  // anything but the XOR of the data
    TurboFile cut = make_file("CUT", 0x2000, pattern(50, 5));
    // The zero sits two places after the T, so the skip message below shows CUT and two spaces and
    // ends there.
    cut.name[5] = 0;

    Bytes samples = recording_samples({good, bad, cut});
    Bytes cut_bytes = file_bytes(cut);
    std::size_t cut_samples = sample_count(cut_bytes, data_byte_index(cut, 20));
    // Takes as many samples off the end as the cut file's bytes from data byte 20 onwards fill, so
    // the recording stops inside its data.
    samples.resize(samples.size() - (sample_count(cut_bytes, cut_bytes.size()) - cut_samples));
    write_file(dir / "rec.wav", wav_file(samples));

    RunResult r = tapegrab({"-t", "out.T64", "rec.wav"});
    EXPECT_EQ(r.status, 8) << r.out;
    EXPECT_NE(r.out.find("Checksum error!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The WAV file ended unexpectedly\nSkipping CUT  \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Files converted with checksum errors: 1\nSkipped files: 1\n"), std::string::npos);
    EXPECT_EQ(r.out.find("is broken"), std::string::npos);

    std::string t64 = read_file(dir / "out.T64");
    // Room for two entries and two files' data only: the cut file leaves neither an empty entry
    // nor a partial block.
    ASSERT_EQ(t64.size(), 64u + 2 * 32 + 30 + 40);
    EXPECT_EQ(le16(t64, 34), 2u);
    EXPECT_EQ(t64.substr(96 + 16, 16), "BAD             ");
    EXPECT_EQ(t64.substr(128), as_string(good.data) + as_string(bad.data));
    EXPECT_TRUE(temp_is_empty());
}

// The zero replaces the F, and G and H after it are dropped. The rest of the 16-byte field holds
// zeros, not the spaces that pad an ordinary name.
TEST_F(ContainerRun, NameWithAZeroByteIsStoredUpToIt)
{
    TurboFile f = make_file("ABCDEFGH", 0x0801, pattern(3, 6));
    f.name[5] = 0;
    recording({f});
    RunResult r = tapegrab({"-t", "z", "rec.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "z.t64").substr(64 + 16, 16), std::string("ABCDE") + std::string(11, '\0'));
}

// An archive is replaced only by one with files in it.
TEST_F(ContainerRun, NothingFoundKeepsAnOlderArchive)
{
    write_file(dir / "rec.wav", wav_file(silence(0.5)));
    write_file(dir / "empty.t64", "older contents");
    RunResult r = tapegrab({"-t", "empty", "rec.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "Searching for a Turbo Tape header in rec.wav...\n"
              "End of file rec.wav\nFiles successfully converted: 0\n"
              "Files converted with checksum errors: 0\nSkipped files: 0\n");
    EXPECT_EQ(read_file(dir / "empty.t64"), "older contents");
    EXPECT_TRUE(temp_is_empty());
    // The three are rec.wav, empty.t64 and the temp folder; a fourth would be a leftover of the
    // run.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST_F(ContainerRun, ArchiveNotCreatable)
{
    recording({make_file("A", 0x0801, {1})});
    // A FIFO without a reader fails at once instead of holding the run.
    ASSERT_EQ(mkfifo((dir / "pipe.t64").c_str(), 0600), 0);
    // One archive lies in a folder that does not exist, the other name is taken by the FIFO.
    for (std::string archive : {"no/such/dir/a", "pipe"}) {
        SCOPED_TRACE(archive);
        RunResult r = tapegrab({"-t", archive, "rec.wav"});
        EXPECT_EQ(r.status, 5);
        // Comparing the whole output also shows that the run ends before any search is announced.
        EXPECT_EQ(r.out, "Could not create file " + archive + ".t64\n");
        EXPECT_TRUE(temp_is_empty());
    }
}

// Not even root can create a file in /proc, so this fails whatever user runs the test.
TEST_F(ContainerRun, TemporaryFileNotCreatable)
{
    recording({make_file("A", 0x0801, {1})});
    RunResult r = tapegrab({"-t", "a", "rec.wav"}, {"TEMP=/proc"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "/proc/tgXXXXXX\nCould not create temporary file in /proc directory\n");
    EXPECT_FALSE(fs::exists(dir / "a.t64"));
}

// An input that is no WAV file ends the run with status 4 and leaves neither archive nor temporary
// file.
TEST_F(ContainerRun, BadInputCreatesNothing)
{
    write_file(dir / "rec.wav", "not a recording at all, just text");
    RunResult r = tapegrab({"-t", "a", "rec.wav"});
    EXPECT_EQ(r.status, 4);
    EXPECT_FALSE(fs::exists(dir / "a.t64"));
    EXPECT_TRUE(temp_is_empty());
}

// The archive must not overwrite the recording it is made from, under whatever name the two
// coincide.
TEST_F(ContainerRun, ArchiveThatIsTheInputItself)
{
    recording({make_file("A", 0x0801, {1})}, "rec.t64");
    const std::string original = read_file(dir / "rec.t64");
    // The links make the same file reachable under other names, so comparing path strings would
    // not be enough to notice it.
    ASSERT_EQ(symlink("rec.t64", (dir / "soft.t64").c_str()), 0);
    ASSERT_EQ(link((dir / "rec.t64").c_str(), (dir / "hard.t64").c_str()), 0);

    // Each pair is the argument and the name in the message, which has .t64 added where the
    // argument lacks it.
    const std::pair<std::string, std::string> cases[] = {
        {"rec.t64", "rec.t64"}, {"./rec", "./rec.t64"}, {"soft", "soft.t64"}, {"hard.t64", "hard.t64"}};
    for (const auto& [argument, final_name] : cases) {
        SCOPED_TRACE(argument);
        RunResult r = tapegrab({"-t", argument, "rec.t64"});
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, final_name + " is also an input file\n");
        EXPECT_EQ(read_file(dir / "rec.t64"), original);
        EXPECT_TRUE(temp_is_empty());
    }
}

// The counterpart of the test before: an equal file name in another folder is a different file, so
// the archive may replace it.
TEST_F(ContainerRun, UnrelatedFileOfTheSameNameIsReplaced)
{
    TurboFile f = make_file("A", 0x0801, {1, 2, 3});
    fs::create_directory(dir / "in");
    recording({f}, "in/rec.t64");
    write_file(dir / "rec.t64", "an unrelated file");
    RunResult r = tapegrab({"-t", "rec.t64", "in/rec.t64"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string t64 = read_file(dir / "rec.t64");
    ASSERT_EQ(t64.size(), 64u + 32 + 3);
    // With a single entry the data starts at 64 + 32 = 96.
    EXPECT_EQ(t64.substr(96), "\x01\x02\x03");
}

// Ctrl-C between two files: the search for the second finds nothing, the archive still holds the
// first and the temporary file is gone. tapegrab is held between the files by its own output: the
// input's name is so long that each "Searching" line is longer than the 4096 bytes stdio writes at a
// time. The first block goes out within the first such line and fills a pipe of one 4096-byte page;
// the first file's lines being far shorter than a block, the second block ends within the second
// such line, after the first file: there tapegrab waits until the test reads.
TEST_F(ContainerRun, InterruptStillWritesTheArchiveAndRemovesTheTemporaryFile)
{
    TurboFile first = make_file("FIRST", 0x0801, pattern(10, 1));
    TurboFile second = make_file("SECOND", 0x0801, pattern(10, 2));
    recording({first, second});
    std::string input;
    while (input.size() < 4080) input += "./";  // below the 4096 bytes a path may have
    input += "rec.wav";
    const std::string search = "Searching for a Turbo Tape header in " + input + "...\n";
    // The input name has 4080 + 7 = 4087 characters and the text around it 41, so the line is 4128
    // bytes long.
    ASSERT_GT(search.size(), 4096u);

    RunOptions options;
    options.dir = dir.path();
    options.env = {"TEMP=" + (dir / "temp").string()};
    // The pipe must hold exactly one stdio block; with a larger one the program could run on past
    // the point where the signal should reach it.
    options.output_pipe_size = 4096;
    options.steps = {{.stall_output = true, .signal = SIGINT}};
    RunResult r = run_program(TAPEGRAB_PATH, {"-t", "game", input}, options);
    ASSERT_FALSE(r.timed_out);
    // Shows that the signal was really sent; the checks below would otherwise say nothing about an
    // interrupt.
    ASSERT_EQ(r.steps_taken, 1u) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.starts_with(search + "Found FIRST           \nStart address: 2049 (hex 0801)\n" +
                                  "End address: 2059 (hex 080b)\nConverting FIRST           \nBit 0: count = "))
        << r.out;
    // The summary follows as in an ordinary run, and the interrupted search counts as neither an
    // error nor a skipped file.
    EXPECT_TRUE(r.out.ends_with("Successful\n\n" + search + "End of file " + input +
                                "\nFiles successfully converted: 1\nFiles converted with checksum errors: 0\n"
                                "Skipped files: 0\n"))
        << r.out;
    EXPECT_EQ(r.out.find("SECOND"), std::string::npos);
    std::string t64 = read_file(dir / "game.t64");
    ASSERT_EQ(t64.size(), 64u + 32 + 10);
    EXPECT_EQ(le16(t64, 36), 1u);
    EXPECT_EQ(t64.substr(64 + 16, 16), "FIRST           ");
    EXPECT_EQ(t64.substr(96), as_string(first.data));
    EXPECT_TRUE(temp_is_empty());
}

// Both GAME and game reduce to GAME, and GAME.p00 is already taken, so they get .p01 and .p02. A
// name of punctuation alone becomes _ and starts its own numbering at .p00.
TEST_F(ContainerRun, P00FilesNumberedAfterExistingOnes)
{
    TurboFile one = make_file("GAME", 0x0801, pattern(20, 7));
    TurboFile two = make_file("game", 0x1000, pattern(10, 8));
    TurboFile punct = make_file("$%&", 0x2000, pattern(5, 9));
    recording({one, two, punct});
    write_file(dir / "GAME.p00", "not mine to touch");

    RunResult r = tapegrab({"-p", "rec.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("File GAME.p00 exists or cannot be created\nWriting file GAME.p01...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("File GAME.p00 exists or cannot be created\nFile GAME.p01 exists or cannot be created\n"
                         "Writing file GAME.p02...\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Writing file _.p00...\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "GAME.p00"), "not mine to touch");

    const std::pair<std::string, const TurboFile*> files[] = {{"GAME.p01", &one}, {"GAME.p02", &two}, {"_.p00", &punct}};
    for (const auto& [name, f] : files) {
        SCOPED_TRACE(name);
        // A P00 file starts with C64File and a zero, the 16-byte tape name as recorded rather than
        // reduced, and two more zeros; the program with its load address follows.
        std::string expected = std::string("C64File\0", 8) +
                               std::string(f->name.begin(), f->name.end()) + std::string(2, '\0') + prg_of(*f);
        EXPECT_EQ(read_file(dir / name), expected);
    }
}

// The check whether a reduced name is a terminal meets a FIFO without a writer here, where a
// blocking open would wait until the timeout. A FIFO is no terminal, so the name stays PIPE.
TEST_F(ContainerRun, P00FifoNamedLikeTheReducedNameDoesNotHang)
{
    recording({make_file("PIPE", 0x0801, {1, 2})});
    ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
    RunResult r = tapegrab({"-p", "rec.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Writing file PIPE.p00...\n"), std::string::npos) << r.out;
}

TEST_F(ContainerRun, P00LimitSkipsTheFile)
{
    recording({make_file("X", 0x0801, {1, 2})});
    // Takes all hundred names from X.p00 to X.p99; numbers below 10 need the leading zero.
    for (int n = 0; n < 100; ++n) write_file(dir / ("X.p" + std::string(n < 10 ? "0" : "") + std::to_string(n)), "");
    RunResult r = tapegrab({"-p", "rec.wav"});
    // A file skipped for want of a free number leaves the status at 0, unlike the damaged
    // recording above, which gives 8.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("File X.p99 exists or cannot be created\n"
                         "Could not write this file. The maximum file count has\nbeen reached.\n"
                         "Skipping X               \n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Skipped files: 1\n"), std::string::npos);
}

}  // namespace
