// tapescan reading a recording as it plays, from a pipe the test holds open: each file's line comes
// the moment its data end (Turbo Tape and ROM-format files), before the rest of the recording has
// been sent, and Ctrl-C ends the stream there with the TAP file of what was read. Headerless
// streams with --raw give the TAP file of the WAV file of the same samples.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <algorithm>
#include <csignal>

#include "scan_runs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace scan_test;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

constexpr std::size_t p00_header_size = 26;   // bytes in front of a P00 file's program
constexpr std::size_t bytes_per_frame = 2;    // 16-bit mono
constexpr std::size_t margin_frames = 65536;  // two of tapescan's blocks past the first program's end

// A recording of two programs as a WAV stream, and where in it the first program is over: the
// length of the first program recorded alone, and two blocks more, so that the block holding its
// end has been read whole. The second program is long enough to be still to come there.
// tapecast_args: how tapecast records them (-r: in the ROM's own format).
struct TwoPrograms {
    std::vector<std::string> programs;
    std::string wav;
    std::size_t first_part = 0;  // bytes of the stream up to just past the first program

    explicit TwoPrograms(const TempDir& dir, const std::vector<std::string>& tapecast_args = {},
                         const std::vector<std::size_t>& sizes = {1500, 12000})
        : programs(random_programs(sizes, 11))
    {
        const fs::path both = dir / "both.wav", first = dir / "first.wav";
        write_audio(both.string(), record(programs, tapecast_args), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        write_audio(first.string(), record({programs[0]}, tapecast_args), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        wav = read_file(both);
        const std::string alone = read_file(first);
        const std::size_t header = wav.find("data") + 8;
        first_part = header + (alone.size() - (alone.find("data") + 8)) + margin_frames * bytes_per_frame;
        fs::remove(both);
        fs::remove(first);
    }

    // tapescan --files on the stream through a pipe, into the TAP file piped.tap of dir: the first
    // part sent at once, the rest only once a line starting with awaited is there.
    RunResult scan_piped(const TempDir& dir, const std::string& awaited, int timeout_seconds) const
    {
        RunOptions options;
        options.dir = dir.path();
        options.timeout_seconds = timeout_seconds;
        options.input = wav.substr(0, first_part);
        options.steps = {{.wait_for_output = awaited, .answer = wav.substr(first_part)}};
        return test_support::run_program(TAPESCAN_PATH, {"--files", "-o", "piped.tap", "-"}, options);
    }
};

// The lines tapescan printed that start with "File: ".
std::vector<std::string> file_lines(const std::string& out)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = out.find("File: ", at)) != std::string::npos; at = out.find('\n', at))
        if (at == 0 || out[at - 1] == '\n') lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

// The programs tapegrab -p decodes from the TAP file into the folder, in no particular order.
std::vector<std::string> grabbed_programs(const TempDir& dir, const std::string& tap)
{
    RunOptions options;
    options.dir = dir.path();
    const RunResult grabbed = test_support::run_program(TAPEGRAB_PATH, {"-p", tap}, options);
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string extension = entry.path().extension().string();
        if (extension.size() == 4 && (extension[1] == 'p' || extension[1] == 'P')) {
            const std::string file = read_file(entry.path());
            programs.push_back(file.size() >= p00_header_size ? file.substr(p00_header_size) : std::string());
        }
    }
    return programs;
}

// The first program's line comes while the rest of the stream is still unsent (the test sends it
// only once the line is there); then the second's, then the report listing both, and the TAP file
// is the one the recording gives by name, where --files prints the same lines.
TEST(Streaming, EachFileIsListedBeforeTheRestIsSent)
{
    TempDir dir;
    const TwoPrograms recording(dir);
    ASSERT_LT(recording.first_part, recording.wav.size());
    const RunResult piped = recording.scan_piped(dir, "File: Turbo Tape program", 60);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.steps_taken, 1u);
    const std::vector<std::string> lines = file_lines(piped.out);
    ASSERT_EQ(lines.size(), 2u) << piped.out;
    for (const std::string& line : lines) EXPECT_NE(line.find(", complete"), std::string::npos) << line;
    // The lines come before the report, which lists the same files.
    EXPECT_LT(piped.out.find(lines[1]), piped.out.find("standard input: ")) << piped.out;
    EXPECT_NE(piped.out.find("Files on the tape: 2\n"), std::string::npos) << piped.out;

    test_support::write_file(dir / "tape.wav", recording.wav);
    RunOptions options;
    options.dir = dir.path();
    options.timeout_seconds = 60;
    const RunResult by_name = test_support::run_program(TAPESCAN_PATH, {"--files", "-o", "by-name.tap", "tape.wav"}, options);
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(file_lines(by_name.out), lines);
    EXPECT_EQ(read_file(dir / "piped.tap"), read_file(dir / "by-name.tap"));

    // Without --files no line of the kind is printed.
    const RunResult plain = test_support::run_program(TAPESCAN_PATH, {"-o", "plain.tap", "tape.wav"}, options);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(file_lines(plain.out).empty()) << plain.out;
}

