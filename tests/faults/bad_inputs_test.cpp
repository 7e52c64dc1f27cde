// Inputs that are not what the programs expect: folders, unreadable, empty and tiny files, headers
// cut short, and an archive whose directory promises far more than the file holds. Each gets its
// message and status at once, in little memory, and leaves no file behind.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fault_runs.hpp"

namespace {

using namespace faults;

const std::string prompt = "Enter the numbers of the games you want to convert:";
const std::string listing_heading =
    "                      Start address    End address\n"
    "  No. Name              dec   hex       dec   hex\n"
    "--------------------------------------------------\n";

struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
};

std::string command_line(std::string program, const std::vector<std::string>& args)
{
    for (const auto& a : args) program += " " + a;
    return program;
}

// A working folder holding every bad input; each run must leave it as it was.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(dir / "folder");
        fs::create_directory(dir / "temp");
        test_support::write_file(dir / "empty", "");
        test_support::write_file(dir / "one", "R");

        const std::string wav = test_support::wav_file(test_support::silence(0.01));
        test_support::write_file(dir / "in_fmt.wav", wav.substr(0, 30));   // the format fields cut
        test_support::write_file(dir / "in_data.wav", wav.substr(0, 40));  // only the data chunk's length cut
        test_support::write_file(dir / "short.tap", test_support::tap_file({}).substr(0, 16));

        // A header block that stops in the middle of the name.
        TurboFile f = test_support::make_file("HALF A HEADER", 0x0801, pattern(50, 1));
        Bytes header = test_support::header_block_bytes(f);
        header.resize(f.pilot_length + f.header_countdown.size() + 12);
        const auto bits = test_support::bytes_to_bits(header);
        test_support::write_file(dir / "header.wav", test_support::wav_file(test_support::bits_to_samples(bits)));
        test_support::write_file(dir / "header.tap", test_support::tap_file(test_support::bits_to_cycles(bits)));

        // 64 bytes of header whose counts promise 65535 records, none of which is in the file.
        auto t64 = turbotape::format::t64::header_template;
        turbotape::format::write_le16(&t64[turbotape::format::t64::max_entries_offset], 65535);
        turbotape::format::write_le16(&t64[turbotape::format::t64::used_entries_offset], 65535);
        test_support::write_file(dir / "huge.t64", std::string(t64.begin(), t64.end()));

        before = names_in(dir.path());
    }

    void check(const std::string& program, const std::string& name, const Case& c, const std::string& input = "")
    {
        SCOPED_TRACE(command_line(name, c.args));
        RunOptions options = in_folder(dir, input);
        options.timeout_seconds = 20;
        RunResult r = test_support::run_program(program, c.args, options);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_LT(r.max_rss_kb, memory_bound_kb);
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_TRUE(fs::is_empty(dir / "temp"));
    }

    TempDir dir;
    std::vector<std::string> before;
};

std::string empty_run(const std::string& input) { return search(input) + summary(input, 0, 0, 0); }

std::string cut_in_header(const std::string& input)
{
    return search(input) + "The WAV file ended unexpectedly\n\n" + summary(input, 0, 0, 0);
}

TEST_F(BadInput, Decoder)
{
    const Case cases[] = {
        {{"folder"}, 3, "Could not open file folder\n"},
        {{"empty"}, 4, "empty is not a WAV or a TAP file\n"},
        {{"one"}, 4, "one is not a WAV or a TAP file\n"},
        {{"in_fmt.wav"}, 4, "in_fmt.wav is not a WAV or a TAP file\n"},
        // Accepted headers with nothing behind them: a recording without any file.
        {{"in_data.wav"}, 0, empty_run("in_data.wav")},
        {{"short.tap"}, 0, empty_run("short.tap")},
        // A header cut inside is a recording cut short, in every output mode.
        {{"header.wav"}, 8, cut_in_header("header.wav")},
        {{"header.tap"}, 8, cut_in_header("header.tap")},
        {{"-p", "header.wav"}, 8, cut_in_header("header.wav")},
        {{"-t", "out", "header.tap"}, 8, cut_in_header("header.tap")},
    };
    for (const Case& c : cases) check(TAPEGRAB_PATH, "tapegrab", c, "NAME\n");
}

TEST_F(BadInput, Encoder)
{
    const std::string huge_listing = "huge.t64: T64 file\n65535 total entries, 0 used entries, tape name: " +
                                     std::string(turbotape::format::t64::default_tape_name) + "\n" + listing_heading;
    const Case cases[] = {
        {{"-l", "folder"}, 0, "folder is not a recognized file type\n"},
        {{"-l", "empty"}, 0, "empty is not a recognized file type\n"},
        {{"-l", "one"}, 0, "one is not a recognized file type\n"},
        {{"-l", "huge.t64"}, 0, huge_listing},
        {{"-o", "out", "folder"}, 0, "folder is not a recognized file type\n"},
        {{"-o", "out", "empty"}, 0, "empty is not a recognized file type\n"},
        {{"-o", "out", "one"}, 0, "one is not a recognized file type\n"},
        // No used entry: the question is asked; standard input is at its end, so nothing is chosen.
        {{"-o", "out", "huge.t64"}, 0, "huge.t64: T64 file\n" + prompt},
        // The run goes on past each of them.
        {{"-l", "folder", "empty", "one", "huge.t64"}, 0,
         "folder is not a recognized file type\nempty is not a recognized file type\n"
         "one is not a recognized file type\n" + huge_listing},
    };
    for (const Case& c : cases) check(TAPECAST_PATH, "tapecast", c);
}

TEST_F(BadInput, Unreadable)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permission bits";
    test_support::write_file(dir / "locked", test_support::wav_file(test_support::silence(0.01)));
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    before = names_in(dir.path());
    check(TAPEGRAB_PATH, "tapegrab", {{"locked"}, 3, "Could not open file locked\n"});
    check(TAPEGRAB_PATH, "tapegrab", {{"-t", "out", "locked"}, 3, "Could not open file locked\n"});
    check(TAPECAST_PATH, "tapecast", {{"-l", "locked"}, 0, "Could not open file locked\n"});
    check(TAPECAST_PATH, "tapecast", {{"-o", "out", "locked"}, 0, "Could not open file locked\n"});
}

// A FIFO among the inputs must not make the encoder wait for a writer that never comes.
TEST_F(BadInput, EncoderFifoIsPassedOverWithoutWaiting)
{
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    before = names_in(dir.path());
    check(TAPECAST_PATH, "tapecast",
          {{"-l", "pipe", "empty"}, 0, "Could not open file pipe\nempty is not a recognized file type\n"});
}

}  // namespace
