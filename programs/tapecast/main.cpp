// tapecast: lists C64 program files, P00 files and T64 archives, or records the chosen programs
// into one WAV file, in the Turbo Tape format or in the C64 ROM's own.
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_checks.hpp"
#include "common/open_file.hpp"
#include "common/open_standard_descriptors.hpp"
#include "common/output_file.hpp"
#include "json_listing.hpp"
#include "listing.hpp"
#include "selection_dialogue.hpp"
#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/program_name.hpp"
#include "turbotape/encode/recording.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapecast {

namespace {

// The number of the signal that asked the run to stop, 0 while none did. The recording stops
// before its next program, the temporary output is removed, and the program then ends by that
// signal.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number) { stop_signal = signal_number; }

// The signals that end a conversion run cleanly.
constexpr std::array stop_signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

namespace containers = turbotape::containers;
namespace encode = turbotape::encode;

// Exit statuses.
constexpr int status_success = 0;
constexpr int status_usage = 1;
constexpr int status_output = 5;

// Begins the names of the temporary outputs.
constexpr std::string_view program_name = "tapecast";

void help()
{
    std::printf("Usage: tapecast -h|-v\n");
    std::printf("       tapecast -l file [file...]\n");
    std::printf("       tapecast [-i] [-r|-s] -o output_file_name file [file...]\n");
    std::printf("Options:\n");
    std::printf("       -h: show this help message and exit successfully\n");
    std::printf("       -i: generate an inverted waveform\n");
    std::printf("       -l: list files' contents\n");
    std::printf("       -o output_file_name[.wav]: use output_file_name.wav as output\n");
    std::printf("       -r: record in the C64 ROM's own tape format\n");
    std::printf("       -s: create stand-alone files\n");
    std::printf("       -v: show version and copyright info and exit successfully\n");
}

void version()
{
    std::printf("TAPECAST version 1.2, Copyright (C) 2026 the turbotape developers\n");
    std::printf("This program is free software, distributed under the MIT License.\n");
    std::printf("See the file LICENSE for its terms.\n");
}

// The stop signals as a set, for the question that waits for its answer.
sigset_t stop_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : stop_signals) sigaddset(&set, signal_number);
    return set;
}

// Catches the stop signals, but leaves one alone that was ignored when the program started (as
// nohup leaves SIGHUP). Without SA_RESTART, so that a write to a standard output that nobody reads
// ends at once as well.
void catch_stop_signals()
{
    for (int signal_number : stop_signals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

// Ends the program the way the stop signal that arrived would have, had it not been caught.
[[noreturn]] void end_by_stop_signal()
{
    const int signal_number = stop_signal;
    std::fflush(stdout);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);  // not reached: the signal's default action ends the program
}

// True when the file that the output name reaches is also one of the inputs: replacing it would
// destroy the input before it is read.
bool output_is_an_input(const std::string& output_file_name, char** inputs, int input_count)
{
    for (int i = 0; i < input_count; ++i)
        if (programs::is_same_file(output_file_name, inputs[i])) return true;
    return false;
}

// The text naming an entry in a message: " (NAME)", or nothing when the entry has no name.
std::string name_in_parentheses(const containers::ProgramEntry& entry)
{
    if (entry.name.text_without_trailing_spaces().empty()) return {};
    return " (" + entry.name.text() + ")";
}

// Prints the progress of a recording.
class PrintingObserver final : public encode::RecordingObserver {
public:
    explicit PrintingObserver(encode::TapeFormat format) : format_(format) {}

    void recording_program_file(std::string_view input_name) override
    {
        std::printf("Converting %.*s\n", int(input_name.size()), input_name.data());
    }
    void recording_archive_entry(std::string_view, const containers::ProgramEntry& entry) override
    {
        std::printf("Converting %u (%s)\n", entry.number, entry.name.text().c_str());
    }
    void bytes_missing(std::string_view input_name, std::uint64_t count) override
    {
        std::printf("Warning: %.*s ends %llu bytes early; the missing bytes are recorded as 0\n",
                    int(input_name.size()), input_name.data(), static_cast<unsigned long long>(count));
    }
    void program_ends_at_65536(std::string_view input_name, const containers::ProgramEntry& entry) override
    {
        std::printf("Skipping %.*s%s: it ends at address 65536, which a %s header cannot hold\n",
                    int(input_name.size()), input_name.data(), name_in_parentheses(entry).c_str(),
                    format_ == encode::TapeFormat::rom ? "ROM tape" : "Turbo Tape");
    }

private:
    encode::TapeFormat format_;
};

// The output WAV file of a conversion run: written to a temporary file that takes its name only
// when the recording is complete.
struct Output {
    std::string name;
    programs::OutputFile file;
};

// Creates the output's temporary file, positioned at byte 44 behind the room for the header;
// false after printing the message. A FIFO, a device or a folder of the output's name is refused
// without being opened.
bool open_output(Output& output)
{
    auto created = programs::OutputFile::create(output.name, program_name);
    if (created && ::lseek(created->descriptor(), turbotape::format::wav::header_size, SEEK_SET) >= 0) {
        output.file = std::move(*created);
        return true;
    }
    std::printf("Could not create file %s\n", output.name.c_str());
    return false;
}

// The message for a broken output.
void report_output_failure(const Output& output, const turbotape::Error& error)
{
    if (error.kind == turbotape::ErrorKind::limit_reached)
        std::printf("%s would grow beyond the 4 GiB limit of a WAV file\n", output.name.c_str());
    else
        std::printf("Could not write file %s\n", output.name.c_str());
}

// Opens an input read-only. A FIFO, socket or terminal cannot serve, since its programs are read
// at their positions; it is opened without waiting for a writer and refused like a file that cannot
// be opened.
turbotape::io::Descriptor open_input(const char* argument)
{
    turbotape::io::Descriptor fd = programs::open_without_waiting(argument, O_RDONLY);
    struct stat status;
    if (!fd.is_open() || ::fstat(fd.get(), &status) != 0) return {};
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) return {};
    return fd;
}

