// tapescan's command line: statuses and messages, output naming, the report and the picture, audio
// formats and rates, stand-alone and inverted recordings with noise and silence around them.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "json_value.hpp"
#include "scan_runs.hpp"
#include "turbotape/format/little_endian.hpp"

namespace {

namespace fs = std::filesystem;
using namespace scan_test;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

// Two small programs, recorded once.
struct Small {
    std::vector<std::string> programs = random_programs({700, 2500}, 5);
    Signal signal = [this] {
        Signal s = record(programs);
        scale(s, 0.5 / peak(s));
        return s;
    }();
};

const Small& small()
{
    static const Small recording;
    return recording;
}

Signal noise(double seconds, double rate, unsigned seed)
{
    Signal s;
    s.rate = rate;
    s.samples.assign(static_cast<std::size_t>(seconds * rate), 0.0);
    s.samples[0] = 0.1;  // signal_power needs one sample that is not zero
    add_noise(s, -10 * std::log10(0.1 * 0.1), seed);
    s.samples[0] = 0;
    return s;
}

// The count the report gives after "Between the clusters: ".
unsigned long pulses_between(const std::string& report)
{
    const auto at = report.find("Between the clusters: ");
    return at == std::string::npos ? 0 : std::stoul(report.substr(at + 22));
}

RunResult tapescan(const TempDir& dir, const std::vector<std::string>& args)
{
    RunOptions options;
    options.dir = dir.path();
    options.timeout_seconds = 60;
    return test_support::run_program(TAPESCAN_PATH, args, options);
}

struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;  // part of standard error; names the file where there is one
};

