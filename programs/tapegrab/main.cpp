// tapegrab: decodes the Turbo Tape files of one WAV or TAP recording (with -r, the ROM-format
// files too) into .prg, P00 or T64 files.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/open_file.hpp"
#include "common/open_standard_descriptors.hpp"
#include "tapegrab/conversion.hpp"
#include "tapegrab/json_report.hpp"
#include "tapegrab/output_naming.hpp"
#include "tapegrab/t64_output.hpp"
#include "tapegrab/transcript.hpp"
#include "turbotape/containers/t64_builder.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

// Set by the stop signals' handler; the decoder and the naming dialogue poll it.
volatile std::sig_atomic_t interrupted = 0;

}  // namespace

namespace tapegrab {

namespace {

namespace decode = turbotape::decode;

// Exit statuses.
constexpr int status_ok = 0;
constexpr int status_usage = 1;
constexpr int status_too_many_arguments = 2;
constexpr int status_cannot_open = 3;  // also when the standard descriptors cannot be opened
constexpr int status_not_a_recording = 4;
constexpr int status_cannot_write_archive = 5;
constexpr int status_damaged = 8;  // a checksum error, a cut-off program or an output file not written

// The signals that end a run as the end of the recording would.
constexpr std::array stop_signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// "+" stops the option reader at the first argument that is not an option.
constexpr const char* option_string = "+adhin:o:prt:v";

// Values of the long options that have no short form.
constexpr int option_prg = 256;
constexpr int option_json = 257;

constexpr std::array<option, 5> long_options = {{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {"prg", no_argument, nullptr, option_prg},
    {"json", no_argument, nullptr, option_json},
    {nullptr, 0, nullptr, 0},
}};

void help()
{
    std::printf("Usage: tapegrab -h|-v\n");
    std::printf("       tapegrab [-i] [-r] [-o dir] [-p|--prg|-d|-t file[.t64] [-n name]] [--json] [input .WAV file]\n");
    std::printf("Options:\n");
    std::printf("       -a: enters adjust mode\n");
    std::printf("       -d: obsolete, for backwards compatibility only\n");
    std::printf("       -h, --help: show this help message and exit successfully\n");
    std::printf("       -i: tell TAPEGRAB that the .WAV file has inverted waveform\n");
    std::printf("       -n name: choose the internal name of the .t64 file\n");
    std::printf("       -o dir: write the output files into the folder dir\n");
    std::printf("       -p: output to .pXX files (PC64 emulator files, XX ranges\n           from 00 to 99)\n");
    std::printf("       --prg: output to .prg files named after the tape, without asking\n");
    std::printf("       -r: also decode files in the C64 ROM's own tape format\n");
    std::printf("       -t file[.t64]: output to file.t64\n");
    std::printf("       -v, --version: show version and copyright info and exit successfully\n");
    std::printf("       --json: with -p, -t or --prg, print what was found as JSON\n");
}

void version()
{
    std::printf("TAPEGRAB version 1.2, Copyright (C) 2026 the turbotape developers\n");
    std::printf("This program is free software, distributed under the MIT License.\n");
    std::printf("See the file LICENSE for its terms.\n\n");
    std::printf("This product uses functions for reducing the filenames to 8\n");
    std::printf("characters written by the author of the PC64 emulator\n");
}

void on_stop_signal(int) { interrupted = 1; }

// Catches the stop signals, but leaves one alone that was ignored when the program started (as
// nohup leaves SIGHUP). Interrupted reads and writes restart; a question waiting for its answer
// polls the flag.
void catch_stop_signals()
{
    for (int signal_number : stop_signals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

// Opens a recording read-only. A FIFO or device would block or never end, so anything that is not
// a regular file is refused like a file that cannot be opened.
turbotape::io::Descriptor open_recording(const char* name)
{
    turbotape::io::Descriptor fd = programs::open_without_waiting(name, O_RDONLY);
    struct stat st;
    if (!fd.is_open() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return fd;
}

// True when an argument after the recording's name looks like an option ("-" alone names a file).
bool option_after_file_name(int argc, char** argv, int first_file)
{
    // After "--" every argument is a file name.
    if (first_file > 1 && std::strcmp(argv[first_file - 1], "--") == 0) return false;
    for (int i = first_file + 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0') return true;
    return false;
}

int run(int argc, char** argv)
{
    bool show_help = false, show_version = false, adjust = false, inverted = false, p00 = false, t64 = false;
    bool prg = false, json = false, rom_format = false;
    int obsolete_options = 0;  // each -d prints its line once the options are read, unless --json
    std::string t64_name, folder;
    std::optional<std::string> tape_name;

    int option;
    while ((option = ::getopt_long(argc, argv, option_string, long_options.data(), nullptr)) != -1) {
        switch (option) {
        case 'a': adjust = true; break;
        case 'd': ++obsolete_options; break;
        case 'h': show_help = true; break;
        case 'v': show_version = true; break;
        case 'i': inverted = true; break;
        case 'p': p00 = true; break;
        case 'r': rom_format = true; break;
        case 'n': tape_name = optarg; break;
        case 'o': folder = optarg; break;
        case 't': t64 = true; t64_name = optarg; break;
        case option_prg: prg = true; break;
        case option_json: json = true; break;
        default:
            for (; obsolete_options > 0; --obsolete_options) std::printf("Option -d obsolete, ignoring\n");
            help();
            return status_usage;
        }
    }
    if (!json)
        for (; obsolete_options > 0; --obsolete_options) std::printf("Option -d obsolete, ignoring\n");
    if (show_help) return help(), status_ok;
    if (show_version) return version(), status_ok;

    // Caught before any file is created, so that no stop signal can leave a temporary one behind.
    catch_stop_signals();
    // Past a file size limit, writes fail and are reported instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    if (adjust) return std::printf("Adjust mode is not allowed on MS-DOS"), status_usage;
    if (p00 && t64) {
        std::printf("The options -p and -t cannot be used together\n");
        return help(), status_usage;
    }
    if (prg && (p00 || t64)) {
        std::printf("The option --prg cannot be used along with -p or -t\n");
        return help(), status_usage;
    }
    if (tape_name && !t64) {
        std::printf("The option -n can only be used along with -t\n");
        return help(), status_usage;
    }
    if (json && !(p00 || t64 || prg)) {
        std::printf("The option --json can only be used along with -p, -t or --prg\n");
        return help(), status_usage;
    }
    const int arguments = argc - optind;
    if (arguments == 0) return std::printf("You must specify the input file name!\n"), status_cannot_open;
    if (arguments > 1) {
        if (option_after_file_name(argc, argv, optind)) {
            std::printf("Options come before the file names\n");
            return help(), status_usage;
        }
        std::printf("Too many arguments\n");
        return help(), status_too_many_arguments;
    }

    const OutputMode mode = t64   ? OutputMode::t64
                            : p00 ? OutputMode::p00
                            : prg ? OutputMode::prg_from_tape
                                  : OutputMode::prg_dialogue;
    const std::string input_file = argv[optind];
    Transcript transcript(json, ::isatty(STDOUT_FILENO) == 1);
    JsonReport report{input_file, mode, std::nullopt, nullptr, {}, status_ok, rom_format};
    // The status, with the document printed first under --json.
    const auto ending = [&](int status) {
        if (json) {
            for (std::string& message : transcript.take_problems()) report.messages.push_back(std::move(message));
            report.status = status;
            print_json_report(report);
        }
        return status;
    };

    turbotape::io::Descriptor input = open_recording(input_file.c_str());
    if (!input.is_open()) {
        transcript.problem("Could not open file %s\n", input_file.c_str());
        return ending(status_cannot_open);
    }

    RunResult result;
    decode::DecodingSession session(input.get(), {inverted, rom_format}, interrupted);
    const decode::RecordingInfo& recording = session.recording();
    if (recording.kind == decode::RecordingKind::wav_other_format) {
        transcript.problem("TAPEGRAB will only convert WAV files in this format:\n"
                           "PCM uncompressed, mono, 8 bits/sample, 44100 samples/second.\n"
                           "%s has a different format\n",
                           input_file.c_str());
        transcript.problem("tapescan reads %s and turns it into a TAP file that TAPEGRAB reads\n", input_file.c_str());
        return ending(status_not_a_recording);
    }
    if (recording.kind == decode::RecordingKind::unknown) {
        transcript.problem("%s is not a WAV or a TAP file\n", input_file.c_str());
        return ending(status_not_a_recording);
    }
    if (recording.kind == decode::RecordingKind::tap && recording.tap_version > decode::latest_tap_version) {
        transcript.problem("%s is a TAP file of version %u; TAPEGRAB reads versions 0 and 1 only\n", input_file.c_str(),
                           unsigned(recording.tap_version));
        return ending(status_not_a_recording);
    }

    OutputNaming naming(transcript, folder, input.get(), interrupted);
    std::unique_ptr<T64Output> archive;
    if (mode == OutputMode::t64) {
        archive = T64Output::prepare(transcript, naming.in_folder(turbotape::containers::complete_t64_name(t64_name)),
                                     input.get());
        if (!archive) return ending(status_cannot_write_archive);
    }

    Conversion conversion(transcript, input_file, mode, naming, archive.get());
    // A recording that cannot be read to its end ends where the reading failed, as it would at
    // its end: the files before are kept and the summary counts them.
    (void)session.run(conversion);
    result = std::move(conversion.result());
    input.reset();
    bool archive_failed = false;
    if (archive) {
        const bool has_files = archive->collection().file_count() > 0;
        archive_failed = !archive->finish(tape_name);
        // No file reached an archive that could not be written.
        if (archive_failed) result.converted_files = result.checksum_errors = 0;
        else if (has_files) report.archive = archive->archive_name();
    }
    report.run = &result;
    print_summary(transcript, result, input_file, mode);
    if (archive_failed || result.archive_failed) return ending(status_cannot_write_archive);
    if (result.checksum_errors > 0 || result.cut_off || result.output_failed || !result.broken_files.empty())
        return ending(status_damaged);
    return ending(status_ok);
}

}  // namespace

}  // namespace tapegrab

int main(int argc, char** argv)
{
    // Without them, the recording or an output could take descriptor 0 or 1: the dialogue would
    // read its answers from the recording, or the messages would go into an output.
    if (!programs::open_standard_descriptors()) return tapegrab::status_cannot_open;
    int status = tapegrab::run(argc, argv);
    std::fflush(stdout);
    return status;
}
