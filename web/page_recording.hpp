// The page's making of recordings: what an input file holds, and the WAV file of the programs
// chosen from the inputs, as plain values for the bindings to hand to JavaScript.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "turbotape/result.hpp"

namespace page {

// One program of an input file; name holds the C64 character codes as stored.
struct InputEntry {
    unsigned number = 1;
    std::string name;
    unsigned start = 0;
    unsigned end = 0;
};

// What an input file holds: its kind ("t64", "p00", "prg" or "none"), the T64 tape name and the
// used entries in ascending order.
struct InputContents {
    std::string kind;
    std::string tape_name;
    std::vector<InputEntry> entries;
};

InputContents read_input(std::span<const std::uint8_t> bytes);

// An input file and the T64 entry numbers to take from it.
struct RecordingInput {
    std::vector<std::uint8_t> bytes;
    std::vector<unsigned> entries;
};

struct Recording {
    std::vector<std::uint8_t> wav;
    unsigned programs = 0;     // programs recorded
    std::uint64_t samples = 0;
    unsigned sample_rate = 0;  // Hz
};

// The inputs' programs recorded into one WAV file as tapecast records them; the error's detail
// is the message the page shows.
turbotape::Result<Recording> record(std::span<const RecordingInput> inputs, bool inverted, bool stand_alone);

}  // namespace page