// The same for programs in the ROM's own format: the first one's line comes once the second copy
// of its data block has ended, before the rest is sent, and the lines are those of the files the
// report lists.
TEST(Streaming, RomFormatFilesAreListedAsTheyEnd)
{
    TempDir dir;
    const TwoPrograms recording(dir, {"-r"}, {300, 1200});
    ASSERT_LT(recording.first_part, recording.wav.size());
    const RunResult piped = recording.scan_piped(dir, "File: ROM relocatable program", 120);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.steps_taken, 1u);
    const std::vector<std::string> lines = file_lines(piped.out);
    ASSERT_EQ(lines.size(), 2u) << piped.out;
    EXPECT_EQ(lines[0], "File: ROM relocatable program \"\" $0801-$092D, complete") << piped.out;
    EXPECT_EQ(lines[1], "File: ROM relocatable program \"\" $0801-$0CB1, complete") << piped.out;
    EXPECT_NE(piped.out.find("Files on the tape: 2\n  1: ROM relocatable program \"\" $0801-$092D, complete\n"
                             "  2: ROM relocatable program \"\" $0801-$0CB1, complete\n"),
              std::string::npos)
        << piped.out;
}

// Ctrl-C once the first program's line is there, with the stream still open: status 0, the report,
// and a TAP file alone in the folder (no temporary file) from which tapegrab decodes the first
// program whole.
TEST(Streaming, CtrlCKeepsTheTapFileOfWhatWasRead)
{
    TempDir dir;
    const TwoPrograms recording(dir);
    RunOptions options;
    options.dir = dir.path();
    options.timeout_seconds = 60;
    options.input = recording.wav.substr(0, recording.first_part);
    options.hold_stdin_open = true;
    options.steps = {{.wait_for_output = "File: Turbo Tape program", .signal = SIGINT}};
    const RunResult r = test_support::run_program(TAPESCAN_PATH, {"--files", "-o", "cut.tap", "-"}, options);
    EXPECT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.steps_taken, 1u);
    EXPECT_NE(r.out.find("Written cut.tap\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");  // no warning that the stream is shorter than its header says
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    const std::vector<std::string> programs = grabbed_programs(dir, "cut.tap");
    EXPECT_NE(std::find(programs.begin(), programs.end(), recording.programs[0]), programs.end())
        << programs.size() << " programs decoded";
}

}  // namespace

