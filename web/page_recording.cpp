/*
 * Converts between the library's container and recording types and the plain values the page uses.
 * read_input lists what one file holds, so that programs can be picked by entry number; record
 * takes those numbers back with the bytes and builds a single WAV in memory. An observer counts
 * the programs during the recording, because the WAV bytes alone don't tell how many there are.
 */
#include "page_recording.hpp"

#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/memory_recording.hpp"
#include "turbotape/format/wav.hpp"

namespace page {

namespace {

using namespace turbotape;

const char* kind_name(containers::InputKind kind)
{
    // With no default case, a compiler can warn when a new kind is missing here; not_recognised
    // leaves the switch for "none".
    switch (kind) {
    case containers::InputKind::t64: return "t64";
    case containers::InputKind::p00: return "p00";
    case containers::InputKind::program_file: return "prg";
    case containers::InputKind::not_recognised: break;
    }
    return "none";
}

// Counts the programs as the recording reaches them.
class ProgramCounter final : public encode::RecordingObserver {
public:
    void recording_program_file(std::string_view) override { ++count; }
    void recording_archive_entry(std::string_view, const containers::ProgramEntry&) override { ++count; }

    unsigned count = 0;
};

}  // namespace

InputContents read_input(std::span<const std::uint8_t> bytes)
{
    const auto input = containers::ProgramInput::from_memory(bytes);
    InputContents contents;
    contents.kind = kind_name(input.kind());
    contents.tape_name = input.tape_name_text();
    for (const containers::ProgramEntry& entry : input.entries())
        contents.entries.push_back({entry.number, entry.name.text(), entry.start_address, entry.end_address});
    return contents;
}

Result<Recording> record(std::span<const RecordingInput> inputs, bool inverted, bool stand_alone)
{
    // The module's memory holds the recording while it grows, and a copy goes to the page: past
    // this size a browser tab would run out before the format's own 4 GiB limit.
    constexpr std::uint64_t longest_recording = 512u << 20;
    std::vector<encode::MemoryInput> memory_inputs(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Numbered from 1 for readers: inputs[0] becomes "input 1".
        memory_inputs[i].name = "input " + std::to_string(i + 1);
        memory_inputs[i].bytes = inputs[i].bytes;
        memory_inputs[i].chosen_entries = inputs[i].entries;
    }
    ProgramCounter counter;
    auto wav = encode::record_wav_in_memory(memory_inputs, {inverted, stand_alone}, &counter, longest_recording);
    if (!wav) {
        // This kind gets a fixed message; the others keep their kind and detail behind a prefix.
        if (wav.error().kind == ErrorKind::invalid_input)
            return Error{ErrorKind::invalid_input, "Nothing to record: no program was chosen"};
        return Error{wav.error().kind, "The recording could not be made: " + wav.error().detail};
    }
    Recording recording;
    // One byte per sample: header_size + 1000 bytes give 1000 samples. The size must be read
    // before the move below empties the vector.
    recording.samples = wav.value().size() - format::wav::header_size;
    recording.sample_rate = format::wav::sample_rate;
    recording.programs = counter.count;
    recording.wav = std::move(wav.value());
    return recording;
}

}  // namespace page
