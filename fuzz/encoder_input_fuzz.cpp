// The encoder's reading of an arbitrary input file and its recording: the reader over memory and
// over a descriptor, the listing's values, and the recording into memory and into a WAV file.
//
// The first byte of a fuzz input holds the options (bit 0: -i, bit 1: -s, bit 2: -r); the rest is
// the file.
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <vector>

#include "fuzz/scratch.hpp"
#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/memory_recording.hpp"
#include "turbotape/encode/recording.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/format/wav.hpp"
#include "turbotape/io/descriptor.hpp"

namespace {

using turbotape::containers::InputKind;
using turbotape::containers::ProgramEntry;
using turbotape::containers::ProgramInput;

constexpr const char* input_name = "input.bin";
constexpr const char* output_name = "output.wav";

// Without a typed line, an archive whose used entries are not exactly one is recorded as if
// "1-3" had been typed: enough to reach several entries and the silence between them.
constexpr unsigned typed_last_entry = 3;

// Checks what each report says against the entry it is about.
class CheckingObserver final : public turbotape::encode::RecordingObserver {
public:
    explicit CheckingObserver(const ProgramInput& input) : input_(input) {}
    void recording_program_file(std::string_view) override
    {
        if (input_.kind() == InputKind::t64) fuzz::fail("an archive entry reported as a program file");
        current_ = &input_.entries().front();
        ++programs;
    }
    void recording_archive_entry(std::string_view, const ProgramEntry& entry) override
    {
        if (input_.kind() != InputKind::t64) fuzz::fail("a single program reported as an archive entry");
        if (input_.find_entry(entry.number) == nullptr) fuzz::fail("an entry that is not used is recorded");
        current_ = &entry;
        ++programs;
    }
    void bytes_missing(std::string_view, std::uint64_t count) override
    {
        if (current_ == nullptr || count == 0 || count > current_->data_length())
            fuzz::fail("more missing bytes reported than announced");
        if (input_.kind() != InputKind::t64) fuzz::fail("bytes missing from a complete program file");
    }
    int programs = 0;

private:
    const ProgramInput& input_;
    const ProgramEntry* current_ = nullptr;
};

void check_reader(const ProgramInput& input, std::size_t length)
{
    const auto& entries = input.entries();
    if (input.kind() == InputKind::not_recognised) {
        if (!entries.empty()) fuzz::fail("entries in an unrecognised file");
        return;
    }
    if (entries.size() > input.total_entries()) fuzz::fail("more used entries than entries");
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i - 1].number >= entries[i].number) fuzz::fail("entries not in ascending order");
    if (input.kind() != InputKind::t64) {
        // A single program is the whole file behind its header, and detection capped its end.
        const ProgramEntry& e = entries.front();
        if (entries.size() != 1 || e.data_offset + e.data_length() != length || e.end_address > 65536)
            fuzz::fail("single program entry does not span the file");
    }
}

std::vector<unsigned> choose_entries(const ProgramInput& input)
{
    if (input.kind() != InputKind::t64) return {};
    std::vector<unsigned> chosen = turbotape::encode::automatic_selection(input);
    if (!chosen.empty()) return chosen;
    for (unsigned n = 1; n <= typed_last_entry; ++n)
        if (input.find_entry(n) != nullptr) chosen.push_back(n);
    return chosen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    turbotape::encode::SignalOptions options{(data[0] & 1) != 0, (data[0] & 2) != 0};
    if (data[0] & 4) options.format = turbotape::encode::TapeFormat::rom;
    std::span<const std::uint8_t> file(data + 1, size - 1);

    ProgramInput from_memory = ProgramInput::from_memory(file);
    check_reader(from_memory, file.size());

    fuzz::write_scratch_file(input_name, file.data(), file.size());
    turbotape::io::Descriptor fd(::open(fuzz::scratch_path(input_name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) fuzz::fail("cannot open the input");
    ProgramInput from_file = ProgramInput::from_descriptor(fd.get());
    if (from_file.kind() != from_memory.kind() || from_file.entries() != from_memory.entries() ||
        from_file.total_entries() != from_memory.total_entries() || from_file.tape_name() != from_memory.tape_name())
        fuzz::fail("the reader over a descriptor and over memory disagree");

    std::vector<unsigned> chosen = choose_entries(from_memory);

    // Into a WAV file, as tapecast writes it.
    turbotape::io::Descriptor out(
        ::open(fuzz::scratch_path(output_name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.is_open() || ::lseek(out.get(), turbotape::format::wav::header_size, SEEK_SET) < 0)
        fuzz::fail("cannot create the WAV output");
    turbotape::encode::WavFileSink sink(out.get());
    CheckingObserver observer(from_file);
    turbotape::encode::Recording recording(sink, options, observer);
    if (!recording.record_input(from_file, input_name, chosen).ok()) fuzz::fail("recording into the file failed");
    bool started = recording.started();
    if (started != (observer.programs > 0)) fuzz::fail("a recording started without a program");
    if (started && !sink.finish().ok()) fuzz::fail("finishing the WAV output failed");

    // Into memory: the same bytes.
    const turbotape::encode::MemoryInput inputs[] = {{input_name, file, chosen}};
    auto wav = turbotape::encode::record_wav_in_memory(inputs, options);
    if (wav.ok() != started) fuzz::fail("the memory recording and the file recording disagree on being empty");
    if (started) {
        std::vector<std::uint8_t> written(wav->size() + 1);
        ssize_t n = ::pread(out.get(), written.data(), written.size(), 0);
        if (n != ssize_t(wav->size()) || !std::equal(wav->begin(), wav->end(), written.begin()))
            fuzz::fail("the memory recording differs from the file recording");
        auto header = turbotape::format::wav::make_header(std::uint32_t(wav->size()));
        if (!std::equal(header.begin(), header.end(), wav->begin())) fuzz::fail("WAV header does not match the length");
    }
    fuzz::clear_scratch();
    return 0;
}
