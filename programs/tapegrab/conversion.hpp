// The conversion loop: every Turbo Tape file of the recording, found, reported and written out.
#pragma once

#include <csignal>
#include <optional>
#include <string>

#include "tapegrab/t64_output.hpp"
#include "turbotape/decode/block_decoder.hpp"

namespace tapegrab {

enum class OutputMode { prg, p00, t64 };

// What a finished run found; main turns it into the exit status.
struct RunResult {
    int converted_files = 0;
    int checksum_errors = 0;
    int skipped_files = 0;
    bool broken_file = false;     // the recording ended inside a file's data
    bool write_failed = false;    // some output file could not be written completely
};

// Runs the loop until the recording ends, printing what it finds. In T64 mode the files go to
// archive (not null then); the caller finishes it and prints the summary.
RunResult convert_recording(turbotape::decode::BlockDecoder& decoder, const std::string& input_file,
                            OutputMode mode, T64Output* archive, const volatile std::sig_atomic_t& interrupted,
                            std::string& broken_file_name);

// The lines that end a run.
void print_summary(const RunResult& run, const std::string& input_file, OutputMode mode,
                   const std::string& broken_file_name);

}  // namespace tapegrab
