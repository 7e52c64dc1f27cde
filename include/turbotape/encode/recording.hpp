// A recording of programs one after another: one second of silence between two programs, the
// stand-alone loader in front of each when asked for, and the Turbo Tape file of each.
#pragma once

#include <cstdint>
#include <span>
#include <vector>
#include <string_view>

#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/result.hpp"

namespace turbotape::encode {

// How the signal is written.
struct SignalOptions {
    bool inverted = false;     // every pulse in the opposite polarity
    bool stand_alone = false;  // the ROM-format loader in front of every program
};

// The moments of a recording that a front end reports. Every method does nothing by default.
class RecordingObserver {
public:
    virtual ~RecordingObserver() = default;
    // The one program of a P00 or program file is about to be recorded.
    virtual void recording_program_file(std::string_view /*input_name*/) {}
    // An archive entry is about to be recorded.
    virtual void recording_archive_entry(std::string_view /*input_name*/, const containers::ProgramEntry& /*entry*/) {}
    // The input ended before the program's last byte; that many bytes were recorded as 0.
    virtual void bytes_missing(std::string_view /*input_name*/, std::uint64_t /*count*/) {}
};

// The entry a T64 archive gives without a question: its only used one. Empty when the archive has
// none or several (then the user chooses), and for every other kind of input.
std::vector<unsigned> automatic_selection(const containers::ProgramInput& input);

class Recording {
public:
    // Renders into sink, reporting to observer; both must outlive the recording.
    Recording(SampleSink& sink, SignalOptions options, RecordingObserver& observer);

    // Records the programs of one input: for a T64 archive the chosen entries (ascending; numbers
    // that are not used entries are passed over), for a P00 or program file its one program.
    // Fails as soon as the sink does; nothing is recorded from an input of no recognised kind.
    Result<void> record_input(const containers::ProgramInput& input, std::string_view input_name,
                              std::span<const unsigned> chosen_entries = {});

    // True once a program was begun: the output holds something.
    bool started() const { return started_; }

private:
    Result<void> separate();
    Result<void> record_entry(const containers::ProgramInput& input, std::string_view input_name,
                              const containers::ProgramEntry& entry);

    SampleSink& sink_;
    SignalOptions options_;
    RecordingObserver& observer_;
    bool started_ = false;
};

}  // namespace turbotape::encode
