// tapescan: turns a cassette recording in any audio format libsndfile reads into a C64 TAP file.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_checks.hpp"
#include "common/open_file.hpp"
#include "tapescan/audio_input.hpp"
#include "tapescan/report.hpp"
#include "tapescan/scan.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapescan {

namespace {

// Set by Ctrl-C: the scan stops at the next block and removes its temporary files.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

// Ctrl-C while the recording comes from standard input: a read waiting there for more would go on
// waiting (libsndfile repeats a read the signal broke off), so standard input becomes /dev/null,
// where this read and every later one end at once. The scan then finds the flag set.
void on_interrupt_reading_standard_input(int)
{
    const int saved_errno = errno;
    interrupted = 1;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    errno = saved_errno;
}

// Ends the run the way an interrupted program ends, once everything is cleaned up.
[[noreturn]] void end_interrupted()
{
    std::fflush(stdout);
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    std::_Exit(128 + SIGINT);  // not reached: the signal ends the program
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
                 "                [--plot FILE.svg] [-q|-v] RECORDING|-\n"
                 "Measures the pulses of a cassette recording (WAV, FLAC, Ogg Vorbis, AIFF...)\n"
                 "and writes them as a C64 TAP file. With -, a WAV or AU stream is read from\n"
                 "standard input as it arrives, and -o must name the TAP file.\n"
                 "  --polarity P   which edges delimit a pulse; auto (default) chooses from the signal\n"
                 "  --channel N    the channel to read, from 1; default: the one with the stronger tape signal\n"
                 "  -o FILE.tap    the TAP file; default: the recording's name with .tap, in this folder\n"
                 "  --plot FILE    also draw the histogram of pulse lengths as an SVG picture\n"
                 "  -q             print nothing but errors\n"
                 "  -v             with a recording: also list where clicks and dropouts were\n");
}

void version()
{
    std::printf("tapescan (turbotape %s), Copyright (C) 2026 the turbotape developers\n"
                "This program is free software, distributed under the MIT License.\n",
                TURBOTAPE_VERSION);
}

int fail(int status, const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "tapescan: %s: %s\n", file.c_str(), reason.c_str());
    return status;
}

// The recording's base name with .tap in place of its extension.
std::string default_output(const std::string& recording)
{
    return std::filesystem::path(recording).filename().replace_extension(".tap").string();
}

// Writes text to name; a file it opened but could not fill is removed again, and one it could not
// open is left as it was.
bool write_text_file(const std::string& name, const std::string& text)
{
    turbotape::io::Descriptor fd = programs::open_without_waiting(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd.is_open()) return false;
    if (turbotape::io::write_all(fd.get(), text.data(), text.size()) && fd.reset()) return true;
    ::unlink(name.c_str());
    return false;
}

int run(int argc, char** argv)
{
    enum { polarity_option = 256, channel_option, plot_option, version_option };
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, version_option},
        {"polarity", required_argument, nullptr, polarity_option},
        {"channel", required_argument, nullptr, channel_option},
        {"plot", required_argument, nullptr, plot_option},
        {nullptr, 0, nullptr, 0},
    };
    scan::ScanSettings settings;
    std::string output_name, plot_name;
    bool quiet = false, show_help = false, show_version = false, list_places = false;
    int option;
    while ((option = ::getopt_long(argc, argv, "+hvo:q", long_options, nullptr)) != -1) {
        switch (option) {
        case 'h': show_help = true; break;
        case 'v': list_places = true; break;
        case version_option: show_version = true; break;
        case 'o': output_name = optarg; break;
        case 'q': quiet = true; break;
        case plot_option: plot_name = optarg; break;
        case polarity_option:
            if (std::strcmp(optarg, "auto") == 0) settings.polarity.reset();
            else if (std::strcmp(optarg, "normal") == 0) settings.polarity = scan::Polarity::normal;
            else if (std::strcmp(optarg, "inverted") == 0) settings.polarity = scan::Polarity::inverted;
            else {
                std::fprintf(stderr, "tapescan: --polarity must be auto, normal or inverted, not '%s'\n", optarg);
                return status_usage;
            }
            break;
        case channel_option: {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(optarg, &end, 10);
            if (errno != 0 || end == optarg || *end != '\0' || n < 1 || n > 65535) {
                std::fprintf(stderr, "tapescan: --channel needs a channel number from 1, not '%s'\n", optarg);
                return status_usage;
            }
            settings.channel = static_cast<int>(n - 1);
            break;
        }
        default: usage(stderr); return status_usage;
        }
    }
    if (show_help) return usage(stdout), status_ok;
    // -v alone is the version, as it always was; with a recording it lists the repairs' places.
    if (show_version || (list_places && argc == optind)) return version(), status_ok;
    if (argc - optind != 1) {
        std::fprintf(stderr, argc == optind ? "tapescan: no recording named\n" : "tapescan: name one recording only\n");
        usage(stderr);
        return status_usage;
    }

    // "-" is standard input, whose stream has no name to give the TAP file one.
    const bool from_standard_input = std::strcmp(argv[optind], "-") == 0;
    const std::string input_name = from_standard_input ? "standard input" : argv[optind];
    if (output_name.empty() && from_standard_input) {
        std::fprintf(stderr, "tapescan: reading standard input needs -o FILE.tap\n");
        return status_usage;
    }
    if (output_name.empty()) output_name = default_output(input_name);

    // Caught from here on, since a recording from standard input may keep the program waiting.
    struct sigaction interrupt {};
    interrupt.sa_handler = from_standard_input ? on_interrupt_reading_standard_input : on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGINT, &interrupt, nullptr);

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

    auto input = AudioInput::open(input_fd);
    // The header may have been cut short by the interrupt: that is no verdict on the recording.
    if (interrupted) end_interrupted();
    if (!input)
        return fail(status_not_audio, input_name,
                    (input.error().kind == turbotape::ErrorKind::not_recognised ? "not an audio file that can be read: "
                                                                                 : "cannot be read: ") +
                        input.error().detail);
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

    // Past a file size limit, writes fail and are reported instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    auto outcome = scan_recording(*input, *session, output_name, &interrupted);
    if (!outcome && outcome.error().kind == turbotape::ErrorKind::interrupted) end_interrupted();
    if (!outcome) {
        const turbotape::Error& error = outcome.error();
        switch (error.kind) {
        case turbotape::ErrorKind::cannot_read: return fail(status_not_audio, input_name, "cannot be read: " + error.detail);
        case turbotape::ErrorKind::invalid_input: return fail(status_no_signal, input_name, error.detail + ", nothing written");
        default: return fail(status_cannot_write, output_name, error.detail);
        }
    }
    // libsndfile reads a cut file up to where it ends; the TAP file holds what was there.
    if (input->frames() > 0 && outcome->frames < static_cast<std::uint64_t>(input->frames()))
        std::fprintf(stderr, "tapescan: %s: the recording ends after %.1f s, its header announces %.1f s\n",
                     input_name.c_str(), static_cast<double>(outcome->frames) / input->sample_rate(),
                     static_cast<double>(input->frames()) / input->sample_rate());
    if (!quiet) std::fputs(report_text(input_name, *input, *outcome, !settings.polarity, output_name, list_places).c_str(), stdout);
    if (!plot_name.empty() && !write_text_file(plot_name, histogram_svg(*outcome))) {
        return fail(status_cannot_write, plot_name, "cannot be written");
    }
    return status_ok;
}

}  // namespace

}  // namespace tapescan

int main(int argc, char** argv)
{
    const int status = tapescan::run(argc, argv);
    std::fflush(stdout);
    return status;
}
