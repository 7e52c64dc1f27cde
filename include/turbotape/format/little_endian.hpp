// Little-endian fields of the C64 file formats and of WAV headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace turbotape::format {

// 16-bit value, low byte first.
constexpr unsigned read_le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// 32-bit value, least significant byte first.
constexpr std::uint32_t read_le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Stores the low 16 bits of value, low byte first.
constexpr void write_le16(unsigned char* p, std::uint32_t value)
{
    p[0] = value & 0xFF;
    p[1] = (value >> 8) & 0xFF;
}

// Stores value, least significant byte first.
constexpr void write_le32(unsigned char* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) p[i] = (value >> (8 * i)) & 0xFF;
}

}  // namespace turbotape::format
