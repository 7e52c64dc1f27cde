// The one WAV sample format both programs use: PCM, mono, 8-bit unsigned, 44100 samples per second,
// behind a 44-byte RIFF header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "turbotape/format/little_endian.hpp"

namespace turbotape::format::wav {

constexpr std::uint32_t sample_rate = 44100;  // samples per second
constexpr unsigned char silence = 128;        // the zero line of unsigned 8-bit samples

constexpr std::size_t header_size = 44;  // samples start at this offset
constexpr std::size_t riff_size_offset = 4;
constexpr std::size_t fmt_body_offset = 20;
constexpr std::size_t data_size_offset = 40;

constexpr std::array<unsigned char, 4> riff_id = {'R', 'I', 'F', 'F'};
constexpr std::array<unsigned char, 8> wave_fmt_id = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};

// Body of the "fmt " chunk, offsets 20 to 35.
constexpr std::array<unsigned char, 16> fmt_body = {
    0x01, 0x00,              // format 1: uncompressed PCM
    0x01, 0x00,              // 1 channel
    0x44, 0xAC, 0x00, 0x00,  // 44100 samples per second
    0x44, 0xAC, 0x00, 0x00,  // 44100 bytes per second
    0x01, 0x00,              // 1 byte per sample frame
    0x08, 0x00,              // 8 bits per sample
};

// The complete header of a file of file_length bytes (header included).
constexpr std::array<unsigned char, header_size> make_header(std::uint32_t file_length)
{
    std::array<unsigned char, header_size> h{};
    for (std::size_t i = 0; i < 4; ++i) h[i] = riff_id[i];
    for (std::size_t i = 0; i < 8; ++i) h[8 + i] = wave_fmt_id[i];
    write_le32(&h[16], 16);  // fmt chunk size
    for (std::size_t i = 0; i < fmt_body.size(); ++i) h[fmt_body_offset + i] = fmt_body[i];
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    write_le32(&h[riff_size_offset], file_length - 8);
    write_le32(&h[data_size_offset], file_length - header_size);
    return h;
}

}  // namespace turbotape::format::wav
