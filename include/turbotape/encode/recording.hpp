// A recording of programs one after another: one second of silence between two programs, and the
// file of each in the Turbo Tape format (the stand-alone loader in front of it when asked for) or
// in the ROM's own.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "turbotape/containers/program_input.hpp"
#include "turbotape/encode/sample_sink.hpp"
#include "turbotape/result.hpp"

namespace turbotape::encode {

// The tape format every program is recorded in.
enum class TapeFormat {
    turbo_tape,  // the Turbo Tape fast loader's
    rom,         // the C64 ROM's own: loads with a plain LOAD on any C64, at the ROM's speed
};

// How the signal is written.
struct SignalOptions {
    bool inverted = false;     // every pulse in the opposite polarity
    bool stand_alone = false;  // the ROM-format loader in front of every program; Turbo Tape only
    TapeFormat format = TapeFormat::turbo_tape;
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
    // The program ends at 65536 (it reaches the top of the C64's memory), which the 16-bit end
    // address of a Turbo Tape or ROM header cannot hold: no C64 could load it, so it was not recorded.
    virtual void program_ends_at_65536(std::string_view /*input_name*/, const containers::ProgramEntry& /*entry*/) {}
};


// The entry a T64 archive gives without a question: its only used one. Empty when the archive has
// none or several (then the user chooses), and for every other kind of input.
std::vector<unsigned> automatic_selection(const containers::ProgramInput& input);

class Recording {
public:
    // Renders into sink, reporting to observer; both must outlive the recording.
    Recording(SampleSink& sink, SignalOptions options, RecordingObserver& observer);

    // The same with a stop flag, polled before every program: once it is non-zero, record_input
    // fails with interrupted (a signal handler may set it). It must outlive the recording.
    Recording(SampleSink& sink, SignalOptions options, RecordingObserver& observer,
              const volatile std::sig_atomic_t& stop_flag);

    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Records the programs of one input: for a T64 archive the chosen entries (ascending; numbers
    // that are not used entries are passed over), for a P00 or program file its one program, on
    // the tape under program_file_name when one is given (else 16 blanks). A program ending at
    // 65536 is passed over and reported. Fails as soon as the sink does, and with interrupted once
    // the stop flag is set; nothing is recorded from an input of no recognised kind.
    Result<void> record_input(const containers::ProgramInput& input, std::string_view input_name,
                              std::span<const unsigned> chosen_entries = {},
                              const std::optional<C64Name>& program_file_name = std::nullopt);

    // True once a program was begun: the output holds something.
    bool started() const { return started_; }

private:
    Result<void> separate();
    Result<void> record_entry(const containers::ProgramInput& input, std::string_view input_name,
                              const containers::ProgramEntry& entry);

    SampleSink& sink_;
    SignalOptions options_;
    RecordingObserver& observer_;
    const volatile std::sig_atomic_t never_stopped_ = 0;  // the flag of a recording without one
    const volatile std::sig_atomic_t& stop_flag_;
    bool started_ = false;
};

}  // namespace turbotape::encode
