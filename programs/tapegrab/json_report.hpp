// The --json document: what a run found and wrote, printed on standard output in place of the
// transcript.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tapegrab/conversion.hpp"

namespace tapegrab {

struct JsonReport {
    std::string recording;                // the recording's name as given
    OutputMode mode = OutputMode::p00;
    std::optional<std::string> archive;   // T64 mode: the archive written
    const RunResult* run = nullptr;       // null when the run did not start
    std::vector<std::string> messages;    // problems that belong to no file
    int status = 0;                       // the exit status
    bool rom_format = false;              // -r: each file's entry tells its format and repair
};

// Prints the document, one object, with a line end after it.
void print_json_report(const JsonReport& report);

}  // namespace tapegrab
