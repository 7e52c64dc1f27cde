// tapescan: turns cassette recordings in any audio format libsndfile reads into C64 TAP files.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <getopt.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/file_checks.hpp"
#include "common/open_file.hpp"
#include "common/open_standard_descriptors.hpp"
#include "tapescan/audio_input.hpp"
#include "tapescan/histogram_picture.hpp"
#include "tapescan/json_report.hpp"
#include "tapescan/output_creation.hpp"
#include "tapescan/report.hpp"
#include "tapescan/scan.hpp"
#include "tapescan/scan_report.hpp"
#include "tapescan/tape_contents.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapescan {

namespace {

// The signal that stops the run (0 while none has come): the scan stops at the next block, the
// temporary files are removed, and the program then ends as that signal ends a program. Ctrl-C
// while a recording comes from standard input only ends the recording there instead.
volatile std::sig_atomic_t interrupted = 0;

void on_signal(int signal) { interrupted = signal; }

// A signal while the recording comes from standard input: a read waiting there for more would go
// on waiting (libsndfile repeats a read the signal broke off), so standard input becomes /dev/null,
// where this read and every later one end at once. The scan then finds the flag set.
void on_signal_reading_standard_input(int signal)
{
    const int saved_errno = errno;
    interrupted = signal;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    errno = saved_errno;
}

// The signals that end a run: Ctrl-C, a request to stop, the terminal gone, and a reader of the
// output gone (writing on would only fail).
constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Catches the stopping signals. One the program was started with ignored stays ignored (nohup
// and background jobs rely on that), except SIGPIPE: an output nobody reads ends the run.
void catch_stopping_signals(bool reading_standard_input)
{
    struct sigaction action {};
    action.sa_handler = reading_standard_input ? on_signal_reading_standard_input : on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : stopping_signals) sigaddset(&action.sa_mask, signal);
    for (int signal : stopping_signals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN && signal != SIGPIPE) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// Ends the program the way the signal ends one, once everything is cleaned up.
[[noreturn]] void end_by_signal(int signal)
{
    std::fflush(stdout);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);  // not reached: the signal ends the program
}

namespace scan = turbotape::scan;

// Exit statuses.
constexpr int status_ok = 0;
constexpr int status_usage = 1;
constexpr int status_cannot_open = 3;
constexpr int status_not_audio = 4;
constexpr int status_cannot_write = 5;
constexpr int status_no_signal = 6;

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: tapescan -h|--help\n"
                 "       tapescan -v|--version\n"
                 "       tapescan [--polarity auto|normal|inverted] [--channel N] [-o FILE.tap]\n"
                 "                [--plot FILE.svg] [--raw RATE:CHANNELS:ENCODING]\n"
                 "                [-q|-v|--json|--files] RECORDING|-\n"
                 "       tapescan [OPTIONS] RECORDING...\n"
                 "Measures the pulses of cassette recordings (WAV, FLAC, Ogg Vorbis, AIFF...)\n"
                 "and writes them as C64 TAP files, each named after its recording. With -, a\n"
                 "WAV or AU stream (or with --raw one without a header) is read from standard\n"
                 "input as it arrives, and -o must name the TAP file; Ctrl-C then ends the\n"
                 "recording there and keeps what was read.\n"
                 "Options may follow the recordings; -- ends them.\n"
                 "  --polarity P   which edges delimit a pulse; auto (default) chooses from the signal\n"
                 "  --channel N    the channel to read, from 1; default: the one with the stronger tape signal\n"
                 "  -o FILE.tap    the TAP file of the one recording; default: its name with .tap, in this folder\n"
                 "  --plot FILE    also draw the one recording's histogram of pulse lengths as an SVG picture\n"
                 "  --raw R:C:E    the recordings have no header: R samples per second, C channels, each\n"
                 "                 sample stored as E, one of s8 u8 s16le s16be s24le s24be s32le s32be\n"
                 "                 f32le f32be f64le f64be (as arecord -t raw -f S16_LE... writes them)\n"
                 "  -q             print nothing but errors\n"
                 "  -v             with a recording: also list where clicks and dropouts were\n"
                 "  --json         print the report as JSON (an array for several recordings)\n"
                 "  --files        print each file the moment its data end, as the recording is read\n");
}

