// What a TAP file written by tapescan holds: its files as the decoder finds them, the Turbo Tape
// ones and those in the ROM's own format, in the order they lie on the tape.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "turbotape/c64_file.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/verdict.hpp"
#include "turbotape/result.hpp"

namespace tapescan {

struct TapeFile {
    turbotape::decode::BlockFormat format = turbotape::decode::BlockFormat::turbo_tape;
    std::optional<turbotape::decode::RomFileType> rom_type;  // the ROM header's type; nothing for Turbo Tape
    turbotape::FileHeader header;
    turbotape::decode::Verdict verdict = turbotape::decode::Verdict::complete;
    bool repaired = false;  // ROM format: complete thanks to the second copies of its blocks
};

// The files of the TAP file tap_file, read through a decoding session that finds both formats
// (their data are read but not kept). Fails with cannot_read when the file cannot be opened or
// read, with not_recognised when it is no TAP file; the decoding stops, with the files found so
// far, once the stop flag (when given) is set.
turbotape::Result<std::vector<TapeFile>> list_tape_files(const std::string& tap_file,
                                                         const volatile std::sig_atomic_t* stop_flag = nullptr);

// "Turbo Tape" or "ROM"; "program", "relocatable program" or "data file"; "complete",
// "checksum error" or "cut off".
const char* format_name(const TapeFile& file);
const char* type_name(const TapeFile& file);
const char* verdict_name(const TapeFile& file);

}  // namespace tapescan
