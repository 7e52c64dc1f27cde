/*
 * Renders programs held in memory into one WAV, passing every input through the same Recording and
 * sink so that the silence between programs also falls between inputs.
 */
#include "turbotape/encode/memory_recording.hpp"

#include <algorithm>

namespace turbotape::encode {

Result<std::vector<std::uint8_t>> record_wav_in_memory(std::span<const MemoryInput> inputs, SignalOptions options,
                                                      RecordingObserver* observer, std::uint64_t longest_file)
{
    RecordingObserver quiet;
    WavMemorySink sink(longest_file);
    Recording recording(sink, options, observer != nullptr ? *observer : quiet);
    for (const MemoryInput& file : inputs) {
        auto input = containers::ProgramInput::from_memory(file.bytes);
        std::vector<unsigned> chosen = file.chosen_entries.empty() ? automatic_selection(input) : file.chosen_entries;
        // Each chosen entry once, in ascending order, as the typed selection gives them.
        std::sort(chosen.begin(), chosen.end());
        // unique drops only adjacent repeats, hence the sort before it: 3, 1, 3 becomes 1, 3.
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        if (auto ok = recording.record_input(input, file.name, chosen); !ok) return ok.error();
    }
    // Still false when every input was skipped, for instance for want of chosen entries.
    if (!recording.started()) return Error{ErrorKind::invalid_input, "no program to record"};
    return sink.finish();
}

}  // namespace turbotape::encode
