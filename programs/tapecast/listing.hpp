// The -l listing of one input file.
#pragma once

#include "turbotape/containers/program_input.hpp"

namespace tapecast {

// Prints what the input holds on standard output: a T64 archive's directory, or the addresses
// (and name) of a P00 or program file; nothing for an input of no recognised kind.
void print_listing(const turbotape::containers::ProgramInput& input);

}  // namespace tapecast
