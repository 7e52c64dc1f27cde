/*
 * Decodes in one call: the first bytes tell the kind, an unfit kind returns an error before any
 * pulse is read, and otherwise a decoder over the matching pulse source is asked for files until
 * it has none.
 */
#include "rom_recording.hpp"

#include <algorithm>
#include <csignal>
#include <memory>

#include "rom_pulse_source.hpp"
#include "rom_tap_pulse_source.hpp"
#include "rom_tape_decoder.hpp"
#include "rom_wav_pulse_source.hpp"
#include "turbotape/decode/recording_kind.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

Result<std::vector<RomFile>> decode_rom_recording(std::span<const std::uint8_t> file, bool inverted)
{
    // first() must not be asked for more bytes than there are, so a short file is passed whole.
    const RecordingInfo info = recognise_recording(file.first(std::min(file.size(), recognition_size)));
    if (info.kind == RecordingKind::unknown) return Error{ErrorKind::not_recognised, "not a WAV or a TAP file"};
    if (info.kind == RecordingKind::wav_other_format)
        return Error{ErrorKind::unsupported_format, "WAV file not in 8-bit mono PCM at 44100 samples per second"};
    if (info.kind == RecordingKind::tap && info.tap_version > 1)
        return Error{ErrorKind::unsupported_format, "TAP file of a version other than 0 and 1"};

    io::MemorySource source(file, info.first_pulse);
    std::unique_ptr<RomPulseSource> pulses;
    if (info.kind == RecordingKind::wav)
        pulses = std::make_unique<RomWavPulseSource>(source, inverted);
    else
        pulses = std::make_unique<RomTapPulseSource>(source, info.tap_version);

    // The decoder holds on to a stop flag; this one stays 0 and outlives it.
    const volatile std::sig_atomic_t never_stopped = 0;
    RomTapeDecoder decoder(*pulses, never_stopped);
    // End-of-tape markers are kept here as files too; a recording without any file gives an empty
    // list, not an error.
    std::vector<RomFile> files;
    while (std::optional<RomFile> found = decoder.next_file()) files.push_back(std::move(*found));
    return files;
}

}  // namespace turbotape::decode