namespace {

// Headerless samples, as "arecord -t raw" gives them, from standard input with --raw: the TAP file
// is the one the WAV file of the same samples gives, whatever their encoding and channels.
TEST(RawStreams, TheSameTapFileAsTheWavOfTheSameSamples)
{
    TempDir dir;
    Signal tape = record(random_programs({900}, 5));
    scale(tape, 0.35 / peak(tape));
    const Signal at_48k = replay(tape, 48000);
    struct Case {
        const char* layout;
        const Signal* signal;
        int channels;
        int subtype;  // libsndfile's, of both files
    };
    const Case cases[] = {
        {"44100:1:u8", &tape, 1, SF_FORMAT_PCM_U8},
        {"48000:2:s16le", &at_48k, 2, SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
        {"48000:1:S16_BE", &at_48k, 1, SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
        {"44100:1:s24le", &tape, 1, SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE},
        {"48000:2:f32le", &at_48k, 2, SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE},
    };
    RunOptions options;
    options.dir = dir.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // The tape on the second channel of two, hiss on the first.
        Signal hiss = *c.signal;
        scale(hiss, 0.01);
        const Signal& first = c.channels == 2 ? hiss : *c.signal;
        const Signal* second = c.channels == 2 ? c.signal : nullptr;
        ASSERT_TRUE(write_audio((dir / "tape.wav").string(), first, SF_FORMAT_WAV | c.subtype, c.channels, second));
        ASSERT_TRUE(write_audio((dir / "tape.raw").string(), first, SF_FORMAT_RAW | c.subtype, c.channels, second));
        const RunResult by_name = test_support::run_program(TAPESCAN_PATH, {"-q", "-o", "wav.tap", "tape.wav"}, options);
        ASSERT_EQ(by_name.status, 0) << by_name.err;
        RunOptions piped_options = options;
        piped_options.input = read_file(dir / "tape.raw");
        const RunResult piped =
            test_support::run_program(TAPESCAN_PATH, {"--raw", c.layout, "-o", "raw.tap", "-"}, piped_options);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_NE(piped.out.find("standard input: RAW (header-less), "), std::string::npos) << piped.out;
        EXPECT_NE(piped.out.find("Files on the tape: 1\n"), std::string::npos) << piped.out;
        EXPECT_EQ(read_file(dir / "raw.tap"), read_file(dir / "wav.tap"));
        // A headerless file by name reads the same.
        const RunResult raw_file = test_support::run_program(TAPESCAN_PATH, {"-q", "--raw", c.layout, "-o", "file.tap", "tape.raw"}, options);
        ASSERT_EQ(raw_file.status, 0) << raw_file.err;
        EXPECT_EQ(read_file(dir / "file.tap"), read_file(dir / "wav.tap"));
    }
}

// A raw writer that stops after the first program until its line has come, then sends the rest.
TEST(RawStreams, AWriterThatPausesMidStream)
{
    TempDir dir;
    const TwoPrograms recording(dir);
    const std::size_t header = recording.wav.find("data") + 8;
    const std::string raw = recording.wav.substr(header);
    test_support::write_file(dir / "tape.wav", recording.wav);
    RunOptions options;
    options.dir = dir.path();
    options.timeout_seconds = 60;
    const RunResult by_name = test_support::run_program(TAPESCAN_PATH, {"--files", "-o", "wav.tap", "tape.wav"}, options);
    ASSERT_EQ(by_name.status, 0) << by_name.err;

    options.input = raw.substr(0, recording.first_part - header);
    options.steps = {{.wait_for_output = "File: Turbo Tape program", .answer = raw.substr(recording.first_part - header)}};
    const RunResult piped =
        test_support::run_program(TAPESCAN_PATH, {"--raw", "44100:1:s16le", "--files", "-o", "raw.tap", "-"}, options);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.steps_taken, 1u);
    EXPECT_EQ(file_lines(piped.out), file_lines(by_name.out));
    EXPECT_EQ(file_lines(piped.out).size(), 2u) << piped.out;
    EXPECT_EQ(read_file(dir / "raw.tap"), read_file(dir / "wav.tap"));
}

TEST(RawStreams, ALayoutThatIsNoneIsRefused)
{
    TempDir dir;
    RunOptions options;
    options.dir = dir.path();
    options.input = std::string(44100, '\x80');
    const std::pair<const char*, const char*> cases[] = {
        {"48000", "--raw needs RATE:CHANNELS:ENCODING, such as 48000:2:s16le, not '48000'\n"},
        {"48000:2", "--raw needs RATE:CHANNELS:ENCODING, such as 48000:2:s16le, not '48000:2'\n"},
        {"48000::s16le", "--raw needs RATE:CHANNELS:ENCODING, such as 48000:2:s16le, not '48000::s16le'\n"},
        {"0:1:u8", "--raw needs RATE:CHANNELS:ENCODING, such as 48000:2:s16le, not '0:1:u8'\n"},
        {"48k:1:u8", "--raw needs RATE:CHANNELS:ENCODING, such as 48000:2:s16le, not '48k:1:u8'\n"},
        {"48000:-1:u8", "--raw needs RATE:CHANNELS:ENCODING, such as 48000:2:s16le, not '48000:-1:u8'\n"},
        {"48000:17:s16le", "--raw: '48000:17:s16le' has more than 16 channels\n"},
        {"48000:2:s16", "--raw: '48000:2:s16' has no encoding of these: s8 u8 s16le s16be s24le s24be s32le s32be "
                        "f32le f32be f64le f64be\n"},
    };
    for (const auto& [layout, message] : cases) {
        SCOPED_TRACE(layout);
        const RunResult r = test_support::run_program(TAPESCAN_PATH, {"--raw", layout, "-o", "x.tap", "-"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("tapescan: ") + message);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "x.tap"));
    }
}

}  // namespace
