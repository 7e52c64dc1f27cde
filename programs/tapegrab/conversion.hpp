// The conversion loop: every Turbo Tape file of the recording, found, reported and written out.
#pragma once

#include "turbotape/io/descriptor.hpp"

namespace tapegrab {

enum class OutputMode { prg, p00, t64 };

// What a finished run found; main turns it into the exit status.
struct RunResult {
    int converted_files = 0;
    int checksum_errors = 0;
    int skipped_files = 0;
    bool broken_file = false;     // the input ended inside a file's data
    bool write_failed = false;    // some output file could not be written completely
    bool archive_failed = false;  // T64 mode: the archive could not be written
};

// Runs the loop over ingresso (already checked, positioned and buffered) until end_of_file, closes
// the input, finishes the archive in T64 mode (tape_name may be nullptr) and prints the summary.
RunResult convert_recording(turbotape::io::Descriptor& input, const char* input_file, OutputMode mode,
                            const char* tape_name);

}  // namespace tapegrab
