// The T64 mode's hooks: preparation, recording files, and the archive at the end of the run.
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/little_endian.hpp"
#include "scratch.hpp"
#include "tapegrab/globals.hpp"
#include "tapegrab/t64_output.hpp"

namespace {

namespace fs = std::filesystem;
using containers_test::printed_by;

class T64Output : public containers_test::InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        fs::create_directory("temp");
        temp_dir = fs::absolute("temp");
        setenv("TEMP", temp_dir.c_str(), 1);
        test_support::write_file(dir() / "rec.wav", "recording");
        input.reset(open("rec.wav", O_RDONLY));
        tapegrab::end_of_file = 0;
    }
    void TearDown() override
    {
        unsetenv("TEMP");
        tapegrab::end_of_file = 0;
        InScratchDir::TearDown();
    }

    int prepare(std::string name, std::string* out = nullptr)
    {
        int status = -1;
        std::string printed = printed_by([&] { status = tapegrab::t64_prepare(name, input.get()); });
        if (out) *out = printed;
        else EXPECT_EQ(printed, "");
        return status;
    }

    // One decoded file: its data go to the temporary file between the two hooks.
    bool decode(const char* name, unsigned start, const std::string& data, bool keep = true)
    {
        tapegrab::t64_begin_file();
        EXPECT_TRUE(turbotape::io::write_all(tapegrab::uscita, data.data(), data.size()));
        unsigned end = start + unsigned(data.size());
        const unsigned char addresses[4] = {static_cast<unsigned char>(start), static_cast<unsigned char>(start >> 8),
                                            static_cast<unsigned char>(end), static_cast<unsigned char>(end >> 8)};
        char c64_name[17] = {};
        std::strncpy(c64_name, name, 16);
        return tapegrab::t64_end_file(addresses, c64_name, keep);
    }

    bool finish(const char* tape_name = nullptr, std::string expected_output = "")
    {
        bool ok = false;
        EXPECT_EQ(printed_by([&] { ok = tapegrab::t64_finish(tape_name); }), expected_output);
        EXPECT_TRUE(fs::is_empty(temp_dir)) << "temporary file left behind";
        return ok;
    }

    static unsigned le16(const std::string& s, std::size_t at) { return turbotape::format::read_le16(reinterpret_cast<const unsigned char*>(&s[at])); }

    fs::path temp_dir;
    turbotape::io::Descriptor input;
};

TEST_F(T64Output, TemporaryFileIsPrivateAndInTemp)
{
    ASSERT_EQ(prepare("game"), 0);
    EXPECT_TRUE(fs::exists("game.t64"));
    char path[PATH_MAX] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(tapegrab::uscita)).c_str(), path, sizeof path - 1), 0);
    EXPECT_EQ(fs::path(path).parent_path(), temp_dir);
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 2), "tg");
    struct stat status;
    ASSERT_EQ(fstat(tapegrab::uscita, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(fcntl(tapegrab::uscita, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    finish();
}

TEST_F(T64Output, TempThatIsNoDirectoryFallsBackToTheSystemDirectory)
{
    setenv("TEMP", "rec.wav", 1);
    ASSERT_EQ(prepare("game"), 0);
    char path[PATH_MAX] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(tapegrab::uscita)).c_str(), path, sizeof path - 1), 0);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(P_tmpdir));
    std::string leftover = path;
    EXPECT_TRUE(fs::exists(leftover));
    finish();
    EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(T64Output, FilesWithABrokenOneBetween)
{
    ASSERT_EQ(prepare("tape.T64"), 0);
    EXPECT_TRUE(decode("FIRST", 0x0801, std::string(100, 'a')));
    std::string out = printed_by([&] { EXPECT_FALSE(decode("CUT", 0x1000, "partial", false)); });
    EXPECT_EQ(out, "Skipping CUT\n");
    EXPECT_TRUE(decode("SECOND", 0xC000, std::string(200, 'b')));
    EXPECT_TRUE(finish("my tape"));

    std::string t64 = test_support::read_file(dir() / "tape.T64");
    ASSERT_EQ(t64.size(), 428u);
    EXPECT_EQ(le16(t64, 34), 2u);
    EXPECT_EQ(le16(t64, 36), 2u);
    EXPECT_EQ(t64.substr(40, 24), "MY TAPE" + std::string(17, ' '));
    EXPECT_EQ(le16(t64, 64 + 8), 128u);
    EXPECT_EQ(le16(t64, 96 + 8), 228u);
    EXPECT_EQ(t64.substr(96 + 16, 16), std::string("SECOND") + std::string(10, '\0'));
    EXPECT_EQ(t64.substr(128), std::string(100, 'a') + std::string(200, 'b'));
}

