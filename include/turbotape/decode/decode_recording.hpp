// Decoding a whole recording held in memory, for front ends that have the file's bytes at hand.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "turbotape/c64_file.hpp"
#include "turbotape/decode/block_decoder.hpp"
#include "turbotape/decode/pulse_source.hpp"
#include "turbotape/decode/recording_kind.hpp"
#include "turbotape/result.hpp"

namespace turbotape::decode {

struct DecodedFile {
    FileHeader header;
    std::vector<std::uint8_t> data;  // the data bytes read, fewer than the header states when cut off
    Verdict verdict = Verdict::complete;
    PulseStatistics statistics;      // of the data block's pulses
};

struct DecodedRecording {
    RecordingInfo info;
    std::vector<DecodedFile> files;  // every file found, in recording order
};

// Decodes every file of a WAV or TAP file given whole. Fails with not_recognised for anything
// else and unsupported_format for a WAV file in another sample format. observer may be null.
Result<DecodedRecording> decode_recording(std::span<const std::uint8_t> file, bool inverted = false,
                                          PulseObserver* observer = nullptr);

}  // namespace turbotape::decode
