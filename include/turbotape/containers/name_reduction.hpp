// The PC64 rule that turns a C64 file name into a DOS name of at most eight characters.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace turbotape::containers {

constexpr std::size_t dos_name_size = 8;

// Tells whether a file of this name opens as a terminal (a console device such as CON).
using TerminalCheck = std::function<bool(const std::string& name)>;

// Reduces a C64 name of at most 16 characters (nothing when longer). A name reduced by the
// ordinary stages is handed to is_terminal, when given; a terminal's name gets an '_' appended,
// or its eighth character changed to '_' (to 'X' when it was one), so that the file differs from it.
std::optional<std::string> reduce_name(std::string_view c64_name, const TerminalCheck& is_terminal = {});

}  // namespace turbotape::containers
