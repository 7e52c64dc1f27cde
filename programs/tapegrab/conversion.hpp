// tapegrab's side of a decoding session: it prints what the session finds, names and creates the
// output files, writes the files' bytes and counts what became of them.
#pragma once

#include <csignal>
#include <optional>
#include <string>

#include "tapegrab/output_naming.hpp"
#include "tapegrab/t64_output.hpp"
#include "turbotape/decode/decoding_session.hpp"
#include "turbotape/io/byte_sink.hpp"

namespace tapegrab {

enum class OutputMode { prg, p00, t64 };

// What a finished run found; main turns it into the exit status.
struct RunResult {
    int converted_files = 0;
    int checksum_errors = 0;
    int skipped_files = 0;
    bool broken_file = false;     // the recording ended inside a file's data
    bool write_failed = false;    // some output file could not be written completely
    std::string broken_file_name;
};

class Conversion final : public turbotape::decode::DecodingHandler {
public:
    // In T64 mode the files go to archive (not null then); the caller finishes it and prints the summary.
    Conversion(std::string input_file, OutputMode mode, T64Output* archive, const volatile std::sig_atomic_t& interrupted);

    void searching() override;
    turbotape::io::BufferedWriter* file_found(const turbotape::decode::FoundFile& file) override;
    bool file_read(const turbotape::decode::FoundFile& file, const turbotape::decode::FileEnd& end) override;
    void unexpected_pulse_length(const turbotape::decode::UnexpectedPulse& pulse) override;

    const RunResult& result() const { return run_; }

private:
    std::string input_file_;
    OutputMode mode_;
    T64Output* archive_;
    const volatile std::sig_atomic_t& interrupted_;
    RunResult run_;
    // The file being written, in the .prg and P00 modes.
    OutputFile output_;
    std::optional<turbotape::io::DescriptorSink> sink_;
    std::optional<turbotape::io::BufferedWriter> writer_;
    turbotape::io::BufferedWriter* writing_ = nullptr;  // where the data of the file being read go
};

// The lines that end a run.
void print_summary(const RunResult& run, const std::string& input_file, OutputMode mode);

}  // namespace tapegrab
