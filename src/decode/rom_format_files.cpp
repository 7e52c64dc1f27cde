/*
 * Slots ROM-format files in among those a session finds by its other decoder. The recording's kind
 * picks the pulse source, the decoder stays one file ahead, and report_before passes that file on
 * once the session is beyond its place. An end asked for by the handler stays in stopped_, so
 * later calls report nothing.
 */
#include "rom_format_files.hpp"

#include "rom_tap_pulse_source.hpp"
#include "rom_wav_pulse_source.hpp"
#include "turbotape/format/rom_tape.hpp"

namespace turbotape::decode {

namespace {

namespace rom = format::rom_tape;

std::unique_ptr<RomPulseSource> pulse_source(io::ByteSource& bytes, const RecordingInfo& recording, bool inverted)
{
    // Every kind but wav is read as TAP here, so readable() must have held.
    if (recording.kind == RecordingKind::wav) return std::make_unique<RomWavPulseSource>(bytes, inverted);
    return std::make_unique<RomTapPulseSource>(bytes, recording.tap_version);
}

// A repaired file is a complete one; the session's verdicts know nothing of the second copy.
Verdict verdict_of(RomVerdict verdict)
{
    switch (verdict) {
    case RomVerdict::complete:
    case RomVerdict::repaired: return Verdict::complete;
    case RomVerdict::checksum_error: return Verdict::checksum_error;
    case RomVerdict::cut_off: break;
    }
    return Verdict::cut_off;
}

}  // namespace

bool RomFormatFiles::readable(const RecordingInfo& recording)
{
    return recording.kind == RecordingKind::wav || (recording.kind == RecordingKind::tap && recording.tap_version <= 1);
}

// decoder_ is built on *pulses_, so pulses_ must stay declared before it in the class.
RomFormatFiles::RomFormatFiles(io::ByteSource& bytes, const RecordingInfo& recording, bool inverted,
                               const volatile std::sig_atomic_t& stop_flag)
    : stop_flag_(stop_flag), pulses_(pulse_source(bytes, recording, inverted)), decoder_(*pulses_, stop_flag)
{
}

bool RomFormatFiles::report_before(std::uint64_t position, DecodingHandler& handler)
{
    for (;;) {
        if (stopped_ || stop_flag_ != 0) return false;
        // The end-of-tape marker is no file.
        while (!next_ || next_->header.type == rom::type_end_of_tape) {
            next_ = decoder_.next_file();
            // Running out of ROM-format files does not end the recording, hence true.
            if (!next_) return true;
        }
        // A file at 5000 waits in next_ through a call with 4000 or 5000 and goes out in one with
        // 6000.
        if (next_->position >= position) return true;
        stopped_ = !report_rom_file(*next_, handler);
        next_.reset();
        handler.searching();
    }
}

bool report_rom_file(const RomFile& rom_file, DecodingHandler& handler)
{
    const FoundFile file{{rom_file.header.addresses, rom_file.header.name},
                         BlockFormat::rom,
                         static_cast<RomFileType>(rom_file.header.type)};
    io::BufferedWriter* out = handler.file_found(file);
    // Without a writer the file is passed over: no bytes, no file_read, and the search goes on.
    if (!out) return true;
    out->write(rom_file.bytes);
    out->flush();
    FileEnd end;
    end.verdict = verdict_of(rom_file.verdict);
    // verdict_of gives complete for a repaired file too; this flag keeps the two apart.
    end.repaired = rom_file.verdict == RomVerdict::repaired;
    end.repaired_positions = rom_file.repaired_positions;
    end.repaired_header_positions = rom_file.header_repaired_positions;
    return handler.file_read(file, end);
}

}  // namespace turbotape::decode