// What a conversion run records into.
struct Conversion {
    encode::Recording& recording;
    bool name_after_files;  // -N
    sigset_t stop_signals;
};

// Opens one input into fd and names its kind; nothing (after the message) when it cannot be opened
// or is of no recognised kind.
std::optional<containers::ProgramInput> open_and_name(const char* argument, turbotape::io::Descriptor& fd)
{
    fd = open_input(argument);
    if (!fd.is_open()) {
        std::printf("Could not open file %s\n", argument);
        return std::nullopt;
    }
    auto input = containers::ProgramInput::from_descriptor(fd.get());
    switch (input.kind()) {
    case containers::InputKind::t64: std::printf("%s: T64 file\n", argument); break;
    case containers::InputKind::p00: std::printf("%s: P00 file\n", argument); break;
    case containers::InputKind::program_file: std::printf("%s: program file\n", argument); break;
    case containers::InputKind::not_recognised:
        std::printf("%s is not a recognized file type\n", argument);
        return std::nullopt;
    }
    return input;
}

// -l: names the kind of one input and lists what it holds.
void list_input(const char* argument)
{
    turbotape::io::Descriptor fd;
    if (auto input = open_and_name(argument, fd)) print_listing(*input);
}

// Names the kind of one input and records its programs (for an archive, those the user chooses);
// fails when the output broke or a stop signal arrived.
turbotape::Result<void> record_input(Conversion& conversion, const char* argument)
{
    turbotape::io::Descriptor fd;
    auto input = open_and_name(argument, fd);
    if (!input) return {};
    std::vector<unsigned> chosen;
    if (input->kind() == containers::InputKind::t64) {
        // An archive of exactly one used entry is recorded without a question.
        chosen = encode::automatic_selection(*input);
        if (chosen.empty()) chosen = ask_for_entries(*input, stop_signal, conversion.stop_signals);
    }
    std::optional<turbotape::C64Name> name;
    if (conversion.name_after_files) name = encode::program_name_from_file_name(argument);
    return conversion.recording.record_input(*input, argument, chosen, name);
}

// -l --json: every input in one JSON document, and nothing else on standard output.
void list_as_json(char** arguments, int count)
{
    JsonListing listing;
    for (int i = 0; i < count; ++i) {
        turbotape::io::Descriptor fd = open_input(arguments[i]);
        if (!fd.is_open())
            listing.add_unopened(arguments[i]);
        else
            listing.add(arguments[i], containers::ProgramInput::from_descriptor(fd.get()));
    }
    listing.finish();
}