void version()
{
    std::printf("tapescan (turbotape %s), Copyright (C) 2026 the turbotape developers\n"
                "This program is free software, distributed under the MIT License.\n",
                TURBOTAPE_VERSION);
}

// The recording's base name with .tap in place of its extension.
std::string default_output(const std::string& recording)
{
    return std::filesystem::path(recording).filename().replace_extension(".tap").string();
}

struct Options {
    scan::ScanSettings settings;
    std::string output_name, plot_name;
    bool quiet = false;
    bool list_repair_places = false;  // -v with a recording
    bool json = false;
    bool files = false;  // each file's line as it is found
    std::optional<RawLayout> raw;  // the recordings' layout, when they have no header
    std::vector<std::string> recordings;
};

// Scans the recording named argument ("-": standard input) into its TAP file and returns the exit
// status. Its messages go to standard error as they come, its JSON object (report or failure) to
// json_objects when the options ask for JSON.
int scan_one(const std::string& argument, const Options& options, std::vector<std::string>& json_objects)
{
    // "-" is standard input, whose stream has no name to give the TAP file one.
    const bool from_standard_input = argument == "-";
    const std::string input_name = from_standard_input ? "standard input" : argument;
    auto fail = [&](int status, const std::string& file, const std::string& reason) {
        std::fprintf(stderr, "tapescan: %s: %s\n", file.c_str(), reason.c_str());
        if (options.json) json_objects.push_back(failure_json(input_name, status, file + ": " + reason));
        return status;
    };
    const std::string output_name = options.output_name.empty() ? default_output(input_name) : options.output_name;
    const std::string& plot_name = options.plot_name;

    // Only regular files by name: a FIFO or a device would block, or never end. Standard input is
    // read as whatever it is, a pipe as well.
    turbotape::io::Descriptor named_fd;
    if (!from_standard_input) {
        named_fd = programs::open_without_waiting(input_name.c_str(), O_RDONLY);
        struct stat st;
        if (!named_fd.is_open()) return fail(status_cannot_open, input_name, std::strerror(errno));
        if (::fstat(named_fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail(status_cannot_open, input_name, "not a regular file");
    }
    const int input_fd = from_standard_input ? STDIN_FILENO : named_fd.get();

    auto input = AudioInput::open(input_fd, options.raw);
    // The header may have been cut short by the signal: that is no verdict on the recording.
    if (interrupted) return status_ok;
    if (!input)
        return fail(status_not_audio, input_name,
                    (input.error().kind == turbotape::ErrorKind::not_recognised ? "not an audio file that can be read: "
                                                                                 : "cannot be read: ") +
                        input.error().detail);
    const scan::ScanSettings& settings = options.settings;
    auto session = scan::ScanSession::start(input->sample_rate(), input->channels(), settings);
    if (!session && session.error().kind == turbotape::ErrorKind::invalid_input && settings.channel)
        return fail(status_usage, input_name,
                    "has " + std::to_string(input->channels()) + " channel(s), there is no channel " +
                        std::to_string(*settings.channel + 1));
    if (!session) return fail(status_not_audio, input_name, session.error().detail);
    if (programs::is_same_file(output_name, input_fd))
        return fail(status_cannot_write, output_name, "is the recording itself, it is not replaced");
    if (programs::exists_but_not_regular(output_name))
        return fail(status_cannot_write, output_name, "is not a regular file, it is not replaced");
    if (!plot_name.empty() && programs::is_same_file(plot_name, input_fd))
        return fail(status_cannot_write, plot_name, "is the recording itself, it is not replaced");
    if (!plot_name.empty() && programs::exists_but_not_regular(plot_name))
        return fail(status_cannot_write, plot_name, "is not a regular file, it is not replaced");
    // The picture's file is made now, so that a folder that cannot take it is found before the scan.
    std::optional<programs::OutputFile> plot_file;
    if (!plot_name.empty()) {
        auto created = create_output_file(plot_name);
        if (!created) return fail(status_cannot_write, plot_name, created.error().detail);
        plot_file = std::move(created.value());
    }

    ScanWatch watch;
    watch.interrupted = &interrupted;
    if (from_standard_input) watch.ending_signal = SIGINT;
    if (options.files)
        watch.file_found = [](const std::string& line) {
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        };
    auto outcome = scan_recording(*input, *session, output_name, watch);
    if (!outcome && outcome.error().kind == turbotape::ErrorKind::interrupted) return status_ok;
    // Ctrl-C ended the stream: what was read is the recording, and the run goes on with it.
    const bool ended_by_signal = watch.ending_signal != 0 && interrupted == watch.ending_signal;
    if (ended_by_signal) interrupted = 0;
    if (!outcome) {
        const turbotape::Error& error = outcome.error();
        switch (error.kind) {
        case turbotape::ErrorKind::cannot_read: return fail(status_not_audio, input_name, "cannot be read: " + error.detail);
        case turbotape::ErrorKind::invalid_input: return fail(status_no_signal, input_name, error.detail + ", nothing written");
        default: return fail(status_cannot_write, output_name, error.detail);
        }
    }
    // What the TAP file holds, read back from it, for the report that lists it (nothing without one).
    std::vector<TapeFile> files;
    if (!options.quiet) {
        auto listed = list_tape_files(output_name, &interrupted);
        if (interrupted) return status_ok;
        if (listed) files = std::move(listed.value());
    }
    const ScanReport report = describe_scan(input_name, *input, *outcome, !settings.polarity, output_name, std::move(files));
    // A stream ended by Ctrl-C is short of its header's length by choice (a sound card's stream
    // announces the longest length there is).
    if (const std::string warning = cut_short_warning(report); !warning.empty() && !ended_by_signal)
        std::fprintf(stderr, "tapescan: %s: %s\n", input_name.c_str(), warning.c_str());
    if (options.json) json_objects.push_back(report_json(report));
    else if (!options.quiet) std::fputs(report_text(report, options.list_repair_places).c_str(), stdout);
    if (plot_file) {
        const std::string svg = histogram_svg(report);
        const bool written = turbotape::io::write_all(plot_file->descriptor(), svg.data(), svg.size());
        if (interrupted) return status_ok;
        if (!written || !plot_file->commit()) return fail(status_cannot_write, plot_name, "cannot be written");
    }
    return status_ok;
}

// Reads the command line into options; the exit status of a run that ends there, if it does.
std::optional<int> parse_command_line(int argc, char** argv, Options& options)
{
    enum { polarity_option = 256, channel_option, plot_option, json_option, files_option, raw_option, version_option };
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, version_option},
        {"polarity", required_argument, nullptr, polarity_option},
        {"channel", required_argument, nullptr, channel_option},
        {"plot", required_argument, nullptr, plot_option},
        {"json", no_argument, nullptr, json_option},
        {"files", no_argument, nullptr, files_option},
        {"raw", required_argument, nullptr, raw_option},
        {nullptr, 0, nullptr, 0},
    };
    bool show_help = false, show_version = false;
    int option;
    // The leading "-" hands over the recordings in place, wherever they stand among the options,
    // whatever POSIXLY_CORRECT says; "--" ends the options.
    while ((option = ::getopt_long(argc, argv, "-hvo:q", long_options, nullptr)) != -1) {
        switch (option) {
        case 1: options.recordings.push_back(optarg); break;
        case 'h': show_help = true; break;
        case 'v': options.list_repair_places = true; break;
        case version_option: show_version = true; break;
        case 'o': options.output_name = optarg; break;
        case 'q': options.quiet = true; break;
        case plot_option: options.plot_name = optarg; break;
        case json_option: options.json = true; break;
        case files_option: options.files = true; break;
        case polarity_option:
            if (std::strcmp(optarg, "auto") == 0) options.settings.polarity.reset();
            else if (std::strcmp(optarg, "normal") == 0) options.settings.polarity = scan::Polarity::normal;
            else if (std::strcmp(optarg, "inverted") == 0) options.settings.polarity = scan::Polarity::inverted;
            else {
                std::fprintf(stderr, "tapescan: --polarity must be auto, normal or inverted, not '%s'\n", optarg);
                return status_usage;
            }
            break;
        case raw_option: {
            const RawLayoutParse parse = parse_raw_layout(optarg, AudioInput::most_channels);
            if (parse.layout) {
                options.raw = parse.layout;
                break;
            }
            switch (parse.error) {
            case RawLayoutError::unknown_encoding:
                std::fprintf(stderr, "tapescan: --raw: '%s' has no encoding of these: %s\n", optarg,
                             raw_encoding_names().c_str());
                break;
            case RawLayoutError::too_many_channels:
                std::fprintf(stderr, "tapescan: --raw: '%s' has more than %d channels\n", optarg, AudioInput::most_channels);
                break;
            case RawLayoutError::malformed:
                std::fprintf(stderr, "tapescan: --raw needs RATE:CHANNELS:ENCODING, such as 48000:2:s16le, not '%s'\n",
                             optarg);
                break;
            }
            return status_usage;
        }
        case channel_option: {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(optarg, &end, 10);
            if (errno != 0 || end == optarg || *end != '\0' || n < 1 || n > 65535) {
                std::fprintf(stderr, "tapescan: --channel needs a channel number from 1, not '%s'\n", optarg);
                return status_usage;
            }
            options.settings.channel = static_cast<int>(n - 1);
            break;
        }
        default: usage(stderr); return status_usage;
        }
    }
    for (int i = optind; i < argc; ++i) options.recordings.push_back(argv[i]);
    if (show_help) return usage(stdout), status_ok;
    // -v alone is the version, as it always was; with a recording it lists the repairs' places.
    if (show_version || (options.list_repair_places && options.recordings.empty())) return version(), status_ok;

    auto refuse = [](const char* message) {
        std::fprintf(stderr, "tapescan: %s\n", message);
        return status_usage;
    };
    if (options.recordings.empty()) {
        refuse("no recording named");
        usage(stderr);
        return status_usage;
    }
    if (options.quiet && options.json) return refuse("-q and --json do not go together");
    if (options.quiet && options.files) return refuse("-q and --files do not go together");
    if (options.json && options.files) return refuse("--json and --files do not go together");
    const bool several = options.recordings.size() > 1;
    if (several && !options.output_name.empty()) return refuse("-o names the TAP file of one recording only");
    if (several && !options.plot_name.empty()) return refuse("--plot names the picture of one recording only");
    if (options.output_name.empty() &&
        std::find(options.recordings.begin(), options.recordings.end(), "-") != options.recordings.end())
        return refuse("reading standard input needs -o FILE.tap");
    // Recordings of one name in different folders would write the same TAP file.
    std::map<std::string, std::string> recording_of_output;
    for (const std::string& recording : options.recordings) {
        const auto [at, added] = recording_of_output.emplace(default_output(recording), recording);
        if (!added) {
            std::fprintf(stderr, "tapescan: %s: would be the TAP file of both %s and %s\n", at->first.c_str(),
                         at->second.c_str(), recording.c_str());
            return status_usage;
        }
    }
    return std::nullopt;
}

