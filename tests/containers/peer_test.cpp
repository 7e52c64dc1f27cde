// Round trips through cbmconvert, an independent reader and writer of T64 and P00 files.
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "run_program.hpp"
#include "turbo_tape_generator.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_support;

// cbmconvert's path from PATH, or empty when it is not installed.
std::string find_cbmconvert()
{
    // getenv returns null when PATH is unset, and a stream cannot be built from that, so two
    // standard folders stand in.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        // An empty element in PATH means the current directory: ":/usr/bin" first tries
        // ./cbmconvert.
        fs::path candidate = fs::path(d.empty() ? "." : d) / "cbmconvert";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Contents of every regular file in dir.
std::multiset<std::string> contents_of(const fs::path& dir)
{
    // A multiset ignores names and order but counts duplicates, so two programs with equal bytes
    // must both turn up.
    std::multiset<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) all.insert(read_file(entry.path()));
    return all;
}

// Bytes step by 13 and wrap at 256, so seed 1 gives 1, 14, 27. Different seeds keep the programs
// distinguishable when only their contents are compared.
Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 13 + seed);
    return b;
}

// Gives each test a recording of three programs in a temporary folder, plus an empty folder for
// cbmconvert to unpack into. The tests are skipped where the tool is missing.
class CbmconvertPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        cbmconvert = find_cbmconvert();
        // GTEST_SKIP returns from SetUp at once, and the test body does not run.
        if (cbmconvert.empty()) GTEST_SKIP() << "cbmconvert is not installed";
        fs::create_directory(dir / "temp");
        fs::create_directory(dir / "unpacked");
        files = {make_file("HELLO", 0x0801, pattern(300, 1)), make_file("SPACE RACE II", 0xC000, pattern(1000, 2)),
                 make_file("TINY", 0x033C, pattern(1, 3))};
        write_file(dir / "rec.wav", wav_recording(files));
    }

    // Programs write into their working directory, so where decides which folder collects the
    // output. TEMP points to a separate folder, which keeps temporary files out of the folders
    // being compared.
    RunResult run(const std::string& program, const std::vector<std::string>& args, const fs::path& where)
    {
        RunOptions options;
        options.dir = where;
        options.env = {"TEMP=" + (dir / "temp").string()};
        options.timeout_seconds = 60;
        return run_program(program, args, options);
    }

    std::multiset<std::string> expected_programs() const
    {
        std::multiset<std::string> all;
        for (const auto& f : files) all.insert(prg_of(f));
        return all;
    }

    std::string cbmconvert;
    std::vector<TurboFile> files;
    TempDir dir;
};

TEST_F(CbmconvertPeer, ArchiveUnpacksToTheSamePrograms)
{
    RunResult grab = run(TAPEGRAB_PATH, {"-t", "tape", "rec.wav"}, dir.path());
    ASSERT_EQ(grab.status, 0) << grab.out;
    // Run inside unpacked, so that folder holds what cbmconvert wrote and neither the recording
    // nor the archive.
    RunResult unpack = run(cbmconvert, {"-N", "-t", (dir / "tape.t64").string()}, dir / "unpacked");
    ASSERT_EQ(unpack.status, 0) << unpack.out << unpack.err;
    EXPECT_EQ(contents_of(dir / "unpacked"), expected_programs()) << unpack.err;
}

TEST_F(CbmconvertPeer, P00FilesUnpackToTheSamePrograms)
{
    fs::create_directory(dir / "p00");
    RunResult grab = run(TAPEGRAB_PATH, {"-p", "../rec.wav"}, dir / "p00");
    ASSERT_EQ(grab.status, 0) << grab.out;
    std::vector<std::string> args = {"-N", "-p"};
    // File names are the reduced ones: "SPACE RACE II" becomes the eight characters SPACERAC. The
    // folder is put in front because cbmconvert runs in unpacked, not in p00.
    for (const char* name : {"HELLO.p00", "SPACERAC.p00", "TINY.p00"}) args.push_back((dir / "p00" / name).string());
    RunResult unpack = run(cbmconvert, args, dir / "unpacked");
    ASSERT_EQ(unpack.status, 0) << unpack.out << unpack.err;
    EXPECT_EQ(contents_of(dir / "unpacked"), expected_programs()) << unpack.err;
}

TEST_F(CbmconvertPeer, P00WrittenByCbmconvertIsListedAndEncoded)
{
    // The first two bytes are the load address, low byte first: 01 08 is 0x0801, or 2049. The 200
    // + 3 data bytes that follow put the end address at 2049 + 203 = 2252, as the listing below
    // must show.
    const std::string program = std::string("\x01\x08", 2) + std::string(200, '\x2a') + "END";
    write_file(dir / "hello.prg", program);
    RunResult pack = run(cbmconvert, {"-P", "-n", "hello.prg"}, dir.path());
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    ASSERT_TRUE(fs::exists(dir / "hello.p00")) << pack.err;

    RunResult list = run(TAPECAST_PATH, {"-l", "hello.p00"}, dir.path());
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("hello.p00: P00 file\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Start address: 2049 (hex 0801), end address: 2252 (hex 08cc), name: HELLO"),
              std::string::npos)
        << list.out;

    RunResult cast = run(TAPECAST_PATH, {"-o", "out.wav", "hello.p00"}, dir.path());
    ASSERT_EQ(cast.status, 0) << cast.out;
    fs::create_directory(dir / "back");
    RunResult grab = run(TAPEGRAB_PATH, {"-p", "../out.wav"}, dir / "back");
    ASSERT_EQ(grab.status, 0) << grab.out;
    // cbmconvert pads the name with shifted spaces (0xA0), which the reduction drops.
    std::string p00 = read_file(dir / "back" / "HELLO.p00");
    // Comparing whole files covers the header too, so the padded name must survive the way through
    // the recording unchanged.
    EXPECT_EQ(p00, read_file(dir / "hello.p00"));
    // The header takes 26 bytes; after it come the load address and the data, just as in the .prg
    // file.
    EXPECT_EQ(p00.substr(26), program);
}

}  // namespace
