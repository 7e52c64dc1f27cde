// Where tapegrab's outputs go and what it never touches: folders that take no file, -o, --prg,
// links named as outputs, older archives, and names that exist.
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "turbo_tape_generator.hpp"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using test_support::Bytes;
using test_support::TurboFile;
using test_support::make_file;
using test_support::read_file;
using test_support::write_file;

Bytes counting_bytes(std::size_t n, unsigned step)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * step + 5);
    return b;
}

std::string p00_of(const TurboFile& f)
{
    return std::string("C64File\0", 8) + std::string(f.name.begin(), f.name.end()) + std::string(2, '\0') +
           test_support::prg_of(f);
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder in which no file can be created, for root too: its write permission is taken away and,
// where the file system has the flag, it is made immutable. able() is false when a file can still
// be created in it.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder))
    {
        ::chmod(folder_.c_str(), 0555);
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
        const fs::path probe = folder_ / "probe";
        const int created = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        able_ = created < 0;
        if (created >= 0) {
            ::close(created);
            ::unlink(probe.c_str());
        }
    }
    ~ReadOnlyFolder()
    {
        if (immutable_) {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        ::chmod(folder_.c_str(), 0755);
    }
    bool able() const { return able_; }

private:
    fs::path folder_;
    bool immutable_ = false;
    bool able_ = false;
};

const TurboFile game = make_file("GAME", 2049, counting_bytes(200, 3));
const TurboFile other = make_file("GAME", 4096, counting_bytes(100, 7));

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override { write_file(dir / "rec.wav", test_support::wav_recording({game, other})); }
    test_support::TempDir dir;
};

// A folder that takes no file: one message naming the file and the reason for each program, whose
// data are then read past, and status 8; the dialogue asks for another name.
TEST_F(OutputFiles, FolderThatTakesNoFile)
{
    fs::create_directory(dir / "locked");
    write_file(dir / "locked" / "rec.wav", read_file(dir / "rec.wav"));
    ReadOnlyFolder locked(dir / "locked");
    if (!locked.able()) GTEST_SKIP() << "cannot make a folder refuse new files here";
    const std::string reason = ::geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {{"-p", "rec.wav"}, 8, {"File GAME.p00 cannot be created: " + reason + "\n" + search("rec.wav"), summary("rec.wav", 0, 0, 0)}},
        {{"--prg", "rec.wav"}, 8, {"File GAME.prg cannot be created: " + reason + "\n", summary("rec.wav", 0, 0, 0)}},
        {{"rec.wav"}, 0, {prompt + "File A.prg cannot be created: " + reason + "\n" + prompt + "Skipping GAME"}},
        {{"-t", "a", "rec.wav"}, 5, {"Could not create file a.t64\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        test_support::RunOptions options;
        options.dir = dir / "locked";
        options.input = "A\n";
        auto r = test_support::run_program(TAPEGRAB_PATH, c.args, options);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.find("exists"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("maximum file count"), std::string::npos) << r.out;
        std::size_t at = 0;
        for (const std::string& piece : c.printed) {
            const std::size_t found = r.out.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\n" << r.out;
            at = found + piece.size();
        }
        EXPECT_EQ(names_in(dir / "locked"), std::vector<std::string>{"rec.wav"});
    }
}

TEST_F(OutputFiles, OutputFolder)
{
    fs::create_directory(dir / "out");
    write_file(dir / "out" / "GAME.p00", "older");
    auto p00 = grab(dir, {"-o", "out", "-p", "rec.wav"});
    EXPECT_EQ(p00.status, 0) << p00.out;
    EXPECT_NE(p00.out.find("File out/GAME.p00 exists or cannot be created\nWriting file out/GAME.p01...\n"),
              std::string::npos)
        << p00.out;
    EXPECT_EQ(read_file(dir / "out" / "GAME.p00"), "older");
    EXPECT_EQ(read_file(dir / "out" / "GAME.p01"), p00_of(game));
    EXPECT_EQ(read_file(dir / "out" / "GAME.p02"), p00_of(other));

    // A relative archive name and the dialogue's answers are taken inside the folder too; an
    // absolute name stays as it is.
    auto t64 = grab(dir, {"-o", "out/", "-t", "tape", "rec.wav"});
    EXPECT_EQ(t64.status, 0) << t64.out;
    EXPECT_TRUE(fs::exists(dir / "out" / "tape.t64"));
    auto absolute = grab(dir, {"-o", "out", "-t", (dir / "abs").string(), "rec.wav"});
    EXPECT_EQ(absolute.status, 0) << absolute.out;
    EXPECT_TRUE(fs::exists(dir / "abs.t64"));
    auto dialogue = grab(dir, {"-o", "out", "rec.wav"}, "ONE\nTWO\n");
    EXPECT_NE(dialogue.out.find("Writing file out/ONE.prg...\n"), std::string::npos) << dialogue.out;
    EXPECT_EQ(read_file(dir / "out" / "TWO.prg"), test_support::prg_of(other));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"abs.t64", "out", "rec.wav"}));

    // A folder that is not there: the first file names it.
    auto missing = grab(dir, {"-o", "none", "-p", "rec.wav"});
    EXPECT_EQ(missing.status, 8);
    EXPECT_NE(missing.out.find("File none/GAME.p00 cannot be created: No such file or directory\n"), std::string::npos)
        << missing.out;
}

