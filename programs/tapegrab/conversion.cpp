#include "tapegrab/conversion.hpp"

#include <cstdio>

#include "turbotape/containers/p00_naming.hpp"
#include "turbotape/decode/tape_addresses.hpp"

namespace tapegrab {

namespace {

namespace decode = turbotape::decode;

void print_statistics(Transcript& transcript, const decode::PulseStatistics& statistics)
{
    for (int i = 0; i < 2; ++i) {
        if (statistics.count[i] == 0) return;
        const double count = static_cast<double>(statistics.count[i]);
        const double samples = static_cast<double>(statistics.samples[i]);
        transcript.print("Bit %d: count = %llu, avg len = %.2lf (%.1lf us)\n", i,
                         static_cast<unsigned long long>(statistics.count[i]), samples / count,
                         samples * 1000000.0 / 44100 / count);
    }
}

// The line of a ROM-format file after its data: whether any bytes had to come from the second
// copies of its blocks, and how many.
void print_rom_format(Transcript& transcript, const decode::FileEnd& end)
{
    if (!end.repaired) {
        transcript.print("ROM format\n");
        return;
    }
    const std::size_t bytes = end.repaired_positions.size() + end.repaired_header_positions.size();
    transcript.print("ROM format, repaired from the second copy (%zu %s)\n", bytes, bytes == 1 ? "byte" : "bytes");
}

}  // namespace

Conversion::Conversion(Transcript& transcript, std::string input_file, OutputMode mode, OutputNaming& naming,
                       T64Output* archive)
    : transcript_(transcript), input_file_(std::move(input_file)), mode_(mode), naming_(naming), archive_(archive)
{
}

void Conversion::searching() { transcript_.print("Searching for a Turbo Tape header in %s...\n", input_file_.c_str()); }

void Conversion::unexpected_pulse_length(const decode::UnexpectedPulse& pulse)
{
    transcript_.print("Infile pos: %llu, data pos: byte %llu, bit %llu, impulse len %d\n",
                      static_cast<unsigned long long>(pulse.file_position),
                      static_cast<unsigned long long>(pulse.pulse_number / 8),
                      static_cast<unsigned long long>(pulse.pulse_number % 8), pulse.length);
}

void Conversion::print_found(const turbotape::FileHeader& header)
{
    // A program ending at 65536 shows that end in full: "65536 (hex 10000)".
    const unsigned start = header.addresses.start(), end = decode::tape_end_address(header);
    transcript_.print("Found %s\n", transcript_.c64_name(header.name).c_str());
    transcript_.print("Start address: %u (hex %04x)\n", start, start);
    transcript_.print("End address: %u (hex %04x)\n", end, end);
}

ChosenOutput Conversion::choose_output(const decode::FoundFile& file)
{
    // A data file goes out as a sequential file: .seq, or S00 in place of P00.
    const bool program = file.is_program();
    const turbotape::C64Name& name = file.header.name;
    switch (mode_) {
    case OutputMode::prg_dialogue: return naming_.ask_prg_name(program ? "prg" : "seq");
    case OutputMode::prg_from_tape: return naming_.prg_file(name, program ? "prg" : "seq");
    case OutputMode::p00: return naming_.p00_file(name, program ? 'p' : 's');
    case OutputMode::t64: break;
    }
    return {};
}

void Conversion::record(FileOutcome outcome)
{
    FoundFileRecord& file = run_.files.back();
    file.outcome = outcome;
    for (std::string& message : transcript_.take_problems()) file.messages.push_back(std::move(message));
}

turbotape::io::BufferedWriter* Conversion::file_found(const decode::FoundFile& file)
{
    transcript_.take_problems();  // those of the search belong to no file
    run_.files.push_back({file.header, FileOutcome::skipped, std::nullopt, {}, file.format, file.rom_type});
    print_found(file.header);
    const std::string c64_name = transcript_.c64_name(file.header.name);

    if (mode_ == OutputMode::t64 && !file.is_program()) {
        // A T64 record holds a program; a data file has no place in the archive.
        transcript_.problem("Leaving out %s: a ROM-format data file has no place in a T64 archive\n", c64_name.c_str());
        ++run_.skipped_files;
        record(FileOutcome::skipped);
        return nullptr;
    }
    if (mode_ == OutputMode::t64) {
        transcript_.print("Converting %s\n", c64_name.c_str());
        writing_ = &archive_->collection().begin_file();
        return writing_;
    }
    output_ = choose_output(file);
    if (output_.outcome == ChosenOutput::Outcome::failed) {
        // The data are read past; the file is neither converted nor skipped.
        run_.output_failed = true;
        record(FileOutcome::not_written);
        return nullptr;
    }
    if (output_.outcome == ChosenOutput::Outcome::skipped) {
        transcript_.print("Skipping %s\n", c64_name.c_str());
        ++run_.skipped_files;
        record(FileOutcome::skipped);
        return nullptr;
    }
    // Each file's bytes go out through one buffer, flushed when its data end.
    sink_.emplace(output_.file.descriptor());
    writer_.emplace(*sink_);
    transcript_.print("Writing file %s...\n", output_.name.c_str());
    // The S00 header is the P00 one; a sequential file's bytes have no start address in front.
    if (mode_ == OutputMode::p00) writer_->write(turbotape::containers::p00_header(file.header.name));
    if (file.is_program()) {
        writer_->put(file.header.addresses.start_low);
        writer_->put(file.header.addresses.start_high);
    }
    writing_ = &*writer_;
    return writing_;
}

bool Conversion::file_read(const decode::FoundFile& file, const decode::FileEnd& end)
{
    const bool t64 = mode_ == OutputMode::t64;
    const std::string shown_name = t64 ? transcript_.c64_name(file.header.name) : output_.name;
    bool written = !writing_->failed();
    if (!written) transcript_.problem("Could not write file %s\n", shown_name.c_str());
    print_statistics(transcript_, end.statistics);
    if (file.format == decode::BlockFormat::rom) {
        print_rom_format(transcript_, end);
        run_.files.back().repaired = end.repaired;
        run_.files.back().repaired_bytes = end.repaired_positions.size() + end.repaired_header_positions.size();
    }
    if (!t64) {
        // The file takes its name now, whole as far as it was read; one not written whole is removed.
        if (written && !output_.file.commit()) {
            written = false;
            transcript_.problem("Could not write file %s\n", shown_name.c_str());
        }
        output_.file.discard();
        if (written) run_.files.back().output = output_.name;
    }

    FileOutcome outcome;
    if (end.verdict == decode::Verdict::cut_off) {
        run_.cut_off = true;
        if (!t64) run_.broken_files.push_back(output_.name);
        transcript_.problem("The WAV file ended unexpectedly\n");
        outcome = FileOutcome::cut_off;
    } else if (!written) {
        // The tape was read but the file did not reach the disk: it is neither converted nor skipped.
        if (!t64) run_.broken_files.push_back(output_.name);
        outcome = FileOutcome::not_written;
    } else if (end.verdict == decode::Verdict::complete) {
        transcript_.print("Successful\n");
        outcome = FileOutcome::complete;
    } else {
        transcript_.problem("Checksum error!\n");
        outcome = FileOutcome::checksum_error;
    }
    if (!written) {
        if (t64) run_.archive_failed = true;
        else run_.output_failed = true;
    }

    bool go_on = true;
    if (t64) {
        const bool recorded = archive_->collection().end_file(file.header, end.verdict);
        if (!recorded && written) {
            // Cut off, or a program that no T64 record can hold.
            if (outcome != FileOutcome::cut_off) {
                run_.output_failed = true;
                outcome = FileOutcome::skipped;
            }
            ++run_.skipped_files;
        }
        go_on = !archive_->collection().full();
    }
    if (outcome == FileOutcome::complete) ++run_.converted_files;
    if (outcome == FileOutcome::checksum_error) ++run_.checksum_errors;
    record(outcome);
    transcript_.print("\n");
    return go_on;
}

void Conversion::ended_before_data(const decode::FoundFile* file)
{
    transcript_.take_problems();
    run_.files.push_back({file ? std::optional(file->header) : std::nullopt, FileOutcome::cut_off, std::nullopt, {}});
    if (file) print_found(file->header);
    run_.cut_off = true;
    transcript_.problem("The WAV file ended unexpectedly\n");
    record(FileOutcome::cut_off);
    transcript_.print("\n");
}

void print_summary(Transcript& transcript, const RunResult& run, const std::string& input_file, OutputMode mode)
{
    transcript.print("End of file %s\n", input_file.c_str());
    transcript.print("Files successfully converted: %d\n", run.converted_files);
    transcript.print("Files converted with checksum errors: %d\n", run.checksum_errors);
    transcript.print("Skipped files: %d\n", run.skipped_files);
    if (mode == OutputMode::t64) return;
    for (const std::string& name : run.broken_files) transcript.print("The file %s is broken\n", name.c_str());
}

}  // namespace tapegrab
