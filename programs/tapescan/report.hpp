// The report tapescan prints about a recording it turned into a TAP file.
#pragma once

#include <string>

#include "tapescan/scan_report.hpp"

namespace tapescan {

// The report: input format, channel, length, polarity, the pulses in the TAP file, where their
// clusters lie (Turbo Tape's two, the ROM format's three) and how they fall against them, their
// histogram, the rows adding up to the pulses, and the files on the tape. Each line ends in a
// newline.
std::string report_text(const ScanReport& report);

}  // namespace tapescan
