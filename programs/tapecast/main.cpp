// tapecast: lists C64 program files, P00 files and T64 archives, or records the chosen programs
// into one Turbo Tape WAV file.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/open_file.hpp"
#include "turbotape/io/descriptor.hpp"
#include "tapecast/directory.hpp"
#include "tapecast/globals.hpp"
#include "tapecast/kind_detection.hpp"
#include "tapecast/selection.hpp"
#include "tapecast/turbo_writer.hpp"
#include "tapecast/wav_output.hpp"

namespace tapecast {

namespace {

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
// destroy the input before it is read. Links are caught, since the files are compared, not names.
bool output_is_an_input(const std::string& output_file_name, char** inputs, int input_count)
{
    struct stat output_status;
    if (::stat(output_file_name.c_str(), &output_status) != 0) return false;
    for (int i = 0; i < input_count; ++i) {
        struct stat input_status;
        if (::stat(inputs[i], &input_status) == 0 && input_status.st_dev == output_status.st_dev &&
            input_status.st_ino == output_status.st_ino)
            return true;
    }
    return false;
}

// The state of a conversion run that spans all input files.
struct Recording {
    int uscita = -1;
    std::string output_file_name;
    int first_done = 0;
};

// Silence between programs, none in front of the first; false when the output broke.
bool separate(Recording& recording)
{
    if (recording.first_done) {
        add_silence(recording.uscita);
        return !output_failed();
    }
    recording.first_done = 1;
    return true;
}

// Records one program; false when the output broke.
bool record(Recording& recording, int ingresso, const char* argument, int start_address, int end_address,
            long offset, const char* entry_name)
{
    long missing = convert(ingresso, recording.uscita, start_address, end_address, offset, entry_name);
    if (output_failed()) return false;
    if (missing != 0)
        std::printf("Warning: %s ends %ld bytes early; the missing bytes are recorded as 0\n", argument, missing);
    return true;
}

// Converts the chosen entries of a T64 archive; false when the output broke.
bool convert_t64(Recording& recording, int ingresso, const char* argument)
{
    int used_entries = get_used_entries(ingresso);
    int total = get_total_entries(ingresso);
    empty_list();
    int start_address, end_address;
    long offset;
    char entry_name[17];
    if (used_entries == 1) {
        for (int count = 1; count <= total; ++count)
            if (get_entry(count, ingresso, &start_address, &end_address, &offset, entry_name))
                set_range(count, count, ingresso);
    } else {
        get_range_from_keyboard(ingresso);
    }
    for (int count : files_to_convert) {
        if (!get_entry(count, ingresso, &start_address, &end_address, &offset, entry_name)) continue;
        if (!separate(recording)) return false;
        std::printf("Converting %d (%s)\n", count, entry_name);
        if (!record(recording, ingresso, argument, start_address, end_address, offset, entry_name)) return false;
    }
    return true;
}

// Converts the one program of a P00 or program file; false when the output broke.
bool convert_single(Recording& recording, int ingresso, const char* argument)
{
    if (!separate(recording)) return false;
    std::printf("Converting %s\n", argument);
    int start_address, end_address;
    long offset;
    char entry_name[17];
    if (!get_entry(1, ingresso, &start_address, &end_address, &offset, entry_name)) return true;
    return record(recording, ingresso, argument, start_address, end_address, offset, entry_name);
}

// Opens an input read-only. Every field is reached by a seek, so a FIFO, socket or terminal
// cannot serve; it is opened without waiting for a writer and refused like a file that cannot be
// opened.
turbotape::io::Descriptor open_input(const char* argument)
{
    turbotape::io::Descriptor fd = programs::open_without_waiting(argument, O_RDONLY);
    struct stat status;
    if (!fd.is_open() || ::fstat(fd.get(), &status) != 0) return {};
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) return {};
    return fd;
}

// Names the kind of one input and lists or converts it; false when the output broke.
bool process_input(Recording* recording, const char* argument)
{
    turbotape::io::Descriptor ingresso = open_input(argument);
    if (!ingresso.is_open()) {
        std::printf("Could not open file %s\n", argument);
        return true;
    }
    filetype type = detect_type(ingresso.get());
    switch (type) {
    case t64: std::printf("%s: T64 file\n", argument); break;
    case p00: std::printf("%s: P00 file\n", argument); break;
    case prg: std::printf("%s: program file\n", argument); break;
    case not_a_valid_file: std::printf("%s is not a recognized file type\n", argument); return true;
    }
    if (recording == nullptr) {
        list_contents(ingresso.get());
        return true;
    }
    if (type == t64) return convert_t64(*recording, ingresso.get(), argument);
    return convert_single(*recording, ingresso.get(), argument);
}

int run(int argc, char** argv)
{
    int show_help = 0, show_version = 0, list = 0;
    bool have_output = false;
    std::string output_argument;
    int option;
    // "+": options end at the first file name, also where the environment asks for permutation.
    while ((option = ::getopt(argc, argv, "+hilo:sv")) != -1) {
        switch (option) {
        case 'h': show_help = 1; break;
        case 'i': inverted_waveform = 1; break;
        case 'l': list = 1; break;
        case 'o':
            output_argument = optarg;
            have_output = true;
            break;
        case 's': stand_alone = 1; break;
        case 'v': show_version = 1; break;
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

    Recording recording;
    recording.output_file_name = wav_output_name(output_argument);
    if (output_is_an_input(recording.output_file_name, argv + current_argument, argc - current_argument)) {
        std::printf("%s is also an input file\n", recording.output_file_name.c_str());
        return status_output;
    }
    recording.uscita = open_output(recording.output_file_name);
    if (recording.uscita < 0) return status_output;

    for (; current_argument < argc; ++current_argument) {
        if (!process_input(&recording, argv[current_argument])) {
            remove_output(recording.uscita, recording.output_file_name);
            return status_output;
        }
    }
    if (!recording.first_done) {
        remove_output(recording.uscita, recording.output_file_name);
        return status_success;
    }
    if (!create_WAV(recording.uscita)) {
        remove_output(recording.uscita, recording.output_file_name);
        return status_output;
    }
    if (::close(recording.uscita) != 0) {
        std::printf("Could not write file %s\n", recording.output_file_name.c_str());
        ::unlink(recording.output_file_name.c_str());
        return status_output;
    }
    return status_success;
}

}  // namespace

}  // namespace tapecast

int main(int argc, char** argv) { return tapecast::run(argc, argv); }
