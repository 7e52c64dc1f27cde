// tapegrab: decodes the Turbo Tape files of one WAV or TAP recording into .prg, P00 or T64 files.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/open_file.hpp"
#include "tapegrab/conversion.hpp"
#include "tapegrab/t64_output.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

// Set by the SIGINT handler; the decoder and the naming dialogue poll it.
volatile std::sig_atomic_t interrupted = 0;

}  // namespace

namespace tapegrab {

namespace {

namespace decode = turbotape::decode;

// Exit statuses.
constexpr int status_ok = 0;
constexpr int status_usage = 1;
constexpr int status_too_many_arguments = 2;
constexpr int status_cannot_open = 3;
constexpr int status_not_a_recording = 4;
constexpr int status_cannot_write_archive = 5;
constexpr int status_damaged = 8;  // a checksum error, a cut-off program or an output file not written

// "+" stops the option reader at the first argument that is not an option.
constexpr const char* option_string = "+adhin:pt:v";

void help()
{
    std::printf("Usage: tapegrab -h|-v\n");
    std::printf("       tapegrab [-i] [-p|-d|-t file[.t64] [-n name]] [input .WAV file]\n");
    std::printf("Options:\n");
    std::printf("       -a: enters adjust mode\n");
    std::printf("       -d: obsolete, for backwards compatibility only\n");
    std::printf("       -h: show this help message and exit successfully\n");
    std::printf("       -i: tell TAPEGRAB that the .WAV file has inverted waveform\n");
    std::printf("       -n name: choose the internal name of the .t64 file\n");
    std::printf("       -p: output to .pXX files (PC64 emulator files, XX ranges\n           from 00 to 99)\n");
    std::printf("       -t file[.t64]: output to file.t64\n");
    std::printf("       -v: show version and copyright info and exit successfully\n");
}

void version()
{
    std::printf("TAPEGRAB version 1.2, Copyright (C) 2026 the turbotape developers\n");
    std::printf("This program is free software, distributed under the MIT License.\n");
    std::printf("See the file LICENSE for its terms.\n\n");
    std::printf("This product uses functions for reducing the filenames to 8\n");
    std::printf("characters written by the author of the PC64 emulator\n");
}

// Ctrl-C ends the run as the end of the input would.
void on_interrupt(int) { interrupted = 1; }

// Opens a recording read-only. A FIFO or device would block or never end, so anything that is not
// a regular file is refused like a file that cannot be opened.
turbotape::io::Descriptor open_recording(const char* name)
{
    turbotape::io::Descriptor fd = programs::open_without_waiting(name, O_RDONLY);
    struct stat st;
    if (!fd.is_open() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return fd;
}

int run(int argc, char** argv)
{
    bool show_help = false, show_version = false, adjust = false, inverted = false, p00 = false, t64 = false;
    std::string t64_name;
    std::optional<std::string> tape_name;

    int option;
    while ((option = ::getopt(argc, argv, option_string)) != -1) {
        switch (option) {
        case 'a': adjust = true; break;
        case 'd': std::printf("Option -d obsolete, ignoring\n"); break;
        case 'h': show_help = true; break;
        case 'v': show_version = true; break;
        case 'i': inverted = true; break;
        case 'p': p00 = true; break;
        case 'n': tape_name = optarg; break;
        case 't': t64 = true; t64_name = optarg; break;
        default: help(); return status_usage;
        }
    }
    if (show_help) return help(), status_ok;
    if (show_version) return version(), status_ok;

    // Interrupted reads and writes restart; a question waiting for its answer polls the flag.
    struct sigaction interrupt {};
    interrupt.sa_handler = on_interrupt;
    interrupt.sa_flags = SA_RESTART;
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGINT, &interrupt, nullptr);
    // Past a file size limit, writes fail and are reported instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    if (adjust) return std::printf("Adjust mode is not allowed on MS-DOS"), status_usage;
    if (p00 && t64) {
        std::printf("The options -p and -t cannot be used together\n");
        return help(), status_usage;
    }
    if (tape_name && !t64) {
        std::printf("The option -n can only be used along with -t\n");
        return help(), status_usage;
    }
    const int arguments = argc - optind;
    if (arguments == 0) return std::printf("You must specify the input file name!\n"), status_cannot_open;
    if (arguments > 1) {
        std::printf("Too many arguments\n");
        return help(), status_too_many_arguments;
    }

    const std::string input_file = argv[optind];
    turbotape::io::Descriptor input = open_recording(input_file.c_str());
    if (!input.is_open()) return std::printf("Could not open file %s\n", input_file.c_str()), status_cannot_open;

    RunResult result;
    {
        decode::DecodingSession session(input.get(), {inverted}, interrupted);
        const decode::RecordingKind kind = session.recording().kind;
        if (kind == decode::RecordingKind::wav_other_format) {
            std::printf("TAPEGRAB will only convert WAV files in this format:\n"
                        "PCM uncompressed, mono, 8 bits/sample, 44100 samples/second.\n"
                        "%s has a different format\n",
                        input_file.c_str());
            return status_not_a_recording;
        }
        if (kind == decode::RecordingKind::unknown) {
            std::printf("%s is not a WAV or a TAP file\n", input_file.c_str());
            return status_not_a_recording;
        }

        const OutputMode mode = t64 ? OutputMode::t64 : p00 ? OutputMode::p00 : OutputMode::prg;
        std::unique_ptr<T64Output> archive;
        if (mode == OutputMode::t64) {
            archive = T64Output::prepare(t64_name, input.get());
            if (!archive) return status_cannot_write_archive;
        }

        Conversion conversion(input_file, mode, archive.get(), interrupted);
        // A recording that cannot be read to its end ends where the reading failed, as it would
        // at its end: the files before are kept and the summary counts them.
        (void)session.run(conversion);
        result = conversion.result();
        input.reset();
        const bool archive_failed = archive && !archive->finish(tape_name);
        print_summary(result, input_file, mode);
        if (archive_failed) return status_cannot_write_archive;
    }
    if (result.checksum_errors > 0 || result.broken_file || result.write_failed) return status_damaged;
    return status_ok;
}

}  // namespace

}  // namespace tapegrab

int main(int argc, char** argv)
{
    int status = tapegrab::run(argc, argv);
    std::fflush(stdout);
    return status;
}
