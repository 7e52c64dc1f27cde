// What tapescan tells about one recording it turned into a TAP file: the facts that the text
// report, the JSON document and the picture are all made from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tapescan/audio_input.hpp"
#include "tapescan/scan.hpp"
#include "tapescan/tape_contents.hpp"
#include "turbotape/scan/pulse_statistics.hpp"
#include "turbotape/scan/repair_log.hpp"

namespace tapescan {

struct ScanReport {
    std::string recording;     // the name it was given by, or "standard input"
    std::string format;        // "WAV (Microsoft), Signed 16 bit PCM" and the like
    int sample_rate = 0;       // Hz
    int channels = 0;
    double seconds = 0;                       // the length read
    std::optional<double> announced_seconds;  // what the header announces, when more was announced
                                              // than read and the header's length is believable
    bool cut_short = false;                   // the recording ended before its header said
    int channel = 0;                          // the channel read, from 0
    turbotape::scan::Polarity polarity = turbotape::scan::Polarity::normal;
    bool polarity_chosen = false;  // chosen from the signal, not given
    turbotape::scan::Equalization equalization = turbotape::scan::Equalization::flat;
    std::uint64_t pulses = 0;                       // pulses in the TAP file
    turbotape::scan::PulseHistogram pulse_lengths;  // every one of them
    // The clusters, found only in the stretches that look like a tape, and the pulses of those:
    // Turbo Tape's two, the ROM format's three, or both.
    turbotape::scan::Clusters clusters;
    turbotape::scan::RomClusters rom_clusters;
    std::uint64_t tape_like_pulses = 0;
    turbotape::scan::PulseTally tally;  // every pulse of the TAP file against the clusters
    turbotape::scan::RepairLog repairs;  // of the channel read
    std::string tap_file;
    std::vector<TapeFile> files;  // what the TAP file holds, in tape order

    // The clusters found: 2, 3, or 5 for both formats.
    int cluster_count() const { return (clusters.found ? 2 : 0) + (rom_clusters.found ? 3 : 0); }
};

// The report of a finished scan of input, read under the name recording into the TAP file tap_file
// (which holds files; they are listed by list_tape_files).
ScanReport describe_scan(const std::string& recording, const AudioInput& input, const ScanOutcome& outcome,
                         bool polarity_chosen, const std::string& tap_file,
                         std::vector<TapeFile> files = {});

// The warning about a recording that ends before its header says ("the recording ends after 9.5 s,
// its header announces 12.0 s"); empty when it did not.
std::string cut_short_warning(const ScanReport& report);

}  // namespace tapescan
