// Decoding a whole recording held in memory, for front ends that have the file's bytes at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "turbotape/c64_file.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/pulse_observer.hpp"
#include "turbotape/decode/verdict.hpp"
#include "turbotape/decode/recording_kind.hpp"
#include "turbotape/result.hpp"

namespace turbotape::decode {

struct DecodedFile {
    FileHeader header;
    BlockFormat format = BlockFormat::turbo_tape;
    std::vector<std::uint8_t> data;  // the data bytes read, fewer than the header states when cut off
    Verdict verdict = Verdict::complete;
    PulseStatistics statistics;      // of the data block's pulses (Turbo Tape files only)
    // ROM-format files: the header's type, and what was taken from the second copies (see FileEnd).
    std::optional<RomFileType> rom_type = std::nullopt;
    bool repaired = false;
    std::vector<std::size_t> repaired_positions = {};         // in data
    std::vector<std::size_t> repaired_header_positions = {};  // in the 192-byte header block

    bool is_program() const { return rom_type != RomFileType::data_file; }
};

struct DecodedRecording {
    RecordingInfo info;
    std::vector<DecodedFile> files;  // every file found, in recording order
};

// Decodes every file of a WAV or TAP file given whole, through a DecodingSession with the given
// options (the ROM-format files too with rom_format). Fails with not_recognised for anything else
// and unsupported_format for a WAV file in another sample format. observer may be null.
Result<DecodedRecording> decode_recording(std::span<const std::uint8_t> file, const DecodingOptions& options,
                                          PulseObserver* observer = nullptr);
// The same for the Turbo Tape files alone.
Result<DecodedRecording> decode_recording(std::span<const std::uint8_t> file, bool inverted = false,
                                          PulseObserver* observer = nullptr);

// The bytes of the .prg file tapegrab writes for a file: start address, low byte first, then its data.
std::vector<std::uint8_t> prg_bytes(const DecodedFile& file);

// The bytes of the P00 file tapegrab -p writes for a file: the P00 header, then prg_bytes.
std::vector<std::uint8_t> p00_bytes(const DecodedFile& file);

// The T64 archive tapegrab -t writes for the recording, collected by a T64Collection: every program
// (a ROM-format data file is none) that was not cut off, in recording order, up to a full
// directory; tape_name replaces the default name when given. An archive without files has only
// its header (tapegrab leaves no file then).
Result<std::vector<std::uint8_t>> t64_bytes(const DecodedRecording& recording,
                                           std::optional<std::string_view> tape_name = std::nullopt);

}  // namespace turbotape::decode
