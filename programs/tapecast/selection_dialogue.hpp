// Asking which entries of a T64 archive to record.
#pragma once

#include <vector>

#include "turbotape/containers/program_input.hpp"

namespace tapecast {

// Asks for entry numbers on standard input until a line is accepted or standard input ends, and
// returns the entries chosen (ascending, each once), also those of rejected lines.
std::vector<unsigned> ask_for_entries(const turbotape::containers::ProgramInput& archive);

}  // namespace tapecast
