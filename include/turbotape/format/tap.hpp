// C64 TAP file: a 20-byte header, then one pulse length per byte in units of 8 C64 cycles.
// Version 0 stores an overlong pulse as a lone zero byte; version 1 follows the zero with three
// bytes of its length in cycles, least significant first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace turbotape::format::tap {

constexpr std::array<unsigned char, 12> signature = {'C', '6', '4', '-', 'T', 'A', 'P', 'E',
                                                     '-', 'R', 'A', 'W'};  // "C64-TAPE-RAW"
constexpr std::size_t version_offset = 12;
constexpr std::size_t data_length_offset = 16;  // 32-bit, low byte first: bytes from offset 20 on
constexpr std::size_t pulses_offset = 20;
constexpr std::size_t header_size = 20;

constexpr std::uint32_t pal_clock = 985248;      // C64 cycles per second (PAL)
constexpr std::uint32_t cycles_per_unit = 8;     // a pulse byte counts units of 8 cycles
constexpr std::uint32_t longest_short_form = 255 * cycles_per_unit;  // cycles one byte can hold
constexpr std::uint32_t version0_overlong = 255 * cycles_per_unit;   // what a zero byte means in version 0
constexpr std::uint32_t longest_long_form = 0xFFFFFF;                // cycles three bytes can hold

}  // namespace turbotape::format::tap
