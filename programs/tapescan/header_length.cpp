/*
 * Finds how many frames a sound file claims to hold by walking the chunks in its first bytes. The
 * container's signature and form type decide the byte order and which chunks matter. AIFF states
 * the count in a single chunk, while WAV needs the frame size from one chunk and the byte count
 * from a later one. A walk that runs out of bytes ends without a value.
 */
#include "tapescan/header_length.hpp"

#include <algorithm>
#include <array>

namespace tapescan {

namespace {

// Both formats: a 12-byte container header (a 4-byte signature, the size, a 4-byte form type),
// then chunks of a 4-byte name and a 4-byte size, each padded to an even length.
constexpr std::size_t form_type_offset = 8;
constexpr std::size_t first_chunk_offset = 12;
constexpr std::size_t chunk_header_size = 8;
constexpr std::size_t chunk_size_offset = 4;

// WAV (little-endian): the fmt chunk's block alignment, the bytes of one frame.
constexpr std::size_t wav_block_align_offset = 12;
constexpr std::uint32_t wav_unknown_size = 0xFFFFFFFF;
// AIFF (big-endian): the COMM chunk's frame count, after the channel count.
constexpr std::size_t aiff_frames_offset = 2;

constexpr std::array<std::uint8_t, 4> riff = {'R', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> wave = {'W', 'A', 'V', 'E'};
constexpr std::array<std::uint8_t, 4> form = {'F', 'O', 'R', 'M'};
constexpr std::array<std::uint8_t, 4> aiff = {'A', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> aifc = {'A', 'I', 'F', 'C'};
constexpr std::array<std::uint8_t, 4> wav_format = {'f', 'm', 't', ' '};
constexpr std::array<std::uint8_t, 4> wav_data = {'d', 'a', 't', 'a'};
constexpr std::array<std::uint8_t, 4> aiff_common = {'C', 'O', 'M', 'M'};

bool has(std::span<const std::uint8_t> bytes, std::size_t at, const std::array<std::uint8_t, 4>& text)
{
    // The length test comes first, so bytes that end too early count as no match and are not read
    // past their end.
    return at + text.size() <= bytes.size() && std::equal(text.begin(), text.end(), bytes.begin() + at);
}

std::uint32_t read_32(std::span<const std::uint8_t> bytes, std::size_t at, bool big_endian)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t(bytes[at + i]) << (big_endian ? 8 * (3 - i) : 8 * i);
    return value;
}

}  // namespace

std::optional<std::uint64_t> frames_in_header(std::span<const std::uint8_t> start)
{
    const bool is_wav = has(start, 0, riff) && has(start, form_type_offset, wave);
    const bool is_aiff = has(start, 0, form) && (has(start, form_type_offset, aiff) || has(start, form_type_offset, aifc));
    if (!is_wav && !is_aiff) return std::nullopt;
    std::uint32_t block_align = 0;
    for (std::size_t at = first_chunk_offset; at + chunk_header_size <= start.size();) {
        const std::uint32_t size = read_32(start, at + chunk_size_offset, is_aiff);
        const std::size_t body = at + chunk_header_size;
        if (is_aiff && has(start, at, aiff_common)) {
            if (body + aiff_frames_offset + 4 > start.size()) return std::nullopt;
            return read_32(start, body + aiff_frames_offset, true);
        }
        if (is_wav && has(start, at, wav_format)) {
            if (body + wav_block_align_offset + 2 > start.size()) return std::nullopt;
            block_align = std::uint32_t(start[body + wav_block_align_offset]) |
                          std::uint32_t(start[body + wav_block_align_offset + 1]) << 8;
        }
        if (is_wav && has(start, at, wav_data)) {
            // block_align is still 0 when the data chunk comes before any fmt chunk; the division
            // below needs it nonzero.
            if (block_align == 0 || size == 0 || size == wav_unknown_size) return std::nullopt;
            // 176400 bytes at 4 bytes a frame give 44100 frames; the division drops an incomplete
            // frame at the end.
            return size / block_align;
        }
        // The size field leaves out the padding byte: a 5-byte chunk at 12 has its body at 20, and
        // the next chunk starts at 26.
        at = body + std::size_t(size) + (size & 1);
    }
    return std::nullopt;
}

}  // namespace tapescan
