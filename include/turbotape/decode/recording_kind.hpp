// Telling what a recording is from its first bytes: a WAV file in the one accepted sample format,
// a WAV file in another format, a TAP file with its version, or neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace turbotape::decode {

enum class RecordingKind { unknown, wav, wav_other_format, tap };

struct RecordingInfo {
    RecordingKind kind = RecordingKind::unknown;
    std::uint8_t tap_version = 0;     // meaningful for a TAP file only
    std::uint64_t first_pulse = 0;    // offset of the first sample or pulse byte
};

// TAP versions 0 and 1 differ only in their long pulses; a later version is not read.
constexpr std::uint8_t latest_tap_version = 1;

// Bytes from the start of the file that recognise_recording looks at; fewer are fine.
constexpr std::size_t recognition_size = 36;

// Looks at the first bytes of a file (all of it when shorter than recognition_size).
RecordingInfo recognise_recording(std::span<const std::uint8_t> first_bytes);

// Reads the first bytes of fd with absolute-position reads; a failed read counts as a short file.
RecordingInfo recognise_recording(int fd);

}  // namespace turbotape::decode
