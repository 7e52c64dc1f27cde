// tapegrab's side of a decoding session: it prints what the session finds, names and creates the
// output files, writes the files' bytes, puts each in place when it is done and counts what became
// of them.
#pragma once

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tapegrab/output_naming.hpp"
#include "tapegrab/t64_output.hpp"
#include "tapegrab/transcript.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/io/byte_sink.hpp"

namespace tapegrab {

enum class OutputMode {
    prg_dialogue,   // .prg files named in the dialogue
    prg_from_tape,  // .prg files named after the tape (--prg)
    p00,
    t64,
};

// What became of one file found on the tape.
enum class FileOutcome {
    complete,        // read whole, checksum right
    checksum_error,  // read whole, checksum wrong
    cut_off,         // the recording ended inside it
    skipped,         // not written, by choice, for want of a free name or a T64 record, or a data file in T64 mode
    not_written,     // its output could not be created or written
};

// One file found on the tape, for the JSON document.
struct FoundFileRecord {
    std::optional<turbotape::FileHeader> header;  // empty when the recording ended among its fields
    FileOutcome outcome = FileOutcome::skipped;
    std::optional<std::string> output;            // the file it went to, in the .prg and P00 modes
    std::vector<std::string> messages;            // the problems printed while it was handled
    // How it lay on the tape; the type and the repair are those of a ROM-format file.
    turbotape::decode::BlockFormat format = turbotape::decode::BlockFormat::turbo_tape;
    std::optional<turbotape::decode::RomFileType> rom_type = std::nullopt;
    bool repaired = false;
    std::size_t repaired_bytes = 0;  // taken from the second copies, header bytes included
};

// What a finished run found; main turns it into the exit status.
struct RunResult {
    int converted_files = 0;
    int checksum_errors = 0;
    int skipped_files = 0;
    bool cut_off = false;        // the recording ended inside a file
    bool output_failed = false;  // an output file could not be created or written
    bool archive_failed = false; // T64 mode: the temporary data file could not take a file
    std::vector<std::string> broken_files;  // output files cut off or not written, in the .prg and P00 modes
    std::vector<FoundFileRecord> files;
};

class Conversion final : public turbotape::decode::DecodingHandler {
public:
    // In T64 mode the files go to archive (not null then); the caller finishes it and prints the summary.
    Conversion(Transcript& transcript, std::string input_file, OutputMode mode, OutputNaming& naming, T64Output* archive);

    void searching() override;
    turbotape::io::BufferedWriter* file_found(const turbotape::decode::FoundFile& file) override;
    bool file_read(const turbotape::decode::FoundFile& file, const turbotape::decode::FileEnd& end) override;
    void ended_before_data(const turbotape::decode::FoundFile* file) override;
    void unexpected_pulse_length(const turbotape::decode::UnexpectedPulse& pulse) override;

    RunResult& result() { return run_; }

private:
    void print_found(const turbotape::FileHeader& header);
    ChosenOutput choose_output(const turbotape::decode::FoundFile& file);
    // Ends the record of the file handled last with its outcome and the problems printed meanwhile.
    void record(FileOutcome outcome);

    Transcript& transcript_;
    std::string input_file_;
    OutputMode mode_;
    OutputNaming& naming_;
    T64Output* archive_;
    RunResult run_;
    // The file being written, in the .prg and P00 modes.
    ChosenOutput output_;
    std::optional<turbotape::io::DescriptorSink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
    turbotape::io::BufferedWriter* writing_ = nullptr;  // where the data of the file being read go
};

// The lines that end a run.
void print_summary(Transcript& transcript, const RunResult& run, const std::string& input_file, OutputMode mode);

}  // namespace tapegrab