// The run; it returns early once a stopping signal has come.
int run(int argc, char** argv)
{
    Options options;
    if (auto status = parse_command_line(argc, argv, options)) return *status;

    // Caught from here on, since a recording from standard input may keep the program waiting.
    catch_stopping_signals(options.recordings.size() == 1 && options.recordings.front() == "-");
    // Past a file size limit, writes fail and are reported instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    int status = status_ok;
    std::vector<std::string> json_objects;
    for (std::size_t i = 0; i < options.recordings.size(); ++i) {
        // One report after another, an empty line between them.
        if (i > 0 && !options.quiet && !options.json) std::fputs("\n", stdout);
        status = std::max(status, scan_one(options.recordings[i], options, json_objects));
        if (interrupted) return status;
    }
    if (options.json) std::fputs(json_document(json_objects, options.recordings.size() > 1).c_str(), stdout);
    return status;
}

}  // namespace

}  // namespace tapescan

int main(int argc, char** argv)
{
    // Without descriptors 0, 1 and 2 a file opened here could take their place.
    if (!programs::open_standard_descriptors()) return tapescan::status_cannot_write;
    const int status = tapescan::run(argc, argv);
    std::fflush(stdout);
    if (tapescan::interrupted) tapescan::end_by_signal(tapescan::interrupted);
    return status;
}
