// A whole recording rendered in memory from input files held in memory, for front ends without a
// file system (the web page).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "turbotape/encode/recording.hpp"
#include "turbotape/result.hpp"

namespace turbotape::encode {

// One input file and what to take from it.
struct MemoryInput {
    std::string name;                       // reported to the observer
    std::span<const std::uint8_t> bytes;    // the whole file; must outlive the call
    std::vector<unsigned> chosen_entries;   // T64: entries to record; empty takes automatic_selection
};

// Records the programs of the inputs, in order, into one WAV file: byte for byte what tapecast
// writes for the same inputs, entries and options. Inputs of no recognised kind are passed over.
// Fails with invalid_input when no program was recorded (tapecast then leaves no file), or as the
// sink fails (limit_reached past 4 GiB, or past longest_file when that is less).
Result<std::vector<std::uint8_t>> record_wav_in_memory(std::span<const MemoryInput> inputs, SignalOptions options,
                                                      RecordingObserver* observer = nullptr,
                                                      std::uint64_t longest_file = max_wav_file_length);

}  // namespace turbotape::encode
