// tapescan's report as JSON, for scripts: one object per recording (see the man page's JSON
// section for its members).
#pragma once

#include <string>
#include <vector>

#include "tapescan/scan_report.hpp"

namespace tapescan {

// The report of a recording turned into a TAP file, as one JSON object (no newline after it).
std::string report_json(const ScanReport& report);

// A recording that gave no TAP file: its name, the exit status it earned and the message printed.
std::string failure_json(const std::string& recording, int status, const std::string& message);

// The objects as an array, or the first alone when as_array is false, followed by a newline.
std::string json_document(const std::vector<std::string>& objects, bool as_array);

}  // namespace tapescan
