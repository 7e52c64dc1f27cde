// Running the built tapegrab in a scratch folder, and the texts it prints.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace e2e {

// Builds the exact texts that tests expect from the program, and runs it. A test composes its
// expectation from the constants and functions here, using the names and addresses it recorded,
// then compares it with what grab() captured. The match is literal, so a change to the program's
// wording, spacing or line breaks has to be made here too. Two helpers work on captured output
// instead: one masks the measured averages, the other reads one back as a number.
inline const std::string help_text =
    "Usage: tapegrab -h|-v\n"
    "       tapegrab [-i] [-r] [-o dir] [-p|--prg|-d|-t file[.t64] [-n name]] [--json] [input .WAV file]\n"
    "Options:\n"
    "       -a: enters adjust mode\n"
    "       -d: obsolete, for backwards compatibility only\n"
    "       -h, --help: show this help message and exit successfully\n"
    "       -i: tell TAPEGRAB that the .WAV file has inverted waveform\n"
    "       -n name: choose the internal name of the .t64 file\n"
    "       -o dir: write the output files into the folder dir\n"
    "       -p: output to .pXX files (PC64 emulator files, XX ranges\n           from 00 to 99)\n"
    "       --prg: output to .prg files named after the tape, without asking\n"
    "       -r: also decode files in the C64 ROM's own tape format\n"
    "       -t file[.t64]: output to file.t64\n"
    "       -v, --version: show version and copyright info and exit successfully\n"
    "       --json: with -p, -t or --prg, print what was found as JSON\n";

inline const std::string version_text =
    "TAPEGRAB version 1.2, Copyright (C) 2026 the turbotape developers\n"
    "This program is free software, distributed under the MIT License.\n"
    "See the file LICENSE for its terms.\n\n"
    "This product uses functions for reducing the filenames to 8\n"
    "characters written by the author of the PC64 emulator\n";

// Ends at the colon without a newline, so whatever the program prints next follows on the same
// line; expectations append it directly.
inline const std::string prompt =
    "Enter new name (without the extension .prg, enter an empty\nstring if you want to skip this file):";

inline std::string search(const std::string& input) { return "Searching for a Turbo Tape header in " + input + "...\n"; }

// "Found" and the two address lines; name is padded to the 16 bytes of the header.
inline std::string found(std::string name, int start, int end)
{
    // Pads short names and also cuts longer ones to 16. The trailing spaces are part of the
    // expected line.
    name.resize(16, ' ');
    char lines[160];
    // The format gives hex at least four digits: 2049 appears as 0801. With the name held to 16
    // bytes, the text fits well within the buffer.
    std::snprintf(lines, sizeof lines, "Found %s\nStart address: %d (hex %04x)\nEnd address: %d (hex %04x)\n",
                  name.c_str(), start, start, end, end);
    return lines;
}

inline std::string summary(const std::string& input, int converted, int checksum_errors, int skipped)
{
    return "End of file " + input + "\nFiles successfully converted: " + std::to_string(converted) +
           "\nFiles converted with checksum errors: " + std::to_string(checksum_errors) +
           "\nSkipped files: " + std::to_string(skipped) + "\n";
}

// The statistics lines with their averages left out (they depend on the signal's shape).
inline std::string without_averages(std::string out)
{
    const std::string label = "avg len = ";
    // The label stays in the text after a replacement, so the next search starts one past it;
    // starting at the same position would find it forever.
    for (std::size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
        std::size_t close = out.find(" us)", at);
        if (close == std::string::npos) break;
        // Replaces everything after the label up to and including the four characters of " us)",
        // so "avg len = 9.1 (206 us)" becomes "avg len = *".
        out.replace(at + label.size(), close + 4 - at - label.size(), "*");
    }
    return out;
}

// The average length in samples that the statistics line of bit value b shows; -1 without one.
inline double average_length(const std::string& out, int b)
{
    std::size_t line = out.find("Bit " + std::to_string(b) + ": count = ");
    if (line == std::string::npos) return -1;
    // Searching from the line found above skips the average of a bit value printed earlier.
    std::size_t at = out.find("avg len = ", line);
    // The label is 10 characters long; stod reads the number after it and stops at the first
    // character that cannot belong to it.
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 10));
}

// Runs tapegrab with args in dir, stdin fed with input.
inline test_support::RunResult grab(const test_support::TempDir& dir, const std::vector<std::string>& args,
                                    const std::string& input = "", long file_size_limit = -1)
{
    test_support::RunOptions options;
    options.dir = dir.path();
    options.input = input;
    options.timeout_seconds = 60;
    options.file_size_limit = file_size_limit;
    return test_support::run_program(TAPEGRAB_PATH, args, options);
}

}  // namespace e2e
