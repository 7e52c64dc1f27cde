// The report tapescan prints about a recording it turned into a TAP file.
#pragma once

#include <string>

#include "tapescan/scan_report.hpp"

namespace tapescan {

// The report: input format, channel, length, polarity, the pulses in the TAP file, where their
// clusters lie (Turbo Tape's two, the ROM format's three) and how they fall against them, their
// histogram, the rows adding up to the pulses, what the measuring repaired (see repair_text) and
// the files on the tape. Each line ends in a newline.
std::string report_text(const ScanReport& report, bool list_repair_places = false);

// A line for the clicks bridged and one for the dropouts measured through, each only when there
// were any; with list_places, each line goes on with where they began, in seconds.
std::string repair_text(const turbotape::scan::RepairLog& repairs, bool list_places);

}  // namespace tapescan
