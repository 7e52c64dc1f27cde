// Recordings made by tapecast and read back through tapescan and tapegrab, for the scanner's
// end-to-end tests and for measuring where the chain breaks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "degrade.hpp"
#include "run_program.hpp"

namespace scan_test {

// Seeded random programs as .prg files (start address 0x0801), of the given data sizes.
std::vector<std::string> random_programs(const std::vector<std::size_t>& sizes, unsigned seed);

// tapecast's recording of the programs (extra_args such as -s or -i before -o), as samples.
Signal record(const std::vector<std::string>& programs, const std::vector<std::string>& extra_args = {});

// Runs tapescan (with args, then the recording's name) and tapegrab -p on its TAP file in dir;
// returns an empty string when every program came back byte for byte, else what went wrong.
std::string round_trip(const test_support::TempDir& dir, const std::string& recording,
                       const std::vector<std::string>& programs, const std::vector<std::string>& args = {"-q"});

// Runs tapegrab -p on the TAP file tap in dir; returns an empty string when every program came back
// byte for byte, else what went wrong.
std::string grab_programs(const test_support::TempDir& dir, const std::string& tap,
                          const std::vector<std::string>& programs);

}  // namespace scan_test
