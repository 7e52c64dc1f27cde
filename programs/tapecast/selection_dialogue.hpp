// Asking which entries of a T64 archive to record.
#pragma once

#include <csignal>
#include <vector>

#include "turbotape/containers/program_input.hpp"

namespace tapecast {

// Asks for entry numbers on standard input until a line is accepted or standard input ends, and
// returns the entries chosen (ascending, each once), also those of rejected lines. Once stop_flag
// is set, by one of stop_signals, the question ends as at the end of standard input, also while
// it waits for the answer.
std::vector<unsigned> ask_for_entries(const turbotape::containers::ProgramInput& archive,
                                      const volatile std::sig_atomic_t& stop_flag, const sigset_t& stop_signals);

}  // namespace tapecast
