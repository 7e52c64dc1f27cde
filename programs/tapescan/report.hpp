// What tapescan prints about a recording, and the histogram it can draw as an SVG picture.
#pragma once

#include <string>

#include "tapescan/audio_input.hpp"
#include "tapescan/scan.hpp"

namespace tapescan {

// The report: input format, channel, length, polarity, pulses, clusters, text histogram, and what
// was repaired (see repair_text).
std::string report_text(const std::string& input_name, const AudioInput& input, const ScanOutcome& outcome,
                        bool polarity_chosen, const std::string& output_name, bool list_repair_places = false);

// A line for the clicks bridged and one for the dropouts measured through, each only when there
// were any; with list_places, each line goes on with where they began, in seconds.
std::string repair_text(const turbotape::scan::RepairLog& repairs, bool list_places);

// An SVG picture of the pulse length histogram: lengths in us across, pulses up, the clusters
// marked with their lengths and the decoder's threshold as a line.
std::string histogram_svg(const ScanOutcome& outcome);

}  // namespace tapescan
