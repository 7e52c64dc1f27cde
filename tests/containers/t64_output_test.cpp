// tapegrab's T64 output: the temporary file, the archive it becomes, and what is left behind.
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "scratch.hpp"
#include "tapegrab/t64_output.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

namespace fs = std::filesystem;

// Takes tapegrab's T64 output from prepare through decoded files to finish, and checks the
// archive, the messages and the folders afterwards. SetUp points TEMP at a folder inside the
// scratch directory and opens a small file as the recording. prepare returns an output with its
// temporary file, or null when the target is refused; decode then adds files through the
// collection, and finish writes the archive under its own name. Tests compare directory contents
// at the end, so a leftover temporary file makes them fail.
class T64OutputTest : public containers_test::InScratchDir {
protected:
    void SetUp() override
    {
        // The base class changes into the scratch folder, so it must go first: the relative paths
        // below would otherwise land in the directory the test was started from.
        InScratchDir::SetUp();
        fs::create_directory("temp");
        temp_dir = fs::absolute("temp");
        setenv("TEMP", temp_dir.c_str(), 1);
        test_support::write_file(dir() / "rec.wav", "recording");
        input.reset(open("rec.wav", O_RDONLY));
    }
    void TearDown() override
    {
        // The variable belongs to the whole process, and left set it would point later tests at
        // this test's folder.
        unsetenv("TEMP");
        InScratchDir::TearDown();
    }

