// What tapescan prints about a recording, and the histogram it can draw as an SVG picture.
#pragma once

#include <string>

#include "tapescan/audio_input.hpp"
#include "tapescan/scan.hpp"

namespace tapescan {

// The report: input format, channel, length, polarity, pulses, clusters, text histogram.
std::string report_text(const std::string& input_name, const AudioInput& input, const ScanOutcome& outcome,
                        bool polarity_chosen, const std::string& output_name);

// An SVG picture of the pulse length histogram: lengths in us across, pulses up, the clusters
// marked with their lengths and the decoder's threshold as a line.
std::string histogram_svg(const ScanOutcome& outcome);

}  // namespace tapescan
