// tapecast: lists C64 program files, P00 files and T64 archives, or records the chosen programs
// into one Turbo Tape WAV file.
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_checks.hpp"
#include "common/open_file.hpp"
#include "listing.hpp"
#include "selection_dialogue.hpp"
#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/recording.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/descriptor.hpp"

namespace tapecast {

namespace {

namespace containers = turbotape::containers;
namespace encode = turbotape::encode;

// Exit statuses.
constexpr int status_success = 0;
constexpr int status_usage = 1;
constexpr int status_output = 5;

void help()
{
    std::printf("Usage: tapecast -h|-v\n");
    std::printf("       tapecast -l file [file...]\n");
    std::printf("       tapecast [-i] [-s] -o output_file_name file [file...]\n");
    std::printf("Options:\n");
    std::printf("       -h: show this help message and exit successfully\n");
    std::printf("       -i: generate an inverted waveform\n");
    std::printf("       -l: list files' contents\n");
    std::printf("       -o output_file_name[.wav]: use output_file_name.wav as output\n");
    std::printf("       -s: create stand-alone files\n");
    std::printf("       -v: show version and copyright info and exit successfully\n");
}

void version()
{
    std::printf("TAPECAST version 1.2, Copyright (C) 2026 the turbotape developers\n");
    std::printf("This program is free software, distributed under the MIT License.\n");
    std::printf("See the file LICENSE for its terms.\n");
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
        std::printf("Skipping %.*s%s: it ends at address 65536, which a Turbo Tape header cannot hold\n",
                    int(input_name.size()), input_name.data(), name_in_parentheses(entry).c_str());
    }
};

// The output WAV file of a conversion run.
struct Output {
    std::string name;
    turbotape::io::Descriptor fd;
};

// Creates (or truncates) the output, mode 0644, positioned at byte 44 behind the room for the
// header; false after printing the message. A FIFO without a reader fails at once instead of
// waiting for one, and an output that cannot seek back to its header is refused as well.
bool open_output(Output& output)
{
    output.fd = programs::open_without_waiting(output.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output.fd.is_open() && ::lseek(output.fd.get(), turbotape::format::wav::header_size, SEEK_SET) < 0)
        output.fd.reset();
    if (output.fd.is_open()) return true;
    std::printf("Could not create file %s\n", output.name.c_str());
    return false;
}

// Closes and deletes the output file (the run recorded nothing, or its output is broken).
void remove_output(Output& output)
{
    output.fd.reset();
    ::unlink(output.name.c_str());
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
    const Output& output;
    encode::Recording& recording;
};

// Names the kind of one input and lists it (no conversion) or records it; false when the output broke.
bool process_input(Conversion* conversion, const char* argument)
{
    turbotape::io::Descriptor fd = open_input(argument);
    if (!fd.is_open()) {
        std::printf("Could not open file %s\n", argument);
        return true;
    }
    auto input = containers::ProgramInput::from_descriptor(fd.get());
    switch (input.kind()) {
    case containers::InputKind::t64: std::printf("%s: T64 file\n", argument); break;
    case containers::InputKind::p00: std::printf("%s: P00 file\n", argument); break;
    case containers::InputKind::program_file: std::printf("%s: program file\n", argument); break;
    case containers::InputKind::not_recognised:
        std::printf("%s is not a recognized file type\n", argument);
        return true;
    }
    if (conversion == nullptr) {
        print_listing(input);
        return true;
    }
    std::vector<unsigned> chosen;
    if (input.kind() == containers::InputKind::t64) {
        // An archive of exactly one used entry is recorded without a question.
        chosen = encode::automatic_selection(input);
        if (chosen.empty()) chosen = ask_for_entries(input);
    }
    auto recorded = conversion->recording.record_input(input, argument, chosen);
    if (!recorded) report_output_failure(conversion->output, recorded.error());
    return recorded.ok();
}

int run(int argc, char** argv)
{
    bool show_help = false, show_version = false, list = false;
    encode::SignalOptions options;
    bool have_output = false;
    std::string output_argument;
    int option;
    // "+": options end at the first file name, also where the environment asks for permutation.
    while ((option = ::getopt(argc, argv, "+hilo:sv")) != -1) {
        switch (option) {
        case 'h': show_help = true; break;
        case 'i': options.inverted = true; break;
        case 'l': list = true; break;
        case 'o':
            output_argument = optarg;
            have_output = true;
            break;
        case 's': options.stand_alone = true; break;
        case 'v': show_version = true; break;
        default: help(); return status_usage;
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
    int current_argument = optind;
    if (current_argument >= argc) {
        std::printf("No input files specified!\n");
        help();
        return status_usage;
    }
    if (list) {
        for (; current_argument < argc; ++current_argument) process_input(nullptr, argv[current_argument]);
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
    if (!open_output(output)) return status_output;

    encode::WavFileSink sink(output.fd.get());
    PrintingObserver observer;
    encode::Recording recording(sink, options, observer);
    Conversion conversion{output, recording};
    for (; current_argument < argc; ++current_argument) {
        if (!process_input(&conversion, argv[current_argument])) {
            remove_output(output);
            return status_output;
        }
    }
    if (!recording.started()) {
        remove_output(output);
        return status_success;
    }
    if (auto finished = sink.finish(); !finished) {
        report_output_failure(output, finished.error());
        remove_output(output);
        return status_output;
    }
    if (!output.fd.reset()) {
        std::printf("Could not write file %s\n", output.name.c_str());
        ::unlink(output.name.c_str());
        return status_output;
    }
    return status_success;
}

}  // namespace

}  // namespace tapecast

int main(int argc, char** argv) { return tapecast::run(argc, argv); }
