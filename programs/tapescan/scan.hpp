// One run over a recording: every candidate channel measured in both edge directions, flat and
// with the treble lifted, the TAP files of the candidates written side by side, and the best kept.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "tapescan/audio_input.hpp"
#include "turbotape/result.hpp"
#include "turbotape/scan/pulse_statistics.hpp"

namespace tapescan {

struct ScanSettings {
    std::optional<turbotape::scan::Polarity> polarity;  // none: chosen from the signal
    std::optional<int> channel;                         // 0-based; none: the strongest tape signal
    const volatile std::sig_atomic_t* interrupted = nullptr;  // when set and non-zero, the run stops
};

struct ScanOutcome {
    int channel = 0;
    turbotape::scan::Polarity polarity = turbotape::scan::Polarity::normal;
    turbotape::scan::Equalization equalization = turbotape::scan::Equalization::flat;
    turbotape::scan::PolarityAnalysis analysis;  // of the chosen channel
    std::uint64_t frames = 0;                    // frames read
    std::uint64_t pulses = 0;                    // pulses in the TAP file
};

// Reads input to its end and writes the TAP file of the chosen channel and polarity as
// output_name. Errors: cannot_read (the audio could not be read), invalid_input (no tape signal),
// cannot_write or limit_reached (the TAP file), interrupted (the stop flag was set);
// no file is left under output_name then.
turbotape::Result<ScanOutcome> scan_recording(AudioInput& input, const ScanSettings& settings,
                                              const std::string& output_name);

}  // namespace tapescan