TEST(Statuses, BadUsageAndBadInputs)
{
    TempDir dir;
    write_file(dir / "text.wav", "this is not audio at all");
    write_file(dir / "empty.flac", "");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(write_audio((dir / "tape.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    Signal slow_rate = replay(small().signal, 16000);
    ASSERT_TRUE(write_audio((dir / "low.wav").string(), slow_rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio((dir / "noise.wav").string(), noise(5, 44100, 9), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    Signal silence = noise(3, 48000, 1);
    scale(silence, 0);
    ASSERT_TRUE(write_audio((dir / "silence.flac").string(), silence, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    const std::string wav = read_file(dir / "tape.wav");
    write_file(dir / "cut.wav", wav.substr(0, 60));  // header and a few samples: no tape in it

    const StatusCase cases[] = {
        {"no recording", {}, 1, "no recording named"},
        {"-o with two recordings", {"-o", "x.tap", "tape.wav", "noise.wav"}, 1,
         "-o names the TAP file of one recording only"},
        {"--plot with two recordings", {"tape.wav", "noise.wav", "--plot", "p.svg"}, 1,
         "--plot names the picture of one recording only"},
        {"two recordings, one TAP file", {"tape.wav", "folder/../tape.wav"}, 1,
         "tape.tap: would be the TAP file of both tape.wav and folder/../tape.wav"},
        {"-q with --json", {"-q", "--json", "tape.wav"}, 1, "-q and --json do not go together"},
        {"-q with --files", {"-q", "--files", "tape.wav"}, 1, "-q and --files do not go together"},
        {"--json with --files", {"--files", "--json", "tape.wav"}, 1, "--json and --files do not go together"},
        {"unknown option", {"-x", "tape.wav"}, 1, "Usage"},
        {"an option after the recording", {"tape.wav", "--channel", "0"}, 1, "'0'"},
        {"-- ends the options", {"--", "-x"}, 3, "-x: No such file or directory"},
        {"bad polarity", {"--polarity", "sideways", "tape.wav"}, 1, "sideways"},
        {"channel 0", {"--channel", "0", "tape.wav"}, 1, "'0'"},
        {"channel it lacks", {"--channel", "2", "tape.wav"}, 1, "tape.wav"},
        {"missing", {"absent.wav"}, 3, "absent.wav"},
        {"folder", {"folder"}, 3, "folder: not a regular file"},
        {"not audio", {"text.wav"}, 4, "text.wav: not an audio file"},
        {"empty", {"empty.flac"}, 4, "empty.flac"},
        {"rate too low", {"low.wav"}, 4, "low.wav: the sample rate of 16000 Hz"},
        {"output is the input", {"-o", "tape.wav", "tape.wav"}, 5, "tape.wav: is the recording itself"},
        {"output folder missing", {"-o", "nowhere/x.tap", "tape.wav"}, 5,
         "nowhere/x.tap: cannot create a file in its folder: No such file or directory"},
        {"picture folder missing", {"--plot", "nowhere/p.svg", "tape.wav"}, 5,
         "nowhere/p.svg: cannot create a file in its folder: No such file or directory"},
        {"picture folder is a file", {"--plot", "tape.wav/p.svg", "tape.wav"}, 5,
         "tape.wav/p.svg: cannot create a file in its folder: Not a directory"},
        {"output is a folder", {"-o", "folder", "tape.wav"}, 5, "folder: is not a regular file"},
        {"output is a FIFO", {"-o", "pipe", "tape.wav"}, 5, "pipe: is not a regular file"},
        {"picture is the input", {"--plot", "tape.wav", "tape.wav"}, 5, "tape.wav: is the recording itself"},
        {"picture is a FIFO", {"--plot", "pipe", "tape.wav"}, 5, "pipe: is not a regular file"},
        {"noise only", {"noise.wav"}, 6, "noise.wav: no tape signal found"},
        {"silence only", {"silence.flac"}, 6, "silence.flac: no tape signal found"},
        {"cut short", {"cut.wav"}, 6, "cut.wav"},
        {"standard input without -o", {"-"}, 1, "reading standard input needs -o FILE.tap"},
        {"standard input empty", {"-o", "x.tap", "-"}, 4, "standard input: not an audio file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = tapescan(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No TAP file, no picture and no temporary file is left by a failed run.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_NE(entry.path().extension(), ".tap") << entry.path();
            EXPECT_NE(entry.path().extension(), ".svg") << entry.path();
            EXPECT_NE(entry.path().filename().string().rfind(".tapescan-", 0), 0u) << entry.path();
        }
    }
    EXPECT_EQ(read_file(dir / "tape.wav"), wav);
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

// A write that fails partway (here a file size limit) leaves neither the TAP file nor a temporary one.
TEST(Statuses, FailedWriteLeavesNothing)
{
    TempDir dir;
    ASSERT_TRUE(write_audio((dir / "tape.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    RunOptions options;
    options.dir = dir.path();
    options.file_size_limit = 20000;  // below the TAP file of the recording (about 40 KB)
    const RunResult r = test_support::run_program(TAPESCAN_PATH, {"-o", "out.tap", "tape.wav"}, options);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("out.tap: cannot write"), std::string::npos) << r.err;
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), "tape.wav");
}

// A recording long enough that no scan of it ends before a signal sent once part of it is in.
const std::string& long_wav()
{
    static const std::string wav = [] {
        TempDir dir;
        Signal tape = small().signal;
        for (int copy = 0; copy < 5; ++copy)
            tape.samples.insert(tape.samples.end(), small().signal.samples.begin(), small().signal.samples.end());
        if (!write_audio((dir / "long.wav").string(), tape, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, &tape)) return std::string();
        return read_file(dir / "long.wav");
    }();
    return wav;
}

// Each signal that stops a run ends it as that signal would, with every temporary file removed
// (two channels: eight of them) and no TAP file: tapescan reads a stereo WAV stream whose first
// third has gone into the pipe, which stays open, when the signal comes.
TEST(Statuses, InterruptLeavesNothing)
{
    ASSERT_FALSE(long_wav().empty());
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        RunOptions options;
        options.dir = dir.path();
        options.input = long_wav().substr(0, long_wav().size() / 3);
        options.hold_stdin_open = true;
        options.steps = {{.wait_for_input_taken = true, .signal = signal}};
        options.timeout_seconds = 30;
        const RunResult r = test_support::run_program(TAPESCAN_PATH, {"-o", "out.tap", "-"}, options);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.steps_taken, 1u);
        if (signal == SIGINT) {
            // Ctrl-C ends a stream from standard input there: the TAP file of what was read, alone.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
            EXPECT_GT(fs::file_size(dir / "out.tap"), 20u);
        } else {
            EXPECT_EQ(r.status, 128 + signal) << r.err;
            EXPECT_TRUE(fs::is_empty(dir.path()));
        }
    }
}

// A WAV or AU stream piped into "tapescan -" gives the TAP file that the same recording gives by
// name, and the report names standard input.
TEST(StandardInput, GivesTheTapFileOfTheRecordingByName)
{
    struct Case {
        const char* name;
        int format;
        double rate;
    };
    for (const Case& c : {Case{"tape.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
                          Case{"tape.au", SF_FORMAT_AU | SF_FORMAT_PCM_24, 48000}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(write_audio((dir / c.name).string(), replay(small().signal, c.rate), c.format));
        const RunResult by_name = tapescan(dir, {"-q", "-o", "by-name.tap", c.name});
        ASSERT_EQ(by_name.status, 0) << by_name.err;
        RunOptions options;
        options.dir = dir.path();
        options.input = read_file(dir / c.name);
        const RunResult piped = test_support::run_program(TAPESCAN_PATH, {"-o", "piped.tap", "-"}, options);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(piped.out.rfind("standard input: ", 0), 0u) << piped.out;
        EXPECT_NE(piped.out.find("Written piped.tap\n"), std::string::npos) << piped.out;
        EXPECT_EQ(read_file(dir / "piped.tap"), read_file(dir / "by-name.tap"));
        EXPECT_EQ(round_trip(dir, c.name, small().programs), "");
    }
}

// Ctrl-C while tapescan waits for more of a stream: in its header it ends the run as the interrupt
// would, with no TAP file and no temporary file left; halfway through its samples it ends the
// recording there, and the TAP file of what was read is left alone. Halfway means after 65536
// frames, a whole number of blocks for any block size that is a power of two up to that: the
// read the interrupt ends then returns nothing.
TEST(StandardInput, InterruptWhileWaitingEndsTheStream)
{
    TempDir dir;
    ASSERT_TRUE(write_audio((dir / "tape.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string wav = read_file(dir / "tape.wav");
    fs::remove(dir / "tape.wav");
    const std::size_t header = wav.find("data") + 8, frame = 2;  // 16-bit mono
    ASSERT_GT(wav.size(), header + 65536 * frame);
    for (std::size_t sent : {std::size_t(0), std::size_t(30), header + 65536 * frame}) {
        SCOPED_TRACE(sent);
        RunOptions options;
        options.dir = dir.path();
        options.input = wav.substr(0, sent);
        options.hold_stdin_open = true;  // more never comes, and the stream never ends
        options.steps = {{.wait_for_input_taken = true, .signal = SIGINT}};
        options.timeout_seconds = 20;
        const RunResult r = test_support::run_program(TAPESCAN_PATH, {"-o", "out.tap", "-"}, options);
        EXPECT_FALSE(r.timed_out);
        if (sent <= header) {
            EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
            EXPECT_TRUE(fs::is_empty(dir.path()));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("Written out.tap\n"), std::string::npos) << r.out;
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        }
    }
}

TEST(Statuses, HelpAndVersion)
{
    TempDir dir;
    const RunResult help = tapescan(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tapescan", 0), 0u) << help.out;
    const RunResult version = tapescan(dir, {"-v"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tapescan (turbotape ", 0), 0u) << version.out;
}

TEST(Report, StereoWithTheTapeOnTheSecondChannel)
{
    TempDir dir;
    const Signal tape = replay(small().signal, 48000);
    const Signal hiss = noise(static_cast<double>(tape.samples.size()) / 48000, 48000, 4);
    ASSERT_TRUE(write_audio((dir / "side A.flac").string(), hiss, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, &tape));
    fs::create_directory(dir / "out");
    write_file(dir / "out/side A.tap", "an older file");

    RunOptions options;
    options.dir = dir / "out";
    const RunResult r = test_support::run_program(TAPESCAN_PATH, {"--plot", "pulses.svg", "../side A.flac"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : {"../side A.flac: FLAC", "48000 Hz, 2 channels", "Channel: 2\n",
                             "Polarity: normal (chosen from the signal)\n", "Between the clusters: ", "Written side A.tap\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The short cluster near 204 us, the long one near 340 us, the speed near 100 %.
    const auto at = r.out.find("Short pulses: ");
    ASSERT_NE(at, std::string::npos);
    double short_us = 0, long_us = 0, speed = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "Short pulses: %lf us %*s long pulses: %lf us %*s tape speed %lf", &short_us,
                          &long_us, &speed),
              3)
        << r.out;
    EXPECT_NEAR(short_us, 204, 8);
    EXPECT_NEAR(long_us, 340, 10);
    EXPECT_NEAR(speed, 100, 4);

    const std::string svg = read_file(dir / "out/pulses.svg");
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("threshold 266 us"), std::string::npos);
    EXPECT_NE(svg.find(">short 2"), std::string::npos);
    EXPECT_NE(svg.find(">long 3"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(round_trip(dir, "side A.flac", small().programs, {"-q", "--channel", "2"}), "");
}

TEST(Report, QuietPrintsNothing)
{
    TempDir dir;
    ASSERT_TRUE(write_audio((dir / "t.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const RunResult r = tapescan(dir, {"-q", "-o", "x.tap", "t.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "x.tap").substr(0, 13), std::string("C64-TAPE-RAW\x01", 13));
}

// A file cut short is read up to its end, with a warning that gives the length read and the one
// its header announces: libsndfile measures a cut WAV or AIFF file by what is there, so the
// header's own word counts. A cut Ogg file announces no length libsndfile can find, and none is
// printed as if it were one. The TAP file holds what was there.
TEST(Report, CutAndLyingFilesAreReadAsFarAsTheyGo)
{
    TempDir dir;
    const double whole_seconds = static_cast<double>(small().signal.samples.size()) / small().signal.rate;
    const struct {
        const char* name;
        int format;
        bool announces;  // a length the warning gives
    } cases[] = {
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true},
        {"cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_audio((dir / "whole").string(), small().signal, c.format));
        const std::string whole = read_file(dir / "whole");
        write_file(dir / c.name, whole.substr(0, whole.size() * 3 / 4));
        const RunResult cut = tapescan(dir, {"-q", c.name});
        EXPECT_EQ(cut.status, 0) << cut.err;
        double read_seconds = 0, announced_seconds = 0;
        const std::string warning = std::string("tapescan: ") + c.name + ": the recording ends after %lf s, its header announces ";
        ASSERT_GE(std::sscanf(cut.err.c_str(), (warning + "%lf s").c_str(), &read_seconds, &announced_seconds), 1) << cut.err;
        EXPECT_LT(read_seconds, whole_seconds * 0.8);
        EXPECT_GT(read_seconds, whole_seconds * 0.6);
        if (c.announces) EXPECT_NEAR(announced_seconds, whole_seconds, 0.05) << cut.err;
        else EXPECT_NE(cut.err.find("its header announces no length that can be right\n"), std::string::npos) << cut.err;
        const std::string tap = read_file(dir / (fs::path(c.name).stem().string() + ".tap"));
        ASSERT_GT(tap.size(), 20u);
        EXPECT_EQ(turbotape::format::read_le32(reinterpret_cast<const unsigned char*>(tap.data()) + 16), tap.size() - 20);
    }

    // A data chunk that claims more than the file holds: read as far as it goes, and told.
    ASSERT_TRUE(write_audio((dir / "lying.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::string wav = read_file(dir / "lying.wav");
    ASSERT_EQ(wav.substr(36, 4), "data");
    wav.replace(40, 4, "\xF0\xFF\xFF\x7F");
    write_file(dir / "lying.wav", wav);
    const RunResult lying = tapescan(dir, {"-q", "-o", "lying.tap", "lying.wav"});
    EXPECT_NE(lying.err.find("lying.wav: the recording ends after"), std::string::npos) << lying.err;
    EXPECT_EQ(round_trip(dir, "lying.wav", small().programs), "");
}

// Pulses in TAP version 1 data: a non-zero byte, or a zero and three bytes of a length.
std::uint64_t tap_pulses(const std::string& tap)
{
    std::uint64_t n = 0;
    for (std::size_t i = 20; i < tap.size(); ++n) i += tap[i] == 0 ? 4 : 1;
    return n;
}

// A recording with noise around the tape: the report's histogram and counts cover every pulse of
// the TAP file, not only those of its tape-like stretches, and the JSON document says the same.
TEST(Report, CountsCoverEveryPulseOfTheTapFile)
{
    TempDir dir;
    Signal recording = noise(3, 44100, 5);
    recording.samples.insert(recording.samples.end(), small().signal.samples.begin(), small().signal.samples.end());
    const Signal tail = noise(2, 44100, 6);
    recording.samples.insert(recording.samples.end(), tail.samples.begin(), tail.samples.end());
    ASSERT_TRUE(write_audio((dir / "noisy.wav").string(), recording, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const RunResult r = tapescan(dir, {"noisy.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::uint64_t pulses = tap_pulses(read_file(dir / "noisy.tap"));
    EXPECT_NE(r.out.find("Pulses: " + std::to_string(pulses) + "\n"), std::string::npos) << r.out;
    std::uint64_t rows = 0;
    const std::size_t histogram = r.out.find("Pulse lengths:\n");
    ASSERT_NE(histogram, std::string::npos);
    // Its rows are indented; the lines after it are not.
    for (std::size_t at = r.out.find('\n', histogram) + 1; r.out.compare(at, 2, "  ") == 0; at = r.out.find('\n', at) + 1)
        rows += std::stoull(r.out.substr(at + 16));
    EXPECT_EQ(rows, pulses) << r.out;
    // The noise shows: more pulses between the clusters and outside them than the tape alone has.
    EXPECT_GT(pulses_between(r.out), 1000u) << r.out;

    const RunResult json = tapescan(dir, {"noisy.wav", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = parse_json(json.out);
    ASSERT_TRUE(report) << json.out;
    EXPECT_EQ((*report)["pulses"].number, static_cast<double>(pulses));
    EXPECT_LT((*report)["clusters"]["tape_like_pulses"].number, static_cast<double>(pulses));
    double binned = (*report)["histogram"]["shorter"].number + (*report)["histogram"]["longer"].number;
    for (const auto& bin : (*report)["histogram"]["bins"].items) binned += bin["pulses"].number;
    EXPECT_EQ(binned, static_cast<double>(pulses));
}

// Several recordings: each to a TAP file named after it, one report each, an empty line between
// them, and the worst status; options may follow them. With --json, an array of one object each.
TEST(Recordings, SeveralEachToItsOwnTapFile)
{
    TempDir dir;
    ASSERT_TRUE(write_audio((dir / "tape.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio((dir / "noise.wav").string(), noise(3, 44100, 9), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    fs::create_directory(dir / "in");
    ASSERT_TRUE(write_audio((dir / "in/side.flac").string(), small().signal, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));

    const RunResult r = tapescan(dir, {"tape.wav", "noise.wav", "in/side.flac", "--polarity", "normal"});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(r.err, "tapescan: noise.wav: no tape signal found, nothing written\n");
    const std::size_t second = r.out.find("\n\nin/side.flac: FLAC");
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("tape.wav: WAV", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Written tape.tap\n"), std::string::npos);
    EXPECT_NE(r.out.find("Written side.tap\n", second), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "noise.tap"));
    EXPECT_EQ(round_trip(dir, "tape.wav", small().programs), "");
    EXPECT_EQ(round_trip(dir, "in/side.flac", small().programs), "");

    const RunResult json = tapescan(dir, {"--json", "tape.wav", "noise.wav", "in/side.flac"});
    EXPECT_EQ(json.status, 6) << json.err;
    const auto reports = parse_json(json.out);
    ASSERT_TRUE(reports) << json.out;
    ASSERT_EQ(reports->items.size(), 3u) << json.out;
    EXPECT_EQ(reports->items[0]["tap_file"].text, "tape.tap");
    EXPECT_EQ(reports->items[1]["recording"].text, "noise.wav");
    EXPECT_EQ(reports->items[1]["status"].number, 6);
    EXPECT_EQ(reports->items[1]["error"].text, "noise.wav: no tape signal found, nothing written");
    EXPECT_EQ(reports->items[2]["recording"].text, "in/side.flac");
    EXPECT_EQ(reports->items[2]["tap_file"].text, "side.tap");

    // One recording, its options after it: one object, no array.
    const RunResult one = tapescan(dir, {"tape.wav", "-o", "one.tap", "--json"});
    EXPECT_EQ(one.status, 0) << one.err;
    const auto single = parse_json(one.out);
    ASSERT_TRUE(single) << one.out;
    EXPECT_EQ((*single)["tap_file"].text, "one.tap");
    EXPECT_EQ((*single)["polarity"].text, "normal");
    EXPECT_TRUE(fs::exists(dir / "one.tap"));
}

// An output named through a symbolic link replaces the file the link leads to; the link stays.
TEST(Outputs, SymbolicLinksAreFollowed)
{
    TempDir dir;
    ASSERT_TRUE(write_audio((dir / "tape.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    fs::create_directory(dir / "kept");
    write_file(dir / "kept/tape.tap", "an older file");
    fs::create_symlink("kept/tape.tap", dir / "tape.tap");
    fs::create_symlink("kept/new.svg", dir / "pulses.svg");  // its target does not exist yet
    const RunResult r = tapescan(dir, {"-q", "--plot", "pulses.svg", "tape.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "tape.tap"));
    EXPECT_TRUE(fs::is_symlink(dir / "pulses.svg"));
    EXPECT_EQ(read_file(dir / "kept/tape.tap").substr(0, 12), "C64-TAPE-RAW");
    EXPECT_EQ(read_file(dir / "kept/new.svg").rfind("<svg", 0), 0u);
    EXPECT_EQ(round_trip(dir, "tape.wav", small().programs), "");
}

// Started with standard input and error closed, tapescan opens them on /dev/null first: else the
// picture's file would take descriptor 2, and the warning about the cut recording would go into it.
TEST(Outputs, ClosedStandardDescriptorsTakeNoFile)
{
    TempDir dir;
    ASSERT_TRUE(write_audio((dir / "whole.wav").string(), small().signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string wav = read_file(dir / "whole.wav");
    write_file(dir / "cut.wav", wav.substr(0, wav.size() * 3 / 4));
    RunOptions options;
    options.dir = dir.path();
    const RunResult r = test_support::run_program(
        "/bin/sh", {"-c", "exec \"$0\" -q --plot p.svg cut.wav <&- 2>&-", TAPESCAN_PATH}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "p.svg").rfind("<svg", 0), 0u);
    EXPECT_EQ(read_file(dir / "cut.tap").substr(0, 12), "C64-TAPE-RAW");
}

struct FormatCase {
    const char* name;
    int format;
    double rate;
};

TEST(Formats, EveryProgramComesBack)
{
    const FormatCase cases[] = {
        {"wav8_44100", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100},
        {"wav24_96000", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000},
        {"wav32_48000", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000},
        {"float_22050", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050},
        {"aiff_32000", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000},
        {"ogg_44100", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = std::string(c.name) + ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF  ? ".aiff"
                                                        : (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG ? ".ogg"
                                                                                                          : ".wav");
        ASSERT_TRUE(write_audio((dir / name).string(), replay(small().signal, c.rate), c.format));
        EXPECT_EQ(round_trip(dir, name, small().programs), "");
    }
}

// Stand-alone recordings put ROM-format blocks with three pulse lengths of their own in front of
// each program; auto polarity must still pick the edges of the Turbo Tape part, also with noise
// and silence before and after.
TEST(Polarity, ChosenRightOnStandAloneRecordingsInNoise)
{
    const auto programs = random_programs({900}, 8);
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        std::vector<std::string> args = {"-s"};
        if (inverted) args.push_back("-i");
        Signal tape = record(programs, args);
        ASSERT_FALSE(tape.samples.empty());
        scale(tape, 0.4 / peak(tape));
        Signal recording = noise(3, 44100, 2);
        recording.samples.insert(recording.samples.end(), 44100, 0.0);
        recording.samples.insert(recording.samples.end(), tape.samples.begin(), tape.samples.end());
        const Signal tail = noise(2, 44100, 3);
        recording.samples.insert(recording.samples.end(), tail.samples.begin(), tail.samples.end());

        TempDir dir;
        ASSERT_TRUE(write_audio((dir / "s.wav").string(), recording, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        const RunResult r = tapescan(dir, {"s.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(inverted ? "Polarity: inverted (chosen" : "Polarity: normal (chosen"), std::string::npos) << r.out;
        EXPECT_EQ(round_trip(dir, "s.wav", programs), "");
        // Told the wrong polarity, short pulses beside long ones land between the clusters, in
        // thousands beside those of the noise, which both directions count alike.
        const RunResult wrong = tapescan(dir, {"--polarity", inverted ? "normal" : "inverted", "s.wav"});
        ASSERT_EQ(wrong.status, 0) << wrong.err;
        EXPECT_LT(pulses_between(r.out) + 3000, pulses_between(wrong.out)) << r.out << wrong.out;
    }
}

}  // namespace
