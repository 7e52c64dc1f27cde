// Running a built program with its standard output on a pseudo-terminal, as a user's shell does.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Runs program in dir with standard output and error on a pseudo-terminal (raw, so that line ends
// stay as written) and standard input at its end; what the terminal showed, and the status (-1
// when the program did not exit).
std::pair<std::string, int> run_on_terminal(const std::string& program, const std::filesystem::path& dir,
                                            const std::vector<std::string>& args);

}  // namespace test_support
