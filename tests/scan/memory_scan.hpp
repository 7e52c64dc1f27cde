// The whole way from programs to a recording and back, in memory through the library: the
// encoder's recording as samples, a scan session over damaged copies of it, and the decoder over
// the TAP file of the session's choice.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "degrade.hpp"
#include "turbotape/encode/recording.hpp"
#include "turbotape/result.hpp"
#include "turbotape/scan/scan_session.hpp"

namespace scan_test {

// The recording tapecast makes of the programs (.prg bytes), as samples at 44100 Hz.
Signal record_in_memory(const std::vector<std::string>& programs, turbotape::encode::SignalOptions options = {});

struct MemoryScan {
    turbotape::Result<turbotape::scan::ScanChoice> choice = turbotape::Error{turbotape::ErrorKind::invalid_input, ""};
    std::string tap;  // the TAP file of the choice; empty when there is none
};

// Scans the channels (all of the same rate and length) through a session in blocks of
// interleaved frames, moving the pending TAP data out after every block as tapescan does.
MemoryScan scan_in_memory(const std::vector<Signal>& channels, const turbotape::scan::ScanSettings& settings = {},
                          std::size_t frames_per_block = 4096);

// How many of the programs the decoder gives back byte for byte, complete, from a TAP file.
std::size_t programs_back(const std::string& tap, const std::vector<std::string>& programs);

}  // namespace scan_test