TEST_F(T64Output, NothingFoundLeavesNoArchiveEvenWhenOneExisted)
{
    test_support::write_file(dir() / "old.t64", "an older archive");
    ASSERT_EQ(prepare("old"), 0);
    EXPECT_EQ(fs::file_size("old.t64"), 0u);
    EXPECT_TRUE(finish());
    EXPECT_FALSE(fs::exists("old.t64"));
}

TEST_F(T64Output, OnlyBrokenFileLeavesNoArchive)
{
    ASSERT_EQ(prepare("game"), 0);
    printed_by([&] { decode("CUT", 0x0801, "abc", false); });
    EXPECT_TRUE(finish());
    EXPECT_FALSE(fs::exists("game.t64"));
}

TEST_F(T64Output, ArchiveNotCreatable)
{
    std::string out;
    EXPECT_EQ(prepare("missing/game", &out), 5);
    EXPECT_EQ(out, "Could not create file missing/game.t64\n");
    EXPECT_TRUE(fs::is_empty(temp_dir));
}

TEST_F(T64Output, TemporaryFileNotCreatable)
{
    // /proc is a directory in which no file can be created, whoever runs the test.
    setenv("TEMP", "/proc", 1);
    std::string out;
    EXPECT_EQ(prepare("game", &out), 5);
    EXPECT_EQ(out, "/proc/tgXXXXXX\nCould not create temporary file in /proc directory\n");
    EXPECT_FALSE(fs::exists("game.t64"));
}

TEST_F(T64Output, ArchiveThatIsTheInputIsRefusedUntouched)
{
    ASSERT_EQ(symlink("rec.wav", "link.t64"), 0);
    ASSERT_EQ(link("rec.wav", "hard.t64"), 0);
    for (const char* name : {"link.t64", "hard", "rec.wav.t64x"}) {
        SCOPED_TRACE(name);
        std::string out, final_name = std::string(name) + (std::string(name) == "hard" ? ".t64" : "");
        if (std::string(name) == "rec.wav.t64x") {
            // Not the input: a different file, so the archive is made.
            ASSERT_EQ(prepare(name, &out), 0);
            EXPECT_EQ(out, "");
            finish();
            continue;
        }
        EXPECT_EQ(prepare(name, &out), 5);
        EXPECT_EQ(out, final_name + " is also an input file\n");
        EXPECT_TRUE(fs::is_empty(temp_dir));
    }
    EXPECT_EQ(test_support::read_file(dir() / "rec.wav"), "recording");
}

TEST_F(T64Output, UnreadableTemporaryDataAreReported)
{
    ASSERT_EQ(prepare("game"), 0);
    decode("ONE", 0x0801, std::string(10, 'x'));
    ASSERT_EQ(ftruncate(tapegrab::uscita, 5), 0);
    bool ok = true;
    std::string out = printed_by([&] { ok = tapegrab::t64_finish(nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.rfind("Could not read back the temporary file " + temp_dir.string() + "/tg", 0), 0u) << out;
    EXPECT_TRUE(fs::is_empty(temp_dir));
}

TEST_F(T64Output, ArchiveOnAFullDeviceIsReported)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(symlink("/dev/full", "full.t64"), 0);
    ASSERT_EQ(prepare("full.t64"), 0);
    decode("ONE", 0x0801, std::string(10, 'x'));
    EXPECT_FALSE(finish(nullptr, "Could not write file full.t64\n"));
}

TEST_F(T64Output, TableStopsAtTheLargestCountTheHeaderCanState)
{
    ASSERT_EQ(prepare("many"), 0);
    std::string out = printed_by([&] {
        for (int k = 0; k < 65535; ++k) {
            ASSERT_EQ(tapegrab::end_of_file, 0) << k;
            ASSERT_TRUE(decode("F", 0x0801, k == 65534 ? "z" : ""));
        }
    });
    EXPECT_EQ(out, "Sorry, a T64 file cannot contain more than 65535 files\n");
    EXPECT_EQ(tapegrab::end_of_file, 1);
    EXPECT_TRUE(finish());

    std::string t64 = test_support::read_file(dir() / "many.t64");
    ASSERT_EQ(t64.size(), 64u + 32u * 65535 + 1);
    EXPECT_EQ(le16(t64, 34), 65535u);
    EXPECT_EQ(le16(t64, 36), 65535u);
    EXPECT_EQ(t64.back(), 'z');
}

}  // namespace
