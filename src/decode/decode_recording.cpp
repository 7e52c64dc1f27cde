#include "turbotape/decode/decode_recording.hpp"

#include <algorithm>
#include <memory>

#include "turbotape/containers/p00_naming.hpp"
#include "turbotape/containers/t64_builder.hpp"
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

std::vector<std::uint8_t> prg_bytes(const DecodedFile& file)
{
    std::vector<std::uint8_t> bytes = {file.header.addresses.start_low, file.header.addresses.start_high};
    bytes.insert(bytes.end(), file.data.begin(), file.data.end());
    return bytes;
}

std::vector<std::uint8_t> p00_bytes(const DecodedFile& file)
{
    const auto header = containers::p00_header(file.header.name);
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    const std::vector<std::uint8_t> prg = prg_bytes(file);
    bytes.insert(bytes.end(), prg.begin(), prg.end());
    return bytes;
}

Result<std::vector<std::uint8_t>> t64_bytes(const DecodedRecording& recording, std::optional<std::string_view> tape_name)
{
    containers::MemoryDataStore store;
    containers::T64Builder builder(store);
    for (const DecodedFile& file : recording.files) {
        if (file.verdict == Verdict::cut_off) continue;
        const std::uint64_t at = builder.data_end();
        store.write(file.data);
        // tapegrab stops the recording at a full directory; the files behind it are not read.
        if (!builder.add_file(file.header, at)) break;
    }
    return containers::archive_bytes(builder, tape_name);
}

}  // namespace turbotape::decode
