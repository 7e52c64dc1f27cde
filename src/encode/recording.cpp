/*
 * Turns the programs of an input into tape signal on a sample sink. record_input decides which
 * entries to record; for each one separate() puts silence after whatever came before, the observer
 * is told, and record_entry has the writer for the chosen format render header and data. The
 * started flag spans calls, so one Recording can take several inputs in a row. Sink failures and a
 * raised stop flag come back as errors, while unsuitable programs are skipped with success.
 */
#include "turbotape/encode/recording.hpp"

#include "encode/rom_file_writer.hpp"
#include "encode/stand_alone_loader.hpp"
#include "encode/turbo_tape_writer.hpp"
#include "turbotape/format/wav.hpp"

namespace turbotape::encode {

using containers::InputKind;
using containers::ProgramEntry;
using containers::ProgramInput;

// An archive with several entries gives an empty selection, and record_input then records nothing
// from it. For the other kinds empty does no harm, since record_input looks at the selection for
// T64 only.
std::vector<unsigned> automatic_selection(const ProgramInput& input)
{
    if (input.kind() != InputKind::t64 || input.entries().size() != 1) return {};
    return {input.entries().front().number};
}

namespace {

// The highest end address a 16-bit header field holds.
constexpr unsigned highest_header_end = 0xFFFF;

Error interrupted() { return Error{ErrorKind::interrupted, "the recording was stopped"}; }

// Whether a Turbo Tape or ROM header can hold the program's end address: one of 65536 would store 0.
bool header_can_hold(const ProgramEntry& entry) { return entry.end_address <= highest_header_end; }

}  // namespace

Recording::Recording(SampleSink& sink, SignalOptions options, RecordingObserver& observer)
    : Recording(sink, options, observer, never_stopped_)
{
}

Recording::Recording(SampleSink& sink, SignalOptions options, RecordingObserver& observer,
                     const volatile std::sig_atomic_t& stop_flag)
    : sink_(sink), options_(options), observer_(observer), stop_flag_(stop_flag)
{
}

// Silence between programs, none in front of the first.
Result<void> Recording::separate()
{
    if (started_) append_silence(sink_, format::wav::sample_rate);
    started_ = true;
    return sink_.health();
}

Result<void> Recording::record_entry(const ProgramInput& input, std::string_view input_name, const ProgramEntry& entry)
{
    auto bytes = input.program_bytes(entry);
    std::uint64_t missing = 0;
    if (options_.format == TapeFormat::rom) {
        // A ROM-format file needs no loader: the ROM loads it itself.
        missing = RomFileWriter(sink_, options_.inverted).write_file(entry.header(), entry.data_length(), *bytes);
    } else {
        if (options_.stand_alone) write_stand_alone_loader(sink_, options_.inverted, entry.name);
        missing = TurboTapeWriter(sink_, options_.inverted).write_file(entry.header(), entry.data_length(), *bytes);
    }
    // Sink health is checked first, so missing bytes are reported only for a file the sink took.
    // They are no error: the recording goes on.
    if (auto health = sink_.health(); !health) return health;
    if (missing != 0) observer_.bytes_missing(input_name, missing);
    return {};
}

Result<void> Recording::record_input(const ProgramInput& input, std::string_view input_name,
                                     std::span<const unsigned> chosen_entries,
                                     const std::optional<C64Name>& program_file_name)
{
    if (stop_flag_ != 0) return interrupted();
    switch (input.kind()) {
    case InputKind::t64:
        for (unsigned number : chosen_entries) {
            const ProgramEntry* entry = input.find_entry(number);
            if (entry == nullptr) continue;
            // Checked again before each entry, because record_entry does not look at the flag: a
            // stop takes effect between programs.
            if (stop_flag_ != 0) return interrupted();
            // A T64 directory stores 16-bit end addresses, so every entry fits a header.
            if (auto ok = separate(); !ok) return ok;
            observer_.recording_archive_entry(input_name, *entry);
            if (auto ok = record_entry(input, input_name, *entry); !ok) return ok;
        }
        return {};
    case InputKind::p00:
    case InputKind::program_file: {
        // A copy, so that the name can be replaced below without touching the input's own entry.
        ProgramEntry entry = input.entries().front();
        // Must come before separate(), or a skipped program would leave silence behind and count
        // as started. An end address of 65535 passes, 65536 does not.
        if (!header_can_hold(entry)) {
            observer_.program_ends_at_65536(input_name, entry);
            return {};
        }
        if (input.kind() == InputKind::program_file && program_file_name) entry.name = *program_file_name;
        if (auto ok = separate(); !ok) return ok;
        observer_.recording_program_file(input_name);
        return record_entry(input, input_name, entry);
    }
    case InputKind::not_recognised: return {};
    }
    return {};
}

}  // namespace turbotape::encode
