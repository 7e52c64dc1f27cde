// tapegrab's options, start-up checks and their exit statuses, run as a user would.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "turbo_tape_generator.hpp"

namespace {

using namespace e2e;

// Silence holds no file, so a run that gets past the option checks prints one search line and a
// summary of three zeros. Cases with accepted options compare against this exact text, and any
// extra output fails them.
const std::string empty_run = search("rec.wav") + summary("rec.wav", 0, 0, 0);
const std::string other_format =
    "TAPEGRAB will only convert WAV files in this format:\n"
    "PCM uncompressed, mono, 8 bits/sample, 44100 samples/second.\n"
    "stereo.wav has a different format\n"
    "tapescan reads stereo.wav and turns it into a TAP file that TAPEGRAB reads\n";

// One command line with the status and the complete standard output it must give. The wording on
// standard error is not compared: diagnostic_on_stderr says whether there must be some, and its
// default of false demands that standard error stay empty.
struct CommandCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    bool diagnostic_on_stderr = false;
};

// Google Test builds a new fixture for each TEST_F, so every test starts with its own scratch
// directory holding the same inputs: a silent recording, a WAV in another format, a text file,
// three TAP files and a folder.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::write_file(dir / "rec.wav", test_support::wav_file(test_support::silence(0.5)));
        std::string stereo = test_support::wav_file(test_support::silence(0.1));
        // Byte 22 is the low byte of the channel count in a WAV header. Changing it from 1 to 2
        // leaves a recognisable WAV file whose format is refused, which is a different outcome
        // from a file that is not a WAV at all.
        stereo[22] = 2;
        test_support::write_file(dir / "stereo.wav", stereo);
        test_support::write_file(dir / "notes.txt", "C64 notes, not a recording\n");
        // The version goes into the file name as well as the header, so v255.tap carries version
        // byte 255. The cast keeps that value, the largest a single byte can hold.
        for (const int version : {2, 3, 255})
            test_support::write_file(dir / ("v" + std::to_string(version) + ".tap"),
                                     test_support::tap_recording({test_support::make_file("A", 2049, {1})},
                                                                 static_cast<unsigned char>(version)));
        std::filesystem::create_directory(dir / "folder");
    }
    test_support::TempDir dir;
};