// --prg: .prg files named as -p names P00 files, without a question; names that exist are passed
// over, never replaced.
TEST_F(OutputFiles, PrgNamesFromTheTape)
{
    write_file(dir / "GAME.prg", "older");
    auto r = grab(dir, {"--prg", "rec.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(found("GAME", 2049, 2249) + "Writing file GAME-1.prg...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(found("GAME", 4096, 4196) + "Writing file GAME-2.prg...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(summary("rec.wav", 2, 0, 0)), std::string::npos);
    EXPECT_EQ(r.out.find("Enter new name"), std::string::npos);
    EXPECT_EQ(read_file(dir / "GAME.prg"), "older");
    EXPECT_EQ(read_file(dir / "GAME-1.prg"), test_support::prg_of(game));
    EXPECT_EQ(read_file(dir / "GAME-2.prg"), test_support::prg_of(other));
}

// An archive named by a symbolic link: the file the link leads to is replaced, and the link stays.
TEST_F(OutputFiles, ArchiveLinkIsFollowed)
{
    fs::create_directory(dir / "keep");
    write_file(dir / "keep" / "target.t64", "older");
    fs::create_symlink("keep/target.t64", dir / "a.t64");
    auto r = grab(dir, {"-t", "a", "rec.wav"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "a.t64"));
    const std::string archive = read_file(dir / "keep" / "target.t64");
    EXPECT_EQ(archive.size(), 64u + 2 * 32 + 300);
    EXPECT_EQ(names_in(dir / "keep"), std::vector<std::string>{"target.t64"});
}

// An older archive stays as it was unless a new one with files takes its place: when the run finds
// nothing, when the new archive cannot be written whole, or when the run stops before any file.
TEST_F(OutputFiles, OlderArchiveStaysUnlessReplaced)
{
    write_file(dir / "quiet.wav", test_support::wav_file(test_support::silence(0.5)));
    write_file(dir / "game.t64", "older");
    auto nothing = grab(dir, {"-t", "game", "quiet.wav"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(read_file(dir / "game.t64"), "older");
    auto full = grab(dir, {"-t", "game", "rec.wav"}, "", 300);  // the archive takes more
    EXPECT_EQ(full.status, 5) << full.out;
    EXPECT_NE(full.out.find("Could not write file game.t64\n" + summary("rec.wav", 0, 0, 0)), std::string::npos)
        << full.out;
    EXPECT_EQ(read_file(dir / "game.t64"), "older");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"game.t64", "quiet.wav", "rec.wav"}));
}

// The recording is never one of the outputs, whatever name leads to it.
TEST_F(OutputFiles, RecordingIsNeverAnOutput)
{
    fs::create_hard_link(dir / "rec.wav", dir / "rec.t64");
    const std::string recording = read_file(dir / "rec.wav");
    auto t64 = grab(dir, {"-o", ".", "-t", "rec", "rec.wav"});
    EXPECT_EQ(t64.status, 5);
    EXPECT_EQ(t64.out, "./rec.t64 is also an input file\n");
    // -p and --prg never replace a file, the recording least of all.
    fs::create_hard_link(dir / "rec.wav", dir / "GAME.prg");
    auto prg = grab(dir, {"--prg", "GAME.prg"});
    EXPECT_EQ(prg.status, 0);
    EXPECT_EQ(read_file(dir / "rec.wav"), recording);
}

}  // namespace
