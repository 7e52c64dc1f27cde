#include "turbotape/decode/decode_recording.hpp"

#include <algorithm>
#include <memory>

#include "turbotape/decode/tap_pulse_reader.hpp"
#include "turbotape/decode/wav_pulse_classifier.hpp"
#include "turbotape/io/byte_source.hpp"

namespace turbotape::decode {

Result<DecodedRecording> decode_recording(std::span<const std::uint8_t> file, bool inverted, PulseObserver* observer)
{
    DecodedRecording recording;
    recording.info = recognise_recording(file.first(std::min(file.size(), recognition_size)));
    if (recording.info.kind == RecordingKind::unknown)
        return Error{ErrorKind::not_recognised, "not a WAV or a TAP file"};
    if (recording.info.kind == RecordingKind::wav_other_format)
        return Error{ErrorKind::unsupported_format, "WAV file not in 8-bit mono PCM at 44100 samples per second"};

    io::MemorySource source(file, recording.info.first_pulse);
    std::unique_ptr<PulseSource> pulses;
    if (recording.info.kind == RecordingKind::wav)
        pulses = std::make_unique<WavPulseClassifier>(source, inverted, observer);
    else
        pulses = std::make_unique<TapPulseReader>(source, recording.info.tap_version);

    const volatile std::sig_atomic_t never_stopped = 0;
    BlockDecoder decoder(*pulses, never_stopped);
    while (auto header = decoder.next_file()) {
        io::MemorySink sink;
        io::BufferedWriter out(sink);
        decoder.read_data(*header, out);
        DecodedFile found{*header, {}, decoder.finish_file(), decoder.statistics()};
        found.data = sink.take();
        recording.files.push_back(std::move(found));
    }
    return recording;
}

}  // namespace turbotape::decode