TEST_F(CommandLine, StatusesAndMessages)
{
    // Statuses tell the stages apart: 1 for misused options, 2 for too many names, 3 for an input
    // not named or not opened, 4 for contents that cannot be used, 5 for an archive that cannot be
    // created. All cases share one directory, so none may depend on a file another leaves behind.
    const CommandCase cases[] = {
        {{}, 3, "You must specify the input file name!\n"},
        // An option after the file name is a usage error; a second file name is one file too many.
        {{"rec.wav", "-i"}, 1, "Options come before the file names\n" + help_text},
        {{"-p", "rec.wav", "b.wav", "--prg"}, 1, "Options come before the file names\n" + help_text},
        {{"a.wav", "b.wav"}, 2, "Too many arguments\n" + help_text},
        {{"--", "rec.wav", "-i"}, 2, "Too many arguments\n" + help_text},
        {{"rec.wav", "-"}, 2, "Too many arguments\n" + help_text},
        {{"-h"}, 0, help_text},
        {{"--help"}, 0, help_text},
        {{"--version"}, 0, version_text},
        {{"--version", "--help"}, 0, help_text},
        {{"--json", "rec.wav"}, 1, "The option --json can only be used along with -p, -t or --prg\n" + help_text},
        {{"--prg", "-p", "rec.wav"}, 1, "The option --prg cannot be used along with -p or -t\n" + help_text},
        {{"-t", "x", "--prg", "rec.wav"}, 1, "The option --prg cannot be used along with -p or -t\n" + help_text},
        {{"--bogus", "rec.wav"}, 1, help_text, true},
        {{"-h", "-v"}, 0, help_text},
        {{"-a", "-h"}, 0, help_text},
        {{"-h", "-x"}, 1, help_text, true},
        {{"-x", "rec.wav"}, 1, help_text, true},
        {{"-t"}, 1, help_text, true},
        {{"-i", "-n"}, 1, help_text, true},
        {{"-a"}, 1, "Adjust mode is not allowed on MS-DOS"},
        {{"-a", "-p", "-t", "x", "rec.wav"}, 1, "Adjust mode is not allowed on MS-DOS"},
        {{"-p", "-t", "x", "rec.wav"}, 1, "The options -p and -t cannot be used together\n" + help_text},
        {{"-p", "-n", "name", "rec.wav"}, 1, "The option -n can only be used along with -t\n" + help_text},
        {{"-d", "-d", "rec.wav"}, 0, "Option -d obsolete, ignoring\nOption -d obsolete, ignoring\n" + empty_run},
        {{"-i", "rec.wav"}, 0, empty_run},
        {{"--", "rec.wav"}, 0, empty_run},
        {{"--", "-i"}, 3, "Could not open file -i\n"},
        {{"missing.wav"}, 3, "Could not open file missing.wav\n"},
        {{"folder"}, 3, "Could not open file folder\n"},
        {{"notes.txt"}, 4, "notes.txt is not a WAV or a TAP file\n"},
        {{"stereo.wav"}, 4, other_format},
        {{"-p", "stereo.wav"}, 4, other_format},
        // TAP versions other than 0 and 1 are named, not read as one of them.
        {{"v2.tap"}, 4, "v2.tap is a TAP file of version 2; TAPEGRAB reads versions 0 and 1 only\n"},
        {{"-t", "x", "v3.tap"}, 4, "v3.tap is a TAP file of version 3; TAPEGRAB reads versions 0 and 1 only\n"},
        {{"v255.tap"}, 4, "v255.tap is a TAP file of version 255; TAPEGRAB reads versions 0 and 1 only\n"},
        // The input checks come first; then the archive that cannot be created.
        {{"-t", "archive", "notes.txt"}, 4, "notes.txt is not a WAV or a TAP file\n"},
        {{"-t", "no/archive", "rec.wav"}, 5, "Could not create file no/archive.t64\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        // The command line is rebuilt for the trace, since a failure inside the loop would
        // otherwise not tell which of the cases it belongs to.
        SCOPED_TRACE("tapegrab" + line);
        auto r = grab(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // Comparing the two truth values checks both directions: a missing diagnostic fails, and
        // so does an unexpected one, whose text is then printed.
        EXPECT_EQ(!r.err.empty(), c.diagnostic_on_stderr) << r.err;
    }
}

TEST_F(CommandLine, VersionText)
{
    // The long form --version is in the table above; here the short form must give the same text
    // and status.
    auto r = grab(dir, {"-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version_text);
}

TEST_F(CommandLine, FifoIsRefusedWithoutWaiting)
{
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // forever. The run must refuse it with the same message and status as a file that is missing.
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0644), 0);
    test_support::RunOptions options;
    options.dir = dir.path();
    // The time limit turns a hang into a failed check on timed_out instead of a test that never
    // returns.
    options.timeout_seconds = 10;
    auto r = test_support::run_program(TAPEGRAB_PATH, {"pipe.wav"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Could not open file pipe.wav\n");
}

TEST_F(CommandLine, ShortFilesAreNotRecordings)
{
    // Too short for either check: not recognised, whatever it begins with.
    const std::string wav = test_support::wav_file({});
    // Three lengths are tried: the first 35 bytes of a WAV file without samples, the 12 characters
    // a TAP file begins with and nothing after them, and no bytes at all.
    for (const std::string& bytes : {wav.substr(0, 35), std::string("C64-TAPE-RAW"), std::string()}) {
        test_support::write_file(dir / "short.wav", bytes);
        auto r = grab(dir, {"short.wav"});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "short.wav is not a WAV or a TAP file\n");
    }
}

}  // namespace