// The first argument after the first file name that looks like an option, or nullptr. After "--"
// every argument is a file name.
const char* option_among_file_names(int argc, char** argv, int first_file, bool after_double_dash)
{
    if (after_double_dash) return nullptr;
    for (int i = first_file + 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0') return argv[i];
    return nullptr;
}

// The value of a long option that has no short form.
constexpr int option_json = 256;

constexpr std::array<struct option, 4> long_options = {{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {"json", no_argument, nullptr, option_json},
    {nullptr, 0, nullptr, 0},
}};

int run(int argc, char** argv)
{
    bool show_help = false, show_version = false, list = false, json = false, name_after_files = false;
    encode::SignalOptions options;
    bool have_output = false;
    std::string output_argument;
    const char* last_option_argument = nullptr;
    int option;
    // "+": options end at the first file name, also where the environment asks for permutation.
    while ((option = ::getopt_long(argc, argv, "+hilNo:rsv", long_options.data(), nullptr)) != -1) {
        switch (option) {
        case 'h': show_help = true; break;
        case 'i': options.inverted = true; break;
        case 'l': list = true; break;
        case 'N': name_after_files = true; break;
        case 'o':
            output_argument = optarg;
            last_option_argument = optarg;
            have_output = true;
            break;
        case 'r': options.format = encode::TapeFormat::rom; break;
        case 's': options.stand_alone = true; break;
        case 'v': show_version = true; break;
        case option_json: json = true; break;
        default: help(); return status_usage;
        }
    }
    int current_argument = optind;
    // getopt skips a "--" that ends the options; one that is the value of -o is not that.
    const bool after_double_dash = current_argument > 1 && std::strcmp(argv[current_argument - 1], "--") == 0 &&
                                   argv[current_argument - 1] != last_option_argument;
    if (current_argument < argc) {
        if (const char* misplaced = option_among_file_names(argc, argv, current_argument, after_double_dash)) {
            std::fprintf(stderr, "%s: %s: options come before the file names\n", argv[0], misplaced);
            help();
            return status_usage;
        }
    }
    if (show_help) {
        help();
        return status_success;
    }
    if (show_version) {
        version();
        return status_success;
    }
    if (current_argument >= argc) {
        std::printf("No input files specified!\n");
        help();
        return status_usage;
    }
    if (json && !list) {
        std::printf("The --json option works only with -l!\n");
        return status_usage;
    }
    // The ROM format needs no loader, and the loader's Turbo Tape file would not be there.
    if (options.format == encode::TapeFormat::rom && options.stand_alone) {
        std::printf("The -r and -s options cannot be used together!\n");
        return status_usage;
    }
    if (json) {
        list_as_json(argv + current_argument, argc - current_argument);
        return status_success;
    }
    if (list) {
        for (; current_argument < argc; ++current_argument) list_input(argv[current_argument]);
        return status_success;
    }
    if (!have_output) {
        std::printf("You must specify the output file with the -o option!\n");
        return status_usage;
    }

    Output output;
    output.name = encode::wav_file_name(output_argument);
    if (output_is_an_input(output.name, argv + current_argument, argc - current_argument)) {
        std::printf("%s is also an input file\n", output.name.c_str());
        return status_output;
    }
    // Caught before the temporary file exists, so that no signal can leave it behind.
    catch_stop_signals();
    if (!open_output(output)) return status_output;

    encode::WavFileSink sink(output.file.descriptor());
    PrintingObserver observer(options.format);
    encode::Recording recording(sink, options, observer, stop_signal);
    Conversion conversion{recording, name_after_files, stop_signal_set()};
    for (; current_argument < argc && stop_signal == 0; ++current_argument) {
        auto recorded = record_input(conversion, argv[current_argument]);
        if (!recorded && recorded.error().kind != turbotape::ErrorKind::interrupted) {
            report_output_failure(output, recorded.error());
            return status_output;
        }
    }
    // A stop signal: the temporary file goes, and the caller ends the program by that signal.
    if (stop_signal != 0) return status_success;
    // Nothing converted: no output, and a file of that name stays as it was.
    if (!recording.started()) return status_success;
    if (auto finished = sink.finish(); !finished) {
        report_output_failure(output, finished.error());
        return status_output;
    }
    // The messages go out before the output takes its name: a reader of standard output that has
    // gone is found here, by SIGPIPE, whatever the buffer still held.
    std::fflush(stdout);
    if (stop_signal != 0) return status_success;
    if (auto committed = output.file.commit(); !committed) {
        std::printf("Could not write file %s\n", output.name.c_str());
        return status_output;
    }
    return status_success;
}

}  // namespace

}  // namespace tapecast

int main(int argc, char** argv)
{
    // Without them, an output or input could take descriptor 1 and the messages would go into it.
    if (!programs::open_standard_descriptors()) return tapecast::status_output;
    const int status = tapecast::run(argc, argv);
    // The output is in place whole, or gone: end as the stop signal would have ended the program.
    if (tapecast::stop_signal != 0) tapecast::end_by_stop_signal();
    return status;
}
