// Where tapegrab's messages go: standard output, as lines of text, or (with --json) nowhere but
// into the document, which keeps the problems among them.
#pragma once

#include <string>
#include <vector>

#include "turbotape/c64_file.hpp"

namespace tapegrab {

class Transcript {
public:
    // json: the lines are not printed; terminal: standard output is a terminal, on which the
    // control characters of C64 names are shown escaped.
    Transcript(bool json, bool terminal) : json_(json), terminal_(terminal) {}

    bool json() const { return json_; }

    // A line of the run's progress, printf style.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);

    // A line telling of a problem: printed as any other, and kept (without its line end) for the
    // document with --json.
    [[gnu::format(printf, 2, 3)]] void problem(const char* format, ...);

    // The problems kept since the last call.
    std::vector<std::string> take_problems();

    // A C64 name up to its first zero byte as the transcript shows it: its bytes as they are, or
    // on a terminal with each control character (below 32, 127, and 128 to 159) as \xNN.
    std::string c64_name(const turbotape::C64Name& name) const;

private:
    bool json_;
    bool terminal_;
    std::vector<std::string> problems_;
};


}  // namespace tapegrab
