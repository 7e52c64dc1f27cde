// One run over a recording: the scan session's chains measured on threads of their own while the
// next block is read, the TAP file of every candidate written beside the output as it grows, and
// the chosen one put in place.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "tapescan/audio_input.hpp"
#include "turbotape/result.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/scan_session.hpp"

namespace tapescan {

struct ScanOutcome {
    int channel = 0;
    turbotape::scan::Polarity polarity = turbotape::scan::Polarity::normal;
    turbotape::scan::Equalization equalization = turbotape::scan::Equalization::flat;
    turbotape::scan::PolarityAnalysis analysis;  // of the chosen chain
    std::uint64_t frames = 0;                    // frames read
    std::uint64_t pulses = 0;                    // pulses in the TAP file
    turbotape::scan::RepairLog repairs;          // of the chosen chain's channel
};

// How a scan hears of things while it reads.
struct ScanWatch {
    const volatile std::sig_atomic_t* interrupted = nullptr;  // the stop flag: the signal that came, or 0
    int ending_signal = 0;  // the signal that ends the recording where it stands instead (0: none)
    // Given the line of each file of the kept reading (Turbo Tape or ROM format) the moment its
    // verdict is final (the file_line()), while the recording is still read; null: the files are
    // not decoded.
    std::function<void(const std::string&)> file_found;
};

// Reads input to its end through session (started for its rate and channels) and writes the TAP
// file of the session's choice as output_name. Errors: cannot_read (the audio could not be read),
// invalid_input (no tape signal), cannot_write or limit_reached (the TAP file), interrupted (the
// stop flag was set, also while a read waited); no file is left under output_name then. The
// watch's ending signal ends the recording instead, after the last block read whole.
turbotape::Result<ScanOutcome> scan_recording(AudioInput& input, turbotape::scan::ScanSession& session,
                                              const std::string& output_name, const ScanWatch& watch = {});

}  // namespace tapescan
