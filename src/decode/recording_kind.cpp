#include "turbotape/decode/recording_kind.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

#include "turbotape/format/tap.hpp"
#include "turbotape/format/wav.hpp"

namespace turbotape::decode {

namespace {

constexpr std::size_t wave_fmt_offset = 8;

// True when bytes hold expected at offset.
template <std::size_t N>
bool holds(std::span<const std::uint8_t> bytes, std::size_t offset, const std::array<unsigned char, N>& expected)
{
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
    if (holds(first_bytes, 0, tap::signature) && first_bytes.size() > tap::version_offset)
        return {RecordingKind::tap, first_bytes[tap::version_offset], tap::pulses_offset};
    return {};
}

RecordingInfo recognise_recording(int fd)
{
    std::array<std::uint8_t, recognition_size> first{};
    std::size_t got = 0;
    while (got < first.size()) {
        ssize_t n = ::pread(fd, first.data() + got, first.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return recognise_recording(std::span<const std::uint8_t>(first.data(), got));
}

}  // namespace turbotape::decode
