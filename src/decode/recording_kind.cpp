/*
 * Tells a recording's format from its opening bytes. The descriptor overload reads them from
 * offset 0 and passes them to the span overload. That one tries WAV first, then TAP, and otherwise
 * gives a default RecordingInfo.
 */
#include "turbotape/decode/recording_kind.hpp"

#include <algorithm>
#include <array>
#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/descriptor.hpp"

namespace turbotape::decode {

namespace {

// RIFF's four-byte id and four-byte size come first; the size varies between files, so it is not
// compared.
constexpr std::size_t wave_fmt_offset = 8;

// True when bytes hold expected at offset.
template <std::size_t N>
bool holds(std::span<const std::uint8_t> bytes, std::size_t offset, const std::array<unsigned char, N>& expected)
{
    // The size test must come first: it keeps std::equal from reading past the end of bytes.
    return bytes.size() >= offset + N && std::equal(expected.begin(), expected.end(), bytes.begin() + offset);
}

}  // namespace

RecordingInfo recognise_recording(std::span<const std::uint8_t> first_bytes)
{
    namespace wav = format::wav;
    namespace tap = format::tap;
    // A RIFF file counts as WAV only when the whole format chunk body is there to compare.
    if (holds(first_bytes, 0, wav::riff_id) && holds(first_bytes, wave_fmt_offset, wav::wave_fmt_id) &&
        first_bytes.size() >= wav::fmt_body_offset + wav::fmt_body.size()) {
        if (holds(first_bytes, wav::fmt_body_offset, wav::fmt_body))
            return {RecordingKind::wav, 0, wav::header_size};
        return {RecordingKind::wav_other_format, 0, 0};
    }
    // Strictly greater, since the byte at version_offset is itself read below.
    if (holds(first_bytes, 0, tap::signature) && first_bytes.size() > tap::version_offset)
        return {RecordingKind::tap, first_bytes[tap::version_offset], tap::pulses_offset};
    return {};
}

RecordingInfo recognise_recording(int fd)
{
    std::array<std::uint8_t, recognition_size> first{};
    const ssize_t got = io::read_full_at(fd, first.data(), first.size(), 0);
    // A failed read (negative got) becomes an empty span, which matches no format.
    return recognise_recording(std::span<const std::uint8_t>(first.data(), got < 0 ? 0 : std::size_t(got)));
}

}  // namespace turbotape::decode