    // One decoded file, its data written as the conversion writes them; a file not kept is one
    // the recording cut off.
    bool decode(tapegrab::T64Output& out, const std::string& name, unsigned start, const std::string& data,
                bool keep = true)
    {
        turbotape::io::BufferedWriter& writer = out.collection().begin_file();
        writer.write({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
        // Flushing moves the bytes out of the writer's buffer before the file is ended, so a
        // failed write would show here and not only in the result of end_file.
        EXPECT_TRUE(writer.flush());
        turbotape::FileHeader header;
        header.addresses = turbotape::AddressBytes::from(start, start + unsigned(data.size()));
        for (std::size_t i = 0; i < name.size(); ++i) header.name.bytes[i] = static_cast<std::uint8_t>(name[i]);
        return out.collection().end_file(header, keep ? turbotape::decode::Verdict::complete
                                                       : turbotape::decode::Verdict::cut_off);
    }

    // Reads two bytes, low byte first, so 80 00 gives 128. Both at and at + 1 must lie inside the
    // string.
    static unsigned le16(const std::string& s, std::size_t at)
    {
        return turbotape::format::read_le16(reinterpret_cast<const unsigned char*>(&s[at]));
    }

    // The archive as tapegrab -t names it.
    std::unique_ptr<tapegrab::T64Output> prepare(const std::string& name)
    {
        return tapegrab::T64Output::prepare(transcript, turbotape::containers::complete_t64_name(name), input.get());
    }

    fs::path temp_dir;
    turbotape::io::Descriptor input;
    tapegrab::Transcript transcript{true, false};
};

TEST_F(T64OutputTest, TemporaryFileIsPrivateInTempAndRemoved)
{
    auto out = prepare("game");
    ASSERT_TRUE(out);
    // The archive takes its name only once it is written, and only with a file in it.
    EXPECT_FALSE(fs::exists("game.t64"));
    const fs::path temporary = out->temporary_name();
    EXPECT_EQ(temporary.parent_path(), temp_dir);
    EXPECT_EQ(temporary.filename().string().substr(0, 2), "tg");
    struct stat status;
    ASSERT_EQ(stat(temporary.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A run that kept no file still counts as a success, though no archive appears.
    EXPECT_TRUE(out->finish(std::nullopt));
    EXPECT_TRUE(fs::is_empty(temp_dir));
    EXPECT_FALSE(fs::exists("game.t64"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2);  // rec.wav, temp
}

TEST_F(T64OutputTest, TempThatIsNoDirectoryFallsBackToTheSystemDirectory)
{
    // The name exists but is a regular file, so no temporary file can be created inside it.
    setenv("TEMP", "rec.wav", 1);
    auto out = prepare("game");
    ASSERT_TRUE(out);
    const fs::path temporary = out->temporary_name();
    EXPECT_EQ(temporary.parent_path(), fs::path(P_tmpdir));
    out.reset();  // the temporary file goes with the output, also without finish
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(T64OutputTest, FilesWithABrokenOneBetween)
{
    auto out = prepare("tape.T64");
    ASSERT_TRUE(out);
    EXPECT_TRUE(decode(*out, "FIRST", 0x0801, std::string(100, 'a')));
    EXPECT_FALSE(decode(*out, "CUT", 0x1000, "partial", false));
    EXPECT_TRUE(decode(*out, "SECOND", 0xC000, std::string(200, 'b')));
    EXPECT_TRUE(out->finish("my tape"));

    const std::string t64 = test_support::read_file(dir() / "tape.T64");
    // 64 bytes of header, two records of 32, then 100 + 200 bytes of data: 428. The cut file takes
    // up neither a record nor data space.
    ASSERT_EQ(t64.size(), 428u);
    EXPECT_EQ(le16(t64, 34), 2u);
    // The tape name comes out in upper case and padded with spaces to its 24 bytes: 7 letters and
    // 17 spaces.
    EXPECT_EQ(t64.substr(40, 24), "MY TAPE" + std::string(17, ' '));
    // Records start at 64 and 96, each with its data position at offset 8. Data begins at 64 + 2 *
    // 32 = 128, and the second file follows at 128 + 100 = 228, with no gap for the 7 bytes of
    // CUT.
    EXPECT_EQ(le16(t64, 64 + 8), 128u);
    EXPECT_EQ(le16(t64, 96 + 8), 228u);
    EXPECT_EQ(t64.substr(128), std::string(100, 'a') + std::string(200, 'b'));
    EXPECT_TRUE(fs::is_empty(temp_dir));
}

TEST_F(T64OutputTest, NoFileKeptLeavesAnOlderArchiveAsItWas)
{
    test_support::write_file(dir() / "old.t64", "an older archive");
    auto out = prepare("old");
    ASSERT_TRUE(out);
    EXPECT_FALSE(decode(*out, "CUT", 0x0801, "abc", false));
    EXPECT_TRUE(out->finish(std::nullopt));
    EXPECT_EQ(test_support::read_file(dir() / "old.t64"), "an older archive");
}

TEST_F(T64OutputTest, UnreadableDataAndFullDeviceFailAndCleanUp)
{
    test_support::write_file(dir() / "game.t64", "an older archive");
    {
        auto out = prepare("game");
        ASSERT_TRUE(out);
        decode(*out, "ONE", 0x0801, std::string(10, 'x'));
        // The record promises 10 bytes but the temporary file now ends after 5, so finish runs out
        // of data while copying. The older archive must survive this, which it would not if it
        // were overwritten in place.
        ASSERT_EQ(truncate(out->temporary_name().c_str(), 5), 0);
        const std::string temporary = out->temporary_name();
        EXPECT_FALSE(out->finish(std::nullopt));
        EXPECT_EQ(test_support::read_file(dir() / "game.t64"), "an older archive");
        EXPECT_EQ(transcript.take_problems(),
                  std::vector<std::string>{"Could not read back the temporary file " + temporary});
    }
    // A device is never written to: a link to one is refused before anything is decoded.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(symlink("/dev/full", "full.t64"), 0);
        EXPECT_FALSE(prepare("full.t64"));
        EXPECT_EQ(transcript.take_problems(), std::vector<std::string>{"Could not create file full.t64"});
    }
    EXPECT_TRUE(fs::is_empty(temp_dir));
    // rec.wav, temp and game.t64 make three; the link counts as a fourth only where the device was
    // there to link to.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 3 + fs::exists("full.t64"));
}

TEST_F(T64OutputTest, DirectoryStopsAtTheLargestCountTheHeaderCanState)
{
    auto out = prepare("many");
    ASSERT_TRUE(out);
    // All files but the last are empty, which keeps the data to a single byte. That "z" must still
    // be found behind the complete directory.
    for (int k = 0; k < 65535; ++k) {
        ASSERT_FALSE(out->collection().full()) << k;
        ASSERT_TRUE(decode(*out, "F", 0x0801, k == 65534 ? "z" : ""));
    }
    EXPECT_TRUE(out->collection().full());
    // One more file would make 65536, which the 16-bit count in the header cannot state.
    EXPECT_FALSE(decode(*out, "G", 0x0801, ""));
    EXPECT_TRUE(out->finish(std::nullopt));
    const std::string t64 = test_support::read_file(dir() / "many.t64");
    // 64 + 2097120 + 1 = 2097185 bytes, so the refused file added no record.
    ASSERT_EQ(t64.size(), 64u + 32u * 65535 + 1);
    EXPECT_EQ(le16(t64, 34), 65535u);
    EXPECT_EQ(t64.back(), 'z');
}

}  // namespace
