// PC64 P00 file: signature, 16-byte C64 name, two reserved bytes, then a .prg (start address, data).
#pragma once

#include <array>
#include <cstddef>

namespace turbotape::format::p00 {

constexpr std::array<unsigned char, 8> signature = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};  // "C64File\0"
constexpr std::size_t name_offset = 8;
constexpr std::size_t name_size = 16;  // raw C64 name, padded as on the tape, no terminator
constexpr std::size_t reserved_offset = 24;  // two zero bytes
constexpr std::size_t start_offset = 26;  // start address, low byte first
constexpr std::size_t data_offset = 28;
constexpr std::size_t header_size = 26;  // everything in front of the .prg part
constexpr std::size_t min_size = 28;

}  // namespace turbotape::format::p00
