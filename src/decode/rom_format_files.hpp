// The ROM-format files of a recording, for a decoding session that also reads the Turbo Tape
// ones: a ROM-format decoder over a reader of the recording of its own, kept one file ahead, so
// that each file reaches the handler when the Turbo Tape loop passes its place.
//
// The two formats cannot share one stream of pulses: the Turbo Tape sources give bits, not
// lengths, and measure a WAV signal another way. Each decoder reads the recording once, the two
// in step; the files come out in recording order, with one ROM-format file held at a time.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>

#include "rom_file.hpp"
#include "rom_pulse_source.hpp"
#include "rom_tape_decoder.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/decode/recording_kind.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

// Hands one file to the handler as a session hands a file: found, its bytes, read. False when the
// handler ends the recording.
bool report_rom_file(const RomFile& file, DecodingHandler& handler);

class RomFormatFiles {
public:
    // Whether ROM-format files are sought in such a recording: a WAV file, or a TAP file of
    // version 0 or 1 (a later version stores half pulses).
    static bool readable(const RecordingInfo& recording);

    // bytes: the recording's own reader for this decoder, at its first sample or pulse byte; it
    // must outlive this. recording must be readable.
    RomFormatFiles(io::ByteSource& bytes, const RecordingInfo& recording, bool inverted,
                   const volatile std::sig_atomic_t& stop_flag);
    RomFormatFiles(const RomFormatFiles&) = delete;
    RomFormatFiles& operator=(const RomFormatFiles&) = delete;

    // Hands the handler each file that lies before position (in the recording's file), as the
    // session hands a Turbo Tape file, and calls searching() after each, as the next search
    // begins. False once the recording is to end: the handler said so, or the stop flag is up
    // (no file is reported after it).
    bool report_before(std::uint64_t position, DecodingHandler& handler);

    // The handler ended the recording at a Turbo Tape file: no later file is reported.
    void stop() { stopped_ = true; }

private:
    const volatile std::sig_atomic_t& stop_flag_;
    std::unique_ptr<RomPulseSource> pulses_;
    RomTapeDecoder decoder_;
    std::optional<RomFile> next_;  // read ahead, not reported yet
    bool stopped_ = false;
};

}  // namespace turbotape::decode
