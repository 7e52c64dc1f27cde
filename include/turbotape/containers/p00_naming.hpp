// P00 files as the decoder writes them: the header in front of the .prg bytes, and the numbered
// names NAME.p00 to NAME.p99.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "turbotape/c64_file.hpp"
#include "turbotape/containers/name_reduction.hpp"
#include "turbotape/format/p00.hpp"

namespace turbotape::containers {

// Extensions .p00 to .p99.
constexpr int p00_numbers = 100;

// Signature, the 16 name bytes exactly as on the tape, and the two reserved zero bytes.
std::array<std::uint8_t, format::p00::header_size> p00_header(const C64Name& name);

// The NAME of NAME.pNN: the reduced C64 name, up to its first zero byte and without trailing spaces.
std::string p00_base_name(const C64Name& name, const TerminalCheck& is_terminal = {});

// "base.pNN" for number 0..99.
std::string p00_file_name(std::string_view base, int number);

}  // namespace turbotape::containers
